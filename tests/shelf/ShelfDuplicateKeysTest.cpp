#include "shelf/items/ShelfDuplicateKeys.h"

#include <gtest/gtest.h>

namespace ShelfDuplicateKeysTests {

ShelfItem text(const QString &value)
{
    return {QUuid::createUuid(), ShelfItemKind::text(value), false};
}

// A drop's check runs on a copy on a worker thread: what the copy takes in must not leak
// into the original, which stays right for the list it follows.
TEST(ShelfDuplicateKeysTest, ACopyDecidesOnItsOwn)
{
    ShelfDuplicateKeys keys;
    QList<ShelfItem> items;
    const ShelfItem first = text(QStringLiteral("first"));
    keys.appendNew(items, {first});

    ShelfDuplicateKeys copy = keys;
    QList<ShelfItem> copied = items;
    copy.appendNew(copied, {text(QStringLiteral("second")), text(QStringLiteral("first"))});
    EXPECT_EQ(copied.size(), 2);

    keys.appendNew(items, {text(QStringLiteral("second"))});
    EXPECT_EQ(items.size(), 2) << "the original never saw the copy's add";

    // A forgotten item's key is free again.
    keys.forget(first.id);
    items.removeFirst();
    keys.appendNew(items, {text(QStringLiteral("first"))});
    EXPECT_EQ(items.size(), 2);
}

} // namespace ShelfDuplicateKeysTests

/*
 * Checks that a visualizer's equality, hash and JSON form agree, and that JSON lacking a member is
 * refused.
 */
#include "core/PreferenceEnums.h"

#include <gtest/gtest.h>

namespace CustomVisualizerTests {

TEST(CustomVisualizer, EqualityAndCoding)
{
    const CustomVisualizer a{QUuid::createUuid(), QStringLiteral("Bars"), QUrl(QStringLiteral("file:///tmp/b.json")),
                             1.0};
    CustomVisualizer b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Speed counts towards equality, so a changed speed alone makes a different visualizer.
    b.speed = 1.25;
    EXPECT_NE(a, b);

    const QJsonObject json = a.toJson();
    // QJsonObject lists its keys sorted, hence this order.
    EXPECT_EQ(json.keys(), (QStringList{QStringLiteral("UUID"), QStringLiteral("name"), QStringLiteral("speed"),
                                        QStringLiteral("url")}));
    EXPECT_EQ(CustomVisualizer::fromJson(json), a);
    for (const QString &member : json.keys()) {
        QJsonObject missing = json;
        missing.remove(member);
        EXPECT_EQ(CustomVisualizer::fromJson(missing), std::nullopt) << member.toStdString();
    }
}

} // namespace CustomVisualizerTests

#include "core/ColorHelpers.h"
#include "core/MenuSecondaryText.h"

#include <QAction>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

namespace MenuSecondaryTextTests {

// The brightest ink of each of the entry's two halves, split where the name's ink ends.
struct EntryInk {
    int name = 0;
    int suffix = 0;
};

EntryInk inkOf(QMenu &menu, QAction *entry, const QString &name)
{
    const QImage image = menu.grab().toImage();
    const QRect rect = menu.actionGeometry(entry);
    // Text is what stands out of the dark panel; the name starts at the first such column.
    const auto isInk = [&](int x, int y) { return image.pixelColor(x, y).value() >= 100; };
    int textStart = -1;
    for (int x = rect.left(); x <= rect.right() && textStart < 0; ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (isInk(x, y)) {
                textStart = x;
                break;
            }
    EXPECT_GE(textStart, 0);
    const int split = textStart + menu.fontMetrics().horizontalAdvance(name) +
                      menu.fontMetrics().horizontalAdvance(QLatin1Char(' ')) / 2;
    EntryInk ink;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            int &half = x < split ? ink.name : ink.suffix;
            half = std::max(half, image.pixelColor(x, y).value());
        }
    return ink;
}

TEST(MenuSecondarySuffix, TheSuffixIsDrawnInTheSecondaryColourAndTheNameInTheLabelColour)
{
    QMenu menu;
    Color::makeDarkPopup(&menu);
    QAction *plain = menu.addAction(QStringLiteral("Writer"));
    QAction *entry = menu.addAction(QStringLiteral("Reader (default)"));
    Color::setSecondarySuffix(&menu, entry, QStringLiteral(" (default)"));
    // The text stays whole for the keyboard and for accessibility.
    EXPECT_EQ(entry->text(), QStringLiteral("Reader (default)"));

    const QPalette palette = menu.palette();
    const int label = palette.color(QPalette::Active, QPalette::Text).value();
    const int secondary = palette.color(QPalette::Active, QPalette::PlaceholderText).value();
    ASSERT_GT(label, secondary + 40);

    const EntryInk ink = inkOf(menu, entry, QStringLiteral("Reader"));
    EXPECT_GT(ink.name, secondary + 20) << "the name is in the label colour";
    EXPECT_LE(ink.suffix, secondary + 8) << "the suffix is in the secondary colour";

    // Other entries keep one colour.
    const EntryInk other = inkOf(menu, plain, QStringLiteral("Wri"));
    EXPECT_GT(other.suffix, secondary + 20);
}

} // namespace MenuSecondaryTextTests

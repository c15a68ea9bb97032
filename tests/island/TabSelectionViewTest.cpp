// The tab bar over a real coordinator: what it shows for each tab, clicks, and the
// highlight's slide.
#include "core/PreferenceKeys.h"
#include "island/TabSelectionView.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/IslandWorld.h"

#include <QTest>

#include <gtest/gtest.h>

namespace TabSelectionViewTests {

using namespace std::chrono_literals;

// Tests the layout function by itself, without a widget. The system tab has no cell in the bar, so
// it leaves both cells unselected and the highlight empty.
TEST(TabSelectionLayout, SelectsTheCurrentTabAndShowsNoHighlightForTheSystemTab)
{
    // Fixes the two cells that the loops below index: 0 is home and 1 is shelf.
    EXPECT_EQ(tabList().size(), 2);
    EXPECT_EQ(tabList().at(0).icon, QStringLiteral("house.fill"));
    EXPECT_EQ(tabList().at(1).icon, QStringLiteral("tray.fill"));
    struct Case {
        NotchViews current;
        std::vector<bool> selected;
    } cases[] = {{NotchViews::home, {true, false}}, {NotchViews::shelf, {false, true}}, {NotchViews::system, {false, false}}};
    for (const Case &c : cases) {
        const TabSelectionLayout layout = tabSelectionLayout(c.current);
        EXPECT_EQ(layout.size, QSizeF(92, 26));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(layout.cells[i].selected, c.selected[i]);
            EXPECT_EQ(layout.cells[i].iconColor, c.selected[i] ? QColor(Qt::white) : QColor(142, 142, 147));
            EXPECT_EQ(layout.cells[i].frame.height(), 26);
        }
        EXPECT_EQ(layout.highlight.has_value(), c.current != NotchViews::system);
        // EXPECT_EQ above does not end the test, so the optional is tested again before it is
        // read.
        if (layout.highlight) {
            EXPECT_EQ(*layout.highlight, layout.cells[c.current == NotchViews::home ? 0 : 1].frame);
        }
    }
}

// The bar is given the world's coordinator and clock, so build() runs before the bar is made. As a
// member of this struct, bar is destroyed before the IslandWorld base that holds them.
struct TabBarTest : ::testing::Test, IslandWorld {
    std::unique_ptr<TabSelectionView> bar;
    TabBarTest()
    {
        build();
        bar = std::make_unique<TabSelectionView>(coordinator.get(), clock);
        bar->show();
    }
    // The colour of the symbol drawn in cell i: its most opaque pixel.
    QRgb symbolColour(const QImage &image, int i) const
    {
        const QRect cell = bar->buttons().at(i)->geometry();
        QRgb best = 0;
        // Only the middle columns are searched, which keeps the outer parts of the cell out. For a
        // cell from 0 to 45, x runs from 15 to 30. With nothing drawn there the result stays 0,
        // fully transparent.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left() + 15; x < cell.right() - 14; ++x)
                if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                    best = image.pixel(x, y);
        return best;
    }
};

TEST_F(TabBarTest, AClickSelectsTheTabAndTheHighlightSlidesThere)
{
    const QRectF home = bar->buttons().at(0)->geometry(), shelf = bar->buttons().at(1)->geometry();
    ASSERT_EQ(bar->drawnHighlight(), home);
    QTest::mouseClick(bar->buttons().at(1), Qt::LeftButton, {}, QPoint(23, 13));
    EXPECT_EQ(coordinator->currentView(), NotchViews::shelf);
    // The clock moves only by hand, so this is a fixed point within the slide. The checks ask for
    // a place strictly between the cells and leave the exact curve open.
    clock.advance(100ms);
    const double x = bar->drawnHighlight()->x();
    EXPECT_GT(x, home.x());
    EXPECT_LT(x, shelf.x()) << "slides, does not jump";
    clock.advance(2s);
    EXPECT_EQ(bar->drawnHighlight(), shelf);

    QTest::mouseClick(bar->buttons().at(1), Qt::LeftButton, {}, QPoint(23, 13));
    EXPECT_EQ(coordinator->currentView(), NotchViews::shelf);
    EXPECT_EQ(bar->drawnHighlight(), shelf) << "the same tab again changes nothing";
}

TEST_F(TabBarTest, FromTheSystemTabNothingIsHighlightedUntilATabIsChosen)
{
    coordinator->setCurrentView(NotchViews::system);
    EXPECT_FALSE(bar->drawnHighlight());
    QImage image = widgetImage(*bar);
    // This patch covers x 2 to 7 and y 10 to 15, at the left edge of the first cell and outside
    // the columns searched for the symbol. The same patch must be painted once home is chosen.
    EXPECT_EQ(maxAlpha(image, QRect(2, 10, 6, 6)), 0) << "no highlight capsule";
    EXPECT_EQ(symbolColour(image, 0), qRgb(142, 142, 147));
    EXPECT_EQ(symbolColour(image, 1), qRgb(142, 142, 147));

    QTest::mouseClick(bar->buttons().at(0), Qt::LeftButton, {}, QPoint(23, 13));
    EXPECT_EQ(coordinator->currentView(), NotchViews::home);
    // The clock has not moved since the click, so an exact match means there was no slide; there
    // was no earlier highlight to slide from.
    EXPECT_EQ(bar->drawnHighlight(), QRectF(bar->buttons().at(0)->geometry())) << "appears in place";
    image = widgetImage(*bar);
    EXPECT_GT(maxAlpha(image, QRect(2, 10, 6, 6)), 0);
    EXPECT_EQ(symbolColour(image, 0), qRgb(255, 255, 255));
    EXPECT_EQ(symbolColour(image, 1), qRgb(142, 142, 147));
}

// The point (1, 1) lies within the button's rectangle but outside its rounded shape. The view
// starts at home, so a click that counted would change it to shelf.
TEST_F(TabBarTest, TheCapsuleCornersTakeNoClicks)
{
    QTest::mouseClick(bar->buttons().at(1), Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(coordinator->currentView(), NotchViews::home);
}

} // namespace TabSelectionViewTests

// Clicks on shelf tiles as the pointer gives them, through XTest on a private Xvfb: a plain
// click on one tile of several selected leaves it selected alone, as file views do, while a
// press that goes on into a drag takes the whole selection along.
#include "ShelfViewTestSupport.h"
#include "shelf/views/ShelfView.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/PumpEvents.h"

#include <QTest>

namespace TileClicksOnXTests {

using namespace shelftest;

class TileClicksOnXTest : public ShelfViewFixture {};

TEST_F(TileClicksOnXTest, APlainClickInsideASelectionSelectsThatTileAlone)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    QList<ShelfItem> items;
    for (const char *name : {"one", "two", "three", "four"})
        items.append(textItem(QLatin1String(name)));
    m_shelf.setItems(items);
    ShelfView view(services());
    view.resize(640, 130);
    view.move(100, 100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 120'000));
    XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());
    const auto clickOn = [&](int tile) {
        ShelfItemView *target = view.tiles().at(tile);
        pointer.moveTo(target->mapToGlobal(ShelfItemTileLayout::pictureRect().center().toPoint()));
        // The press goes where the toolkit has seen the pointer arrive.
        EXPECT_TRUE(pumpEventsUntil([&] { return target->underMouse(); }, 120'000, DeferredDeletes::run));
        pointer.press();
        pointer.release();
    };
    const auto selected = [&](std::initializer_list<int> positions) {
        QSet<QUuid> ids;
        for (int p : positions)
            ids.insert(items[p].id);
        return ids;
    };

    m_selection.select(items[0].id);
    m_selection.toggle(items[1].id);
    m_selection.toggle(items[2].id);
    clickOn(1);
    EXPECT_TRUE(pumpEventsUntil([&] { return m_selection.selectedIDs() == selected({1}); }, 120'000, DeferredDeletes::run))
        << "still " << m_selection.selectedIDs().size() << " selected";
    EXPECT_EQ(m_selection.lastAnchorID(), items[1].id);
    EXPECT_TRUE(m_actions.opened.isEmpty());

    // A click on the one selected tile keeps it; on another, that one alone.
    clickOn(1);
    clickOn(3);
    EXPECT_TRUE(pumpEventsUntil([&] { return m_selection.selectedIDs() == selected({3}); }, 120'000, DeferredDeletes::run));
}

} // namespace TileClicksOnXTests

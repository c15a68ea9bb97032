/*
 * Acts on one island's content view as a user would, by hovering, clicking, panning, dragging data
 * and asking for the menu, and checks when the island opens and closes. The fixture builds the
 * view and its model over the fakes of IslandWorld, and the tests send Qt events to the view or
 * call the interaction's pan functions directly. Delays run on a manual clock, so a test advances
 * it to just before a limit and then over it. Work put off to a later turn needs turn() before its
 * result can be checked.
 */
#include "island/IslandContentView.h"
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "platform/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"
#include "shelf/drop/ItemProviderLoaders.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/IslandWorld.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <QWindow>

#include <gtest/gtest.h>

namespace IslandInteractionTests {

using namespace std::chrono_literals;

// One island window's content view on a plain 1920 by 1080 screen, closed, shown.
struct InteractionFixture : ::testing::Test, IslandWorld {
    // Members are destroyed in reverse order, so the view goes before the model, and both go
    // before the IslandWorld base that holds the clock, preferences and coordinator.
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;

    InteractionFixture()
    {
        showContentView(vm, view);
        QTest::mouseMove(view.get(), outsideIsland()); // start from a known pointer position
        turn();
        settle();
    }

    // Two seconds outlast the delays tested here: 300 ms of dwell, 100 ms before closing and 500
    // ms after a drag or drop.
    void settle() { clock.advance(2s); }
    IslandInteraction &interaction() { return *view->interaction(); }
    bool isOpen() const { return vm->notchState() == NotchState::open; }
    // Taken from the island as drawn at the moment of the call, so the point can change while the
    // island opens or closes; a test that needs a fixed point must keep the result.
    QPoint islandCentre() const { return view->drawnIslandRect().center().toPoint(); }
    // Below even the open island, inside the window.
    QPoint outsideIsland() const { return QPoint(20, 195); }
    // Beside the closed island, where the open island will be.
    QPoint besideIsland() const { return QPoint(40, 100); }

    void hoverTo(QPoint p) { QTest::mouseMove(view.get(), p); }
    // The first run's greeting, held on screen (a plain widget in place of the animation never ends).
    void holdGreeting()
    {
        // The view is the parent of the widget and so owns it; the test need not delete it.
        view->setHelloAnimation(new QWidget(view.get()));
        coordinator->setHelloAnimationRunning(true);
    }

    // A drag of `data` entering the view at `at`, as the toolkit delivers it.
    void dragTo(const QMimeData &data, QPoint at, bool enter)
    {
        // Qt follows a drag enter with a drag move at once, so an entering drag sends both. With
        // enter false the move goes alone, as for a drag already over the view.
        if (enter) {
            QDragEnterEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.get(), &e);
        }
        QDragMoveEvent m(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &m);
    }
    void dragLeave()
    {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(view.get(), &e);
    }
    // Returns whether the view took the drop. sendEvent delivers before it returns, so the event's
    // accepted flag is final here. No enter or move is sent first; a test that needs them calls
    // dragTo before.
    bool drop(const QMimeData &data, QPoint at)
    {
        QDropEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &e);
        return e.isAccepted();
    }
};

// Pins both delays from each side: still closed at 299 ms and open at 300 ms, then still open 99
// ms after leaving and closed at 100 ms.
TEST_F(InteractionFixture, HoverOpensAfterTheDwellAndLeavingCloses)
{
    hoverTo(islandCentre());
    EXPECT_TRUE(interaction().isHovering());
    // The haptic belongs to the arrival of the pointer, not to the opening: it has been counted
    // before the dwell has begun to run down.
    EXPECT_EQ(interaction().haptics(), 1);
    clock.advance(299ms);
    EXPECT_FALSE(isOpen());
    clock.advance(1ms);
    EXPECT_TRUE(isOpen());
    settle();

    hoverTo(outsideIsland());
    clock.advance(99ms);
    EXPECT_TRUE(isOpen());
    clock.advance(1ms);
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(interaction().isHovering());
}

TEST_F(InteractionFixture, LeavingBeforeTheDwellCancelsTheOpen)
{
    hoverTo(islandCentre());
    clock.advance(200ms);
    hoverTo(outsideIsland());
    // Far past the 300 ms at which the dwell would have ended, so a dwell that survived the leave
    // would show as an open island.
    clock.advance(2s);
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(interaction().isHovering());
}

// No dwell starts while a peek shows, and a peek that comes during the dwell holds the
// opening back; the haptic still plays.
TEST_F(InteractionFixture, ASneakPeekKeepsHoverFromOpening)
{
    for (const SneakContentType type : {SneakContentType::volume, SneakContentType::music}) {
        SCOPED_TRACE(int(type));
        coordinator->toggleSneakPeek(true, type, 5.0, 0.5);
        turn();
        // Read anew in each round, because both rounds share one fixture and the count carries
        // over from the first.
        const int haptics = interaction().haptics();
        hoverTo(islandCentre());
        EXPECT_EQ(interaction().haptics(), haptics + 1) << "the haptic still plays";
        clock.advance(1s);
        EXPECT_FALSE(isOpen()) << "opened under a peek";
        hoverTo(outsideIsland());
        // Outlasts the 100 ms after a leave, so the hover has ended before the peek is hidden and
        // the next round begins with a fresh arrival.
        clock.advance(200ms);
        coordinator->hideSneakPeek();
        turn();
        settle();
    }

    hoverTo(islandCentre());
    clock.advance(200ms);
    coordinator->toggleSneakPeek(true, SneakContentType::volume, 5.0, 0.5);
    turn();
    // The dwell began with no peek showing and would have ended 100 ms into this step (200 + 200
    // against 300). The peek must therefore count when the dwell ends, not just when it starts.
    clock.advance(200ms);
    EXPECT_FALSE(isOpen()) << "a peek that came during the dwell did not hold it back";
}

TEST_F(InteractionFixture, TheGreetingKeepsHoverFromOpening)
{
    prefs->setValue(PreferenceKeys::firstLaunch, true);
    holdGreeting();
    // A peek would hold the opening back as well; with none showing, the greeting is what keeps
    // the island closed.
    coordinator->hideSneakPeek();
    turn();
    hoverTo(islandCentre());
    clock.advance(1s);
    EXPECT_FALSE(isOpen());
    // Stronger than under a peek: here the hover itself does not begin, rather than beginning and
    // failing to open.
    EXPECT_FALSE(interaction().isHovering());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, islandCentre());
    EXPECT_TRUE(isOpen()) << "clicks still work during the greeting";
}

TEST_F(InteractionFixture, AnUnfinishedWalkThroughLeavesTheIslandWorkingAsUsual)
{
    // The greeting has played; the walk-through was closed early, so the first run is not over.
    prefs->setValue(PreferenceKeys::firstLaunch, true);
    // The first-launch preference is set as in the greeting test; the difference is that no
    // greeting runs, so the preference alone must not block hovering.
    coordinator->setHelloAnimationRunning(false);
    turn();
    hoverTo(islandCentre());
    clock.advance(1s);
    EXPECT_TRUE(isOpen()) << "hovering opens the island";
    hoverTo(outsideIsland());
    clock.advance(200ms);
    EXPECT_FALSE(isOpen()) << "moving away closes it";
    settle();

    hoverTo(islandCentre());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, islandCentre()); // before the dwell is over
    EXPECT_TRUE(isOpen());
    settle();
    hoverTo(outsideIsland());
    clock.advance(200ms);
    EXPECT_FALSE(isOpen()) << "an island opened by a click closes as well";
}

TEST_F(InteractionFixture, AClickOpensAndAClickOnAnOpenIslandRefreshesIt)
{
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, outsideIsland());
    EXPECT_FALSE(isOpen());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, islandCentre());
    EXPECT_TRUE(isOpen());
    settle();
    turn();
    // Read once the first click's opening has settled, so the difference below belongs to the
    // second click alone.
    const int updates = nowPlaying.forcedUpdates;
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, islandCentre());
    turn();
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(nowPlaying.forcedUpdates, updates + 1);
}

// Progress is a tenth of the distance, so 100 gives 10. The limit is exclusive: 200 leaves the
// island closed and 200.5 opens it, during the pan and without waiting for its end. Opening puts
// progress back to 0.
TEST_F(InteractionFixture, PanOpenThresholds)
{
    holdGreeting(); // no hover opening in the way
    interaction().panOpen(PanPhase::changed, 100);
    EXPECT_DOUBLE_EQ(interaction().gestureProgress(), 10);
    interaction().panOpen(PanPhase::changed, 200);
    EXPECT_FALSE(isOpen()) << "exactly the sensitivity is not enough";
    interaction().panOpen(PanPhase::changed, 200.5);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(interaction().gestureProgress(), 0);
    EXPECT_EQ(interaction().haptics(), 1);
}

// Progress is negative when closing, so 100 gives -10. A pan that ends short of the limit clears
// it and leaves the island open.
TEST_F(InteractionFixture, PanCloseThresholdsAndTheirExceptions)
{
    vm->open();
    interaction().panClose(PanPhase::changed, 100);
    EXPECT_DOUBLE_EQ(interaction().gestureProgress(), -10);
    interaction().panClose(PanPhase::ended, 100);
    EXPECT_EQ(interaction().gestureProgress(), 0);

    coordinator->setCurrentView(NotchViews::system);
    // On this view the pan is not followed at all: progress stays 0, whereas a running share lets
    // it build up and holds back just the closing.
    interaction().panClose(PanPhase::changed, 300);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(interaction().gestureProgress(), 0);

    coordinator->setCurrentView(NotchViews::home);
    sharing.sharing = true;
    interaction().panClose(PanPhase::changed, 300);
    EXPECT_TRUE(isOpen());
    EXPECT_DOUBLE_EQ(interaction().gestureProgress(), -30) << "kept until the pan ends";
    EXPECT_EQ(interaction().haptics(), 1);
    sharing.sharing = false;
    // The same distance as before now closes the island, since the share that held it back is
    // over.
    interaction().panClose(PanPhase::changed, 300);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(interaction().gestureProgress(), 0);
}

// A scrolled push shows while it goes on and closes the island only when the scroll ends,
// with the distance the end carries; the island keeps its size meanwhile.
TEST_F(InteractionFixture, AScrolledPushClosesWhenTheScrollEnds)
{
    using Input = IslandInteraction::PanInput;
    vm->open();
    interaction().panClose(PanPhase::began, 300, Input::scroll);
    // Both distances would close the island in a pan without the scroll input, as 300 does in the
    // test above; with it, they just move the progress, 480 giving -48.
    interaction().panClose(PanPhase::changed, 480, Input::scroll);
    EXPECT_TRUE(isOpen()) << "closed while the wheel still turned";
    EXPECT_DOUBLE_EQ(interaction().gestureProgress(), -48);
    EXPECT_TRUE(interaction().pushedByWheel());
    EXPECT_DOUBLE_EQ(view->targetLayout().gestureScale, 1) << "the island shrank from under the pointer";

    // The end's own distance decides, not the furthest one reached: 100 is too short, although the
    // scroll had already shown 480.
    interaction().panClose(PanPhase::ended, 100, Input::scroll);
    EXPECT_TRUE(isOpen()) << "a short scroll closed the island";
    EXPECT_FALSE(interaction().pushedByWheel());
    interaction().panClose(PanPhase::ended, 480, Input::scroll);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(interaction().gestureProgress(), 0);
}

TEST_F(InteractionFixture, DraggingThePointerDownOpensTheIsland)
{
    holdGreeting(); // no hover opening in the way
    // Kept for the whole pull, because the centre of the drawn island moves as it opens.
    const QPoint start = islandCentre();
    // As the platform delivers them: to the window, which hands them to the widgets.
    QWindow *window = view->window()->windowHandle();
    ASSERT_TRUE(window);
    const auto at = [&](QPoint p) { return view->mapTo(view->window(), p); };
    QTest::mousePress(window, Qt::LeftButton, {}, at(start));
    // Twelve steps of 20 take the pointer 240 down, past the 200 that a pan must exceed to open
    // the island.
    for (int dy = 20; dy <= 240; dy += 20)
        QTest::mouseMove(window, at(start + QPoint(0, dy)));
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(start + QPoint(0, 240)));
    EXPECT_TRUE(isOpen());
}

TEST_F(InteractionFixture, ThePopoverKeepsTheIslandOpenUntilItCloses)
{
    hoverTo(islandCentre());
    clock.advance(300ms);
    ASSERT_TRUE(isOpen());
    vm->setBatteryPopoverActive(true);
    hoverTo(outsideIsland());
    clock.advance(1s);
    EXPECT_TRUE(isOpen());
    // The 100 ms count from here, not from when the pointer left: a whole second has already
    // passed outside without closing the island.
    vm->setBatteryPopoverActive(false);
    clock.advance(99ms);
    EXPECT_TRUE(isOpen());
    clock.advance(1ms);
    EXPECT_FALSE(isOpen());
}

TEST_F(InteractionFixture, AFinishedShareClosesAnIslandThePointerLeft)
{
    // Opened through the model while the pointer is still where the fixture put it, outside the
    // island, so no leave will come to start the closing.
    vm->open();
    notifications.post(NotificationNames::sharingDidFinish);
    turn();
    clock.advance(100ms);
    EXPECT_FALSE(isOpen());
}

TEST_F(InteractionFixture, DragOverOpensTheShelfAndLeavingClosesHalfASecondLater)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
    // This point is outside the closed island but inside the drop area, which is enough to open
    // the island at once and bring up the shelf.
    dragTo(data, besideIsland(), true);
    EXPECT_TRUE(vm->anyDropZoneTargeting());
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(coordinator->currentView(), NotchViews::shelf);

    dragLeave();
    clock.advance(400ms);
    dragTo(data, besideIsland(), true); // back within half a second: stays open
    // The first leave would have closed the island 100 ms into this second, so staying open shows
    // that the return cancelled it.
    clock.advance(1s);
    EXPECT_TRUE(isOpen());
    dragLeave();
    clock.advance(499ms);
    EXPECT_TRUE(isOpen());
    clock.advance(1ms);
    EXPECT_FALSE(isOpen());
}

TEST_F(InteractionFixture, ADropGoesToTheShelfAndKeepsTheIslandOpen)
{
    QMimeData data;
    data.setText(QStringLiteral("a note"));
    data.setData(QStringLiteral("application/x-kde-suggestedfilename"), "note.txt");
    // Entering the drop area opens the island; a drop that follows at once still lands there.
    QDragEnterEvent enter(outsideIsland(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &enter);
    ASSERT_TRUE(drop(data, outsideIsland()));
    ASSERT_EQ(shelfDrop.drops.size(), 1);
    ASSERT_EQ(shelfDrop.drops.first().size(), 1);
    // The outer list holds one entry per drop and the inner one the items of that drop; here there
    // is one of each.
    const ItemProvider &dropped = *shelfDrop.drops.first().first();
    EXPECT_EQ(loadText(dropped), QStringLiteral("a note"));
    EXPECT_EQ(dropped.suggestedName(), QStringLiteral("note.txt"));
    EXPECT_TRUE(vm->dropEvent());
    // The drop is flagged for a while and then cleared by the clock, without another event.
    clock.advance(500ms);
    EXPECT_FALSE(vm->dropEvent());
    EXPECT_TRUE(isOpen()) << "a drop keeps the island open";

    // Once open, the drop area is gone: what is dropped beside the island is not taken here.
    settle();
    dragTo(data, QPoint(505, 195), true);
    EXPECT_FALSE(drop(data, QPoint(505, 195)));
    EXPECT_EQ(shelfDrop.drops.size(), 1);
}

TEST_F(InteractionFixture, WithoutTheShelfADragOverTheIslandStillOpensIt)
{
    prefs->setValue(PreferenceKeys::vantelShelf, false);
    QMimeData data;
    data.setText(QStringLiteral("x"));
    dragTo(data, outsideIsland(), true);
    EXPECT_FALSE(isOpen()) << "no drop area while the shelf is off";
    // A move without a new enter: the same drag goes on from outside onto the island itself, which
    // opens even though the shelf is switched off.
    dragTo(data, islandCentre(), false);
    EXPECT_TRUE(vm->generalDropTargeting());
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(coordinator->currentView(), NotchViews::shelf);
    EXPECT_FALSE(drop(data, islandCentre())) << "the island itself takes no drop";
}

TEST_F(InteractionFixture, TheOpenShelfTakesADropAsACopyWhereverItCan)
{
    ShelfSelectionModel &selection = shelfSelection;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});

    // Being targeted and being taken are separate: over the header the island counts as the target
    // of the drag, yet it refuses the drop.
    struct Case {
        const char *name;
        QPoint at;
        Qt::DropActions possible;
        bool tilesDraggedOut;
        bool targeted;
        bool taken;
        Qt::DropAction action;
    };
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const QPoint shelfPanel(255, 120);
    const Case cases[] = {
        {"shelf panel", shelfPanel, all, false, true, true, Qt::CopyAction},
        // A move would take the file away from where the shelf refers to it.
        {"no copy offered", shelfPanel, Qt::MoveAction | Qt::LinkAction, false, true, true, Qt::LinkAction},
        {"header", QPoint(255, 12), all, false, true, false, Qt::IgnoreAction},
        {"below the island", outsideIsland(), all, false, false, false, Qt::IgnoreAction},
        {"its own tiles", shelfPanel, all, true, true, false, Qt::IgnoreAction},
    };
    // Running total over the cases. The first two are taken, so it stays at 2 through the three
    // refusals and the check on the home tab.
    qsizetype drops = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A refused drop can leave the island closed, so each round sets the view, opens the
        // island again and lets it settle before the next drag.
        coordinator->setCurrentView(NotchViews::shelf);
        vm->open();
        settle();
        selection.setDragging(c.tilesDraggedOut);
        QDragEnterEvent enter(c.at, c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        QDragMoveEvent move(c.at, c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
        EXPECT_EQ(move.isAccepted(), c.taken);
        EXPECT_EQ(vm->anyDropZoneTargeting(), c.targeted);
        QDropEvent drop(c.at, c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.taken);
        if (c.taken) {
            EXPECT_EQ(move.dropAction(), c.action);
            EXPECT_EQ(drop.dropAction(), c.action);
            ++drops;
        }
        EXPECT_EQ(shelfDrop.drops.size(), drops);
        // Must come before the clock moves, as the flag is gone 500 ms after a drop.
        EXPECT_EQ(vm->dropEvent(), c.taken);
        // A drop keeps the island open; a refused one is a drag that left it.
        clock.advance(500ms);
        // Open after a taken drop, and also below the island, where the drag never targeted it and
        // so had nothing to leave. Over the header and with its own tiles the island was targeted
        // but refused, so it closes.
        EXPECT_EQ(isOpen(), c.taken || !c.targeted);
    }

    // Another tab has no shelf to take the drop.
    selection.setDragging(false);
    // The dragging flag of the last case is off again, so the tab alone accounts for the refusal.
    coordinator->setCurrentView(NotchViews::home);
    vm->open();
    settle();
    dragTo(data, shelfPanel, true);
    EXPECT_FALSE(drop(data, shelfPanel));
    EXPECT_EQ(shelfDrop.drops.size(), drops);
}

TEST_F(InteractionFixture, TheContextMenuOpensTheSettings)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, islandCentre(), view->mapToGlobal(islandCentre()));
    // Control comes back here while the menu is still there to be examined, so showing it must not
    // block.
    QCoreApplication::sendEvent(view.get(), &event);
    auto *menu = view->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    QAction *item = menu->actions().first();
    EXPECT_EQ(item->text(), QStringLiteral("设置"));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Triggering just schedules the settings; the count goes from 0 to 1 on the next turn.
    item->trigger();
    EXPECT_EQ(settings.shown, 0) << "on the next turn";
    turn();
    EXPECT_EQ(settings.shown, 1);
    menu->close();
}

} // namespace IslandInteractionTests

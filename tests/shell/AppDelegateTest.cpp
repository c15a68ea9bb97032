/*
 * Starts an AppDelegate against fake screens, shortcuts, lock, drags, music and onboarding, then
 * checks which island windows exist, where they sit and what state they are in. Most tests write
 * preferences first, call launch(), cause one change and run a turn, because the delegate does
 * much of its work in queued calls and deletes closed windows later. Time moves by hand through
 * the manual clock, so delays are checked to the millisecond. Windows are watched through QPointer
 * where their deletion matters, since a plain pointer could not tell a deleted window from a live
 * one.
 */
#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "platform/NotificationCenter.h"
#include "shell/AppDelegate.h"
#include "shell/IslandWindow.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"
#include "tests/support/FakeDragMonitor.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/ShellFakes.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace AppDelegateTests {

using namespace std::chrono_literals;

// Both rectangles are moved, since they are separate fields of the screen. moveLeft keeps the
// size, so screenAt("DP-2", 1920) covers x 1920 to 3839 at the default width.
pelmora::ScreenInfo screenAt(const QString &connector, int x, int width = 1920, int height = 1080)
{
    pelmora::ScreenInfo s = FakeScreenProvider::plainScreen(connector, width, height, 0);
    s.geometry.moveLeft(x);
    s.availableGeometry.moveLeft(x);
    s.serialNumber = connector; // each its own monitor
    return s;
}

// Holds what the delegate borrows by address. IslandWorld, as a base class, is destroyed after the
// members here, so its clock, preferences and coordinator outlive the delegate.
struct DelegateFixture : ::testing::Test, IslandWorld {
    FakeWindowSystem windowSystem;
    FakeGlobalShortcuts shortcuts;
    FakeScreenLockMonitor lock;
    FakeDragMonitor drags;
    FakeOnboarding onboarding;
    FakeMusicLifecycle music;
    // Read through a lambda at the time of the question, so a test may move the pointer after
    // launch. The starting point lies on the left screen.
    QPoint pointer{100, 100};
    int sounds = 0;
    // Declared after the fakes it points to: members are destroyed in reverse order, so the
    // delegate goes while they are still alive. A new fake handed to it belongs above this line.
    std::unique_ptr<AppDelegate> delegate;

    // The three screens stand side by side without gaps, starting at x 0, 1920 and 3840. On each,
    // an island of the default width 510 is centred 705 pixels from the screen's left edge.
    pelmora::ScreenInfo left = screenAt(QStringLiteral("DP-1"), 0);
    pelmora::ScreenInfo right = screenAt(QStringLiteral("DP-2"), 1920);
    pelmora::ScreenInfo third = screenAt(QStringLiteral("HDMI-1"), 3840);

    // The third screen is left out at first, so that tests can plug it in.
    DelegateFixture() { screens.setScreens({left, right}); }

    // Preferences that should shape the first placement must be written before this call; later
    // writes test the reaction to a change. The closing turn lets queued start-up work finish, so
    // callers see a settled state.
    AppDelegate &launch()
    {
        // Must come before the services are filled in, because the raw pointers taken below are
        // those of the objects that exist at that moment.
        build();
        AppDelegate::Services s;
        s.preferences = prefs.get();
        s.notifications = &notifications;
        s.screens = cache.get();
        s.clock = &clock;
        s.coordinator = coordinator.get();
        s.detector = detector.get();
        s.windowSystem = &windowSystem;
        s.windowFlags = Qt::FramelessWindowHint | Qt::Tool;
        s.shortcuts = &shortcuts;
        s.lock = &lock;
        s.drags = &drags;
        s.sharing = &sharing;
        s.shelf = &shelf;
        s.nowPlaying = &nowPlaying;
        s.onboarding = &onboarding;
        s.music = &music;
        s.playLaunchSound = [this] { ++sounds; };
        s.pointerPosition = [this] { return pointer; };
        delegate = std::make_unique<AppDelegate>(s);
        delegate->applicationDidFinishLaunching();
        turn();
        return *delegate;
    }

    // Dereferences the result without a check, so the screen must be one that displayUUID can
    // identify.
    static QString uuid(const pelmora::ScreenInfo &s) { return *displayUUID(s); }
    // Changes the screens and lets the delegate react before returning. Tests that need the
    // reaction still pending call screens.setScreens() themselves and choose when the turn runs.
    void setScreens(QList<pelmora::ScreenInfo> list)
    {
        screens.setScreens(std::move(list));
        turn();
    }
};

TEST_F(DelegateFixture, OneWindowAtTheTopCentreOfThePreferredScreen)
{
    // Written before launch, so the very first placement already has to choose the right screen
    // over the left one.
    prefs->setValue(PreferenceKeys::preferredScreenUUID, uuid(right));
    AppDelegate &d = launch();
    IslandWindow *w = d.window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size(), QSize(510, 200));
    // The right screen starts at 1920 and the centring adds (1920 - 510) / 2 = 705, which gives x
    // 2625 in desktop coordinates.
    EXPECT_EQ(w->pos(), QPoint(1920 + (1920 - 510) / 2, 0));
    EXPECT_EQ(w->alpha(), 1);
    EXPECT_EQ(d.singleViewModel()->screenUUID(), uuid(right));
    EXPECT_EQ(d.singleViewModel()->notchState(), NotchState::closed);
    EXPECT_EQ(d.singleViewModel()->closedNotchSize(), QSizeF(185, 32));
    EXPECT_TRUE(windowSystem.hinted.contains(w->windowHandle()));
    EXPECT_FALSE(windowSystem.inputRegions.value(w->windowHandle()).isEmpty());
    // In single-window mode the drag detectors cover the island's screen alone, though two screens
    // are connected.
    EXPECT_EQ(d.dragDetectorScreens(), QList<QString>{uuid(right)});
    EXPECT_EQ(shortcuts.registered.value(QStringLiteral("toggleNotchOpen")),
              QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_I));
    EXPECT_EQ(shortcuts.registered.value(QStringLiteral("toggleSneakPeek")),
              QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_H));
}

TEST_F(DelegateFixture, PreferredScreenUnpluggedMovesToTheMainScreenAndBack)
{
    prefs->setValue(PreferenceKeys::preferredScreenUUID, uuid(right));
    AppDelegate &d = launch();
    setScreens({left});
    ASSERT_NE(d.window(), nullptr);
    EXPECT_EQ(d.window()->pos().x(), (1920 - 510) / 2);
    // Selected and preferred differ while the screen is away: the island moves to the left screen,
    // but the preference keeps naming the right one. That is what lets the island return when the
    // screen is plugged in again.
    EXPECT_EQ(coordinator->selectedScreenUUID(), uuid(left));
    EXPECT_EQ(coordinator->preferredScreenUUID(), uuid(right));

    setScreens({left, right});
    EXPECT_EQ(d.window()->pos().x(), 1920 + (1920 - 510) / 2);
    EXPECT_EQ(coordinator->selectedScreenUUID(), uuid(right));
}

TEST_F(DelegateFixture, PreferredScreenUnpluggedWithoutSwitchingShowsNoIsland)
{
    prefs->setValue(PreferenceKeys::preferredScreenUUID, uuid(right));
    prefs->setValue(PreferenceKeys::automaticallySwitchDisplay, false);
    AppDelegate &d = launch();
    IslandWindow *before = d.window();
    ASSERT_NE(before, nullptr);

    // A placement without a tear-down leaves the window where it is, invisible.
    prefs->setValue(PreferenceKeys::preferredScreenUUID, QStringLiteral("GONE"));
    // The write is acted on in this turn. The same window object must survive it, with alpha 0 as
    // the sign that it has no screen to be on.
    turn();
    EXPECT_EQ(d.window(), before);
    EXPECT_EQ(before->alpha(), 0);

    // A screen change tears it down and makes none.
    setScreens({left});
    EXPECT_EQ(d.window(), nullptr);
}

TEST_F(DelegateFixture, AllDisplaysFollowsScreensComingAndGoing)
{
    prefs->setValue(PreferenceKeys::showOnAllDisplays, true);
    // Set directly, without a turn, because no delegate exists yet to react.
    screens.setScreens({left, right, third});
    AppDelegate &d = launch();
    // In all-displays mode the windows are found by screen UUID through windows(), and the single
    // window stays null.
    EXPECT_EQ(d.window(), nullptr);
    ASSERT_EQ(d.windows().size(), 3);
    IslandWindow *keptLeft = d.windows().value(uuid(left));
    EXPECT_EQ(keptLeft->pos(), QPoint((1920 - 510) / 2, 0));
    EXPECT_EQ(d.windows().value(uuid(third))->pos(), QPoint(3840 + (1920 - 510) / 2, 0));
    EXPECT_EQ(d.viewModel(uuid(third))->screenUUID(), uuid(third));
    EXPECT_EQ(d.dragDetectorScreens().size(), 3);

    QPointer<IslandWindow> gone = d.windows().value(uuid(third));
    // Taken while the window is alive, because it cannot be asked for its handle afterwards.
    // Below, the pointer serves as a lookup key and is not dereferenced; the const_cast matches
    // the container's key type.
    const QWindow *goneHandle = gone->windowHandle();
    setScreens({left, right});
    EXPECT_EQ(d.windows().size(), 2);
    // Closing the window must also take its handle out of the window system's records, or they
    // would keep a pointer to a deleted window.
    EXPECT_FALSE(windowSystem.hinted.contains(const_cast<QWindow *>(goneHandle)));
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(d.viewModel(uuid(third)), nullptr);
}

// Rebuilding the all-displays windows while the coordinator signals. A window the rebuild
// closes is deleted on a later turn and, until then, still redraws from its view model
// whenever the coordinator changes: the model must not go first.
struct RebuildCase {
    // Serves both as the suffix of the test's name and as the text printed for the parameter.
    // GoogleTest accepts letters, digits and underscores in such a suffix, and it must be unique
    // within the suite.
    const char *name;
    std::function<void(DelegateFixture &)> rebuild; // starts it; it runs on the next turn
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RebuildCase. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const RebuildCase &c, std::ostream *os)
{
    *os << c.name;
}

class RebuildWhileSignalling : public DelegateFixture, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(RebuildWhileSignalling, ClosedWindowsKeepTheirViewModelsUntilTheyAreGone)
{
    prefs->setValue(PreferenceKeys::showOnAllDisplays, true);
    // Closing an island then also moves the tab back home: one more signal mid-rebuild.
    prefs->setValue(PreferenceKeys::openLastTabByDefault, false);
    AppDelegate &d = launch();
    ASSERT_EQ(d.windows().size(), 2);
    // QPointer turns null when its object is deleted, which lets the checks below tell closed
    // windows from deleted ones without touching freed memory.
    QList<QPointer<IslandWindow>> oldWindows;
    QList<QPointer<IslandViewModel>> oldModels;
    for (IslandWindow *w : d.windows()) {
        oldWindows << w;
        oldModels << w->viewModel();
    }
    // Leaves the home tab, so that closing an island during the rebuild has a tab to change back
    // and really signals.
    coordinator->setCurrentView(NotchViews::shelf);
    coordinator->toggleSneakPeek(true, SneakContentType::music, 3.0);

    GetParam().rebuild(*this);
    // Only the queued calls (the rebuild): the deferred deletions wait for the next turn.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // Both halves matter: a null pointer would mean the window was deleted too early for this test
    // to prove anything, and a visible one that the rebuild has not run. The null check comes
    // first so that isVisible() is not called on a deleted window.
    ASSERT_TRUE(std::ranges::all_of(oldWindows, [](const auto &w) { return w && !w->isVisible(); }))
        << "the rebuild closed every old window, to be deleted on a later turn";
    // Still the same turn: a sneak peek and a tab change reach the closed windows too.
    coordinator->toggleSneakPeek(true, SneakContentType::volume, 3.0);
    // The rebuild has moved the tab home, so choosing the shelf is a change again and reaches the
    // closed windows' view models.
    coordinator->setCurrentView(NotchViews::shelf);
    EXPECT_TRUE(std::ranges::none_of(oldModels, [](const auto &vm) { return vm.isNull(); }))
        << "a closed window still up is left with a freed view model";

    // A full turn also runs the deferred deletions that the filtered event passes above left in
    // the queue.
    turn();
    EXPECT_TRUE(std::ranges::all_of(oldWindows, [](const auto &w) { return w.isNull(); }));
    EXPECT_TRUE(std::ranges::all_of(oldModels, [](const auto &vm) { return vm.isNull(); }))
        << "the view models go with their windows";
    // Looks up each window's screen by its value in the map and expects the same view model by
    // either route. After leaving all-displays mode the map is empty and the loop checks nothing.
    for (IslandWindow *w : d.windows())
        EXPECT_EQ(w->viewModel(), d.viewModel(d.windows().key(w)));
}

// The last argument names each case after its parameter, so a failure reads as
// ".../OpenSizeChanged" instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Rebuilds, RebuildWhileSignalling,
    ::testing::Values(
        RebuildCase{"LeavingAllDisplays",
                    [](DelegateFixture &f) {
                        f.prefs->setValue(PreferenceKeys::showOnAllDisplays, false);
                    }},
        RebuildCase{"OpenSizeChanged",
                    [](DelegateFixture &f) {
                        // Has to differ from the width in use, 510 by default, or there would be
                        // no size change to rebuild for.
                        f.prefs->setValue(PreferenceKeys::openNotchWidth, 600.0);
                    }},
        RebuildCase{"ScreenAdded", [](DelegateFixture &f) { f.screens.setScreens({f.left, f.right, f.third}); }}),
    [](const ::testing::TestParamInfo<RebuildCase> &info) { return std::string(info.param.name); });

// Compares the window's identity, not its position: a rebuild in the same place would look alike
// but would leave the QPointer null.
TEST_F(DelegateFixture, ScreenChangesRebuildOnlyWhenSomethingMoved)
{
    AppDelegate &d = launch();
    QPointer<IslandWindow> first = d.window();
    setScreens({left, right}); // the same screens at the same places
    EXPECT_EQ(d.window(), first.data());

    // Copies keep their serial numbers, so the screens stay the same monitors and only trade
    // places. The island belongs to the left monitor, which now starts at 1920, so it is expected
    // at 1920 + 705 = 2625.
    pelmora::ScreenInfo swappedLeft = left, swappedRight = right;
    swappedLeft.geometry.moveLeft(1920);
    swappedLeft.availableGeometry.moveLeft(1920);
    swappedRight.geometry.moveLeft(0);
    swappedRight.availableGeometry.moveLeft(0);
    setScreens({swappedLeft, swappedRight});
    EXPECT_TRUE(first.isNull()) << "rebuilt";
    ASSERT_NE(d.window(), nullptr);
    EXPECT_EQ(d.window()->pos().x(), 1920 + (1920 - 510) / 2);
}

TEST_F(DelegateFixture, LockWithoutShowingOnTheLockScreenTearsDownUntilUnlocked)
{
    AppDelegate &d = launch();
    // No turn follows: the window has to be gone by the time the lock signal returns, not at some
    // later point.
    lock.lock();
    EXPECT_TRUE(d.isScreenLocked());
    EXPECT_EQ(d.window(), nullptr);
    // Placements during the lock make no window: they wait for the unlock.
    prefs->setValue(PreferenceKeys::preferredScreenUUID, uuid(right));
    turn();
    EXPECT_EQ(d.window(), nullptr);
    // Unlocking places the island at once and reads the preference written during the lock, so the
    // window appears on the right screen, not where it was before.
    lock.unlock();
    ASSERT_NE(d.window(), nullptr);
    EXPECT_EQ(d.window()->pos().x(), 1920 + (1920 - 510) / 2);
}

TEST_F(DelegateFixture, LockWhileShowingOnTheLockScreenKeepsTheWindows)
{
    prefs->setValue(PreferenceKeys::showOnLockScreen, true);
    AppDelegate &d = launch();
    IslandWindow *w = d.window();
    lock.lock();
    EXPECT_EQ(d.window(), w);
    EXPECT_TRUE(windowSystem.hinted.contains(w->windowHandle()));
    lock.unlock();
    // Gives any queued placement the chance to run before the window is compared, so that a late
    // rebuild after unlocking would be noticed.
    turn();
    EXPECT_EQ(d.window(), w);
}

TEST_F(DelegateFixture, AWindowMadeWhileLockedIsPlacedAndHinted)
{
    prefs->setValue(PreferenceKeys::showOnLockScreen, true);
    prefs->setValue(PreferenceKeys::showOnAllDisplays, true);
    AppDelegate &d = launch();
    lock.lock();
    // The screen arrives while locked. Because the island shows on the lock screen, its window is
    // made now and does not wait for the unlock.
    setScreens({left, right, third});
    IslandWindow *added = d.windows().value(uuid(third));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(windowSystem.hinted.contains(added->windowHandle()));
    EXPECT_EQ(added->pos(), QPoint(3840 + (1920 - 510) / 2, 0));
}

// Each written straight into the store, as another writer than the settings would.
TEST_F(DelegateFixture, LayoutPreferencesReachTheWindowsWhoeverWritesThem)
{
    AppDelegate &d = launch();
    // The closed height on a screen without a notch, its mode and height written together as
    // the settings write them, and the preferred screen.
    prefs->setValue(PreferenceKeys::nonNotchHeightMode, WindowHeightMode::custom);
    // Both writes are made before the turn, so the delegate meets them together. The closed island
    // keeps its width of 185 and goes from 32 high to 24.
    prefs->setValue(PreferenceKeys::nonNotchHeight, 24.0);
    turn();
    EXPECT_EQ(d.singleViewModel()->closedNotchSize(), QSizeF(185, 24));
    prefs->setValue(PreferenceKeys::preferredScreenUUID, uuid(right));
    turn();
    EXPECT_EQ(coordinator->selectedScreenUUID(), uuid(right));
    EXPECT_EQ(d.window()->pos().x(), 1920 + (1920 - 510) / 2);
    // The detectors have to move with the island, or a drag would still be looked for on the
    // screen it left.
    EXPECT_EQ(d.dragDetectorScreens(), QList<QString>{uuid(right)});

    // Into all-displays mode and back.
    prefs->setValue(PreferenceKeys::showOnAllDisplays, true);
    turn();
    EXPECT_EQ(d.window(), nullptr);
    EXPECT_EQ(d.windows().size(), 2);
    prefs->setValue(PreferenceKeys::showOnAllDisplays, false);
    turn();
    EXPECT_TRUE(d.windows().isEmpty());
    ASSERT_NE(d.window(), nullptr);

    // A new open size rebuilds the windows at that size.
    prefs->setValue(PreferenceKeys::openNotchWidth, 600.0);
    turn();
    EXPECT_EQ(d.window()->size(), QSize(600, 200));

    prefs->setValue(PreferenceKeys::expandedDragDetection, false);
    turn();
    EXPECT_TRUE(d.dragDetectorScreens().isEmpty());

    // Switching the automatic move places the island again.
    prefs->setValue(PreferenceKeys::automaticallySwitchDisplay, false);
    // An identifier that matches no connected screen. With switching off, the island turns
    // invisible; once switching is on again, it falls back to the left screen with alpha 1,
    // although the preference still names no screen.
    prefs->setValue(PreferenceKeys::preferredScreenUUID, QStringLiteral("GONE"));
    turn();
    EXPECT_EQ(d.window()->alpha(), 0);
    prefs->setValue(PreferenceKeys::automaticallySwitchDisplay, true);
    turn();
    EXPECT_EQ(d.window()->alpha(), 1);
    EXPECT_EQ(coordinator->selectedScreenUUID(), uuid(left));
}

TEST_F(DelegateFixture, DragMonitorRunsOnlyWhileDragDetectionIsOn)
{
    prefs->setValue(PreferenceKeys::showOnAllDisplays, true);
    AppDelegate &d = launch();
    EXPECT_TRUE(drags.isRunning());

    prefs->setValue(PreferenceKeys::expandedDragDetection, false);
    turn();
    EXPECT_TRUE(d.dragDetectorScreens().isEmpty());
    EXPECT_FALSE(drags.isRunning()) << "stopped with the last detector";

    prefs->setValue(PreferenceKeys::expandedDragDetection, true);
    turn();
    EXPECT_EQ(d.dragDetectorScreens().size(), 2);
    EXPECT_TRUE(drags.isRunning());

    // New detectors for a new layout take over from the old without stopping the monitor.
    const int stops = drags.stops;
    // Goes from two detectors to three while the monitor runs. The number of stops is compared as
    // well, because isRunning() alone would miss a stop followed directly by a start.
    setScreens({left, right, third});
    EXPECT_EQ(d.dragDetectorScreens().size(), 3);
    EXPECT_TRUE(drags.isRunning());
    EXPECT_EQ(drags.stops, stops);

    d.applicationWillTerminate();
    EXPECT_FALSE(drags.isRunning());
}

TEST_F(DelegateFixture, ToggleNotchOpenOpensForThreeSeconds)
{
    AppDelegate &d = launch();
    IslandViewModel *vm = d.singleViewModel();
    shortcuts.press(QStringLiteral("toggleNotchOpen"));
    EXPECT_EQ(vm->notchState(), NotchState::closed) << "acts on a later turn";
    turn();
    EXPECT_EQ(vm->notchState(), NotchState::open);
    // One millisecond short of three seconds, so this step and the next pin the closing time from
    // both sides.
    clock.advance(2999ms);
    EXPECT_EQ(vm->notchState(), NotchState::open);
    clock.advance(1ms);
    EXPECT_EQ(vm->notchState(), NotchState::closed);

    shortcuts.press(QStringLiteral("toggleNotchOpen"));
    turn();
    clock.advance(1s);
    shortcuts.press(QStringLiteral("toggleNotchOpen"));
    turn();
    EXPECT_EQ(vm->notchState(), NotchState::closed) << "a second press closes at once";
    // The first press's close was due two seconds after the second press. Advancing by five passes
    // that moment, so a timer left running would close the island opened here by other means.
    vm->open();
    clock.advance(5s);
    EXPECT_EQ(vm->notchState(), NotchState::open) << "the cancelled close does not come back";
}

TEST_F(DelegateFixture, ToggleNotchOpenActsOnTheScreenUnderThePointer)
{
    prefs->setValue(PreferenceKeys::showOnAllDisplays, true);
    AppDelegate &d = launch();
    // x 2500 lies between 1920 and 3839, on the right screen, so the left island has to stay
    // closed.
    pointer = QPoint(2500, 500);
    shortcuts.press(QStringLiteral("toggleNotchOpen"));
    turn();
    EXPECT_EQ(d.viewModel(uuid(right))->notchState(), NotchState::open);
    EXPECT_EQ(d.viewModel(uuid(left))->notchState(), NotchState::closed);
}

TEST_F(DelegateFixture, ToggleSneakPeekInBothStyles)
{
    launch();
    shortcuts.press(QStringLiteral("toggleSneakPeek"));
    turn();
    // The standard style uses the coordinator's sneak peek, which ends by itself after three
    // seconds.
    EXPECT_EQ(coordinator->sneakPeek(), (SneakPeek{true, SneakContentType::music, 0, {}}));
    clock.advance(3s);
    turn();
    EXPECT_FALSE(coordinator->sneakPeek().show);

    // The inline style shows through expandingView instead. A second press ends it early, and its
    // timer must go too, so that it cannot fire into a later expansion.
    prefs->setValue(PreferenceKeys::sneakPeekStyles, SneakPeekStyle::inline_);
    shortcuts.press(QStringLiteral("toggleSneakPeek"));
    turn();
    EXPECT_TRUE(coordinator->expandingView().show);
    shortcuts.press(QStringLiteral("toggleSneakPeek"));
    turn();
    EXPECT_FALSE(coordinator->expandingView().show);
    EXPECT_FALSE(coordinator->expandingViewTimerActive());
}

TEST_F(DelegateFixture, ADragReachingTheIslandOpensTheShelf)
{
    AppDelegate &d = launch();
    drags.press();
    drags.beginDrag(true);
    // Starts below the island, which covers x 705 to 1214 and y 0 to 199 on the left screen, so
    // the next point is a real entry into that area.
    drags.drag(QPoint(960, 500));
    drags.drag(QPoint(960, 50)); // inside the open island's area at the top centre
    turn();
    EXPECT_EQ(d.singleViewModel()->notchState(), NotchState::open);
    EXPECT_EQ(coordinator->currentView(), NotchViews::shelf);
}

TEST_F(DelegateFixture, FirstLaunchShowsTheWelcomeAndPlaysTheSound)
{
    // Nothing writes the firstLaunch preference here: a store without it counts as a first launch.
    launch();
    EXPECT_EQ(onboarding.shown, QList<OnboardingStep>{OnboardingStep::welcome});
    EXPECT_EQ(sounds, 1);
}

TEST_F(DelegateFixture, LaterLaunchAsksForAnotherSourceWhenNowPlayingIsUnusable)
{
    prefs->setValue(PreferenceKeys::firstLaunch, false);
    launch();
    EXPECT_TRUE(onboarding.shown.isEmpty());
    // Answers the question the delegate put to the music service at launch; true stands for a
    // source that cannot be used. The second answer below must not bring the step up again.
    music.answer(true);
    turn();
    EXPECT_EQ(onboarding.shown, QList<OnboardingStep>{OnboardingStep::musicPermission});
    music.answer(true);
    turn();
    EXPECT_EQ(onboarding.shown.size(), 1) << "checked once per launch";
    EXPECT_EQ(sounds, 0);
}

TEST_F(DelegateFixture, TerminationTearsEverythingDown)
{
    AppDelegate &d = launch();
    QPointer<IslandWindow> w = d.window();
    d.applicationWillTerminate();
    // Lets the deferred deletion run, so the QPointer can show that the window is really gone and
    // not merely closed.
    turn();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(d.dragDetectorScreens().isEmpty());
    EXPECT_EQ(music.destroyed, 1);
    // With the delegate object still alive, a screen change is the test of whether it has stopped
    // listening: a leftover observer would build a window here.
    setScreens({left});
    EXPECT_EQ(d.window(), nullptr) << "no observers left";
}

// Start-up reads the shelf after the island's first paint: the placement closed the island
// with an empty shelf, and the tab its next opening shows follows the shelf once it is read.
TEST_F(DelegateFixture, AShelfReadAfterThePlacementChoosesTheNextOpeningsTab)
{
    prefs->setValue(PreferenceKeys::openShelfByDefault, true);
    AppDelegate &d = launch();
    EXPECT_EQ(coordinator->currentView(), NotchViews::home);
    d.shelfRestored(); // still empty: nothing changes
    EXPECT_EQ(coordinator->currentView(), NotchViews::home);
    // Changing the fake's flag alone tells the delegate nothing; the tab follows when
    // shelfRestored() is called.
    shelf.items = true;
    d.shelfRestored();
    EXPECT_EQ(coordinator->currentView(), NotchViews::shelf);
}

TEST_F(DelegateFixture, AShelfReadWhileTheIslandIsOpenLeavesItsTab)
{
    prefs->setValue(PreferenceKeys::openShelfByDefault, true);
    AppDelegate &d = launch();
    // Opened before the shelf is read, so the user may already be looking at the home tab, and
    // shelfRestored() must not switch it.
    d.singleViewModel()->open();
    turn();
    shelf.items = true;
    d.shelfRestored();
    EXPECT_EQ(coordinator->currentView(), NotchViews::home);
}

// The screen lock and other programs' drags come after the first paint: from then on the
// islands follow them as if they had been there from the start.
TEST_F(DelegateFixture, TheLockAndTheDragsHandedOverLaterAreFollowed)
{
    prefs->setValue(PreferenceKeys::expandedDragDetection, true);
    // Fills in the services by hand, since launch() would pass the lock and the drags from the
    // start. Shortcuts, onboarding, the launch sound and the pointer position are left out too, so
    // launching has to work without them.
    build();
    AppDelegate::Services s;
    s.preferences = prefs.get();
    s.notifications = &notifications;
    s.screens = cache.get();
    s.clock = &clock;
    s.coordinator = coordinator.get();
    s.detector = detector.get();
    s.windowSystem = &windowSystem;
    s.windowFlags = Qt::FramelessWindowHint | Qt::Tool;
    s.sharing = &sharing;
    s.shelf = &shelf;
    s.nowPlaying = &nowPlaying;
    s.music = &music;
    delegate = std::make_unique<AppDelegate>(s);
    delegate->applicationDidFinishLaunching();
    turn();
    ASSERT_NE(delegate->window(), nullptr);
    // Drag detection is on in the preferences, yet there are no detectors while there is no
    // monitor to feed them.
    EXPECT_TRUE(delegate->dragDetectorScreens().isEmpty());

    delegate->observeScreenLock(&lock);
    delegate->followDrags(&drags);
    // Checked without a turn: followDrags() has to set up the detectors before it returns.
    EXPECT_EQ(delegate->dragDetectorScreens(), QList<QString>{uuid(left)});
    // Away from the island: only the window itself can tell that a drag is under way.
    const auto followsDrags = [this](IslandWindow *window) {
        // The point (5, 700) is far from the island at the top centre, so reaching its area cannot
        // explain the result. The state is read before the release, which ends the drag and lets
        // the helper be used again.
        drags.press();
        drags.beginDrag(true);
        drags.drag(QPoint(5, 700));
        const bool underWay = window->contentView()->isDragUnderWay();
        drags.release();
        return underWay;
    };
    EXPECT_TRUE(followsDrags(delegate->window())) << "the island window does not follow the drags";

    lock.lock();
    turn();
    EXPECT_EQ(delegate->window(), nullptr) << "the lock was not followed";
    // The window made after the lock follows the drags from its start.
    lock.unlock();
    // Unlocking has made a new window that was not there when followDrags() was called, so the
    // delegate must have kept the monitor to pass it on.
    turn();
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_TRUE(followsDrags(delegate->window())) << "a window made later does not follow the drags";
}

} // namespace AppDelegateTests

// The island under the pointer as a user moves it: a real island window on Xvfb with
// openbox, driven through XTest. A jump of the pointer gives the window its crossing
// events and no motion after them; a press gives it the pointer until the release. Each
// test runs itself again on the Xvfb display with the xcb platform (see XvfbServer.h);
// the island's timers run on the manual clock, and real waits cover only the round trip
// of the X events.
#include "core/PreferenceKeys.h"
#include "platform/linux/X11WindowSystem.h"
#include "shell/IslandWindow.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

namespace IslandPointerTests {

using namespace std::chrono_literals;

constexpr QSize kScreen(1280, 800);
// Far from the island, where the pointer rests before and after.
constexpr QPoint kAway(100, 700);

// Bounded: only as long as the X server and the toolkit take to hand an event over.
template<class Pred>
bool waitFor(Pred done, int timeoutMs = 5000)
{
    return pumpEventsUntil(done, timeoutMs);
}

// Lets events already on their way arrive, where nothing marks their arrival.
void drain()
{
    waitFor([] { return false; }, 100);
}

// One island window as the program shows it: the content view in its window, with the
// window system's input shape, at the top centre of the screen, closed and settled.
struct PointerIsland : IslandWorld {
    pelmora::X11WindowSystem windowSystem;
    XTestPointer pointer;
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandWindow> window;

    void show()
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(pointer.ok());
        pointer.moveTo(kAway);

        prefs->setValue(PreferenceKeys::firstLaunch, false);
        screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"), kScreen.width(), kScreen.height())});
        build();
        vm = std::make_unique<IslandViewModel>(viewModelServices(), displayUUID(screens.screens().first()));
        const QSize size(qRound(prefs->value(PreferenceKeys::openNotchWidth)),
                         qRound(prefs->value(PreferenceKeys::openNotchHeight)) + 20);
        window = std::make_unique<IslandWindow>(vm.get(), contentServices(), &windowSystem,
                                                pelmora::X11WindowSystem::islandWindowFlags(), size);
        window->move((kScreen.width() - size.width()) / 2, 0);
        window->show();
        windowSystem.applyIslandHints(window->windowHandle());
        ASSERT_TRUE(waitFor([&] { return window->windowHandle()->isExposed(); }));
        clock.advance(3s);
        drain();
        ASSERT_EQ(vm->notchState(), NotchState::closed);
    }

    IslandContentView *view() const { return window->contentView(); }
    IslandInteraction *interaction() const { return view()->interaction(); }
    bool isOpen() const { return vm->notchState() == NotchState::open; }
    // A point of the content view on the screen, where the server has the window now.
    QPoint onScreen(QPointF local) const
    {
        return pointer.rootPosition(xcb_window_t(window->winId())) + view()->mapTo(window.get(), local.toPoint());
    }
    QPoint islandCentre() const { return onScreen(view()->targetIslandRect().center()); }
    int windowBottom() const { return onScreen(QPointF(0, window->height())).y(); }
};

// Runs the current test again on a fresh Xvfb with openbox.
void rerunOnOpenbox()
{
    XvfbServer xvfb(kScreen);
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
    OpenboxProcess openbox(xvfb);
    ASSERT_TRUE(openbox.isRunning()) << openbox.output().toStdString();
    QString output;
    const int exitCode = rerunCurrentTestOn(xvfb, &output);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test."))) << output.toStdString();
}

// The pointer comes onto the closed island and rests there; the enter alone must start the
// dwell. A jump brings one motion along with its enter; an island that appears under a
// resting pointer (shown again after a full-screen window, say) brings the enter alone.
// Leaving in one jump, the leave alone closes the island again.
enum class Arrival { pointerJumpsOnto, islandAppearsUnder };
struct EnterCase {
    const char *name;
    Arrival arrival;
};
void PrintTo(const EnterCase &c, std::ostream *os)
{
    *os << c.name;
}

class IslandEnter : public ::testing::TestWithParam<EnterCase> {};

TEST_P(IslandEnter, TheEnterOpensAfterTheDwellAndTheLeaveClosesAgain)
{
    if (!isXcbTestChild()) {
        rerunOnOpenbox();
        return;
    }
    PointerIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show());

    if (GetParam().arrival == Arrival::pointerJumpsOnto) {
        island.pointer.moveTo(island.islandCentre());
    } else {
        island.window->setAlpha(0); // no input shape: the pointer goes through
        drain();
        island.pointer.moveTo(island.islandCentre());
        drain();
        ASSERT_FALSE(island.view()->underMouse());
        island.window->setAlpha(1);
    }
    ASSERT_TRUE(waitFor([&] { return island.view()->underMouse(); })) << "no enter reached the island";
    drain();
    ASSERT_TRUE(island.interaction()->isHovering()) << "the enter did not start the hover";
    island.clock.advance(299ms);
    EXPECT_FALSE(island.isOpen()) << "opened before the dwell";
    island.clock.advance(1ms);
    ASSERT_TRUE(island.isOpen()) << "the dwell did not open the island";

    island.clock.advance(3s); // the open island in place
    island.pointer.moveTo(kAway);
    ASSERT_TRUE(waitFor([&] { return !island.view()->underMouse(); })) << "no leave reached the island";
    island.clock.advance(99ms);
    EXPECT_TRUE(island.isOpen());
    island.clock.advance(1ms);
    EXPECT_FALSE(island.isOpen()) << "the leave did not close the island";
    EXPECT_FALSE(island.interaction()->isHovering());
}

INSTANTIATE_TEST_SUITE_P(Arrivals, IslandEnter,
                         ::testing::Values(EnterCase{"PointerJumpsOnto", Arrival::pointerJumpsOnto},
                                           EnterCase{"IslandAppearsUnder", Arrival::islandAppearsUnder}),
                         [](const auto &info) { return std::string(info.param.name); });

// Press on the closed island and pull it open, slowly (a pause off the closed island) or in
// one jump. While the button is down the island stays open wherever the pointer is. Where
// the release lands decides: below the window and away, the island closes as after any
// hover; back over the open island, it stays.
struct PullCase {
    const char *name;
    bool pauseOffIsland;
    bool releaseBelowWindow;
};
void PrintTo(const PullCase &c, std::ostream *os)
{
    *os << c.name;
}

class IslandPull : public ::testing::TestWithParam<PullCase> {};

TEST_P(IslandPull, ThePullEndsWithTheRelease)
{
    if (!isXcbTestChild()) {
        rerunOnOpenbox();
        return;
    }
    PointerIsland island;
    ASSERT_NO_FATAL_FAILURE(island.show());
    const QPoint start = island.islandCentre();
    island.pointer.moveTo(start);
    ASSERT_TRUE(waitFor([&] { return island.view()->underMouse(); }));
    island.pointer.press();
    ASSERT_TRUE(waitFor([] { return QGuiApplication::mouseButtons() == Qt::LeftButton; }));

    if (GetParam().pauseOffIsland) {
        // Off the closed island, under the threshold; the user takes a moment.
        island.pointer.moveTo(start + QPoint(0, 100));
        ASSERT_TRUE(waitFor([&] { return island.interaction()->gestureProgress() > 0; })) << "the pull did not start";
        island.clock.advance(150ms);
        ASSERT_FALSE(island.isOpen());
    }

    // Past the threshold and below the window: it opens, and holds while the button is down.
    const QPoint below = start + QPoint(0, 260);
    ASSERT_GT(below.y(), island.windowBottom());
    island.pointer.moveTo(below);
    ASSERT_TRUE(waitFor([&] { return island.isOpen(); })) << "the pull did not open the island";
    island.clock.advance(500ms);
    ASSERT_TRUE(island.isOpen()) << "closed while the button was still down";

    if (GetParam().releaseBelowWindow) {
        island.pointer.release();
        island.pointer.moveTo(kAway);
    } else {
        island.pointer.moveTo(start + QPoint(0, 100));
        drain();
        island.pointer.release();
    }
    ASSERT_TRUE(waitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
    drain();

    if (GetParam().releaseBelowWindow) {
        island.clock.advance(99ms);
        EXPECT_TRUE(island.isOpen()) << "closed before the usual delay";
        island.clock.advance(1ms);
        EXPECT_FALSE(island.isOpen()) << "the release outside did not end the hover";
        EXPECT_FALSE(island.interaction()->isHovering());
    } else {
        island.clock.advance(1s);
        EXPECT_TRUE(island.isOpen()) << "closed under the pointer";
        EXPECT_TRUE(island.interaction()->isHovering());
    }
    EXPECT_EQ(island.interaction()->gestureProgress(), 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, IslandPull,
                         ::testing::Values(PullCase{"SlowlyBelowTheWindowThenAway", true, true},
                                           PullCase{"InOneJumpBelowTheWindowThenAway", false, true},
                                           PullCase{"BackOverTheOpenIsland", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace IslandPointerTests

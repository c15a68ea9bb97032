#include "island/IslandCoordinator.h"
#include "island/IslandViewModel.h"
#include "platform/NotificationCenter.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/IslandWorld.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace IslandViewModelTests {

using namespace std::chrono_literals;

const QString kPlayer = QStringLiteral("org.example.Player");

pelmora::ScreenInfo notchedScreen()
{
    pelmora::ScreenInfo s = FakeScreenProvider::plainScreen(QStringLiteral("eDP-1"), 1512, 982, 37);
    s.safeAreaTop = 32;
    s.auxiliaryTopLeftWidth = 654;
    s.auxiliaryTopRightWidth = 654;
    return s;
}

struct ViewModelFixture : ::testing::Test, IslandWorld {
    pelmora::ScreenInfo notched = notchedScreen();
    pelmora::ScreenInfo plain = FakeScreenProvider::plainScreen(QStringLiteral("DP-2"), 1920, 1080, 37);
    QString notchedUUID = *displayUUID(notched);
    QString plainUUID = *displayUUID(plain);

    ViewModelFixture()
    {
        screens.setScreens({notched, plain});
        build();
        turn();
    }

    std::unique_ptr<IslandViewModel> make(std::optional<QString> uuid)
    {
        return std::make_unique<IslandViewModel>(viewModelServices(), std::move(uuid));
    }

};

TEST_F(ViewModelFixture, HidesOnClosedAsTheOptionAndTheFullScreenSpaceSay)
{
    struct Case {
        HideNotchOption option;
        std::optional<QString> playing;
        bool fullScreenHere;
        bool hides;
        bool covered; // under the full-screen window: not lifted over it
    };
    const Case cases[] = {
        {HideNotchOption::nowPlayingOnly, std::nullopt, true, true, true},
        {HideNotchOption::nowPlayingOnly, kPlayer, true, false, false},
        {HideNotchOption::always, kPlayer, true, true, true},
        {HideNotchOption::never, std::nullopt, true, false, false},
        {HideNotchOption::always, std::nullopt, false, false, false},
    };
    auto vm = make(plainUUID);
    for (const Case &c : cases) {
        prefs->setValue(PreferenceKeys::hideNotchOption, c.option);
        nowPlaying.bundle = c.playing;
        spaces.announce(c.fullScreenHere ? QList<FullScreenSpace>{{{QStringLiteral("org.example.Video")}, plainUUID}}
                                         : QList<FullScreenSpace>{});
        turn();
        EXPECT_EQ(vm->hideOnClosed(), c.hides) << pelmora::toRaw(c.option).toStdString();
        EXPECT_EQ(vm->effectiveClosedNotchHeight(), c.hides ? 0 : 37); // the panel height
        EXPECT_EQ(vm->coveredByFullScreen(), c.covered) << pelmora::toRaw(c.option).toStdString();
    }
}

TEST_F(ViewModelFixture, AnIslandThatGivesWayStandsOverTheFullScreenWindowWhileOpen)
{
    prefs->setValue(PreferenceKeys::hideNotchOption, HideNotchOption::always);
    spaces.announce({{{QStringLiteral("org.example.Video")}, plainUUID}});
    auto vm = make(plainUUID);
    turn();
    ASSERT_TRUE(vm->hideOnClosed());
    EXPECT_FALSE(vm->standsOverFullScreen());
    EXPECT_TRUE(vm->coveredByFullScreen());

    vm->open();
    turn();
    EXPECT_TRUE(vm->standsOverFullScreen());
    EXPECT_FALSE(vm->coveredByFullScreen());

    vm->close();
    turn();
    EXPECT_FALSE(vm->standsOverFullScreen());
    EXPECT_TRUE(vm->coveredByFullScreen());
}

TEST_F(ViewModelFixture, ANotchedScreenKeepsCoveringTheNotchWhileGivingWay)
{
    spaces.announce({{{QStringLiteral("org.example.Video")}, notchedUUID}});
    auto vm = make(notchedUUID);
    turn();
    EXPECT_EQ(vm->closedNotchSize(), QSizeF(208, 32));
    EXPECT_TRUE(vm->hideOnClosed());
    EXPECT_EQ(vm->effectiveClosedNotchHeight(), 32);
}

TEST_F(ViewModelFixture, WithoutAScreenTheIslandKeepsGivingWay)
{
    auto vm = make(std::nullopt);
    turn();
    EXPECT_TRUE(vm->hideOnClosed());
    EXPECT_EQ(vm->effectiveClosedNotchHeight(), 0);
    EXPECT_EQ(vm->menuBarGap(), 0);
    vm->setScreenUUID(plainUUID);
    turn();
    EXPECT_FALSE(vm->hideOnClosed());
}

TEST_F(ViewModelFixture, OpenUsesTheOpenSizeAndCloseTheClosedOne)
{
    auto vm = make(plainUUID);
    EXPECT_EQ(vm->notchSize(), QSizeF(185, 37)); // the top panel's height
    prefs->setValue(PreferenceKeys::openNotchWidth, 600.0);
    vm->open();
    EXPECT_EQ(vm->notchState(), NotchState::open);
    EXPECT_EQ(vm->notchSize(), QSizeF(600, 180));
    turn();
    EXPECT_EQ(nowPlaying.forcedUpdates, 1);

    prefs->setValue(PreferenceKeys::nonNotchHeightMode, WindowHeightMode::custom);
    EXPECT_EQ(vm->closedNotchSize(), QSizeF(185, 37)) << "refreshed only by close";
    vm->close();
    EXPECT_EQ(vm->notchState(), NotchState::closed);
    EXPECT_EQ(vm->notchSize(), QSizeF(185, 32));
    EXPECT_EQ(vm->closedNotchSize(), QSizeF(185, 32));
}

TEST_F(ViewModelFixture, CloseRefusesWhilePinnedOrSharing)
{
    auto vm = make(plainUUID);
    vm->open();
    vm->setBatteryPopoverActive(true);
    coordinator->setNotchPinned(true);
    vm->close();
    EXPECT_EQ(vm->notchState(), NotchState::open);
    EXPECT_TRUE(vm->isBatteryPopoverActive());

    coordinator->setNotchPinned(false);
    sharing.sharing = true;
    vm->close();
    EXPECT_EQ(vm->notchState(), NotchState::open);

    sharing.sharing = false;
    vm->close();
    EXPECT_EQ(vm->notchState(), NotchState::closed);
    EXPECT_FALSE(vm->isBatteryPopoverActive());
}

TEST_F(ViewModelFixture, CloseHidesTheSneakPeekButLeavesItsTimer)
{
    auto vm = make(plainUUID);
    coordinator->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.5);
    turn();
    vm->close();
    EXPECT_FALSE(coordinator->sneakPeek().show);
    EXPECT_EQ(coordinator->sneakPeek().type, SneakContentType::volume);
    EXPECT_TRUE(coordinator->sneakPeekTimerActive());
}

TEST_F(ViewModelFixture, TheTabAfterClosing)
{
    struct Case {
        bool shelfItems;
        bool openShelfByDefault;
        bool openLastTab;
        NotchViews expected;
    };
    const Case cases[] = {
        {true, true, false, NotchViews::shelf},
        {true, true, true, NotchViews::shelf},
        {true, false, true, NotchViews::system},
        {false, true, true, NotchViews::system},
        {false, true, false, NotchViews::home},
    };
    auto vm = make(plainUUID);
    for (const Case &c : cases) {
        shelf.items = c.shelfItems;
        prefs->setValue(PreferenceKeys::openShelfByDefault, c.openShelfByDefault);
        prefs->setValue(PreferenceKeys::openLastTabByDefault, c.openLastTab);
        coordinator->setCurrentView(NotchViews::system);
        vm->open();
        vm->close();
        EXPECT_EQ(coordinator->currentView(), c.expected)
            << c.shelfItems << c.openShelfByDefault << c.openLastTab;
    }
}

TEST_F(ViewModelFixture, MenuBarGap)
{
    prefs->setValue(PreferenceKeys::nonNotchHeightMode, WindowHeightMode::custom);
    auto vm = make(plainUUID);
    turn();
    EXPECT_EQ(vm->menuBarGap(), 5); // a 37 high panel above a 32 high island
    vm->open();
    EXPECT_EQ(vm->menuBarGap(), 0);
    vm->close();
    prefs->setValue(PreferenceKeys::hideTitleBar, false);
    EXPECT_EQ(vm->menuBarGap(), 0);
}

TEST_F(ViewModelFixture, DropTargetingFlagsCombine)
{
    auto vm = make(plainUUID);
    EXPECT_FALSE(vm->anyDropZoneTargeting());
    vm->setGeneralDropTargeting(true);
    vm->setDropZoneTargeting(true);
    vm->setGeneralDropTargeting(false);
    EXPECT_TRUE(vm->anyDropZoneTargeting());
    vm->setDropZoneTargeting(false);
    EXPECT_FALSE(vm->anyDropZoneTargeting());
    vm->setDragDetectorTargeting(true);
    EXPECT_TRUE(vm->anyDropZoneTargeting());
}

TEST_F(ViewModelFixture, MirrorButton)
{
    auto vm = make(plainUUID);
    vm->toggleCameraPreview();
    EXPECT_TRUE(vm->isCameraExpanded());
    EXPECT_TRUE(camera.running);
    vm->toggleCameraPreview();
    EXPECT_FALSE(vm->isCameraExpanded());

    camera.available = false;
    vm->toggleCameraPreview();
    EXPECT_FALSE(camera.running);

    camera.authorization = CameraControl::Authorization::notDetermined;
    vm->toggleCameraPreview();
    vm->toggleCameraPreview(); // ignored while the request is in flight
    EXPECT_EQ(camera.authorizationRequests, 1);
    EXPECT_TRUE(vm->isRequestingAuthorization());
    clock.advance(1999ms);
    EXPECT_TRUE(vm->isRequestingAuthorization());
    clock.advance(1ms);
    EXPECT_FALSE(vm->isRequestingAuthorization());

    camera.authorization = CameraControl::Authorization::denied;
    vm->toggleCameraPreview();
    EXPECT_EQ(camera.alerts, 0) << "the alert comes on the next turn";
    turn();
    EXPECT_EQ(camera.alerts, 1);
}

TEST(IslandAnimation, NotchStyleIsTheSpring)
{
    EXPECT_EQ(IslandAnimation::forStyle(Style::notch),
              (IslandAnimation{IslandAnimation::Kind::spring, 0.4, 0.3, {}, {}}));
    EXPECT_EQ(IslandAnimation::forStyle(Style::floating).duration, 0.7);
}

} // namespace IslandViewModelTests

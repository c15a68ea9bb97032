// The webcam mirror as an island window shows it: the header's button asks, then starts the
// camera, and the home tab shows the live picture beside the player; a closed and reopened
// island shows the placeholder until the next tap; a camera that goes away takes it out.
#include "island/CameraPreviewView.h"
#include "island/IslandHomeView.h"
#include "island/WebcamManager.h"
#include "shell/IslandViews.h"
#include "tests/support/FakeCameraSource.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/support/IslandWorld.h"

#include <gtest/gtest.h>

namespace IslandMirrorTests {

struct IslandMirror : ::testing::Test {
    IslandWorld world;
    FakeCameraSource source;
    RecordingSettings settings;
    std::unique_ptr<WebcamManager> webcam;
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;

    void SetUp() override
    {
        source.devices = {{"/dev/video0", QStringLiteral("Front Camera")}};
        webcam = std::make_unique<WebcamManager>(source, &settings);
        world.prefs->setValue(PreferenceKeys::firstLaunch, false);
        world.prefs->setValue(PreferenceKeys::showMirror, true);
        world.screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
        world.build();
        IslandViewModel::Services services = world.viewModelServices();
        services.camera = webcam.get();
        vm = std::make_unique<IslandViewModel>(services, displayUUID(world.screens.screens().first()));
        view = std::make_unique<IslandContentView>(vm.get(), world.contentServices());
        view->resize(510, 200);
        view->show();
        IslandViewServices views{world.contentServices(), &world.shelf, webcam.get()};
        views.webcam = webcam.get();
        installIslandViews(view.get(), vm.get(), views);
        vm->open();
        settle();
    }
    void TearDown() override
    {
        view.reset();
        vm.reset();
    }
    void settle(int ms = 120'000)
    {
        for (int i = 0; i < ms / 50; ++i) {
            world.clock.advance(std::chrono::milliseconds(50));
            IslandWorld::turn();
        }
    }
    CameraPreviewView *mirror() const { return view->findChild<CameraPreviewView *>(); }
    // The mirror as it draws itself (its fade's effect included).
    QImage mirrorImage() const { return mirror()->grab().toImage(); }
};

TEST_F(IslandMirror, TheButtonAsksThenShowsTheCameraBesideThePlayer)
{
    ASSERT_TRUE(mirror());
    EXPECT_FALSE(mirror()->isVisible());

    vm->toggleCameraPreview(); // the model has not read the permission yet: this reads it
    settle(2100);
    EXPECT_FALSE(webcam->isSessionRunning());
    vm->toggleCameraPreview();
    settle();
    ASSERT_TRUE(webcam->isSessionRunning());
    ASSERT_TRUE(mirror()->isVisible());
    auto *home = view->findChild<IslandHomeView *>();
    ASSERT_TRUE(home);
    EXPECT_TRUE(islandHomeLayout(home->inputs()).mirrorShown);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    source.send(picture);
    const QImage live = mirrorImage();
    EXPECT_EQ(live.pixel(live.rect().center()), qRgb(255, 0, 0));

    // Closed and opened again: the capture stopped on the way out; the placeholder waits.
    vm->close();
    settle();
    EXPECT_FALSE(webcam->isSessionRunning());
    vm->open();
    settle();
    ASSERT_TRUE(mirror()->isVisible());
    const QImage placeholder = mirrorImage();
    EXPECT_EQ(placeholder.pixel(placeholder.width() / 2, 6), qRgb(20, 20, 20)) << "above the placeholder's symbol";
    mirror()->tap();
    settle();
    EXPECT_TRUE(webcam->isSessionRunning());

    // The camera goes away: the session ends and the mirror leaves the home tab.
    source.plug({});
    settle();
    EXPECT_FALSE(webcam->isSessionRunning());
    EXPECT_FALSE(mirror()->isVisible());
}

} // namespace IslandMirrorTests

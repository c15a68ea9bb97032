/*
 * Checks the camera mirror from its computed look up to its painted pixels and its response to
 * taps. The look is a plain function of flags and sizes and is tested without a widget. The other
 * tests share a fixture in which a fake source feeds a manager, and the view both draws that
 * manager's session and drives it. Camera frames and permission answers are injected by hand, the
 * tap guard runs on a manual clock, and a queued start, stop or alert has to be given a turn of
 * the event loop before its result is read.
 */
#include "island/CameraPreviewView.h"
#include "island/WebcamManager.h"
#include "core/PreferenceKeys.h"
#include "tests/island/AlertProbe.h"
#include "tests/support/WidgetImage.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/FakeCameraSource.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace CameraPreviewViewTests {

using namespace std::chrono_literals;
using pelmora::CameraAccess;
using Authorization = CameraControl::Authorization;

// Runs the queued events. Tests that look before calling it see the state in between, such as a
// session started but not yet running.
void turn()
{
    drainEventLoop();
}

TEST(CameraPreviewLook, RadiiSymbolsAndLayers)
{
    struct Case {
        bool circle;
        bool scaling;
        double picture;
        double placeholder;
    };
    // A circle has the same radii whether scaling is on or off. For the rectangle, scaling chooses
    // 13 and 12 over 4 and 4, so picture and placeholder differ by one in that case alone.
    for (const Case c : {Case{true, true, 100, 100}, Case{true, false, 100, 100}, Case{false, true, 13, 12},
                         Case{false, false, 4, 4}}) {
        const CameraPreviewLook look = cameraPreviewLook({.circle = c.circle, .cornerRadiusScaling = c.scaling});
        EXPECT_EQ(look.pictureRadius, c.picture) << c.circle << c.scaling;
        EXPECT_EQ(look.placeholderRadius, c.placeholder) << c.circle << c.scaling;
    }

    // Only a refused permission shows the warning; a restricted one still invites a tap.
    for (const auto &[authorization, symbol, text] :
         {std::tuple{Authorization::denied, "exclamationmark.triangle", "Access Denied"},
          std::tuple{Authorization::restricted, "web.camera", "Mirror"},
          std::tuple{Authorization::notDetermined, "web.camera", "Mirror"},
          std::tuple{Authorization::authorized, "web.camera", "Mirror"}}) {
        // Fields not named keep their defaults, so these four looks differ in the permission and
        // nothing else.
        const CameraPreviewLook look = cameraPreviewLook({.authorization = authorization, .width = 140});
        EXPECT_EQ(look.symbol, QLatin1String(symbol));
        EXPECT_EQ(look.text, QLatin1String(text));
        EXPECT_EQ(look.symbolSize, 40);
    }

    // Set up, not yet running: the picture is there but unseen, under the placeholder.
    const CameraPreviewLook configured = cameraPreviewLook({.isSessionRunning = false, .hasPreview = true});
    EXPECT_TRUE(configured.pictureShown);
    EXPECT_EQ(configured.pictureOpacity, 0);
    EXPECT_TRUE(configured.placeholderShown);
    const CameraPreviewLook running = cameraPreviewLook({.isSessionRunning = true, .hasPreview = true});
    EXPECT_EQ(running.pictureOpacity, 1);
    EXPECT_FALSE(running.placeholderShown);
}

// Members are built in this order and destroyed in reverse: the manager comes after the source and
// settings it is given, and the view after the manager, preferences and clock. Moving one up would
// hand out an object not yet built.
struct PreviewFixture : ::testing::Test {
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore();
    ManualClock clock;
    FakeCameraSource source;
    RecordingSettings settings;
    DiagnosticsRecorder log;
    WebcamManager manager{source, &settings};
    CameraPreviewView view{&manager, {prefs.get(), &clock, &settings}};

    PreviewFixture()
    {
        source.devices = {{"/dev/video0", QStringLiteral("Front Camera")}};
        view.resize(100, 100);
    }

    // Takes the session all the way to running: permission first, then the start, then the turn
    // that completes it. It must return void, because ASSERT_TRUE leaves through a plain return.
    void running()
    {
        manager.checkAndRequestVideoAuthorization();
        manager.startSession();
        turn();
        ASSERT_TRUE(manager.isSessionRunning());
    }
};

// Allows each colour channel to be off by up to 7, which absorbs rounding in scaling and blending.
// Alpha is ignored, so transparency needs its own check.
bool near(QRgb pixel, QColor expected)
{
    return qAbs(qRed(pixel) - expected.red()) < 8 && qAbs(qGreen(pixel) - expected.green()) < 8
           && qAbs(qBlue(pixel) - expected.blue()) < 8;
}

TEST_F(PreviewFixture, TheLivePictureIsMirroredFillsTheSquareAndHasItsCorners)
{
    running();
    // A wide picture, red on the left and blue on the right: filling the square keeps its
    // middle, and the looking glass puts the red on the right.
    QImage picture(200, 100, QImage::Format_RGB32);
    // The left 100 columns then become red. Filling a 100 wide square keeps columns 50 to 149,
    // half red and half blue; mirrored, blue covers x 0 to 49 and red 50 to 99, hence the samples
    // at 25 and 75.
    picture.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    source.send(picture);

    prefs->setValue(PreferenceKeys::mirrorShape, MirrorShapeEnum::rectangle);
    prefs->setValue(PreferenceKeys::cornerRadiusScaling, true);
    QImage image = widgetImage(view);
    EXPECT_TRUE(near(image.pixel(25, 50), Qt::blue));
    EXPECT_TRUE(near(image.pixel(75, 50), Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(50, 1)), 255) << "the picture reaches the top edge";
    EXPECT_EQ(qAlpha(image.pixel(98, 50)), 255) << "and the side";
    // The centre of pixel (1, 1) is 11.5 away on both axes from the arc's centre at (13, 13),
    // about 16.3 in all and so outside the radius. Pixel (10, 10) is about 3.5 away and stays.
    EXPECT_LT(qAlpha(image.pixel(1, 1)), 64) << "a corner of radius 13 is cut";
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 255);

    prefs->setValue(PreferenceKeys::cornerRadiusScaling, false);
    image = widgetImage(view);
    EXPECT_GT(qAlpha(image.pixel(2, 2)), 192) << "radius 4 keeps most of the corner";

    prefs->setValue(PreferenceKeys::mirrorShape, MirrorShapeEnum::circle);
    image = widgetImage(view);
    // With a radius of 50 this pixel is about 55.9 from the middle and falls outside, while (50,
    // 1) is about 48.5 away and stays.
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0) << "the circle cuts what the rectangle keeps";
    EXPECT_EQ(qAlpha(image.pixel(50, 1)), 255);
}

TEST_F(PreviewFixture, ThePlaceholderShowsWhileNothingRuns)
{
    // A narrow view: the square stands in its middle.
    view.resize(140, 100);
    manager.checkAndRequestVideoAuthorization();
    // No turn follows yet, so the session is not running and the placeholder is what gets drawn.
    manager.startSession();
    QImage image = widgetImage(view);
    EXPECT_TRUE(near(image.pixel(70, 5), QColor(20, 20, 20)));
    EXPECT_EQ(qAlpha(image.pixel(10, 50)), 0) << "outside the square";
    // The square covers x 20 to 119 of the 140, so this pixel is one in from its own corner and
    // not from the view's.
    EXPECT_EQ(qAlpha(image.pixel(21, 1)), 0) << "a corner of radius 12 is cut";

    turn();
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::green);
    source.send(picture);
    image = widgetImage(view);
    EXPECT_TRUE(near(image.pixel(70, 5), Qt::green)) << "running, the picture shows alone";
}

TEST_F(PreviewFixture, TapsAskThenStartAndStopWithTheTwoSecondGuard)
{
    source.systemAccess = CameraAccess::notDetermined;
    view.tap();
    EXPECT_TRUE(view.isRequestingAuthorization());
    EXPECT_EQ(source.accessRequests, 1);
    // The system's state changes before the answer is delivered, so a status read while the answer
    // is handled already sees the grant.
    source.systemAccess = CameraAccess::authorized;
    source.answer(true);
    EXPECT_EQ(manager.authorizationStatus(), Authorization::authorized);
    turn();
    EXPECT_FALSE(manager.isSessionRunning()) << "granting starts nothing by itself";

    clock.advance(1999ms);
    view.tap();
    turn();
    EXPECT_FALSE(manager.isSessionRunning()) << "a tap within 2.0 s is ignored";
    // Makes exactly 2000 ms since the request, which is enough: the limit itself is accepted, and
    // the ignored tap at 1999 ms has not restarted the wait.
    clock.advance(1ms);
    view.tap();
    turn();
    EXPECT_TRUE(manager.isSessionRunning());
    // No clock time has passed since the tap that started the session, so the guard does not hold
    // back a stop.
    view.tap();
    turn();
    EXPECT_FALSE(manager.isSessionRunning());

    // With access but no camera a tap does nothing.
    source.plug({});
    view.tap();
    turn();
    EXPECT_FALSE(manager.isSessionRunning());
    // The one stop is from the tap above; the tap without a camera adds no second.
    EXPECT_EQ(source.calls.count(QStringLiteral("stop")), 1);
}

TEST_F(PreviewFixture, ARefusedPermissionLeadsToThePrivacySettings)
{
    source.systemAccess = CameraAccess::denied;
    manager.checkAndRequestVideoAuthorization();
    view.tap();
    EXPECT_FALSE(shownMessageBox()) << "the alert comes on the next turn";
    turn();
    QMessageBox *box = shownMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("需要摄像头权限"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("请在系统设置中允许摄像头访问以使用镜像功能。"));
    ASSERT_EQ(box->buttons().size(), 2);
    // Buttons are looked up by role, since their order in a message box depends on the platform's
    // style.
    EXPECT_EQ(buttonOf(box, QMessageBox::RejectRole)->text(), QStringLiteral("取消"));
    buttonOf(box, QMessageBox::AcceptRole)->click();
    EXPECT_EQ(settings.opened, QStringList{QStringLiteral("cameraPrivacy")});
    EXPECT_EQ(source.accessRequests, 0) << "a refused permission is never asked again";
}

TEST_F(PreviewFixture, LeavingTheScreenStopsTheCapture)
{
    // Shown before the session starts, so that the hide below is a real change of visibility.
    view.show();
    running();
    view.hide();
    turn();
    EXPECT_FALSE(manager.isSessionRunning());
    view.show();
    turn();
    EXPECT_FALSE(manager.isSessionRunning()) << "coming back shows the placeholder until a tap";
}

} // namespace CameraPreviewViewTests

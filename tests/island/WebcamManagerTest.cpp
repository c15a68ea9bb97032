/*
 * Drives WebcamManager against a fake camera source and recording settings, through permission,
 * starting and stopping, device changes, broken captures and the permission alert. A test sets the
 * fake's devices, access or error, calls the manager, and compares its published state with the
 * calls the fake received and the lines logged. Session work asked for by startSession and
 * stopSession runs on a later turn of the event loop, so turn() has to come before checks of its
 * outcome. Session tests call authorize() first, as it supplies the camera list and runs the
 * permission check.
 */
#include "island/WebcamManager.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/FakeCameraSource.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/island/AlertProbe.h"
#include "tests/support/PumpEvents.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace WebcamManagerTests {

using pelmora::CameraAccess;
using pelmora::CameraDevice;
using Authorization = CameraControl::Authorization;

// The fake records the device id in its calls, so a session on this camera appears as "start
// /dev/video0". Where both cameras are listed, this one comes first and is the one expected to be
// used.
const CameraDevice front{"/dev/video0", QStringLiteral("Front Camera")};
const CameraDevice usb{"/dev/video2", QStringLiteral("USB Camera")};

void turn()
{
    drainEventLoop();
}

// The manager is given the source and the settings, so it is declared after them and destroyed
// before them. The log recorder also exists before the manager, so it is in place when the manager
// is made.
struct WebcamFixture : ::testing::Test {
    FakeCameraSource source;
    RecordingSettings settings;
    DiagnosticsRecorder log;
    std::unique_ptr<WebcamManager> manager = std::make_unique<WebcamManager>(source, &settings);

    // Permission granted, the cameras looked at.
    void authorize(QList<CameraDevice> devices)
    {
        // The list is set before the check because availability follows from what the check finds:
        // {} leaves cameraAvailable() false, {front} makes it true.
        source.devices = std::move(devices);
        manager->checkAndRequestVideoAuthorization();
    }
};

TEST_F(WebcamFixture, MakingTheModelAsksTheSystemNothing)
{
    // The camera library stays unloaded until the mirror is first asked for.
    EXPECT_EQ(source.deviceLists, 0);
    EXPECT_EQ(manager->authorizationStatus(), Authorization::notDetermined);
    EXPECT_FALSE(manager->cameraAvailable());
}

TEST_F(WebcamFixture, PermissionStates)
{
    struct Case {
        CameraAccess system;
        std::optional<bool> userAnswer; // asked only when nobody decided yet
        Authorization published;
        // The value expected of cameraAvailable() at the end. Every row has the front camera
        // attached, so the outcome depends on permission alone.
        bool availabilityChecked;
        // The single log line expected, or nullptr for none. A refusal the system already holds is
        // logged, whereas one the user gives just now is not.
        const char *line;
    };
    const Case cases[] = {
        {CameraAccess::authorized, {}, Authorization::authorized, true, nullptr},
        {CameraAccess::denied, {}, Authorization::denied, false, "Camera access denied or restricted"},
        {CameraAccess::restricted, {}, Authorization::restricted, false, "Camera access denied or restricted"},
        {CameraAccess::notDetermined, true, Authorization::authorized, true, nullptr},
        {CameraAccess::notDetermined, false, Authorization::denied, false, nullptr},
    };
    for (const Case &c : cases) {
        // Each row gets its own source, recorder and manager, so no answer, request count or log
        // line carries over from the row before.
        FakeCameraSource fresh;
        fresh.devices = {front};
        fresh.systemAccess = c.system;
        DiagnosticsRecorder lines;
        WebcamManager m(fresh, &settings);
        m.checkAndRequestVideoAuthorization();
        if (c.userAnswer) {
            ASSERT_EQ(fresh.accessRequests, 1);
            // The request is still open here, so the published status must not change until
            // answer() is called.
            EXPECT_EQ(m.authorizationStatus(), Authorization::notDetermined);
            fresh.answer(*c.userAnswer);
        } else {
            EXPECT_EQ(fresh.accessRequests, 0) << "a decided permission is not asked again";
        }
        EXPECT_EQ(m.authorizationStatus(), c.published) << int(c.system);
        EXPECT_EQ(m.cameraAvailable(), c.availabilityChecked) << int(c.system);
        EXPECT_EQ(lines.lines, c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList()) << int(c.system);
    }
}

TEST_F(WebcamFixture, StartAndStopRunInTheOrderAsked)
{
    authorize({front, usb});
    manager->startSession();
    manager->startSession(); // twice quickly: one session, running
    EXPECT_FALSE(manager->isSessionRunning()) << "the work runs on a later turn";
    turn();
    EXPECT_TRUE(manager->isSessionRunning());
    EXPECT_TRUE(manager->hasPreview());
    // One entry for two startSession calls: the second must not open the camera again.
    EXPECT_EQ(source.calls, QStringList{QStringLiteral("start /dev/video0")});

    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The picture is checked straight after sending, with no turn in between, so the manager has
    // to take it over within the call.
    source.send(picture);
    EXPECT_EQ(manager->previewFrame(), picture);

    manager->stopSession();
    manager->startSession(); // a stop and a start asked together: the start comes last
    turn();
    EXPECT_TRUE(manager->isSessionRunning());
    // The stop and the start are both carried out, in that order. Were they merged, or the stop
    // run last, the final two entries would differ.
    EXPECT_EQ(source.calls, (QStringList{QStringLiteral("start /dev/video0"), QStringLiteral("stop"),
                                         QStringLiteral("start /dev/video0")}));
    EXPECT_EQ(log.lines, (QStringList{
                             QStringLiteral("Using camera: Front Camera"),
                             QStringLiteral("Capture session setup completed successfully"),
                             QStringLiteral("Capture session started successfully"),
                             QStringLiteral("Capture session stopped and cleaned up"),
                             QStringLiteral("Using camera: Front Camera"),
                             QStringLiteral("Capture session setup completed successfully"),
                             QStringLiteral("Capture session started successfully"),
                         }));

    // Stops without a following start, to see what is left once the session has ended.
    manager->stopSession();
    turn();
    EXPECT_FALSE(manager->isSessionRunning());
    EXPECT_FALSE(manager->hasPreview());
    EXPECT_TRUE(manager->previewFrame().isNull()) << "no picture is kept after the session";
    EXPECT_TRUE(manager->cameraAvailable()) << "stopping does not change availability";
}

TEST_F(WebcamFixture, StartsThatCannotRun)
{
    // Without a camera.
    authorize({});
    manager->startSession();
    turn();
    EXPECT_FALSE(manager->isSessionRunning());
    EXPECT_FALSE(manager->cameraAvailable());
    EXPECT_TRUE(log.contains(QStringLiteral("No video devices available")));
    EXPECT_TRUE(source.calls.isEmpty());

    // A camera that cannot be opened: back to idle, the camera counted as unusable.
    authorize({front});
    // Available before the attempt, so the false value afterwards can come only from the failed
    // start.
    ASSERT_TRUE(manager->cameraAvailable());
    source.startError = QStringLiteral("Device or resource busy");
    manager->startSession();
    turn();
    EXPECT_FALSE(manager->isSessionRunning());
    EXPECT_FALSE(manager->hasPreview());
    EXPECT_FALSE(manager->cameraAvailable());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to setup capture session: Device or resource busy")));

    // Stopping with no session still says so and leaves availability alone.
    log.lines.clear();
    manager->stopSession();
    turn();
    // The log was cleared just before, so the whole list must be this one line.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Capture session stopped and cleaned up")});
    EXPECT_FALSE(manager->isSessionRunning());
}

TEST_F(WebcamFixture, UnpluggingAnotherDeviceLeavesTheMirrorRunning)
{
    authorize({front, usb});
    manager->startSession();
    turn();
    ASSERT_TRUE(manager->isSessionRunning());

    // plug gives the full new list of devices and does not add to the old one, so {front} means
    // that the USB camera is gone.
    source.plug({front}); // the USB camera goes away
    turn();
    EXPECT_TRUE(manager->isSessionRunning());
    EXPECT_TRUE(manager->cameraAvailable());
    EXPECT_TRUE(log.contains(QStringLiteral("Camera device was disconnected")));
    EXPECT_EQ(source.running, QByteArray("/dev/video0"));

    source.plug({front, usb}); // and comes back: nothing restarts, nothing stops
    turn();
    EXPECT_TRUE(log.contains(QStringLiteral("Camera device was connected")));
    // Still the single entry from the first start, so neither the removal nor the return of the
    // other camera touched the session.
    EXPECT_EQ(source.calls, QStringList{QStringLiteral("start /dev/video0")});

    source.plug({usb}); // the camera in use goes away: the mirror stops, another is left
    turn();
    EXPECT_FALSE(manager->isSessionRunning());
    EXPECT_FALSE(manager->hasPreview());
    EXPECT_TRUE(manager->cameraAvailable());

    // No turn follows, so availability has to be updated within the call. Going through an empty
    // list also makes the next plug a change from no camera to one.
    source.plug({});
    EXPECT_FALSE(manager->cameraAvailable());
    source.plug({usb}); // a camera plugged in: available, the mirror does not start by itself
    turn();
    EXPECT_TRUE(manager->cameraAvailable());
    EXPECT_FALSE(manager->isSessionRunning());
}

TEST_F(WebcamFixture, ACaptureThatBreaksOffEndsTheSession)
{
    authorize({front, usb});
    manager->startSession();
    turn();
    // Assigning the list directly sends no notice of a device change, unlike plug, so the end of
    // the session comes from breakOff alone. The list is changed first because availability is
    // judged by the cameras left.
    source.devices = {usb};
    source.breakOff(QStringLiteral("The camera was unplugged"));
    // Checked without a turn: unlike a requested stop, a broken capture ends the session at once.
    EXPECT_FALSE(manager->isSessionRunning());
    EXPECT_FALSE(manager->hasPreview());
    EXPECT_TRUE(manager->cameraAvailable()) << "another camera is left";
    EXPECT_TRUE(log.contains(QStringLiteral("Capture session failed: The camera was unplugged")));
}

TEST_F(WebcamFixture, ThePermissionAlertOfTheMirrorButton)
{
    // Its first button leads to the camera privacy page; the second, or closing, to nothing.
    for (const bool openSettings : {true, false}) {
        // The settings object is shared by both rounds, so the page opened in the first must not
        // count in the second.
        settings.opened.clear();
        manager->showPermissionAlert();
        // The box is open but showPermissionAlert has returned, which is what lets the test find
        // the box and click in it.
        QMessageBox *box = shownMessageBox();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isModal());
        EXPECT_EQ(box->text(), QStringLiteral("需要摄像头权限"));
        EXPECT_EQ(box->informativeText(), QStringLiteral("请在系统设置中允许摄像头访问。"));
        ASSERT_EQ(box->buttons().size(), 2);
        // Buttons are found by role, because their order on screen can vary with the platform's
        // style.
        QAbstractButton *open = buttonOf(box, QMessageBox::AcceptRole);
        QAbstractButton *cancel = buttonOf(box, QMessageBox::RejectRole);
        ASSERT_TRUE(open && cancel);
        EXPECT_EQ(open->text(), QStringLiteral("打开设置"));
        EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
        EXPECT_EQ(box->defaultButton(), open);
        (openSettings ? open : cancel)->click();
        // Lets the click take full effect before the opened pages are compared and before the next
        // round looks for a new box.
        turn();
        EXPECT_EQ(settings.opened, openSettings ? QStringList{QStringLiteral("cameraPrivacy")} : QStringList());
    }
}

} // namespace WebcamManagerTests

#pragma once

// The camera: which video devices are attached, whether we may use them, and one capture at
// a time whose frames arrive as pictures. The capture itself lives in a module of the
// program's own (pelmora-camera, on Qt Multimedia), loaded the first time a device list or a
// capture is wanted, so that Qt Multimedia and the media framework behind it are never
// mapped at start. The module shares only CameraCapture below.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace pelmora {

struct CameraDevice {
    QByteArray id;       // stable while the device stays attached
    QString description; // the name the device gives itself
    friend bool operator==(const CameraDevice &, const CameraDevice &) = default;
};

// The program's right to the camera, in the four answers a permission can have.
enum class CameraAccess { notDetermined, restricted, denied, authorized };

// One capture, used on the GUI thread only. Callbacks arrive there too and must not
// destroy the capture synchronously.
class CameraCapture {
public:
    using Frame = std::function<void(const QImage &frame)>;
    struct Callbacks {
        std::function<void()> devicesChanged;             // a device arrived or went away
        std::function<void(const QString &error)> failed; // a started capture broke off
    };

    virtual ~CameraCapture() = default;
    virtual QList<CameraDevice> videoInputs() = 0;
    // Opens the device and starts it; its frames go to `frame`, the newest one only when the
    // GUI thread falls behind. False with `error` set when it cannot start.
    virtual bool start(const QByteArray &deviceId, Frame frame, QString *error) = 0;
    // Stops and closes the device; nothing when none is open.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// The camera as the program sees it: the capture, and the permission.
class CameraSource : public CameraCapture {
public:
    // The permission as the system has it now.
    virtual CameraAccess access() = 0;
    // Asks for the permission; `answer` comes later, on the GUI thread.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;
    // Set before the first device list is asked for.
    virtual void setCallbacks(Callbacks callbacks) = 0;
};

// The machine's cameras: the capture module beside the program (libexec, or the program's
// own folder in the build tree), and the permission read from the video device nodes in
// `deviceFolder`. Without the module there are no devices, and the first question says why.
std::unique_ptr<CameraSource> createSystemCameraSource(const QString &programFolder,
                                                       const QString &deviceFolder = QStringLiteral("/dev"));

// The permission from the video device nodes ("video*") in `deviceFolder`: denied when there
// are some and none of them can be opened for lack of rights, authorized otherwise (no node
// refuses us when there is none; whether a camera is there is another question).
CameraAccess cameraAccessFromDeviceNodes(const QString &deviceFolder);

} // namespace pelmora

// The module's one export: a new capture that reports through `callbacks` (copied). Bump the
// number when the classes above change, so that a module of another build is refused rather
// than called wrongly.
#define PELMORA_CAMERA_CAPTURE_FACTORY "pelmora_camera_capture_create_1"
extern "C" {
using PelmoraCameraCaptureFactory = pelmora::CameraCapture *(*)(const pelmora::CameraCapture::Callbacks *callbacks);
}

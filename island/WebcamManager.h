#pragma once

#include "island/CameraControl.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace pelmora {
class CameraSource;
struct CameraDevice;
class SystemSettings;
} // namespace pelmora

// The one camera model behind the webcam mirror: the permission as last read, whether a
// usable camera is attached, and the capture session with its newest picture. It records
// nothing and keeps no picture but the newest. Its lines go to the system log, without a
// marker.
//
// Session work (setting up, starting, stopping) runs on a later turn of the event loop, in
// the order it was asked for, so that callers return at once and a start and a stop never
// overtake each other.
class WebcamManager : public QObject, public CameraControl {
    Q_OBJECT
public:
    WebcamManager(pelmora::CameraSource &source, pelmora::SystemSettings *settings, QObject *parent = nullptr);
    ~WebcamManager() override;

    Authorization authorizationStatus() const override { return m_authorizationStatus; }
    bool isSessionRunning() const override { return m_isSessionRunning; }
    bool cameraAvailable() const override { return m_cameraAvailable; }
    // A session is set up: its pictures can be shown (the newest is previewFrame()).
    bool hasPreview() const { return m_hasPreview; }
    QImage previewFrame() const { return m_previewFrame; }

    // Reads the permission again; when nobody has decided yet, asks. The answer comes later.
    void checkAndRequestVideoAuthorization() override;
    // Sets up a session when there is none, and starts it.
    void startSession() override;
    // Stops and removes the session; cameraAvailable stays as it is.
    void stopSession() override;
    // The mirror button's alert for a refused permission.
    void showPermissionAlert() override;
    // Where the alerts' buttons lead.
    pelmora::SystemSettings *privacySettings() const { return m_settings; }

    // Looks at the attached cameras again and publishes whether there is one. The camera
    // library is first loaded here, not when the model is made, so that a program that
    // never shows the mirror never maps it.
    void checkCameraAvailability();

signals:
    // Any of the published fields changed.
    void changed();
    // A new picture.
    void previewFrameChanged();

private:
    template<class T>
    void assign(T &field, const T &value);
    void enqueue(std::function<void()> work);
    bool setupCaptureSession();
    void startRunningSession();
    void cleanupExistingSession();
    void fail(const QString &error);
    void brokeOff(const QString &error);
    void devicesChanged();

    pelmora::CameraSource &m_source;
    pelmora::SystemSettings *m_settings;
    Authorization m_authorizationStatus = Authorization::notDetermined;
    bool m_isSessionRunning = false;
    bool m_cameraAvailable = false;
    bool m_hasPreview = false;
    QImage m_previewFrame;

    std::optional<QByteArray> m_sessionDevice; // the camera of the session, while one is set up
    std::optional<QList<QByteArray>> m_devices; // the cameras at the last look; none before it
};

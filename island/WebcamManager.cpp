/*
 * Keeps the camera's permission, availability and session state, and announces a new value through
 * assign(). Starts and stops go through enqueue() and run later, in order; permission answers,
 * pictures, device changes and errors come back from the camera source as callbacks.
 * m_sessionDevice marks that a session is set up, and pictures and errors are dropped without it.
 * m_devices holds the last list seen, which devicesChanged() compares with the new one.
 */
#include "island/WebcamManager.h"

#include "island/CameraPermissionAlert.h"
#include "platform/Camera.h"
#include "platform/Diagnostics.h"

#include <QPointer>

#include <algorithm>

using pelmora::CameraAccess;

namespace {

// Routine unless said otherwise: the camera's steps are asked for, its failures are not.
void log(const QString &text, pelmora::diag::Level level = pelmora::diag::Level::debug)
{
    pelmora::diag::systemLog(text, level);
}

CameraControl::Authorization toAuthorization(CameraAccess access)
{
    switch (access) {
    case CameraAccess::notDetermined: return CameraControl::Authorization::notDetermined;
    case CameraAccess::restricted: return CameraControl::Authorization::restricted;
    case CameraAccess::denied: return CameraControl::Authorization::denied;
    case CameraAccess::authorized: return CameraControl::Authorization::authorized;
    }
    return CameraControl::Authorization::notDetermined;
}

} // namespace

WebcamManager::WebcamManager(pelmora::CameraSource &source, pelmora::SystemSettings *settings, QObject *parent)
    : QObject(parent), m_source(source), m_settings(settings)
{
    QPointer<WebcamManager> self(this);
    m_source.setCallbacks({[self] {
                               if (self)
                                   self->devicesChanged();
                           },
                           [self](const QString &error) {
                               // A capture that fails to start is reported by the return of
                               // start(); m_sessionDevice is still unset then, so an error sent
                               // meanwhile is not handled twice.
                               if (self && self->m_sessionDevice)
                                   self->brokeOff(error);
                           }});
}

WebcamManager::~WebcamManager()
{
    // The callbacks go first: a QPointer is cleared only in the QObject destructor, so a call made
    // during stop() would still find this object, half torn down.
    m_source.setCallbacks({});
    m_source.stop();
}

// Emits at once, field by field, so a slot may run between two assignments and see the first field
// new and the second still old.
template<class T>
void WebcamManager::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

// The work is posted to this object, so Qt drops it if the object is destroyed first; that is why
// the queued lambdas can hold a plain this.
void WebcamManager::enqueue(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void WebcamManager::checkAndRequestVideoAuthorization()
{
    const CameraAccess access = m_source.access();
    assign(m_authorizationStatus, toAuthorization(access));
    switch (access) {
    case CameraAccess::notDetermined: {
        QPointer<WebcamManager> self(this);
        m_source.requestAccess([self](bool granted) {
            if (!self)
                return;
            self->assign(self->m_authorizationStatus, granted ? Authorization::authorized : Authorization::denied);
            if (granted)
                self->checkCameraAvailability();
        });
        break;
    }
    case CameraAccess::restricted:
    case CameraAccess::denied:
        log(QStringLiteral("Camera access denied or restricted"));
        break;
    case CameraAccess::authorized:
        checkCameraAvailability();
        break;
    }
}

void WebcamManager::checkCameraAvailability()
{
    QList<QByteArray> ids;
    for (const pelmora::CameraDevice &device : m_source.videoInputs())
        ids.append(device.id);
    // Set even when the list is empty, so after this call devicesChanged() can read m_devices
    // without a check.
    m_devices = ids;
    assign(m_cameraAvailable, !ids.isEmpty());
}

void WebcamManager::startSession()
{
    enqueue([this] {
        // m_sessionDevice is tested when the work runs, not when it is queued: a start queued
        // behind a stop sets up anew, and one behind a successful start changes nothing.
        if (m_sessionDevice || setupCaptureSession())
            startRunningSession();
    });
}

bool WebcamManager::setupCaptureSession()
{
    cleanupExistingSession();
    const QList<pelmora::CameraDevice> devices = m_source.videoInputs();
    QList<QByteArray> ids;
    for (const pelmora::CameraDevice &device : devices)
        ids.append(device.id);
    m_devices = ids;
    if (devices.isEmpty()) {
        log(QStringLiteral("No video devices available"));
        assign(m_isSessionRunning, false);
        assign(m_cameraAvailable, false);
        return false;
    }
    const pelmora::CameraDevice &device = devices.first();
    log(QStringLiteral("Using camera: ") + device.description);
    QPointer<WebcamManager> self(this);
    QString error;
    const bool started = m_source.start(
        device.id,
        [self](const QImage &frame) {
            if (!self || !self->m_sessionDevice)
                return;
            self->m_previewFrame = frame;
            emit self->previewFrameChanged();
        },
        &error);
    if (!started) {
        fail(error);
        return false;
    }
    // Set only once start() has succeeded; pictures that come before this are dropped by the
    // callback above.
    m_sessionDevice = device.id;
    assign(m_cameraAvailable, true);
    // True before the first picture is accepted, so previewFrame() can still be null here.
    assign(m_hasPreview, true);
    log(QStringLiteral("Capture session setup completed successfully"));
    return true;
}

void WebcamManager::startRunningSession()
{
    // The capture starts as it is set up; what is left is to say so.
    if (!m_sessionDevice || m_isSessionRunning)
        return;
    assign(m_isSessionRunning, true);
    log(QStringLiteral("Capture session started successfully"));
}

// Calls stop() itself because cleanupExistingSession() does nothing while m_sessionDevice is
// unset, as it is after a failed start. The camera counts as unavailable, though it was listed,
// until a later look or setup finds one.
void WebcamManager::fail(const QString &error)
{
    log(QStringLiteral("Failed to setup capture session: ") + error, pelmora::diag::Level::warning);
    m_source.stop();
    m_sessionDevice.reset();
    m_previewFrame = QImage();
    assign(m_isSessionRunning, false);
    assign(m_cameraAvailable, false);
    assign(m_hasPreview, false);
}

void WebcamManager::brokeOff(const QString &error)
{
    // A running capture that broke off (its camera unplugged or taken): the session ends,
    // and whether a camera is left is for the device list to say.
    log(QStringLiteral("Capture session failed: ") + error, pelmora::diag::Level::warning);
    assign(m_isSessionRunning, false);
    cleanupExistingSession();
    checkCameraAvailability();
}

void WebcamManager::stopSession()
{
    enqueue([this] {
        assign(m_isSessionRunning, false);
        cleanupExistingSession();
        log(QStringLiteral("Capture session stopped and cleaned up"));
    });
}

void WebcamManager::cleanupExistingSession()
{
    if (!m_sessionDevice)
        return;
    m_source.stop();
    m_sessionDevice.reset();
    // No previewFrameChanged() goes out for the cleared picture; listeners learn of it from
    // changed(), when hasPreview() turns false.
    m_previewFrame = QImage();
    assign(m_hasPreview, false);
}

void WebcamManager::devicesChanged()
{
    // Availability follows the list as it is now, so that unplugging one device leaves the
    // others usable; the session stops only when its own camera went away.
    const std::optional<QList<QByteArray>> before = m_devices;
    checkCameraAvailability();
    // There is no earlier list before the first look, so cameras found then are not logged as
    // connected. Going from a, b to b, c logs both lines, and a session on b runs on.
    if (before) {
        const bool lost = std::any_of(before->begin(), before->end(),
                                      [this](const QByteArray &id) { return !m_devices->contains(id); });
        const bool gained = std::any_of(m_devices->begin(), m_devices->end(),
                                        [&](const QByteArray &id) { return !before->contains(id); });
        if (lost)
            log(QStringLiteral("Camera device was disconnected"));
        if (gained)
            log(QStringLiteral("Camera device was connected"));
    }
    // The stop is only queued here, so the session is still set up when this returns.
    if (m_sessionDevice && !m_devices->contains(*m_sessionDevice))
        stopSession();
}

void WebcamManager::showPermissionAlert()
{
    showCameraPermissionAlert(mirrorButtonPermissionAlertTexts(), m_settings);
}

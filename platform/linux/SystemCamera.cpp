#include "platform/Camera.h"

#include "platform/Diagnostics.h"
#include "platform/UniqueFd.h"
#include "platform/linux/ProgramModule.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {
namespace {

const QString kCameraModuleFile = QStringLiteral(PELMORA_CAMERA_MODULE);

class SystemCameraSource final : public CameraSource {
public:
    SystemCameraSource(QString programFolder, QString deviceFolder)
        : m_programFolder(std::move(programFolder)), m_deviceFolder(std::move(deviceFolder))
    {
    }

    CameraAccess access() override { return cameraAccessFromDeviceNodes(m_deviceFolder); }

    void requestAccess(std::function<void(bool)> answer) override
    {
        // Linux asks nobody: the rights on the device nodes are the answer. It still comes
        // later, as an asked question's answer does.
        const bool granted = access() == CameraAccess::authorized;
        QTimer::singleShot(0, m_context.get(), [answer = std::move(answer), granted] { answer(granted); });
    }

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }

    QList<CameraDevice> videoInputs() override { return capture() ? m_capture->videoInputs() : QList<CameraDevice>(); }

    bool start(const QByteArray &deviceId, Frame frame, QString *error) override
    {
        if (!capture()) {
            *error = m_why;
            return false;
        }
        return m_capture->start(deviceId, std::move(frame), error);
    }

    void stop() override
    {
        if (m_capture)
            m_capture->stop();
    }

    bool isRunning() const override { return m_capture && m_capture->isRunning(); }

private:
    CameraCapture *capture()
    {
        if (m_capture || m_tried)
            return m_capture.get();
        m_tried = true;
        const auto factory = reinterpret_cast<PelmoraCameraCaptureFactory>(
            resolveProgramModule(m_programFolder, kCameraModuleFile, PELMORA_CAMERA_CAPTURE_FACTORY, &m_why));
        if (!factory) {
            m_why = QStringLiteral("the camera module cannot be loaded (%1)").arg(m_why);
            diag::warning(QStringLiteral("No camera: %1").arg(m_why), QStringLiteral("Camera"));
            return nullptr;
        }
        // The module calls back through these, which outlive it: it is destroyed first.
        Callbacks forward;
        forward.devicesChanged = [this] {
            if (m_callbacks.devicesChanged)
                m_callbacks.devicesChanged();
        };
        forward.failed = [this](const QString &error) {
            if (m_callbacks.failed)
                m_callbacks.failed(error);
        };
        m_capture.reset(factory(&forward));
        return m_capture.get();
    }

    QString m_programFolder;
    QString m_deviceFolder;
    Callbacks m_callbacks;
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    bool m_tried = false;
    QString m_why;
    std::unique_ptr<CameraCapture> m_capture;
};

} // namespace

std::unique_ptr<CameraSource> createSystemCameraSource(const QString &programFolder, const QString &deviceFolder)
{
    return std::make_unique<SystemCameraSource>(programFolder, deviceFolder);
}

CameraAccess cameraAccessFromDeviceNodes(const QString &deviceFolder)
{
    const QStringList nodes = QDir(deviceFolder).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    bool refused = false;
    for (const QString &name : nodes) {
        const QByteArray path = QFile::encodeName(deviceFolder + QLatin1Char('/') + name);
        // Opened without blocking and closed at once: this only asks whether we may.
        if (const UniqueFd fd(::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)); fd.get() >= 0)
            return CameraAccess::authorized;
        if (errno == EACCES || errno == EPERM)
            refused = true;
    }
    return refused ? CameraAccess::denied : CameraAccess::authorized;
}

} // namespace pelmora

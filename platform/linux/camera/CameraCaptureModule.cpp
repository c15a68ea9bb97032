// The camera module: device lists and one capture on Qt Multimedia. The program loads it when
// a camera is first wanted; nothing else of the program is in here.

#include "platform/Camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QFileSystemWatcher>
#include <QMediaDevices>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <utility>
#include <memory>

namespace {

class QtCameraCapture final : public pelmora::CameraCapture {
public:
    explicit QtCameraCapture(Callbacks callbacks) : m_callbacks(std::move(callbacks))
    {
        // Not a QMediaDevices object for its change signal: making one starts Qt Multimedia's
        // audio side (a PulseAudio connection, and a warning without a sound server) that the
        // camera never uses. A camera comes and goes as its node in /dev does.
        m_known = inputIds();
        m_dev.addPath(QStringLiteral("/dev"));
        QObject::connect(&m_dev, &QFileSystemWatcher::directoryChanged, &m_context, [this] {
            QList<QByteArray> now = inputIds();
            if (now == m_known)
                return;
            m_known = std::move(now);
            if (m_callbacks.devicesChanged)
                m_callbacks.devicesChanged();
        });
    }

    ~QtCameraCapture() override { stop(); }

    QList<pelmora::CameraDevice> videoInputs() override
    {
        QList<pelmora::CameraDevice> out;
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            out.append({device.id(), device.description()});
        return out;
    }

    bool start(const QByteArray &deviceId, Frame frame, QString *error) override
    {
        stop();
        QCameraDevice chosen;
        for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
            if (device.id() == deviceId)
                chosen = device;
        }
        if (chosen.isNull()) {
            *error = QStringLiteral("The camera is no longer attached");
            return false;
        }
        auto run = std::make_unique<Run>();
        run->camera = std::make_unique<QCamera>(chosen);
        if (run->camera->error() != QCamera::NoError) {
            *error = run->camera->errorString();
            return false;
        }
        run->session.setCamera(run->camera.get());
        run->session.setVideoSink(&run->sink);
        Run *raw = run.get();
        raw->frame = std::move(frame);
        // The sink may hear of frames on the media framework's threads: keep the newest and
        // turn it into a picture on the GUI thread, one at a time, so that a slow GUI thread
        // skips frames rather than queueing them.
        QObject::connect(
            &run->sink, &QVideoSink::videoFrameChanged, &run->context,
            [raw](const QVideoFrame &video) {
                {
                    QMutexLocker lock(&raw->mutex);
                    raw->newest = video;
                    if (std::exchange(raw->pending, true))
                        return;
                }
                QMetaObject::invokeMethod(&raw->context, [raw] { raw->deliver(); }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        QObject::connect(run->camera.get(), &QCamera::errorOccurred, &run->context,
                         [this](QCamera::Error, const QString &text) {
                             // Told after the run is over; the callback may start another.
                             QMetaObject::invokeMethod(
                                 &m_context,
                                 [this, text] {
                                     stop();
                                     if (m_callbacks.failed)
                                         m_callbacks.failed(text);
                                 },
                                 Qt::QueuedConnection);
                         });
        run->camera->start();
        if (run->camera->error() != QCamera::NoError) {
            *error = run->camera->errorString();
            return false;
        }
        m_run = std::move(run);
        return true;
    }

    void stop() override
    {
        if (!m_run)
            return;
        m_run->camera->stop();
        m_run.reset();
    }

    bool isRunning() const override { return m_run && m_run->camera->isActive(); }

private:
    struct Run {
        // Declared first, so that they outlive the sink whose threads use them.
        QMutex mutex;
        QVideoFrame newest;   // under the mutex
        bool pending = false; // under the mutex
        Frame frame;
        QObject context; // receives the queued deliveries; they die with it
        QVideoSink sink;
        QMediaCaptureSession session;
        std::unique_ptr<QCamera> camera;

        void deliver()
        {
            QVideoFrame video;
            {
                QMutexLocker lock(&mutex);
                video = std::exchange(newest, QVideoFrame());
                pending = false;
            }
            if (!camera->isActive() || !video.isValid())
                return;
            const QImage image = video.toImage();
            if (!image.isNull())
                frame(image);
        }

        ~Run()
        {
            session.setCamera(nullptr);
            session.setVideoSink(nullptr);
        }
    };

    static QList<QByteArray> inputIds()
    {
        QList<QByteArray> ids;
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            ids.append(device.id());
        return ids;
    }

    Callbacks m_callbacks;
    QObject m_context;
    QFileSystemWatcher m_dev;
    QList<QByteArray> m_known; // the cameras last seen
    std::unique_ptr<Run> m_run;
};

} // namespace

extern "C" __attribute__((visibility("default"))) pelmora::CameraCapture *
pelmora_camera_capture_create_1(const pelmora::CameraCapture::Callbacks *callbacks)
{
    return new QtCameraCapture(callbacks ? *callbacks : pelmora::CameraCapture::Callbacks{});
}

/*
 * Plays the camera layer from public fields that a test sets and reads directly. The code under
 * test registers its callbacks and starts a device; the test then pushes images through the
 * handler given to start() and reports device changes and failures through the callbacks.
 */
#pragma once

#include "platform/Camera.h"

#include <QStringList>

// Cameras a test plugs in and out by hand, with the permission it chooses. Frames and
// failures are sent by the test; the permission's answer waits until the test gives it.
class FakeCameraSource final : public pelmora::CameraSource {
public:
    pelmora::CameraAccess access() override { return systemAccess; }
    void requestAccess(std::function<void(bool)> answer) override
    {
        ++accessRequests;
        pendingAnswer = std::move(answer);
    }
    void setCallbacks(Callbacks c) override { callbacks = std::move(c); }
    QList<pelmora::CameraDevice> videoInputs() override
    {
        ++deviceLists;
        return devices;
    }
    bool start(const QByteArray &deviceId, Frame f, QString *error) override
    {
        // Logged before the failure check, so a refused start shows in the log too, while running
        // and frame keep their earlier values.
        calls.append(QStringLiteral("start ") + QString::fromUtf8(deviceId));
        if (!startError.isEmpty()) {
            *error = startError;
            return false;
        }
        running = deviceId;
        frame = std::move(f);
        return true;
    }
    void stop() override
    {
        calls.append(QStringLiteral("stop"));
        running.clear();
        frame = {};
    }
    bool isRunning() const override { return !running.isEmpty(); }

    // The test's hands.
    void plug(QList<pelmora::CameraDevice> now)
    {
        devices = std::move(now);
        if (callbacks.devicesChanged)
            callbacks.devicesChanged();
    }
    // Needs a request waiting. The slot is emptied before the call, so a new request made from
    // inside the answer is kept.
    void answer(bool granted) { std::exchange(pendingAnswer, {})(granted); }
    void send(const QImage &image) { frame(image); }
    void breakOff(const QString &error)
    {
        // Cleared first, so the failure handler already sees isRunning() as false. No "stop" is
        // logged.
        running.clear();
        callbacks.failed(error);
    }

    pelmora::CameraAccess systemAccess = pelmora::CameraAccess::authorized;
    QList<pelmora::CameraDevice> devices;
    QString startError;
    Callbacks callbacks;
    Frame frame;
    std::function<void(bool)> pendingAnswer;
    QByteArray running;
    QStringList calls;
    int accessRequests = 0;
    int deviceLists = 0;
};


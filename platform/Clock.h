#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace pelmora {

class FrameRequest;

// A single-shot timer made by a Clock. Starting it again replaces the pending wait,
// which is how every "cancel and replace" delay of the program is written.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    virtual void start(std::chrono::milliseconds delay) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// The time source of all timer code. The program uses the system clock; tests use a
// manual clock so that nothing waits for real seconds.
class Clock {
public:
    Clock();
    virtual ~Clock();
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    // Monotonic time since an arbitrary origin.
    virtual std::chrono::milliseconds now() const = 0;
    // Wall-clock time, for records that carry a date.
    virtual QDateTime currentDateTime() const = 0;
    virtual std::unique_ptr<Timer> createTimer(QObject *parent = nullptr) = 0;

    // Runs `then` once after `delay`, unless `context` (the timer's owner) is gone by then.
    void singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> then)
    {
        Timer *timer = createTimer(context).release();
        QObject::connect(timer, &Timer::timeout, context, [timer, then = std::move(then)] {
            timer->deleteLater();
            then();
        });
        timer->start(delay);
    }

    // The process's system clock (not a QObject, so it may outlive the application).
    static Clock &system();

    // The display's frames. Every animation on this clock steps on them, all on one timer:
    // what moves at once is drawn in one frame, and no more often than the screen shows
    // frames. Each animation asks for its next frame through a request of its own.
    std::unique_ptr<FrameRequest> createFrameRequest(QObject *parent = nullptr);
    // The screen's refresh rate; 0 or less when it does not say (60 frames a second then).
    void setFrameRate(double framesPerSecond);
    double frameRate() const;
    static constexpr double defaultFrameRate = 60;

private:
    friend class FrameRequest;
    struct Frames;
    std::unique_ptr<Frames> m_frames;
};

// One animation's next frame on its clock's display frames: request() asks for frame() once,
// at the next frame; one that keeps moving asks again from there.
class FrameRequest : public QObject {
    Q_OBJECT
public:
    ~FrameRequest() override;

    void request();
    void cancel();
    bool isPending() const { return m_pending; }

signals:
    void frame();

private:
    friend class Clock;
    FrameRequest(Clock::Frames *frames, QObject *parent);
    Clock::Frames *m_frames;
    bool m_pending = false;
};

} // namespace pelmora

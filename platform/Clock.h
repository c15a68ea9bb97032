#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace pelmora {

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
    virtual ~Clock() = default;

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
};

} // namespace pelmora

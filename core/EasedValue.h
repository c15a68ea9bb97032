#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <chrono>
#include <memory>

// One number moving to a target over a fixed time on an ease-in-out curve, stepped on the
// display's frames while it moves (and on its end, which has a frame of its own) and idle
// once it arrives. Each frame puts it where the time since it set off says, so a slow frame
// shows it further on. A new target mid-way starts from where the number stands.
class EasedValue : public QObject {
    Q_OBJECT
public:
    EasedValue(pelmora::Clock &clock, double initial, QObject *parent = nullptr);
    ~EasedValue() override;

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isMoving() const;

    void animateTo(double target, std::chrono::milliseconds duration);
    void jumpTo(double target);

    // The spacing of the display's frames when the screen does not say (60 a second).
    static constexpr std::chrono::milliseconds frameInterval{16};

signals:
    void valueChanged();
    // The number reached its target (not sent by jumpTo).
    void finished();

private:
    void step();
    double valueAt(std::chrono::milliseconds at) const;

    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::FrameRequest> m_frame;
    std::unique_ptr<pelmora::Timer> m_end;
    double m_value;
    double m_from;
    double m_to;
    std::chrono::milliseconds m_start{0};
    std::chrono::milliseconds m_duration{0};
};

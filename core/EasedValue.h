#pragma once

#include "platform/Clock.h"

#include <QObject>

#include <chrono>
#include <memory>

// One number moving to a target over a fixed time on an ease-in-out curve, stepped by the
// program's clock at display rate while it moves and idle once it arrives. A new target
// mid-way starts from where the number stands.
class EasedValue : public QObject {
    Q_OBJECT
public:
    EasedValue(pelmora::Clock &clock, double initial, QObject *parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_to; }
    bool isMoving() const;

    void animateTo(double target, std::chrono::milliseconds duration);
    void jumpTo(double target);

    static constexpr std::chrono::milliseconds frameInterval{16};

signals:
    void valueChanged();
    // The number reached its target (not sent by jumpTo).
    void finished();

private:
    void step();

    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::Timer> m_frame;
    double m_value;
    double m_from;
    double m_to;
    std::chrono::milliseconds m_start{0};
    std::chrono::milliseconds m_duration{0};
};

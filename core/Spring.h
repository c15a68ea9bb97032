#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QObject>

#include <memory>

// A critically damped (or bouncier) spring over a few numbers, stepped by the program's
// clock at display rate while it moves and idle once it has settled. Retargeting keeps the
// velocity, so an interrupted animation turns smoothly.
class Spring : public QObject {
    Q_OBJECT
public:
    struct Parameters {
        double response = 0.5;        // seconds for one undamped period
        double dampingFraction = 1.0; // 1 = no overshoot
    };

    Spring(pelmora::Clock &clock, int dimensions, QObject *parent = nullptr);

    const QList<double> &values() const { return m_values; }
    double value(int i) const { return m_values.at(i); }
    bool isMoving() const;

    // Moves towards `target` with `parameters`; without animation, jumps there.
    void animateTo(const QList<double> &target, Parameters parameters);
    void jumpTo(const QList<double> &target);

    static constexpr std::chrono::milliseconds frameInterval{16};

signals:
    void valuesChanged();

private:
    void step();

    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::Timer> m_frame;
    QList<double> m_values;
    QList<double> m_velocities;
    QList<double> m_targets;
    Parameters m_parameters;
};

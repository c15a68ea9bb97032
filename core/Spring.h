#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <memory>

// A critically damped (or bouncier) spring over a few numbers, stepped on the display's
// frames while it moves and idle once it has settled. Where it stands is a function of the
// time since it was last set going, not of how many frames were drawn: a slow frame shows
// it further on, and it arrives on time. Retargeting keeps the velocity, so an interrupted
// animation turns smoothly.
class Spring : public QObject {
    Q_OBJECT
public:
    struct Parameters {
        double response = 0.5;        // seconds for one undamped period
        double dampingFraction = 1.0; // 1 = no overshoot
    };

    Spring(pelmora::Clock &clock, int dimensions, QObject *parent = nullptr);
    ~Spring() override;

    const QList<double> &values() const { return m_values; }
    double value(int i) const { return m_values.at(i); }
    bool isMoving() const;

    // Moves towards `target` with `parameters`; without animation, jumps there.
    void animateTo(const QList<double> &target, Parameters parameters);
    void jumpTo(const QList<double> &target);
    // How near its target a number counts as there, once it moves no faster than five times
    // that a second: 0.01 unless set. Numbers in pixels need no more than a fraction of one;
    // the last hundredths would take a spring far longer than they show.
    void setPrecision(double precision) { m_precision = precision; }

    // The spacing of the display's frames when the screen does not say (60 a second).
    static constexpr std::chrono::milliseconds frameInterval{16};

    // Where a spring set going at `displacement` from its target with `velocity` stands
    // `seconds` later: its displacement and velocity.
    struct State {
        double displacement = 0;
        double velocity = 0;
    };
    static State stateAfter(State start, Parameters parameters, double seconds);

signals:
    void valuesChanged();

private:
    void step();
    // Each number's displacement and velocity now, from where it was set going.
    State stateNow(int i, std::chrono::milliseconds now) const;

    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::FrameRequest> m_frame;
    QList<double> m_values;
    QList<double> m_targets;
    // Where each number was set going, and when.
    QList<State> m_starts;
    std::chrono::milliseconds m_startedAt{0};
    Parameters m_parameters;
    double m_precision = 0.01;
};

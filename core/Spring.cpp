#include "core/Spring.h"

#include <cmath>
#include <numbers>

Spring::Spring(pelmora::Clock &clock, int dimensions, QObject *parent)
    : QObject(parent), m_clock(clock), m_values(dimensions, 0.0), m_velocities(dimensions, 0.0),
      m_targets(dimensions, 0.0)
{
    m_frame = m_clock.createTimer(this);
    connect(m_frame.get(), &pelmora::Timer::timeout, this, &Spring::step);
}

bool Spring::isMoving() const
{
    return m_frame->isActive();
}

void Spring::animateTo(const QList<double> &target, Parameters parameters)
{
    Q_ASSERT(target.size() == m_values.size());
    m_targets = target;
    m_parameters = parameters;
    if (!m_frame->isActive())
        m_frame->start(frameInterval);
}

void Spring::jumpTo(const QList<double> &target)
{
    Q_ASSERT(target.size() == m_values.size());
    m_frame->stop();
    m_targets = target;
    const bool changed = m_values != target;
    m_values = target;
    m_velocities.fill(0.0);
    if (changed)
        emit valuesChanged();
}

void Spring::step()
{
    // Unit mass: stiffness from the period, damping from the fraction of critical.
    const double omega = 2 * std::numbers::pi / std::max(0.01, m_parameters.response);
    const double stiffness = omega * omega;
    const double damping = 2 * m_parameters.dampingFraction * omega;
    constexpr int substeps = 4;
    const double dt = std::chrono::duration<double>(frameInterval).count() / substeps;

    bool settled = true;
    for (int i = 0; i < m_values.size(); ++i) {
        double x = m_values[i], v = m_velocities[i];
        const double target = m_targets[i];
        for (int s = 0; s < substeps; ++s) {
            const double a = -stiffness * (x - target) - damping * v;
            v += a * dt;
            x += v * dt;
        }
        if (std::abs(x - target) < 0.01 && std::abs(v) < 0.05) {
            x = target;
            v = 0;
        } else {
            settled = false;
        }
        m_values[i] = x;
        m_velocities[i] = v;
    }
    // The next frame is booked before listeners hear of this one, so that isMoving() tells
    // them the truth (false only at the last frame), and a listener that stops or retargets
    // the spring is not overruled once it returns.
    if (!settled)
        m_frame->start(frameInterval);
    emit valuesChanged();
}

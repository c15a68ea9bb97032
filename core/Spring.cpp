#include "core/Spring.h"

#include <cmath>
#include <numbers>

Spring::Spring(pelmora::Clock &clock, int dimensions, QObject *parent)
    : QObject(parent), m_clock(clock), m_frame(clock.createFrameRequest(this)), m_values(dimensions, 0.0),
      m_targets(dimensions, 0.0), m_starts(dimensions)
{
    connect(m_frame.get(), &pelmora::FrameRequest::frame, this, &Spring::step);
}

Spring::~Spring() = default;

bool Spring::isMoving() const
{
    return m_frame->isPending();
}

Spring::State Spring::stateAfter(State start, Parameters parameters, double t)
{
    // Unit mass: stiffness from the period, damping from the fraction of critical; the
    // motion's closed form, so that it does not depend on the steps it is looked at in.
    const double omega = 2 * std::numbers::pi / std::max(0.01, parameters.response);
    const double zeta = std::max(0.0, parameters.dampingFraction);
    const double x0 = start.displacement, v0 = start.velocity;
    if (std::abs(zeta - 1) < 1e-6) {
        const double c = v0 + omega * x0;
        const double decay = std::exp(-omega * t);
        return {decay * (x0 + c * t), decay * (v0 - omega * t * c)};
    }
    if (zeta < 1) {
        const double a = zeta * omega;
        const double wd = omega * std::sqrt(1 - zeta * zeta);
        const double b = (v0 + a * x0) / wd;
        const double decay = std::exp(-a * t);
        const double cosine = std::cos(wd * t), sine = std::sin(wd * t);
        return {decay * (x0 * cosine + b * sine), decay * ((b * wd - a * x0) * cosine - (a * b + x0 * wd) * sine)};
    }
    const double s = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega * (zeta - s), r2 = -omega * (zeta + s);
    const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
    const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}

Spring::State Spring::stateNow(int i, std::chrono::milliseconds now) const
{
    if (!isMoving())
        return {m_values[i] - m_targets[i], 0};
    return stateAfter(m_starts[i], m_parameters, std::chrono::duration<double>(now - m_startedAt).count());
}

void Spring::animateTo(const QList<double> &target, Parameters parameters)
{
    Q_ASSERT(target.size() == m_values.size());
    // Set going from where it stands now, with the velocity it has now.
    const auto now = m_clock.now();
    for (int i = 0; i < m_values.size(); ++i) {
        const State s = stateNow(i, now);
        m_starts[i] = {m_targets[i] + s.displacement - target[i], s.velocity};
    }
    m_startedAt = now;
    m_targets = target;
    m_parameters = parameters;
    m_frame->request();
}

void Spring::jumpTo(const QList<double> &target)
{
    Q_ASSERT(target.size() == m_values.size());
    m_frame->cancel();
    m_targets = target;
    const bool changed = m_values != target;
    m_values = target;
    if (changed)
        emit valuesChanged();
}

void Spring::step()
{
    const auto now = m_clock.now();
    bool settled = true;
    for (int i = 0; i < m_values.size(); ++i) {
        // The frame request is no longer pending here: this frame is the spring's own.
        const State s = stateAfter(m_starts[i], m_parameters, std::chrono::duration<double>(now - m_startedAt).count());
        if (std::abs(s.displacement) < m_precision && std::abs(s.velocity) < 5 * m_precision) {
            m_values[i] = m_targets[i];
        } else {
            m_values[i] = m_targets[i] + s.displacement;
            settled = false;
        }
    }
    // The next frame is asked for before listeners hear of this one, so that isMoving() tells
    // them the truth (false only at the last frame), and a listener that stops or retargets
    // the spring is not overruled once it returns.
    if (!settled)
        m_frame->request();
    emit valuesChanged();
}

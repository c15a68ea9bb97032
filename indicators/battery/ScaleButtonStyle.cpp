/*
 * Moves a scale between 1 and pressedScale: setPressed stores the starting scale and time, then
 * the frame timer runs step, which works the scale out from the clock and restarts the timer until
 * the duration is over.
 */
#include "indicators/battery/ScaleButtonStyle.h"

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kFrame{16};

double easeInOut(double t)
{
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

} // namespace

ScaleButtonStyle::ScaleButtonStyle(pelmora::Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_frame(clock.createTimer(this))
{
    connect(m_frame.get(), &pelmora::Timer::timeout, this, &ScaleButtonStyle::step);
}

void ScaleButtonStyle::setPressed(bool pressed)
{
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    // From wherever the scale is now, so a quick tap turns back smoothly.
    m_from = m_scale;
    m_startedAt = m_clock.now();
    m_frame->start(kFrame);
}

void ScaleButtonStyle::step()
{
    const double target = m_pressed ? pressedScale : 1.0;
    // Clamped so that a late frame ends on the target; 100 ms of 200 gives 0.5.
    const double t = std::clamp(double((m_clock.now() - m_startedAt).count()) / double(duration.count()), 0.0, 1.0);
    m_scale = m_from + (target - m_from) * easeInOut(t);
    if (t < 1)
        m_frame->start(kFrame);
    emit scaleChanged();
}

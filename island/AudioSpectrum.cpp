/*
 * Heights are computed from the clock on demand, and the timer decides only when to pick new
 * targets and ask for a repaint. Each firing goes through fire(), which updates the targets if a
 * tick is due, emits changed() and calls schedule() for the next wake-up. Timer waits are set only
 * while the meter is both running and shown.
 */
#include "island/AudioSpectrum.h"

#include <QRandomGenerator>

#include <algorithm>

AudioSpectrum::AudioSpectrum(pelmora::Clock &clock, std::function<double()> random, QObject *parent)
    : QObject(parent), m_clock(clock), m_random(std::move(random)), m_timer(clock.createTimer(this))
{
    // The bound is exclusive, so 100001 lets the result reach exactly 1.0 as well as 0.
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->bounded(100001) / 100000.0; };
    connect(m_timer.get(), &pelmora::Timer::timeout, this, &AudioSpectrum::fire);
}

AudioSpectrum::~AudioSpectrum() = default;

void AudioSpectrum::setPlaying(bool playing)
{
    m_playing = playing;
    if (!playing) {
        m_running = false;
        m_timer->stop();
        resetBars();
        emit changed();
        return;
    }
    // Tests m_running, not m_playing, which is already true at construction and would block the
    // first start.
    if (m_running)
        return;
    m_running = true;
    // The first tick comes one period after the start.
    m_nextTick = m_clock.now() + tick;
    schedule();
}

void AudioSpectrum::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (!shown) {
        // m_running and m_nextTick are kept, so showing the meter again can resume the ticks.
        m_timer->stop();
        return;
    }
    if (m_running) {
        // Heights pick up from the time: a tick missed while hidden is made now.
        if (m_nextTick < m_clock.now())
            m_nextTick = m_clock.now();
        schedule();
    }
}

void AudioSpectrum::schedule()
{
    if (!m_running || !m_shown)
        return;
    const auto now = m_clock.now();
    bool moving = false;
    for (const Bar &bar : m_bars)
        moving = moving || (bar.animating && now - bar.start < 2 * tick);
    const auto untilTick = std::max(std::chrono::milliseconds(0), m_nextTick - now);
    if (!moving) {
        m_timer->start(untilTick);
        return;
    }
    // The next of the frames that divide the tick evenly (the last of them is the tick).
    const auto sinceTick = std::clamp(tick - untilTick, std::chrono::milliseconds(0), tick);
    for (int k = 1; k <= framesPerTick; ++k) {
        const auto at = tick * k / framesPerTick;
        if (at > sinceTick) {
            m_timer->start(at - sinceTick);
            return;
        }
    }
    m_timer->start(untilTick);
}

void AudioSpectrum::fire()
{
    if (m_clock.now() >= m_nextTick) {
        updateBars();
        m_nextTick += tick;
        // After a long delay, missed ticks are dropped instead of being made up in a burst.
        if (m_nextTick <= m_clock.now())
            m_nextTick = m_clock.now() + tick;
    }
    emit changed();
    schedule();
}

void AudioSpectrum::updateBars()
{
    const auto now = m_clock.now();
    for (int i = 0; i < barCount; ++i) {
        Bar &bar = m_bars[i];
        // A bar reaches its target after exactly one tick, so starting there keeps the movement
        // continuous.
        bar.from = bar.target;
        bar.target = restingScale + (1.0 - restingScale) * std::clamp(m_random(), 0.0, 1.0);
        bar.animating = true;
        bar.start = now;
    }
}

void AudioSpectrum::resetBars()
{
    for (Bar &bar : m_bars) {
        bar.animating = false;
        bar.transform = restingScale;
        bar.target = restingScale;
    }
}

double AudioSpectrum::barScale(int i) const
{
    const Bar &bar = m_bars.at(i);
    if (!bar.animating)
        return bar.transform;
    // Linear there in one tick, back in the next (never seen while ticks keep coming),
    // then held at the start value.
    const double t = std::chrono::duration<double>(m_clock.now() - bar.start) / tick;
    // From 0.35 to 1.0, the scale is 0.675 at both 150 ms and 450 ms, and 0.35 from 600 ms on.
    if (t >= 2)
        return bar.from;
    const double f = t <= 1 ? t : 2 - t;
    return bar.from + (bar.target - bar.from) * f;
}

std::array<double, AudioSpectrum::barCount> AudioSpectrum::barScales() const
{
    std::array<double, barCount> scales{};
    for (int i = 0; i < barCount; ++i)
        scales[i] = barScale(i);
    return scales;
}

std::array<QRectF, AudioSpectrum::barCount> audioSpectrumBars(const std::array<double, AudioSpectrum::barCount> &scales)
{
    std::array<QRectF, AudioSpectrum::barCount> bars{};
    for (int i = 0; i < AudioSpectrum::barCount; ++i) {
        const double h = 14 * scales[i];
        // A scale of 0.35 gives a height of 4.9 with its top at 4.55, keeping the centre at 7.
        bars[i] = QRectF(4 * i, 7 - h / 2, 2, h);
    }
    return bars;
}

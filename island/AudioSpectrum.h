#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QRectF>

#include <array>
#include <functional>
#include <memory>

// The decorative four-bar level meter beside the playing track's artwork: while playing
// each bar heads for a new random height every 0.3 s; stopped, the bars rest low and still.
// It reads no audio. This is its state over time, without a display; AudioSpectrumView
// draws it.
class AudioSpectrum : public QObject {
    Q_OBJECT
public:
    static constexpr int barCount = 4;
    static constexpr double restingScale = 0.35;
    static constexpr std::chrono::milliseconds tick{300};
    // The bars move at about 24 frames per second between ticks: seven frames a tick, so
    // that every tick falls on a frame and never wakes the meter on its own.
    static constexpr int framesPerTick = 7;

    // `random` gives a uniform number in [0, 1]; by default the system's generator.
    explicit AudioSpectrum(pelmora::Clock &clock, std::function<double()> random = {}, QObject *parent = nullptr);
    ~AudioSpectrum() override;

    // Idempotent: repeated true keeps the running ticks; false stops them and rests the bars.
    void setPlaying(bool playing);
    bool isPlaying() const { return m_playing; }
    // Whether anyone looks: no frames are made for a hidden meter.
    void setShown(bool shown);

    // The vertical scale of bar i as drawn now (1 is full height).
    double barScale(int i) const;
    std::array<double, barCount> barScales() const;
    // The scale each bar's last animation heads for.
    double targetScale(int i) const { return m_bars.at(i).target; }

signals:
    // The drawn scales moved: repaint.
    void changed();

private:
    struct Bar {
        double transform = 1.0;   // the bar's own scale, used while it has no animation
        double target = restingScale;
        bool animating = false;
        double from = restingScale;
        std::chrono::milliseconds start{0};
    };

    void updateBars();
    void resetBars();
    void schedule();
    void fire();

    pelmora::Clock &m_clock;
    std::function<double()> m_random;
    std::array<Bar, barCount> m_bars;
    bool m_playing = true;
    bool m_running = false; // ticking since the last setPlaying(true)
    bool m_shown = true;
    std::chrono::milliseconds m_nextTick{0};
    // The one timer: it carries both the 0.3 s ticks and the frames between them.
    std::unique_ptr<pelmora::Timer> m_timer;
};

// The bars' rectangles in a 16 by 14 meter for the given scales: bar i is 2 wide at
// x = 4 i, centred vertically, 14 x scale high.
std::array<QRectF, AudioSpectrum::barCount> audioSpectrumBars(const std::array<double, AudioSpectrum::barCount> &scales);

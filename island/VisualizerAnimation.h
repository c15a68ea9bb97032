#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

struct PelmoraLottiePlayer;

// One vector animation (Lottie JSON), ready to render. Rendering happens on the GUI
// thread only; parsing may happen anywhere. The player behind it is a module of the
// program, loaded by the first parse.
class VisualizerAnimation {
public:
    // None when `json` is not an animation the player can read, or the player cannot be
    // loaded.
    static std::shared_ptr<VisualizerAnimation> fromJson(const QByteArray &json);
    ~VisualizerAnimation();
    VisualizerAnimation(const VisualizerAnimation &) = delete;
    VisualizerAnimation &operator=(const VisualizerAnimation &) = delete;

    double frameRate() const;
    size_t totalFrames() const;
    QSize size() const;

    // Frame `frame` (wrapped into the animation's range) fitted into `pixels`, keeping
    // its aspect ratio, on a transparent background.
    QImage render(size_t frame, QSize pixels) const;

private:
    VisualizerAnimation(const PelmoraLottiePlayer *player, void *animation);
    const PelmoraLottiePlayer *m_player;
    void *m_animation;
};

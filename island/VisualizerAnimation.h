#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

namespace rlottie {
class Animation;
}

// One vector animation (Lottie JSON), ready to render. Rendering happens on the GUI
// thread only; parsing may happen anywhere.
class VisualizerAnimation {
public:
    // None when `json` is not an animation the player can read.
    static std::shared_ptr<VisualizerAnimation> fromJson(const QByteArray &json);
    ~VisualizerAnimation();

    double frameRate() const;
    size_t totalFrames() const;
    QSize size() const;

    // Frame `frame` (wrapped into the animation's range) fitted into `pixels`, keeping
    // its aspect ratio, on a transparent background.
    QImage render(size_t frame, QSize pixels) const;

private:
    explicit VisualizerAnimation(std::unique_ptr<rlottie::Animation> animation);
    std::unique_ptr<rlottie::Animation> m_animation;
};

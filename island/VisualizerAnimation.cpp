#include "island/VisualizerAnimation.h"

#include <rlottie.h>

std::shared_ptr<VisualizerAnimation> VisualizerAnimation::fromJson(const QByteArray &json)
{
    // No resource folder: an animation may embed its images but never reaches for files
    // beside it. The program keeps its own cache, so the player's is not used.
    auto animation = rlottie::Animation::loadFromData(json.toStdString(), std::string(), std::string(), false);
    if (!animation || animation->totalFrame() == 0 || animation->frameRate() <= 0)
        return nullptr;
    return std::shared_ptr<VisualizerAnimation>(new VisualizerAnimation(std::move(animation)));
}

VisualizerAnimation::VisualizerAnimation(std::unique_ptr<rlottie::Animation> animation)
    : m_animation(std::move(animation))
{
}

VisualizerAnimation::~VisualizerAnimation() = default;

double VisualizerAnimation::frameRate() const
{
    return m_animation->frameRate();
}

size_t VisualizerAnimation::totalFrames() const
{
    return m_animation->totalFrame();
}

QSize VisualizerAnimation::size() const
{
    size_t w = 0, h = 0;
    m_animation->size(w, h);
    return QSize(int(w), int(h));
}

QImage VisualizerAnimation::render(size_t frame, QSize pixels) const
{
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t *>(image.bits()), size_t(image.width()), size_t(image.height()),
                             size_t(image.bytesPerLine()));
    m_animation->renderSync(frame % totalFrames(), surface, true);
    return image;
}

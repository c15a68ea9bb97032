/*
 * Wraps animation handles that belong to a player module loaded at run time, with each operation
 * going through that player's function table. fromJson() gets the player, parses the bytes and
 * checks the result before making an object, which then owns the handle until its destructor
 * releases it. The other methods rely on those checks and test neither pointer again.
 */
#include "island/VisualizerAnimation.h"

#include "island/lottie/LottiePlayer.h"
#include "platform/Diagnostics.h"
#include "platform/linux/ProgramModule.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// Loaded once, by whichever thread parses first; a player that cannot be loaded is said once.
const PelmoraLottiePlayer *lottiePlayer()
{
    // Threads that arrive during the first load wait for it to end. A null player is remembered
    // too, so a failed load is not tried again.
    static std::once_flag once;
    static const PelmoraLottiePlayer *player = nullptr;
    std::call_once(once, [] {
        QString why;
        const auto entry = reinterpret_cast<PelmoraLottiePlayerEntry>(pelmora::resolveProgramModule(
            QCoreApplication::applicationDirPath(), QStringLiteral(PELMORA_LOTTIE_MODULE), PELMORA_LOTTIE_PLAYER, &why));
        player = entry ? entry() : nullptr;
        if (!player)
            pelmora::diag::warning(QStringLiteral("No visualizer animations: the player cannot be loaded (%1)").arg(why));
    });
    return player;
}

} // namespace

std::shared_ptr<VisualizerAnimation> VisualizerAnimation::fromJson(const QByteArray &json)
{
    const PelmoraLottiePlayer *player = lottiePlayer();
    if (!player)
        return nullptr;
    void *animation = player->load(json.constData(), size_t(json.size()));
    if (!animation)
        return nullptr;
    // render() takes the frame modulo totalFrames(), so zero frames would divide by zero. No
    // object owns the handle yet, hence the release by hand.
    if (player->totalFrames(animation) == 0 || player->frameRate(animation) <= 0) {
        player->release(animation);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_shared here.
    return std::shared_ptr<VisualizerAnimation>(new VisualizerAnimation(player, animation));
}

VisualizerAnimation::VisualizerAnimation(const PelmoraLottiePlayer *player, void *animation)
    : m_player(player), m_animation(animation)
{
}

VisualizerAnimation::~VisualizerAnimation()
{
    m_player->release(m_animation);
}

double VisualizerAnimation::frameRate() const
{
    return m_player->frameRate(m_animation);
}

size_t VisualizerAnimation::totalFrames() const
{
    return m_player->totalFrames(m_animation);
}

QSize VisualizerAnimation::size() const
{
    size_t w = 0, h = 0;
    m_player->size(m_animation, &w, &h);
    return QSize(int(w), int(h));
}

QImage VisualizerAnimation::render(size_t frame, QSize pixels) const
{
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before the player draws.
    image.fill(Qt::transparent);
    // With 60 frames, frame 125 renders frame 5.
    m_player->render(m_animation, frame % totalFrames(), reinterpret_cast<uint32_t *>(image.bits()),
                     size_t(image.width()), size_t(image.height()), size_t(image.bytesPerLine()));
    return image;
}

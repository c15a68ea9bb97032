// The vector-animation player on rlottie, behind the C interface of LottiePlayer.h.
#include "LottiePlayer.h"

#include <rlottie.h>

#include <memory>
#include <string>

namespace {

rlottie::Animation *animationOf(const void *animation)
{
    return static_cast<rlottie::Animation *>(const_cast<void *>(animation));
}

void *load(const char *json, size_t length)
{
    // No resource folder: an animation may embed its images but never reaches for files
    // beside it. The program keeps its own cache, so the player's is not used.
    return rlottie::Animation::loadFromData(std::string(json, length), std::string(), std::string(), false).release();
}

void release(void *animation)
{
    delete animationOf(animation);
}

double frameRate(const void *animation)
{
    return animationOf(animation)->frameRate();
}

size_t totalFrames(const void *animation)
{
    return animationOf(animation)->totalFrame();
}

void size(const void *animation, size_t *width, size_t *height)
{
    animationOf(animation)->size(*width, *height);
}

void render(void *animation, size_t frame, uint32_t *pixels, size_t width, size_t height, size_t bytesPerLine)
{
    rlottie::Surface surface(pixels, width, height, bytesPerLine);
    animationOf(animation)->renderSync(frame, surface, true);
}

const PelmoraLottiePlayer kPlayer{load, release, frameRate, totalFrames, size, render};

} // namespace

extern "C" __attribute__((visibility("default"))) const PelmoraLottiePlayer *pelmora_lottie_player_1()
{
    return &kPlayer;
}

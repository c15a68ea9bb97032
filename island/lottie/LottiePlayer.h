#pragma once

// The vector-animation player's module (built from island/lottie/LottieModule.cpp), loaded
// when the first animation is parsed so that the player's library is not mapped at start.
// A plain C interface: nothing of the library's own types crosses it.

#include <cstddef>
#include <cstdint>

extern "C" {

struct PelmoraLottiePlayer {
    // An animation parsed from `json`, or null when it is none the player can read.
    void *(*load)(const char *json, size_t length);
    void (*release)(void *animation);
    double (*frameRate)(const void *animation);
    size_t (*totalFrames)(const void *animation);
    void (*size)(const void *animation, size_t *width, size_t *height);
    // Renders frame `frame` into premultiplied ARGB32 pixels, fitted and centred.
    void (*render)(void *animation, size_t frame, uint32_t *pixels, size_t width, size_t height,
                   size_t bytesPerLine);
};

using PelmoraLottiePlayerEntry = const PelmoraLottiePlayer *(*)();
}

#define PELMORA_LOTTIE_PLAYER "pelmora_lottie_player_1"

#pragma once

// What the program and its PulseAudio module share: the module (pelmora-audio-pulse, plain
// C++ on libpulse, loaded when the volume is first wanted) follows the sound server's
// default sink; the program reads and writes it through this class. Header-only, and
// without Qt, so that both sides compile the same thing and the program never maps
// libpulse at start.

#include <functional>

namespace pelmora {

struct PulseSinkState {
    bool hasDevice = false;
    // The mean of the channels' volumes over the sink's normal volume: above 1 when the sink
    // is past its normal full volume.
    float volume = 0;
    bool muted = false;

    friend bool operator==(const PulseSinkState &, const PulseSinkState &) = default;
};

// The server's default sink as the module last heard of it (or last wrote to it). State
// reads and writes never wait for the server; writes go out in the order they are made.
class PulseSink {
public:
    // Called on the module's own thread, each time the state changed through anything but
    // our own writes. It must not call back into the sink synchronously.
    using ChangeCallback = std::function<void()>;

    struct Options {
        // The client's name the server shows.
        const char *clientName = "";
        // Waits before connecting again after the server went away (or was not there): the
        // first, then doubled after each failure up to the longest.
        int firstRetryMs = 1000;
        int longestRetryMs = 30000;
        ChangeCallback changed;
    };

    virtual ~PulseSink() = default;

    virtual PulseSinkState state() const = 0;
    // The level (0...1) over all channels, keeping their balance. False without a device.
    virtual bool setVolume(float level) = 0;
    virtual bool setMuted(bool muted) = 0;
};

} // namespace pelmora

// The module's one export. Bump the number when the class above changes, so that a module
// of another build is refused rather than called wrongly.
#define PELMORA_PULSE_SINK_FACTORY "pelmora_pulse_sink_create_1"
extern "C" {
using PelmoraPulseSinkFactory = pelmora::PulseSink *(*)(const pelmora::PulseSink::Options *options);
}

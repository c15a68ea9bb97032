#pragma once

#include "platform/AudioOutput.h"
#include "platform/linux/PulseSink.h"

#include <QString>

#include <memory>

namespace pelmora {

struct PulseAudioOutputOptions {
    // Waits before connecting again to a server that went away: the first one, doubled
    // after each failure up to the longest.
    int firstRetryMs = 1000;
    int longestRetryMs = 30000;
};

// The default sound output through the PulseAudio module: the module follows the server's
// default sink on a thread of its own; its word of a change is brought to the GUI thread,
// where the state it reports then is held and changed() emitted when it differs.
class PulseAudioOutput final : public AudioOutput {
    Q_OBJECT
public:
    using Options = PulseAudioOutputOptions;

    // With no factory (the module could not be loaded) there is never a device.
    explicit PulseAudioOutput(PelmoraPulseSinkFactory factory, Options options = {}, QObject *parent = nullptr);
    ~PulseAudioOutput() override;

    bool hasDevice() const override { return m_state.hasDevice; }
    std::optional<float> volume() const override;
    std::optional<bool> muted() const override;
    bool setVolume(float level) override;
    bool setMuted(bool muted) override;

private:
    void refresh();

    std::unique_ptr<PulseSink> m_sink;
    PulseSinkState m_state;
};

// The output of the module beside the program (libexec, or the program's own folder in the
// build tree). Without the module or libpulse: an output that has no device, and a warning.
std::unique_ptr<AudioOutput> loadPulseAudioOutput(const QString &programFolder, PulseAudioOutputOptions options = {});

} // namespace pelmora

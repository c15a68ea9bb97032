#pragma once

#include <QObject>

#include <optional>

namespace pelmora {

// The desktop's default sound output (the sound server's default sink), as the volume
// model sees it. Levels are fractions: 0 is silence, 1 the device's normal full volume.
//
// Nothing here waits for the sound server: the state is the last one the server reported
// (or the last one written), kept up to date in the background; writes go out at once and
// the server applies them in the order they were made. Until the server has been reached,
// and whenever it has no default output, there is no device. GUI thread only.
class AudioOutput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioOutput() override = default;

    // Whether there is a default output device now.
    virtual bool hasDevice() const = 0;
    // Its level: the mean of its channels' volumes, above 1 when the server has it past the
    // normal full volume (sound servers allow that). None without a device.
    virtual std::optional<float> volume() const = 0;
    // Its mute switch. None without a device.
    virtual std::optional<bool> muted() const = 0;

    // Sets the level (held to 0...1, or up to the level the device has when that is above 1),
    // keeping the balance between the channels. False,
    // and nothing sent, without a device. volume() answers the new level at once.
    virtual bool setVolume(float level) = 0;
    // Sets the mute switch. False, and nothing sent, without a device.
    virtual bool setMuted(bool muted) = 0;

signals:
    // The state above changed through something other than our own writes: another
    // program or the desktop's volume control, another default device (one plugged in, a
    // switch of outputs), the sound server coming or going. Queued on the GUI thread.
    void changed();
};

} // namespace pelmora

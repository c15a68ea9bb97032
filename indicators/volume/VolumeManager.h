#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class SneakPeekPresenter;
namespace pelmora {
class AudioOutput;
class PreferenceStore;
} // namespace pelmora

// The program's one model of the system output volume: it reads and writes the level and
// the mute switch of the current default output, follows changes made elsewhere (another
// volume control, a device plugged in or switched to), and publishes the last known level.
// The media keys step it, the HUD bars set it. Where there is no default output at all, the
// mute key keeps a mute of its own (the software mute) so that it still does something
// visible. With `hudReplacement` on, every key-driven change raises the volume sneak peek.
// GUI thread only.
class VolumeManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double rawVolume READ rawVolume NOTIFY rawVolumeChanged)
public:
    struct Collaborators {
        pelmora::AudioOutput *output = nullptr;
        pelmora::PreferenceStore *preferences = nullptr;
        SneakPeekPresenter *coordinator = nullptr; // none: no sneak peek
        // Where no `output` is given: makes it when the volume is first wanted, which is while
        // `hudReplacement` is on (only the media keys and their HUD's bar step or set the
        // level), now or once it is switched on. Made once and kept.
        std::function<pelmora::AudioOutput *()> makeOutput;
    };

    explicit VolumeManager(Collaborators collaborators, QObject *parent = nullptr);
    ~VolumeManager() override;

    // The last known level, 0 to 1; 0 until the output was first read.
    float rawVolume() const { return m_rawVolume; }
    bool softwareMuted() const { return m_softwareMuted; }

    // One volume-key step of 1/16 of the range, divided by `divisor` (4 for a fine step),
    // from the level in effect; it unmutes a muted output whose new level is above 0 and
    // mutes one that reaches 0.
    void increaseVolume(float divisor);
    void decreaseVolume(float divisor);
    // The mute key.
    void toggleMute();
    // A level from a bar drag, clamped to 0...1, with the step's mute rules; no sneak peek.
    void setAbsolute(double level);

    // The operations the public ones are made of (the closed island's indicator uses them).
    std::optional<float> readSystemVolume() const;
    void setSystemVolume(float level);
    bool isSystemMuted() const;
    void toggleSystemMute();
    // Sets rawVolume on the next turn of the event loop (in order with other publishes).
    void publishOnMain(float level);

signals:
    void rawVolumeChanged(float level);

private:
    void step(float delta);
    void applyTarget(float target);
    void toggleSoftwareMute(float current);
    void refreshFromSystem();
    void attachOutput(pelmora::AudioOutput *output);
    void makeOutputIfWanted();
    void showSneakPeek(float level);
    bool hudReplacement() const;

    Collaborators m_c;
    QPointer<pelmora::AudioOutput> m_output;
    float m_rawVolume = 0;
    float m_previousVolumeBeforeMute = 0.2f;
    bool m_softwareMuted = false;
};

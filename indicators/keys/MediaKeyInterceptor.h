#pragma once

#include "indicators/MediaKeyControl.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class AccessibilityTrust;
class BrightnessManager;
class KeyboardBacklightManager;
class SneakPeekPresenter;
class VolumeManager;
enum class TrustAnswer;

namespace pelmora {
class GlobalShortcuts;
class InputFeedbackSetting;
class PreferenceStore;
class SoundPlayer;
class SystemSettings;
} // namespace pelmora

// With `hudReplacement` on, the volume, mute, screen-brightness and keyboard-backlight keys
// belong to the island: the interceptor takes them from the desktop (whatever modifiers are
// held, and repeating while a key is held), applies each press itself through the volume,
// brightness and backlight models, which raise the island's indicator in place of the
// desktop's own. Alt (without Shift) turns a key into the chosen Option action: open the
// desktop's settings page, or only show the current level. Alt+Shift makes fine steps
// (1/64 instead of 1/16); Super with a brightness key means the keyboard backlight.
//
// Armed means every one of the seven keys is held, but for the brightness keys of a light the
// machine does not have (the screen's or the keyboard's backlight), which stay with the desktop,
// and for keys the keyboard lacks (said once each). Without a keyboard backlight the desktop
// also keeps Super with the screen-brightness keys, whose other presses stay the island's.
// A key another program holds, or one that is lost later (a keyboard change, the display
// gone), leaves the interceptor disarmed and says so with a "❌ " line: the desktop's keys
// then keep working as before.
// GUI thread only.
class MediaKeyInterceptor final : public QObject, public MediaKeyControl {
    Q_OBJECT
public:
    // The keys handled; the values are the key codes they are known by in the program.
    enum class NXKeyType {
        soundUp = 0,
        soundDown = 1,
        brightnessUp = 2,
        brightnessDown = 3,
        mute = 7,
        keyboardBrightnessUp = 21,
        keyboardBrightnessDown = 22,
    };

    struct Collaborators {
        pelmora::GlobalShortcuts *keys = nullptr;
        AccessibilityTrust *trust = nullptr;
        pelmora::PreferenceStore *preferences = nullptr;
        SneakPeekPresenter *coordinator = nullptr;
        VolumeManager *volume = nullptr;
        BrightnessManager *brightness = nullptr;
        // Made at its first use.
        std::function<KeyboardBacklightManager *()> keyboardBacklight;
        pelmora::SystemSettings *settings = nullptr;
        pelmora::SoundPlayer *sounds = nullptr;               // none: no feedback sound
        pelmora::InputFeedbackSetting *feedback = nullptr;    // none: no feedback sound
    };

    explicit MediaKeyInterceptor(Collaborators collaborators, QObject *parent = nullptr);
    ~MediaKeyInterceptor() override;

    // Arms when `hudReplacement` is on and the session lets us take the keys (asking with
    // a prompt when `promptIfNeeded`); does nothing while armed or while a start is under
    // way. With `hudReplacement` off it disarms.
    void start(bool promptIfNeeded) override;
    // Gives the keys back; harmless when not armed.
    void stop() override;
    bool isArmed() const { return m_armed; }

    // One key-down (auto-repeats included) with the modifiers held.
    void handle(NXKeyType key, Qt::KeyboardModifiers modifiers);

signals:
    void armedChanged(bool armed);

private:
    void trustAnswered(quint64 request, bool promptIfNeeded, TrustAnswer answer);
    // Arms once the helper has said which backlights there are, unless stopped meanwhile.
    void armOnceLightsAreKnown(quint64 request);
    void arm();
    void disarm(const QString &why);
    void keyPressed(const QString &name, Qt::KeyboardModifiers modifiers);
    void keyLost(const QString &name);
    bool leavesToDesktop(NXKeyType key) const;
    // The modifiers with which a key held by the island is still left to the desktop.
    Qt::KeyboardModifiers leftToDesktopWith(NXKeyType key) const;
    // Gives a light's keys (and, for the keyboard's, Super with the screen's keys) to the
    // desktop while the light is missing, and takes them back when it comes.
    void presenceChanged(bool keyboard);
    // The keyboard backlight's model, made at the first use and followed from then on.
    KeyboardBacklightManager *keyboardBacklight();
    void dispatch(NXKeyType key, bool option, bool shift, bool command);
    void performOptionKeyAction(NXKeyType key, bool command);
    // False when no settings program was started.
    bool openSettingsPane(NXKeyType key, bool command);
    void showCurrentValue(NXKeyType key, bool command);
    void playFeedbackSound();

    Collaborators m_c;
    QPointer<KeyboardBacklightManager> m_keyboardBacklight;
    // Keys found missing from the keyboard, each said once.
    QStringList m_saidMissing;
    bool m_armed = false;
    quint64 m_startRequest = 0;
    bool m_starting = false;
};

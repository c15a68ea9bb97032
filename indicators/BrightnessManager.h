#pragma once


#include "indicators/XPCHelperClient.h"
#include "core/SneakPeek.h"

#include <QObject>

#include <deque>

#include <cstdint>
#include <functional>
#include <optional>

class SneakPeekPresenter;
namespace pelmora {
class PreferenceStore;
}

// A level kept by the helper service (the main display's brightness or the keyboard
// backlight): the last known level for the island, a key step, and the sneak peek that a
// step raises while `hudReplacement` is on. Neither model touches hardware itself.
// GUI thread only.
class HelperLevelManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(double rawBrightness READ rawBrightness NOTIFY rawBrightnessChanged)
public:
    struct Collaborators {
        BrightnessClient *client = nullptr;
        pelmora::PreferenceStore *preferences = nullptr;
        SneakPeekPresenter *coordinator = nullptr; // none: no sneak peek
    };

    ~HelperLevelManager() override;

    // The last level the helper reported or accepted, 0 to 1; 0 until then.
    double rawBrightness() const { return m_rawBrightness; }
    // The helper said there is no such device (no backlight): the keys have nothing to step
    // and no level to show. False while that is not known.
    bool isAbsent() const { return m_present == false; }

    // Reads the level and publishes it; a failed read keeps the last level.
    void refresh();
    // Runs `done` on the GUI thread once the helper has said whether the device exists (or
    // failed to say): at once when that is known already.
    void whenPresenceKnown(std::function<void()> done);
    // One key step (the keys pass ±0.0625, or ±0.015625 for a fine step): from the level
    // read now (or the last known one when the read fails), clamped to 0...1, and at least
    // one of the device's own steps that way, onto a level the device has (when the helper
    // says its steps). A step that the helper refused is followed by a refresh. With
    // `hudReplacement` on, the sneak peek shows the target either way. Steps run one after another in the order asked,
    // so every press counts however fast they come. Without the device a step does nothing
    // and shows nothing.
    void adjust(double delta);

signals:
    void rawBrightnessChanged(double level);
    // The device was found missing (false) or back again (true).
    void presenceChanged(bool present);

protected:
    enum class Device { screen, keyboard };

    HelperLevelManager(Device device, Collaborators collaborators, QObject *parent);

    void read(std::function<void(std::optional<double>)> done);
    void write(double level, std::function<void(bool)> done);
    void readSteps(std::function<void(std::optional<std::uint32_t>)> done);
    // After a set: publish what was set, or ask the helper what the level is now.
    void settle(double level, bool done);
    // Sets rawBrightness on the next turn of the event loop; an equal level changes nothing.
    void publish(double level);
    // With `hudReplacement` on, the sneak peek shows `level`.
    void showSneakPeek(double level);

    Collaborators m_c;

private:
    void nextStep();
    void step(double delta, std::optional<double> level);
    // A read found no level: asks whether the device exists, then `done` on the GUI thread.
    void checkPresence(std::function<void()> done);
    void setPresent(bool present);

    Device m_device;
    std::deque<double> m_pendingSteps;
    bool m_stepping = false;
    // The level the previous step set, while more steps wait behind it.
    std::optional<double> m_lastStepTarget;
    double m_rawBrightness = 0;
    std::optional<bool> m_present; // none: not known
    bool m_saidAbsent = false;
};

// The main display's brightness, also set absolutely by the HUDs' brightness bars.
class BrightnessManager final : public HelperLevelManager {
    Q_OBJECT
public:
    // Reads the level on the next turn of the event loop.
    explicit BrightnessManager(Collaborators collaborators, QObject *parent = nullptr);
    ~BrightnessManager() override;

    // An absolute level (the callers clamp it to 0...1), set as the nearest of the device's own
    // levels when the helper says them. No sneak peek of its own: the bar that asked shows it,
    // unless the device took another level than the bar's, which the sneak peek then shows.
    void setBrightness(double level);
};

// The keyboard backlight. It has no absolute setter.
class KeyboardBacklightManager final : public HelperLevelManager {
    Q_OBJECT
public:
    // Reads the level on the next turn of the event loop.
    explicit KeyboardBacklightManager(Collaborators collaborators, QObject *parent = nullptr);
    ~KeyboardBacklightManager() override;

};

#pragma once

namespace pelmora {

// The desktop's own settings, opened on one page.
// cameraPrivacy: which programs may use the camera; only some desktops have such a page.
enum class SettingsPane { sound, displays, keyboard, power, cameraPrivacy };

// Opens the desktop's settings program on a page.
class SystemSettings {
public:
    virtual ~SystemSettings() = default;
    // Starts the desktop's settings on `pane`. False, with a "⚠️ " line, when the desktop
    // has no settings program we know how to start.
    virtual bool open(SettingsPane pane) = 0;
};

// Whether the desktop asks for a sound as feedback when a key changes the volume.
class InputFeedbackSetting {
public:
    virtual ~InputFeedbackSetting() = default;
    // Read at the moment of asking: the user may have changed it since the last time.
    virtual bool volumeFeedbackEnabled() = 0;
};

} // namespace pelmora

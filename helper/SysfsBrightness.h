#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace helper {

// One brightness device of the kernel's: a screen backlight under class/backlight or a
// keyboard LED under class/leds, below a sysfs root (/sys, or a fixture tree in tests).
struct SysfsDevice {
    QString subsystem; // "backlight" or "leds": the names logind's SetBrightness takes
    QString name;      // the device's folder name
    QString folder;
    QString levelFile; // what is read: actual_brightness for a backlight, brightness for a LED
    std::uint32_t max = 0;

    // The level now, 0...1; none when the file cannot be read.
    std::optional<double> level() const;
    // Writes `value` to the brightness file; false when this process may not (the usual
    // case for a user: the file is root's, and logind writes it for the session instead).
    bool write(std::uint32_t value) const;
};

// The screen's backlight: by type firmware before platform before raw (the firmware's own
// control knows the panel best; raw is the bare register), by name within a type.
std::optional<SysfsDevice> findScreenBacklight(const QString &sysfsRoot);
// The keyboard's backlight: the first LED named "<device>::kbd_backlight" (or with a colour
// between the colons), by name.
std::optional<SysfsDevice> findKeyboardBacklight(const QString &sysfsRoot);

} // namespace helper

#pragma once

#include "helper/RandrBacklight.h"
#include "helper/SysfsBrightness.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace helper {

// The screen's and the keyboard's brightness. Each device is looked for once, on its first
// use, and kept for the life of the process; its value is read anew at every call.
//
// A set writes the device's brightness file when this process may, and otherwise asks
// logind to (SetBrightness on the caller's session, which the session's owner may use
// without any privilege). The screen falls back to the X server's backlight property when
// the kernel shows no backlight device at all.
class BrightnessBackends {
public:
    // `systemBus` gives the bus that logind is on; called once, on the first set that needs it.
    BrightnessBackends(QString sysfsRoot, std::function<QDBusConnection()> systemBus);
    ~BrightnessBackends();

    // A set's answer: done or not at once, or logind's reply still to come (true when it
    // finishes without an error).
    using SetResult = std::variant<bool, QDBusPendingCall>;

    bool isScreenAvailable();
    std::optional<double> screenLevel();
    SetResult setScreen(double level);
    // The device's steps above off; 0 without a device.
    std::uint32_t screenSteps();

    bool isKeyboardAvailable();
    std::optional<double> keyboardLevel();
    SetResult setKeyboard(double level);
    std::uint32_t keyboardSteps();

private:
    struct Screen {
        std::optional<SysfsDevice> device;
        std::unique_ptr<RandrBacklight> randr;
    };
    Screen &screen();
    const std::optional<SysfsDevice> &keyboard();
    SetResult setDevice(const SysfsDevice &device, double level);
    QDBusConnection &systemBus();

    QString m_sysfsRoot;
    std::function<QDBusConnection()> m_systemBusFactory;
    std::optional<Screen> m_screen;
    std::optional<std::optional<SysfsDevice>> m_keyboard;
    std::optional<QDBusConnection> m_systemBus;
};

} // namespace helper

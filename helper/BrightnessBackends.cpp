#include "helper/BrightnessBackends.h"

#include "helper/BrightnessLevel.h"

#include <QDBusMessage>

#include <algorithm>
#include <cmath>

namespace helper {

namespace {

// logind answers at once when it is there; a set must not hang the helper for long when
// it is not.
constexpr int logindTimeoutMs = 5000;

} // namespace

BrightnessBackends::BrightnessBackends(QString sysfsRoot, std::function<QDBusConnection()> systemBus)
    : m_sysfsRoot(std::move(sysfsRoot)), m_systemBusFactory(std::move(systemBus))
{
}

BrightnessBackends::~BrightnessBackends() = default;

BrightnessBackends::Screen &BrightnessBackends::screen()
{
    if (!m_screen) {
        m_screen.emplace();
        m_screen->device = findScreenBacklight(m_sysfsRoot);
        if (!m_screen->device)
            m_screen->randr = RandrBacklight::open();
    }
    return *m_screen;
}

const std::optional<SysfsDevice> &BrightnessBackends::keyboard()
{
    if (!m_keyboard)
        m_keyboard.emplace(findKeyboardBacklight(m_sysfsRoot));
    return *m_keyboard;
}

QDBusConnection &BrightnessBackends::systemBus()
{
    if (!m_systemBus)
        m_systemBus.emplace(m_systemBusFactory());
    return *m_systemBus;
}

bool BrightnessBackends::isScreenAvailable()
{
    return screenLevel().has_value();
}

std::optional<double> BrightnessBackends::screenLevel()
{
    Screen &s = screen();
    if (s.device)
        return s.device->level();
    if (s.randr)
        return s.randr->level();
    return std::nullopt;
}

BrightnessBackends::SetResult BrightnessBackends::setScreen(double level)
{
    Screen &s = screen();
    if (s.device)
        return setDevice(*s.device, level);
    if (s.randr && std::isfinite(level))
        return s.randr->setLevel(std::clamp(level, 0.0, 1.0));
    return false;
}

bool BrightnessBackends::isKeyboardAvailable()
{
    return keyboard().has_value();
}

std::uint32_t BrightnessBackends::screenSteps()
{
    Screen &s = screen();
    if (s.device)
        return s.device->max;
    if (s.randr)
        return s.randr->steps();
    return 0;
}

std::uint32_t BrightnessBackends::keyboardSteps()
{
    const std::optional<SysfsDevice> &device = keyboard();
    return device ? device->max : 0;
}

std::optional<double> BrightnessBackends::keyboardLevel()
{
    const std::optional<SysfsDevice> &device = keyboard();
    return device ? device->level() : std::nullopt;
}

BrightnessBackends::SetResult BrightnessBackends::setKeyboard(double level)
{
    const std::optional<SysfsDevice> &device = keyboard();
    return device ? setDevice(*device, level) : SetResult(false);
}

BrightnessBackends::SetResult BrightnessBackends::setDevice(const SysfsDevice &device, double level)
{
    const std::optional<std::uint32_t> value = deviceValue(level, device.max);
    if (!value)
        return false;
    if (device.write(*value))
        return true;
    QDBusConnection &bus = systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    call << device.subsystem << device.name << uint(*value);
    return bus.asyncCall(call, logindTimeoutMs);
}

} // namespace helper

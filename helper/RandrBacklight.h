#pragma once

#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace helper {

// The screen's brightness as the X server's output property "Backlight" (older drivers say
// "BACKLIGHT"): the way left when the kernel shows no backlight device but the video driver
// drives the panel itself. The primary output is asked first.
class RandrBacklight {
public:
    // None without a reachable X display or without an output that has the property.
    static std::unique_ptr<RandrBacklight> open();
    ~RandrBacklight();
    RandrBacklight(const RandrBacklight &) = delete;
    RandrBacklight &operator=(const RandrBacklight &) = delete;

    std::optional<double> level() const;
    // `level` is already held to 0...1.
    bool setLevel(double level) const;
    std::uint32_t steps() const { return std::uint32_t(m_maximum - m_minimum); }

private:
    RandrBacklight() = default;

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_output = 0;
    std::uint32_t m_property = 0;
    std::int32_t m_minimum = 0;
    std::int32_t m_maximum = 0;
};

} // namespace helper

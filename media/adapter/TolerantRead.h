#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace adapter {

// sd-bus refuses every string that holds a Unicode noncharacter (U+FDD0..U+FDEF, and U+xFFFE,
// U+xFFFF in every plane), and cannot skip it either: the rest of such a message is lost. The
// bus itself passes them on, and players do send them in titles. This reads a player's
// properties once more through GIO's D-Bus reader, which takes them, and hands back the same
// values as an sd-bus message with the noncharacters replaced by U+FFFD, for the usual readers.
//
// GIO is loaded on the first such read only, and its connection to the bus of `bus` is opened
// then and kept. The call blocks for at most `timeoutUs`.
class TolerantReader {
public:
    explicit TolerantReader(sd_bus *bus);
    ~TolerantReader();
    TolerantReader(const TolerantReader &) = delete;
    TolerantReader &operator=(const TolerantReader &) = delete;

    // org.freedesktop.DBus.Properties.GetAll(`interface`) of `path` at `destination`, as a
    // message that holds the a{sv} and is ready to be read; null when the read failed.
    sd_bus_message *getAll(const char *destination, const char *path, const char *interface, uint64_t timeoutUs);

private:
    bool connect();

    sd_bus *m_bus;
    void *m_connection = nullptr; // GDBusConnection
    bool m_failed = false;        // GIO would not load: not tried again
};

// `text` (well-formed UTF-8) with every noncharacter replaced by U+FFFD.
std::string withoutNoncharacters(std::string_view text);

} // namespace adapter

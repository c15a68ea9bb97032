/*
 * Re-reads a player's properties over a second bus connection and rebuilds them as a message
 * sd-bus can iterate. getAll() first has connect() look up GIO's functions and open or reuse that
 * connection, then makes a blocking GetAll call. The reply tree goes to appendValue(), which
 * recurses through it and writes each value into a fresh sd-bus message, passing strings through
 * withoutNoncharacters() on the way. That message must be sealed and rewound before it is handed
 * out. Failures along this path come back as null, with the GIO references released.
 */
#include "media/adapter/TolerantRead.h"

#include "platform/Utf8Json.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <dlfcn.h>

namespace adapter {

namespace {

// GIO's calls, looked up when GIO is first needed: the adapter runs all session long, and
// most sessions never meet a noncharacter.
struct Gio {
// One list drives two expansions: the member pointers and their lookup in load(). A GIO function
// used below must be added here, spelled exactly as the library exports it, because the name also
// becomes the dlsym() string.
#define PELMORA_GIO_CALLS(X)                                                                                        \
    X(g_dbus_connection_new_for_address_sync)                                                                      \
    X(g_dbus_connection_call_sync)                                                                                 \
    X(g_dbus_connection_is_closed)                                                                                 \
    X(g_object_unref)                                                                                              \
    X(g_error_free)                                                                                                \
    X(g_variant_new_tuple)                                                                                         \
    X(g_variant_new_string)                                                                                        \
    X(g_variant_type_new)                                                                                          \
    X(g_variant_type_free)                                                                                         \
    X(g_variant_get_type_string)                                                                                   \
    X(g_variant_n_children)                                                                                        \
    X(g_variant_get_child_value)                                                                                   \
    X(g_variant_get_variant)                                                                                       \
    X(g_variant_get_boolean)                                                                                       \
    X(g_variant_get_byte)                                                                                          \
    X(g_variant_get_int16)                                                                                         \
    X(g_variant_get_uint16)                                                                                        \
    X(g_variant_get_int32)                                                                                         \
    X(g_variant_get_uint32)                                                                                        \
    X(g_variant_get_int64)                                                                                         \
    X(g_variant_get_uint64)                                                                                        \
    X(g_variant_get_double)                                                                                        \
    X(g_variant_get_string)                                                                                        \
    X(g_variant_unref)
// decltype takes the signature from GIO's header without calling or linking the function, so the
// program needs no link-time dependency on the library.
#define PELMORA_GIO_MEMBER(name) decltype(&::name) name = nullptr;
    PELMORA_GIO_CALLS(PELMORA_GIO_MEMBER)
#undef PELMORA_GIO_MEMBER

    bool load()
    {
        // Kept for the rest of the run: what it set up stays in use.
        void *library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        bool all = true;
// One missing symbol turns `all` false for good, so a partly filled table is never handed out by
// gio().
#define PELMORA_GIO_LOOKUP(name)                                                                                   \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                                                \
    all = all && name;
        PELMORA_GIO_CALLS(PELMORA_GIO_LOOKUP)
#undef PELMORA_GIO_LOOKUP
        return all;
    }
#undef PELMORA_GIO_CALLS
};

// The table is filled once, on the first call, and the outcome sticks: after a failed load every
// later call returns null too.
const Gio *gio()
{
    static Gio calls;
    static const bool loaded = calls.load();
    return loaded ? &calls : nullptr;
}

bool isNoncharacter(char32_t c)
{
    // The mask drops the lowest bit and the plane, so one test covers the last two code points of
    // each plane: 0x1FFFF & 0xFFFE is 0xFFFE, a match. The replacement U+FFFD gives 0xFFFC and
    // does not match.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Appends GIO's value `v` to `m` as the same D-Bus value. Strings lose their noncharacters.
int appendValue(const Gio &g, sd_bus_message *m, GVariant *v)
{
    const char *type = g.g_variant_get_type_string(v);
    switch (type[0]) {
    case 'b': {
        // sd-bus reads a 'b' through an int pointer, so the value must sit in a full int, not a
        // C++ bool.
        const int b = g.g_variant_get_boolean(v) ? 1 : 0;
        return sd_bus_message_append_basic(m, 'b', &b);
    }
    case 'y': {
        const uint8_t y = g.g_variant_get_byte(v);
        return sd_bus_message_append_basic(m, 'y', &y);
    }
    case 'n': {
        const int16_t n = g.g_variant_get_int16(v);
        return sd_bus_message_append_basic(m, 'n', &n);
    }
    case 'q': {
        const uint16_t q = g.g_variant_get_uint16(v);
        return sd_bus_message_append_basic(m, 'q', &q);
    }
    case 'i': {
        const int32_t i = g.g_variant_get_int32(v);
        return sd_bus_message_append_basic(m, 'i', &i);
    }
    case 'u': {
        const uint32_t u = g.g_variant_get_uint32(v);
        return sd_bus_message_append_basic(m, 'u', &u);
    }
    case 'x': {
        const int64_t x = g.g_variant_get_int64(v);
        return sd_bus_message_append_basic(m, 'x', &x);
    }
    case 't': {
        const uint64_t t = g.g_variant_get_uint64(v);
        return sd_bus_message_append_basic(m, 't', &t);
    }
    case 'd': {
        const double d = g.g_variant_get_double(v);
        return sd_bus_message_append_basic(m, 'd', &d);
    }
    case 's':
    case 'o':
    case 'g': {
        gsize size = 0;
        const char *s = g.g_variant_get_string(v, &size);
        // `text` has to outlive the append below, which reads it through c_str(). Object paths and
        // signatures are plain ASCII and pass unchanged.
        const std::string text = withoutNoncharacters(std::string_view(s, size));
        return sd_bus_message_append_basic(m, type[0], text.c_str());
    }
    case 'v': {
        GVariant *inner = g.g_variant_get_variant(v);
        // A variant's container is opened with the signature of the value inside it. On an error
        // the container stays open, and getAll() drops the whole message.
        int r = sd_bus_message_open_container(m, 'v', g.g_variant_get_type_string(inner));
        if (r >= 0)
            r = appendValue(g, m, inner);
        if (r >= 0)
            r = sd_bus_message_close_container(m);
        g.g_variant_unref(inner);
        return r;
    }
    case 'a':
    case '(':
    case '{': {
        const std::string whole = type;
        const char container = whole[0] == 'a' ? 'a' : whole[0] == '(' ? 'r' : 'e';
        // sd-bus wants the container kind and its contents apart: "a{sv}" becomes 'a' with "{sv}",
        // "{sv}" becomes 'e' with "sv", and "(ii)" becomes 'r' with "ii".
        const std::string contents = container == 'a' ? whole.substr(1) : whole.substr(1, whole.size() - 2);
        int r = sd_bus_message_open_container(m, container, contents.c_str());
        const gsize n = g.g_variant_n_children(v);
        // An empty array skips the loop but is still opened and closed, which keeps its element
        // type in the signature. Each child is a reference of its own, released even when
        // appending it failed.
        for (gsize i = 0; r >= 0 && i < n; ++i) {
            GVariant *child = g.g_variant_get_child_value(v, i);
            r = appendValue(g, m, child);
            g.g_variant_unref(child);
        }
        if (r >= 0)
            r = sd_bus_message_close_container(m);
        return r;
    }
    default:
        return -EOPNOTSUPP; // file descriptors and maybe-types: no player property has them
    }
}

} // namespace

std::string withoutNoncharacters(std::string_view text)
{
    std::string out;
    // Everything before `copied` is already in `out`. For "a", U+FFFE, "b", the match at 1 appends
    // "a" and the replacement and sets `copied` to 4; the tail "b" follows after the loop.
    size_t copied = 0;
    for (size_t i = 0; i < text.size();) {
        // GLib's strings are well-formed; an ill-formed part is left for the JSON writer.
        size_t bad = 0;
        const size_t length = pelmora::utf8SequenceLength(text.substr(i), &bad);
        if (length == 0) {
            // `bad` must be at least 1 here, or the loop would not advance. `copied` stays put, so
            // these bytes are kept as they are.
            i += bad;
            continue;
        }
        // The lowest noncharacter, U+FDD0, already takes three bytes in UTF-8, so shorter
        // sequences need no decoding.
        if (length >= 3 && isNoncharacter(pelmora::utf8CodePoint(text.substr(i), length))) {
            out.append(text.substr(copied, i - copied));
            out += "\xEF\xBF\xBD";
            copied = i + length;
        }
        i += length;
    }
    // A replacement moves `copied` to 3 or more, so 0 means none was found.
    if (copied == 0)
        return std::string(text);
    out.append(text.substr(copied));
    return out;
}

TolerantReader::TolerantReader(sd_bus *bus) : m_bus(sd_bus_ref(bus)) {}

TolerantReader::~TolerantReader()
{
    // A connection is only ever stored after gio() succeeded, so the table is there.
    if (m_connection)
        gio()->g_object_unref(m_connection);
    sd_bus_unref(m_bus);
}

bool TolerantReader::connect()
{
    // Only a failed load is remembered. A missing address or a refused connection is tried again
    // on the next read.
    if (m_failed)
        return false;
    const Gio *g = gio();
    if (!g) {
        m_failed = true;
        return false;
    }
    auto *connection = static_cast<GDBusConnection *>(m_connection);
    if (connection && !g->g_dbus_connection_is_closed(connection))
        return true;
    if (connection)
        g->g_object_unref(connection);
    // Cleared before the early return below, so that the destructor cannot release the old
    // connection a second time.
    m_connection = nullptr;
    const char *address = nullptr;
    if (sd_bus_get_address(m_bus, &address) < 0 || !address)
        return false;
    GError *error = nullptr;
    // The two flags make GIO authenticate as a client and register with the message bus, which a
    // connection needs before it can call other names there.
    m_connection = g->g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error)
        g->g_error_free(error);
    return m_connection != nullptr;
}

sd_bus_message *TolerantReader::getAll(const char *destination, const char *path, const char *interface,
                                       uint64_t timeoutUs)
{
    if (!connect())
        return nullptr;
    const Gio &g = *gio();
    // A new GVariant is floating: the tuple takes over the string and the call takes over the
    // tuple, so neither is released here.
    GVariant *argument = g.g_variant_new_string(interface);
    // With an expected type given, GIO turns a reply of any other shape into an error, so child 0
    // below is certain to be the a{sv}.
    GVariantType *replyType = g.g_variant_type_new("(a{sv})");
    GError *error = nullptr;
    // Microseconds become whole milliseconds, rounded down but at least 1: 400 gives 1, 2500 gives
    // 2. The call takes an int, so larger values are capped at G_MAXINT instead of wrapping
    // negative, where -1 means the default timeout.
    const uint64_t timeoutMs = std::max<uint64_t>(1, timeoutUs / 1000);
    GVariant *reply = g.g_dbus_connection_call_sync(
        static_cast<GDBusConnection *>(m_connection), destination, path, "org.freedesktop.DBus.Properties", "GetAll",
        g.g_variant_new_tuple(&argument, 1), replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        timeoutMs > uint64_t(G_MAXINT) ? G_MAXINT : int(timeoutMs), nullptr, &error);
    g.g_variant_type_free(replyType);
    if (error)
        g.g_error_free(error);
    if (!reply)
        return nullptr;

    // Any message will do to hold the values: it is only read here, never sent.
    sd_bus_message *m = nullptr;
    GVariant *properties = g.g_variant_get_child_value(reply, 0);
    int r = sd_bus_message_new_method_call(m_bus, &m, nullptr, path, "org.freedesktop.DBus.Properties", "GetAll");
    if (r >= 0)
        r = appendValue(g, m, properties);
    // sd-bus reads only sealed messages. The serial just has to be nonzero, as this message is not
    // sent.
    if (r >= 0)
        r = sd_bus_message_seal(m, 1, 0);
    // Puts the read position at the start of the message, so the caller's first read enters the
    // a{sv}.
    if (r >= 0)
        r = sd_bus_message_rewind(m, 1);
    g.g_variant_unref(properties);
    g.g_variant_unref(reply);
    // The unref returns null, which makes a half-built message the null result. Otherwise the
    // caller owns the one reference.
    if (r < 0)
        m = sd_bus_message_unref(m);
    return m;
}

} // namespace adapter

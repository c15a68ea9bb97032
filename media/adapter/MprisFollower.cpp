#include "media/adapter/MprisFollower.h"

#include "media/adapter/JsonLine.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace adapter {

namespace {

// Every MPRIS player lives at this path, under this name prefix. (The island's own table of
// these names is Qt's; the adapter keeps its own copy of the few it needs.)
constexpr const char *mprisObjectPath = "/org/mpris/MediaPlayer2";
constexpr std::string_view mprisBusNamePrefix = "org.mpris.MediaPlayer2.";
constexpr const char *mprisRootInterface = "org.mpris.MediaPlayer2";
constexpr const char *mprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char *propertiesInterface = "org.freedesktop.DBus.Properties";

constexpr uint64_t msec = 1000;
// A line that waits for the position waits no longer than this for a followed player that hangs.
constexpr uint64_t positionTimeoutUs = 1000 * msec;
// At start the players there answer first, so that the playing one is chosen rather than
// whichever answered first; one that keeps silent holds the first line no longer than this.
constexpr uint64_t startupGraceUs = 250 * msec;
// A player that took too long over its first read is asked again this many times, each
// time with twice the time the try before had.
constexpr int firstReadRetries = 3;

bool isPlayerName(std::string_view name)
{
    return name.starts_with(mprisBusNamePrefix);
}

// Whether an application id from outside (a player's DesktopEntry) is one the island uses,
// by the island's own rule, which it checks again on its side:
// letters, digits, ".", "_" and "-", nothing that could climb out of a folder (no leading
// ".", no "..").
bool isPlainDesktopEntryId(std::string_view id)
{
    if (id.empty() || id.size() > 255 || id.front() == '.' || id.find("..") != std::string_view::npos)
        return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
    });
}

// At most MprisFollower::maxTextBytes of well-formed UTF-8, cut between characters. Only the
// start that can survive the cut is looked at: a player may send megabytes.
std::string bounded(std::string_view text)
{
    constexpr size_t max = MprisFollower::maxTextBytes;
    const std::string valid = validUtf8(text.substr(0, max + 3));
    return std::string(cutUtf8(valid, max));
}

// --- Reading values out of messages. Each reader consumes exactly one complete value, and
// a value of a type we do not take is skipped and leaves the target as it was.

bool isNumberType(char t)
{
    return t == SD_BUS_TYPE_BYTE || t == SD_BUS_TYPE_INT16 || t == SD_BUS_TYPE_UINT16 || t == SD_BUS_TYPE_INT32
        || t == SD_BUS_TYPE_UINT32 || t == SD_BUS_TYPE_INT64 || t == SD_BUS_TYPE_UINT64 || t == SD_BUS_TYPE_DOUBLE;
}

// A basic value of type `t` as a double.
int readNumber(sd_bus_message *m, char t, double *out)
{
    union {
        uint8_t y;
        int16_t n;
        uint16_t q;
        int32_t i;
        uint32_t u;
        int64_t x;
        uint64_t tt;
        double d;
    } v{};
    const int r = sd_bus_message_read_basic(m, t, &v);
    if (r < 0)
        return r;
    switch (t) {
    case SD_BUS_TYPE_BYTE: *out = v.y; break;
    case SD_BUS_TYPE_INT16: *out = v.n; break;
    case SD_BUS_TYPE_UINT16: *out = v.q; break;
    case SD_BUS_TYPE_INT32: *out = v.i; break;
    case SD_BUS_TYPE_UINT32: *out = v.u; break;
    case SD_BUS_TYPE_INT64: *out = double(v.x); break;
    case SD_BUS_TYPE_UINT64: *out = double(v.tt); break;
    default: *out = v.d; break;
    }
    return r;
}

// The next value, which must be a variant: its contents are handed to `read` with their
// signature, and skipped when `read` leaves them.
template<typename Read>
int readVariant(sd_bus_message *m, Read read)
{
    const char *contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r <= 0)
        return r < 0 ? r : -EBADMSG;
    const std::string signature = contents ? contents : "";
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, signature.c_str());
    if (r <= 0)
        return r < 0 ? r : -EBADMSG;
    r = read(signature);
    if (r == 0)
        r = sd_bus_message_skip(m, nullptr);
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(m);
}

// Readers for readVariant: 1 when they consumed the value, 0 to have it skipped.
int readText(sd_bus_message *m, const std::string &sig, std::string *out)
{
    if (sig != "s" && sig != "o" && sig != "g")
        return 0;
    const char *s = nullptr;
    const int r = sd_bus_message_read_basic(m, sig[0], &s);
    if (r < 0)
        return r;
    *out = s ? s : "";
    return 1;
}

int readNumberValue(sd_bus_message *m, const std::string &sig, std::optional<double> *out)
{
    if (sig.size() != 1 || !isNumberType(sig[0]))
        return 0;
    double d = 0;
    const int r = readNumber(m, sig[0], &d);
    if (r < 0)
        return r;
    // Non-finite values read as missing.
    *out = std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    return 1;
}

int readBool(sd_bus_message *m, const std::string &sig, std::optional<bool> *out)
{
    if (sig != "b")
        return 0;
    int b = 0;
    const int r = sd_bus_message_read_basic(m, SD_BUS_TYPE_BOOLEAN, &b);
    if (r < 0)
        return r;
    *out = b != 0;
    return 1;
}

int readStrings(sd_bus_message *m, const std::string &sig, std::vector<std::string> *out)
{
    if (sig == "s") { // some players send one artist as a plain string
        std::string one;
        const int r = readText(m, sig, &one);
        if (r > 0)
            *out = {std::move(one)};
        return r;
    }
    if (sig != "as")
        return 0;
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s");
    if (r <= 0)
        return r < 0 ? r : -EBADMSG;
    out->clear();
    const char *s = nullptr;
    while ((r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &s)) > 0)
        out->emplace_back(s);
    if (r < 0)
        return r;
    r = sd_bus_message_exit_container(m);
    return r < 0 ? r : 1;
}

// Iterates a{sv}: `entry` gets each key with the message at its variant, and must consume it.
template<typename Entry>
int readDictionary(sd_bus_message *m, Entry entry)
{
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r <= 0)
        return r < 0 ? r : -EBADMSG;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char *key = nullptr;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &key);
        if (r < 0)
            return r;
        r = entry(std::string_view(key));
        if (r < 0)
            return r;
        r = sd_bus_message_exit_container(m);
        if (r < 0)
            return r;
    }
    if (r < 0)
        return r;
    return sd_bus_message_exit_container(m);
}

int readMetadata(sd_bus_message *m, const std::string &sig, MprisFollower::Metadata *out)
{
    if (sig != "a{sv}")
        return 0;
    MprisFollower::Metadata metadata;
    const int r = readDictionary(m, [&](std::string_view key) {
        return readVariant(m, [&](const std::string &s) -> int {
            if (key == "xesam:title")
                return readText(m, s, &metadata.title);
            if (key == "xesam:artist")
                return readStrings(m, s, &metadata.artists);
            if (key == "xesam:album")
                return readText(m, s, &metadata.album);
            if (key == "mpris:trackid")
                return readText(m, s, &metadata.trackId);
            if (key == "mpris:artUrl")
                return readText(m, s, &metadata.artUrl);
            if (key == "mpris:length")
                return readNumberValue(m, s, &metadata.lengthUs);
            return 0;
        });
    });
    if (r < 0)
        return r;
    *out = std::move(metadata);
    return 1;
}

// The message at a variant holding the player property `key`.
int readPlayerProperty(sd_bus_message *m, std::string_view key, MprisFollower::PlayerState *state)
{
    return readVariant(m, [&](const std::string &sig) -> int {
        if (key == "PlaybackStatus" || key == "LoopStatus") {
            std::string text;
            const int r = readText(m, sig, &text);
            if (r > 0)
                (key == "PlaybackStatus" ? state->playbackStatus : state->loopStatus) = std::move(text);
            return r;
        }
        if (key == "Rate")
            return readNumberValue(m, sig, &state->rate);
        if (key == "Volume")
            return readNumberValue(m, sig, &state->volume);
        if (key == "Shuffle")
            return readBool(m, sig, &state->shuffle);
        if (key == "CanSeek")
            return readBool(m, sig, &state->canSeek);
        if (key == "Metadata") {
            const int r = readMetadata(m, sig, &state->metadata);
            if (r > 0)
                state->metadataKnown = true;
            return r;
        }
        return 0;
    });
}

void forgetPlayerProperty(std::string_view key, MprisFollower::PlayerState *state)
{
    if (key == "PlaybackStatus")
        state->playbackStatus.reset();
    else if (key == "LoopStatus")
        state->loopStatus.reset();
    else if (key == "Rate")
        state->rate.reset();
    else if (key == "Volume")
        state->volume.reset();
    else if (key == "Shuffle")
        state->shuffle.reset();
    else if (key == "CanSeek")
        state->canSeek.reset();
    else if (key == "Metadata")
        state->metadata = {};
}

std::string join(const std::vector<std::string> &parts, std::string_view separator)
{
    std::string out;
    for (const std::string &part : parts) {
        if (&part != &parts.front())
            out += separator;
        out += part;
        if (out.size() > MprisFollower::maxTextBytes + 3)
            break; // cut later anyway
    }
    return out;
}

// Reads a local artwork file: regular files only (a FIFO or a device would block or never
// end), and not beyond the cap, also when the file grows while it is read.
std::string readArtworkFile(const std::string &path)
{
    constexpr size_t max = MprisFollower::maxArtworkBytes;
    const pelmora::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0)
        return {};
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size_t(st.st_size) <= max) {
        data.resize(size_t(st.st_size) + 1); // a byte more: the end shows as a short read
        size_t got = 0;
        for (;;) {
            if (got == data.size()) {
                if (got > max)
                    break;
                data.resize(std::min(got * 2, max + 1));
            }
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        if (got > max)
            release(data);
        else
            data.resize(got);
    }
    return data;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
           });
}

// The local path of a file URL ("file:///a%20b.png", "file://localhost/a.png"); none for any
// other URL or a remote host.
std::optional<std::string> localFileOf(std::string_view url)
{
    if (!startsWithNoCase(url, "file://"))
        return std::nullopt;
    url.remove_prefix(7);
    if (startsWithNoCase(url, "localhost/"))
        url.remove_prefix(9);
    if (!url.starts_with('/'))
        return std::nullopt;
    url = url.substr(0, url.find_first_of("?#"));
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() + 0 && hexValue(url[i + 1]) >= 0 && hexValue(url[i + 2]) >= 0) {
            path += char(hexValue(url[i + 1]) << 4 | hexValue(url[i + 2]));
            i += 2;
        } else {
            path += url[i];
        }
    }
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

bool isHttpUrl(std::string_view url)
{
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

} // namespace

MprisFollower::MprisFollower(sd_bus *bus, sd_event *event, std::function<void(std::string &)> write,
                             std::string artworkFetchProgram, uint64_t callTimeoutUs)
    : m_bus(sd_bus_ref(bus)),
      m_event(sd_event_ref(event)),
      m_write(std::move(write)),
      m_callTimeoutUs(callTimeoutUs),
      m_fetcher(event, std::move(artworkFetchProgram), maxArtworkBytes),
      m_tolerant(bus)
{
}

MprisFollower::~MprisFollower()
{
    m_fetcher.cancel();
    m_startupTimer = sd_event_source_disable_unref(m_startupTimer);
    for (sd_bus_slot *slot : m_matches)
        sd_bus_slot_unref(slot);
    sd_bus_unref(m_bus);
    sd_event_unref(m_event);
}

bool MprisFollower::start()
{
    // Subscribed before the players are listed, so that none slips between the two.
    const struct {
        const char *rule;
        sd_bus_message_handler_t handler;
    } matches[] = {
        {"type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
         "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'",
         &MprisFollower::onNameOwnerChanged},
        // Any sender: the handlers map the sender's unique name back to a player.
        {"type='signal',path='/org/mpris/MediaPlayer2',interface='org.freedesktop.DBus.Properties',"
         "member='PropertiesChanged'",
         &MprisFollower::onPropertiesChanged},
        {"type='signal',path='/org/mpris/MediaPlayer2',interface='org.mpris.MediaPlayer2.Player',member='Seeked'",
         &MprisFollower::onSeeked},
    };
    for (const auto &match : matches) {
        sd_bus_slot *slot = nullptr;
        if (sd_bus_add_match(m_bus, &slot, match.rule, match.handler, this) < 0)
            return false;
        m_matches.push_back(slot);
    }

    sd_bus_message *reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListNames", &error, &reply, "");
    sd_bus_error_free(&error);
    if (r < 0)
        return false;
    std::vector<std::string> names;
    char **list = nullptr;
    r = sd_bus_message_read_strv(reply, &list);
    sd_bus_message_unref(reply);
    if (r < 0)
        return false;
    for (char **name = list; name && *name; ++name) {
        if (isPlayerName(*name))
            names.emplace_back(*name);
        free(*name);
    }
    free(list);
    std::ranges::sort(names);

    m_startingUp = true;
    for (const std::string &name : names) {
        sd_bus_message *ownerReply = nullptr;
        const char *owner = nullptr;
        if (sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", nullptr, &ownerReply, "s", name.c_str())
                >= 0
            && sd_bus_message_read(ownerReply, "s", &owner) >= 0) {
            addPlayer(name, owner, true);
        }
        sd_bus_message_unref(ownerReply);
    }
    if (m_players.empty()) {
        m_startingUp = false;
    } else {
        sd_event_add_time_relative(
            m_event, &m_startupTimer, CLOCK_MONOTONIC, startupGraceUs, msec,
            [](sd_event_source *, uint64_t, void *self) {
                auto *f = static_cast<MprisFollower *>(self);
                f->m_startupTimer = sd_event_source_disable_unref(f->m_startupTimer);
                f->endStartup();
                return 0;
            },
            this);
    }
    return true;
}

void MprisFollower::call(sd_bus_message *message, uint64_t timeoutUs, std::function<void(sd_bus_message *)> done,
                         std::function<void()> timedOut)
{
    struct Pending {
        std::function<void(sd_bus_message *)> done;
        std::function<void()> timedOut;
    };
    auto *callback = new Pending{std::move(done), std::move(timedOut)};
    sd_bus_slot *slot = nullptr;
    const int r = sd_bus_call_async(
        m_bus, &slot, message,
        [](sd_bus_message *reply, void *userdata, sd_bus_error *) {
            const auto *pending = static_cast<Pending *>(userdata);
            // sd-bus answers a call past its deadline with a NoReply error of its own.
            if (pending->timedOut && sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NO_REPLY))
                pending->timedOut();
            else
                pending->done(sd_bus_message_is_method_error(reply, nullptr) ? nullptr : reply);
            return 0;
        },
        callback, timeoutUs);
    sd_bus_message_unref(message);
    if (r < 0) {
        // Not sent (the bus is gone): answered as a failure, on a later turn like any reply.
        delete callback;
        return;
    }
    // The bus owns the call until its reply or deadline; the callback goes with it.
    sd_bus_slot_set_destroy_callback(slot, [](void *userdata) { delete static_cast<Pending *>(userdata); });
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
}

void MprisFollower::getProperty(const std::string &busName, const char *interface, const char *property,
                                uint64_t timeoutUs, std::function<void(sd_bus_message *)> done)
{
    sd_bus_message *message = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &message, busName.c_str(), mprisObjectPath, propertiesInterface, "Get")
            < 0
        || sd_bus_message_append(message, "ss", interface, property) < 0) {
        sd_bus_message_unref(message);
        return;
    }
    call(message, timeoutUs, std::move(done));
}

std::optional<MprisFollower::PlayerState> MprisFollower::readAllTolerantly(const Player &player)
{
    sd_bus_message *reply = m_tolerant.getAll(player.owner.c_str(), mprisObjectPath, mprisPlayerInterface, m_callTimeoutUs);
    if (!reply)
        return std::nullopt;
    PlayerState state;
    const int r = readDictionary(reply, [&](std::string_view key) { return readPlayerProperty(reply, key, &state); });
    sd_bus_message_unref(reply);
    if (r < 0)
        return std::nullopt;
    state.metadataKnown = true; // the whole state, track or none
    return state;
}

void MprisFollower::getAllProperties(const std::string &busName, uint64_t timeoutUs,
                                     std::function<void(sd_bus_message *)> done, std::function<void()> timedOut)
{
    sd_bus_message *message = nullptr;
    if (sd_bus_message_new_method_call(m_bus, &message, busName.c_str(), mprisObjectPath, propertiesInterface,
                                       "GetAll")
            < 0
        || sd_bus_message_append(message, "s", mprisPlayerInterface) < 0) {
        sd_bus_message_unref(message);
        return;
    }
    call(message, timeoutUs, std::move(done), std::move(timedOut));
}

void MprisFollower::endStartup()
{
    if (!m_startingUp)
        return;
    m_startingUp = false;
    m_startupTimer = sd_event_source_disable_unref(m_startupTimer);
    // Those playing already count as started in name order, as if read one after another.
    for (auto &[name, p] : m_players) {
        const bool wasInitial = std::exchange(p.initial, false);
        if (wasInitial && p.unanswered == 0 && p.startedPlaying == 0 && p.state.playing())
            markPlaying(p);
    }
    followBest();
}

void MprisFollower::addPlayer(const std::string &busName, const std::string &owner, bool initial)
{
    Player player;
    player.busName = busName;
    player.owner = owner;
    player.serial = ++m_serials;
    player.unanswered = 2;
    player.initial = initial;
    m_players.insert_or_assign(busName, std::move(player));
    const uint64_t serial = m_serials;

    readFirstState(busName, serial, 0);
    getProperty(busName, mprisRootInterface, "DesktopEntry", m_callTimeoutUs, [this, busName, serial](sd_bus_message *reply) {
        const auto it = m_players.find(busName);
        if (it == m_players.end() || it->second.serial != serial)
            return;
        if (reply) {
            std::string entry;
            if (readVariant(reply, [&](const std::string &sig) { return readText(reply, sig, &entry); }) >= 0)
                it->second.desktopEntry = std::move(entry);
        }
        onFirstReadDone(busName, serial);
    });
}

void MprisFollower::readFirstState(const std::string &busName, uint64_t serial, int attempt)
{
    const auto answered = [this, busName, serial, attempt](sd_bus_message *reply) {
        const auto it = m_players.find(busName);
        if (it == m_players.end() || it->second.serial != serial)
            return;
        const bool wasPlaying = it->second.state.playing();
        // The reply holds every change signalled before it, so it replaces them.
        bool read = false;
        if (reply) {
            PlayerState state;
            int r = readDictionary(reply, [&](std::string_view key) {
                return readPlayerProperty(reply, key, &state);
            });
            if (r == -EBADMSG) {
                auto all = readAllTolerantly(it->second);
                r = all ? 0 : r;
                if (all)
                    state = std::move(*all);
            }
            if (r >= 0) {
                state.metadataKnown = true;
                it->second.state = std::move(state);
                read = true;
            }
        }
        if (attempt == 0)
            onFirstReadDone(busName, serial);
        else if (read)
            afterPlayerChange(busName, wasPlaying, Position::follows); // the state that was late
    };
    const auto late = [this, busName, serial, attempt] {
        const auto it = m_players.find(busName);
        if (it == m_players.end() || it->second.serial != serial)
            return;
        // The player is weighed now with what it signalled meanwhile; its state follows
        // when a later try gets it.
        if (attempt == 0)
            onFirstReadDone(busName, serial);
        if (attempt < firstReadRetries)
            readFirstState(busName, serial, attempt + 1);
    };
    getAllProperties(busName, m_callTimeoutUs << attempt, answered, late);
}

void MprisFollower::onFirstReadDone(const std::string &busName, uint64_t serial)
{
    const auto it = m_players.find(busName);
    if (it == m_players.end() || it->second.serial != serial || it->second.unanswered == 0)
        return;
    if (--it->second.unanswered == 0)
        playerReady(it->second);
}

void MprisFollower::playerReady(Player &player)
{
    if (m_startingUp && player.initial) {
        for (const auto &[name, p] : m_players)
            if (p.initial && p.unanswered > 0)
                return; // the grace timer ends the wait
        endStartup();
        return;
    }
    player.initial = false;
    const bool playing = player.state.playing();
    if (playing)
        markPlaying(player);
    if (m_startingUp && !playing && !player.followWhenReady)
        return; // the choice at start is still to come
    if (playing && !player.followWhenReady && !m_followed.empty() && !takesOver(player)) {
        player.waitsForTrack = true;
        return;
    }
    if (player.followWhenReady || m_followed.empty() || playing) {
        player.followWhenReady = false;
        follow(player.busName);
    }
}

void MprisFollower::removePlayer(const std::string &busName)
{
    if (m_players.erase(busName) == 0)
        return;
    if (m_followed != busName)
        return;
    m_followed.clear();
    followBest();
    if (m_followed.empty()) {
        // Nothing left to follow: a whole state in which nothing plays. A position still
        // being read was for the one gone.
        ++m_readEpoch;
        m_readingPosition = false;
        m_request = m_inRead = {};
        writeNothingPlays();
    }
}

MprisFollower::Player *MprisFollower::playerForSender(std::string_view sender)
{
    for (auto &[name, p] : m_players)
        if (p.owner == sender || p.busName == sender)
            return &p;
    return nullptr;
}

void MprisFollower::markPlaying(Player &player)
{
    player.startedPlaying = ++m_playingOrder;
}

bool MprisFollower::hasTrack(const Player &player)
{
    const Metadata &m = player.state.metadata;
    return !m.title.empty() || m.lengthUs.has_value() || !m.artUrl.empty();
}

bool MprisFollower::takesOver(const Player &player) const
{
    if (hasTrack(player))
        return true;
    const auto followed = m_players.find(m_followed);
    return followed == m_players.end() || !followed->second.state.playing();
}

const MprisFollower::Player *MprisFollower::latestPlaying(const std::string &except) const
{
    const Player *latest = nullptr;
    for (const auto &[name, p] : m_players)
        if (name != except && p.unanswered == 0 && p.state.playing()
            && (!latest || p.startedPlaying > latest->startedPlaying))
            latest = &p;
    return latest;
}

void MprisFollower::followBest()
{
    const Player *best = nullptr;
    const Player *firstReady = nullptr; // in name order
    for (const auto &[name, p] : m_players) {
        if (p.unanswered > 0)
            continue; // not known yet; it is weighed when it answers
        if (!firstReady)
            firstReady = &p;
        if (p.state.playing() && (!best || p.startedPlaying > best->startedPlaying))
            best = &p;
    }
    if (best)
        follow(best->busName);
    else if (firstReady)
        follow(firstReady->busName);
}

void MprisFollower::follow(const std::string &busName)
{
    if (m_followed == busName)
        return;
    m_followed = busName;
    // A whole state supersedes whatever was waiting, and a position being read is the
    // previous player's: this one's is read afresh, not after that one's deadline.
    ++m_readEpoch;
    m_readingPosition = false;
    m_request = m_inRead = {};
    requestWholeState();
}

int MprisFollower::onNameOwnerChanged(sd_bus_message *m, void *self, sd_bus_error *)
{
    auto *f = static_cast<MprisFollower *>(self);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || !isPlayerName(name))
        return 0;
    const std::string busName = name;
    if (*oldOwner) {
        if (*newOwner && f->m_followed == busName) {
            // Same name, new process: read it afresh and start over with a whole state.
            f->m_players.erase(busName);
            f->m_followed.clear();
            f->addPlayer(busName, newOwner);
            f->m_players[busName].followWhenReady = true;
            return 0;
        }
        f->removePlayer(busName);
    }
    if (*newOwner)
        f->addPlayer(busName, newOwner); // weighed for following when it answers
    return 0;
}

int MprisFollower::onPropertiesChanged(sd_bus_message *m, void *self, sd_bus_error *)
{
    auto *f = static_cast<MprisFollower *>(self);
    const char *sender = sd_bus_message_get_sender(m);
    Player *player = sender ? f->playerForSender(sender) : nullptr;
    if (!player)
        return 0;
    const std::string name = player->busName;
    const char *interface = nullptr;
    if (sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &interface) < 0)
        return 0;

    if (std::string_view(interface) == mprisRootInterface) {
        readDictionary(m, [&](std::string_view key) {
            if (key != "DesktopEntry")
                return sd_bus_message_skip(m, "v");
            return readVariant(m, [&](const std::string &sig) { return readText(m, sig, &player->desktopEntry); });
        });
        if (player->unanswered == 0 && name == f->m_followed)
            f->requestLine(Position::untouched);
        return 0;
    }
    if (std::string_view(interface) != mprisPlayerInterface)
        return 0;

    const bool wasPlaying = player->state.playing();
    PlayerState state = player->state;
    Position position = Position::untouched;
    const int read = readDictionary(m, [&](std::string_view key) {
        position = std::max(position, positionOnChangeOf(key));
        return readPlayerProperty(m, key, &state);
    });
    if (read == -EBADMSG) {
        // A text sd-bus will not read, and what follows it cannot be reached: the whole state,
        // read again past it, stands for the change.
        auto all = f->readAllTolerantly(*player);
        if (!all)
            return 0;
        const PlayerState &before = player->state;
        position = std::max(position, Position::follows);
        if (all->playbackStatus != before.playbackStatus || all->rate != before.rate)
            position = Position::awaited;
        player->state = std::move(*all);
        f->afterPlayerChange(name, wasPlaying, position);
        return 0;
    }
    if (read < 0)
        return 0; // a malformed signal changes nothing
    player->state = std::move(state);
    // Invalidated values are asked for; the old ones stand until the answer.
    std::vector<std::string> invalidated;
    char **keys = nullptr;
    if (sd_bus_message_read_strv(m, &keys) >= 0) {
        for (char **key = keys; key && *key; ++key) {
            invalidated.emplace_back(*key);
            free(*key);
        }
        free(keys);
    }
    const uint64_t serial = player->serial;
    for (const std::string &key : invalidated) {
        f->getProperty(name, mprisPlayerInterface, key.c_str(), f->m_callTimeoutUs, [f, name, serial, key](sd_bus_message *reply) {
            const auto it = f->m_players.find(name);
            if (it == f->m_players.end() || it->second.serial != serial)
                return;
            const bool before = it->second.state.playing();
            int r = reply ? readPlayerProperty(reply, key, &it->second.state) : -EIO;
            if (r == -EBADMSG) {
                auto all = f->readAllTolerantly(it->second);
                r = all ? 0 : r;
                if (all)
                    it->second.state = std::move(*all);
            }
            if (r < 0)
                forgetPlayerProperty(key, &it->second.state);
            f->afterPlayerChange(name, before, positionOnChangeOf(key));
        });
    }
    f->afterPlayerChange(name, wasPlaying, position);
    return 0;
}

MprisFollower::Position MprisFollower::positionOnChangeOf(std::string_view property)
{
    if (property == "PlaybackStatus" || property == "Rate")
        return Position::awaited;
    // Position itself: players are not to signal it, but some do; it is read like after a seek.
    if (property == "Metadata" || property == "Position")
        return Position::follows;
    return Position::untouched;
}

void MprisFollower::afterPlayerChange(const std::string &busName, bool wasPlaying, Position position)
{
    const auto it = m_players.find(busName);
    if (it == m_players.end() || it->second.unanswered > 0)
        return; // its first read, still to come, holds the change
    Player &player = it->second;
    const bool playing = player.state.playing();
    if (playing && !wasPlaying)
        markPlaying(player);
    if (!playing)
        player.waitsForTrack = false;
    if (m_followed != busName) {
        if (playing && (!wasPlaying || player.waitsForTrack)) {
            player.waitsForTrack = !takesOver(player);
            if (!player.waitsForTrack)
                follow(busName);
        }
        return;
    }
    // A player that stops (not one that pauses, which the user may want to resume from here)
    // gives way to one that plays.
    if (wasPlaying && player.state.playbackStatus == "Stopped") {
        if (const Player *other = latestPlaying(busName)) {
            follow(other->busName);
            return;
        }
    }
    requestLine(position);
}

int MprisFollower::onSeeked(sd_bus_message *m, void *self, sd_bus_error *)
{
    auto *f = static_cast<MprisFollower *>(self);
    const char *sender = sd_bus_message_get_sender(m);
    const Player *player = sender ? f->playerForSender(sender) : nullptr;
    if (!player || player->busName != f->m_followed || player->unanswered > 0)
        return 0;
    // The signal carries the new position. A player may still answer a read of Position with
    // where it was until its decoder has caught up (Audacious does), so it is not read back.
    int64_t us = 0;
    if (sd_bus_message_read_basic(m, SD_BUS_TYPE_INT64, &us) > 0)
        f->writeSeekedLine(us);
    else
        f->requestPositionLine();
    return 0;
}

void MprisFollower::writeSeekedLine(int64_t positionUs)
{
    // A read under way may answer from before the seek: its answer no longer counts, and what
    // it was to write goes out now with the position the seek gave.
    LineRequest request = std::exchange(m_request, {});
    if (m_readingPosition) {
        ++m_readEpoch;
        m_readingPosition = false;
        request.full = request.full || m_inRead.full;
        request.diff = request.diff || m_inRead.diff;
    }
    m_inRead = {};
    if (request.full)
        writeFull(positionUs);
    else
        writeDiff(true, positionUs);
}

void MprisFollower::requestWholeState()
{
    m_request.full = true;
    if (!m_readingPosition)
        readPositionThenWrite();
}

void MprisFollower::requestLine(Position position)
{
    if (m_request.holdsLine() || (m_readingPosition && m_inRead.holdsLine()))
        return; // the line that waits takes this change along
    if (position == Position::awaited) {
        m_request.diff = true;
        if (!m_readingPosition)
            readPositionThenWrite();
        return;
    }
    // At once: a player's news should not wait a round trip to that player.
    writeDiff(false, std::nullopt);
    if (position == Position::follows)
        requestPositionLine();
}

void MprisFollower::requestPositionLine()
{
    m_request.position = true;
    if (!m_readingPosition)
        readPositionThenWrite();
}

void MprisFollower::readPositionThenWrite()
{
    if (!m_request.any() || !m_players.contains(m_followed)) {
        m_request = {};
        return;
    }
    m_inRead = std::exchange(m_request, {});
    m_readingPosition = true;
    const uint64_t epoch = ++m_readEpoch;
    const std::string name = m_followed;
    getProperty(name, mprisPlayerInterface, "Position", positionTimeoutUs, [this, epoch, name](sd_bus_message *reply) {
        if (epoch != m_readEpoch || name != m_followed)
            return; // superseded: another player, or a whole state on its way
        m_readingPosition = false;
        std::optional<int64_t> position;
        if (reply) {
            readVariant(reply, [&](const std::string &sig) -> int {
                if (sig.size() != 1 || !isNumberType(sig[0]))
                    return 0;
                if (sig[0] == SD_BUS_TYPE_INT64) {
                    int64_t us = 0;
                    const int r = sd_bus_message_read_basic(reply, SD_BUS_TYPE_INT64, &us);
                    if (r > 0)
                        position = us;
                    return r;
                }
                double us = 0;
                const int r = readNumber(reply, sig[0], &us);
                if (r > 0 && std::isfinite(us) && std::abs(us) < 9.2e18)
                    position = int64_t(us);
                return r;
            });
        }
        const LineRequest request = std::exchange(m_inRead, {});
        if (request.full)
            writeFull(position);
        else
            writeDiff(request.position && position, position);
        readPositionThenWrite(); // what was asked for meanwhile
    });
}

MprisFollower::ArtRef MprisFollower::artworkFor(const std::string &url, bool forWholeState)
{
    const bool sentAlready = m_art.present && m_art.bytes.empty();
    if (url == m_art.url && !(forWholeState && sentAlready))
        return {m_art.present, m_art.serial};
    m_fetcher.cancel();
    m_art = {url, {}, false, ++m_artSerials};
    if (const auto path = localFileOf(url)) {
        m_art.bytes = readArtworkFile(*path);
        m_art.present = !m_art.bytes.empty();
    } else if (isHttpUrl(url)) {
        const uint64_t serial = m_art.serial;
        m_fetcher.fetch(url, [this, url, serial](std::string bytes) { onArtworkFetched(url, serial, std::move(bytes)); });
    }
    return {m_art.present, m_art.serial};
}

void MprisFollower::onArtworkFetched(const std::string &url, uint64_t serial, std::string bytes)
{
    if (m_art.url != url || m_art.serial != serial || bytes.empty())
        return; // replaced by a later track's artwork
    m_art.bytes = std::move(bytes);
    m_art.present = true;
    m_art.serial = ++m_artSerials;
    requestLine(Position::untouched);
}

MprisFollower::Payload MprisFollower::payloadOf(const Player &player, std::optional<int64_t> positionUs, bool full)
{
    const PlayerState &s = player.state;
    const Metadata &metadata = s.metadata;
    Payload p;
    // Texts are always present once known, so that a track without an album clears the last
    // one's; a player that has not told its track yet gives none rather than empty ones.
    if (s.metadataKnown) {
        p.title = bounded(metadata.title);
        p.artist = bounded(join(metadata.artists, ", "));
        p.album = bounded(metadata.album);
        p.duration = metadata.lengthUs ? *metadata.lengthUs / 1e6 : 0.0;
        p.trackId = bounded(metadata.trackId);
        p.art = artworkFor(metadata.artUrl, full);
    }

    p.playbackRate = s.rate;
    if (s.shuffle)
        p.shuffleMode = *s.shuffle ? 3 : 1;
    if (s.loopStatus)
        p.repeatMode = *s.loopStatus == "Track" ? 2 : *s.loopStatus == "Playlist" ? 3 : 1;
    const bool playing = s.playing();
    p.playing = playing;
    p.canSeek = s.canSeek;
    p.volume = s.volume;
    if (isPlainDesktopEntryId(player.desktopEntry))
        p.bundleIdentifier = player.desktopEntry;
    p.busName = player.busName;

    // MPRIS does not signal the position: it was read just now, and the line says when. The
    // date has whole seconds only, so a running position is given as it was at the start of
    // that second; labelled with the cut-off date as read, it would run up to a second ahead.
    // Unread (the player did not answer in time), it is left out: the reader keeps its own.
    if (!positionUs)
        return p;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t second = now.tv_sec;
    const long millis = now.tv_nsec / 1'000'000;
    double elapsed = double(*positionUs) / 1e6;
    if (playing)
        elapsed -= double(millis) / 1000.0 * s.rate.value_or(1.0);
    p.elapsedTime = elapsed;
    tm utc {};
    gmtime_r(&second, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    p.timestamp = stamp;
    return p;
}

void MprisFollower::writeFull(std::optional<int64_t> positionUs)
{
    const auto it = m_players.find(m_followed);
    if (it == m_players.end())
        return;
    const Payload now = payloadOf(it->second, positionUs, true);
    writeLine(now, nullptr, false);
}

void MprisFollower::writeDiff(bool alwaysPosition, std::optional<int64_t> positionUs)
{
    const auto it = m_players.find(m_followed);
    if (it == m_players.end())
        return;
    const Payload now = payloadOf(it->second, positionUs, false);
    if (m_lastSent.art.present && !now.art.present) {
        // The reader keeps the artwork a diff leaves out; only a whole state without it clears it.
        writeFull(positionUs);
        return;
    }
    writeLine(now, &m_lastSent, alwaysPosition);
}

void MprisFollower::writeNothingPlays()
{
    m_fetcher.cancel();
    m_art = {};
    Payload nothing;
    nothing.playing = false;
    writeLine(nothing, nullptr, false);
}

void MprisFollower::writeLine(const Payload &now, const Payload *since, bool alwaysPosition)
{
    const bool diff = since != nullptr;
    const bool withArtwork = now.art.present && (!diff || !since->art.present || since->art.serial != now.art.serial);
    std::string &line = m_line;
    line.clear();
    if (withArtwork)
        line.reserve(base64Size(m_art.bytes.size()) + 1024);
    line += "{\"payload\":";
    JsonObjectWriter p(line);
    const size_t empty = line.size();

    // Each field when it has a value and, in a diff, when that value changed.
    const auto wanted = [&](auto member) { return (now.*member).has_value() && (!diff || since->*member != now.*member); };
    const auto text = [&](const char *key, std::optional<std::string> Payload::*member) {
        if (wanted(member))
            p.text(key, *(now.*member));
    };
    const auto number = [&](const char *key, std::optional<double> Payload::*member) {
        if (wanted(member))
            p.number(key, *(now.*member));
    };
    const auto integer = [&](const char *key, std::optional<int64_t> Payload::*member) {
        if (wanted(member))
            p.integer(key, *(now.*member));
    };
    text("title", &Payload::title);
    text("artist", &Payload::artist);
    text("album", &Payload::album);
    number("duration", &Payload::duration);
    integer("shuffleMode", &Payload::shuffleMode);
    integer("repeatMode", &Payload::repeatMode);
    number("playbackRate", &Payload::playbackRate);
    if (wanted(&Payload::playing))
        p.boolean("playing", *now.playing);
    text("bundleIdentifier", &Payload::bundleIdentifier);
    number("volume", &Payload::volume);
    text("busName", &Payload::busName);
    text("trackId", &Payload::trackId);
    if (wanted(&Payload::canSeek))
        p.boolean("canSeek", *now.canSeek);
    if (diff && line.size() == empty && !withArtwork && !alwaysPosition)
        return; // a property we do not pass on
    // The position always comes with a line when it was read: it is the newest there is.
    if (now.elapsedTime) {
        p.number("elapsedTime", *now.elapsedTime);
        p.text("timestamp", *now.timestamp);
    }
    if (withArtwork) {
        p.base64("artworkData", m_art.bytes);
        release(m_art.bytes); // sent: the reader keeps it from here
    }
    p.end();
    line += diff ? ",\"diff\":true}" : ",\"diff\":false}";
    m_lastSent = now;
    m_write(line);
    // An artwork line's room goes; a small line's stays for the next.
    if (line.capacity() > 64 * 1024)
        release(line);
}

} // namespace adapter

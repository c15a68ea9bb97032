#pragma once

#include "media/adapter/ArtworkFetcher.h"
#include "media/adapter/TolerantRead.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adapter {

// Follows the MPRIS players on a bus and writes what the followed one plays as JSON lines:
// {"payload": {...}, "diff": false} for a whole state (the first line about a player), and
// {"payload": {...}, "diff": true} with only the fields that changed since the last line.
// The artwork travels once: a diff carries it only when it is new, and the reader keeps it
// until another comes. Artwork that goes away ends in a whole state without it.
//
// The followed player is the one that most recently started playing; at start a playing
// one if any, else the first found. When it goes away, or stops while another plays, another
// one takes over. A player that starts playing without a track does not take over from one
// that plays until it has one.
class MprisFollower {
public:
    // A player that hangs must not keep its own state away for the bus's default 25 s.
    static constexpr uint64_t defaultCallTimeoutUs = 2'000'000;

    // `write` receives every line, without its line feed; it may add to the string to write
    // it at once, and leaves it as it was. Artwork over http(s) is fetched by
    // `artworkFetchProgram` (see ArtworkFetcher). A call to a player is given up after
    // `callTimeoutUs`.
    MprisFollower(sd_bus *bus, sd_event *event, std::function<void(std::string &line)> write,
                  std::string artworkFetchProgram, uint64_t callTimeoutUs = defaultCallTimeoutUs);
    ~MprisFollower();
    MprisFollower(const MprisFollower &) = delete;
    MprisFollower &operator=(const MprisFollower &) = delete;

    // Subscribes and reads the players already there; false when the bus does not answer.
    bool start();

    // Artwork larger than this is left out: it travels inline through a pipe.
    static constexpr size_t maxArtworkBytes = size_t(10) * 1024 * 1024;
    // Texts (title, artist, album, track id) are cut to this many UTF-8 bytes: a player
    // may send anything, and a line the reader cannot take is a line it never sees.
    static constexpr size_t maxTextBytes = 4096;

    struct Metadata {
        std::string title;
        std::vector<std::string> artists;
        std::string album;
        std::string trackId;
        std::string artUrl;
        std::optional<double> lengthUs;
    };
    // What we keep of a player's org.mpris.MediaPlayer2.Player properties.
    struct PlayerState {
        std::optional<std::string> playbackStatus;
        std::optional<std::string> loopStatus;
        std::optional<double> rate;
        std::optional<double> volume;
        std::optional<bool> shuffle;
        std::optional<bool> canSeek;
        Metadata metadata;
        // Whether the player has told its track at all: until it has (its first read timed
        // out), the texts are unknown, which is not the same as a track without a name.
        bool metadataKnown = false;
        bool playing() const { return playbackStatus == "Playing"; }
    };

private:
    struct Player {
        std::string busName;
        std::string owner;      // unique name, which signals come from
        PlayerState state;
        std::string desktopEntry;
        uint64_t startedPlaying = 0; // order in which players started playing; 0 never seen
        uint64_t serial = 0;         // tells this appearance of the name from a later one
        int unanswered = 0;          // first reads still out; acted on once none are
        bool initial = false;        // there when we started
        bool followWhenReady = false;
        // Started playing with no track while another played: it takes over once it tells one.
        bool waitsForTrack = false;
    };

    // The artwork a line stands for: which resolution of which URL, and whether it had any.
    struct ArtRef {
        bool present = false;
        uint64_t serial = 0;
        friend bool operator==(const ArtRef &, const ArtRef &) = default;
    };

    // One line's payload; every field may be missing (the line after the last player went
    // has only "playing").
    struct Payload {
        std::optional<std::string> title, artist, album;
        std::optional<double> duration;
        std::optional<int64_t> shuffleMode, repeatMode;
        std::optional<double> playbackRate;
        std::optional<bool> playing;
        std::optional<bool> canSeek;
        std::optional<std::string> bundleIdentifier;
        std::optional<double> volume;
        std::optional<std::string> busName, trackId;
        std::optional<double> elapsedTime;
        std::optional<std::string> timestamp;
        ArtRef art;
    };

    static int onNameOwnerChanged(sd_bus_message *m, void *self, sd_bus_error *);
    static int onPropertiesChanged(sd_bus_message *m, void *self, sd_bus_error *);
    static int onSeeked(sd_bus_message *m, void *self, sd_bus_error *);

    void addPlayer(const std::string &busName, const std::string &owner, bool initial = false);
    // Reads the whole state of a player that has just appeared; a player too slow to answer
    // in time is asked again, with more time each try, so that its state still arrives.
    void readFirstState(const std::string &busName, uint64_t serial, int attempt);
    void onFirstReadDone(const std::string &busName, uint64_t serial);
    void playerReady(Player &player);
    void endStartup();
    void removePlayer(const std::string &busName);
    Player *playerForSender(std::string_view sender);
    void follow(const std::string &busName);
    void followBest();
    void markPlaying(Player &player);
    // Whether the player has told of a track to play: a name, a length or artwork. A player
    // that says Playing without one (a second copy of a player, opened empty) plays nothing.
    static bool hasTrack(const Player &player);
    // Whether `player`, which has just started playing, takes over from the one followed now.
    bool takesOver(const Player &player) const;
    // The player that most recently started playing and plays still, other than `except`.
    const Player *latestPlaying(const std::string &except) const;
    // What a change does to the line about it, by the properties it touched.
    enum class Position {
        untouched, // volume, modes, names, artwork: the line goes at once, the position runs on
        follows,   // a new track: the line goes at once, the position read follows in its own line
        awaited,   // play state or rate: the line waits for the position, which runs differently now
    };
    static Position positionOnChangeOf(std::string_view property);
    void afterPlayerChange(const std::string &busName, bool wasPlaying, Position position);

    // Every call to a player goes out on its own with a deadline: one that never answers
    // delays neither the others nor the lines. `done` gets the reply, or null for an error.
    void getProperty(const std::string &busName, const char *interface, const char *property,
                     uint64_t timeoutUs, std::function<void(sd_bus_message *)> done);
    void getAllProperties(const std::string &busName, uint64_t timeoutUs,
                          std::function<void(sd_bus_message *)> done, std::function<void()> timedOut = {});
    // `done` gets the reply, or null for an error; a call that timed out goes to `timedOut`
    // instead when one is given.
    void call(sd_bus_message *message, uint64_t timeoutUs, std::function<void(sd_bus_message *)> done,
              std::function<void()> timedOut = {});
    // The player's whole state read once more when sd-bus refused a text of it (-EBADMSG: a
    // noncharacter), by a reader that takes it; none when that fails too. It blocks, for at
    // most the call timeout: the rest waits, which a rare message may ask.
    std::optional<PlayerState> readAllTolerantly(const Player &player);

    Payload payloadOf(const Player &player, std::optional<int64_t> positionUs, bool full);
    // MPRIS does not signal the position, but for a seek: a line that needs it asks for it, and
    // is written when it comes (or its deadline passes). A whole state and a change of play state
    // or rate wait for it; a seek's line goes out at once with the position the seek gave; other
    // changes go out at once, a new track's position in the next line. Changes while a line
    // waits join that line.
    void requestWholeState();
    void requestLine(Position position);
    void requestPositionLine();
    void readPositionThenWrite();
    void writeSeekedLine(int64_t positionUs);
    void writeFull(std::optional<int64_t> positionUs);
    void writeDiff(bool alwaysPosition, std::optional<int64_t> positionUs);
    void writeNothingPlays();
    // `since`: the state the reader holds, for a diff; none for a whole state.
    void writeLine(const Payload &payload, const Payload *since, bool alwaysPosition);

    // The artwork of `url`: read at once from a file, fetched in the background over http.
    // `forWholeState`: bytes already sent are read again, as a whole state carries them.
    ArtRef artworkFor(const std::string &url, bool forWholeState);
    void onArtworkFetched(const std::string &url, uint64_t serial, std::string bytes);

    sd_bus *m_bus;
    sd_event *m_event;
    std::function<void(std::string &)> m_write;
    uint64_t m_callTimeoutUs;
    std::vector<sd_bus_slot *> m_matches;
    sd_event_source *m_startupTimer = nullptr;

    std::map<std::string, Player> m_players; // by bus name, so in name order
    std::string m_followed;
    Payload m_lastSent; // the state the reader holds after our last line
    uint64_t m_playingOrder = 0;
    uint64_t m_serials = 0;
    bool m_startingUp = false; // until the players there at start answered, or the grace ended

    struct LineRequest {
        bool full = false;     // a whole state
        bool diff = false;     // a diff that waits for the position
        bool position = false; // a line with the position, even if nothing else changed
        bool any() const { return full || diff || position; }
        bool holdsLine() const { return full || diff; }
    };
    LineRequest m_request;   // waiting for the next position read
    LineRequest m_inRead;    // what the read under way answers
    bool m_readingPosition = false;
    uint64_t m_readEpoch = 0; // a read's answer counts only while this is still its own

    // The followed player's artwork. Its bytes are held only until a line has carried them.
    struct Artwork {
        std::string url;   // the URL last resolved
        std::string bytes; // not yet sent
        bool present = false;
        uint64_t serial = 0;
    } m_art;
    uint64_t m_artSerials = 0;
    ArtworkFetcher m_fetcher;
    TolerantReader m_tolerant;

    std::string m_line; // the line being built, kept for its room
};

} // namespace adapter

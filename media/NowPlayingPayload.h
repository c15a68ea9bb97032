#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// What the now-playing adapter knows about the playing track. Every field may be missing:
// a diff line carries only what changed. JSON null reads as missing.
struct NowPlayingPayload {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<double> duration;    // seconds
    std::optional<double> elapsedTime; // seconds, as read at timestamp
    std::optional<qint64> shuffleMode; // 1 is off
    std::optional<qint64> repeatMode;  // 1 off, 2 one, 3 all
    std::optional<QString> artworkData; // Base64, kept as sent (the merge trims it)
    std::optional<QString> timestamp;   // ISO 8601, kept as sent (the merge parses it)
    std::optional<double> playbackRate;
    std::optional<bool> playing;
    std::optional<QString> parentApplicationBundleIdentifier;
    std::optional<QString> bundleIdentifier;
    std::optional<double> volume; // 0 to 1

    // Our adapter's own keys, which name the player the state belongs to (its MPRIS bus
    // name and the track's MPRIS id, which only the controller's commands use) and say
    // whether it takes seeks.
    std::optional<QString> busName;
    std::optional<QString> trackId;
    // Whether the player takes seeks (MPRIS CanSeek); none: it did not say, so it may.
    std::optional<bool> canSeek;

    friend bool operator==(const NowPlayingPayload &, const NowPlayingPayload &) = default;
};

// One line of the adapter's output.
struct NowPlayingUpdate {
    NowPlayingPayload payload;
    std::optional<bool> diff; // true: the payload holds only the changed fields

    friend bool operator==(const NowPlayingUpdate &, const NowPlayingUpdate &) = default;
};

// Decodes one line (without its line feed) as given: no trimming, unknown keys ignored.
// A missing "payload", or a present key of the wrong JSON type, makes the whole line
// undecodable; so does a non-integral number for the two modes, and anything that is not
// JSON to the letter (RFC 8259).
std::optional<NowPlayingUpdate> decodeNowPlayingLine(QByteArrayView line);

// The adapter sends the artwork once, not with every line: a diff that leaves "artworkData"
// out (or gives null) keeps the artwork in force, and only a whole state without it has none.
// Applied to the updates in stream order, carry() gives each one the artwork in force, so
// that every update is complete as far as the artwork goes.
class NowPlayingArtwork {
public:
    void carry(NowPlayingUpdate &update);
    void clear() { m_current.reset(); }

private:
    std::optional<QString> m_current; // Base64, as sent
};

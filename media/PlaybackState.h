#pragma once


#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The repeat setting of a player, coded as its integer raw value.
enum class RepeatMode { off = 1, one = 2, all = 3 };

// What a media source's player is doing: the record every source publishes and the
// music model copies into the island's now-playing state.
struct PlaybackState {
    QString bundleIdentifier;
    bool isPlaying = false;
    QString title;
    QString artist;
    QString album;
    double currentTime = 0;   // seconds, as read at lastUpdated
    double duration = 0;      // seconds
    double playbackRate = 1.0;
    bool isShuffled = false;
    RepeatMode repeatMode = RepeatMode::off;
    QDateTime lastUpdated;
    std::optional<QByteArray> artwork; // encoded image bytes, as the source delivers them
    double volume = 0.5;
    bool isFavorite = false;
    // The player takes seeks; one that says it does not ignores them.
    bool canSeek = true;

    // Where playback is at `at`: the reading advanced at the rate while playing; a paused
    // state, or one without a reading time, stays where it was read.
    double positionAt(const QDateTime &at) const
    {
        if (!isPlaying || !lastUpdated.isValid())
            return currentTime;
        return currentTime + double(lastUpdated.msecsTo(at)) / 1000.0 * playbackRate;
    }

    // The placeholder every source starts from before its first read.
    static PlaybackState initial(const QString &bundleIdentifier);

    // The rate, the time of the reading and the volume are left out: two states that
    // differ only in them are the same state for anyone deciding whether to republish.
    friend bool operator==(const PlaybackState &a, const PlaybackState &b)
    {
        return a.bundleIdentifier == b.bundleIdentifier && a.isPlaying == b.isPlaying && a.title == b.title
               && a.artist == b.artist && a.album == b.album && a.currentTime == b.currentTime
               && a.duration == b.duration && a.isShuffled == b.isShuffled && a.repeatMode == b.repeatMode
               && a.artwork == b.artwork && a.isFavorite == b.isFavorite && a.canSeek == b.canSeek;
    }
};

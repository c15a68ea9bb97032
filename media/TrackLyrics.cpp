/*
 * Finds the words for the current track and picks the line that belongs to a playback position.
 * fetch takes a new number from m_lookup, then asks the peer player for tracks of the music
 * application, or the web search for others; the peer path falls back to the same search when it
 * has no words. Callbacks compare their number with m_lookup before they touch anything, so the
 * last fetch wins in whatever order answers arrive. The setters emit only on a real change, and
 * lyricLine just reads what they stored.
 */
#include "media/TrackLyrics.h"

#include "core/PreferenceKeys.h"
#include "media/LyricsSearch.h"
#include "media/MediaControllerProtocol.h"
#include "platform/PeerApplications.h"
#include "platform/PreferenceStore.h"

namespace peers = pelmora::peers;

TrackLyrics::TrackLyrics(pelmora::PreferenceStore *preferences, LyricsSearch &search, PeerPlayers &peerPlayers,
                         QObject *parent)
    : QObject(parent), m_preferences(preferences), m_search(search), m_peerPlayers(peerPlayers)
{
}

void TrackLyrics::fetch(const std::optional<QString> &bundleIdentifier, const QString &title, const QString &artist)
{
    // Every call makes the answers of earlier lookups stale.
    const quint64 lookup = ++m_lookup;
    if (!m_preferences || !m_preferences->value(PreferenceKeys::enableLyrics) || title.isEmpty()) {
        // Queued like an answer, and dropped like one when a later lookup has started.
        QMetaObject::invokeMethod(
            this,
            [this, lookup] {
                if (lookup != m_lookup)
                    return;
                setFetchingLyrics(false);
                setCurrentLyrics({});
            },
            Qt::QueuedConnection);
        return;
    }
    setSyncedLyrics({}); // the previous track's timed lines are not this track's
    if (bundleIdentifier && bundleIdentifier->contains(peers::musicApplicationId)) {
        fetchFromMusicApplication(lookup, title, artist);
        return;
    }
    setFetchingLyrics(true);
    setCurrentLyrics({});
    searchOnline(lookup, title, artist);
}

void TrackLyrics::fetchFromMusicApplication(quint64 lookup, const QString &title, const QString &artist)
{
    // Three answers are told apart: no value goes to the web and leaves the previous plain lyrics
    // up until that answers, an empty string clears them and shows the loading state first, and
    // real words end the lookup here.
    m_peerPlayers.embeddedLyrics(this, [this, lookup, title, artist](std::optional<QString> lyrics) {
        if (lookup != m_lookup)
            return;
        // Not running: the web, without the loading state.
        if (!lyrics) {
            searchOnline(lookup, title, artist);
            return;
        }
        setFetchingLyrics(true);
        setCurrentLyrics({});
        if (lyrics->isEmpty()) {
            searchOnline(lookup, title, artist);
            return;
        }
        setCurrentLyrics(*lyrics);
        setFetchingLyrics(false);
    });
}

void TrackLyrics::searchOnline(quint64 lookup, const QString &title, const QString &artist)
{
    m_search.search(title, artist, this, [this, lookup](LyricsSearchResult result) {
        // An answer for an earlier track never replaces the current track's lyrics.
        if (lookup != m_lookup)
            return;
        using Outcome = LyricsSearchResult::Outcome;
        switch (result.outcome) {
        case Outcome::invalidQuery:
        case Outcome::notOk:
            // The timed lines need no clearing for these outcomes, because fetch emptied them
            // before the search began.
            setCurrentLyrics({});
            setFetchingLyrics(false);
            return;
        case Outcome::requestFailed:
        case Outcome::unusableBody:
            setCurrentLyrics({});
            setFetchingLyrics(false);
            setSyncedLyrics({});
            return;
        case Outcome::found:
            break;
        }
        const QString timed = result.timed.value_or(QString());
        // With only a timed text, the plain lyrics hold it unparsed, time tags included.
        setCurrentLyrics(!result.plain.isEmpty() ? result.plain : timed);
        setFetchingLyrics(false);
        setSyncedLyrics(timed.isEmpty() ? QList<SyncedLyricLine>{} : parseSyncedLyrics(timed));
    });
}

QString TrackLyrics::lyricLine(double position) const
{
    if (m_syncedLyrics.isEmpty())
        return m_currentLyrics;
    // Binary search for the last line whose time is not after `position`. With times 5, 10 and 15
    // and position 12, index 1 fits (10), index 2 does not (15), and the result stays 1. At
    // position 3 nothing fits and index keeps its 0. Of lines with equal times the last one wins.
    qsizetype low = 0, high = m_syncedLyrics.size() - 1, index = 0;
    while (low <= high) {
        const qsizetype mid = (low + high) / 2;
        if (m_syncedLyrics[mid].time <= position) {
            index = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return m_syncedLyrics[index].text;
}

void TrackLyrics::setCurrentLyrics(const QString &value)
{
    if (value == m_currentLyrics)
        return;
    m_currentLyrics = value;
    emit currentLyricsChanged();
}

void TrackLyrics::setFetchingLyrics(bool value)
{
    if (value == m_isFetchingLyrics)
        return;
    m_isFetchingLyrics = value;
    emit isFetchingLyricsChanged();
}

void TrackLyrics::setSyncedLyrics(QList<SyncedLyricLine> value)
{
    if (value == m_syncedLyrics)
        return;
    m_syncedLyrics = std::move(value);
    emit syncedLyricsChanged();
}

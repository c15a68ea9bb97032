#pragma once

#include "media/SyncedLyrics.h"

#include <QObject>
#include <QString>

#include <optional>

class LyricsSearch;
class PeerPlayers;

namespace pelmora {
class PreferenceStore;
}

// The lyrics of the track that plays: looks them up for each new track and holds what the
// player shows. Two sources, in order: the lyrics the music application's own player carries
// (only for that application's tracks), then the web lookup (LyricsSearch). Every lookup makes
// the answers of earlier ones stale, so an answer for an earlier track never replaces the
// current one's. GUI thread only.
class TrackLyrics final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentLyrics READ currentLyrics NOTIFY currentLyricsChanged)
    Q_PROPERTY(bool isFetchingLyrics READ isFetchingLyrics NOTIFY isFetchingLyricsChanged)

public:
    // `preferences` says whether lyrics are on (`enableLyrics`); none: they are off.
    TrackLyrics(pelmora::PreferenceStore *preferences, LyricsSearch &search, PeerPlayers &peerPlayers,
                QObject *parent = nullptr);

    // Starts the lookup for a track, or, with lyrics switched off or no title, empties the
    // plain lyrics on a later turn (the timed lines stay).
    void fetch(const std::optional<QString> &bundleIdentifier, const QString &title, const QString &artist);

    // The text to show at `position` seconds: the last timed line that has started (the
    // first before any has), or the plain lyrics when there are no timed lines.
    QString lyricLine(double position) const;

    // The plain lyrics (or the timed text when there is no plain one); empty when none.
    QString currentLyrics() const { return m_currentLyrics; }
    bool isFetchingLyrics() const { return m_isFetchingLyrics; }
    // The timed lines, sorted by time; empty when the track has none.
    QList<SyncedLyricLine> syncedLyrics() const { return m_syncedLyrics; }

signals:
    void currentLyricsChanged();
    void isFetchingLyricsChanged();
    void syncedLyricsChanged();

private:
    void fetchFromMusicApplication(quint64 lookup, const QString &title, const QString &artist);
    void searchOnline(quint64 lookup, const QString &title, const QString &artist);

    void setCurrentLyrics(const QString &value);
    void setFetchingLyrics(bool value);
    void setSyncedLyrics(QList<SyncedLyricLine> value);

    pelmora::PreferenceStore *m_preferences;
    LyricsSearch &m_search;
    PeerPlayers &m_peerPlayers;

    QString m_currentLyrics;
    bool m_isFetchingLyrics = false;
    QList<SyncedLyricLine> m_syncedLyrics;
    quint64 m_lookup = 0; // the lookup whose answer may still be shown
};

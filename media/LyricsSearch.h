#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QHash>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelmora {
class HttpClient;
}

// What one lookup of the lyrics service came to.
struct LyricsSearchResult {
    enum class Outcome {
        invalidQuery,  // the title or artist could not be encoded, or the address is not valid
        requestFailed, // no HTTP answer: no connection, TLS refused, cut off or out of time
        notOk,         // an HTTP answer with a status other than 200
        unusableBody,  // not JSON, not an array of objects, or an empty array
        found,         // the first result object was read
    };
    Outcome outcome = Outcome::requestFailed;
    QString plain;                // "plainLyrics", trimmed; empty when it is not text (found only)
    std::optional<QString> timed; // "syncedLyrics", trimmed, when it is text (found only)

    bool operator==(const LyricsSearchResult &) const = default;
};

// Looks the lyrics of a track up on the public lyrics search service over HTTPS: one GET
// of /api/search with the title and artist as query values, the first result object read.
// The music model owns one and writes what it answers into its own fields. GUI thread.
class LyricsSearch : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(LyricsSearchResult)>;

    static constexpr std::chrono::milliseconds defaultTimeLimit{15'000};

    // The time limit runs on `clock`. `network` sends the requests (no cache or headers of this
    // class's own); null: a client of its own. `host` may carry ":port". `trustedCertificates`
    // (PEM) are trusted beside the system's (tests trust their own server).
    LyricsSearch(pelmora::Clock &clock, pelmora::HttpClient *network,
                 QString host = QStringLiteral(PELMORA_LYRICS_HOST), QList<QByteArray> trustedCertificates = {},
                 QObject *parent = nullptr);
    ~LyricsSearch() override;

    // The whole request, as one time limit: a service that stalls or drips ends as
    // requestFailed by then, so the model never stays "fetching".
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // "https://" host "/api/search?track_name=" title "&artist_name=" artist, each value
    // encoded by encodeQueryValue(); none when a value cannot be encoded or the address
    // is not valid.
    static std::optional<QUrl> searchUrl(const QString &host, const QString &title, const QString &artist);

    // Accents removed (case kept), every U+FFFD dropped, then the UTF-8 bytes
    // percent-encoded with only A-Z a-z 0-9 - . _ ~ left as they are, so that & = + # in a
    // title stay part of its value. None for text that is not valid UTF-16.
    static std::optional<QByteArray> encodeQueryValue(const QString &text);

    // Accents on Latin, Greek and Cyrillic letters removed, case kept. Marks that spell other
    // scripts (kana voicing, Indic vowel signs, Hebrew and Arabic points) stay.
    static QString foldDiacritics(const QString &text);

    // Calls `done` once, on a later turn of the event loop, unless `context` (or this
    // object) is gone by then. Lookups run side by side; none cancels another.
    void search(const QString &title, const QString &artist, const QObject *context, Callback done);

private:
    std::unique_ptr<pelmora::HttpClient> m_ownNetwork;
    pelmora::HttpClient *m_network = nullptr;
    QString m_host;
    QList<QByteArray> m_trustedCertificates;
    std::chrono::milliseconds m_timeLimit = defaultTimeLimit;
    pelmora::Clock *m_clock;
    // The requests in flight, with the deadline of each.
    QHash<quint64, std::shared_ptr<pelmora::Timer>> m_inFlight;
};

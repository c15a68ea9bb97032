#pragma once


#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

namespace pelmora {
class HttpClient;
class PreferenceStore;
}

// How an ImageService loads and keeps artwork.
struct ImageServiceOptions {
    QString cacheDirectory; // empty: $XDG_CACHE_HOME/PelmoraIsland/artwork_cache
    qint64 maximumCacheSize = 100 * 1024 * 1024;
    qint64 memoryCacheSize = 50 * 1024 * 1024; // recently read artwork, in front of the disk
    std::chrono::milliseconds transferTimeout{15'000}; // with no data arriving
    std::chrono::milliseconds overallTimeout{30'000};  // for the whole request
    // The longest answer taken; a longer one fails as soon as it says so or shows it, and
    // no more than a byte past this is ever held.
    qint64 maximumBytes = 10 * 1024 * 1024;
    // Certificates (PEM) trusted beside the system's (tests trust their own server).
    QList<QByteArray> trustedCertificates;
};

// Downloads the artwork whose address a media source reports, through an HTTP client of its
// own: its own disk cache (so artwork never crowds anything else out), no
// cookies, and time limits so a stalled server cannot hold a track's artwork forever.
// One per program, made by the composition root; used on the GUI thread.
class ImageService : public QObject {
    Q_OBJECT
public:
    using Result = std::expected<QByteArray, QString>; // the bytes, or why there are none
    using Callback = std::function<void(Result)>;

    using Options = ImageServiceOptions;

    // The text of the error for an address that is not http or https.
    static const QString unsupportedURLError;
    // The text of the error for a request that ran out of time.
    static const QString timedOutError;
    // The text of the error for an answer longer than Options::maximumBytes.
    static const QString tooLargeError;

    // Purges the artwork cache once per installation (`didClearLegacyURLCache_v1`).
    explicit ImageService(pelmora::PreferenceStore &preferences, Options options = {}, QObject *parent = nullptr);
    ~ImageService() override;

    // $XDG_CACHE_HOME/PelmoraIsland/artwork_cache.
    static QString defaultCacheDirectory();

    // Loads the bytes at `url` and calls `callback` once, on a later turn of the event loop,
    // unless `context` is gone by then. Only http and https are loaded; anything else fails
    // without network activity. An HTTP error status still answers the bytes of its page.
    // A request ends within Options::overallTimeout and answers at most Options::maximumBytes.
    void imageData(const QUrl &url, const QObject *context, Callback callback);

    // The client the downloads go through, with the artwork cache.
    pelmora::HttpClient &client() const { return *m_client; }

private:
    Options m_options;
    std::unique_ptr<pelmora::HttpClient> m_client;
};

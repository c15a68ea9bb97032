#include "media/ImageService.h"

#include "media/ArtworkCache.h"
#include "media/HttpStatusError.h"

#include "platform/Diagnostics.h"
#include "platform/PreferenceStore.h"
#include "core/PreferenceKeys.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

const QString imageServiceTag = QStringLiteral("ImageService");

// Artwork servers have no business setting cookies, and none are ever sent to them.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

} // namespace

const QString ImageService::unsupportedURLError = QStringLiteral("unsupported URL");
const QString ImageService::timedOutError = QStringLiteral("The request timed out.");
const QString ImageService::tooLargeError = QStringLiteral("The artwork is too large.");

ImageService::ImageService(pelmora::PreferenceStore &preferences, Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{
    auto *disk = new QNetworkDiskCache;
    disk->setCacheDirectory(m_options.cacheDirectory.isEmpty() ? defaultCacheDirectory() : m_options.cacheDirectory);
    disk->setMaximumCacheSize(m_options.maximumCacheSize);
    m_cache = new ArtworkCache(disk, m_options.memoryCacheSize, m_network);
    m_network->setCache(m_cache);
    m_network->setCookieJar(new NoCookieJar(m_network));

    // Earlier versions kept artwork in a cache that was never trimmed; start it afresh once.
    if (!preferences.value(PreferenceKeys::didClearLegacyURLCache_v1)) {
        m_cache->clear();
        preferences.setValue(PreferenceKeys::didClearLegacyURLCache_v1, true);
        pelmora::diag::plain(QStringLiteral("Cleared the artwork cache once"), imageServiceTag);
    }
}

ImageService::~ImageService()
{
}

QString ImageService::defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
         + QStringLiteral("/PelmoraIsland/artwork_cache");
}

void ImageService::imageData(const QUrl &url, const QObject *context, Callback callback)
{
    QPointer<const QObject> receiver(context ? context : this);

    if (!isWebScheme(url)) {
        QMetaObject::invokeMethod(this, [receiver, callback = std::move(callback)] {
            if (receiver)
                callback(std::unexpected(unsupportedURLError));
        }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_options.transferTimeout.count()));
    if (m_options.sslConfiguration)
        request.setSslConfiguration(*m_options.sslConfiguration);
    QNetworkReply *reply = m_network->get(request);

    // The answer is held whole until it ends (and the cache may keep a copy): the reply reads
    // no more than a byte past the limit, and is given up once it says or shows it is longer.
    const qint64 maximumBytes = std::max<qint64>(m_options.maximumBytes, 1);
    reply->setReadBufferSize(maximumBytes + 1);
    auto tooLarge = std::make_shared<bool>(false);
    const auto checkLength = [reply, tooLarge, maximumBytes] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const bool over = reply->bytesAvailable() > maximumBytes
                       || (announced.isValid() && announced.toLongLong() > maximumBytes);
        if (over && reply->isRunning()) {
            *tooLarge = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, checkLength);
    connect(reply, &QNetworkReply::readyRead, reply, checkLength);

    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    connect(deadline, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    deadline->start(m_options.overallTimeout);

    connect(reply, &QNetworkReply::finished, this,
            [reply, receiver, timedOut, tooLarge, callback = std::move(callback)] {
        reply->deleteLater();
        const QNetworkReply::NetworkError error = reply->error();
        Result result;
        if (*tooLarge)
            result = std::unexpected(tooLargeError);
        else if (*timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            result = std::unexpected(timedOutError);
        else if (error == QNetworkReply::NoError || isHttpStatusError(error))
            result = reply->readAll();
        else
            result = std::unexpected(reply->errorString());
        if (receiver)
            callback(std::move(result));
    });
}

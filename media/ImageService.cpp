/*
 * Each request is sent through the service's own client with two limits on time and one on size,
 * and its outcome is reduced to either bytes or an error text. A shared single-shot timer enforces
 * the overall limit by aborting the call, which comes back through the same answer handler as any
 * other ending. The receiver is checked just before the callback runs, so a download may outlive
 * whoever asked for it.
 */
#include "media/ImageService.h"

#include "platform/Diagnostics.h"
#include "platform/Network.h"
#include "platform/PreferenceStore.h"
#include "core/PreferenceKeys.h"

#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

const QString imageServiceTag = QStringLiteral("ImageService");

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
    : QObject(parent), m_options(std::move(options)),
      m_client(pelmora::makeHttpClient({m_options.cacheDirectory.isEmpty() ? defaultCacheDirectory() : m_options.cacheDirectory,
                                        m_options.maximumCacheSize, m_options.memoryCacheSize}))
{
    // Earlier versions kept artwork in a cache that was never trimmed; start it afresh once.
    if (!preferences.value(PreferenceKeys::didClearLegacyURLCache_v1)) {
        m_client->clearCache();
        // Recorded only after the clearing, so a run that stops in between clears again next time.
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
    // A null context falls back to the service itself, so the check below then follows the
    // service's lifetime.
    QPointer<const QObject> receiver(context ? context : this);

    if (!isWebScheme(url)) {
        // Queued so that the callback does not run before imageData returns, the same order a real
        // download gives.
        QMetaObject::invokeMethod(this, [receiver, callback = std::move(callback)] {
            if (receiver)
                callback(std::unexpected(unsupportedURLError));
        }, Qt::QueuedConnection);
        return;
    }

    pelmora::HttpRequest request;
    request.url = url;
    request.idleTimeout = m_options.transferTimeout;
    // A limit of 0 or less becomes 1 byte.
    request.maximumBytes = std::max<qint64>(m_options.maximumBytes, 1);
    request.trustedCertificates = m_options.trustedCertificates;
    pelmora::HttpClient *client = m_client.get();
    // The answer handler shares ownership, which keeps the timer alive after this function
    // returns. It is made before the send because the handler captures it, but connected
    // afterwards because the abort needs the call's id.
    auto deadline = std::make_shared<QTimer>();
    const pelmora::HttpClient::CallId call =
        client->send(request, [receiver, deadline, callback = std::move(callback)](const pelmora::HttpAnswer &answer) {
            // Stopped even when the receiver is gone, so the timer does not abort a call that has
            // ended.
            deadline->stop();
            using Failure = pelmora::HttpAnswer::Failure;
            Result result;
            switch (answer.failure) {
            case Failure::none:
                result = answer.body;
                break;
            case Failure::tooLarge:
                result = std::unexpected(tooLargeError);
                break;
            case Failure::aborted: // only the overall limit aborts
            case Failure::timedOut:
                result = std::unexpected(timedOutError);
                break;
            case Failure::transfer:
                result = std::unexpected(answer.errorString);
                break;
            }
            if (receiver)
                callback(std::move(result));
        });
    deadline->setSingleShot(true);
    connect(deadline.get(), &QTimer::timeout, this, [client, call] { client->abort(call); });
    // Catches what the idle limit misses: with the defaults, a server sending a little every 10
    // seconds stays under the 15-second idle limit but is cut off at 30.
    deadline->start(m_options.overallTimeout);
}

#include "media/YouTubeMusicHTTPClient.h"

#include "media/HttpStatusError.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace {

// Set on a reply that was given up for its length.
constexpr const char *answerTooLargeProperty = "pelmoraAnswerTooLarge";

} // namespace

YouTubeMusicHTTPClient::YouTubeMusicHTTPClient(QString baseURL, QObject *parent, qint64 maxAnswerBytes)
    : QObject(parent), m_baseURL(std::move(baseURL)), m_maxAnswerBytes(std::max<qint64>(maxAnswerBytes, 1)),
      m_network(new QNetworkAccessManager(this))
{
    // No cache of any kind and no cookies kept: every read is the player as it is now.
    m_network->setCookieJar(nullptr);
    // A redirect never takes the token to another origin.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

YouTubeMusicHTTPClient::~YouTubeMusicHTTPClient() = default;

QString YouTubeMusicHTTPClient::tooLargeDescription(qint64 maxAnswerBytes)
{
    return QStringLiteral("The answer is longer than %1 bytes").arg(maxAnswerBytes);
}

bool YouTubeMusicHTTPClient::mayCarryToken(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("ws"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> YouTubeMusicHTTPClient::requestURL(const QString &address) const
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !mayCarryToken(url))
        return std::nullopt;
    return url;
}

QNetworkReply *YouTubeMusicHTTPClient::send(QNetworkRequest request, const QByteArray &method, const QByteArray &body)
{
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(requestTimeoutMs);
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, body);
    // An answer is held whole until it ends: one longer than the limit is given up as soon as
    // it says so or shows it, and no more than a byte past the limit is ever read in.
    reply->setReadBufferSize(m_maxAnswerBytes + 1);
    const auto checkLength = [reply, max = m_maxAnswerBytes] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const bool over = reply->bytesAvailable() > max || (announced.isValid() && announced.toLongLong() > max);
        if (over && reply->isRunning()) {
            reply->setProperty(answerTooLargeProperty, true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, checkLength);
    connect(reply, &QNetworkReply::readyRead, reply, checkLength);
    // The whole request's limit, beside the idle limit above.
    QTimer::singleShot(resourceTimeoutMs, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    });
    return reply;
}

void YouTubeMusicHTTPClient::whenAnswered(QNetworkReply *reply, const QObject *context, Reply<QByteArray> done)
{
    const QPointer<const QObject> guard(context);
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, hadContext = context != nullptr, done] {
        reply->deleteLater();
        if (hadContext && !guard)
            return;
        if (reply->property(answerTooLargeProperty).toBool()) {
            done(std::unexpected(YouTubeMusicFailure::other(tooLargeDescription(m_maxAnswerBytes))));
            return;
        }
        // The transfer failed (refused, timed out, aborted, cut off): in its own words.
        if (reply->error() != QNetworkReply::NoError && !isHttpStatusError(reply->error())) {
            done(std::unexpected(YouTubeMusicFailure::other(reply->errorString())));
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            done(std::unexpected(YouTubeMusicFailure::of(YouTubeMusicError::invalidResponse())));
            return;
        }
        const int code = status.toInt();
        if (code >= 200 && code <= 299) {
            done(reply->readAll());
            return;
        }
        if (code == 401 || code == 403)
            done(std::unexpected(YouTubeMusicFailure::of(YouTubeMusicError::authenticationRequired())));
        else
            done(std::unexpected(YouTubeMusicFailure::of(YouTubeMusicError::httpError(code))));
    });
}

namespace {

template <class T>
void failLater(QObject *self, const QObject *context, const YouTubeMusicHTTPClient::Reply<T> &done,
               YouTubeMusicFailure failure)
{
    const QPointer<const QObject> guard(context);
    QMetaObject::invokeMethod(
        self,
        [guard, hadContext = context != nullptr, done, failure] {
            if (!hadContext || guard)
                done(std::unexpected(failure));
        },
        Qt::QueuedConnection);
}

} // namespace

void YouTubeMusicHTTPClient::sendRequest(const QString &endpoint, const QByteArray &method, const QString &token,
                                         const std::optional<QJsonObject> &body, const QObject *context,
                                         Reply<QByteArray> done)
{
    const auto url = requestURL(m_baseURL + QStringLiteral("/api/v1") + endpoint);
    if (!url) {
        failLater(this, context, done, YouTubeMusicFailure::of(YouTubeMusicError::invalidURL()));
        return;
    }
    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QByteArray bytes;
    if (body) {
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    whenAnswered(send(request, method, bytes), context, std::move(done));
}

template <class T>
void YouTubeMusicHTTPClient::getDecoded(const QString &endpoint, const QString &token, const QObject *context,
                                        Reply<T> done)
{
    sendRequest(endpoint, "GET", token, std::nullopt, context, [done = std::move(done)](YouTubeMusicResult<QByteArray> bytes) {
        if (!bytes)
            return done(std::unexpected(bytes.error()));
        auto response = T::decode(*bytes);
        if (!response)
            return done(std::unexpected(YouTubeMusicFailure::other(response.error())));
        done(*response);
    });
}

void YouTubeMusicHTTPClient::getPlaybackState(const QString &token, const QObject *context,
                                              Reply<PlaybackResponse> done)
{
    getDecoded(QStringLiteral("/song"), token, context, std::move(done));
}

void YouTubeMusicHTTPClient::getLikeState(const QString &token, const QObject *context,
                                          Reply<LikeStateResponse> done)
{
    getDecoded(QStringLiteral("/like-state"), token, context, std::move(done));
}

QPointer<QNetworkReply> YouTubeMusicHTTPClient::authenticate(const QObject *context, Reply<QString> done)
{
    const auto url = requestURL(m_baseURL + QStringLiteral("/auth/VantelNotch"));
    if (!url) {
        failLater(this, context, done, YouTubeMusicFailure::of(YouTubeMusicError::invalidURL()));
        return {};
    }
    QNetworkReply *reply = send(QNetworkRequest(*url), "POST", {});
    whenAnswered(reply, context, [done = std::move(done)](YouTubeMusicResult<QByteArray> bytes) {
        if (!bytes)
            return done(std::unexpected(bytes.error()));
        auto response = AuthResponse::decode(*bytes);
        if (!response)
            return done(std::unexpected(YouTubeMusicFailure::other(response.error())));
        done(response->accessToken);
    });
    return reply;
}

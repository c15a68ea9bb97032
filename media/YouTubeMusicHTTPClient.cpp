#include "media/YouTubeMusicHTTPClient.h"

#include "platform/Network.h"

#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

YouTubeMusicHTTPClient::YouTubeMusicHTTPClient(QString baseURL, QObject *parent, qint64 maxAnswerBytes)
    : QObject(parent), m_baseURL(std::move(baseURL)), m_maxAnswerBytes(std::max<qint64>(maxAnswerBytes, 1)),
      // No cache of any kind and no cookies kept: every read is the player as it is now.
      m_network(pelmora::makeHttpClient())
{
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
    return pelmora::isLoopbackHost(url.host());
}

std::optional<QUrl> YouTubeMusicHTTPClient::requestURL(const QString &address) const
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !mayCarryToken(url))
        return std::nullopt;
    return url;
}

quint64 YouTubeMusicHTTPClient::send(pelmora::HttpRequest request, const QObject *context, Reply<QByteArray> done)
{
    request.idleTimeout = std::chrono::milliseconds(requestTimeoutMs);
    // An answer is held whole until it ends: one longer than the limit is given up as soon as
    // it says so or shows it, and no more than a byte past the limit is ever read in.
    request.maximumBytes = m_maxAnswerBytes;
    // A redirect never takes the token to another origin.
    request.redirects = pelmora::HttpRequest::Redirects::sameOrigin;
    const QPointer<const QObject> guard(context);
    auto deadline = std::make_shared<QTimer>();
    const quint64 call = m_network->send(
        request, [this, deadline, guard, hadContext = context != nullptr, done](const pelmora::HttpAnswer &answer) {
            deadline->stop();
            if (hadContext && !guard)
                return;
            using Failure = pelmora::HttpAnswer::Failure;
            if (answer.failure == Failure::tooLarge) {
                done(std::unexpected(YouTubeMusicFailure::other(tooLargeDescription(m_maxAnswerBytes))));
                return;
            }
            // The transfer failed (refused, timed out, aborted, cut off): in its own words.
            if (answer.failure != Failure::none) {
                done(std::unexpected(YouTubeMusicFailure::other(answer.errorString)));
                return;
            }
            if (answer.status == 0) {
                done(std::unexpected(YouTubeMusicFailure::of(YouTubeMusicError::invalidResponse())));
                return;
            }
            const int code = answer.status;
            if (code >= 200 && code <= 299) {
                done(answer.body);
                return;
            }
            if (code == 401 || code == 403)
                done(std::unexpected(YouTubeMusicFailure::of(YouTubeMusicError::authenticationRequired())));
            else
                done(std::unexpected(YouTubeMusicFailure::of(YouTubeMusicError::httpError(code))));
        });
    // The whole request's limit, beside the idle limit above.
    deadline->setSingleShot(true);
    connect(deadline.get(), &QTimer::timeout, this, [this, call] { m_network->abort(call); });
    deadline->start(resourceTimeoutMs);
    return call;
}

void YouTubeMusicHTTPClient::abort(quint64 request)
{
    if (request != 0)
        m_network->abort(request);
}

int YouTubeMusicHTTPClient::runningCount() const
{
    return m_network->runningCount();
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
    pelmora::HttpRequest request;
    request.url = *url;
    request.method = method;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    if (body) {
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    send(std::move(request), context, std::move(done));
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

quint64 YouTubeMusicHTTPClient::authenticate(const QObject *context, Reply<QString> done)
{
    const auto url = requestURL(m_baseURL + QStringLiteral("/auth/VantelNotch"));
    if (!url) {
        failLater(this, context, done, YouTubeMusicFailure::of(YouTubeMusicError::invalidURL()));
        return 0;
    }
    pelmora::HttpRequest request;
    request.url = *url;
    request.method = QByteArrayLiteral("POST");
    return send(std::move(request), context, [done = std::move(done)](YouTubeMusicResult<QByteArray> bytes) {
        if (!bytes)
            return done(std::unexpected(bytes.error()));
        auto response = AuthResponse::decode(*bytes);
        if (!response)
            return done(std::unexpected(YouTubeMusicFailure::other(response.error())));
        done(response->accessToken);
    });
}

#pragma once

#include "media/YouTubeMusicTypes.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {
class HttpClient;
struct HttpRequest;
}

// The YouTube Music desktop client's local HTTP API: authorised requests under the base URL,
// the status of every answer checked, the answers decoded. Nothing is logged and nothing is
// retried here; the caller decides. Each answer comes once, on a later turn of the event loop,
// unless `context` is gone by then. GUI thread.
class YouTubeMusicHTTPClient : public QObject {
    Q_OBJECT
public:
    // With no data for this long a request fails.
    static constexpr int requestTimeoutMs = 5'000;
    // No request takes longer than this in all.
    static constexpr int resourceTimeoutMs = 10'000;
    // No answer of the client's is anywhere near this; a longer one fails unread.
    static constexpr qint64 defaultMaxAnswerBytes = 1024 * 1024;

    template <class T>
    using Reply = std::function<void(YouTubeMusicResult<T>)>;

    explicit YouTubeMusicHTTPClient(QString baseURL, QObject *parent = nullptr,
                                    qint64 maxAnswerBytes = defaultMaxAnswerBytes);
    ~YouTubeMusicHTTPClient() override;

    const QString &baseURL() const { return m_baseURL; }
    qint64 maxAnswerBytes() const { return m_maxAnswerBytes; }

    // The failure's description for an answer longer than the limit.
    static QString tooLargeDescription(qint64 maxAnswerBytes);

    // `endpoint` starts with "/" and lands under baseURL + "/api/v1". A body goes as JSON with
    // its content type; the token goes as a bearer on every request.
    void sendRequest(const QString &endpoint, const QByteArray &method, const QString &token,
                     const std::optional<QJsonObject> &body, const QObject *context, Reply<QByteArray> done);
    void getPlaybackState(const QString &token, const QObject *context, Reply<PlaybackResponse> done);
    void getLikeState(const QString &token, const QObject *context, Reply<LikeStateResponse> done);
    // POST "/auth/VantelNotch" right under the base URL, with no body and no token: the access
    // token. The request's number, for abort(); 0 when it was not sent.
    quint64 authenticate(const QObject *context, Reply<QString> done);
    // Ends a request that is under way: it fails. Nothing for 0 or one that has ended.
    void abort(quint64 request);
    // Requests sent whose answer has not come yet.
    int runningCount() const;

    // Whether a token may be sent to `url`: over TLS to any host, in the clear only to this
    // machine (a loopback address or "localhost").
    static bool mayCarryToken(const QUrl &url);

private:
    // GET `endpoint`, the answer decoded by T::decode.
    template <class T>
    void getDecoded(const QString &endpoint, const QString &token, const QObject *context, Reply<T> done);
    std::optional<QUrl> requestURL(const QString &address) const;
    quint64 send(pelmora::HttpRequest request, const QObject *context, Reply<QByteArray> done);

    QString m_baseURL;
    qint64 m_maxAnswerBytes;
    std::unique_ptr<pelmora::HttpClient> m_network;
};

// The network module: HTTP requests and WebSockets on Qt Network and Qt WebSockets. The
// program loads it when it first sends a request or opens a socket; nothing else of the
// program is in here.

#include "platform/Network.h"

#include <QAbstractNetworkCache>
#include <QBuffer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWebSocket>

#include <algorithm>

namespace {

// Nothing the program talks to has any business setting cookies, and none are ever sent.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

// The answers read back lately kept in memory in front of the disk cache, most recent last,
// up to a number of bytes. The disk cache decides what may be kept and for how long (the
// protocol's rules); this tier only spares reading it again, and forgets an answer whenever
// the disk cache does.
class MemoryFrontedCache final : public QAbstractNetworkCache {
public:
    MemoryFrontedCache(QNetworkDiskCache *disk, qint64 memoryCapacity, QObject *parent)
        : QAbstractNetworkCache(parent), m_disk(disk), m_capacity(memoryCapacity)
    {
        m_disk->setParent(this);
    }

    bool inMemory(const QUrl &url) const { return m_memory.contains(url); }
    qint64 memorySize() const { return m_memorySize; }

    QNetworkCacheMetaData metaData(const QUrl &url) override { return m_disk->metaData(url); }
    void updateMetaData(const QNetworkCacheMetaData &metaData) override { m_disk->updateMetaData(metaData); }

    QIODevice *data(const QUrl &url) override
    {
        QByteArray body;
        if (auto it = m_memory.constFind(url); it != m_memory.constEnd()) {
            body = *it;
            m_order.removeOne(url);
            m_order.append(url);
        } else {
            QIODevice *device = m_disk->data(url);
            if (!device)
                return nullptr;
            body = device->readAll();
            delete device;
            keep(url, body);
        }
        auto *buffer = new QBuffer;
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }

    bool remove(const QUrl &url) override
    {
        forget(url);
        return m_disk->remove(url);
    }

    qint64 cacheSize() const override { return m_disk->cacheSize(); }

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override
    {
        // A new answer replaces whatever was kept of the old one.
        forget(metaData.url());
        return m_disk->prepare(metaData);
    }

    void insert(QIODevice *device) override { m_disk->insert(device); }

    void clear() override
    {
        m_memory.clear();
        m_order.clear();
        m_memorySize = 0;
        m_disk->clear();
    }

private:
    void keep(const QUrl &url, const QByteArray &body)
    {
        if (body.size() > m_capacity)
            return;
        forget(url);
        while (m_memorySize + body.size() > m_capacity && !m_order.isEmpty())
            forget(m_order.first());
        m_memory.insert(url, body);
        m_order.append(url);
        m_memorySize += body.size();
    }

    void forget(const QUrl &url)
    {
        if (auto it = m_memory.find(url); it != m_memory.end()) {
            m_memorySize -= it->size();
            m_memory.erase(it);
            m_order.removeOne(url);
        }
    }

    QNetworkDiskCache *m_disk;
    qint64 m_capacity;
    qint64 m_memorySize = 0;
    QHash<QUrl, QByteArray> m_memory;
    QList<QUrl> m_order; // least recently used first
};

// A status error is an HTTP answer that arrived whole; the other errors mean there is none.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QNetworkRequest::RedirectPolicy redirectPolicy(pelmora::HttpRequest::Redirects redirects)
{
    switch (redirects) {
    case pelmora::HttpRequest::Redirects::never:
        return QNetworkRequest::ManualRedirectPolicy;
    case pelmora::HttpRequest::Redirects::sameOrigin:
        return QNetworkRequest::SameOriginRedirectPolicy;
    case pelmora::HttpRequest::Redirects::noLessSafe:
        break;
    }
    return QNetworkRequest::NoLessSafeRedirectPolicy;
}

class QtHttpClient final : public pelmora::HttpClient {
public:
    explicit QtHttpClient(const pelmora::HttpClientOptions &options)
    {
        m_network.setCookieJar(new NoCookieJar(&m_network));
        if (!options.cacheDirectory.isEmpty()) {
            auto *disk = new QNetworkDiskCache;
            disk->setCacheDirectory(options.cacheDirectory);
            disk->setMaximumCacheSize(options.maximumCacheSize);
            m_cache = new MemoryFrontedCache(disk, options.memoryCacheSize, &m_network);
            m_network.setCache(m_cache);
        }
    }

    ~QtHttpClient() override
    {
        // Nobody is left to answer: stop what is still running without calling back.
        for (const Call &call : std::as_const(m_calls)) {
            if (!call.reply)
                continue;
            QObject::disconnect(call.reply, nullptr, nullptr, nullptr);
            call.reply->abort();
            call.reply->deleteLater();
        }
    }

    CallId send(const pelmora::HttpRequest &request, Done done) override
    {
        QNetworkRequest qrequest(request.url);
        for (const auto &[name, value] : request.headers)
            qrequest.setRawHeader(name, value);
        if (request.idleTimeout.count() > 0)
            qrequest.setTransferTimeout(int(request.idleTimeout.count()));
        qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirectPolicy(request.redirects));
        qrequest.setMaximumRedirectsAllowed(request.maximumRedirects);
        if (!request.trustedCertificates.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            for (const QByteArray &pem : request.trustedCertificates)
                tls.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
            qrequest.setSslConfiguration(tls);
        }
        if (!m_cache) {
            qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        }
        QNetworkReply *reply = request.method == "GET" && request.body.isEmpty()
                                 ? m_network.get(qrequest)
                                 : m_network.sendCustomRequest(qrequest, request.method, request.body);

        const CallId id = ++m_lastId;
        m_calls.insert(id, Call{reply, false, false});

        if (request.maximumBytes > 0) {
            // The answer is held whole until it ends: the reply reads no more than a byte past
            // the limit, and is given up once it says or shows it is longer.
            const qint64 maximum = request.maximumBytes;
            reply->setReadBufferSize(maximum + 1);
            const auto checkLength = [this, id, reply, maximum] {
                const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
                const bool over = reply->bytesAvailable() > maximum
                               || (announced.isValid() && announced.toLongLong() > maximum);
                if (over && reply->isRunning()) {
                    if (auto it = m_calls.find(id); it != m_calls.end())
                        it->tooLarge = true;
                    reply->abort();
                }
            };
            QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkLength);
            QObject::connect(reply, &QNetworkReply::readyRead, reply, checkLength);
        }

        QObject::connect(reply, &QNetworkReply::finished, reply, [this, id, reply, done = std::move(done)] {
            reply->deleteLater();
            const auto it = m_calls.constFind(id);
            if (it == m_calls.constEnd())
                return;
            pelmora::HttpAnswer answer;
            const QNetworkReply::NetworkError error = reply->error();
            if (it->tooLarge) {
                answer.failure = pelmora::HttpAnswer::Failure::tooLarge;
            } else if (it->aborted) {
                answer.failure = pelmora::HttpAnswer::Failure::aborted;
            } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
                // Only the idle limit cancels a reply that was not aborted.
                answer.failure = pelmora::HttpAnswer::Failure::timedOut;
            } else if (error != QNetworkReply::NoError && !isHttpStatusError(error)) {
                answer.failure = pelmora::HttpAnswer::Failure::transfer;
            }
            if (answer.failure == pelmora::HttpAnswer::Failure::none) {
                answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer.body = reply->readAll();
            } else {
                answer.errorString = reply->errorString();
            }
            // A reply may finish inside abort(): the answer always comes on a later turn, and
            // not at all once this client is gone.
            QMetaObject::invokeMethod(
                &m_guard,
                [this, id, answer, done] {
                    m_calls.remove(id);
                    if (done)
                        done(answer);
                },
                Qt::QueuedConnection);
        });
        return id;
    }

    void abort(CallId id) override
    {
        auto it = m_calls.find(id);
        if (it == m_calls.end() || !it->reply || !it->reply->isRunning())
            return;
        it->aborted = true;
        it->reply->abort();
    }

    bool isRunning(CallId id) const override { return m_calls.contains(id); }
    int runningCount() const override { return int(m_calls.size()); }

    void clearCache() override
    {
        if (m_cache)
            m_cache->clear();
    }

    bool isInMemoryCache(const QUrl &url) const override { return m_cache && m_cache->inMemory(url); }
    qint64 memoryCacheBytes() const override { return m_cache ? m_cache->memorySize() : 0; }

private:
    struct Call {
        QPointer<QNetworkReply> reply;
        bool aborted = false;
        bool tooLarge = false;
    };

    QNetworkAccessManager m_network;
    MemoryFrontedCache *m_cache = nullptr; // owned by m_network
    // The context of the answers posted to the callers: it goes with this client, and the
    // answers not yet delivered with it.
    QObject m_guard;
    QHash<CallId, Call> m_calls;
    CallId m_lastId = 0;
};

class QtWebSocket final : public pelmora::WebSocket {
public:
    QtWebSocket(const QUrl &url, const pelmora::HttpHeaders &headers, qint64 maximumMessageBytes,
                Callbacks callbacks)
        : m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest)), m_callbacks(std::move(callbacks))
    {
        QNetworkRequest request(url);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QWebSocket *socket = m_socket;
        // A frame's length is in its header: one that is too long is refused before its payload.
        socket->setMaxAllowedIncomingFrameSize(quint64(std::max<qint64>(maximumMessageBytes, 1)));
        socket->setMaxAllowedIncomingMessageSize(quint64(std::max<qint64>(maximumMessageBytes, 1)));
        QObject::connect(socket, &QWebSocket::connected, socket, [this] {
            m_open = true;
            if (m_callbacks.connected)
                m_callbacks.connected();
        });
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString &text) {
            if (m_callbacks.message)
                m_callbacks.message(text.toUtf8());
        });
        QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray &bytes) {
            if (m_callbacks.message)
                m_callbacks.message(bytes);
        });
        // A refused handshake is an error while the connection may stay up: it ends the socket.
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [this, socket] {
            if (!m_open)
                end(socket->errorString());
        });
        // A refused connection never connects, and a closed one ends: both read from the state.
        QObject::connect(socket, &QWebSocket::stateChanged, socket, [this, socket](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState)
                end(socket->errorString(), socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData);
        });
        socket->open(request);
    }

    ~QtWebSocket() override
    {
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        m_socket->deleteLater();
    }

    bool isOpen() const override { return m_open; }

private:
    void end(const QString &why, bool refused = false)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_open = false;
        // Never from inside a call of the owner's: it hears of it on a later turn, unless it
        // has dropped the socket by then.
        QMetaObject::invokeMethod(
            &m_guard,
            [this, why, refused] {
                if (refused && m_callbacks.refused)
                    m_callbacks.refused();
                if (m_callbacks.ended)
                    m_callbacks.ended(why);
            },
            Qt::QueuedConnection);
    }

    QWebSocket *m_socket;
    Callbacks m_callbacks;
    // The context of the calls posted to the owner: it goes with this object, and its posted
    // calls with it.
    QObject m_guard;
    bool m_open = false;
    bool m_ended = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) pelmora::HttpClient *
pelmora_network_http_client_1(const pelmora::HttpClientOptions *options)
{
    return new QtHttpClient(*options);
}

extern "C" __attribute__((visibility("default"))) pelmora::WebSocket *
pelmora_network_web_socket_2(const QUrl *url, const pelmora::HttpHeaders *headers, qint64 maximumMessageBytes,
                             const pelmora::WebSocket::Callbacks *callbacks)
{
    return new QtWebSocket(*url, *headers, maximumMessageBytes, *callbacks);
}

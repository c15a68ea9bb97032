#pragma once

// HTTP requests and WebSockets. The transfers themselves live in a module of the program's own
// (pelmora-network, on Qt Network and Qt WebSockets), loaded the first time a request is sent
// or a socket opened, so that the network stack (and the TLS, Kerberos and proxy libraries
// behind it) is never mapped by a start that fetches nothing. The module shares only this
// header.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace pelmora {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    enum class Redirects { never, sameOrigin, noLessSafe };

    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
    HttpHeaders headers;
    QByteArray body;
    // With no data arriving for this long the request fails as timedOut; zero: no such limit.
    std::chrono::milliseconds idleTimeout{0};
    // The longest answer taken: a longer one fails as tooLarge as soon as it says so or shows
    // it, and no more than a byte past it is ever held. Zero: any length.
    qint64 maximumBytes = 0;
    Redirects redirects = Redirects::noLessSafe;
    int maximumRedirects = 50;
    // Certificates (PEM) trusted beside the system's (tests trust their own server).
    QList<QByteArray> trustedCertificates;
};

struct HttpAnswer {
    enum class Failure {
        none,     // an HTTP answer came whole (whatever its status)
        aborted,  // HttpClient::abort ended it
        timedOut, // no data for the idle limit
        tooLarge, // longer than HttpRequest::maximumBytes
        transfer, // no answer: refused, TLS failed, cut off, a bad address
    };
    Failure failure = Failure::none;
    int status = 0;      // the HTTP status; 0 when no status line came
    QByteArray body;     // the answer's body, an error page's too (failure none only)
    QString errorString; // the transfer's own words, when it failed
};

struct HttpClientOptions {
    // A disk cache in this folder, with a memory tier of recently read answers in front of it;
    // empty: nothing is cached. The disk cache keeps what the protocol's rules allow.
    QString cacheDirectory;
    qint64 maximumCacheSize = 50 * 1024 * 1024;
    qint64 memoryCacheSize = 0;
};

// Sends requests; no cookies are kept or sent. GUI thread only.
class HttpClient {
public:
    using CallId = quint64;
    using Done = std::function<void(const HttpAnswer &answer)>;

    // Requests still running are ended without their `done` being called.
    virtual ~HttpClient() = default;

    // Sends the request; `done` comes once, on a later turn of the event loop, and may
    // destroy this client.
    virtual CallId send(const HttpRequest &request, Done done) = 0;
    // Ends a running request: its `done` comes with Failure::aborted. Nothing for one that ended.
    virtual void abort(CallId call) = 0;
    virtual bool isRunning(CallId call) const = 0;
    // Requests sent whose `done` has not come yet.
    virtual int runningCount() const = 0;

    // Empties the cache, on disk and in memory.
    virtual void clearCache() = 0;
    // Whether the memory tier holds the answer of `url`, and how many bytes it holds in all.
    virtual bool isInMemoryCache(const QUrl &url) const = 0;
    virtual qint64 memoryCacheBytes() const = 0;
};

// One WebSocket connection, opened as it is made. Its callbacks come on the GUI thread, never
// from inside the call that made it, and may destroy it.
class WebSocket {
public:
    struct Callbacks {
        std::function<void()> connected;                   // the handshake succeeded
        std::function<void(const QByteArray &)> message;   // each message (a text one as UTF-8)
        // Once: the socket closed, or could not be opened; the socket's own words (empty when
        // it closed with nothing to say).
        std::function<void(const QString &why)> ended;
        // Just before `ended`, when the socket closed over a message too long to take (ours
        // refused it, or the other side said so with "too much data").
        std::function<void()> refused;
    };

    // Closes the socket with "going away" (1001); no callback comes after this.
    virtual ~WebSocket() = default;
    virtual bool isOpen() const = 0;
};

// A client whose module is loaded on its first request. Without the module every request
// fails (Failure::transfer, saying why) and the first failure is logged.
std::unique_ptr<HttpClient> makeHttpClient(HttpClientOptions options = {});

// Opens a socket to `url` with these request headers; a longer message than
// `maximumMessageBytes` (or a frame that says it is) ends the connection before it is
// gathered. Null, with `why` set, when the module cannot be loaded.
std::unique_ptr<WebSocket> openWebSocket(const QUrl &url, const HttpHeaders &headers, qint64 maximumMessageBytes,
                                         WebSocket::Callbacks callbacks, QString *why);

// Whether `host` names this machine: "localhost" or a loopback address (127.0.0.0/8, ::1, or
// 127.x.y.z mapped into IPv6).
bool isLoopbackHost(const QString &host);

} // namespace pelmora

// The module's exports. Bump the numbers when the interface above changes, so that a module
// of another build is refused rather than called wrongly.
#define PELMORA_NETWORK_HTTP_CLIENT "pelmora_network_http_client_1"
#define PELMORA_NETWORK_WEB_SOCKET "pelmora_network_web_socket_2"
extern "C" {
using PelmoraNetworkHttpClient = pelmora::HttpClient *(*)(const pelmora::HttpClientOptions *options);
using PelmoraNetworkWebSocket = pelmora::WebSocket *(*)(const QUrl *url, const pelmora::HttpHeaders *headers,
                                                         qint64 maximumMessageBytes,
                                                         const pelmora::WebSocket::Callbacks *callbacks);
}

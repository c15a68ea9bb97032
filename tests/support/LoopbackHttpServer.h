#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

// The head of one request as it arrived on the wire.
struct HttpRequestHead {
    QByteArray method;
    QByteArray target; // the request target as sent: path and query, still percent-encoded
    QList<std::pair<QByteArray, QByteArray>> headers; // in order, names as sent, values trimmed

    // The value of the first header called `name` (any case); empty when there is none.
    QByteArray header(const QByteArray &name) const;
    // Every header name, lower-cased and sorted.
    QList<QByteArray> headerNames() const;

    // The head as the lines before the blank line give it.
    static HttpRequestHead parse(const QByteArray &head);
};

// A small HTTP/1.1 server on 127.0.0.1 (plain, or TLS with the given configuration): counts
// connections and requests and hands each request's head to a handler that answers on the
// socket (or never does). Request bodies are not read.
class LoopbackHttpServer {
public:
    using Handler = std::function<void(QTcpSocket *socket, const HttpRequestHead &request)>;

    explicit LoopbackHttpServer(Handler handler, std::optional<QSslConfiguration> tls = std::nullopt);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    quint16 port() const;
    QUrl url(const QString &scheme, const QString &path) const;

    int connections = 0;
    int requests = 0;

private:
    void acceptPending();

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
};

// A certificate for 127.0.0.1 and its key, for a TLS server a test trusts.
struct SelfSignedCertificate {
    QSslCertificate certificate;
    QSslKey key;

    // The default TLS settings with this certificate and key as the server's own.
    QSslConfiguration serverConfiguration() const;
    // The default TLS settings that also trust this certificate.
    QSslConfiguration trustingConfiguration() const;
};

struct SelfSignedCertificateError {
    bool unavailable = false; // no openssl or no TLS support here: the test cannot run
    QString message;
};

// Makes a fresh self-signed certificate for 127.0.0.1 with openssl, its files in `folder`.
std::expected<SelfSignedCertificate, SelfSignedCertificateError> makeSelfSignedCertificate(const QString &folder);

// One such certificate for the whole test program, made on first use (openssl is slow).
const std::expected<SelfSignedCertificate, SelfSignedCertificateError> &sharedSelfSignedCertificate();

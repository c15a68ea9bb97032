/*
 * Listens on a free loopback port, cuts each connection's byte stream at blank lines into request
 * heads, and passes each parsed head to the handler together with the socket to answer on.
 * Accepting and reading are driven by Qt signals, so the server's thread must run its event loop
 * for a request to be served. The rest supplies TLS: openssl writes a key and a certificate, they
 * are read back, and from that pair come one configuration for the server and one for the client
 * that connects to it.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>

// Missing parts come out empty rather than failing, because value() yields a default past the end
// of a list. "GET /a?b=1 HTTP/1.1" gives the method GET and the target /a?b=1; the version is
// dropped.
HttpRequestHead HttpRequestHead::parse(const QByteArray &head)
{
    HttpRequestHead request;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return request;
}

QByteArray HttpRequestHead::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QList<QByteArray> HttpRequestHead::headerNames() const
{
    QList<QByteArray> names;
    for (const auto &header : headers)
        names.append(header.first.toLower());
    std::ranges::sort(names);
    return names;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::optional<QSslConfiguration> tls)
    : m_handler(std::move(handler))
{
    if (tls) {
        auto *server = new QSslServer;
        server->setSslConfiguration(*tls);
        m_server.reset(server);
    } else {
        m_server.reset(new QTcpServer);
    }
    // A TLS connection becomes pending once its handshake is done.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, [this] { acceptPending(); });
    // Port 0 lets the system pick a free port, so servers can run side by side; port() and url()
    // report the one chosen.
    m_server->listen(QHostAddress::LocalHost, 0);
}

// Defined here because the header only forward-declares QTcpServer, and unique_ptr needs the
// complete type to delete it.
LoopbackHttpServer::~LoopbackHttpServer() = default;

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackHttpServer::url(const QString &scheme, const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path));
}

void LoopbackHttpServer::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++connections;
        socket->setParent(m_server.get());
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Shared because the lambda is copied into the connection and also called directly below;
        // both copies must append to the same bytes. An incomplete head waits here for the next
        // read.
        auto buffer = std::make_shared<QByteArray>();
        auto read = [this, socket, buffer] {
            buffer->append(socket->readAll());
            // One read may bring several heads, or none that is complete. For "GET /
            // HTTP/1.1\r\nHost: a\r\n\r\n" end is 23, and 27 bytes leave the buffer, before the
            // handler runs, so a nested read cannot deliver the same head twice.
            for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                ++requests;
                m_handler(socket, HttpRequestHead::parse(head));
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
        read(); // what arrived during a TLS handshake
    }
}

QSslConfiguration SelfSignedCertificate::serverConfiguration() const
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    return tls;
}

QSslConfiguration SelfSignedCertificate::trustingConfiguration() const
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Adds to the default authorities instead of replacing them. A self-signed certificate is its
    // own issuer, so trusting it as an authority is enough to verify the server.
    tls.addCaCertificate(certificate);
    return tls;
}

std::expected<SelfSignedCertificate, SelfSignedCertificateError> makeSelfSignedCertificate(const QString &folder)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return std::unexpected(SelfSignedCertificateError{true, QStringLiteral("no openssl in PATH")});
    if (!QSslSocket::supportsSsl())
        return std::unexpected(SelfSignedCertificateError{true, QStringLiteral("Qt has no TLS backend here")});

    const QDir dir(folder);
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    QProcess req;
    // The key is written without a passphrase, so it can be loaded below without one. The IP entry
    // in subjectAltName matches the host that url() puts in its addresses.
    req.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath, "-out", certPath});
    // waitForFinished() is also false when the program could not start or took over two minutes,
    // so the message carries both QProcess's error and what openssl printed.
    if (!req.waitForFinished(120'000) || req.exitStatus() != QProcess::NormalExit || req.exitCode() != 0) {
        return std::unexpected(SelfSignedCertificateError{
            false, QStringLiteral("openssl req failed: ") + req.errorString() + u'\n'
                       + QString::fromLocal8Bit(req.readAllStandardError())});
    }

    QFile certFile(certPath), keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return std::unexpected(SelfSignedCertificateError{false, QStringLiteral("openssl wrote no certificate files")});
    SelfSignedCertificate made{QSslCertificate(&certFile, QSsl::Pem), QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem)};
    // The constructors report bad PEM data by making null objects, so this is where a parse
    // failure shows.
    if (made.certificate.isNull() || made.key.isNull())
        return std::unexpected(SelfSignedCertificateError{false, QStringLiteral("openssl wrote unreadable PEM files")});
    return made;
}

const std::expected<SelfSignedCertificate, SelfSignedCertificateError> &sharedSelfSignedCertificate()
{
    // Declared before the certificate, so it exists when openssl writes there. A failure is kept
    // too: later callers get the same error without another run.
    static QTemporaryDir folder;
    static const auto certificate = makeSelfSignedCertificate(folder.path());
    return certificate;
}

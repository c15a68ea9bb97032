/*
 * Answers HTTP requests and WebSocket connections on one loopback port and records what clients
 * sent, for a test to check. accept() hooks each new connection to readFrom(), which takes
 * complete requests off the socket and answers them from the login settings, the token check or
 * the table filled by setAnswer(). An upgrade request is passed on to m_webSockets, which never
 * listens itself; the sockets it yields are kept in m_open for send() and closeSockets().
 */
#include "tests/support/YouTubeMusicStandIn.h"

#include "tests/support/LoopbackHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

YouTubeMusicStandIn::YouTubeMusicStandIn(quint16 port, QObject *parent)
    : QObject(parent), m_server(std::make_unique<QTcpServer>()),
      m_webSockets(std::make_unique<QWebSocketServer>(QStringLiteral("stand-in"), QWebSocketServer::NonSecureMode))
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &YouTubeMusicStandIn::accept);
    // With port 0 the system picks a free one, which port() and baseURL() then report.
    m_server->listen(QHostAddress::LocalHost, port);
    connect(m_webSockets.get(), &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_webSockets->nextPendingConnection()) {
            socket->setParent(this);
            m_open.append(socket);
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                // closeSockets() empties m_open first, so closeCodes gets no entry for the
                // connections closed there.
                if (m_open.removeAll(socket) > 0)
                    closeCodes.append(int(socket->closeCode()));
                socket->deleteLater();
                emit socketClosed();
            });
            emit socketOpened();
        }
    });
}

YouTubeMusicStandIn::~YouTubeMusicStandIn()
{
    // A socket closing during destruction could otherwise run the lambda on members that are
    // already gone.
    for (QWebSocket *socket : std::as_const(m_open))
        socket->disconnect(this);
}

bool YouTubeMusicStandIn::isListening() const
{
    return m_server->isListening();
}

quint16 YouTubeMusicStandIn::port() const
{
    return m_server->serverPort();
}

QString YouTubeMusicStandIn::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void YouTubeMusicStandIn::setAnswer(const QByteArray &methodAndPath, Answer answer)
{
    m_answers.insert(methodAndPath, std::move(answer));
}

QList<YouTubeMusicStandIn::Request> YouTubeMusicStandIn::requestsTo(const QByteArray &path) const
{
    QList<Request> found;
    for (const Request &request : requests)
        if (request.path == path)
            found.append(request);
    return found;
}

QList<QWebSocket *> YouTubeMusicStandIn::openSockets() const
{
    return m_open;
}

void YouTubeMusicStandIn::send(const QByteArray &text)
{
    for (QWebSocket *socket : std::as_const(m_open))
        socket->sendTextMessage(QString::fromUtf8(text));
}

void YouTubeMusicStandIn::closeSockets()
{
    // The list is taken out before closing, because a disconnected signal would change m_open
    // during the loop.
    const QList<QWebSocket *> open = std::exchange(m_open, {});
    for (QWebSocket *socket : open)
        socket->close(QWebSocketProtocol::CloseCodeNormal);
}

YouTubeMusicStandIn::Answer YouTubeMusicStandIn::loginAnswer() const
{
    if (loginStatus != 200)
        return {loginStatus, "{}", {}};
    return {200, "{\"accessToken\":\"" + token + "\"}", {}};
}

void YouTubeMusicStandIn::releaseLogins()
{
    holdLogins = false;
    // The answer is built on release, so held logins get the loginStatus and token of now, not of
    // their arrival. A client that has hung up since leaves a null QPointer and is passed over.
    const auto held = std::exchange(m_heldLogins, {});
    for (const QPointer<QTcpSocket> &socket : held)
        if (socket)
            answer(socket, loginAnswer());
}

void YouTubeMusicStandIn::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The socket is its own receiver here, so the disconnect(this) in readFrom() leaves this
        // clean-up in place.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void YouTubeMusicStandIn::answer(QTcpSocket *socket, const Answer &answer)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    // Pasted in as they are: each header line must bring its own "\r\n", or it runs into the next.
    bytes += answer.headers;
    if (!answer.headers.contains("Content-Type"))
        bytes += "Content-Type: application/json\r\n";
    bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    bytes += answer.body;
    socket->write(bytes);
}

void YouTubeMusicStandIn::readFrom(QTcpSocket *socket)
{
    for (;;) {
        // Peeking leaves an incomplete request in the socket until the next readyRead. The loop is
        // for several requests that arrive together, as one signal may announce them all.
        const QByteArray buffered = socket->peek(socket->bytesAvailable());
        const qsizetype end = buffered.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const HttpRequestHead head = HttpRequestHead::parse(buffered.left(end));

        if (head.header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
            handshakePaths.append(head.target);
            handshakeAuthorizations.append(head.header("Authorization"));
            // From here on readFrom() must not be called for this socket, or it would take bytes
            // meant for the WebSocket server.
            socket->disconnect(this);
            // 0 lets the handshake through; any other value is the HTTP status it is refused with.
            if (handshakeStatus != 0) {
                socket->readAll();
                answer(socket, {handshakeStatus, "{}", {}});
                if (!keepRefusedConnections)
                    socket->disconnectFromHost();
                return;
            }
            // The handshake is still unread: the WebSocket server reads it from here.
            m_webSockets->handleConnection(socket);
            return;
        }

        const qsizetype length = head.header("Content-Length").toLongLong();
        // Waits for the whole body: with the blank line at 120 and a length of 30, 154 bytes must
        // be there. An empty length converts to 0, so the head alone is enough.
        if (buffered.size() < end + 4 + length)
            return;
        socket->read(end + 4);
        Request request;
        request.method = head.method;
        request.path = head.target;
        request.authorization = head.header("Authorization");
        request.contentType = head.header("Content-Type");
        request.hasContentType = head.headerNames().contains("content-type");
        request.body = socket->read(length);
        requests.append(request);
        // Emitted before the answer is chosen, so a directly connected slot can still change the
        // settings for this very request.
        emit requestArrived(request.path);

        if (request.path == "/auth/VantelNotch") {
            if (holdLogins)
                m_heldLogins.append(socket);
            else
                answer(socket, loginAnswer());
            continue;
        }
        // An empty acceptedToken turns the check off. With "abc", a path under /api/v1 needs
        // exactly "Bearer abc", and the 401 comes before any answer the test has set.
        if (!acceptedToken.isEmpty() && request.path.startsWith("/api/v1")
            && request.authorization != "Bearer " + acceptedToken) {
            answer(socket, {401, "{}"});
            continue;
        }
        // The key is method, space, path, as in "GET /api/v1/song", and setAnswer() must be given
        // the same form; a request with no entry gets a default Answer.
        answer(socket, m_answers.value(request.method + ' ' + request.path, Answer{}));
    }
}

#include "media/YouTubeMusicWebSocketClient.h"

#include "media/YouTubeMusicHTTPClient.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>

YouTubeMusicWebSocketClient::YouTubeMusicWebSocketClient(Callbacks callbacks, QObject *parent,
                                                         qint64 maxMessageBytes)
    : QObject(parent), m_callbacks(std::move(callbacks)), m_maxMessageBytes(std::max<qint64>(maxMessageBytes, 1))
{
}

YouTubeMusicWebSocketClient::~YouTubeMusicWebSocketClient()
{
    // Going away: the owner that drops a client hears nothing more from it.
    m_ended = true;
    closeSocket();
}

std::optional<QUrl> YouTubeMusicWebSocketClient::webSocketURL(const QString &baseURL)
{
    QUrl url(baseURL, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    url.setPath(QStringLiteral("/api/v1/ws"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void YouTubeMusicWebSocketClient::closeSocket()
{
    if (!m_socket)
        return;
    QWebSocket *socket = std::exchange(m_socket, nullptr);
    m_open = false;
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->deleteLater();
}

void YouTubeMusicWebSocketClient::end(const QString &why)
{
    if (m_ended)
        return;
    m_ended = true;
    closeSocket();
    // Never from inside connectTo or disconnect: the owner hears of it on a later turn.
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            if (m_callbacks.onDisconnect)
                m_callbacks.onDisconnect(why);
        },
        Qt::QueuedConnection);
}

void YouTubeMusicWebSocketClient::connectTo(const QUrl &url, const QString &token)
{
    closeSocket();
    m_ended = false;
    if (!YouTubeMusicHTTPClient::mayCarryToken(url)) {
        end(QStringLiteral("Refused to send the token in the clear to %1").arg(url.host()));
        return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    QWebSocket *socket = m_socket;
    // A frame's length is in its header: one that is too long is refused before its payload.
    socket->setMaxAllowedIncomingFrameSize(quint64(m_maxMessageBytes));
    socket->setMaxAllowedIncomingMessageSize(quint64(m_maxMessageBytes));
    connect(socket, &QWebSocket::connected, this, [this] {
        m_open = true;
        if (m_callbacks.onConnected)
            m_callbacks.onConnected();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        if (m_callbacks.onMessage)
            m_callbacks.onMessage(text.toUtf8());
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        if (m_callbacks.onMessage)
            m_callbacks.onMessage(bytes);
    });
    // A refused handshake is an error while the connection may stay up: it ends the socket.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        if (!m_open)
            end(socket->errorString());
    });
    // A refused connection never connects, and a closed one ends: both read from the state.
    connect(socket, &QWebSocket::stateChanged, this, [this, socket](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            end(socket->errorString().isEmpty() ? QStringLiteral("Connection closed") : socket->errorString());
    });
    // A handshake that is never answered ends like a refused one.
    QTimer::singleShot(handshakeTimeoutMs, socket, [this, socket] {
        if (socket == m_socket && !m_open)
            end(QStringLiteral("The handshake timed out"));
    });
    socket->open(request);
}

void YouTubeMusicWebSocketClient::disconnect()
{
    if (m_socket)
        end(QStringLiteral("Disconnected"));
}

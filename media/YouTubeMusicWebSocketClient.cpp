#include "media/YouTubeMusicWebSocketClient.h"

#include "media/YouTubeMusicHTTPClient.h"

#include "platform/Network.h"

#include <QTimer>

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
    // Going away (1001), with nothing more heard from it.
    m_socket.reset();
    m_open = false;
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
        [this, why, refused = m_refused] {
            if (refused && m_callbacks.onMessageRefused)
                m_callbacks.onMessageRefused();
            if (m_callbacks.onDisconnect)
                m_callbacks.onDisconnect(why);
        },
        Qt::QueuedConnection);
}

void YouTubeMusicWebSocketClient::connectTo(const QUrl &url, const QString &token)
{
    closeSocket();
    m_ended = false;
    m_refused = false;
    if (!YouTubeMusicHTTPClient::mayCarryToken(url)) {
        end(QStringLiteral("Refused to send the token in the clear to %1").arg(url.host()));
        return;
    }

    pelmora::WebSocket::Callbacks callbacks;
    callbacks.connected = [this] {
        m_open = true;
        if (m_callbacks.onConnected)
            m_callbacks.onConnected();
    };
    callbacks.message = [this](const QByteArray &bytes) {
        if (m_callbacks.onMessage)
            m_callbacks.onMessage(bytes);
    };
    callbacks.refused = [this] { m_refused = true; };
    callbacks.ended = [this](const QString &why) { end(why.isEmpty() ? QStringLiteral("Connection closed") : why); };
    QString why;
    m_socket = pelmora::openWebSocket(url, {{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()}},
                                      m_maxMessageBytes, std::move(callbacks), &why);
    if (!m_socket) {
        end(why);
        return;
    }
    // A handshake that is never answered ends like a refused one.
    const quint64 attempt = ++m_attempt;
    QTimer::singleShot(handshakeTimeoutMs, this, [this, attempt] {
        if (attempt == m_attempt && m_socket && !m_open)
            end(QStringLiteral("The handshake timed out"));
    });
}

void YouTubeMusicWebSocketClient::disconnect()
{
    if (m_socket)
        end(QStringLiteral("Disconnected"));
}

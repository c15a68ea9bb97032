#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {
class WebSocket;
}

// The WebSocket on which the YouTube Music client pushes its player events. One client serves
// one connection: it opens the socket with the bearer token, hands every message to its owner
// in the order they arrive, and tells the owner once when the connection has gone (a refused
// handshake included). Nothing is thrown or logged. GUI thread.
class YouTubeMusicWebSocketClient : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        // The handshake succeeded: the socket is open.
        std::function<void()> onConnected;
        // Every message's bytes (a text message as its UTF-8).
        std::function<void(const QByteArray &bytes)> onMessage;
        // Once, when the socket has closed or could not be opened; the socket's own words.
        std::function<void(const QString &why)> onDisconnect;
        // Just before the disconnect, when the socket closed over a message too long to take.
        std::function<void()> onMessageRefused;
    };

    static constexpr int handshakeTimeoutMs = 60'000;
    // No message of the client's is anywhere near this; a longer one ends the connection
    // (closed with "too much data") before it is gathered.
    static constexpr qint64 defaultMaxMessageBytes = 1024 * 1024;

    explicit YouTubeMusicWebSocketClient(Callbacks callbacks, QObject *parent = nullptr,
                                         qint64 maxMessageBytes = defaultMaxMessageBytes);
    ~YouTubeMusicWebSocketClient() override;

    // The socket's address for the API's base URL: "http" becomes "ws", "https" "wss" (any
    // other scheme stays), the path "/api/v1/ws"; nothing when the base is not a URL.
    static std::optional<QUrl> webSocketURL(const QString &baseURL);

    // Opens the socket (closing one that is open) and returns without waiting for the
    // handshake. A socket that would carry the token in the clear to another machine is not
    // opened: it ends at once.
    void connectTo(const QUrl &url, const QString &token);
    // Closes the socket with "going away" (1001); the disconnect follows.
    void disconnect();

    bool isOpen() const { return m_open; }

private:
    void closeSocket();
    void end(const QString &why);

    Callbacks m_callbacks;
    qint64 m_maxMessageBytes;
    std::unique_ptr<pelmora::WebSocket> m_socket;
    quint64 m_attempt = 0; // the socket the handshake limit belongs to
    bool m_open = false;
    bool m_ended = false;
    bool m_refused = false; // the socket closed over a message too long to take
};

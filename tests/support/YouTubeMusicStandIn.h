#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// A stand-in for the YouTube Music desktop client's local API on 127.0.0.1: its HTTP API and
// its WebSocket on one port, as the client serves them. It records every request and answers
// what the test set (200 with "{}" otherwise).
class YouTubeMusicStandIn : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray authorization; // empty when none was sent
        bool hasContentType = false;
        QByteArray contentType;
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray body = "{}";
        QByteArray headers; // more header lines, each ending in "\r\n"
    };

    // Port 0: any free port.
    explicit YouTubeMusicStandIn(quint16 port = 0, QObject *parent = nullptr);
    ~YouTubeMusicStandIn() override;

    bool isListening() const;
    quint16 port() const;
    QString baseURL() const; // "http://127.0.0.1:<port>"

    // What "<METHOD> <path>" answers, e.g. "GET /api/v1/song".
    void setAnswer(const QByteArray &methodAndPath, Answer answer);
    // The login's answer: the token it hands out, or a failure status.
    QByteArray token = "stand-in-token-1";
    int loginStatus = 200;
    // Tokens other than this one are refused with 401 on every "/api/v1" request; empty: any
    // token is taken.
    QByteArray acceptedToken;
    // Logins are answered only once released.
    bool holdLogins = false;
    void releaseLogins();

    QList<Request> requests;
    QList<Request> requestsTo(const QByteArray &path) const;

    // The WebSocket: handshakes are refused with this status when it is not 0.
    int handshakeStatus = 0;
    // After refusing, the connection is left open (as a keep-alive server would).
    bool keepRefusedConnections = false;
    QList<QByteArray> handshakePaths;
    QList<QByteArray> handshakeAuthorizations;
    QList<QWebSocket *> openSockets() const;
    // Sends a text message to every open socket.
    void send(const QByteArray &text);
    // Closes every open socket from this side.
    void closeSockets();
    // The close codes of the sockets that the other side closed, in order.
    QList<int> closeCodes;

signals:
    void requestArrived(const QByteArray &path);
    void socketOpened();
    void socketClosed();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Answer &answer);
    Answer loginAnswer() const;

    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QWebSocketServer> m_webSockets;
    QHash<QByteArray, Answer> m_answers;
    QList<QPointer<QTcpSocket>> m_heldLogins;
    QList<QWebSocket *> m_open;
};

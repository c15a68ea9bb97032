#pragma once

#include "media/YouTubeMusicTypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class YouTubeMusicHTTPClient;

// The access token of the YouTube Music client's API: asked for when none is held, kept in
// memory only (never stored, never logged), with at most one authorization request in flight
// that every caller waiting for a token shares. GUI thread.
class YouTubeMusicAuthManager : public QObject {
    Q_OBJECT
public:
    using TokenReply = std::function<void(YouTubeMusicResult<QString>)>;

    explicit YouTubeMusicAuthManager(YouTubeMusicHTTPClient &httpClient, QObject *parent = nullptr);
    ~YouTubeMusicAuthManager() override;

    // Answers once, on a later turn of the event loop, unless `context` is gone by then.
    void getToken(const QObject *context, TokenReply done);
    // Forgets the token and abandons an authorization under way (its waiters fail).
    void invalidateToken();
    // Forgets the token only while it is still `refused`: a newer token, or the authorization
    // that fetches one, was not refused and stays.
    void invalidateToken(const QString &refused);

    bool hasToken() const { return m_accessToken.has_value(); }
    bool isAuthenticating() const { return m_authenticating; }

private:
    struct Waiter {
        QPointer<const QObject> context;
        bool hadContext;
        TokenReply done;
    };
    void answer(QList<Waiter> waiters, const YouTubeMusicResult<QString> &result);

    std::optional<QString> m_accessToken;
    bool m_authenticating = false;
    quint64 m_authenticationCall = 0; // the request under way; 0: none
    quint64 m_authentication = 0; // which authorization's answer counts
    QList<Waiter> m_waiters;
    YouTubeMusicHTTPClient &m_httpClient;
};

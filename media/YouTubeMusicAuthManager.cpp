/*
 * Hands one access token to however many callers ask for it. getToken answers from the held token
 * or puts the caller in m_waiters, where the first one starts the request and its answer serves
 * the whole list. A success is kept and a failure is not, so the next call after a failure asks
 * again. m_authentication numbers the requests, which lets an abandoned one answer late without
 * effect.
 */
#include "media/YouTubeMusicAuthManager.h"

#include "media/YouTubeMusicHTTPClient.h"

YouTubeMusicAuthManager::YouTubeMusicAuthManager(YouTubeMusicHTTPClient &httpClient, QObject *parent)
    : QObject(parent), m_httpClient(httpClient)
{
}

YouTubeMusicAuthManager::~YouTubeMusicAuthManager()
{
    // Raised before the abort, so that an answer set off by the abort itself would no longer
    // count.
    ++m_authentication;
    if (const quint64 call = std::exchange(m_authenticationCall, 0))
        m_httpClient.abort(call);
}

void YouTubeMusicAuthManager::answer(QList<Waiter> waiters, const YouTubeMusicResult<QString> &result)
{
    // A null QPointer alone could mean that no context was given or that it has been destroyed;
    // hadContext tells these apart, and only the second is skipped.
    for (const Waiter &waiter : waiters)
        if (!waiter.hadContext || waiter.context)
            waiter.done(result);
}

void YouTubeMusicAuthManager::getToken(const QObject *context, TokenReply done)
{
    Waiter waiter{context, context != nullptr, std::move(done)};
    if (m_accessToken) {
        QMetaObject::invokeMethod(
            this, [this, waiter, token = *m_accessToken] { answer({waiter}, token); }, Qt::QueuedConnection);
        return;
    }
    m_waiters.append(std::move(waiter));
    if (m_authenticating)
        return;

    // The first caller starts the request; whoever comes meanwhile joins it.
    m_authenticating = true;
    const quint64 authentication = ++m_authentication;
    m_authenticationCall = m_httpClient.authenticate(this, [this, authentication](YouTubeMusicResult<QString> token) {
        if (authentication != m_authentication)
            return;
        m_authenticating = false;
        m_authenticationCall = 0;
        if (token)
            m_accessToken = *token;
        // The list is emptied before anyone is called, so a waiter that asks for a token again
        // from its callback joins a new list.
        answer(std::exchange(m_waiters, {}), token);
    });
}

void YouTubeMusicAuthManager::invalidateToken()
{
    m_accessToken.reset();
    if (!m_authenticating)
        return;
    ++m_authentication;
    m_authenticating = false;
    m_httpClient.abort(std::exchange(m_authenticationCall, 0));
    // Taken out now, not when the queued call runs: a caller who arrives in between belongs to the
    // next request and must not fail with these.
    const QList<Waiter> waiters = std::exchange(m_waiters, {});
    QMetaObject::invokeMethod(
        this,
        [this, waiters] {
            answer(waiters, std::unexpected(YouTubeMusicFailure::other(QStringLiteral("Authorization cancelled"))));
        },
        Qt::QueuedConnection);
}

void YouTubeMusicAuthManager::invalidateToken(const QString &refused)
{
    if (m_accessToken == refused)
        m_accessToken.reset();
}

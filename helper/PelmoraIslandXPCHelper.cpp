/*
 * Every bus method passes admitCaller first; an admitted call is then answered at once from the
 * session's trust or the brightness backends, or its reply is taken over with deferReply and sent
 * later from the event loop. m_pendingReplies counts the replies still owed, and the activity
 * signal marks each incoming call and each late reply, so whoever watches both knows when the
 * process may leave.
 */
#include "helper/PelmoraIslandXPCHelper.h"

#include "helper/AccessibilityTrust.h"
#include "helper/PeerCheck.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace helper {

PelmoraIslandXPCHelper::PelmoraIslandXPCHelper(PeerCheck &peers, BrightnessBackends &brightness, QObject *parent,
                                               std::chrono::milliseconds trustRecheckDelay)
    : QObject(parent), m_peers(peers), m_brightness(brightness), m_trustRecheckDelay(trustRecheckDelay)
{
}

bool PelmoraIslandXPCHelper::admitCaller()
{
    // Comes before the check, so a refused call counts as activity too.
    emit activity();
    if (m_peers.admits(connection(), message().service()))
        return true;
    // The error replaces the normal reply, so the false that the calling method then returns is
    // not sent.
    if (message().isReplyRequired())
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the island may use this service"));
    else
        setDelayedReply(true); // nothing is owed, and nothing is done
    return false;
}

// Copies the connection and the message, since the call's D-Bus context is gone once the method
// returns. The count rises here and falls when the function runs, so running it twice would count
// one reply off too many. The signal comes after the count has dropped, so a listener sees the new
// number.
std::function<void(bool)> PelmoraIslandXPCHelper::deferReply()
{
    setDelayedReply(true);
    ++m_pendingReplies;
    return [this, bus = connection(), call = message()](bool answer) {
        bus.send(call.createReply(answer));
        --m_pendingReplies;
        emit activity();
    };
}

bool PelmoraIslandXPCHelper::IsAccessibilityAuthorized()
{
    return admitCaller() && sessionTrusted();
}

void PelmoraIslandXPCHelper::RequestAccessibilityAuthorization()
{
    // Outside X11 no prompt could grant global key grabs, and on X11 none is needed:
    // there is nothing to show.
    admitCaller();
}

bool PelmoraIslandXPCHelper::EnsureAccessibilityAuthorization(bool promptIfNeeded)
{
    Q_UNUSED(promptIfNeeded); // the prompt would do nothing (see above)
    if (!admitCaller())
        return false;
    if (sessionTrusted())
        return true;
    // deferReply runs while the capture is built, during the call; only the second trust check
    // waits for the timer. The false returned below is not sent.
    QTimer::singleShot(m_trustRecheckDelay, this, [reply = deferReply()] { reply(sessionTrusted()); });
    return false;
}

bool PelmoraIslandXPCHelper::IsKeyboardBrightnessAvailable()
{
    return admitCaller() && m_brightness.isKeyboardAvailable();
}

bool PelmoraIslandXPCHelper::CurrentKeyboardBrightness(double &level)
{
    // Set before the check, so the out value is defined on a refusal and when no level can be
    // read.
    level = 0;
    if (!admitCaller())
        return false;
    const std::optional<double> now = m_brightness.keyboardLevel();
    level = now.value_or(0);
    return now.has_value();
}

bool PelmoraIslandXPCHelper::SetKeyboardBrightness(double level)
{
    // The && keeps a refused caller from reaching the device at all.
    return admitCaller() && answerSet(m_brightness.setKeyboard(level));
}

uint PelmoraIslandXPCHelper::KeyboardBrightnessSteps()
{
    return admitCaller() ? m_brightness.keyboardSteps() : 0;
}

bool PelmoraIslandXPCHelper::IsScreenBrightnessAvailable()
{
    return admitCaller() && m_brightness.isScreenAvailable();
}

bool PelmoraIslandXPCHelper::CurrentScreenBrightness(double &level)
{
    level = 0;
    if (!admitCaller())
        return false;
    const std::optional<double> now = m_brightness.screenLevel();
    level = now.value_or(0);
    return now.has_value();
}

bool PelmoraIslandXPCHelper::SetScreenBrightness(double level)
{
    return admitCaller() && answerSet(m_brightness.setScreen(level));
}

uint PelmoraIslandXPCHelper::ScreenBrightnessSteps()
{
    return admitCaller() ? m_brightness.screenSteps() : 0;
}

bool PelmoraIslandXPCHelper::answerSet(const BrightnessBackends::SetResult &result)
{
    if (const bool *done = std::get_if<bool>(&result))
        return *done;
    // The reply must be deferred here, while the call is still being served; the watcher then
    // sends true or false when logind answers. It is deleted later because it is still emitting
    // its signal at that point.
    auto *watcher = new QDBusPendingCallWatcher(std::get<QDBusPendingCall>(result), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, reply = deferReply()] {
        reply(!watcher->isError());
        watcher->deleteLater();
    });
    return false;
}

} // namespace helper

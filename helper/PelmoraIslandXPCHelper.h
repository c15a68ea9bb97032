#pragma once

#include "helper/BrightnessBackends.h"

#include <QDBusContext>
#include <QObject>

#include <chrono>
#include <functional>

namespace helper {

class PeerCheck;

// The object the helper serves on the session bus. The adaptor generated from the
// interface XML calls these methods; each first checks the caller (PeerCheck) and answers
// anyone else with org.freedesktop.DBus.Error.AccessDenied. Answers that come later (the
// trust check's wait, a set that logind carries out) are sent as delayed replies, so the
// helper goes on serving meanwhile.
class PelmoraIslandXPCHelper : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    // How long an untrusted caller waits for the answer after the (possible) prompt: long
    // enough for a grant that was already on its way to show.
    static constexpr std::chrono::milliseconds defaultTrustRecheckDelay{500};

    PelmoraIslandXPCHelper(PeerCheck &peers, BrightnessBackends &brightness, QObject *parent = nullptr,
                           std::chrono::milliseconds trustRecheckDelay = defaultTrustRecheckDelay);

    // Replies sent later and not yet sent: the process must not go while any is owed.
    int pendingReplies() const { return m_pendingReplies; }

    bool IsAccessibilityAuthorized();
    void RequestAccessibilityAuthorization();
    bool EnsureAccessibilityAuthorization(bool promptIfNeeded);
    bool IsKeyboardBrightnessAvailable();
    bool CurrentKeyboardBrightness(double &level);
    bool SetKeyboardBrightness(double level);
    uint KeyboardBrightnessSteps();
    bool IsScreenBrightnessAvailable();
    bool CurrentScreenBrightness(double &level);
    bool SetScreenBrightness(double level);
    uint ScreenBrightnessSteps();

signals:
    // A call came in, or a delayed reply went out.
    void activity();

private:
    bool admitCaller();
    // Takes over the reply to the call being served: the function sends it, once.
    std::function<void(bool)> deferReply();
    bool answerSet(const BrightnessBackends::SetResult &result);

    PeerCheck &m_peers;
    BrightnessBackends &m_brightness;
    std::chrono::milliseconds m_trustRecheckDelay;
    int m_pendingReplies = 0;
};

} // namespace helper

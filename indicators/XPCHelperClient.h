// The island's D-Bus client of the brightness helper service (a program of its own).
#pragma once


#include "indicators/AccessibilityTrust.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QDBusPendingCallWatcher;
// Generated from the helper's interface declaration.
class PelmoraIslandXPCHelperProtocolProxy;

namespace pelmora {
class Clock;
class NotificationCenter;
class Timer;
} // namespace pelmora

// The helper service's brightness calls, as the brightness models use them. Levels are
// fractions 0 to 1. Each call answers through `done` exactly once, later, on the GUI
// thread; a call that failed answers none or false.
class BrightnessClient {
public:
    virtual ~BrightnessClient() = default;
    virtual void currentScreenBrightness(std::function<void(std::optional<double>)> done) = 0;
    virtual void setScreenBrightness(double level, std::function<void(bool)> done) = 0;
    virtual void currentKeyboardBrightness(std::function<void(std::optional<double>)> done) = 0;
    virtual void setKeyboardBrightness(double level, std::function<void(bool)> done) = 0;
    // Whether there is a screen backlight (or keyboard backlight) at all, which tells a
    // machine without one from a read that failed: none when the call failed. Without an
    // answer of its own, a client knows nothing.
    virtual void screenBrightnessAvailable(std::function<void(std::optional<bool>)> done) { done(std::nullopt); }
    virtual void keyboardBrightnessAvailable(std::function<void(std::optional<bool>)> done) { done(std::nullopt); }
    // How many steps above off the device has: a level lands on the nearest of them. None
    // when the call failed or there is no device.
    virtual void screenBrightnessSteps(std::function<void(std::optional<std::uint32_t>)> done) { done(std::nullopt); }
    virtual void keyboardBrightnessSteps(std::function<void(std::optional<std::uint32_t>)> done) { done(std::nullopt); }
};

// The program's one way to the helper service on the session bus. The bus starts the
// helper on the first call (every call asks for activation) and again after it exited.
// Every call is asynchronous. It fails when no reply came within `callTimeout`, on an error
// from the bus (no helper could be started; the helper died before it answered, and the bus
// answered for it), or on a reply that is not what the interface declares; a failure never
// reaches the caller as anything but none or false (or TrustAnswer::failed). The GUI thread
// never waits for a call. (Building the client asks the bus once who owns the helper's name:
// Qt's proxies follow their service's owner. The bus answers that itself, without starting
// the helper.)
//
// The first successful trust answer, and every later one that differs from the last, is
// posted as "accessibilityAuthorizationChanged" with "granted" on the notification centre.
// A failed trust call records nothing.
//
// Lives on the GUI thread. Calls still waiting when the client is destroyed never answer.
class XPCHelperClient final : public QObject, public AccessibilityTrust, public BrightnessClient {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds callTimeout{2000};

    // `bus`: the session bus in the program, a private bus in tests. `notifications` may be
    // null (nothing is posted); `clock` times the calls out.
    XPCHelperClient(QDBusConnection bus, pelmora::NotificationCenter *notifications, pelmora::Clock *clock,
                    QObject *parent = nullptr);
    ~XPCHelperClient() override;

    // Accessibility trust for the island, which tells a failed call from "not trusted" ...
    void isAccessibilityAuthorized(std::function<void(TrustAnswer)> done) override;
    void ensureAccessibilityAuthorization(bool promptIfNeeded, std::function<void(TrustAnswer)> done) override;
    // ... and for everyone else: false when the call failed.
    void isAccessibilityAuthorized(std::function<void(bool)> done);
    void ensureAccessibilityAuthorization(bool promptIfNeeded, std::function<void(bool)> done);

    void currentScreenBrightness(std::function<void(std::optional<double>)> done) override;
    void setScreenBrightness(double level, std::function<void(bool)> done) override;
    void currentKeyboardBrightness(std::function<void(std::optional<double>)> done) override;
    void setKeyboardBrightness(double level, std::function<void(bool)> done) override;
    void screenBrightnessAvailable(std::function<void(std::optional<bool>)> done) override;
    void keyboardBrightnessAvailable(std::function<void(std::optional<bool>)> done) override;
    void screenBrightnessSteps(std::function<void(std::optional<std::uint32_t>)> done) override;
    void keyboardBrightnessSteps(std::function<void(std::optional<std::uint32_t>)> done) override;

    // The last trust answer received; none before the first successful trust call.
    std::optional<bool> lastKnownAuthorization() const { return m_lastKnownAuthorization; }

private:
    // The reply when it came in time with the expected signature; none on any failure.
    using Completion = std::function<void(const std::optional<QDBusMessage> &reply)>;
    struct Call {
        Completion completion;
        std::unique_ptr<pelmora::Timer> timeout;
        QPointer<QDBusPendingCallWatcher> watcher;
    };

    // A reply must have exactly the signature the interface declares for the call.
    template<class... Types>
    void call(const QDBusPendingReply<Types...> &pending, Completion completion);
    void call(const QDBusPendingCall &pending, const QString &replySignature, Completion completion);
    void finish(quint64 id, std::optional<QDBusMessage> reply);
    void trustCall(const QDBusPendingReply<bool> &pending, std::function<void(TrustAnswer)> done);
    void readLevel(const QDBusPendingReply<bool, double> &pending, std::function<void(std::optional<double>)> done);
    void setLevel(const QDBusPendingReply<bool> &pending, std::function<void(bool)> done);
    void availability(const QDBusPendingReply<bool> &pending, std::function<void(std::optional<bool>)> done);
    void steps(const QDBusPendingReply<uint> &pending, std::function<void(std::optional<std::uint32_t>)> done);
    void recordAuthorization(bool granted);
    void sayIfUnstartable(const QDBusMessage &error);

    std::unique_ptr<PelmoraIslandXPCHelperProtocolProxy> m_helper;
    QPointer<pelmora::NotificationCenter> m_notifications;
    pelmora::Clock *m_clock;
    std::map<quint64, Call> m_calls;
    quint64 m_nextCall = 0;
    std::optional<bool> m_lastKnownAuthorization;
    bool m_saidUnstartable = false;
};

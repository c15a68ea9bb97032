#include "indicators/XPCHelperClient.h"

#include "platform/Diagnostics.h"

#include "PelmoraIslandXPCHelperProtocolProxy.h"
#include "helper/HelperServiceNames.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "core/NotificationNames.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>

#include <cmath>

namespace {

std::function<void(TrustAnswer)> plain(std::function<void(bool)> done)
{
    return [done = std::move(done)](TrustAnswer answer) { done(answer == TrustAnswer::trusted); };
}

} // namespace

XPCHelperClient::XPCHelperClient(QDBusConnection bus, pelmora::NotificationCenter *notifications,
                                 pelmora::Clock *clock, QObject *parent)
    : QObject(parent),
      // Nothing to open or follow: the bus routes each call to whoever owns the helper's
      // name then, starts the helper when nobody does (every call asks for that, Qt's
      // default), and answers for an instance that dies before it replied. An instance that
      // gives its name up (the helper leaves when idle) still answers what it was sent, so
      // that is no reason to fail a call.
      m_helper(std::make_unique<PelmoraIslandXPCHelperProtocolProxy>(helper::serviceName, helper::objectPath, bus)),
      m_notifications(notifications), m_clock(clock)
{
    // The bus's own timeout too, so that libdbus forgets a call that was given up on.
    m_helper->setTimeout(int(callTimeout.count()));
}

XPCHelperClient::~XPCHelperClient()
{
}

// --- the calls ---------------------------------------------------------------

template<class... Types>
void XPCHelperClient::call(const QDBusPendingReply<Types...> &pending, Completion completion)
{
    // The proxy's own check lets a reply with more than was declared through.
    const QString signature =
        (QString() + ... + QLatin1StringView(QDBusMetaType::typeToSignature(QMetaType::fromType<Types>())));
    call(QDBusPendingCall(pending), signature, std::move(completion));
}


void XPCHelperClient::isAccessibilityAuthorized(std::function<void(TrustAnswer)> done)
{
    trustCall(m_helper->IsAccessibilityAuthorized(), std::move(done));
}

void XPCHelperClient::ensureAccessibilityAuthorization(bool promptIfNeeded, std::function<void(TrustAnswer)> done)
{
    trustCall(m_helper->EnsureAccessibilityAuthorization(promptIfNeeded), std::move(done));
}

void XPCHelperClient::isAccessibilityAuthorized(std::function<void(bool)> done)
{
    isAccessibilityAuthorized(plain(std::move(done)));
}

void XPCHelperClient::ensureAccessibilityAuthorization(bool promptIfNeeded, std::function<void(bool)> done)
{
    ensureAccessibilityAuthorization(promptIfNeeded, plain(std::move(done)));
}

void XPCHelperClient::currentScreenBrightness(std::function<void(std::optional<double>)> done)
{
    readLevel(m_helper->CurrentScreenBrightness(), std::move(done));
}

void XPCHelperClient::setScreenBrightness(double level, std::function<void(bool)> done)
{
    setLevel(m_helper->SetScreenBrightness(level), std::move(done));
}

void XPCHelperClient::currentKeyboardBrightness(std::function<void(std::optional<double>)> done)
{
    readLevel(m_helper->CurrentKeyboardBrightness(), std::move(done));
}

void XPCHelperClient::setKeyboardBrightness(double level, std::function<void(bool)> done)
{
    setLevel(m_helper->SetKeyboardBrightness(level), std::move(done));
}

void XPCHelperClient::screenBrightnessAvailable(std::function<void(std::optional<bool>)> done)
{
    availability(m_helper->IsScreenBrightnessAvailable(), std::move(done));
}

void XPCHelperClient::keyboardBrightnessAvailable(std::function<void(std::optional<bool>)> done)
{
    availability(m_helper->IsKeyboardBrightnessAvailable(), std::move(done));
}

void XPCHelperClient::screenBrightnessSteps(std::function<void(std::optional<std::uint32_t>)> done)
{
    steps(m_helper->ScreenBrightnessSteps(), std::move(done));
}

void XPCHelperClient::keyboardBrightnessSteps(std::function<void(std::optional<std::uint32_t>)> done)
{
    steps(m_helper->KeyboardBrightnessSteps(), std::move(done));
}

void XPCHelperClient::steps(const QDBusPendingReply<uint> &pending,
                            std::function<void(std::optional<std::uint32_t>)> done)
{
    call(pending, [done = std::move(done)](const std::optional<QDBusMessage> &reply) {
        const std::uint32_t steps = reply ? reply->arguments().constFirst().toUInt() : 0;
        done(steps > 0 ? std::optional(steps) : std::nullopt);
    });
}

void XPCHelperClient::availability(const QDBusPendingReply<bool> &pending,
                                   std::function<void(std::optional<bool>)> done)
{
    call(pending, [done = std::move(done)](const std::optional<QDBusMessage> &reply) {
        done(reply ? std::optional<bool>(reply->arguments().constFirst().toBool()) : std::nullopt);
    });
}

void XPCHelperClient::trustCall(const QDBusPendingReply<bool> &pending, std::function<void(TrustAnswer)> done)
{
    call(pending, [this, done = std::move(done)](const std::optional<QDBusMessage> &reply) {
        if (!reply) {
            done(TrustAnswer::failed);
            return;
        }
        const bool granted = reply->arguments().constFirst().toBool();
        recordAuthorization(granted);
        done(granted ? TrustAnswer::trusted : TrustAnswer::notTrusted);
    });
}

void XPCHelperClient::readLevel(const QDBusPendingReply<bool, double> &pending,
                                std::function<void(std::optional<double>)> done)
{
    call(pending, [done = std::move(done)](const std::optional<QDBusMessage> &reply) {
        if (!reply || !reply->arguments().at(0).toBool()) {
            done(std::nullopt);
            return;
        }
        const double level = reply->arguments().at(1).toDouble();
        done(std::isfinite(level) ? std::optional<double>(level) : std::nullopt);
    });
}

void XPCHelperClient::setLevel(const QDBusPendingReply<bool> &pending, std::function<void(bool)> done)
{
    call(pending, [done = std::move(done)](const std::optional<QDBusMessage> &reply) {
        done(reply && reply->arguments().constFirst().toBool());
    });
}

// --- one call ----------------------------------------------------------------

void XPCHelperClient::call(const QDBusPendingCall &sent, const QString &replySignature, Completion completion)
{
    const quint64 id = ++m_nextCall;
    Call &pending = m_calls[id];
    pending.completion = [replySignature, completion = std::move(completion)](const std::optional<QDBusMessage> &reply) {
        if (reply && reply->type() == QDBusMessage::ReplyMessage && reply->signature() == replySignature)
            completion(reply);
        else
            completion(std::nullopt);
    };
    pending.timeout = m_clock->createTimer(this);
    connect(pending.timeout.get(), &pelmora::Timer::timeout, this, [this, id] { finish(id, std::nullopt); });
    pending.timeout->start(callTimeout);
    auto *watcher = new QDBusPendingCallWatcher(sent, this);
    pending.watcher = watcher;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id, watcher] { finish(id, watcher->reply()); });
    // A call that could not be sent at all (no bus) is finished already, and its watcher
    // may never report: answer it on the next turn, never inside the call.
    if (watcher->isFinished())
        QMetaObject::invokeMethod(
            this, [this, id, watcher = QPointer(watcher)] { finish(id, watcher ? watcher->reply() : QDBusMessage()); },
            Qt::QueuedConnection);
}

void XPCHelperClient::finish(quint64 id, std::optional<QDBusMessage> reply)
{
    auto it = m_calls.find(id);
    if (it == m_calls.end())
        return; // answered already: a late reply, or a timeout that lost the race
    Call pending = std::move(it->second);
    m_calls.erase(it);
    // Both may be the sender of the signal that brought us here.
    pending.timeout->stop();
    pending.timeout.release()->deleteLater();
    if (pending.watcher) {
        pending.watcher->disconnect(this);
        pending.watcher->deleteLater();
    }
    if (reply && reply->type() == QDBusMessage::ErrorMessage)
        sayIfUnstartable(*reply);
    pending.completion(reply);
}

void XPCHelperClient::sayIfUnstartable(const QDBusMessage &error)
{
    // The bus found no activation file for the helper, or could not run what it names (an
    // install whose files name another prefix, a helper removed): every brightness and trust
    // call fails alike, so it is said once, with what to do.
    const QString name = error.errorName();
    if (name != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        && !name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return;
    if (std::exchange(m_saidUnstartable, true))
        return;
    pelmora::diag::line(
        pelmora::diag::Marker::Warning,
        QStringLiteral("The helper service could not be started (%1: %2): screen and keyboard brightness and the "
                       "accessibility check do without it. Install the program with `cmake --install <build "
                       "folder> --prefix <folder>` so that <folder>/share/dbus-1/services holds its activation "
                       "file and the session bus reads that folder (log in again after a first install), or "
                       "start it with scripts/run.")
            .arg(name, error.errorMessage()),
        QStringLiteral("XPCHelperClient"));
}

void XPCHelperClient::recordAuthorization(bool granted)
{
    if (m_lastKnownAuthorization == granted)
        return;
    m_lastKnownAuthorization = granted;
    if (m_notifications)
        m_notifications->post(NotificationNames::accessibilityAuthorizationChanged,
                              {{QStringLiteral("granted"), granted}});
}

// The helper service: answers the island's accessibility-trust and brightness calls on the
// session bus. The bus starts it on the first call (its activation file names this program)
// and it leaves after a while without calls; the next call starts it again.
//
// It writes nothing to standard output or error.
//
// The test build also takes, for its fixtures:
//   --sysfs-root DIR      a tree in place of /sys
//   --system-bus ADDRESS  the bus where logind is looked for, in place of the system bus
//   --idle-timeout MS     the idle time before leaving
//   --trust-recheck-delay MS  an untrusted caller's wait for the trust answer
#include "helper/HelperMain.h"

#include "helper/BrightnessBackends.h"
#include "helper/HelperServiceNames.h"
#include "helper/PeerCheck.h"
#include "helper/PelmoraIslandXPCHelper.h"
#include "PelmoraIslandXPCHelperAdaptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDBusConnection>
#include <QTimer>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// An activated helper leaves after this long without a call, so that it does not linger
// once the island stops asking; starting it again costs the next call a few milliseconds.
constexpr std::chrono::milliseconds idleTimeout = 30s;

struct Options {
    QString sysfsRoot = QStringLiteral("/sys");
    QString systemBusAddress; // empty: the system bus
    std::chrono::milliseconds idleTimeout = ::idleTimeout;
    std::chrono::milliseconds trustRecheckDelay = helper::PelmoraIslandXPCHelper::defaultTrustRecheckDelay;
};

Options options(const QStringList &arguments, bool fixtureOptions)
{
    Options o;
    if (!fixtureOptions)
        return o;
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (name == QLatin1String("--sysfs-root"))
            o.sysfsRoot = value;
        else if (name == QLatin1String("--system-bus"))
            o.systemBusAddress = value;
        else if (name == QLatin1String("--idle-timeout"))
            o.idleTimeout = std::chrono::milliseconds(value.toLongLong());
        else if (name == QLatin1String("--trust-recheck-delay"))
            o.trustRecheckDelay = std::chrono::milliseconds(value.toLongLong());
    }
    return o;
}

// Leaves once no call has come for the idle time and no reply is owed. The name is given up
// first, so a call that arrives while we go starts a new helper instead of reaching this one.
class IdleExit : public QObject {
public:
    IdleExit(helper::PelmoraIslandXPCHelper &service, QDBusConnection bus, std::chrono::milliseconds timeout)
        : m_service(service), m_bus(std::move(bus))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(timeout);
        connect(&m_timer, &QTimer::timeout, this, &IdleExit::timedOut);
        connect(&service, &helper::PelmoraIslandXPCHelper::activity, this, &IdleExit::active);
        m_timer.start();
    }

private:
    void active()
    {
        // A call announces itself before it is served; one whose answer comes later owes
        // its reply only once it has returned, so look after that.
        if (m_leaving)
            QMetaObject::invokeMethod(this, &IdleExit::quitWhenDone, Qt::QueuedConnection);
        else
            m_timer.start();
    }

    void timedOut()
    {
        if (m_service.pendingReplies() > 0) {
            m_timer.start();
            return;
        }
        m_leaving = true;
        m_bus.unregisterService(helper::serviceName);
        // Calls the bus routed to us before the name went are still queued: answer them.
        QMetaObject::invokeMethod(this, &IdleExit::quitWhenDone, Qt::QueuedConnection);
    }

    void quitWhenDone()
    {
        if (m_service.pendingReplies() == 0)
            QCoreApplication::quit();
    }

    helper::PelmoraIslandXPCHelper &m_service;
    QDBusConnection m_bus;
    QTimer m_timer;
    bool m_leaving = false;
};

} // namespace

int helper::runHelper(int argc, char **argv, std::span<const char *const> allowedCallers, bool fixtureOptions)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QCoreApplication app(argc, argv);
    const Options o = options(app.arguments(), fixtureOptions);

    // A relative caller is the island installed beside this helper: its path from the folder
    // the helper runs from (the kernel's, not the caller's word), wherever the install put both.
    QStringList callers;
    const QDir own(QCoreApplication::applicationDirPath());
    for (const char *path : allowedCallers) {
        const QString caller = QString::fromUtf8(path);
        callers.append(QDir::isAbsolutePath(caller) ? caller : QDir::cleanPath(own.filePath(caller)));
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 1;

    helper::PeerCheck peers(callers);
    helper::BrightnessBackends brightness(o.sysfsRoot, [address = o.systemBusAddress] {
        return address.isEmpty() ? QDBusConnection::systemBus()
                                 : QDBusConnection::connectToBus(address, QStringLiteral("pelmora-helper-system"));
    });
    helper::PelmoraIslandXPCHelper service(peers, brightness, nullptr, o.trustRecheckDelay);
    new PelmoraIslandXPCHelperProtocolAdaptor(&service);
    // The object first: the calls that started us are delivered as soon as the name is ours.
    if (!bus.registerObject(helper::objectPath, &service))
        return 1;
    if (!bus.registerService(helper::serviceName))
        return 1; // another helper has the name
    IdleExit idle(service, bus, o.idleTimeout);
    return app.exec();
}

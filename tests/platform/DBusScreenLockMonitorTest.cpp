// The screen lock followed over D-Bus, against private buses: a stand-in screen saver and
// logind that own the real names, and rogue clients that send the same signals without them.
#include "platform/linux/DBusScreenLockMonitor.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/PumpEvents.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace DBusScreenLockMonitorTests {

using namespace pelmora;

// The tests run DBusScreenLockMonitor against a private session bus and a private system bus, with
// every peer a client in the test's own process. Each bus test connects the peers, builds the
// monitor on its own connections, sends signals through sendSignal and pumps the event loop until
// the monitor's state or a counter changes. Recorder then gives the exact sequence of emissions,
// and SignalCounter shows that an ignored signal had arrived. The monitor's match rules must be in
// force before a peer sends, so a sync, or a SignalCounter that syncs for itself, comes between
// building the monitor and the first signal.
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
// FakeLoginManager hands out this path and no other, so a signal at kOtherSession concerns a
// session the monitor was never given.
const QString kOurSession = QStringLiteral("/org/freedesktop/login1/session/_32");
const QString kOtherSession = QStringLiteral("/org/freedesktop/login1/session/c7");

// A round trip to the bus: everything this client sent before (its match rules) is in force.
void sync(const QDBusConnection &connection)
{
    // The reply's content is unused; waiting for it is the point. The bus handles one connection's
    // messages in order, so an answer to this call means that earlier match rules are registered.
    // It says nothing about other connections, which is why each connection needs a sync of its
    // own.
    connection.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
}

bool sendSignal(const QDBusConnection &from, const QString &path, const QString &interface, const QString &name,
                const QVariantList &arguments = {}, const QString &destination = {})
{
    // Without a destination the signal is a broadcast and reaches only clients with a matching
    // rule. With one, the bus delivers it to that client alone, whatever its rules say.
    QDBusMessage message = destination.isEmpty()
                               ? QDBusMessage::createSignal(path, interface, name)
                               : QDBusMessage::createTargetedSignal(destination, path, interface, name);
    message.setArguments(arguments);
    // The result says only that the message was queued. Delivery shows later through the event
    // loop, so callers wait for an effect instead of checking this value.
    return from.send(message);
}

// Counts every signal of a name at any path from anyone on a connection. Installed on the
// monitor's own connection, it proves that a rogue signal did reach the program and was
// dropped there, and it is the barrier a test waits on before saying "nothing happened".
class SignalCounter : public QObject {
    Q_OBJECT
public:
    SignalCounter(QDBusConnection connection, const QString &interface, const QString &name)
    {
        // Empty service and path act as wildcards, so a sender that owns no name and a path of
        // another session are counted too. The slot takes the raw message, so it serves both
        // ActiveChanged with its bool and Lock with no arguments.
        connection.connect(QString(), QString(), interface, name, this, SLOT(seen(QDBusMessage)));
        // This also covers rules sent earlier on the same connection, so a counter built after the
        // monitor makes a separate sync unnecessary.
        sync(connection);
    }
    int count = 0;
public slots:
    void seen(const QDBusMessage &) { ++count; }
};

// What the monitor said, in order.
struct Recorder {
    explicit Recorder(ScreenLockMonitor &monitor)
    {
        // The lambdas keep this recorder's address, so it must not be copied, moved or destroyed
        // while the monitor can still emit.
        QObject::connect(&monitor, &ScreenLockMonitor::locked, [this] { events.append(QStringLiteral("locked")); });
        QObject::connect(&monitor, &ScreenLockMonitor::unlocked, [this] { events.append(QStringLiteral("unlocked")); });
    }
    QStringList events;
};

// The part of logind the monitor asks: which session this process is in.
class FakeLoginManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    FakeLoginManager(bool knowsAuto) : m_knowsAuto(knowsAuto) {}
    // Records every PID query, answered or refused, so a test can tell which lookup was used and
    // how often.
    QList<uint> pidsAsked;

public slots:
    QDBusObjectPath GetSession(const QString &id)
    {
        if (id == QLatin1String("auto") && m_knowsAuto)
            return QDBusObjectPath(kOurSession);
        // An error reply replaces the normal one, so the empty path returned below is never sent
        // to the caller.
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                       QStringLiteral("No session '%1' known").arg(id));
        return {};
    }
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        pidsAsked.append(pid);
        // The monitor lives in this same process, so its own PID is the one that has a session.
        // Any other number gets the error.
        if (pid == uint(::getpid()))
            return QDBusObjectPath(kOurSession);
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                       QStringLiteral("PID does not belong to any known session"));
        return {};
    }

private:
    bool m_knowsAuto;
};

class DBusScreenLockMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // both buses.
        ASSERT_TRUE(sessionBus.isRunning()) << qPrintable(sessionBus.errorString());
        ASSERT_TRUE(systemBus.isRunning()) << qPrintable(systemBus.errorString());
    }

    // A client that owns `service` on `bus`.
    QDBusConnection owner(DBusDaemon &bus, const QString &service)
    {
        QDBusConnection connection = bus.connect(service);
        // ASSERT macros need a function returning void. Here a failed registration is recorded and
        // the test carries on with a connection that lacks the name.
        EXPECT_TRUE(connection.registerService(service)) << qPrintable(service);
        return connection;
    }

    // A fake logind on the system bus, exporting `manager`.
    QDBusConnection startLogind(FakeLoginManager &manager)
    {
        QDBusConnection logind = owner(systemBus, kLogin);
        // Tests call this before building the monitor, so the object is already there when the
        // lookup arrives. ExportAllSlots is what makes the two public slots callable.
        EXPECT_TRUE(logind.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                          QDBusConnection::ExportAllSlots));
        return logind;
    }

    DBusDaemon sessionBus;
    DBusDaemon systemBus;
};

// The service string serves twice in the test: as the bus name to own and as the interface of
// ActiveChanged.
struct ScreenSaverCase {
    const char *service;
    const char *path;
};

class ScreenSaverSources : public DBusScreenLockMonitorTest, public ::testing::WithParamInterface<ScreenSaverCase> {};

// No logind runs here, so the screen saver's signals alone must drive both changes.
TEST_P(ScreenSaverSources, OwnersActiveChangedLocksAndUnlocks)
{
    const QString service = QString::fromLatin1(GetParam().service);
    const QString path = QString::fromLatin1(GetParam().path);
    QDBusConnection screenSaver = owner(sessionBus, service);
    QDBusConnection program = sessionBus.connect(QStringLiteral("program"));
    DBusScreenLockMonitor monitor(program, systemBus.connect(QStringLiteral("program-system")));
    Recorder recorder(monitor);
    // The screen saver sends on another connection, and the bus promises no order between the two.
    // Without this round trip the broadcast could pass before the rule exists and be lost, and the
    // wait below would time out.
    sync(program);

    sendSignal(screenSaver, path, service, QStringLiteral("ActiveChanged"), {true});
    // Waiting for the lock before sending false checks each change by itself. The time limit is
    // only a ceiling, since pumping stops once the condition holds.
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));
    sendSignal(screenSaver, path, service, QStringLiteral("ActiveChanged"), {false});
    ASSERT_TRUE(pumpEventsUntil([&] { return !monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_EQ(recorder.events, QStringList({"locked", "unlocked"}));
}

INSTANTIATE_TEST_SUITE_P(
    DBus, ScreenSaverSources,
    ::testing::Values(ScreenSaverCase{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
                      ScreenSaverCase{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"}));

TEST_F(DBusScreenLockMonitorTest, ActiveChangedFromAClientThatDoesNotOwnTheNameIsIgnored)
{
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    // The name has a real owner, so the rogue's signals are refused for their sender and not
    // because nobody holds the name.
    QDBusConnection screenSaver = owner(sessionBus, service);
    QDBusConnection rogue = sessionBus.connect(QStringLiteral("rogue"));
    QDBusConnection program = sessionBus.connect(QStringLiteral("program"));
    DBusScreenLockMonitor monitor(program, systemBus.connect(QStringLiteral("program-system")));
    Recorder recorder(monitor);
    SignalCounter arrived(program, service, QStringLiteral("ActiveChanged"));

    // Broadcast, and sent straight to the program's connection where no match rule filters.
    sendSignal(rogue, path, service, QStringLiteral("ActiveChanged"), {true});
    sendSignal(rogue, path, service, QStringLiteral("ActiveChanged"), {true}, program.baseService());
    // One broadcast and one targeted copy make two arrivals.
    ASSERT_TRUE(pumpEventsUntil([&] { return arrived.count == 2; }, kGenerousWaitMs,
                                DeferredDeletes::run)) << "the rogue signals never reached the program";
    // One more pass runs whatever the last arrival left queued, so a late "locked" would still be
    // recorded before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.events.isEmpty()) << qPrintable(recorder.events.join(' '));

    // The same signal from the owner must still work; otherwise a monitor that hears nothing at
    // all would pass the checks above.
    sendSignal(screenSaver, path, service, QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_EQ(recorder.events, QStringList({"locked"}));
}

TEST_F(DBusScreenLockMonitorTest, FollowsTheNamesCurrentOwnerEvenWhenItAppearsLater)
{
    const QString service = QStringLiteral("org.gnome.ScreenSaver");
    const QString path = QStringLiteral("/org/gnome/ScreenSaver");
    // The program starts first: no screen saver yet, and no logind on the system bus.
    QDBusConnection program = sessionBus.connect(QStringLiteral("program"));
    DBusScreenLockMonitor monitor(program, systemBus.connect(QStringLiteral("program-system")));
    Recorder recorder(monitor);
    SignalCounter arrived(program, service, QStringLiteral("ActiveChanged"));

    // The name is registered before the signal is sent, so the bus has an owner on record when
    // ActiveChanged goes out.
    QDBusConnection first = owner(sessionBus, service);
    sendSignal(first, path, service, QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));

    // The screen saver restarts under a new connection; the old one no longer speaks for it.
    ASSERT_TRUE(first.unregisterService(service));
    QDBusConnection second = owner(sessionBus, service);
    // Earlier signals are already counted, so the next wait looks for one more than this and not
    // for a fixed total.
    const int before = arrived.count;
    sendSignal(first, path, service, QStringLiteral("ActiveChanged"), {false});
    ASSERT_TRUE(pumpEventsUntil([&] { return arrived.count == before + 1; }, kGenerousWaitMs, DeferredDeletes::run));
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor.isLocked()) << "the former owner unlocked";

    sendSignal(second, path, service, QStringLiteral("ActiveChanged"), {false});
    ASSERT_TRUE(pumpEventsUntil([&] { return !monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_EQ(recorder.events, QStringList({"locked", "unlocked"}));
    // With no logind there is no session to find, and following the screen saver did not depend on
    // one.
    EXPECT_TRUE(monitor.sessionPath().isEmpty());
}

// The parameter is FakeLoginManager's knowsAuto: true for a lookup by "auto", false for the
// fallback by PID.
class LogindSessionLookup : public DBusScreenLockMonitorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogindSessionLookup, LockAndUnlockOfOurSessionAreFollowed)
{
    const bool knowsAuto = GetParam();
    FakeLoginManager manager(knowsAuto);
    QDBusConnection logind = startLogind(manager);
    QDBusConnection programSystem = systemBus.connect(QStringLiteral("program-system"));
    DBusScreenLockMonitor monitor(sessionBus.connect(QStringLiteral("program")), programSystem);
    Recorder recorder(monitor);

    // The fake manager's slots run from this same event loop, so the lookup can finish only while
    // the test pumps. A non-empty path marks its end.
    ASSERT_TRUE(pumpEventsUntil([&] { return !monitor.sessionPath().isEmpty(); }, kGenerousWaitMs,
                                DeferredDeletes::run));
    EXPECT_EQ(monitor.sessionPath(), kOurSession);
    // With "auto" known, no PID may be asked. Without it, the list must hold exactly one entry,
    // this process's PID.
    EXPECT_EQ(manager.pidsAsked, knowsAuto ? QList<uint>{} : QList<uint>{uint(::getpid())});
    // The session's path is known only after the lookup, so rules that depend on it can't be
    // covered by a sync made right after construction.
    sync(programSystem);

    sendSignal(logind, kOurSession, kSessionInterface, QStringLiteral("Lock"));
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));
    sendSignal(logind, kOurSession, kSessionInterface, QStringLiteral("Unlock"));
    ASSERT_TRUE(pumpEventsUntil([&] { return !monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_EQ(recorder.events, QStringList({"locked", "unlocked"}));
}

INSTANTIATE_TEST_SUITE_P(DBus, LogindSessionLookup, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Auto" : "ByPid"; });

TEST_F(DBusScreenLockMonitorTest, LockFromARogueSenderOrForAnotherSessionIsIgnored)
{
    FakeLoginManager manager(true);
    QDBusConnection logind = startLogind(manager);
    QDBusConnection rogue = systemBus.connect(QStringLiteral("rogue"));
    QDBusConnection programSystem = systemBus.connect(QStringLiteral("program-system"));
    DBusScreenLockMonitor monitor(sessionBus.connect(QStringLiteral("program")), programSystem);
    Recorder recorder(monitor);
    // Without a known session the monitor would have a different reason to ignore Lock, and the
    // test would prove nothing about sender or path.
    ASSERT_TRUE(pumpEventsUntil([&] { return !monitor.sessionPath().isEmpty(); }, kGenerousWaitMs,
                                DeferredDeletes::run));
    SignalCounter arrived(programSystem, kSessionInterface, QStringLiteral("Lock"));

    sendSignal(rogue, kOurSession, kSessionInterface, QStringLiteral("Lock"));
    sendSignal(rogue, kOurSession, kSessionInterface, QStringLiteral("Lock"), {}, programSystem.baseService());
    // Here the sender is the real logind, so the path is the only thing wrong.
    sendSignal(logind, kOtherSession, kSessionInterface, QStringLiteral("Lock"));
    // Two rogue signals plus logind's one for the other session make three; the counter ignores
    // path and sender.
    ASSERT_TRUE(pumpEventsUntil([&] { return arrived.count == 3; }, kGenerousWaitMs,
                                DeferredDeletes::run)) << arrived.count;
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.events.isEmpty()) << qPrintable(recorder.events.join(' '));
}

TEST_F(DBusScreenLockMonitorTest, TwoSourcesReportingOneLockGiveOneSignal)
{
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    QDBusConnection screenSaver = owner(sessionBus, service);
    FakeLoginManager manager(true);
    QDBusConnection logind = startLogind(manager);
    QDBusConnection program = sessionBus.connect(QStringLiteral("program"));
    QDBusConnection programSystem = systemBus.connect(QStringLiteral("program-system"));
    DBusScreenLockMonitor monitor(program, programSystem);
    Recorder recorder(monitor);
    ASSERT_TRUE(pumpEventsUntil([&] { return !monitor.sessionPath().isEmpty(); }, kGenerousWaitMs,
                                DeferredDeletes::run));
    // Each round trip covers one connection only, and the two sources are on different buses.
    sync(program);
    sync(programSystem);

    sendSignal(screenSaver, path, service, QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(pumpEventsUntil([&] { return monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));
    // logind's Lock comes after ActiveChanged and before its own Unlock: a second "locked"
    // would stand between them.
    sendSignal(logind, kOurSession, kSessionInterface, QStringLiteral("Lock"));
    // Both signals leave on one connection and keep their order, so once Unlock has taken effect
    // Lock has been handled too. The screen saver never sends false, so logind's Unlock alone ends
    // a lock that the screen saver began.
    sendSignal(logind, kOurSession, kSessionInterface, QStringLiteral("Unlock"));
    ASSERT_TRUE(pumpEventsUntil([&] { return !monitor.isLocked(); }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_EQ(recorder.events, QStringList({"locked", "unlocked"}));
}

TEST(DBusScreenLockMonitor, WithoutAnyBusNothingHappens)
{
    // No connection was ever opened under this name, so both objects are disconnected. The monitor
    // must be built and destroyed on them without emitting.
    DBusScreenLockMonitor monitor(QDBusConnection(QStringLiteral("pelmora-no-such-bus")),
                                  QDBusConnection(QStringLiteral("pelmora-no-such-bus")));
    Recorder recorder(monitor);
    QCoreApplication::processEvents();
    EXPECT_FALSE(monitor.isLocked());
    EXPECT_TRUE(monitor.sessionPath().isEmpty());
    EXPECT_TRUE(recorder.events.isEmpty());
}

} // namespace DBusScreenLockMonitorTests

#include "DBusScreenLockMonitorTest.moc"

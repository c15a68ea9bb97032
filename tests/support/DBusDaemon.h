#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// A private message bus for one test: dbus-daemon with a configuration of its own (its
// socket in a temporary folder, anyone may own any name, services activated from the
// given folders), stopped when the fixture goes. A test that needs a system bus too (logind,
// power daemons) starts a second one and hands its connections where the system bus goes.
class DBusDaemon {
public:
    enum class Access {
        ownUser, // only clients of the test's own user
        anyUser, // any user's clients, for a program run as another user
    };
    explicit DBusDaemon(const QStringList &serviceDirectories = {}, Access access = Access::ownUser);
    ~DBusDaemon();
    DBusDaemon(const DBusDaemon &) = delete;
    DBusDaemon &operator=(const DBusDaemon &) = delete;

    bool isRunning() const { return m_pid > 0; }
    // Why the bus did not start, with what it printed.
    QString errorString() const { return m_error; }
    // For QDBusConnection::connectToBus() or DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return m_address; }

    // A new client of this bus with a unique name of its own (so a test can play the
    // program, a service and a rogue sender at once); disconnected when the fixture goes.
    QDBusConnection connect(const QString &purpose);

    // Makes `busName` activatable from `folder` (one of the service folders): activating it runs
    // `exec`. The bus reads its configuration again; false when that failed.
    bool addService(const QString &folder, const QString &busName, const QString &exec);

private:
    pid_t m_pid = -1;
    QString m_address;
    QString m_error;
    QTemporaryDir m_folder;
    QStringList m_connectionNames;
};

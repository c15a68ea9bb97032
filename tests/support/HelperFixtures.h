#pragma once

#include "tests/support/DBusDaemon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <sys/types.h>

// A sysfs tree for the helper: class/backlight and class/leds with the files it reads and
// writes. Folders are 0755 and files 0644, so an unprivileged helper can read them all and
// write none.
class SysfsTree {
public:
    SysfsTree();

    QString path() const { return m_root.path(); }
    void addBacklight(const QString &name, const QByteArray &type, uint max, uint level);
    void addLed(const QString &name, uint max, uint level);

    // The device's brightness file as it stands, trimmed.
    QByteArray brightness(const QString &subsystem, const QString &name) const;
    void setBrightness(const QString &subsystem, const QString &name, const QByteArray &value);

private:
    QString deviceFolder(const QString &subsystem, const QString &name) const;
    void writeFile(const QString &path, const QByteArray &text) const;

    QTemporaryDir m_root;
};

// The tests' helper in a folder of activation files: `prefix` (e.g. setpriv and its
// arguments) runs the helper with `arguments`. Answers the folder, for a bus's service
// directories.
class HelperServiceFolder {
public:
    HelperServiceFolder(const QStringList &prefix, const QStringList &arguments);
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

// No display and no session type, whatever the machine has: the helper asks no display
// server and answers "not trusted", which is an answer.
QMap<QString, QString> noSession();

// The tests' helper on a private bus of its own: activatable over `tree`'s sysfs (with its
// extra `arguments`), the bus starts it on the first call with `session` in its environment.
// Whatever helper runs is ended when the fixture goes.
class HelperOnPrivateBus {
public:
    explicit HelperOnPrivateBus(const SysfsTree &tree, const QStringList &arguments = {},
                                const QMap<QString, QString> &session = noSession());
    ~HelperOnPrivateBus();
    HelperOnPrivateBus(const HelperOnPrivateBus &) = delete;
    HelperOnPrivateBus &operator=(const HelperOnPrivateBus &) = delete;

    // The bus runs and the helper's environment is set; else errorString() says what failed.
    bool isReady() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    DBusDaemon &bus() { return m_bus; }
    // The island's connection, the helper's client.
    QDBusConnection island() const { return m_island; }

private:
    HelperServiceFolder m_services;
    DBusDaemon m_bus;
    QDBusConnection m_island{QString()};
    QString m_error;
};

// One call of the helper's interface.
QDBusMessage helperCall(const QString &method, const QVariantList &arguments = {});
// The call made and waited for (two minutes at most: the bus may have to start the helper
// on a busy machine).
QDBusMessage callHelper(const QDBusConnection &bus, const QString &method, const QVariantList &arguments = {});

bool helperRunning(const QDBusConnection &bus);
// The helper's process id, from the bus; 0 when none runs.
pid_t helperProcess(const QDBusConnection &bus);
// Ends the helper that runs on `bus`, if one does, and waits until its name is gone.
void stopHelper(const QDBusConnection &bus);

// What every helper the bus starts from now on finds in its environment.
bool setActivationEnvironment(const QDBusConnection &bus, const QMap<QString, QString> &variables);

// A private bus that clients of any user may join (a helper run as another user, and the
// fake system bus it reaches logind on).
class OpenBus : public DBusDaemon {
public:
    explicit OpenBus(const QStringList &serviceDirectories = {}) : DBusDaemon(serviceDirectories, Access::anyUser) {}
};

#include "tests/support/HelperFixtures.h"

#include "helper/HelperServiceNames.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/PumpEvents.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

SysfsTree::SysfsTree()
{
    // QTemporaryDir makes its folder for the owner alone, so a helper run as another user could
    // not enter the tree without this.
    QFile::setPermissions(m_root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                             | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QDir(m_root.path()).mkpath(QStringLiteral("class/backlight"));
    QDir(m_root.path()).mkpath(QStringLiteral("class/leds"));
}

QString SysfsTree::deviceFolder(const QString &subsystem, const QString &name) const
{
    // Both places are filled in one pass, so a device name that itself contains "%1" stays as it
    // is.
    return m_root.filePath(QStringLiteral("class/%1/%2").arg(subsystem, name));
}

void SysfsTree::writeFile(const QString &path, const QByteArray &text) const
{
    QFile file(path);
    // A failed assertion leaves this function alone; the caller goes on to its next file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(text);
    file.close();
    // Set outright because the mode a new file gets depends on the umask.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// The level goes into two files, but setBrightness() rewrites `brightness` alone: after adding at
// 40 and setting 70, actual_brightness still reads 40.
void SysfsTree::addBacklight(const QString &name, const QByteArray &type, uint max, uint level)
{
    const QString folder = deviceFolder(QStringLiteral("backlight"), name);
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/type"), type + '\n');
    writeFile(folder + QStringLiteral("/max_brightness"), QByteArray::number(max) + '\n');
    writeFile(folder + QStringLiteral("/actual_brightness"), QByteArray::number(level) + '\n');
    writeFile(folder + QStringLiteral("/brightness"), QByteArray::number(level) + '\n');
}

void SysfsTree::addLed(const QString &name, uint max, uint level)
{
    const QString folder = deviceFolder(QStringLiteral("leds"), name);
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/max_brightness"), QByteArray::number(max) + '\n');
    writeFile(folder + QStringLiteral("/brightness"), QByteArray::number(level) + '\n');
}

QByteArray SysfsTree::brightness(const QString &subsystem, const QString &name) const
{
    QFile file(deviceFolder(subsystem, name) + QStringLiteral("/brightness"));
    // The marker keeps a missing file apart from an empty one and shows up in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("<unreadable>");
}

void SysfsTree::setBrightness(const QString &subsystem, const QString &name, const QByteArray &value)
{
    writeFile(deviceFolder(subsystem, name) + QStringLiteral("/brightness"), value + '\n');
}

HelperServiceFolder::HelperServiceFolder(const QStringList &prefix, const QStringList &arguments)
{
    QStringList command = prefix;
    command << QStringLiteral(PELMORA_HELPER_TEST_PROGRAM) << arguments;
    // The words are joined below without quoting, so one with a space would reach the program as
    // two arguments.
    for (const QString &word : std::as_const(command))
        EXPECT_FALSE(word.contains(QLatin1Char(' '))) << "the activation file's Exec= splits at spaces";
    QFile file(m_folder.filePath(helper::serviceName + QStringLiteral(".service")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[D-BUS Service]\nName=" + helper::serviceName.toUtf8() + "\nExec=" + command.join(u' ').toUtf8()
               + '\n');
}

QDBusMessage helperCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(helper::serviceName, helper::objectPath, helper::interfaceName, method);
    call.setArguments(arguments);
    return call;
}

QDBusMessage callHelper(const QDBusConnection &bus, const QString &method, const QVariantList &arguments)
{
    // Blocking runs no event loop here, so an object served from this thread cannot answer the
    // helper until the call returns.
    return bus.call(helperCall(method, arguments), QDBus::Block, 120'000);
}

bool helperRunning(const QDBusConnection &bus)
{
    // Asking whether the name has an owner does not activate the service, so this starts no
    // helper.
    return bus.interface()->isServiceRegistered(helper::serviceName);
}

pid_t helperProcess(const QDBusConnection &bus)
{
    const QDBusReply<uint> pid = bus.interface()->servicePid(helper::serviceName);
    // An unowned name gives an error reply and so 0, which stopHelper() must not pass to kill():
    // there it means the caller's whole process group.
    return pid.isValid() ? pid_t(pid.value()) : 0;
}

void stopHelper(const QDBusConnection &bus)
{
    if (const pid_t pid = helperProcess(bus); pid > 0) {
        ::kill(pid, SIGTERM);
        EXPECT_TRUE(pumpEventsUntil([&] { return !helperRunning(bus); }, 120'000, DeferredDeletes::run));
    }
}

bool setActivationEnvironment(const QDBusConnection &bus, const QMap<QString, QString> &variables)
{
    // Without the registration the map cannot be marshalled as the string-to-string dictionary the
    // bus expects.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(variables);
    return bus.call(call).type() == QDBusMessage::ReplyMessage;
}

QMap<QString, QString> noSession()
{
    // Empty strings, because the bus's call can replace a variable but not remove one.
    return {{QStringLiteral("DISPLAY"), QString()}, {QStringLiteral("XDG_SESSION_TYPE"), QString()}};
}

// The members' declaration order matters: m_services has written its file before m_bus starts with
// that folder.
HelperOnPrivateBus::HelperOnPrivateBus(const SysfsTree &tree, const QStringList &arguments,
                                       const QMap<QString, QString> &session)
    : m_services({}, QStringList{QStringLiteral("--sysfs-root"), tree.path()} + arguments),
      m_bus({m_services.path()})
{
    if (!m_bus.isRunning()) {
        m_error = m_bus.errorString();
        return;
    }
    m_island = m_bus.connect(QStringLiteral("island"));
    if (!m_island.isConnected())
        m_error = QStringLiteral("no connection to the bus: ") + m_island.lastError().message();
    else if (!setActivationEnvironment(m_island, session))
        m_error = QStringLiteral("the bus did not take the helper's environment");
}

HelperOnPrivateBus::~HelperOnPrivateBus()
{
    // Done in the destructor's body, while m_bus still runs; after a failed start there is no
    // connection to ask over.
    if (m_island.isConnected())
        stopHelper(m_island);
}

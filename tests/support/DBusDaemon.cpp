/*
 * Starts a private dbus-daemon for a test and hands out client connections to it. The constructor
 * writes a configuration file into a temporary folder, launches the daemon on it and keeps the
 * process id, the address it reports and any error. Clients made by connect() are remembered by
 * name so that the destructor can close them before it stops the daemon. addService() drops a
 * service file into a folder and has the running bus reload through such a client.
 */
#include "tests/support/DBusDaemon.h"

#include "tests/support/ServerProcess.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Builds the daemon's XML configuration. Paths are escaped because a character such as & in a
// folder name would otherwise break the markup.
QByteArray configuration(const QString &socket, const QStringList &serviceDirectories, DBusDaemon::Access access)
{
    QByteArray services;
    for (const QString &folder : serviceDirectories)
        services += "  <servicedir>" + folder.toHtmlEscaped().toUtf8() + "</servicedir>\n";
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>"
           + socket.toHtmlEscaped().toUtf8()
           + "</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
           + services
           + "  <policy context=\"default\">\n"
           + (access == DBusDaemon::Access::anyUser ? "    <allow user=\"*\"/>\n" : "")
           + "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n";
}

} // namespace

DBusDaemon::DBusDaemon(const QStringList &serviceDirectories, Access access)
{
    // The early returns here and below leave m_pid at -1, so isRunning() is false and
    // errorString() tells why.
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_folder.errorString());
        return;
    }
    // A bus for any user needs a socket path they can reach; otherwise the socket goes in
    // the test's own folder under a name the daemon picks.
    QString socket = QStringLiteral("unix:dir=") + m_folder.path();
    if (access == Access::anyUser) {
        // The temporary folder starts out open to its owner only. Mode 0755 lets other users pass
        // through it to reach the socket, while only the owner can create or remove files in it.
        QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                   | QFile::ExeOther);
        socket = QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("bus"));
    }
    const QString configPath = m_folder.filePath(QStringLiteral("bus.conf"));
    const QString logPath = m_folder.filePath(QStringLiteral("bus.log"));
    {
        // The inner scope closes the file, which flushes it to disk before the daemon is started
        // and reads it.
        QFile config(configPath);
        const QByteArray text = configuration(socket, serviceDirectories, access);
        if (!config.open(QIODevice::WriteOnly) || config.write(text) != text.size()) {
            m_error = QStringLiteral("cannot write %1").arg(configPath);
            return;
        }
    }

    const ServerProcess bus = ServerProcess::start(
        "dbus-daemon",
        [&](int readyFd) {
            // The daemon stays in the foreground with --nofork, so the process started here is the
            // bus itself and its id is the one to stop. It writes its address to readyFd, and that
            // line becomes m_address.
            return QList<QByteArray>{"--config-file=" + QFile::encodeName(configPath), "--nofork",
                                     "--print-address=" + QByteArray::number(readyFd)};
        },
        logPath);
    m_error = bus.error;
    m_pid = bus.pid;
    m_address = QString::fromLocal8Bit(bus.readyLine);
}

DBusDaemon::~DBusDaemon()
{
    // QtDBus keeps named connections in a process-wide table, so they outlive this object unless
    // they are dropped by name.
    for (const QString &name : std::as_const(m_connectionNames))
        QDBusConnection::disconnectFromBus(name);
    ServerProcess::stop(m_pid);
}

QDBusConnection DBusDaemon::connect(const QString &purpose)
{
    // Connection names are process-wide: the counter keeps two fixtures' clients apart.
    static std::atomic<int> counter{0};
    // For example, the first call in the process with the purpose "reload" gives
    // pelmora-test-bus-1-reload. Asking twice for one purpose still gives two separate clients.
    const QString name = QStringLiteral("pelmora-test-bus-%1-%2").arg(++counter).arg(purpose);
    m_connectionNames.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool DBusDaemon::addService(const QString &folder, const QString &busName, const QString &exec)
{
    QFile service(QDir(folder).filePath(busName + QStringLiteral(".service")));
    if (!service.open(QIODevice::WriteOnly))
        return false;
    service.write("[D-BUS Service]\nName=" + busName.toUtf8() + "\nExec=" + exec.toUtf8() + "\n");
    // Closing flushes the text, so the bus finds the complete file when it rescans its service
    // folders.
    service.close();
    const QDBusMessage reload = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
    // The call blocks until the bus answers; an error reply or a timeout has another message type
    // and gives false. Each call adds one more client, which stays connected until the destructor
    // runs.
    return connect(QStringLiteral("reload")).call(reload).type() == QDBusMessage::ReplyMessage;
}

#include "tests/support/DBusDaemon.h"

#include "tests/support/ReadyLine.h"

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

extern char **environ;

namespace {

// Generous: a loaded CI machine may take a while to bring up a bus.
constexpr auto kStartTimeout = std::chrono::seconds(30);

// The line dbus-daemon writes to --print-address once it accepts connections; empty when
// it exited or took too long.
QString readLine(int fd)
{
    return QString::fromLocal8Bit(readReadyLine(fd, kStartTimeout).value_or(QByteArray()));
}

QByteArray configuration(const QString &socketFolder, const QStringList &serviceDirectories)
{
    QByteArray services;
    for (const QString &folder : serviceDirectories)
        services += "  <servicedir>" + folder.toHtmlEscaped().toUtf8() + "</servicedir>\n";
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
           + socketFolder.toHtmlEscaped().toUtf8()
           + "</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
           + services
           + "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n";
}

} // namespace

DBusDaemon::DBusDaemon(const QStringList &serviceDirectories)
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_folder.errorString());
        return;
    }
    const QString configPath = m_folder.filePath(QStringLiteral("bus.conf"));
    const QString logPath = m_folder.filePath(QStringLiteral("bus.log"));
    {
        QFile config(configPath);
        const QByteArray text = configuration(m_folder.path(), serviceDirectories);
        if (!config.open(QIODevice::WriteOnly) || config.write(text) != text.size()) {
            m_error = QStringLiteral("cannot write %1").arg(configPath);
            return;
        }
    }

    int fds[2];
    if (pipe(fds) != 0) {
        m_error = QStringLiteral("pipe: %1").arg(qt_error_string(errno));
        return;
    }
    const int readFd = fds[0], writeFd = fds[1];
    // Only the write end goes to the bus.
    fcntl(readFd, F_SETFD, FD_CLOEXEC);

    QList<QByteArray> args{"dbus-daemon", "--config-file=" + QFile::encodeName(configPath), "--nofork",
                           "--print-address=" + QByteArray::number(writeFd)};
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const QByteArray logName = QFile::encodeName(logPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(writeFd); // else the read below never sees the bus exit

    if (spawned != 0) {
        close(readFd);
        m_error = QStringLiteral("cannot run dbus-daemon: %1").arg(qt_error_string(spawned));
        return;
    }
    const QString address = readLine(readFd);
    close(readFd);
    if (address.isEmpty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        QFile log(logPath);
        log.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(QString::fromLocal8Bit(log.readAll()).trimmed());
        return;
    }
    m_pid = pid;
    m_address = address;
}

DBusDaemon::~DBusDaemon()
{
    for (const QString &name : std::as_const(m_connectionNames))
        QDBusConnection::disconnectFromBus(name);
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

QDBusConnection DBusDaemon::connect(const QString &purpose)
{
    // Connection names are process-wide: the counter keeps two fixtures' clients apart.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("pelmora-test-bus-%1-%2").arg(++counter).arg(purpose);
    m_connectionNames.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

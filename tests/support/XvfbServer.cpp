#include "tests/support/XvfbServer.h"

#include "tests/support/ReadyLine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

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

constexpr char kChildMarker[] = "PELMORA_XCB_TEST_CHILD";
// Generous: a loaded CI machine may take a while to bring up a server.
constexpr auto kStartTimeout = std::chrono::seconds(30);

// The display number Xvfb writes to -displayfd once it accepts connections; empty when it
// exited or took too long.
QString readDisplayNumber(int fd)
{
    return QString::fromLatin1(readReadyLine(fd, kStartTimeout).value_or(QByteArray()));
}

} // namespace

XvfbServer::XvfbServer(QSize size, const QStringList &extraArguments) : m_size(size)
{
    int fds[2];
    if (pipe(fds) != 0) {
        m_error = QStringLiteral("pipe: %1").arg(qt_error_string(errno));
        return;
    }
    const int readFd = fds[0], writeFd = fds[1];
    // Only the write end goes to the server.
    fcntl(readFd, F_SETFD, FD_CLOEXEC);

    QTemporaryFile log;
    log.open();

    QList<QByteArray> args{"Xvfb",
                           "-displayfd",
                           QByteArray::number(writeFd),
                           "-screen",
                           "0",
                           QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()).toLatin1(),
                           "-nolisten",
                           "tcp",
                           "-noreset"};
    for (const QString &a : extraArguments)
        args.append(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (log.handle() >= 0) {
        posix_spawn_file_actions_adddup2(&actions, log.handle(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, log.handle(), STDERR_FILENO);
    }
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(writeFd); // else the read below never sees the server exit

    if (spawned != 0) {
        close(readFd);
        m_error = QStringLiteral("cannot run Xvfb: %1").arg(qt_error_string(spawned));
        return;
    }
    const QString number = readDisplayNumber(readFd);
    close(readFd);
    if (number.isEmpty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        log.seek(0);
        m_error = QStringLiteral("Xvfb did not start: %1").arg(QString::fromLocal8Bit(log.readAll()).trimmed());
        return;
    }
    m_pid = pid;
    m_display = QLatin1Char(':') + number;
}

XvfbServer::~XvfbServer()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool isXcbTestChild()
{
    return qEnvironmentVariableIsSet(kChildMarker);
}

int rerunCurrentTestOn(const XvfbServer &server, QString *output)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return -1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.displayName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                            QString::fromUtf8(test->name()))});
    const bool finished = child.waitForFinished(120'000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    if (output)
        *output = QString::fromLocal8Bit(child.readAll());
    if (!finished || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

/*
 * Spawns server programs with their output in a log file and waits until they are ready. start()
 * hands the child the write end of a pipe and waits for a line on it, while startPolling() asks a
 * callback and watches for an early exit. Both end in a ServerProcess holding either a pid or an
 * error that quotes the log. A pid returned this way is still to be reaped, which stop() does.
 */
#include "tests/support/ServerProcess.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The first line written to `fd`; none when the writer closed it or took too long.
std::optional<QByteArray> readReadyLine(int fd, std::chrono::milliseconds timeout)
{
    QByteArray line;
    // Fixed once, so that interrupted calls and single bytes all draw on the same time: after 300
    // ms of a 1000 ms timeout, poll gets about 700.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.append(c);
    }
}

// Spawns `program` with standard input /dev/null and its output in `logPath`; `envp` null
// hands it the test's own environment. Errors name the program.
std::optional<pid_t> spawnServerLogged(const QByteArray &program, QList<QByteArray> &args, char *const *envp,
                                       const QString &logPath, QString *error)
{
    // The program's name becomes argv[0], in the caller's own list. argv then points into that
    // list's bytes, so the list must stay unchanged until the spawn.
    args.prepend(program);
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const QByteArray logName = QFile::encodeName(logPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error shares the log's open file and its offset, so the two streams do not
    // overwrite each other. The actions run in the order added, hence after the open.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program.constData(), &actions, nullptr, argv.data(), envp ? envp : environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        *error = QStringLiteral("cannot run %1: %2").arg(QString::fromLocal8Bit(program), qt_error_string(spawned));
        return std::nullopt;
    }
    return pid;
}

// Ends a server that did not get ready (`pid` -1 when it already exited) and says why,
// quoting its log.
QString abandonUnreadyServer(pid_t pid, const QByteArray &program, const QString &logPath)
{
    // kill() with -1 would signal every process this one may signal, so a server already reaped
    // must arrive here as -1 and be skipped.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    QFile log(logPath);
    log.open(QIODevice::ReadOnly);
    return QStringLiteral("%1 did not start: %2")
        .arg(QString::fromLocal8Bit(program), QString::fromLocal8Bit(log.readAll()).trimmed());
}

} // namespace

ServerProcess ServerProcess::start(const QByteArray &program,
                                   const std::function<QList<QByteArray>(int readyFd)> &arguments,
                                   const QString &logPath, std::chrono::milliseconds timeout)
{
    ServerProcess server;
    int fds[2];
    if (pipe(fds) != 0) {
        server.error = QStringLiteral("pipe: %1").arg(qt_error_string(errno));
        return server;
    }
    const int readFd = fds[0], writeFd = fds[1];
    // A copy of the read end in the server would keep the pipe open for reading after we close
    // ours.
    fcntl(readFd, F_SETFD, FD_CLOEXEC); // only the write end goes to the server

    QList<QByteArray> args = arguments(writeFd);
    const std::optional<pid_t> pid = spawnServerLogged(program, args, nullptr, logPath, &server.error);
    close(writeFd); // else the read below never sees the server exit
    if (!pid) {
        close(readFd);
        return server;
    }
    const std::optional<QByteArray> line = readReadyLine(readFd, timeout);
    close(readFd);
    // Also reached when the server exited by itself; it has not been reaped yet, so its pid is
    // still valid to kill and wait for.
    if (!line) {
        server.error = abandonUnreadyServer(*pid, program, logPath);
        return server;
    }
    server.pid = *pid;
    server.readyLine = *line;
    return server;
}

ServerProcess ServerProcess::startPolling(const QByteArray &program, QList<QByteArray> arguments,
                                          QList<QByteArray> environment, const std::function<bool()> &ready,
                                          const QString &logPath, std::chrono::milliseconds timeout)
{
    ServerProcess server;
    std::vector<char *> envp;
    for (QByteArray &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::optional<pid_t> pid = spawnServerLogged(program, arguments, envp.data(), logPath, &server.error);
    if (!pid)
        return server;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG returns 0 while the server runs. Once it returns the pid the child is reaped and
        // the number may be reused, hence the -1 below.
        if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
            pid = -1; // it gave up; its log says why
            break;
        }
        if (ready()) {
            server.pid = *pid;
            return server;
        }
        QThread::msleep(20);
    }
    server.error = abandonUnreadyServer(*pid, program, logPath);
    return server;
}

void ServerProcess::stop(pid_t pid)
{
    // Covers the default pid of -1, so a server that never started can be passed here.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    kill(pid, SIGCONT); // a held server ends too
    // Waits again when a signal interrupts the wait, so the child is not left unreaped.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

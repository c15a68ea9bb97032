#include "tests/support/PulseAudioServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

bool accepts(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

} // namespace

PulseAudioServer::PulseAudioServer()
{
    start();
}

void PulseAudioServer::start()
{
    m_error.clear();
    const QDir folder(m_folder.path());
    if (!m_folder.isValid() || !folder.mkpath(QStringLiteral("runtime/pulse")) || !folder.mkpath(QStringLiteral("home"))) {
        m_error = QStringLiteral("cannot make the server's folders");
        return;
    }
    QFile::setPermissions(runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_socket = runtimeDirectory() + QStringLiteral("/pulse/native");
    const QString log = m_folder.filePath(QStringLiteral("pulseaudio.log"));

    // No configuration of the machine's or the user's: only the modules named here.
    QList<QByteArray> args{
        "pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1", "--disallow-exit",
        "--disable-shm=yes", "--log-target=stderr",
        "--load=module-null-sink sink_name=pelmora_test_sink",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(m_socket),
    };
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    QStringList envList = QProcess::systemEnvironment();
    envList.erase(std::remove_if(envList.begin(), envList.end(),
                                 [](const QString &e) {
                                     return e.startsWith(QLatin1String("HOME=")) || e.startsWith(QLatin1String("XDG_"))
                                         || e.startsWith(QLatin1String("PULSE_"));
                                 }),
                  envList.end());
    envList << QStringLiteral("HOME=") + m_folder.filePath(QStringLiteral("home"))
            << QStringLiteral("XDG_RUNTIME_DIR=") + runtimeDirectory()
            << QStringLiteral("XDG_CONFIG_HOME=") + m_folder.filePath(QStringLiteral("home/.config"));
    QList<QByteArray> envBytes;
    for (const QString &e : envList)
        envBytes << e.toLocal8Bit();
    std::vector<char *> envp;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const QByteArray logName = QFile::encodeName(log);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_error = QStringLiteral("cannot run pulseaudio: %1").arg(qt_error_string(spawned));
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        if (accepts(m_socket)) {
            m_pid = pid;
            return;
        }
        QThread::msleep(20);
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("pulseaudio did not start: %1").arg(QString::fromLocal8Bit(file.readAll()).trimmed());
}

PulseAudioServer::~PulseAudioServer()
{
    stop();
}

void PulseAudioServer::hold()
{
    if (m_pid > 0)
        kill(m_pid, SIGSTOP);
}

void PulseAudioServer::resume()
{
    if (m_pid > 0)
        kill(m_pid, SIGCONT);
}

void PulseAudioServer::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    kill(m_pid, SIGCONT); // a held server ends too
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

bool PulseAudioServer::restart()
{
    stop();
    start();
    return isRunning();
}

QList<quint32> PulseAudioServer::rawVolumes(const QString &sink) const
{
    const auto out = pactl({QStringLiteral("get-sink-volume"), sink});
    QList<quint32> values;
    if (!out)
        return values;
    static const QRegularExpression channel(QStringLiteral(R"(:\s*(\d+)\s*/)"));
    for (auto it = channel.globalMatch(*out); it.hasNext();)
        values.append(it.next().captured(1).toUInt());
    return values;
}

std::optional<bool> PulseAudioServer::muted(const QString &sink) const
{
    const auto out = pactl({QStringLiteral("get-sink-mute"), sink});
    if (!out)
        return std::nullopt;
    return out->contains(QLatin1String("yes"));
}

std::optional<QString> PulseAudioServer::pactl(const QStringList &arguments) const
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + server()} + arguments);
    if (!pactl.waitForFinished(120'000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
        m_pactlError = QString::fromLocal8Bit(pactl.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    m_pactlError.clear();
    return QString::fromLocal8Bit(pactl.readAllStandardOutput());
}

QString PulseAudioServer::sinkInputs() const
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + server(), QStringLiteral("list"),
                                          QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(120'000))
        return {};
    return QString::fromLocal8Bit(pactl.readAllStandardOutput());
}

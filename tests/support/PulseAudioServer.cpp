#include "tests/support/PulseAudioServer.h"
#include "tests/support/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>

namespace {

bool pulseSocketAccepts(const QString &socketPath)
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
    const QList<QByteArray> args{
        "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1", "--disallow-exit",
        "--disable-shm=yes", "--log-target=stderr",
        "--load=module-null-sink sink_name=pelmora_test_sink",
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(m_socket),
    };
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
    QList<QByteArray> environment;
    for (const QString &e : envList)
        environment << e.toLocal8Bit();

    // pulseaudio writes no ready line: it is ready once its socket accepts.
    const ServerProcess server = ServerProcess::startPolling(
        "pulseaudio", args, environment, [this] { return pulseSocketAccepts(m_socket); },
        m_folder.filePath(QStringLiteral("pulseaudio.log")));
    m_pid = server.pid;
    m_error = server.error;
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
    ServerProcess::stop(std::exchange(m_pid, -1));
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

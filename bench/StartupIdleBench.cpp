// Start-up time to the first mapped island window, and what the program costs sitting idle
// (CPU time, wake-ups, resident memory), each next to bench-bare-window, a plain Qt Widgets
// window, as the baseline.
//
// Every run gets its own Xvfb, session and system bus and empty XDG folders, so each start is
// a first start and nothing of the desktop session the benchmark runs in is touched. No
// window manager runs, so the programs' windows are mapped as direct children of the root.
//
//   bench-startup-idle [--runs 7] [--idle-seconds 30] [--settle-seconds 2]

#include "tests/support/DBusDaemon.h"
#include "tests/support/XvfbServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kMapTimeout = 20s;
constexpr auto kExitTimeout = 10s;

struct Failure {
    QString message;
};

struct Program {
    QString label;
    QString path;
    QByteArray title; // of the window whose mapping ends the start-up
};

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

QString lastLines(const QString &path, int count = 20)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(no output)");
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.isEmpty() ? QStringLiteral("(no output)") : lines.join(QLatin1Char('\n'));
}

// One clean session: an X server, a session and a system bus, empty XDG folders, and an X
// connection that hears about every window mapped on the root.
class Session {
public:
    Session()
    {
        if (!m_x.isRunning())
            throw Failure{m_x.errorString()};
        if (!m_sessionBus.isRunning())
            throw Failure{QStringLiteral("session bus: ") + m_sessionBus.errorString()};
        if (!m_systemBus.isRunning())
            throw Failure{QStringLiteral("system bus: ") + m_systemBus.errorString()};
        const QDir folder(m_folder.path());
        const auto privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        if (!m_folder.isValid() || !folder.mkdir(QStringLiteral("config"), privateFolder)
            || !folder.mkdir(QStringLiteral("data"), privateFolder)
            || !folder.mkdir(QStringLiteral("runtime"), privateFolder))
            throw Failure{QStringLiteral("cannot make the XDG folders in %1").arg(m_folder.path())};

        m_connection.reset(xcb_connect(m_x.displayName().toLatin1().constData(), nullptr));
        if (xcb_connection_has_error(m_connection.get()))
            throw Failure{QStringLiteral("cannot connect to Xvfb on %1").arg(m_x.displayName())};
        xcb_connection_t *c = m_connection.get();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (xcb_generic_error_t *error = xcb_request_check(
                c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask))) {
            free(error);
            throw Failure{QStringLiteral("cannot watch the root window")};
        }
        const char name[] = "_NET_WM_NAME";
        if (xcb_intern_atom_reply_t *reply =
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr)) {
            m_netWmName = reply->atom;
            free(reply);
        }
    }

    xcb_connection_t *connection() const { return m_connection.get(); }
    QString logPath() const { return m_folder.filePath(QStringLiteral("output.log")); }

    // What a program started in this session sees.
    QStringList environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"WAYLAND_DISPLAY", "SESSION_MANAGER", "PULSE_SERVER", "XAUTHORITY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("DISPLAY"), m_x.displayName());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBus.address());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.filePath(QStringLiteral("runtime")));
        return env.toStringList();
    }

    QByteArray windowTitle(xcb_window_t window) const
    {
        const QByteArray title = property(window, m_netWmName);
        return title.isEmpty() ? property(window, XCB_ATOM_WM_NAME) : title;
    }

private:
    QByteArray property(xcb_window_t window, xcb_atom_t name) const
    {
        if (name == XCB_ATOM_NONE)
            return {};
        xcb_connection_t *c = m_connection.get();
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (!reply)
            return {};
        QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    struct Disconnect {
        void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
    };

    XvfbServer m_x{QSize(1920, 1080)};
    DBusDaemon m_sessionBus;
    DBusDaemon m_systemBus;
    QTemporaryDir m_folder;
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
};

// A program started in a session, its output in the session's log; stopped with SIGTERM
// when it goes, SIGKILL if it does not exit in time.
class Launched {
public:
    Launched(const Program &program, const Session &session) : m_program(program), m_log(session.logPath())
    {
        QList<QByteArray> env;
        for (const QString &entry : session.environment())
            env.append(entry.toLocal8Bit());
        std::vector<char *> envp;
        for (QByteArray &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        QByteArray path = QFile::encodeName(program.path);
        char *argv[] = {path.data(), nullptr};
        const QByteArray log = QFile::encodeName(m_log);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        m_started = Clock::now();
        const int error = posix_spawn(&m_pid, path.constData(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            m_pid = -1;
            throw Failure{QStringLiteral("cannot run %1: %2").arg(program.path, qt_error_string(error))};
        }
    }

    ~Launched()
    {
        if (m_pid > 0)
            stop();
    }
    Launched(const Launched &) = delete;
    Launched &operator=(const Launched &) = delete;

    pid_t pid() const { return m_pid; }
    Clock::time_point started() const { return m_started; }

    bool hasExited()
    {
        if (m_pid <= 0)
            return true;
        if (waitpid(m_pid, nullptr, WNOHANG) != m_pid)
            return false;
        m_pid = -1;
        return true;
    }

    // Failure with the program's last words.
    Failure failure(const QString &what) const
    {
        return Failure{QStringLiteral("%1 %2; its output:\n%3").arg(m_program.label, what, lastLines(m_log))};
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + kExitTimeout;
        while (!hasExited()) {
            if (Clock::now() >= deadline) {
                std::fprintf(stderr, "warning: %s did not exit within %lld s of SIGTERM; killed\n",
                             qPrintable(m_program.label), static_cast<long long>(kExitTimeout.count()));
                kill(m_pid, SIGKILL);
                while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

private:
    Program m_program;
    QString m_log;
    pid_t m_pid = -1;
    Clock::time_point m_started;
};

// Milliseconds from the program's start to the mapping of its window.
double waitForWindow(const Session &session, Launched &launched, const Program &program)
{
    xcb_connection_t *c = session.connection();
    const auto deadline = launched.started() + kMapTimeout;
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const auto at = Clock::now();
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
            free(event);
            if (mapped && session.windowTitle(window) == program.title)
                return milliseconds(at - launched.started());
        }
        if (xcb_connection_has_error(c))
            throw Failure{QStringLiteral("lost the connection to Xvfb")};
        if (launched.hasExited())
            throw launched.failure(QStringLiteral("exited before its window was mapped"));
        const auto left = deadline - Clock::now();
        if (left <= 0s)
            throw launched.failure(QStringLiteral("mapped no window titled \"%1\" within %2 s")
                                       .arg(QString::fromUtf8(program.title))
                                       .arg(std::chrono::duration_cast<std::chrono::seconds>(kMapTimeout).count()));
        // Short slices, so an early exit of the program is noticed.
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, int(std::min<long long>(50, std::chrono::ceil<std::chrono::milliseconds>(left).count())));
    }
}

QByteArray readProc(pid_t pid, const QString &relative)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of a "Name:   value kB" line of a /proc status file.
long long statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Usage {
    // User and system time of all threads.
    double cpuMs = 0;
    // Voluntary context switches of each live thread: each one ends in a wake-up.
    QHash<QString, long long> sleeps;
    double rssMiB = 0;
};

Usage usage(Launched &launched)
{
    const pid_t pid = launched.pid();
    const QByteArray stat = readProc(pid, QStringLiteral("stat"));
    // Fields after the command name, which sits in parentheses and may contain spaces: state is field 3,
    // utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (launched.hasExited() || fields.size() < 13 || fields[0] == "Z")
        throw launched.failure(QStringLiteral("exited while it was measured"));
    Usage u;
    u.cpuMs = double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    u.rssMiB = double(statusField(readProc(pid, QStringLiteral("status")), "VmRSS")) / 1024.0;
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        u.sleeps[task] = statusField(readProc(pid, QStringLiteral("task/%1/status").arg(task)), "voluntary_ctxt_switches");
    return u;
}

double startup(const Program &program)
{
    Session session;
    Launched launched(program, session);
    return waitForWindow(session, launched, program);
}

struct Idle {
    double cpuMs = 0;
    double seconds = 0;
    long long wakeups = 0;
    double rssMiB = 0;
};

Idle idle(const Program &program, std::chrono::seconds settle, std::chrono::seconds window)
{
    Session session;
    Launched launched(program, session);
    waitForWindow(session, launched, program);
    std::this_thread::sleep_for(settle);
    const Usage before = usage(launched);
    const auto from = Clock::now();
    std::this_thread::sleep_for(window);
    const Usage after = usage(launched);
    Idle result;
    result.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    result.cpuMs = after.cpuMs - before.cpuMs;
    // Threads that ended during the window took their counts with them; those that began in it count whole.
    for (const auto &[thread, count] : after.sleeps.asKeyValueRange())
        result.wakeups += count - before.sleeps.value(thread, 0);
    result.rssMiB = after.rssMiB;
    return result;
}

double median(QList<double> values)
{
    std::ranges::sort(values);
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString ratio(double a, double b, int decimals = 2)
{
    return b > 0 ? QString::number(a / b, 'f', decimals) : QStringLiteral("n/a");
}

QString joined(const QList<double> &values)
{
    QStringList texts;
    for (double v : values)
        texts.append(QString::number(v, 'f', 1));
    return texts.join(QLatin1Char(' '));
}

int positive(const QCommandLineParser &parser, const QString &option, int minimum)
{
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < minimum)
        throw Failure{QStringLiteral("--%1 wants a whole number of at least %2").arg(option).arg(minimum)};
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Start-up time and idle cost of pelmora-island next to a bare Qt window, on a private Xvfb."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("runs"), QStringLiteral("Starts measured per program."), QStringLiteral("n"), QStringLiteral("7")},
        {QStringLiteral("idle-seconds"), QStringLiteral("Length of the idle measurement."), QStringLiteral("s"),
         QStringLiteral("30")},
        {QStringLiteral("settle-seconds"), QStringLiteral("Wait after the window maps before the idle measurement."),
         QStringLiteral("s"), QStringLiteral("2")},
    });
    parser.process(app);

    try {
        const int runs = positive(parser, QStringLiteral("runs"), 1);
        const std::chrono::seconds idleSeconds(positive(parser, QStringLiteral("idle-seconds"), 1));
        const std::chrono::seconds settleSeconds(positive(parser, QStringLiteral("settle-seconds"), 0));

        const QString bin = QCoreApplication::applicationDirPath();
        const Program island{QStringLiteral("pelmora-island"), bin + QStringLiteral("/pelmora-island"), "Pelmora Island"};
        const Program bare{QStringLiteral("bare window"), bin + QStringLiteral("/bench-bare-window"), "Bare Window"};
        for (const Program *p : {&island, &bare})
            if (!QFileInfo(p->path).isExecutable())
                throw Failure{QStringLiteral("no program at %1; build it first").arg(p->path)};

        // Alternating, so a machine that gets busier or quieter during the runs weighs on both alike.
        QList<double> islandStarts, bareStarts;
        for (int i = 0; i < runs; ++i) {
            std::fprintf(stderr, "start-up run %d of %d\n", i + 1, runs);
            islandStarts.append(startup(island));
            bareStarts.append(startup(bare));
        }
        std::fprintf(stderr, "idle: %lld s each\n", static_cast<long long>(idleSeconds.count()));
        const Idle islandIdle = idle(island, settleSeconds, idleSeconds);
        const Idle bareIdle = idle(bare, settleSeconds, idleSeconds);

        const double islandStart = median(islandStarts), bareStart = median(bareStarts);
        const auto percent = [](const Idle &i) { return i.cpuMs / (i.seconds * 1000.0) * 100.0; };
        std::printf("startup (ms, median of %d): pelmora-island %.1f, bare window %.1f, ratio %s\n", runs, islandStart,
                    bareStart, qPrintable(ratio(islandStart, bareStart)));
        std::printf("  each run: pelmora-island %s; bare window %s\n", qPrintable(joined(islandStarts)),
                    qPrintable(joined(bareStarts)));
        std::printf("idle over %lld s: pelmora-island cpu %.0f ms (%.2f %%), rss %.1f MiB; bare window cpu %.0f ms "
                    "(%.2f %%), rss %.1f MiB; ratios cpu %s, rss %s\n",
                    static_cast<long long>(idleSeconds.count()), islandIdle.cpuMs, percent(islandIdle),
                    islandIdle.rssMiB, bareIdle.cpuMs, percent(bareIdle), bareIdle.rssMiB,
                    qPrintable(ratio(islandIdle.cpuMs, bareIdle.cpuMs, 1)),
                    qPrintable(ratio(islandIdle.rssMiB, bareIdle.rssMiB)));
        std::printf("  wake-ups in that time: pelmora-island %lld (%.2f/s), bare window %lld (%.2f/s); cpu time counts "
                    "in %ld ms ticks\n",
                    islandIdle.wakeups, double(islandIdle.wakeups) / islandIdle.seconds, bareIdle.wakeups,
                    double(bareIdle.wakeups) / bareIdle.seconds, 1000 / sysconf(_SC_CLK_TCK));
        return 0;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "bench-startup-idle: %s\n", qPrintable(failure.message));
        return 1;
    }
}

// What a user feels of pelmora-island's start and what it costs sitting idle, each next to
// bench-bare-window (a bare frameless, translucent Qt Widgets window of the island's size)
// measured in the same run:
//
// - exec to the island's first paint: the first pixels the program puts into its window,
//   seen from outside through the X DAMAGE extension (the bench asks for damage reports
//   on every top-level window as it is created, before anything can be drawn in it; the
//   first report on the program's window is its first painted frame). Exec to the map is
//   printed beside it, for comparison.
// - on a first start (fresh, empty XDG folders: the launch sound plays; exec to the
//   walk-through's first paint too, and the idle measured 10 s after it was closed as a
//   window manager closes it) and a later start
//   (the folders of that first start, with the first launch marked done as the onboarding
//   will mark it), and a later start while an MPRIS player plays on the session bus;
// - at idle, after the start settled: CPU time, wake-ups (voluntary context switches of
//   every thread, each of which ends in a wake-up) and memory (RSS, and PSS, which counts
//   pages shared between the program and its children once), of the program together
//   with its child processes (the now-playing adapter).
//
// Every run gets its own Xvfb with a compositing manager (picom, as desktops run one; without
// one, --no-compositor, a translucent window's first frame may show nothing: the island
// then cuts itself to its shape and is first seen in a later frame), session and system
// bus, PulseAudio with a null sink (when pulseaudio is installed) and HOME and XDG folders
// in a temporary folder: the desktop session the benchmark runs in, and its ~/.cache and
// ~/.config, are never touched. No window manager runs. Starts alternate between the two
// programs, so a machine that gets busier or quieter weighs on both alike; figures are
// medians over the runs.
//
// Only one pelmora-island runs per user, and its lock is an abstract socket: where another
// one runs (another session's), run the benchmark in a network namespace of its own.
//
// --compare names another build of pelmora-island (a copy of an older one, say, with its modules
// and share/ folder beside it as in a build tree): it is started in the same runs, right after
// the first or right before it, in turns, and reported next to the same bare windows, so that a
// change is measured before and after on one machine in one load.
//
// --smaps names a folder that receives, for each start, the memory maps (/proc/PID/smaps) of the
// program and its children as they were at the end of its idle measurement, to see where the
// memory is.
//
//   [unshare -rn] bench-startup-idle [--runs 9] [--idle-seconds 5] [--settle-seconds 1] [--no-compositor]
//                                    [--compare /path/to/old/bin/pelmora-island] [--smaps folder]

#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/FindWindow.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/XvfbServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <cstring>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPaintTimeout = 20s;
constexpr auto kExitTimeout = 10s;

struct Failure {
    QString message;
};

struct Program {
    QString label;
    QString path;
    QByteArray title; // of the window whose first paint ends the start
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

// Runs the event loop (the fake player answers the program's questions meanwhile).
void spin(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

// When the windows on the root are created, mapped and first drawn into, as the X server
// reports it.
class WindowWatch {
public:
    struct Times {
        std::optional<Clock::time_point> mapped;
        std::optional<Clock::time_point> painted;
    };

    explicit WindowWatch(const QString &display)
    {
        m_c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_c))
            throw Failure{QStringLiteral("cannot connect to Xvfb on %1").arg(display)};
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present)
            throw Failure{QStringLiteral("the X server has no DAMAGE extension")};
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (xcb_generic_error_t *error =
                xcb_request_check(m_c, xcb_change_window_attributes_checked(m_c, m_root, XCB_CW_EVENT_MASK, &mask))) {
            free(error);
            throw Failure{QStringLiteral("cannot watch the root window")};
        }
        const char name[] = "_NET_WM_NAME";
        if (auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, sizeof name - 1, name), nullptr)) {
            m_netWmName = reply->atom;
            free(reply);
        }
    }
    ~WindowWatch() { xcb_disconnect(m_c); }
    WindowWatch(const WindowWatch &) = delete;
    WindowWatch &operator=(const WindowWatch &) = delete;

    int fd() const { return xcb_get_file_descriptor(m_c); }

    // Reads what the server reported; the windows titled `title` so far, with their times.
    void read(const QByteArray &title, Times *times)
    {
        readAll();
        const Times seen = m_times.value(title);
        if (!times->mapped)
            times->mapped = seen.mapped;
        if (!times->painted)
            times->painted = seen.painted;
    }

    // The first window titled `title`, once seen mapped.
    xcb_window_t windowTitled(const QByteArray &title) const { return m_windowOf.value(title, XCB_NONE); }

    // Asks `window` to close as a window manager's close does.
    void close(xcb_window_t window) { askToClose(m_c, window); }

private:
    void readAll()
    {
        // Every report waiting is stamped as it is read, before the titles are asked for: a
        // round trip for one report would otherwise delay the stamp of the next (the
        // walk-through's first frame comes among the island's own). Reports that came in
        // during those round trips are already off the socket: they are read in the next pass,
        // not left for a wake-up that their socket will not give.
        std::vector<std::pair<Clock::time_point, xcb_generic_event_t *>> events;
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c))
                events.emplace_back(Clock::now(), event);
            if (events.empty())
                break;
            for (const auto &[at, event] : events) {
                handle(at, event);
                free(event);
            }
            events.clear();
        }
        xcb_flush(m_c);
        if (xcb_connection_has_error(m_c))
            throw Failure{QStringLiteral("lost the connection to Xvfb")};
    }

    void handle(Clock::time_point at, const xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            // Damage is reported from this moment on: before the program can draw.
            const auto *created = reinterpret_cast<const xcb_create_notify_event_t *>(event);
            if (created->parent == m_root) {
                const xcb_damage_damage_t damage = xcb_generate_id(m_c);
                xcb_damage_create(m_c, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                m_damageOf.insert(created->window, damage);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const xcb_window_t window = reinterpret_cast<const xcb_map_notify_event_t *>(event)->window;
            const QByteArray title = windowTitle(window);
            Times &times = m_times[title];
            if (!times.mapped) {
                times.mapped = at;
                m_windowOf.insert(title, window);
                if (!m_damageOf.contains(window))
                    std::fprintf(stderr, "warning: a window was mapped before its damage was watched\n");
            }
        } else if (type == m_damageEvent) {
            const auto *damaged = reinterpret_cast<const xcb_damage_notify_event_t *>(event);
            Times &times = m_times[windowTitle(damaged->drawable)];
            if (!times.painted)
                times.painted = at;
        }
    }

    QByteArray windowTitle(xcb_window_t window) const
    {
        const QByteArray title = property(window, m_netWmName);
        return title.isEmpty() ? property(window, XCB_ATOM_WM_NAME) : title;
    }
    QByteArray property(xcb_window_t window, xcb_atom_t name) const
    {
        if (name == XCB_ATOM_NONE)
            return {};
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (!reply)
            return {};
        QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    uint8_t m_damageEvent = 0;
    QHash<xcb_window_t, xcb_damage_damage_t> m_damageOf;
    QHash<QByteArray, Times> m_times;
    QHash<QByteArray, xcb_window_t> m_windowOf;
};

// picom on the display, once it owns the compositing manager's selection.
class Compositor {
public:
    Compositor(const QString &display, const QString &folder)
    {
        const QString configPath = folder + QStringLiteral("/picom.conf");
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly)
            || config.write("backend = \"xrender\";\nshadow = false;\nfading = false;\nvsync = false;\n") < 0)
            throw Failure{QStringLiteral("cannot write %1").arg(configPath)};
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("picom"), {QStringLiteral("--config"), configPath});
        if (!m_process.waitForStarted(10'000))
            throw Failure{QStringLiteral("cannot run picom (or pass --no-compositor)")};
        xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
        const char name[] = "_NET_WM_CM_S0";
        xcb_atom_t selection = XCB_NONE;
        if (auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr)) {
            selection = reply->atom;
            free(reply);
        }
        const auto deadline = Clock::now() + 10s;
        bool owned = false;
        while (!owned && Clock::now() < deadline && m_process.state() == QProcess::Running) {
            if (auto *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)) {
                owned = owner->owner != XCB_NONE;
                free(owner);
            }
            if (!owned)
                spin(20ms);
        }
        xcb_disconnect(c);
        if (!owned)
            throw Failure{QStringLiteral("picom did not start compositing: %1")
                              .arg(QString::fromLocal8Bit(m_process.readAll()).trimmed())};
    }
    ~Compositor()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// One desktop session: an X server (composited, unless told not to), a session and a
// system bus, a sound server, and HOME and XDG folders of its own. Starts made in one
// session see what earlier ones left.
class Session {
public:
    explicit Session(bool composited)
    {
        if (!m_x.isRunning())
            throw Failure{m_x.errorString()};
        if (!m_sessionBus.isRunning())
            throw Failure{QStringLiteral("session bus: ") + m_sessionBus.errorString()};
        if (!m_systemBus.isRunning())
            throw Failure{QStringLiteral("system bus: ") + m_systemBus.errorString()};
        if (!m_folder.isValid())
            throw Failure{QStringLiteral("cannot make a temporary folder")};
        for (const char *sub : {"home", "config", "data", "cache", "state", "runtime"}) {
            if (!QDir(m_folder.path()).mkdir(QString::fromLatin1(sub))
                || !QFile::setPermissions(folder(sub), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                throw Failure{QStringLiteral("cannot make the folder %1").arg(folder(sub))};
        }
        if (m_pulse.isRunning())
            m_pulseServer = m_pulse.server();
        if (composited)
            m_compositor = std::make_unique<Compositor>(m_x.displayName(), folder("home"));
    }

    QString folder(const char *sub) const { return m_folder.filePath(QString::fromLatin1(sub)); }
    QString logPath() const { return m_folder.filePath(QStringLiteral("output.log")); }
    QString display() const { return m_x.displayName(); }
    QString sessionBusAddress() const { return m_sessionBus.address(); }
    bool hasSoundServer() const { return !m_pulseServer.isEmpty(); }

    // What a program started in this session sees.
    QStringList environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("PULSE_")))
                env.remove(name);
        for (const char *name : {"WAYLAND_DISPLAY", "SESSION_MANAGER", "XAUTHORITY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("DISPLAY"), m_x.displayName());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_systemBus.address());
        env.insert(QStringLiteral("HOME"), folder("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder("data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), folder("cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder("state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder("runtime"));
        if (!m_pulseServer.isEmpty())
            env.insert(QStringLiteral("PULSE_SERVER"), m_pulseServer);
        return env.toStringList();
    }

    // What the onboarding will write when the first run is done.
    void markFirstLaunchDone() const
    {
        const QString path = folder("config") + QStringLiteral("/PelmoraIsland/preferences.json");
        QFile in(path);
        QJsonObject preferences;
        if (in.open(QIODevice::ReadOnly))
            preferences = QJsonDocument::fromJson(in.readAll()).object();
        preferences.insert(QStringLiteral("firstLaunch"), false);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(preferences).toJson()) < 0 || !out.commit())
            throw Failure{QStringLiteral("cannot write %1").arg(path)};
    }

private:
    XvfbServer m_x{QSize(1920, 1080)};
    DBusDaemon m_sessionBus;
    DBusDaemon m_systemBus;
    PulseAudioServer m_pulse;
    QTemporaryDir m_folder;
    QString m_pulseServer;
    std::unique_ptr<Compositor> m_compositor;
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
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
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
            spin(10ms);
        }
    }

private:
    Program m_program;
    QString m_log;
    pid_t m_pid = -1;
    Clock::time_point m_started;
};

struct Start {
    double mappedMs = 0;
    double paintedMs = 0;
};

// From exec to the map and to the first paint of the program's window.
Start waitForFirstPaint(WindowWatch &watch, Launched &launched, const Program &program)
{
    const auto deadline = launched.started() + kPaintTimeout;
    WindowWatch::Times times;
    for (;;) {
        watch.read(program.title, &times);
        if (times.painted) {
            if (!times.mapped)
                throw launched.failure(QStringLiteral("was painted before it was mapped"));
            return {milliseconds(*times.mapped - launched.started()), milliseconds(*times.painted - launched.started())};
        }
        if (launched.hasExited())
            throw launched.failure(QStringLiteral("exited before its window was painted"));
        const auto left = deadline - Clock::now();
        if (left <= 0s)
            throw launched.failure(QStringLiteral("painted no window titled \"%1\" within %2 s")
                                       .arg(QString::fromUtf8(program.title))
                                       .arg(std::chrono::duration_cast<std::chrono::seconds>(kPaintTimeout).count()));
        // Short slices, so an early exit of the program is noticed.
        pollfd p{watch.fd(), POLLIN, 0};
        poll(&p, 1, int(std::min<long long>(50, std::chrono::ceil<std::chrono::milliseconds>(left).count())));
    }
}

QByteArray readProc(pid_t pid, const QString &relative)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of a "Name:   value kB" line of a /proc status or smaps_rollup file.
long long field(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The process and all its descendants now.
QList<pid_t> processTree(pid_t root)
{
    QList<pid_t> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        const pid_t pid = tree[i];
        for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QByteArray &child : readProc(pid, QStringLiteral("task/%1/children").arg(task)).split(' '))
                if (const pid_t c = child.trimmed().toInt(); c > 0 && !tree.contains(c))
                    tree.append(c);
    }
    return tree;
}

struct Usage {
    // User and system time of all threads, with that of the children already waited for.
    double cpuMs = 0;
    // Voluntary context switches of each live thread ("pid/tid comm"): each ends in a wake-up.
    QHash<QString, long long> sleeps;
    double rssMiB = 0;
    double pssMiB = 0;
    int processes = 0;
    QStringList names;
    // The shared objects the program itself (not its children) has mapped.
    QSet<QString> libraries;
};

// The shared objects a process has mapped, by file name.
QSet<QString> mappedLibraries(pid_t pid)
{
    QSet<QString> libraries;
    for (const QByteArray &line : readProc(pid, QStringLiteral("maps")).split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString name = QFileInfo(QString::fromLocal8Bit(line.mid(slash))).fileName();
        if (name.contains(QLatin1String(".so")))
            libraries.insert(name);
    }
    return libraries;
}

Usage usage(Launched &launched)
{
    if (launched.hasExited())
        throw launched.failure(QStringLiteral("exited while it was measured"));
    Usage u;
    for (const pid_t pid : processTree(launched.pid())) {
        const QByteArray stat = readProc(pid, QStringLiteral("stat"));
        // Fields after the command name, which sits in parentheses: state is field 3, utime 14,
        // stime 15, cutime 16, cstime 17.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15 || fields[0] == "Z")
            continue;
        const long long ticks = fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong()
                                + fields[14].toLongLong();
        u.cpuMs += double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
        const QByteArray rollup = readProc(pid, QStringLiteral("smaps_rollup"));
        u.rssMiB += double(field(rollup, "Rss")) / 1024.0;
        u.pssMiB += double(field(rollup, "Pss")) / 1024.0;
        ++u.processes;
        u.names.append(QString::fromLocal8Bit(readProc(pid, QStringLiteral("comm")).trimmed()));
        if (pid == launched.pid())
            u.libraries = mappedLibraries(pid);
        for (const QString &task :
             QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray comm = readProc(pid, QStringLiteral("task/%1/comm").arg(task)).trimmed();
            u.sleeps[QStringLiteral("%1/%2 %3").arg(pid).arg(task).arg(QString::fromLocal8Bit(comm))] =
                field(readProc(pid, QStringLiteral("task/%1/status").arg(task)), "voluntary_ctxt_switches");
        }
    }
    return u;
}

struct Idle {
    double cpuMs = 0;
    double seconds = 0;
    long long wakeups = 0;
    QStringList wakers; // threads that woke, with how often
    double rssMiB = 0;
    double pssMiB = 0;
    QStringList processes;
    QSet<QString> libraries;
};

Idle measureIdle(Launched &launched, std::chrono::seconds settle, std::chrono::seconds window)
{
    spin(settle);
    const Usage before = usage(launched);
    const auto from = Clock::now();
    spin(window);
    const Usage after = usage(launched);
    Idle result;
    result.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    result.cpuMs = after.cpuMs - before.cpuMs;
    // Threads that ended during the window took their counts with them; those that began in it count whole.
    for (const auto &[thread, count] : after.sleeps.asKeyValueRange())
        if (const long long woke = count - before.sleeps.value(thread, 0); woke > 0) {
            result.wakeups += woke;
            result.wakers.append(QStringLiteral("%1 ×%2").arg(thread.section(QLatin1Char(' '), 1), QString::number(woke)));
        }
    result.rssMiB = after.rssMiB;
    result.pssMiB = after.pssMiB;
    result.processes = after.names;
    result.libraries = after.libraries;
    return result;
}

// Where each start's memory maps are kept (--smaps); empty: nowhere.
QString keptMapsFolder;

// The memory maps of the program and its children now, into the folder of --smaps, one file a
// process: "<program>-<start>-<first|later>-<pid>.smaps", the starts numbered in their order.
void keepMaps(const Program &program, Launched &launched, bool firstStart)
{
    if (keptMapsFolder.isEmpty())
        return;
    static int start = 0;
    ++start;
    QString name = program.label;
    name.replace(QLatin1Char(' '), QLatin1Char('-'));
    for (const pid_t pid : processTree(launched.pid())) {
        QFile out(QStringLiteral("%1/%2-%3-%4-%5.smaps")
                      .arg(keptMapsFolder, name)
                      .arg(start)
                      .arg(firstStart ? QStringLiteral("first") : QStringLiteral("later"))
                      .arg(pid));
        if (!out.open(QIODevice::WriteOnly) || out.write(readProc(pid, QStringLiteral("smaps"))) < 0)
            throw Failure{QStringLiteral("cannot write %1").arg(out.fileName())};
    }
}

// One start of `program` in `session`, to its first paint and through its idle time.
struct Sample {
    Start start;
    Idle idle;
    // The walk-through of a first start: exec to its first paint; the idle that follows is
    // measured once it has been closed and 10 s have passed.
    std::optional<Start> walkThrough;
};

// The walk-through's window, in either of the program's languages.
const QByteArray kWalkThroughTitles[] = {"Welcome to Pelmora Island", "欢迎使用 Pelmora Island"};

Sample sampleOnce(const Program &program, Session &session, std::chrono::seconds settle, std::chrono::seconds window,
                  bool walkThrough = false)
{
    WindowWatch watch(session.display());
    Launched launched(program, session);
    Sample s;
    s.start = waitForFirstPaint(watch, launched, program);
    if (walkThrough) {
        // Whichever title the language gives it: the first painted one.
        const auto deadline = launched.started() + kPaintTimeout;
        for (;;) {
            std::optional<Start> seen;
            for (const QByteArray &title : kWalkThroughTitles) {
                WindowWatch::Times times;
                watch.read(title, &times);
                if (times.painted && times.mapped) {
                    seen = Start{milliseconds(*times.mapped - launched.started()),
                                 milliseconds(*times.painted - launched.started())};
                    watch.close(watch.windowTitled(title));
                }
            }
            if (seen) {
                s.walkThrough = seen;
                break;
            }
            if (Clock::now() > deadline || launched.hasExited())
                throw launched.failure(QStringLiteral("painted no walk-through"));
            spin(10ms);
        }
        // Memory 10 s after the walk-through closed.
        settle = std::max(settle, std::chrono::seconds(10));
    }
    s.idle = measureIdle(launched, settle, window);
    keepMaps(program, launched, walkThrough);
    launched.stop();
    return s;
}

// A start that something else ended (a signal from outside) is started again, once.
Sample sample(const Program &program, Session &session, std::chrono::seconds settle, std::chrono::seconds window,
              bool walkThrough = false)
{
    try {
        return sampleOnce(program, session, settle, window, walkThrough);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "warning: %s; starting it again\n", qPrintable(failure.message));
        return sampleOnce(program, session, settle, window, walkThrough);
    }
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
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

// The samples of one kind of start, over the runs.
struct Series {
    QList<Sample> samples;

    QList<double> of(double (*get)(const Sample &)) const
    {
        QList<double> values;
        for (const Sample &s : samples)
            values.append(get(s));
        return values;
    }
    double medianOf(double (*get)(const Sample &)) const { return median(of(get)); }
};

double painted(const Sample &s) { return s.start.paintedMs; }
double mapped(const Sample &s) { return s.start.mappedMs; }
double cpu(const Sample &s) { return s.idle.cpuMs; }
double wakeups(const Sample &s) { return double(s.idle.wakeups); }
double rss(const Sample &s) { return s.idle.rssMiB; }
double pss(const Sample &s) { return s.idle.pssMiB; }
double libraryCount(const Sample &s) { return double(s.idle.libraries.size()); }

// Libraries that only some features want, looked for among those mapped at rest.
const char *const kFeatureLibraries[] = {"libQt6Network", "libQt6WebSockets", "libgssapi_krb5", "libproxy",
                                         "librlottie",    "libudev",          "libgio-2.0",     "libgobject-2.0",
                                         "libmount",      "libpulse",         "libsndfile",     "libcanberra"};

double walkThroughPainted(const Sample &s) { return s.walkThrough ? s.walkThrough->paintedMs : 0; }

void report(const QString &kind, const Series &island, const Series &bare, double idleSeconds)
{
    std::printf("%s:\n", qPrintable(kind));
    if (!island.samples.isEmpty() && island.samples.first().walkThrough) {
        std::printf("  exec to the walk-through's first paint (ms): %.1f, bare window %.1f, ratio %s (each run: %s); "
                    "the idle below is measured 10 s after it closed\n",
                    island.medianOf(walkThroughPainted), bare.medianOf(painted),
                    qPrintable(ratio(island.medianOf(walkThroughPainted), bare.medianOf(painted))),
                    qPrintable(joined(island.of(walkThroughPainted))));
    }
    std::printf("  exec to first paint (ms): pelmora-island %.1f, bare window %.1f, ratio %s\n", island.medianOf(painted),
                bare.medianOf(painted), qPrintable(ratio(island.medianOf(painted), bare.medianOf(painted))));
    std::printf("    each run: pelmora-island %s; bare window %s\n", qPrintable(joined(island.of(painted))),
                qPrintable(joined(bare.of(painted))));
    std::printf("  exec to mapped (ms): pelmora-island %.1f, bare window %.1f, ratio %s\n", island.medianOf(mapped),
                bare.medianOf(mapped), qPrintable(ratio(island.medianOf(mapped), bare.medianOf(mapped))));
    std::printf("  idle over %.0f s, program and its children: cpu %.0f ms vs %.0f ms; wake-ups %.0f vs %.0f\n",
                idleSeconds, island.medianOf(cpu), bare.medianOf(cpu), island.medianOf(wakeups), bare.medianOf(wakeups));
    std::printf("  memory at idle, program and its children: rss %.1f MiB vs %.1f MiB, ratio %s; pss %.1f MiB vs "
                "%.1f MiB, ratio %s\n",
                island.medianOf(rss), bare.medianOf(rss), qPrintable(ratio(island.medianOf(rss), bare.medianOf(rss))),
                island.medianOf(pss), bare.medianOf(pss), qPrintable(ratio(island.medianOf(pss), bare.medianOf(pss))));
    std::printf("  shared objects mapped at idle by the program: pelmora-island %.0f, bare window %.0f\n",
                island.medianOf(libraryCount), bare.medianOf(libraryCount));
    QStringList featureLibraries;
    for (const char *prefix : kFeatureLibraries) {
        int runs = 0;
        for (const Sample &s : island.samples)
            runs += std::ranges::any_of(s.idle.libraries,
                                        [prefix](const QString &name) { return name.startsWith(QLatin1String(prefix)); });
        if (runs > 0)
            featureLibraries.append(QStringLiteral("%1 (%2 runs)").arg(QLatin1String(prefix)).arg(runs));
    }
    std::printf("    of the feature libraries, mapped at idle: %s\n",
                featureLibraries.isEmpty() ? "none" : qPrintable(featureLibraries.join(QStringLiteral(", "))));
    if (!island.samples.isEmpty()) {
        const Sample &last = island.samples.last();
        std::printf("    last run: processes %s; rss %.1f MiB, pss %.1f MiB\n",
                    qPrintable(last.idle.processes.join(QStringLiteral(", "))), last.idle.rssMiB, last.idle.pssMiB);
    }
    QMap<QString, int> wakers; // in how many runs a thread of that name woke
    for (const Sample &s : island.samples) {
        QSet<QString> names;
        for (const QString &w : s.idle.wakers)
            names.insert(w.section(QStringLiteral(" ×"), 0, 0));
        for (const QString &name : names)
            wakers[name] += 1;
    }
    if (!wakers.isEmpty()) {
        QStringList texts;
        for (const auto &[thread, runs] : wakers.asKeyValueRange())
            texts.append(QStringLiteral("%1 (%2 runs)").arg(thread).arg(runs));
        std::printf("    pelmora-island threads that woke: %s\n", qPrintable(texts.join(QStringLiteral(", "))));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Start-up to the first paint and idle cost of pelmora-island next to a bare Qt window, on private sessions."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("runs"), QStringLiteral("Runs; each starts each program three times."), QStringLiteral("n"),
         QStringLiteral("7")},
        {QStringLiteral("idle-seconds"), QStringLiteral("Length of each idle measurement."), QStringLiteral("s"),
         QStringLiteral("5")},
        {QStringLiteral("settle-seconds"), QStringLiteral("Wait after the first paint before the idle measurement."),
         QStringLiteral("s"), QStringLiteral("1")},
        {QStringLiteral("no-compositor"), QStringLiteral("Run no compositing manager on the display.")},
        {QStringLiteral("compare"), QStringLiteral("Another pelmora-island measured in the same runs."),
         QStringLiteral("path")},
        {QStringLiteral("smaps"), QStringLiteral("A folder for each start's memory maps at the end of its idle."),
         QStringLiteral("folder")},
    });
    parser.process(app);

    try {
        const int runs = positive(parser, QStringLiteral("runs"), 1);
        const std::chrono::seconds idleSeconds(positive(parser, QStringLiteral("idle-seconds"), 1));
        const std::chrono::seconds settleSeconds(positive(parser, QStringLiteral("settle-seconds"), 0));
        const bool composited = !parser.isSet(QStringLiteral("no-compositor"));
        if (parser.isSet(QStringLiteral("smaps"))) {
            keptMapsFolder = QFileInfo(parser.value(QStringLiteral("smaps"))).absoluteFilePath();
            if (!QDir().mkpath(keptMapsFolder))
                throw Failure{QStringLiteral("cannot make the folder %1").arg(keptMapsFolder)};
        }

        const QString bin = QCoreApplication::applicationDirPath();
        QList<Program> islands{{QStringLiteral("pelmora-island"), bin + QStringLiteral("/pelmora-island"), "Pelmora Island"}};
        if (parser.isSet(QStringLiteral("compare")))
            islands.append({QStringLiteral("compared pelmora-island"),
                            QFileInfo(parser.value(QStringLiteral("compare"))).absoluteFilePath(), "Pelmora Island"});
        const Program bare{QStringLiteral("bare window"), bin + QStringLiteral("/bench-bare-window"), "Bare Window"};
        for (const Program &p : islands + QList<Program>{bare})
            if (!QFileInfo(p.path).isExecutable())
                throw Failure{QStringLiteral("no program at %1; build it first").arg(p.path)};

        struct IslandSeries {
            Series first, later, playing;
        };
        QList<IslandSeries> islandSeries(islands.size());
        Series bareFirst, bareLater, barePlaying;
        bool soundServer = false;
        for (int i = 0; i < runs; ++i) {
            std::fprintf(stderr, "run %d of %d\n", i + 1, runs);
            // Each island: a first start, a later one, and a later one with a player playing;
            // the islands take turns at going first, so that neither has the warmer machine.
            for (qsizetype j = 0; j < islands.size(); ++j) {
                const qsizetype k = i % 2 ? islands.size() - 1 - j : j;
                const Program &island = islands[k];
                IslandSeries &series = islandSeries[k];
                Session session(composited);
                soundServer = session.hasSoundServer();
                series.first.samples.append(sample(island, session, settleSeconds, idleSeconds, true));
                session.markFirstLaunchDone();
                series.later.samples.append(sample(island, session, settleSeconds, idleSeconds));
                const QString busName = QStringLiteral("player %1 %2").arg(i).arg(k);
                QDBusConnection bus = QDBusConnection::connectToBus(session.sessionBusAddress(), busName);
                FakeMprisPlayer player(bus, QStringLiteral("org.mpris.MediaPlayer2.benchplayer"));
                player.props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing"));
                player.props.insert(QStringLiteral("Metadata"),
                                    QVariantMap{{QStringLiteral("mpris:trackid"),
                                                 QVariant::fromValue(QDBusObjectPath("/bench/track/1"))},
                                                {QStringLiteral("xesam:title"), QStringLiteral("A Track")},
                                                {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("An Artist")}},
                                                {QStringLiteral("mpris:length"), qlonglong(240'000'000)}});
                if (!player.publish())
                    throw Failure{QStringLiteral("cannot publish the playing player")};
                series.playing.samples.append(sample(island, session, settleSeconds, idleSeconds));
                player.withdraw();
                QDBusConnection::disconnectFromBus(busName);
            }
            // The bare window, three times alike.
            {
                Session session(composited);
                bareFirst.samples.append(sample(bare, session, settleSeconds, idleSeconds));
                bareLater.samples.append(sample(bare, session, settleSeconds, idleSeconds));
                barePlaying.samples.append(sample(bare, session, settleSeconds, idleSeconds));
            }
        }

        std::printf("pelmora-island next to a bare frameless, translucent Qt window, medians of %d runs "
                    "(first paint: the window's first damage report; %s; %s)\n",
                    runs, composited ? "picom composites the display" : "no compositing manager",
                    soundServer ? "a PulseAudio with a null sink serves each session"
                                : "no PulseAudio installed: the launch sound finds no server");
        const double idle = double(idleSeconds.count());
        for (qsizetype k = 0; k < islands.size(); ++k) {
            const QString who = islands.size() > 1 ? QStringLiteral("%1 (%2): ").arg(islands[k].label, islands[k].path)
                                                   : QString();
            report(who + QStringLiteral("first start (empty folders, launch sound)"), islandSeries[k].first, bareFirst, idle);
            report(who + QStringLiteral("later start"), islandSeries[k].later, bareLater, idle);
            report(who + QStringLiteral("later start, an MPRIS player playing"), islandSeries[k].playing, barePlaying, idle);
        }
        std::printf("cpu time counts in %ld ms ticks; wake-ups are voluntary context switches of every thread of "
                    "the program and its children\n",
                    1000 / sysconf(_SC_CLK_TCK));
        return 0;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "bench-startup-idle: %s\n", qPrintable(failure.message));
        return 1;
    }
}

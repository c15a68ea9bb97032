// What each opening and closing of the island costs a user, seen from outside on the real
// program: the pointer is put on the closed island and left there for 2 s (it opens after
// its hover dwell), then put away for 2 s (it closes), while an MPRIS player stands paused.
// Per cycle:
//
// - the CPU time of the program (user and system time of the process, every thread's, from
//   /proc/<pid>/stat);
// - the frames it put on the screen: the X DAMAGE reports on its window (each report is
//   taken back at once, so that the next drawing makes the next report), and the most of
//   them within any one second;
// - when its last frame of the opening and of the closing came after the pointer moved:
//   the motion's end, when the open island's text is sharp (the dwell before the opening
//   is part of it). Beside it, the time the island's springs take to settle.
//
// Beside them, measured in the same run and interleaved with the cycles: the same program
// with the pointer left away for as long as a cycle lasts (closed, at rest); and the time
// the island's springs take to settle, which the last frames are held against. Run it
// with --program on an older build for a before-and-after in one session.
//
// Every run gets its own Xvfb (with picom compositing, shadows on, as desktops run one,
// unless --no-compositor), session and system bus and HOME and XDG folders in a temporary folder;
// no window manager runs. Only one pelmora-island runs per user, and its lock is an abstract
// socket: where another one runs, run the benchmark in a network namespace of its own. Pin
// it to two cores to see what a small machine sees:
//
//   taskset -c 2,3 unshare -rn bench-island-opening [--cycles 10] [--scale 2] [--no-compositor]

#include "core/Spring.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/FakeMprisPlayer.h"
#include "tests/support/PicomProcess.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Failure {
    QString message;
};

double ms(SteadyClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The damage reports on the window titled `title`, once it is made, each with when it came.
class FrameWatch {
public:
    FrameWatch(const QString &display, QByteArray title) : m_title(std::move(title))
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
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_NAME";
        if (auto *reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, sizeof name - 1, name), nullptr)) {
            m_netWmName = reply->atom;
            free(reply);
        }
        xcb_flush(m_c);
    }
    ~FrameWatch() { xcb_disconnect(m_c); }
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

    bool found() const { return m_window != XCB_NONE; }
    const std::vector<SteadyClock::time_point> &frames() const { return m_frames; }
    void clear() { m_frames.clear(); }

    // Reads what the server has reported so far.
    void read()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
            const auto at = SteadyClock::now();
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (created->parent == m_root)
                    m_created.push_back(created->window);
            } else if (type == XCB_MAP_NOTIFY && m_window == XCB_NONE) {
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                if (std::find(m_created.begin(), m_created.end(), window) != m_created.end()
                    && title(window) == m_title) {
                    m_window = window;
                    m_damage = xcb_generate_id(m_c);
                    xcb_damage_create(m_c, m_damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                }
            } else if (type == m_damageEvent) {
                const auto *damaged = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                if (damaged->drawable == m_window) {
                    m_frames.push_back(at);
                    // Taken back, so that the next drawing reports again.
                    xcb_damage_subtract(m_c, m_damage, XCB_NONE, XCB_NONE);
                }
            }
            free(event);
        }
        xcb_flush(m_c);
        if (xcb_connection_has_error(m_c))
            throw Failure{QStringLiteral("lost the connection to Xvfb")};
    }

    // Reads for `time`, as the reports come.
    void watchFor(std::chrono::milliseconds time)
    {
        const auto end = SteadyClock::now() + time;
        for (;;) {
            read();
            const auto left = end - SteadyClock::now();
            if (left <= 0s)
                return;
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            poll(&p, 1, int(std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count())));
        }
    }

private:
    QByteArray title(xcb_window_t window) const
    {
        for (const xcb_atom_t name : {m_netWmName, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            if (name == XCB_ATOM_NONE)
                continue;
            xcb_get_property_reply_t *reply = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            if (!reply)
                continue;
            QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                             xcb_get_property_value_length(reply));
            free(reply);
            if (!value.isEmpty())
                return value;
        }
        return {};
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    uint8_t m_damageEvent = 0;
    QByteArray m_title;
    std::vector<xcb_window_t> m_created;
    xcb_window_t m_window = XCB_NONE;
    xcb_damage_damage_t m_damage = XCB_NONE;
    std::vector<SteadyClock::time_point> m_frames;
};

// The program's user and system time, every thread's (those that ended too).
double cpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // After the command name in parentheses: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The most frames within any one second.
int peakPerSecond(const std::vector<SteadyClock::time_point> &frames)
{
    int peak = 0;
    for (size_t i = 0, j = 0; j < frames.size(); ++j) {
        while (frames[j] - frames[i] >= 1s)
            ++i;
        peak = std::max(peak, int(j - i + 1));
    }
    return peak;
}

// How long a spring set going from rest 300 of the island's pixels away from its target takes
// to come within the island's settling distance: an eighth of a pixel, at an eighth of a pixel
// in 0.2 s.
double settleSeconds(Spring::Parameters p)
{
    const double distance = 300, precision = 1.0 / 8;
    double last = 0;
    for (double t = 0; t < 5; t += 0.001) {
        const Spring::State s = Spring::stateAfter({distance, 0}, p, t);
        if (std::abs(s.displacement) >= precision || std::abs(s.velocity) >= 5 * precision)
            last = t;
    }
    return last;
}

struct Cycle {
    double cpuMs = 0;
    double openingCpuMs = 0; // the part of it while the pointer was on the island
    double closingCpuMs = 0; // and after it left
    int frames = 0;
    int peakPerSecond = 0;
    double openedMs = 0; // last frame of the opening after the pointer came
    double closedMs = 0; // last frame of the closing after the pointer left
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("cycles"), QStringLiteral("Openings and closings measured."), QStringLiteral("n"),
                      QStringLiteral("10")});
    parser.addOption({QStringLiteral("scale"), QStringLiteral("The program's scale factor."), QStringLiteral("factor"),
                      QStringLiteral("1")});
    parser.addOption({QStringLiteral("no-compositor"), QStringLiteral("Run no compositing manager.")});
    parser.addOption({QStringLiteral("program"), QStringLiteral("The program to measure."), QStringLiteral("path")});
    parser.process(app);
    const int cycles = std::max(1, parser.value(QStringLiteral("cycles")).toInt());
    const QString scale = parser.value(QStringLiteral("scale"));
    const bool composited = !parser.isSet(QStringLiteral("no-compositor"));
    const QString program = parser.isSet(QStringLiteral("program"))
                                ? parser.value(QStringLiteral("program"))
                                : QCoreApplication::applicationDirPath() + QStringLiteral("/pelmora-island");

    try {
        if (!QFileInfo(program).isExecutable())
            throw Failure{QStringLiteral("no program at %1; build it first").arg(program)};
        const QSize screen(1920, 1080);
        XvfbServer x(screen);
        DBusDaemon sessionBus, systemBus;
        QTemporaryDir folder;
        if (!x.isRunning() || !sessionBus.isRunning() || !systemBus.isRunning() || !folder.isValid())
            throw Failure{QStringLiteral("cannot start the session: %1 %2").arg(x.errorString(), sessionBus.errorString())};
        std::unique_ptr<PicomProcess> compositor;
        if (composited) {
            compositor = std::make_unique<PicomProcess>(x);
            if (!compositor->isRunning())
                throw Failure{QStringLiteral("picom did not start compositing (or pass --no-compositor)")};
        }
        const auto sub = [&](const char *name) {
            const QString path = folder.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return path;
        };
        // A later start: the first launch's walk-through is done.
        {
            const QString path = sub("config") + QStringLiteral("/PelmoraIsland/preferences.json");
            QDir().mkpath(QFileInfo(path).absolutePath());
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly)
                || out.write(QJsonDocument(QJsonObject{{QStringLiteral("firstLaunch"), false}}).toJson()) < 0
                || !out.commit())
                throw Failure{QStringLiteral("cannot write %1").arg(path)};
        }

        QDBusConnection bus = sessionBus.connect(QStringLiteral("player"));
        FakeMprisPlayer player(bus, QStringLiteral("org.mpris.MediaPlayer2.benchplayer"));
        player.props.insert(QStringLiteral("PlaybackStatus"), QStringLiteral("Paused"));
        player.props.insert(QStringLiteral("Metadata"),
                            QVariantMap{{QStringLiteral("mpris:trackid"),
                                         QVariant::fromValue(QDBusObjectPath("/bench/track/1"))},
                                        {QStringLiteral("xesam:title"), QStringLiteral("A Track")},
                                        {QStringLiteral("xesam:artist"), QStringList{QStringLiteral("An Artist")}},
                                        {QStringLiteral("mpris:length"), qlonglong(240'000'000)}});
        if (!player.publish())
            throw Failure{QStringLiteral("cannot publish the player")};

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : env.keys())
            if (name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("QT_")))
                env.remove(name);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        env.insert(QStringLiteral("DISPLAY"), x.displayName());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        env.insert(QStringLiteral("HOME"), sub("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), sub("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), sub("data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), sub("cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), sub("state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sub("runtime"));

        FrameWatch watch(x.displayName(), "Pelmora Island");
        QProcess island;
        island.setProcessEnvironment(env);
        island.setProcessChannelMode(QProcess::MergedChannels);
        island.setStandardOutputFile(folder.filePath(QStringLiteral("output.log")));
        island.start(program, {});
        if (!island.waitForStarted(10'000))
            throw Failure{QStringLiteral("cannot run %1").arg(program)};
        const auto started = SteadyClock::now();
        while (!watch.found() || watch.frames().empty()) {
            if (SteadyClock::now() - started > 20s || island.state() != QProcess::Running)
                throw Failure{QStringLiteral("the island's window was never drawn")};
            watch.watchFor(50ms);
        }
        // Settled: the player read, the start's work done.
        watch.watchFor(3s);

        XTestPointer pointer(x.displayName());
        if (!pointer.ok())
            throw Failure{QStringLiteral("no XTest")};
        const QPoint onIsland(screen.width() / 2, 8), away(screen.width() / 2, screen.height() * 2 / 3);
        pointer.moveTo(away);
        watch.watchFor(1s);

        std::vector<Cycle> measured;
        std::vector<double> anchorCpu;
        std::vector<int> anchorFrames;
        for (int i = 0; i < cycles; ++i) {
            // The anchor: as long at rest, pointer away.
            watch.read();
            watch.clear();
            double before = cpuMs(island.processId());
            watch.watchFor(4s);
            anchorCpu.push_back(cpuMs(island.processId()) - before);
            anchorFrames.push_back(int(watch.frames().size()));

            watch.read();
            watch.clear();
            before = cpuMs(island.processId());
            const auto came = SteadyClock::now();
            pointer.moveTo(onIsland);
            watch.watchFor(2s);
            const auto left = SteadyClock::now();
            const double atLeft = cpuMs(island.processId());
            pointer.moveTo(away);
            watch.watchFor(2s);
            Cycle c;
            c.cpuMs = cpuMs(island.processId()) - before;
            c.openingCpuMs = atLeft - before;
            c.closingCpuMs = c.cpuMs - c.openingCpuMs;
            c.frames = int(watch.frames().size());
            c.peakPerSecond = peakPerSecond(watch.frames());
            for (const auto &at : watch.frames())
                (at < left ? c.openedMs : c.closedMs) = ms(at - (at < left ? came : left));
            measured.push_back(c);
            std::fprintf(stderr, "cycle %d: %.0f ms CPU (%.0f opening, %.0f closing), %d frames (at most %d a second), opened %.0f ms, closed %.0f ms; "
                                 "at rest %.0f ms CPU, %d frames\n",
                         i + 1, c.cpuMs, c.openingCpuMs, c.closingCpuMs, c.frames, c.peakPerSecond, c.openedMs, c.closedMs, anchorCpu.back(),
                         anchorFrames.back());
            if (island.state() != QProcess::Running)
                throw Failure{QStringLiteral("the program ended")};
        }
        island.terminate();
        island.waitForFinished(10'000);

        const auto pick = [&](auto member) {
            std::vector<double> v;
            for (const Cycle &c : measured)
                v.push_back(double(c.*member));
            return median(v);
        };
        std::vector<double> anchorFramesD(anchorFrames.begin(), anchorFrames.end());
        const double cpu = pick(&Cycle::cpuMs), anchor = median(anchorCpu);
        std::printf("pelmora-island, pointer on the closed island 2 s then away 2 s, a paused player; scale %s, %s; "
                    "medians of %d cycles\n",
                    qPrintable(scale), composited ? "picom composites" : "no compositing manager", cycles);
        std::printf("  CPU per cycle            %7.0f ms   (at rest for as long: %.0f ms)\n", cpu, anchor);
        std::printf("    while on the island    %7.0f ms   (the opening)\n", pick(&Cycle::openingCpuMs));
        std::printf("    after it left          %7.0f ms   (the closing)\n", pick(&Cycle::closingCpuMs));
        std::printf("  frames per cycle         %7.0f      (at rest: %.0f)\n", pick(&Cycle::frames), median(anchorFramesD));
        std::printf("  most frames in a second  %7.0f\n", pick(&Cycle::peakPerSecond));
        std::printf("  opening's last frame     %7.0f ms after the pointer came (hover dwell 300 ms + the island's "
                    "springs settling in %.0f ms)\n",
                    pick(&Cycle::openedMs), 1000 * settleSeconds({0.42, 0.8}));
        std::printf("  closing's last frame     %7.0f ms after the pointer left (leave delay 100 ms + settling in %.0f ms)\n",
                    pick(&Cycle::closedMs), 1000 * settleSeconds({0.45, 1.0}));
        std::printf("cpu time counts in %ld ms ticks\n", 1000 / sysconf(_SC_CLK_TCK));
        return 0;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "%s\n", qPrintable(failure.message));
        return 1;
    }
}

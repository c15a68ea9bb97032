// The System tab's costs: the CPU time of one monitor sample beside conky's per update, and
// a search on a 100,000-file tree (our index's build and answers) beside `find -iname` and
// plocate on the same tree. conky and plocate are optional: a missing one is reported and
// skipped. Prints medians.
//
//   bench-system-hub [monitor|search|all] [repeats]
//   DISPLAY=:N bench-system-hub tab [repeats]
//   DISPLAY=:N bench-system-hub rows [repeats]
//
// The tab part shows the island open on its System tab in a real window (a private X server
// the caller starts, with a compositor if wanted) and takes the whole process's CPU time and
// wake-ups per 2-s sample, sampling and drawing together, over windows of 10 s: with the
// default two gauges and with all five (and all five drawn translucent, as over a backdrop
// that is not black), then with the tab hidden (the anchor of "nothing at rest"), each turn
// beside conky's update in the same run; last, the shown tab between two samples, once
// their motion has ended (a 5-s refresh).
//
// The monitor part samples the real /proc and the home folder's volume, without and then with
// the running applications' count (a private Xvfb with openbox and 12 windows of 6
// programs); conky runs for ~30 s with cpu, mem, fs and net at an update interval of 1 s.
#include "PlayingIsland.h"
#include "ProcessCost.h"
#include "core/BlackBackdrop.h"
#include "core/PreferenceKeys.h"
#include "hub/SystemHubView.h"
#include "hub/FileIndex.h"
#include "hub/FileSearchManager.h"
#include "hub/SystemMonitorManager.h"
#include "platform/linux/X11RunningApplications.h"
#include "platform/linux/X11Support.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/OpenboxProcess.h"
#include "tests/support/XvfbServer.h"
#include "shell/IslandViews.h"

#include <QApplication>
#include <QLineEdit>
#include <QMap>
#include <QTimer>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A child process whose output is read as it comes.
struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawn(const std::vector<std::string> &argv)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

struct Run {
    double firstMs = -1; // the first line of output
    double totalMs = 0;  // the process's end
    int lines = 0;
    bool ok = false;
};

// Runs a command to its end: when its first line came and when it ended.
Run timed(const std::vector<std::string> &argv)
{
    Run run;
    const double start = nowMs();
    const Child child = spawn(argv);
    if (child.pid < 0)
        return run;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(child.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n') {
                if (run.lines++ == 0)
                    run.firstMs = nowMs() - start;
            }
    }
    ::close(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    run.totalMs = nowMs() - start;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool haveProgram(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// --- monitor ---------------------------------------------------------------------------

double monitorSampleCpuMs(int samples, pelmora::RunningApplications *applications, const char *what)
{
    auto preferences = MemoryPreferenceBackend::makeStore();
    SystemMonitorManager::Sources sources;
    sources.applications = applications;
    SystemMonitorManager monitor({preferences.get(), &pelmora::Clock::system(), sources});
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < samples + 1; ++i) {
        bool done = false;
        const auto connection = QObject::connect(&monitor, &SystemMonitorManager::changed, [&] { done = true; });
        const double c0 = processCpuMs();
        const double w0 = nowMs();
        monitor.requestSample();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double c1 = processCpuMs();
        const double w1 = nowMs();
        QObject::disconnect(connection);
        if (i > 0) { // the first sample loads what later ones reuse
            cpu.push_back(c1 - c0);
            wall.push_back(w1 - w0);
        }
        QThread::msleep(20);
    }
    std::sort(cpu.begin(), cpu.end());
    std::printf("monitor sample (%s; %d samples): CPU median %.3f ms (p10 %.3f, p90 %.3f), wall "
                "median %.3f ms\n",
                what, samples, median(cpu), cpu[cpu.size() / 10], cpu[cpu.size() * 9 / 10], median(wall));
    return median(cpu);
}

// utime + stime of a process, in milliseconds.
std::optional<double> processCpuOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces: the fields follow its closing parenthesis.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

QString firstNetworkInterface()
{
    QFile dev(QStringLiteral("/proc/net/dev"));
    if (!dev.open(QIODevice::ReadOnly))
        return QStringLiteral("lo");
    const QList<QByteArray> lines = dev.readAll().split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray name = lines[i].left(lines[i].indexOf(':')).trimmed();
        if (!name.isEmpty() && name != "lo" && !name.startsWith("ifb"))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("lo");
}

std::optional<double> conkyUpdateCpuMs(int seconds)
{
    if (!haveProgram("conky")) {
        std::printf("conky: not installed, skipped\n");
        return std::nullopt;
    }
    QTemporaryDir dir;
    const QString net = firstNetworkInterface();
    const QString config = dir.filePath(QStringLiteral("conky.conf"));
    writeFile(config, QStringLiteral("conky.config = {\n"
                                     "  out_to_console = true, out_to_x = false, out_to_stderr = false,\n"
                                     "  background = false, update_interval = 1, total_run_times = 0,\n"
                                     "}\n"
                                     "conky.text = [[${cpu cpu0} ${mem}/${memmax} ${fs_used %1}/${fs_size %1} "
                                     "${downspeed %2} ${upspeed %2}]]\n")
                          .arg(QDir::homePath(), net)
                          .toUtf8());
    const Child child = spawn({"conky", "-c", config.toStdString()});
    if (child.pid < 0)
        return std::nullopt;
    // The CPU at each update (an output line); the first few include start-up.
    std::vector<double> atUpdate;
    std::string pending;
    const double end = nowMs() + seconds * 1000.0;
    while (nowMs() < end) {
        pollfd p{child.out, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(child.out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n')
                if (const auto cpu = processCpuOf(child.pid))
                    atUpdate.push_back(*cpu);
    }
    ::kill(child.pid, SIGTERM);
    ::close(child.out);
    ::waitpid(child.pid, nullptr, 0);
    if (atUpdate.size() < 8) {
        std::printf("conky: only %zu updates seen, skipped\n", atUpdate.size());
        return std::nullopt;
    }
    // The kernel counts CPU in clock ticks (10 ms): one update is below that, so the cost
    // is taken over windows of 10 updates, past the first 3 (start-up).
    std::vector<double> perUpdate;
    constexpr size_t kWindow = 10;
    for (size_t i = 3; i + kWindow < atUpdate.size(); i += kWindow)
        perUpdate.push_back((atUpdate[i + kWindow] - atUpdate[i]) / double(kWindow));
    const double mean = (atUpdate.back() - atUpdate[3]) / double(atUpdate.size() - 4);
    std::printf("conky update (cpu, mem, fs, net %s; %zu updates): CPU median of 10-update windows %.3f ms, mean %.3f "
                "ms\n",
                qPrintable(net), atUpdate.size(), median(perUpdate), mean);
    return mean;
}

// A normal window of process `pid`, as toolkits mark their windows.
void mapWindow(xcb_connection_t *c, uint32_t pid)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, pelmora::x11::internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    xcb_map_window(c, w);
    xcb_flush(c);
}

void benchMonitor(int repeats)
{
    const int samples = std::max(50, repeats * 20);
    const double ours = monitorSampleCpuMs(samples, nullptr, "cpu, mem, disk, net");
    std::optional<double> withApps;
    {
        XvfbServer xvfb(QSize(1280, 800));
        std::optional<OpenboxProcess> openbox;
        if (xvfb.isRunning())
            openbox.emplace(xvfb);
        if (!openbox || !openbox->isRunning()) {
            std::printf("Xvfb or openbox did not start: no sample with the applications' count\n");
        } else {
            xcb_connection_t *c = xcb_connect(xvfb.displayName().toLocal8Bit().constData(), nullptr);
            for (uint32_t i = 0; i < 12; ++i)
                mapWindow(c, 1000 + i / 2);
            pelmora::X11RunningApplications apps(xvfb.displayName());
            QElapsedTimer waited;
            waited.start();
            while (apps.regularApplicationCount() != 6 && waited.elapsed() < 10000)
                QThread::msleep(20);
            withApps = monitorSampleCpuMs(samples, &apps, "the same and 6 running applications");
            xcb_disconnect(c);
        }
    }
    if (const auto conky = conkyUpdateCpuMs(30)) {
        std::printf("monitor sample / conky update CPU: %.3f (conky %.3f ms; anchor 3.15 ms)\n", ours / *conky,
                    *conky);
        if (withApps)
            std::printf("monitor sample with applications / conky update CPU: %.3f\n", *withApps / *conky);
    }
}

// --- search ----------------------------------------------------------------------------

// 100,000 files in 1,110 folders, three levels deep; names mix words with and without
// accents, cases and extensions. About 1 in 16 holds "report".
void makeTree(const QString &root)
{
    const char *words[] = {"Résumé", "café", "naïve", "Ångström", "über", "Projet", "notes", "photo", "façade",
                           "Report", "invoice", "Garçon", "señor", "budget", "draft", "Übersicht"};
    const char *extensions[] = {".txt", ".pdf", ".jpg", ".md", ".odt", ".png", ".csv", ""};
    int file = 0;
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            for (int c = 0; c < 10; ++c) {
                const QString dir = QStringLiteral("%1/%2 %3/%4-%5/%6_%7")
                                        .arg(root, QString::fromUtf8(words[a]))
                                        .arg(a)
                                        .arg(QString::fromUtf8(words[(b + 3) % 16]))
                                        .arg(b)
                                        .arg(QString::fromUtf8(words[(c + 7) % 16]))
                                        .arg(c);
                QDir().mkpath(dir);
                const QByteArray base = QFile::encodeName(dir) + '/';
                for (int f = 0; f < 100; ++f, ++file) {
                    const int w = (file * 5 + c) % 16;
                    QByteArray name = base + words[w];
                    name += (f % 3 == 0) ? " " : "_";
                    name += QByteArray::number(file);
                    name += extensions[file % 8];
                    if (f % 5 == 0)
                        name = name.toUpper();
                    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd >= 0)
                        ::close(fd);
                }
            }
}

struct IndexRun {
    double firstMs = -1;
    double fullMs = -1;
    int matches = 0;
};

// Waits for the answers to `generation`: the first with some paths and the complete one.
IndexRun awaitAnswers(FileIndex &index, quint64 generation, double start)
{
    IndexRun run;
    std::atomic<bool> complete{false};
    const auto connection = QObject::connect(&index, &FileIndex::answered, &index,
                                             [&](quint64 g, const QByteArrayList &paths, bool done) {
                                                 if (g != generation)
                                                     return;
                                                 if (run.firstMs < 0 && !paths.isEmpty())
                                                     run.firstMs = nowMs() - start;
                                                 if (done) {
                                                     run.fullMs = nowMs() - start;
                                                     run.matches = int(paths.size());
                                                     complete = true;
                                                 }
                                             },
                                             Qt::DirectConnection);
    // The index lives on its thread: its answers are seen there, as they are emitted.
    while (!complete)
        QThread::usleep(200);
    QObject::disconnect(connection);
    return run;
}

struct IndexOnThread {
    QThread thread;
    FileIndex *index = new FileIndex;
    IndexOnThread()
    {
        index->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, index, &QObject::deleteLater);
        thread.start();
    }
    ~IndexOnThread()
    {
        index->abort();
        thread.quit();
        thread.wait();
    }
};

void benchSearch(int repeats)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pelmora-hub-bench-XXXXXX"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString tree = root + QStringLiteral("/tree");
    const double made = nowMs();
    makeTree(tree);
    std::printf("tree: 100000 files, 1110 folders under %s, made in %.0f ms\n", qPrintable(tree), nowMs() - made);
    const char *term = "report";
    const std::string treePath = tree.toStdString();

    struct Series {
        std::vector<double> first, full;
        int matches = 0;
    };
    Series buildCapped, buildAll, builtCapped, builtAll, findRun, updatedbRun, plocateRun;
    const bool plocate = haveProgram("plocate") && haveProgram("updatedb");
    if (!plocate)
        std::printf("plocate: not installed, skipped\n");
    const std::string db = (root + QStringLiteral("/plocate.db")).toStdString();

    quint64 generation = 0;
    for (int r = 0; r < repeats; ++r) {
        // Our index from nothing: the query is set with the folders, as the tab does on the
        // first search; the default limit of 50 and no limit.
        for (const int limit : {50, INT_MAX}) {
            IndexOnThread owner;
            const double start = nowMs();
            owner.index->setQuery(IndexQuery{++generation, QString::fromLatin1(term), false, limit});
            owner.index->setRoots({tree});
            const IndexRun run = awaitAnswers(*owner.index, generation, start);
            Series &s = limit == 50 ? buildCapped : buildAll;
            s.first.push_back(run.firstMs);
            s.full.push_back(run.fullMs);
            s.matches = run.matches;
            if (limit != INT_MAX)
                continue;
            // On the built index: a new query each time (the order is kept between them).
            for (int q = 0; q < 5; ++q)
                for (const int l : {50, INT_MAX}) {
                    const double at = nowMs();
                    owner.index->setQuery(IndexQuery{++generation, QString::fromLatin1(term), false, l});
                    const IndexRun again = awaitAnswers(*owner.index, generation, at);
                    Series &b = l == 50 ? builtCapped : builtAll;
                    b.first.push_back(again.firstMs);
                    b.full.push_back(again.fullMs);
                    b.matches = again.matches;
                }
        }

        const Run f = timed({"find", treePath, "-iname", std::string("*") + term + "*"});
        findRun.first.push_back(f.firstMs);
        findRun.full.push_back(f.totalMs);
        findRun.matches = f.lines;

        if (plocate) {
            ::unlink(db.c_str());
            const Run u = timed({"updatedb", "--prunepaths", "", "--prunefs", "", "--prune-bind-mounts", "no", "-l",
                                 "no", "-U", treePath, "-o", db});
            updatedbRun.full.push_back(u.totalMs);
            for (int q = 0; q < 5; ++q) {
                const Run p = timed({"plocate", "-d", db, "-i", "-b", term});
                plocateRun.first.push_back(p.firstMs);
                plocateRun.full.push_back(p.totalMs);
                plocateRun.matches = p.lines;
            }
        }
    }

    // The search as the tab drives it: the manager over its built index, a text typed after
    // a pause, to its first results (the keystroke's own answer, no debounce before it).
    Series typed;
    {
        auto preferences = MemoryPreferenceBackend::makeStore();
        preferences->setValue(PreferenceKeys::systemHubSearchFullDisk, false);
        preferences->setValue(PreferenceKeys::systemHubSearchCustomPaths, QStringList{tree});
        FileSearchManager manager({preferences.get(), &pelmora::Clock::system(), root, {}});
        manager.watch();
        manager.search(QStringLiteral("zzz-warm-up"));
        while (manager.isSearching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (int r = 0; r < repeats * 5; ++r) {
            for (const QString &text : {QString::fromLatin1(term), QStringLiteral("zzz-nothing")}) {
                QThread::msleep(FileSearchManager::debounce.count() + 50); // a pause in the typing
                QCoreApplication::processEvents();
                const double start = nowMs();
                double first = -1;
                manager.search(text);
                while (manager.isSearching()) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                    if (first < 0 && !manager.results().isEmpty())
                        first = nowMs() - start;
                }
                if (text == QString::fromLatin1(term)) {
                    typed.first.push_back(first < 0 ? nowMs() - start : first);
                    typed.full.push_back(nowMs() - start);
                    typed.matches = int(manager.results().size());
                }
            }
        }
        manager.unwatch();
    }

    const auto line = [](const char *what, const Series &s) {
        std::printf("%-44s first %8.2f ms  full %8.2f ms  (%d matches)\n", what, median(s.first), median(s.full),
                    s.matches);
    };
    std::printf("search for \"%s\", medians of %d runs:\n", term, repeats);
    line("index build + search, limit 50", buildCapped);
    line("index build + search, no limit", buildAll);
    line("search on the built index, limit 50", builtCapped);
    line("search on the built index, no limit", builtAll);
    line("the tab's search, typed after a pause", typed);
    line("find -iname", findRun);
    if (plocate) {
        std::printf("%-44s                     full %8.2f ms\n", "updatedb (plocate's build)", median(updatedbRun.full));
        line("plocate -i -b (built database)", plocateRun);
        std::printf("%-44s                     full %8.2f ms\n", "updatedb + plocate -i -b",
                    median(updatedbRun.full) + median(plocateRun.full));
    }
    const auto ratio = [](const char *what, double ours, double theirs) {
        std::printf("  %-52s %.2f\n", what, theirs > 0 ? ours / theirs : 0.0);
    };
    std::printf("ratios (ours / theirs):\n");
    ratio("build+first results (limit 50) / find first line", median(buildCapped.first), median(findRun.first));
    ratio("build+full answer (no limit) / find to its end", median(buildAll.full), median(findRun.full));
    ratio("built index, no limit / find to its end", median(builtAll.full), median(findRun.full));
    ratio("typed search, first results / find's first line", median(typed.first), median(findRun.first));
    ratio("typed search, first results / find to its end", median(typed.first), median(findRun.full));
    if (plocate) {
        ratio("build+full answer (no limit) / updatedb+plocate", median(buildAll.full),
              median(updatedbRun.full) + median(plocateRun.full));
        ratio("built index, limit 50 / plocate", median(builtCapped.full), median(plocateRun.full));
        ratio("built index, no limit / plocate", median(builtAll.full), median(plocateRun.full));
        ratio("typed search, first results / plocate", median(typed.first), median(plocateRun.full));
    }
}


// --- the shown tab ---------------------------------------------------------------------

// Voluntary switches per thread name, summed over threads of one name.
QMap<QString, long> switchesByThread()
{
    QMap<QString, long> counts;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        long switches = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:"))
                switches = line.mid(24).trimmed().toLong();
        }
        counts[name] += switches;
    }
    return counts;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TabWindow {
    double cpuPer2s = 0, wakeupsPerSecond = 0;
    QString threads;
    QString paints; // paint events per second, by class
    double framesPer2s = 0; // frames the window drew (its updates flushed) per 2-s sample
};

// Counts the paint events each class of widget gets.
// Counts the paint events each class of widget gets, and the frames of the top-level
// windows (each update request a window handles is one frame to the screen).
class PaintCounter : public QObject {
public:
    QMap<QString, long> counts;
    long frames = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[QString::fromLatin1(watched->metaObject()->className())];
        if (event->type() == QEvent::UpdateRequest && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            ++frames;
        return false;
    }
};

TabWindow watchTab(int seconds)
{
    const double cpu0 = processCpuMs();
    const QMap<QString, long> before = switchesByThread();
    const double w0 = nowMs();
    PaintCounter paints;
    qApp->installEventFilter(&paints);
    waitMs(seconds * 1000);
    qApp->removeEventFilter(&paints);
    const double wall = nowMs() - w0;
    const QMap<QString, long> after = switchesByThread();
    TabWindow w;
    w.cpuPer2s = (processCpuMs() - cpu0) * 2000 / wall;
    long total = 0;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const long woke = it.value() - before.value(it.key(), 0);
        total += woke;
        if (woke > 0)
            w.threads += QStringLiteral(" %1:%2").arg(it.key()).arg(double(woke) * 1000 / wall, 0, 'f', 1);
    }
    w.wakeupsPerSecond = double(total) * 1000 / wall;
    w.framesPer2s = double(paints.frames) * 2000 / wall;
    for (auto it = paints.counts.begin(); it != paints.counts.end(); ++it)
        w.paints += QStringLiteral(" %1:%2").arg(it.key()).arg(double(it.value()) * 1000 / wall, 0, 'f', 1);
    return w;
}

void benchTab(int repeats)
{
    pelmora::Clock &clock = pelmora::Clock::system();
    PlayingIsland island(clock);
    SystemMonitorManager monitor({island.prefs.get(), &clock, {}});
    QTemporaryDir home;
    FileSearchManager search({island.prefs.get(), &clock, home.path(), {}});
    island.prefs->setValue(PreferenceKeys::systemHubSearchFullDisk, false);
    island.prefs->setValue(PreferenceKeys::systemHubSearchCustomPaths, QStringList{home.path()});
    search.updateSearchScopes();
    IslandContentView view(island.vm.get(), island.contentServices());
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.setAttribute(Qt::WA_TranslucentBackground);
    view.resize(640, 260);
    IslandViewServices services{island.contentServices(), &island.shelf, &island.camera, {}};
    services.music = island.music.get();
    services.monitor = &monitor;
    services.search = &search;
    installIslandViews(&view, island.vm.get(), services);
    view.show();
    island.vm->open();
    island.coordinator->setCurrentView(NotchViews::system);
    waitMs(3000);

    const QStringList two{QStringLiteral("cpu"), QStringLiteral("memory")};
    const QStringList five{QStringLiteral("cpu"), QStringLiteral("memory"), QStringLiteral("disk"),
                           QStringLiteral("apps"), QStringLiteral("network")};
    std::map<std::string, std::vector<double>> cpu, wake, frames;
    std::vector<double> conky;
    const auto record = [&](const std::string &state, const TabWindow &w) {
        cpu[state].push_back(w.cpuPer2s);
        wake[state].push_back(w.wakeupsPerSecond);
        frames[state].push_back(w.framesPer2s);
        std::printf("  %-30s %7.2f ms CPU per 2 s (%5.2f %% of a core) %7.1f wake-ups/s %5.1f frames per 2 s [%s ]\n"
                    "  %-30s paints/s [%s ]\n",
                    state.c_str(), w.cpuPer2s, w.cpuPer2s / 20, w.wakeupsPerSecond, w.framesPer2s, qPrintable(w.threads),
                    "", qPrintable(w.paints));
        std::fflush(stdout);
    };
    for (int r = 0; r < repeats; ++r) {
        std::printf("turn %d\n", r + 1);
        island.coordinator->setCurrentView(NotchViews::system);
        island.prefs->setValue(PreferenceKeys::systemHubEnabledGauges, two);
        waitMs(2500);
        record("System tab, 2 gauges", watchTab(10));
        island.prefs->setValue(PreferenceKeys::systemHubEnabledGauges, five);
        waitMs(2500);
        record("System tab, 5 gauges", watchTab(10));
        // Beside it, the dials drawn translucent over the island, as if it were not black
        // beneath them: each of their frames draws the tab and the island beneath again.
        if (auto *hub = view.findChild<SystemHubView *>()) {
            hub->setProperty(kOverOpaqueBlackProperty, false);
            waitMs(2500);
            record("System tab, 5 translucent dials", watchTab(10));
            hub->setProperty(kOverOpaqueBlackProperty, true);
        }
        island.coordinator->setCurrentView(NotchViews::shelf);
        waitMs(2500);
        record("Shelf tab (System hidden)", watchTab(10));
        if (const auto c = conkyUpdateCpuMs(15))
            conky.push_back(*c);
    }
    // Between two samples: with a 5-s refresh, the 3 s after a sample's motion has ended.
    island.coordinator->setCurrentView(NotchViews::system);
    island.prefs->setValue(PreferenceKeys::systemHubEnabledGauges, five);
    island.prefs->setValue(PreferenceKeys::systemHubMonitorRefresh, 5.0);
    for (int r = 0; r < repeats; ++r) {
        QEventLoop sampled;
        const auto connection = QObject::connect(&monitor, &SystemMonitorManager::changed, &sampled, &QEventLoop::quit);
        sampled.exec();
        QObject::disconnect(connection);
        waitMs(1000);
        record("System tab between samples", watchTab(3));
    }
    std::printf("medians over %d turns (CPU per 2-s sample, conky per update):\n", repeats);
    for (const auto &[state, list] : cpu)
        std::printf("  %-30s %7.2f ms  %7.1f wake-ups/s  %5.1f frames per sample%s\n", state.c_str(), median(list),
                    median(wake[state]), median(frames[state]),
                    conky.empty() ? ""
                                  : qPrintable(QStringLiteral("  ratio to conky's update %1")
                                                   .arg(median(list) / median(conky), 0, 'f', 3)));
    if (!conky.empty())
        std::printf("  conky update: %.3f ms\n", median(conky));
}

// --- the first rows ---------------------------------------------------------------------

// The search as a user sees it: the System tab in a window of its own (its default size)
// over the 100,000-file tree, its index built; a text typed after a pause, to the third
// result row's first paint. Beside it, in the same turns, `find -iname` to its first line.
void benchRows(int repeats)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pelmora-hub-bench-XXXXXX"));
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString tree = root + QStringLiteral("/tree");
    makeTree(tree);
    const char *term = "report";
    pelmora::Clock &clock = pelmora::Clock::system();
    auto prefs = MemoryPreferenceBackend::makeStore();
    prefs->setValue(PreferenceKeys::systemHubSearchFullDisk, false);
    prefs->setValue(PreferenceKeys::systemHubSearchCustomPaths, QStringList{tree});
    SystemMonitorManager monitor({prefs.get(), &clock, {}});
    FileSearchManager search({prefs.get(), &clock, root, {}});
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: black"));
    window.resize(464, 146);
    auto *view = new SystemHubView({prefs.get(), &clock, &monitor, &search, {}, root}, &window);
    view->resize(window.size());
    window.show();
    // The index built (a first search), then nothing shown.
    view->searchField()->setText(QStringLiteral("zzz-warm-up"));
    while (search.isSearching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    view->searchField()->clear();

    struct ThirdRow : QObject {
        SystemHubView *view = nullptr;
        double paintedAt = -1;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (paintedAt < 0 && event->type() == QEvent::Paint && view->rows().size() > 2 && view->rows()[2] == watched)
                paintedAt = nowMs();
            return false;
        }
    } third;
    third.view = view;
    qApp->installEventFilter(&third);
    std::vector<double> ours, find;
    int rowsMade = 0;
    for (int r = 0; r < repeats * 5; ++r) {
        view->searchField()->clear();
        waitMs(int(FileSearchManager::debounce.count()) + 100); // a pause in the typing
        third.paintedAt = -1;
        const double start = nowMs();
        view->searchField()->setText(QString::fromLatin1(term));
        while (third.paintedAt < 0 && nowMs() - start < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (third.paintedAt >= 0)
            ours.push_back(third.paintedAt - start);
        rowsMade = int(view->rows().size());
        const Run f = timed({"find", tree.toStdString(), "-iname", std::string("*") + term + "*"});
        find.push_back(f.firstMs);
    }
    qApp->removeEventFilter(&third);
    std::printf("typed \"%s\" to the third row drawn: %.2f ms (median of %zu); find -iname to its first line: %.2f ms; "
                "ratio %.2f; %d result rows made for %d results\n",
                term, median(ours), ours.size(), median(find), median(find) > 0 ? median(ours) / median(find) : 0.0,
                rowsMade, int(search.results().size()));
}

} // namespace

int main(int argc, char **argv)
{
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("all");
    // Only the tab needs a display.
    std::unique_ptr<QCoreApplication> app = what == u"tab" || what == u"rows"
                                                ? std::make_unique<QApplication>(argc, argv)
                                                : std::make_unique<QCoreApplication>(argc, argv);
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const auto loadAverage = [] {
        QFile file(QStringLiteral("/proc/loadavg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?\n");
    };
    std::printf("load average: %s", loadAverage().constData());
    if (what == u"monitor" || what == u"all")
        benchMonitor(repeats);
    if (what == u"search" || what == u"all")
        benchSearch(repeats);
    if (what == u"tab")
        benchTab(repeats);
    if (what == u"rows")
        benchRows(repeats);
    std::printf("load average after: %s", loadAverage().constData());
    return 0;
}

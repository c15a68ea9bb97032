// What each transition leaves behind: the island's views (and the settings page, and the
// walk-through) on the system's clock in real windows, driven through a transition, left
// until it has ended, then watched doing nothing: CPU time and wake-ups (voluntary context
// switches of every thread) of this process, with the threads that woke. The same state
// watched before the transition is the anchor: a transition that leaves something ticking
// shows as more wake-ups after it than before.
//
// Run on a private X server (Xvfb, with a compositor if wanted):
//
//   DISPLAY=:N bench-transition-idle [seconds per watch] [turns]
#include "PlayingIsland.h"
#include "ProcessCost.h"
#include "settings/OnboardingPages.h"
#include "settings/OnboardingView.h"
#include "settings/SystemHubSettings.h"
#include "shell/IslandViews.h"
#include "tests/support/SettingsWorld.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QMap>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <map>
#include <vector>

namespace {

// Voluntary switches per thread, by "tid name".
QMap<QString, long> threadSwitches()
{
    // The kernel counts switches per thread, so each directory under /proc/self/task is one thread
    // and its status text gives both the name and the count.
    QMap<QString, long> counts;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        // A thread may end between the listing and this open; it is then left out.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        long switches = 0;
        // The cuts match the labels' lengths, 5 for "Name:" and 24 for "voluntary_ctxt_switches:".
        // The line for nonvoluntary switches begins differently, so switches forced by the
        // scheduler are not counted.
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:"))
                switches = line.mid(24).trimmed().toLong();
        }
        // The thread id keeps threads that share a name apart.
        counts.insert(task + QLatin1Char(' ') + name, switches);
    }
    return counts;
}

// Waits inside an event loop rather than sleeping, so that timers, animations and repaints go on
// as they would in the running program. The wait's own timer ends it, which is part of what a
// watch sees.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Watch {
    double cpuPercent = 0, wakeupsPerSecond = 0;
    QString threads; // those that woke, with their counts
};

// Takes the counters before and after an idle wait and turns the differences into rates. It blocks
// its caller for the whole time but keeps events flowing.
Watch watch(int seconds)
{
    const double cpu0 = processCpuMs();
    const QMap<QString, long> before = threadSwitches();
    QElapsedTimer timer;
    timer.start();
    wait(seconds * 1000);
    const double wall = double(timer.elapsed());
    const QMap<QString, long> after = threadSwitches();
    // CPU time over wall time: 10 ms of CPU in a watch of 2000 ms is 100 * 10 / 2000 = 0.5 %.
    Watch w{100 * (processCpuMs() - cpu0) / wall, 0, {}};
    long total = 0;
    for (auto it = after.begin(); it != after.end(); ++it) {
        // A thread started during the watch has no earlier entry, so it counts from 0 with all its
        // switches. One that ended during the watch is not in the later map and adds nothing.
        const long woke = it.value() - before.value(it.key(), 0);
        total += woke;
        // The key is cut after its first space, which drops the thread id and keeps a name that
        // itself has spaces whole.
        if (woke > 0)
            w.threads += QStringLiteral(" %1:%2").arg(it.key().section(QLatin1Char(' '), 1), QString::number(woke));
    }
    // 40 switches in 2000 ms give 40 * 1000 / 2000 = 20 a second.
    w.wakeupsPerSecond = double(total) * 1000 / wall;
    return w;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Text that is no number reads as 0 and becomes 1, not the default. The lower bound also keeps
    // the wall time above zero and, for the turns, gives every state at least one sample.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 2;
    const int turns = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    // Every transition here ends well within this.
    constexpr int settleMs = 2000;
    pelmora::Clock &clock = pelmora::Clock::system();

    std::map<std::string, std::vector<double>> cpu, wakeups;
    std::vector<std::string> order;
    const auto record = [&](const std::string &state) {
        const Watch w = watch(seconds);
        // The map sorts by name, so the order of first appearance is kept apart for the summary.
        // This test must come before the line below, whose indexing creates the entry.
        if (!cpu.count(state))
            order.push_back(state);
        cpu[state].push_back(w.cpuPercent);
        wakeups[state].push_back(w.wakeupsPerSecond);
        std::printf("  %-44s %6.2f %% CPU %7.1f wake-ups/s  [%s ]\n", state.c_str(), w.cpuPercent, w.wakeupsPerSecond,
                    qPrintable(w.threads));
        // Shows each line as soon as its watch ends, even when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    };

    PlayingIsland island(clock);
    IslandContentView view(island.vm.get(), island.contentServices());
    view.setWindowFlag(Qt::FramelessWindowHint);
    view.setAttribute(Qt::WA_TranslucentBackground);
    view.resize(510, 200);
    IslandViewServices services{island.contentServices(), &island.shelf, &island.camera, {}};
    services.music = island.music.get();
    installIslandViews(&view, island.vm.get(), services);
    view.show();
    // Checked once before the turns: without the artwork, the states named for its movement would
    // not show what they claim.
    if (!island.play(true)) {
        std::fprintf(stderr, "the track's artwork never arrived\n");
        return 1;
    }

    SettingsWorld settingsWorld;
    SettingsCollaborators collaborators = settingsWorld.collaborators();
    // Set before the page is made from these collaborators, so that it is given the same real
    // clock as the island.
    collaborators.clock = &clock;

    const auto toggle = [&](bool open) {
        open ? island.vm->open() : island.vm->close();
        wait(settleMs);
    };
    // The wait covers the 1.5 seconds asked for and then the settling, 1500 + 2000 = 3500 ms, so
    // the watch begins after the HUD has gone.
    const auto peek = [&] {
        island.coordinator->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.5);
        wait(1500 + settleMs);
    };

    // Each turn walks the same 15 states in the same order, which makes 30 seconds of watching at
    // 2 seconds each, settling aside. The order matters, since each state starts from what the one
    // before it left.
    for (int turn = 0; turn < turns; ++turn) {
        std::printf("turn %d\n", turn + 1);
        // The turn before ended paused, so playing is started again here.
        island.play(true);
        wait(settleMs);
        record("closed, playing: at rest");
        toggle(true);
        record("open, playing: after opening (artwork out)");
        toggle(false);
        record("closed, playing: after closing (artwork in)");

        island.play(false);
        // A paused track's activity stays in the closed row for a few seconds, then leaves.
        wait(3 * settleMs);
        record("closed, paused: at rest");
        toggle(true);
        record("open, paused: after opening");
        island.coordinator->setCurrentView(NotchViews::shelf);
        wait(settleMs);
        record("open, paused: after a tab switch");
        island.coordinator->setCurrentView(NotchViews::home);
        wait(settleMs);
        record("open, paused: after switching back");
        peek();
        record("open, paused: after the HUD came and went");
        toggle(false);
        record("closed, paused: after closing");
        peek();
        record("closed, paused: after the HUD came and went");

        {
            // The block destroys the page at its end, so none of its timers can reach the
            // walk-through's figures.
            SystemHubSettings page(collaborators);
            page.resize(500, 700);
            page.show();
            wait(settleMs);
            record("hub settings: at rest");
            auto *enabled = page.findChild<QCheckBox *>(QStringLiteral("systemHubEnabled"));
            enabled->click();
            wait(settleMs);
            record("hub settings: after the sections slid out");
            // The second click also puts the setting back, so that the next turn starts from the
            // same page.
            enabled->click();
            wait(settleMs);
            record("hub settings: after the sections slid in");
        }
        {
            OnboardingServices onboarding;
            onboarding.preferences = settingsWorld.prefs.get();
            onboarding.notifications = &settingsWorld.notifications;
            onboarding.coordinator = settingsWorld.coordinator.get();
            onboarding.clock = &clock;
            // Both requests are answered at once, so the walk-through never waits for a system
            // prompt.
            onboarding.requestCameraAccess = [](std::function<void()> answered) { answered(); };
            onboarding.requestAccessibility = [](std::function<void()> answered) { answered(); };
            onboarding.isNowPlayingDeprecated = [] { return false; };
            OnboardingView walk(OnboardingStep::welcome, onboarding, [] {}, [] {});
            walk.setAttribute(Qt::WA_TranslucentBackground);
            walk.QWidget::show();
            wait(settleMs);
            record("walk-through: welcome page at rest");
            // The cast relies on the walk having been started at the welcome step and not moved
            // since.
            static_cast<WelcomeView *>(walk.currentPage())->getStartedButton()->click();
            wait(settleMs);
            record("walk-through: after the page change");
        }
    }

    std::printf("median over %d turns:\n", turns);
    for (const std::string &state : order)
        std::printf("  %-44s %6.2f %% CPU %7.1f wake-ups/s\n", state.c_str(), median(cpu[state]), median(wakeups[state]));
    return 0;
}

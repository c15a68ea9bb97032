// What sitting still costs in the states where nothing needs to move, each turn beside an
// anchor turn in the same run (a bare translucent window of the same size, doing nothing):
// CPU time and wake-ups (voluntary context switches of every thread) of this process.
//
// - walk-through: the welcome page (spotlight and sparkles) on screen;
// - ticker: the open player's artist row on screen, "Unknown Artist" too wide for its frame
//   and standing in the pause before a pass, and the same text in a frame it fits;
// - index: the System tab's file index built over a 20,000-file tree and its tab hidden,
//   while another process touches files in that tree 17 times a second; once more after the
//   tab has been hidden for ten minutes (on a manual clock).
//
// Run on a private X server (Xvfb, with a compositor if wanted):
//
//   DISPLAY=:N bench-idle-states [seconds per turn] [turns]
#include "ProcessCost.h"
#include "core/MarqueeText.h"
#include "core/PreferenceKeys.h"
#include "hub/FileSearchManager.h"
#include "settings/OnboardingPages.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Figures {
    double cpuPercent = 0, wakeupsPerSecond = 0;
};

Figures sit(int seconds)
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double cpu0 = processCpuMs();
    const long switches0 = voluntarySwitches();
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = double(timer.elapsed());
    return {100 * (processCpuMs() - cpu0) / wall, double(voluntarySwitches() - switches0) * 1000 / wall};
}

QWidget *translucentWindow(QSize size)
{
    auto *window = new QWidget;
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(size);
    return window;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int turns = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    std::map<std::string, std::vector<Figures>> results;
    const auto record = [&](const std::string &state, Figures f) {
        results[state].push_back(f);
        std::printf("  %-28s %6.2f %% CPU  %7.1f wake-ups/s\n", state.c_str(), f.cpuPercent, f.wakeupsPerSecond);
        std::fflush(stdout);
    };
    pelmora::Clock &clock = pelmora::Clock::system();

    // The index's tree, and a process that keeps touching files in it.
    QTemporaryDir tree;
    for (int folder = 0; folder < 200; ++folder) {
        const QString dir = tree.path() + QStringLiteral("/f%1").arg(folder);
        QDir().mkpath(dir);
        for (int file = 0; file < 100; ++file) {
            QFile f(dir + QStringLiteral("/note-%1.txt").arg(file));
            (void)f.open(QIODevice::WriteOnly);
        }
    }

    for (int turn = 0; turn < turns; ++turn) {
        std::printf("turn %d\n", turn + 1);
        {
            QWidget *bare = translucentWindow(QSize(500, 650));
            bare->show();
            record("anchor: bare window", sit(seconds));
            delete bare;
        }
        {
            QWidget *window = translucentWindow(QSize(500, 650));
            auto *page = new WelcomeView(clock, nullptr, nullptr, {}, window);
            page->move(0, 0);
            window->show();
            record("walk-through welcome page", sit(seconds));
            delete window;
        }
        for (const bool fits : {false, true}) {
            QWidget *window = translucentWindow(QSize(500, 650));
            auto *ticker = new MarqueeText(clock, window);
            ticker->setTextFont(islandFont(TextStyle::headline, QFont::Medium));
            ticker->setTextStyle(TextStyle::headline);
            // A pause longer than the turn: the row stands still all through it.
            ticker->setMinDuration(3600);
            ticker->setFrameWidth(fits ? 300 : 60);
            ticker->setText(QStringLiteral("Unknown Artist"));
            ticker->move(20, 20);
            window->show();
            record(fits ? "ticker, text fits" : "ticker, in its pause", sit(seconds));
            delete window;
        }
        {
            ManualClock manual;
            auto preferences = MemoryPreferenceBackend::makeStore();
            preferences->setValue(PreferenceKeys::systemHubSearchFullDisk, false);
            preferences->setValue(PreferenceKeys::systemHubSearchCustomPaths, QStringList{tree.path()});
            FileSearchManager search({preferences.get(), &manual, tree.path()});
            search.watch();
            search.search(QStringLiteral("note-99"));
            manual.advance(FileSearchManager::debounce);
            while (search.isSearching())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            search.unwatch();
            QProcess churn;
            churn.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                               QStringLiteral("while :; do touch '%1/f7/note-3.txt'; sleep 0.0588; done")
                                                   .arg(tree.path())});
            churn.waitForStarted();
            record("index, tab hidden, churn", sit(seconds));
            manual.advance(10min);
            record("index, hidden 10 min, churn", sit(seconds));
            churn.kill();
            churn.waitForFinished();
        }
    }
    std::printf("medians over %d turns of %d s:\n", turns, seconds);
    for (const auto &[state, list] : results) {
        std::vector<double> cpu, wake;
        for (const Figures &f : list) {
            cpu.push_back(f.cpuPercent);
            wake.push_back(f.wakeupsPerSecond);
        }
        std::printf("  %-28s %6.2f %% CPU  %7.1f wake-ups/s\n", state.c_str(), median(cpu), median(wake));
    }
    return 0;
}

// What another program's pointer costs the island: this process's CPU time and wake-ups
// (voluntary context switches of every thread) while a second process moves the pointer
// through XTest at 125 motions a second, in three turns repeated in order:
//
// - stopped: the drag monitor exists but does not run (the anchor);
// - moving: the monitor runs (as it always does once an island window follows drags) and the
//   pointer moves with no button held;
// - held: the same with the left button held all the while, as when text is selected or a
//   window is moved in another program, with no drag.
//
// Run on a private X server:
//
//   DISPLAY=:N bench-drag-monitor-motion [seconds per turn] [rounds]
#include "ProcessCost.h"
#include "platform/linux/X11DragMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

// The other program: moves the pointer in a circle, the left button held when asked, until
// its standard input closes.
int movePointer(bool holdLeft)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (holdLeft)
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::thread watch([] {
        char byte;
        while (std::fread(&byte, 1, 1, stdin) == 1) {
        }
        std::_Exit(0);
    });
    watch.detach();
    for (int i = 0;; ++i) {
        const double a = i * 0.05;
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(400 + 200 * std::cos(a)),
                            int16_t(300 + 200 * std::sin(a)), 0);
        xcb_flush(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
}

struct Turn {
    double cpuMs = 0;
    long wakeUps = 0;
};

Turn measure(pelmora::X11DragMonitor &monitor, bool run, bool holdLeft, int seconds)
{
    if (run)
        monitor.start();
    QProcess mover;
    mover.start(QCoreApplication::applicationFilePath(),
                {holdLeft ? QStringLiteral("--move-held") : QStringLiteral("--move")});
    mover.waitForStarted();
    // Let the mover get going before counting.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const double cpu0 = processCpuMs();
    const long wake0 = voluntarySwitches();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    Turn turn{processCpuMs() - cpu0, voluntarySwitches() - wake0};
    mover.closeWriteChannel();
    mover.waitForFinished(10'000);
    if (holdLeft) {
        // Let the button go again: the mover's connection closing does not release it.
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
    if (run)
        monitor.stop();
    return turn;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (std::string(argv[1]) == "--move" || std::string(argv[1]) == "--move-held"))
        return movePointer(std::string(argv[1]) == "--move-held");
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    pelmora::X11DragMonitor monitor;
    if (!monitor.isAvailable()) {
        std::fprintf(stderr, "no X server with XFixes and XInput2 (set DISPLAY)\n");
        return 1;
    }
    struct Series {
        const char *name;
        bool run;
        bool hold;
        std::vector<double> cpu, wake;
    } series[] = {{"stopped", false, false, {}, {}}, {"moving", true, false, {}, {}}, {"held", true, true, {}, {}}};
    for (int r = 0; r < rounds; ++r)
        for (Series &s : series) {
            const Turn t = measure(monitor, s.run, s.hold, seconds);
            s.cpu.push_back(t.cpuMs / seconds);
            s.wake.push_back(double(t.wakeUps) / seconds);
        }
    std::printf("%-8s %14s %12s   (medians of %d turns of %d s; the pointer moves 125 times a second)\n", "turn",
                "CPU ms/s", "wake-ups/s", rounds, seconds);
    for (const Series &s : series)
        std::printf("%-8s %14.2f %12.1f\n", s.name, median(s.cpu), median(s.wake));
    return 0;
}

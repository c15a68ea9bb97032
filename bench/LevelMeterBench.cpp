// The playing track's level meter (filled with a track colour's gradient, as the island
// fills it) beside a minimal four-bar Qt widget drawn in white, both at 23 frames a second
// (the meter's seven frames every 0.3 s; the widget's repeating 43-ms timer), each alone in
// the same translucent frameless window, in turns: the frames each painted, the CPU time and
// wake-ups (voluntary context switches) of this process over each turn, the CPU time per
// frame and its ratio, and the X server's CPU time when its pid is given. Run on a private X
// server (Xvfb, with a compositor if wanted):
//
//   DISPLAY=:N bench-level-meter [seconds per turn] [turns] [X server pid]
#include "ProcessCost.h"
#include "island/AudioSpectrumView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Four bars that head for a new random height every 0.3 s, redrawn whole on a plain
// repeating timer at the meter's rate (43 ms: 23 frames a second).
class PlainFourBars : public QWidget {
public:
    PlainFourBars()
    {
        setFixedSize(16, 14);
        m_frame.setInterval(43);
        m_frame.setTimerType(Qt::PreciseTimer);
        connect(&m_frame, &QTimer::timeout, this, [this] {
            if (m_clock.elapsed() >= 300) {
                m_clock.restart();
                m_from = m_to;
                for (double &h : m_to)
                    h = 0.35 + 0.65 * QRandomGenerator::global()->generateDouble();
            }
            update();
        });
        m_clock.start();
    }

protected:
    // Like the meter, it runs only while shown.
    void showEvent(QShowEvent *) override { m_frame.start(); }
    void hideEvent(QHideEvent *) override { m_frame.stop(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const double t = std::min(1.0, m_clock.elapsed() / 300.0);
        for (int i = 0; i < 4; ++i) {
            const double h = 14 * (m_from[size_t(i)] + (m_to[size_t(i)] - m_from[size_t(i)]) * t);
            p.drawRoundedRect(QRectF(4 * i, 7 - h / 2, 2, h), 1, 1);
        }
    }

private:
    QTimer m_frame;
    QElapsedTimer m_clock;
    std::array<double, 4> m_from{0.35, 0.35, 0.35, 0.35};
    std::array<double, 4> m_to{0.35, 0.35, 0.35, 0.35};
};

QWidget *hostWindow(QWidget *content)
{
    auto *window = new QWidget;
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(220, 40);
    content->setParent(window);
    content->move(180, 13);
    return window;
}

double serverCpuMs(pid_t server)
{
    if (server <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(server));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime: fields 14 and 15 of the whole line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    long frames = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};

struct Turn {
    double cpuPercent, wakeupsPerSecond, serverPercent, framesPerSecond, cpuPerFrameMs;
};

Turn run(QWidget *window, PaintCounter &counter, int seconds, pid_t server)
{
    window->show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double cpu0 = processCpuMs(), server0 = serverCpuMs(server);
    const long switches0 = voluntarySwitches();
    const long frames0 = counter.frames;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = double(timer.elapsed());
    const double cpu = processCpuMs() - cpu0;
    const double frames = double(counter.frames - frames0);
    Turn t{100 * cpu / wall, double(voluntarySwitches() - switches0) * 1000 / wall,
           100 * (serverCpuMs(server) - server0) / wall, frames * 1000 / wall, cpu / std::max(1.0, frames)};
    window->hide();
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int turns = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const pid_t server = argc > 3 ? pid_t(atoi(argv[3])) : 0;

    auto *meter = new AudioSpectrumView(pelmora::Clock::system());
    meter->setPlaying(true);
    // Filled as the island fills it: a track colour, lighter at the top.
    const QColor track(224, 108, 74);
    QLinearGradient gradient(0, 0, 0, 12);
    gradient.setColorAt(0, track.lighter(125));
    gradient.setColorAt(1, track);
    meter->setFill(gradient);
    auto *plain = new PlainFourBars;
    PaintCounter meterFrames, plainFrames;
    meter->installEventFilter(&meterFrames);
    plain->installEventFilter(&plainFrames);
    QWidget *meterWindow = hostWindow(meter);
    QWidget *plainWindow = hostWindow(plain);
    std::vector<double> meterCpu, plainCpu, meterWake, plainWake, meterServer, plainServer, meterPerFrame,
        plainPerFrame, meterFps, plainFps;
    for (int turn = 0; turn < turns; ++turn) {
        const Turn m = run(meterWindow, meterFrames, seconds, server);
        const Turn p = run(plainWindow, plainFrames, seconds, server);
        std::printf("turn %d: meter %.1f frames/s, %.2f %% CPU (%.3f ms a frame), %.0f wake-ups/s, X %.2f %% | four "
                    "bars %.1f frames/s, %.2f %% (%.3f ms), %.0f/s, X %.2f %%\n",
                    turn + 1, m.framesPerSecond, m.cpuPercent, m.cpuPerFrameMs, m.wakeupsPerSecond, m.serverPercent,
                    p.framesPerSecond, p.cpuPercent, p.cpuPerFrameMs, p.wakeupsPerSecond, p.serverPercent);
        meterPerFrame.push_back(m.cpuPerFrameMs);
        plainPerFrame.push_back(p.cpuPerFrameMs);
        meterFps.push_back(m.framesPerSecond);
        plainFps.push_back(p.framesPerSecond);
        meterCpu.push_back(m.cpuPercent);
        plainCpu.push_back(p.cpuPercent);
        meterWake.push_back(m.wakeupsPerSecond);
        plainWake.push_back(p.wakeupsPerSecond);
        meterServer.push_back(m.serverPercent);
        plainServer.push_back(p.serverPercent);
    }
    std::printf("median: meter %.2f %% CPU (%.2fx the four bars' %.2f %%), %.1f vs %.1f frames/s, %.3f ms a frame "
                "(%.2fx the four bars' %.3f ms), %.0f wake-ups/s (four bars %.0f); X server %.2f %% vs %.2f %%\n",
                median(meterCpu), median(meterCpu) / std::max(1e-9, median(plainCpu)), median(plainCpu),
                median(meterFps), median(plainFps), median(meterPerFrame),
                median(meterPerFrame) / std::max(1e-9, median(plainPerFrame)), median(plainPerFrame),
                median(meterWake), median(plainWake), median(meterServer), median(plainServer));
    delete meterWindow;
    delete plainWindow;
    return 0;
}

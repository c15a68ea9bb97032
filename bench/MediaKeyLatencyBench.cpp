// Latency of a volume key: from the key typed (XTest, on a private Xvfb) to the level
// applied by the sound server (a private PulseAudio with a null sink, as another client of
// the server hears it) and to the first frame of the island's indicator (its paint, in a
// real island window's views). Each round hides the indicator first, so every press shows
// it anew, and presses alternate up and down about 50 %.
//
//   bench-media-key-latency [rounds]      (200 by default)
#include "indicators/BrightnessManager.h"
#include "indicators/hud/SystemEventIndicatorModifier.h"
#include "indicators/keys/MediaKeyInterceptor.h"
#include "indicators/volume/VolumeManager.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/X11GlobalShortcuts.h"
#include "shell/IslandViews.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XTestClient.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <X11/XF86keysym.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double at(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1))];
}

// Notes the time of the watched widget's paints.
class PaintClock final : public QObject {
public:
    PaintClock(QWidget *widget, const QElapsedTimer &timer) : m_timer(timer) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !painted)
            painted = m_timer.nsecsElapsed();
        return false;
    }
    qint64 painted = 0;

private:
    const QElapsedTimer &m_timer;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    XvfbServer xvfb(QSize(1280, 800));
    PulseAudioServer pulse;
    if (!xvfb.isRunning() || !pulse.isRunning()) {
        std::fprintf(stderr, "cannot start Xvfb or PulseAudio: %s\n", qPrintable(pulse.errorString()));
        return 1;
    }
    qputenv("PULSE_SERVER", pulse.server().toLocal8Bit());
    pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("pelmora_test_sink"), QStringLiteral("50%")});
    QApplication app(argc, argv);

    IslandWorld world;
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;
    world.showContentView(vm, view);
    world.prefs->setValue(PreferenceKeys::hudReplacement, true);
    installIslandViews(view.get(), vm.get(), {world.contentServices(), &world.shelf, &world.camera, {}});
    world.trust.requests.clear();

    pelmora::X11GlobalShortcuts keys(xvfb.displayName());
    auto output = pelmora::loadPulseAudioOutput(QCoreApplication::applicationDirPath());
    // Another client of the server: it hears the level once the server has applied it.
    auto listener = pelmora::loadPulseAudioOutput(QCoreApplication::applicationDirPath());
    if (!pumpEventsUntil([&] { return output->hasDevice() && listener->hasDevice(); }, 10000)) {
        std::fprintf(stderr, "no sound output\n");
        return 1;
    }
    VolumeManager volume({output.get(), world.prefs.get(), world.coordinator.get()});
    FakeBrightnessClient helper;
    BrightnessManager brightness({&helper, world.prefs.get(), world.coordinator.get()});
    MediaKeyInterceptor interceptor({&keys, &world.trust, world.prefs.get(), world.coordinator.get(), &volume,
                                     &brightness, {}, nullptr, nullptr, nullptr});
    interceptor.start(false);
    world.trust.answer(TrustAnswer::trusted);
    if (!interceptor.isArmed()) {
        std::fprintf(stderr, "the media keys could not be taken\n");
        return 1;
    }
    auto *indicator = view->findChild<SystemEventIndicatorModifier *>();

    QElapsedTimer timer;
    timer.start();
    PaintClock paints(indicator, timer);
    qint64 heard = 0;
    QObject::connect(listener.get(), &pelmora::AudioOutput::changed, [&] {
        if (!heard)
            heard = timer.nsecsElapsed();
    });

    XTestClient typist(xvfb.displayName());
    std::vector<double> applied, framed;
    for (int i = 0; i < rounds; ++i) {
        world.coordinator->hideSneakPeek();
        if (!pumpEventsUntil([&] { return !indicator->isVisible(); }, 5000)) {
            std::fprintf(stderr, "the indicator did not hide\n");
            return 1;
        }
        const float before = *listener->volume();
        heard = 0;
        paints.painted = 0;
        const qint64 pressed = timer.nsecsElapsed();
        typist.tap({i % 2 ? uint32_t(XF86XK_AudioLowerVolume) : uint32_t(XF86XK_AudioRaiseVolume)});
        if (!pumpEventsUntil([&] { return heard && paints.painted && *listener->volume() != before; }, 5000)) {
            std::fprintf(stderr, "round %d: the key was not applied or not shown (heard %d, painted %d, level %.3f, peek %d, visible %d)\n", i, heard != 0, paints.painted != 0, *listener->volume(), world.coordinator->sneakPeek().show, indicator->isVisible());
            return 1;
        }
        applied.push_back((heard - pressed) / 1e6);
        framed.push_back((paints.painted - pressed) / 1e6);
    }
    std::printf("volume key to the level applied by the server: median %.2f ms, p90 %.2f ms (%d rounds)\n",
                at(applied, 0.5), at(applied, 0.9), rounds);
    std::printf("volume key to the indicator's first frame:     median %.2f ms, p90 %.2f ms\n", at(framed, 0.5),
                at(framed, 0.9));
    return 0;
}

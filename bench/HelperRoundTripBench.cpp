// The helper service's costs as the island meets them: a call's round trip to a running
// helper, and the first call that has the bus start it. Private session bus, the tests'
// build of the helper on a small sysfs tree. Prints medians.
//
//   bench-helper-roundtrip [calls] [activations]
#include "helper/HelperServiceNames.h"
#include "tests/support/DBusDaemon.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

bool running(const QDBusConnection &bus)
{
    return bus.interface()->isServiceRegistered(helper::serviceName);
}

// Ends the running helper and waits until the bus has seen it go.
bool stop(const QDBusConnection &bus)
{
    const QDBusReply<uint> pid = bus.interface()->servicePid(helper::serviceName);
    if (!pid.isValid())
        return true;
    ::kill(pid_t(pid.value()), SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (running(bus)) {
        if (waited.elapsed() > 10000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    const int activations = argc > 2 ? std::max(3, std::atoi(argv[2])) : 30;

    QTemporaryDir sysfs;
    const QString device = sysfs.filePath(QStringLiteral("class/backlight/intel_backlight"));
    QDir().mkpath(device);
    QTemporaryDir services;
    if (!writeFile(device + QStringLiteral("/type"), "raw\n")
        || !writeFile(device + QStringLiteral("/max_brightness"), "1000\n")
        || !writeFile(device + QStringLiteral("/actual_brightness"), "500\n")
        || !writeFile(device + QStringLiteral("/brightness"), "500\n")
        || !writeFile(services.filePath(helper::serviceName + QStringLiteral(".service")),
                      "[D-BUS Service]\nName=" + helper::serviceName.toUtf8()
                          + "\nExec=" PELMORA_HELPER_TEST_PROGRAM " --sysfs-root " + QFile::encodeName(sysfs.path())
                          + '\n')) {
        std::fprintf(stderr, "cannot write the fixture\n");
        return 1;
    }

    DBusDaemon bus({services.path()});
    if (!bus.isRunning()) {
        std::fprintf(stderr, "no private bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    const QDBusConnection island = bus.connect(QStringLiteral("island"));
    const QDBusMessage call = QDBusMessage::createMethodCall(helper::serviceName, helper::objectPath,
                                                             helper::interfaceName,
                                                             QStringLiteral("CurrentScreenBrightness"));
    // The same two hops through the bus, answered by the helper's D-Bus library alone: what
    // the bus costs, without the helper's own work.
    const QDBusMessage ping = QDBusMessage::createMethodCall(helper::serviceName, helper::objectPath,
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    auto timedCall = [&](const QDBusMessage &message = QDBusMessage()) -> double {
        const bool isPing = message.type() != QDBusMessage::InvalidMessage;
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = island.call(isPing ? message : call, QDBus::Block, 10000);
        const double us = double(clock.nsecsElapsed()) / 1000.0;
        if (reply.type() != QDBusMessage::ReplyMessage || (!isPing && !reply.arguments().value(0).toBool())) {
            std::fprintf(stderr, "the helper did not answer: %s\n", qPrintable(reply.errorMessage()));
            std::exit(1);
        }
        return us;
    };

    std::vector<double> firsts;
    for (int i = 0; i < activations; ++i) {
        if (!stop(island)) {
            std::fprintf(stderr, "the helper does not end\n");
            return 1;
        }
        firsts.push_back(timedCall());
    }

    for (int i = 0; i < 50; ++i) // warm up
        timedCall();
    std::vector<double> trips;
    trips.reserve(size_t(calls));
    for (int i = 0; i < calls; ++i)
        trips.push_back(timedCall());
    std::vector<double> pings;
    pings.reserve(size_t(calls));
    for (int i = 0; i < calls; ++i)
        pings.push_back(timedCall(ping));
    stop(island);

    std::printf("CurrentScreenBrightness round trip, running helper: median %.1f us, p90 %.1f us (%d calls)\n",
                median(trips), percentile(trips, 0.9), calls);
    std::printf("Peer.Ping round trip, same helper (bus cost alone):  median %.1f us, p90 %.1f us (%d calls)\n",
                median(pings), percentile(pings, 0.9), calls);
    std::printf("first call, activating the helper:                  median %.2f ms, p90 %.2f ms (%d starts)\n",
                median(firsts) / 1000.0, percentile(firsts, 0.9) / 1000.0, activations);
    return 0;
}

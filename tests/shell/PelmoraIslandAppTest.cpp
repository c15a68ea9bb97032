/*
 * Feeds the missing-session-bus report a live connection to a private daemon, then a failed one:
 * the first must give false and no line, the second true and a single line.
 */
#include "shell/PelmoraIslandApp.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/DiagnosticsRecorder.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace PelmoraIslandAppTests {

TEST(PelmoraIslandApp, SaysOnceWhatIsOffWithoutASessionBus)
{
    DBusDaemon daemon;
    ASSERT_TRUE(daemon.isRunning()) << qPrintable(daemon.errorString());
    const QDBusConnection bus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("app-test-bus"));
    // A failed connect still returns an object, merely one that is not connected.
    const QDBusConnection none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("app-test-none"));

    DiagnosticsRecorder log;
    EXPECT_FALSE(PelmoraIslandApp::reportMissingSessionBus(bus));
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(PelmoraIslandApp::reportMissingSessionBus(none));
    // Fatal, because first() below needs a non-empty list.
    ASSERT_EQ(log.lines.size(), 1);
    const QString line = log.lines.first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("⚠️ "))) << qPrintable(line);
    for (const char *off : {"session bus", "playing track", "tray", "brightness helper"})
        EXPECT_TRUE(line.contains(QLatin1String(off))) << off << ": " << qPrintable(line);

    // Qt keeps named connections for the whole process, so the local objects going out of scope
    // would not close them.
    QDBusConnection::disconnectFromBus(QStringLiteral("app-test-bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("app-test-none"));
}

} // namespace PelmoraIslandAppTests

// The program in a Wayland session, as most desktops start one today: a real compositor
// (weston, headless) with XWayland beside it, Qt's Wayland platform installed, and both
// WAYLAND_DISPLAY and DISPLAY set. The island must run on XWayland, where its X11 work can
// happen. (Where it stands is the compositor's X11 window manager's choice: weston's places
// every X11 window as an ordinary one.)
#include "tests/support/DBusDaemon.h"
#include "tests/support/FindWindow.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>


namespace WaylandSessionTests {

// Weston on its headless backend with XWayland, in a runtime folder of its own.
class WestonSession {
public:
    WestonSession()
    {
        m_runtime.setAutoRemove(true);
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // XWayland listens beside every other X server; the folder may not exist on a machine
        // that has never run one.
        QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        m_weston.setProcessEnvironment(env);
        m_weston.setStandardOutputFile(QProcess::nullDevice());
        m_weston.setStandardErrorFile(logPath());
        m_weston.start(QStringLiteral("weston"),
                       {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
                        QStringLiteral("--socket=") + socketName(), QStringLiteral("--width=1920"),
                        QStringLiteral("--height=1080"), QStringLiteral("--idle-time=0"),
                        QStringLiteral("--log=") + logPath()});
        if (!m_weston.waitForStarted(60'000))
            return;
        // Ready once its Wayland socket exists and it says where XWayland listens.
        static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        (void)pumpEventsUntil(
            [&] {
                if (m_weston.state() != QProcess::Running)
                    return true;
                QFile log(logPath());
                if (!log.open(QIODevice::ReadOnly))
                    return false;
                const auto match = listening.match(QString::fromUtf8(log.readAll()));
                if (match.hasMatch() && QFile::exists(m_runtime.filePath(socketName())))
                    m_display = match.captured(1);
                return !m_display.isEmpty();
            },
            120'000, DeferredDeletes::run);
    }

    ~WestonSession()
    {
        if (m_weston.state() == QProcess::Running) {
            m_weston.terminate();
            if (!m_weston.waitForFinished(60'000))
                m_weston.kill();
        }
    }

    bool isRunning() const { return !m_display.isEmpty(); }
    QString log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString runtimeFolder() const { return m_runtime.path(); }
    QString socketName() const { return QStringLiteral("wayland-pelmora-test"); }
    QString xDisplay() const { return m_display; }

private:
    QString logPath() const { return m_runtime.filePath(QStringLiteral("weston.log")); }

    QTemporaryDir m_runtime;
    QProcess m_weston;
    QString m_display;
};

bool islandShowsOn(const QString &display)
{
    // Weston's window manager puts each top-level window into a frame of its own.
    return findWindow(display, {.name = "Pelmora Island", .depth = 16}) != XCB_NONE;
}

TEST(ProgramInWaylandSession, RunsOnXWayland)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) << "weston is not installed";
    WestonSession session;
    ASSERT_TRUE(session.isRunning()) << qPrintable(session.log());
    DBusDaemon bus;
    ASSERT_TRUE(bus.isRunning()) << qPrintable(bus.errorString());
    QTemporaryDir folder;
    for (const char *sub : {"home", "config/PelmoraIsland", "data", "cache"})
        ASSERT_TRUE(QDir(folder.path()).mkpath(QString::fromLatin1(sub)));
    {
        QFile preferences(folder.filePath(QStringLiteral("config/PelmoraIsland/preferences.json")));
        ASSERT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"firstLaunch": false, "didClearLegacyURLCache_v1": true})");
    }

    // The session's environment as a Wayland desktop sets it; Qt would choose Wayland here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("PULSE_")))
            env.remove(name);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.runtimeFolder());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), session.socketName());
    env.insert(QStringLiteral("DISPLAY"), session.xDisplay());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("HOME"), folder.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(PELMORA_ISLAND_PROGRAM), QStringList{});
    ASSERT_TRUE(program.waitForStarted(120'000));
    QString output;
    bool shows = false;
    // A window of Qt's Wayland platform never shows among XWayland's windows.
    (void)pumpEventsUntil(
        [&] {
            output += QString::fromUtf8(program.readAll());
            shows = islandShowsOn(session.xDisplay());
            return shows || program.state() != QProcess::Running;
        },
        240'000, DeferredDeletes::run);
    output += QString::fromUtf8(program.readAll());
    ASSERT_TRUE(shows) << "no island window on XWayland; the program said:\n" << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("QPlatformNativeInterface"))) << output.toStdString();

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(120'000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

} // namespace WaylandSessionTests

/*
 * Starts a private Xvfb and runs the current test again in a child process on it. The constructor
 * leaves the server's pid, display name and error for the accessors, and the destructor stops it.
 * expectTheTestPassesOnXvfb() makes the server, and openbox if asked, then hands over to
 * expectTheTestPassesOn(), which expects exit code 0 from rerunCurrentTestOn(). An environment
 * variable set there is how the child knows, through isXcbTestChild(), that it is the one to do
 * the checks.
 */
#include "tests/support/XvfbServer.h"

#include "tests/support/ChildTestRun.h"
#include "tests/support/OpenboxProcess.h"

#include "tests/support/ServerProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

constexpr char kXcbChildMarker[] = "PELMORA_XCB_TEST_CHILD";
} // namespace

XvfbServer::XvfbServer(QSize size, const QStringList &extraArguments) : m_size(size)
{
    // On a loaded machine a server now and then gives up as it starts (its keyboard map
    // compiler failing, say): it is started again, a few times at most.
    for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
        // A new log for each attempt, removed as the attempt ends: what it says of a failure must
        // be in server.error by then.
        QTemporaryFile log;
        log.open();
        const ServerProcess server = ServerProcess::start(
            "Xvfb",
            [&](int readyFd) {
                QList<QByteArray> args{"-displayfd",
                                       QByteArray::number(readyFd),
                                       "-screen",
                                       "0",
                                       QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()).toLatin1(),
                                       "-nolisten",
                                       "tcp",
                                       "-noreset"};
                for (const QString &a : extraArguments)
                    args.append(a.toLocal8Bit());
                return args;
            },
            log.fileName());
        m_error = server.error;
        m_pid = server.pid;
        // Xvfb writes the number it picked to the -displayfd descriptor, so a line of 99 gives the
        // display ":99".
        if (server.pid > 0)
            m_display = QLatin1Char(':') + QString::fromLatin1(server.readyLine);
    }
}

XvfbServer::~XvfbServer()
{
    ServerProcess::stop(m_pid);
}

bool isXcbTestChild()
{
    return qEnvironmentVariableIsSet(kXcbChildMarker);
}

int rerunCurrentTestOn(const XvfbServer &server, QString *output,
                       const QList<std::pair<QString, QString>> &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.displayName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kXcbChildMarker), QStringLiteral("1"));
    // Without this the child could still find the desktop's Wayland session beside the X display
    // meant for it.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Inserted last, so a caller's value replaces one set above when the names are the same.
    for (const auto &[name, value] : environment)
        env.insert(name, value);
    return runCurrentTestInChild(env, output);
}

void expectTheTestPassesOn(const XvfbServer &server, const QString &alsoSay,
                           const QList<std::pair<QString, QString>> &environment)
{
    QString output;
    // A child that ran nothing, or skipped its test, reads as -1: a filter that matched
    // nothing does not pass.
    EXPECT_EQ(rerunCurrentTestOn(server, &output, environment), 0) << output.toStdString() << alsoSay.toStdString();
}

void expectTheTestPassesOnXvfb(const TestDisplay &display)
{
    XvfbServer xvfb(display.size, display.xvfbArguments);
    // A failed ASSERT returns from this function only: no child is started, but the calling test
    // goes on after the call.
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
    // Declared after xvfb and so destroyed before it: the window manager goes while its server
    // still runs.
    std::optional<OpenboxProcess> openbox;
    if (display.openbox) {
        openbox.emplace(xvfb);
        ASSERT_TRUE(openbox->isRunning()) << openbox->output().toStdString();
    }
    expectTheTestPassesOn(xvfb, {}, display.environment);
}

#include "tests/support/XvfbServer.h"

#include "tests/support/ChildTestRun.h"

#include "tests/support/ServerProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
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

int rerunCurrentTestOn(const XvfbServer &server, QString *output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.displayName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kXcbChildMarker), QStringLiteral("1"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return runCurrentTestInChild(env, output);
}

void expectTheTestPassesOnXvfb()
{
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.isRunning()) << xvfb.errorString().toStdString();
    QString output;
    EXPECT_EQ(rerunCurrentTestOn(xvfb, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test."))) << output.toStdString();
}

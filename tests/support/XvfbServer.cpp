#include "tests/support/XvfbServer.h"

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

constexpr char kChildMarker[] = "PELMORA_XCB_TEST_CHILD";
} // namespace

XvfbServer::XvfbServer(QSize size, const QStringList &extraArguments) : m_size(size)
{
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

XvfbServer::~XvfbServer()
{
    ServerProcess::stop(m_pid);
}

bool isXcbTestChild()
{
    return qEnvironmentVariableIsSet(kChildMarker);
}

int rerunCurrentTestOn(const XvfbServer &server, QString *output)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return -1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.displayName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                            QString::fromUtf8(test->name())),
                 // The filter names one test exactly: a switched-off one run by hand runs too.
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    const bool finished = child.waitForFinished(120'000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QString text = QString::fromLocal8Bit(child.readAll());
    if (output)
        *output = text;
    if (!finished || child.exitStatus() != QProcess::NormalExit)
        return -1;
    // A child that ran nothing has passed nothing.
    if (child.exitCode() == 0 && !text.contains(QLatin1String("[  PASSED  ] 1 test.")))
        return -1;
    return child.exitCode();
}

#include "platform/Camera.h"
#include "tests/support/ChildTestRun.h"
#include "tests/support/DiagnosticsRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace CameraTests {

using pelmora::CameraAccess;

const char kNodesVariable[] = "PELMORA_TEST_CAMERA_NODES";

// Run as nobody by the test below: the answer for the folder it was given.
TEST(CameraAccessChild, Answers)
{
    const QString folder = qEnvironmentVariable(kNodesVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by CameraAccess.FollowsTheRightsOnTheVideoNodes";
    std::printf("access=%d\n", int(pelmora::cameraAccessFromDeviceNodes(folder)));
    std::fflush(stdout);
}

// The permission is whether the nodes open for us, asked as an ordinary user would be
// (the tests run as root, whom no mode refuses).
TEST(CameraAccess, FollowsTheRightsOnTheVideoNodes)
{
    struct Node {
        const char *name;
        QFile::Permissions permissions;
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions everyone = ownerOnly | QFile::ReadOther | QFile::WriteOther;
    struct Case {
        const char *what;
        QList<Node> nodes;
        CameraAccess expected;
    };
    const Case cases[] = {
        {"no node", {}, CameraAccess::authorized},
        {"a node we may not open", {{"video0", ownerOnly}}, CameraAccess::denied},
        {"one refuses, one opens", {{"video0", ownerOnly}, {"video1", everyone}}, CameraAccess::authorized},
        {"only other devices refuse", {{"media0", ownerOnly}}, CameraAccess::authorized},
    };
    for (const Case &c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                 | QFile::ExeOther);
        for (const Node &node : c.nodes) {
            QFile file(folder.filePath(QString::fromLatin1(node.name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            ASSERT_TRUE(file.setPermissions(node.permissions));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kNodesVariable), folder.path());
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                     QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=CameraAccessChild.Answers")});
        ASSERT_TRUE(child.waitForFinished(120'000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_TRUE(output.contains(QStringLiteral("access=%1").arg(int(c.expected)))) << c.what << "\n"
                                                                                      << qPrintable(output);
    }
}

// The camera module on this machine's Qt Multimedia: it loads, and with no camera attached
// it lists none and starts nothing. In a child process of its own, so that the media
// framework is never mapped into the process of the tests that check it is not.
TEST(SystemCamera, TheModuleAnswersWithoutACamera)
{
    if (!isEnvironmentTestChild()) {
        QString output;
        EXPECT_EQ(rerunCurrentTestWith(QProcessEnvironment(), &output), 0) << output.toStdString();
        return;
    }
    // No sound server: the camera needs none, and Qt Multimedia's audio side must not start
    // (it would warn that it cannot connect).
    qputenv("PULSE_SERVER", "unix:/nonexistent/pelmora-test-no-server");
    static QStringList qtWarnings;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            qtWarnings.append(message);
    });
    DiagnosticsRecorder diagnostics;
    auto source = pelmora::createSystemCameraSource(QCoreApplication::applicationDirPath());
    int changes = 0;
    source->setCallbacks({[&] { ++changes; }, {}});
    if (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_TRUE(source->videoInputs().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(qtWarnings.isEmpty()) << qPrintable(qtWarnings.join(QLatin1Char('\n')));
    EXPECT_TRUE(diagnostics.lines.isEmpty()) << qPrintable(diagnostics.lines.join(QLatin1Char('\n')));
    QString error;
    EXPECT_FALSE(source->start("/dev/video9", [](const QImage &) {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(source->isRunning());
    source->stop();
}

TEST(SystemCamera, WithoutTheModuleThereIsNoCamera)
{
    DiagnosticsRecorder diagnostics;
    QTemporaryDir empty;
    auto source = pelmora::createSystemCameraSource(empty.path());
    EXPECT_TRUE(source->videoInputs().isEmpty());
    QString error;
    EXPECT_FALSE(source->start("/dev/video0", [](const QImage &) {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("camera module"))) << qPrintable(error);
    EXPECT_EQ(diagnostics.lines.size(), 1) << "said once";
}

} // namespace CameraTests

// The helper as a user runs it: it may read the backlight but not write it, so a set goes
// through logind. The helper runs as nobody (setpriv), on a bus open to every user, and
// reaches a fake logind of this test on a private system bus; its caller is this test
// program again, run as nobody too, since the helper serves only its own user.
#include "helper/HelperServiceNames.h"
#include "tests/support/HelperFixtures.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace HelperUnprivilegedTests {

const QString kSetpriv = QStringLiteral("setpriv");
const QStringList kAsNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups")};
const QString kBacklight = QStringLiteral("backlight");
const QString kLeds = QStringLiteral("leds");
const QString kPanel = QStringLiteral("intel_backlight");
const QString kKeyboard = QStringLiteral("tpacpi::kbd_backlight");

// The one call the child makes, named in its environment.
const char *const kCallBus = "PELMORA_HELPER_CALL_BUS";
const char *const kCallMethod = "PELMORA_HELPER_CALL_METHOD";
const char *const kCallLevel = "PELMORA_HELPER_CALL_LEVEL";

// The part of logind's session the helper uses, recording what it is asked.
class FakeLoginSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
public:
    QStringList calls;

public slots:
    void SetBrightness(const QString &subsystem, const QString &name, uint brightness)
    {
        calls.append(QStringLiteral("%1 %2 %3").arg(subsystem, name).arg(brightness));
    }
};

// Run by the tests below in a child process as nobody: one call to the helper, its answer
// printed as "answer: true", "answer: false" or "error: <name>".
TEST(HelperCallerRole, DISABLED_CallNamedInTheEnvironment)
{
    const QString address = qEnvironmentVariable(kCallBus);
    ASSERT_FALSE(address.isEmpty());
    const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("caller"));
    QVariantList arguments;
    if (qEnvironmentVariableIsSet(kCallLevel))
        arguments.append(qEnvironmentVariable(kCallLevel).toDouble());
    const QDBusMessage reply = callHelper(bus, qEnvironmentVariable(kCallMethod), arguments);
    if (reply.type() == QDBusMessage::ReplyMessage)
        std::printf("answer: %s\n", reply.arguments().value(0).toBool() ? "true" : "false");
    else
        std::printf("error: %s\n", qPrintable(reply.errorName()));
    std::fflush(stdout);
}

class HelperUnprivilegedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the helper and its caller as another user";
        if (QProcess::execute(kSetpriv, kAsNobody + QStringList{QStringLiteral("test"), QStringLiteral("-x"),
                                                                QStringLiteral(PELMORA_HELPER_TEST_PROGRAM)})
            != 0)
            GTEST_SKIP() << "the build folder cannot be reached by an unprivileged user";

        tree.addBacklight(kPanel, "raw", 1000, 500);
        tree.addLed(kKeyboard, 3, 1);
        ASSERT_TRUE(systemBus.isRunning()) << qPrintable(systemBus.errorString());
        services = std::make_unique<HelperServiceFolder>(
            QStringList{QStandardPaths::findExecutable(kSetpriv)} + kAsNobody,
            QStringList{QStringLiteral("--sysfs-root"), tree.path(), QStringLiteral("--system-bus"),
                        systemBus.address()});
        sessionBus = std::make_unique<OpenBus>(QStringList{services->path()});
        ASSERT_TRUE(sessionBus->isRunning()) << qPrintable(sessionBus->errorString());
        island = sessionBus->connect(QStringLiteral("root"));
        ASSERT_TRUE(setActivationEnvironment(island, {{QStringLiteral("DISPLAY"), QString()},
                                                      {QStringLiteral("XDG_SESSION_TYPE"), QString()}}));
    }

    void TearDown() override
    {
        if (sessionBus)
            stopHelper(island);
    }

    void startLogind()
    {
        logind = systemBus.connect(QStringLiteral("logind"));
        ASSERT_TRUE(logind.registerObject(QStringLiteral("/org/freedesktop/login1/session/auto"), &session,
                                          QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    // This program again, as nobody, making one call; what it printed. The event loop runs
    // meanwhile, so the fake logind answers the helper.
    QString callAsNobody(const QString &method, std::optional<double> level = std::nullopt, QString busAddress = {})
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCallBus), busAddress.isEmpty() ? sessionBus->address() : busAddress);
        environment.insert(QString::fromLatin1(kCallMethod), method);
        if (level)
            environment.insert(QString::fromLatin1(kCallLevel), QString::number(*level, 'g', 17));
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(QStringLiteral("/"));
        child.start(kSetpriv, kAsNobody
                                  + QStringList{QCoreApplication::applicationFilePath(),
                                                QStringLiteral("--gtest_also_run_disabled_tests"),
                                                QStringLiteral("--gtest_filter=HelperCallerRole.*")});
        EXPECT_TRUE(pumpEventsUntil([&] { return child.state() == QProcess::NotRunning; }, 120'000, DeferredDeletes::run));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        for (const QString &line : output.split(u'\n'))
            if (line.startsWith(QLatin1String("answer: ")) || line.startsWith(QLatin1String("error: ")))
                return line;
        return QStringLiteral("no answer; the child said: ") + output + QString::fromUtf8(child.readAllStandardError());
    }

    SysfsTree tree;
    OpenBus systemBus;
    std::unique_ptr<HelperServiceFolder> services;
    std::unique_ptr<OpenBus> sessionBus;
    QDBusConnection island{QString()};
    FakeLoginSession session;
    QDBusConnection logind{QString()};
};

struct LogindCase {
    const char *method;
    double level;
    const char *call; // what logind is asked
    const char *subsystem;
    const char *device;
};

TEST_F(HelperUnprivilegedTest, SetsThroughLogindWhenTheFileIsNotWritable)
{
    startLogind();
    const LogindCase cases[] = {
        {"SetScreenBrightness", 0.75, "backlight intel_backlight 750", "backlight", "intel_backlight"},
        {"SetKeyboardBrightness", 1.7, "leds tpacpi::kbd_backlight 3", "leds", "tpacpi::kbd_backlight"},
    };
    for (const LogindCase &c : cases) {
        SCOPED_TRACE(c.method);
        session.calls.clear();
        const QByteArray before = tree.brightness(QString::fromLatin1(c.subsystem), QString::fromLatin1(c.device));
        EXPECT_EQ(callAsNobody(QString::fromLatin1(c.method), c.level), QStringLiteral("answer: true"));
        EXPECT_EQ(session.calls, QStringList{QString::fromLatin1(c.call)});
        EXPECT_EQ(tree.brightness(QString::fromLatin1(c.subsystem), QString::fromLatin1(c.device)), before);
    }
}

TEST_F(HelperUnprivilegedTest, WithoutLogindAReadOnlyDeviceIsNotSet)
{
    EXPECT_EQ(callAsNobody(QStringLiteral("SetScreenBrightness"), 0.75), QStringLiteral("answer: false"));
    EXPECT_EQ(tree.brightness(kBacklight, kPanel), "500");
}

TEST_F(HelperUnprivilegedTest, AnotherUsersIslandIsRefused)
{
    // This process is an allowed program, but root's, not the helper's user's.
    const QDBusMessage reply = callHelper(island, QStringLiteral("CurrentScreenBrightness"));
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    // While the same program as the helper's own user is served.
    EXPECT_EQ(callAsNobody(QStringLiteral("IsScreenBrightnessAvailable")), QStringLiteral("answer: true"));

    // And the other way round: a helper of root's, which could read any caller's executable,
    // refuses the program run by nobody.
    HelperServiceFolder rootHelper({}, {QStringLiteral("--sysfs-root"), tree.path()});
    OpenBus rootBus({rootHelper.path()});
    ASSERT_TRUE(rootBus.isRunning()) << qPrintable(rootBus.errorString());
    const QDBusConnection rootClient = rootBus.connect(QStringLiteral("root"));
    EXPECT_EQ(callAsNobody(QStringLiteral("SetScreenBrightness"), 0.1, rootBus.address()),
              QStringLiteral("error: org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_EQ(tree.brightness(kBacklight, kPanel), "500");
    EXPECT_TRUE(callHelper(rootClient, QStringLiteral("CurrentScreenBrightness")).arguments().value(0).toBool());
    stopHelper(rootClient);
}

} // namespace HelperUnprivilegedTests

#include "HelperUnprivilegedTest.moc"

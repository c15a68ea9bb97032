// The helper as the bus starts it: a private session bus activates the tests' build of the
// helper on a fixture sysfs tree, and this program calls it as the island would.
#include "helper/HelperServiceNames.h"
#include "tests/support/HelperFixtures.h"
#include "tests/support/XvfbServer.h"
#include "tests/support/PumpEvents.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <memory>

namespace HelperServiceTests {

const QString kBacklight = QStringLiteral("backlight");
const QString kLeds = QStringLiteral("leds");
const QString kPanel = QStringLiteral("intel_backlight");
const QString kKeyboard = QStringLiteral("tpacpi::kbd_backlight");

// No display and no session type unless a test says otherwise, whatever the machine has.
const QMap<QString, QString> kNoSession = noSession();

struct Reading {
    bool present;
    double level;
};

Reading reading(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        ADD_FAILURE() << "no reading: " << qPrintable(reply.errorName()) << " " << qPrintable(reply.errorMessage());
        return {false, -1};
    }
    return {reply.arguments().at(0).toBool(), reply.arguments().at(1).toDouble()};
}

// The one boolean an answer holds; a failure when it is an error.
bool answer(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        ADD_FAILURE() << "no answer: " << qPrintable(reply.errorName()) << " " << qPrintable(reply.errorMessage());
        return false;
    }
    return reply.arguments().constFirst().toBool();
}

class HelperServiceTest : public ::testing::Test {
protected:
    // The bus, with the helper activatable on `tree` and its extra `arguments`, in `session`.
    void startBus(const QStringList &arguments = {}, const QMap<QString, QString> &session = kNoSession)
    {
        helper = std::make_unique<HelperOnPrivateBus>(tree, arguments, session);
        ASSERT_TRUE(helper->isReady()) << qPrintable(helper->errorString());
        island = helper->island();
    }

    SysfsTree tree;
    std::unique_ptr<HelperOnPrivateBus> helper;
    QDBusConnection island{QString()};
};

TEST_F(HelperServiceTest, FirstCallStartsTheHelper)
{
    tree.addBacklight(kPanel, "raw", 1000, 500);
    startBus();
    EXPECT_FALSE(helperRunning(island));
    EXPECT_TRUE(answer(callHelper(island, QStringLiteral("IsScreenBrightnessAvailable"))));
    EXPECT_TRUE(helperRunning(island));
}

struct LevelCase {
    const char *method;
    const char *subsystem;
    const char *device;
    double level;
    bool done;
    QByteArray written; // the brightness file afterwards
};

TEST_F(HelperServiceTest, ReadsAndSetsLevelsThroughSysfs)
{
    tree.addBacklight(kPanel, "raw", 1000, 500);
    tree.addLed(kKeyboard, 3, 1);
    startBus();

    const Reading screen = reading(callHelper(island, QStringLiteral("CurrentScreenBrightness")));
    EXPECT_TRUE(screen.present);
    EXPECT_DOUBLE_EQ(screen.level, 0.5);
    const Reading keyboard = reading(callHelper(island, QStringLiteral("CurrentKeyboardBrightness")));
    EXPECT_TRUE(keyboard.present);
    EXPECT_DOUBLE_EQ(keyboard.level, 1.0 / 3.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const LevelCase cases[] = {
        {"SetScreenBrightness", "backlight", "intel_backlight", 0.25, true, "250"},
        {"SetScreenBrightness", "backlight", "intel_backlight", 0.3337, true, "334"},
        {"SetScreenBrightness", "backlight", "intel_backlight", 1.7, true, "1000"},
        {"SetScreenBrightness", "backlight", "intel_backlight", -0.2, true, "0"},
        {"SetScreenBrightness", "backlight", "intel_backlight", nan, false, "untouched"},
        {"SetScreenBrightness", "backlight", "intel_backlight", -inf, false, "untouched"},
        {"SetKeyboardBrightness", "leds", "tpacpi::kbd_backlight", 0.5, true, "2"},
        {"SetKeyboardBrightness", "leds", "tpacpi::kbd_backlight", 1.7, true, "3"},
        {"SetKeyboardBrightness", "leds", "tpacpi::kbd_backlight", -0.2, true, "0"},
        {"SetKeyboardBrightness", "leds", "tpacpi::kbd_backlight", nan, false, "untouched"},
    };
    for (const LevelCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.method << "(" << c.level << ")");
        const QString subsystem = QString::fromLatin1(c.subsystem), device = QString::fromLatin1(c.device);
        tree.setBrightness(subsystem, device, "untouched");
        EXPECT_EQ(answer(callHelper(island, QString::fromLatin1(c.method), {c.level})), c.done);
        EXPECT_EQ(tree.brightness(subsystem, device), c.written);
    }
}

struct DeviceChoiceCase {
    const char *name;
    QList<std::tuple<const char *, const char *, uint, uint>> devices; // name, type, max, level
    double level;
    const char *chosen;
};

TEST_F(HelperServiceTest, PrefersFirmwareThenPlatformThenRawBacklight)
{
    const DeviceChoiceCase cases[] = {
        {"all three", {{"intel_backlight", "raw", 1000, 500}, {"dell_backlight", "platform", 15, 3},
                       {"acpi_video0", "firmware", 100, 30}}, 0.3, "acpi_video0"},
        {"platform and raw", {{"intel_backlight", "raw", 1000, 500}, {"dell_backlight", "platform", 15, 3}}, 0.2,
         "dell_backlight"},
        {"two raw ones: by name", {{"radeon_bl1", "raw", 10, 1}, {"amdgpu_bl0", "raw", 255, 51}}, 0.2,
         "amdgpu_bl0"},
    };
    for (const DeviceChoiceCase &c : cases) {
        SCOPED_TRACE(c.name);
        SysfsTree fixture;
        for (const auto &[name, type, max, level] : c.devices)
            fixture.addBacklight(QString::fromLatin1(name), type, max, level);
        HelperOnPrivateBus caseHelper(fixture);
        ASSERT_TRUE(caseHelper.isReady()) << qPrintable(caseHelper.errorString());
        const QDBusConnection client = caseHelper.island();

        const Reading now = reading(callHelper(client, QStringLiteral("CurrentScreenBrightness")));
        EXPECT_TRUE(now.present);
        EXPECT_DOUBLE_EQ(now.level, c.level);
        EXPECT_TRUE(answer(callHelper(client, QStringLiteral("SetScreenBrightness"), {1.0})));
        for (const auto &[name, type, max, level] : c.devices) {
            const QString device = QString::fromLatin1(name);
            const bool chosen = device == QLatin1String(c.chosen);
            EXPECT_EQ(fixture.brightness(kBacklight, device), QByteArray::number(chosen ? max : level))
                << qPrintable(device);
        }
    }
}

TEST_F(HelperServiceTest, WithoutDevicesEverythingIsUnavailable)
{
    tree.addLed(QStringLiteral("input3::capslock"), 1, 0); // a LED, but not the keyboard's backlight
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.isRunning()) << qPrintable(xvfb.errorString());
    // Without a backlight device the screen falls back to the X server's backlight property:
    // not there without a display, nor on an X server whose outputs have none.
    for (const QString &display : {QString(), xvfb.displayName()}) {
        SCOPED_TRACE(display.isEmpty() ? "no display" : "X display without a backlight property");
        startBus({}, {{QStringLiteral("DISPLAY"), display}, {QStringLiteral("XDG_SESSION_TYPE"), QString()}});
        EXPECT_FALSE(answer(callHelper(island, QStringLiteral("IsKeyboardBrightnessAvailable"))));
        const Reading keyboard = reading(callHelper(island, QStringLiteral("CurrentKeyboardBrightness")));
        EXPECT_FALSE(keyboard.present);
        EXPECT_EQ(keyboard.level, 0.0);
        EXPECT_FALSE(answer(callHelper(island, QStringLiteral("SetKeyboardBrightness"), {0.5})));
        EXPECT_EQ(tree.brightness(kLeds, QStringLiteral("input3::capslock")), "0");

        EXPECT_FALSE(answer(callHelper(island, QStringLiteral("IsScreenBrightnessAvailable"))));
        EXPECT_FALSE(reading(callHelper(island, QStringLiteral("CurrentScreenBrightness"))).present);
        EXPECT_FALSE(answer(callHelper(island, QStringLiteral("SetScreenBrightness"), {0.5})));
        stopHelper(island);
    }
}

TEST_F(HelperServiceTest, UntrustedEnsureAnswersHalfASecondLaterAndServesMeanwhile)
{
    tree.addBacklight(kPanel, "raw", 1000, 500);
    const QMap<QString, QString> wayland{{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")},
                                         {QStringLiteral("DISPLAY"), QString()}};
    // With a wait that outlasts the test, the order of the answers is the helper's and not
    // the machine's: the ensure is still owed once a later call has been answered (the
    // helper answers on one connection, in order).
    startBus({QStringLiteral("--trust-recheck-delay"), QStringLiteral("600000")}, wayland);
    ASSERT_TRUE(answer(callHelper(island, QStringLiteral("IsScreenBrightnessAvailable")))); // started
    QDBusPendingCall ensure = island.asyncCall(helperCall(QStringLiteral("EnsureAccessibilityAuthorization"), {false}));
    EXPECT_TRUE(reading(callHelper(island, QStringLiteral("CurrentScreenBrightness"))).present);
    EXPECT_FALSE(ensure.isFinished()) << "the untrusted caller was answered without the wait";
    stopHelper(island);

    // The helper as shipped: after its wait the answer comes, and it is no.
    startBus({}, wayland);
    EXPECT_FALSE(answer(callHelper(island, QStringLiteral("EnsureAccessibilityAuthorization"), {false})));
}

struct TrustCase {
    const char *name;
    const char *sessionType;
    enum { NoDisplay, Xvfb, DeadDisplay } display;
    bool trusted;
};

TEST_F(HelperServiceTest, TrustFollowsTheSession)
{
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.isRunning()) << qPrintable(xvfb.errorString());
    const TrustCase cases[] = {
        {"x11 session", "x11", TrustCase::NoDisplay, true},
        {"wayland session, even with an X display", "wayland", TrustCase::Xvfb, false},
        {"no session type, X display answers", "", TrustCase::Xvfb, true},
        {"no session type, X display does not answer", "", TrustCase::DeadDisplay, false},
        {"nothing", "", TrustCase::NoDisplay, false},
    };
    for (const TrustCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString display = c.display == TrustCase::Xvfb          ? xvfb.displayName()
                                : c.display == TrustCase::DeadDisplay ? QStringLiteral(":4093")
                                                                      : QString();
        // A trusted caller is answered at once: its helper's wait for the untrusted would
        // outlast the call's own time-out.
        const QStringList arguments = c.trusted
                                          ? QStringList{QStringLiteral("--trust-recheck-delay"), QStringLiteral("600000")}
                                          : QStringList{};
        startBus(arguments, {{QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(c.sessionType)},
                             {QStringLiteral("DISPLAY"), display}});
        EXPECT_EQ(answer(callHelper(island, QStringLiteral("IsAccessibilityAuthorized"))), c.trusted);
        // The prompt has no reply and changes nothing.
        EXPECT_TRUE(island.send(helperCall(QStringLiteral("RequestAccessibilityAuthorization"))));
        EXPECT_EQ(answer(callHelper(island, QStringLiteral("EnsureAccessibilityAuthorization"), {true})), c.trusted);
        stopHelper(island);
    }
}

TEST_F(HelperServiceTest, KilledHelperIsStartedAgainByTheNextCall)
{
    tree.addBacklight(kPanel, "raw", 1000, 500);
    startBus();
    ASSERT_TRUE(answer(callHelper(island, QStringLiteral("IsScreenBrightnessAvailable"))));
    const pid_t first = helperProcess(island);
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(pumpEventsUntil([&] { return !helperRunning(island); }, 120'000, DeferredDeletes::run));

    EXPECT_DOUBLE_EQ(reading(callHelper(island, QStringLiteral("CurrentScreenBrightness"))).level, 0.5);
    const pid_t second = helperProcess(island);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
}

TEST_F(HelperServiceTest, IdleHelperLeavesOnlyOnceItsRepliesAreSent)
{
    tree.addBacklight(kPanel, "raw", 1000, 500);
    startBus({QStringLiteral("--idle-timeout"), QStringLiteral("100")},
             {{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("tty")}, {QStringLiteral("DISPLAY"), QString()}});
    // The delayed answer takes longer than the idle time: it must still come.
    EXPECT_FALSE(answer(callHelper(island, QStringLiteral("EnsureAccessibilityAuthorization"), {false})));
    EXPECT_TRUE(pumpEventsUntil([&] { return !helperRunning(island); }, 120'000, DeferredDeletes::run)) << "the idle helper stays";
    // And the next call brings it back.
    EXPECT_TRUE(answer(callHelper(island, QStringLiteral("IsScreenBrightnessAvailable"))));
}

TEST_F(HelperServiceTest, ACallThatMeetsTheIdleExitIsStillAnswered)
{
    tree.addBacklight(kPanel, "raw", 1000, 500);
    startBus({QStringLiteral("--idle-timeout"), QStringLiteral("300")},
             {{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("tty")}, {QStringLiteral("DISPLAY"), QString()}});
    ASSERT_TRUE(answer(callHelper(island, QStringLiteral("IsScreenBrightnessAvailable"))));
    const pid_t helper = helperProcess(island);
    ASSERT_GT(helper, 0);
    // The helper is held still past its idle time with a call waiting for it, so on waking
    // it gives its name up with that call already on its way in: the call's answer comes
    // later (not trusted here), and the helper must not leave before sending it.
    ::kill(helper, SIGSTOP);
    if (helperProcess(island) != helper) {
        ::kill(helper, SIGCONT);
        FAIL() << "the helper left before it could be held";
    }
    QDBusPendingCall ensure = island.asyncCall(helperCall(QStringLiteral("EnsureAccessibilityAuthorization"), {false}));
    QTest::qWait(600); // the helper's idle time passes on its real clock while it is held
    ::kill(helper, SIGCONT);
    ensure.waitForFinished();
    EXPECT_FALSE(answer(ensure.reply()));
    EXPECT_TRUE(pumpEventsUntil([&] { return !helperRunning(island); }, 120'000, DeferredDeletes::run)) << "the idle helper stays";
}

struct RefusalCase {
    const char *method;
    QStringList arguments; // dbus-send's typed arguments
};

TEST_F(HelperServiceTest, OtherProgramsAreRefused)
{
    tree.addBacklight(kPanel, "raw", 1000, 500);
    startBus();
    const RefusalCase cases[] = {
        {"CurrentScreenBrightness", {}},
        {"SetScreenBrightness", {QStringLiteral("double:0.9")}},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.method);
        QProcess rogue;
        rogue.start(QStringLiteral("dbus-send"),
                    QStringList{QStringLiteral("--bus=") + helper->bus().address(), QStringLiteral("--print-reply"),
                                QStringLiteral("--dest=") + helper::serviceName, helper::objectPath,
                                helper::interfaceName + u'.' + QString::fromLatin1(c.method)}
                        + c.arguments);
        ASSERT_TRUE(rogue.waitForFinished(120'000));
        EXPECT_NE(rogue.exitCode(), 0);
        EXPECT_TRUE(rogue.readAllStandardError().contains("org.freedesktop.DBus.Error.AccessDenied"));
    }
    EXPECT_EQ(tree.brightness(kBacklight, kPanel), "500");
    // The island itself is still served.
    EXPECT_TRUE(reading(callHelper(island, QStringLiteral("CurrentScreenBrightness"))).present);
}

} // namespace HelperServiceTests

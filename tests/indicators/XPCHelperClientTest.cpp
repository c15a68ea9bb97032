// The helper-service client against a private dbus-daemon. The helper's side is played by
// the test: a service of its own under the helper's bus name whose answers, delays and
// departures the test controls, or an activation file whose program never takes the name.
#include "helper/HelperServiceNames.h"
#include "indicators/XPCHelperClient.h"
#include "platform/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "tests/support/DBusDaemon.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/PumpEvents.h"

#include <QDBusVirtualObject>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>

namespace XPCHelperClientTests {

using namespace std::chrono_literals;

// The interface declaration both programs are built from: each method's in and out signature.
struct DeclaredMethod {
    QString in;
    QString out;
};

QHash<QString, DeclaredMethod> declaredMethods()
{
    // From the source tree, whatever the build's working folder (__FILE__ may be relative).
    const QString path = QStringLiteral(PELMORA_HELPER_INTERFACE_XML);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, DeclaredMethod> methods;
    QString method;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"method") {
            method = xml.attributes().value(QStringLiteral("name")).toString();
            methods.insert(method, {});
        } else if (xml.name() == u"arg" && !method.isEmpty()) {
            DeclaredMethod &m = methods[method];
            (xml.attributes().value(QStringLiteral("direction")) == u"in" ? m.in : m.out) += xml.attributes().value(QStringLiteral("type"));
        }
    }
    return methods;
}

QString signatureOf(const QVariantList &arguments)
{
    QString signature;
    for (const QVariant &a : arguments)
        signature += a.typeId() == QMetaType::Bool     ? QStringLiteral("b")
                     : a.typeId() == QMetaType::Double ? QStringLiteral("d")
                                                       : QStringLiteral("?");
    return signature;
}

// The helper as the test plays it. Replies with the scripted arguments of the method (an
// error reply when none are scripted), or holds every call while `hold` is set.
class FakeHelperService final : public QDBusVirtualObject {
public:
    explicit FakeHelperService(QDBusConnection connection) : m_connection(std::move(connection)) {}

    bool start()
    {
        return m_connection.registerVirtualObject(helper::objectPath, this)
               && m_connection.registerService(helper::serviceName);
    }
    // The helper leaving when idle gives its name up first; what it holds it still answers.
    void leave() { m_connection.unregisterService(helper::serviceName); }
    // The helper crashes: its whole connection goes (with the last handle to it).
    void crash()
    {
        const QString name = m_connection.name();
        m_connection = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }

    void answerHeld()
    {
        for (const QDBusMessage &call : std::exchange(held, {}))
            reply(call);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        calls.append(message);
        message.setDelayedReply(true);
        if (hold)
            held.append(message);
        else
            reply(message);
        return true;
    }

    QHash<QString, QVariantList> answers;
    bool hold = false;
    QList<QDBusMessage> calls;
    QList<QDBusMessage> held;

private:
    void reply(const QDBusMessage &call)
    {
        const auto answer = answers.constFind(call.member());
        m_connection.send(answer == answers.cend()
                              ? call.createErrorReply(QStringLiteral("org.pelmora.Test.Refused"), QStringLiteral("no"))
                              : call.createReply(*answer));
    }

    QDBusConnection m_connection;
};

QString text(TrustAnswer a)
{
    return a == TrustAnswer::trusted ? QStringLiteral("trusted")
           : a == TrustAnswer::notTrusted ? QStringLiteral("not trusted")
                                          : QStringLiteral("failed");
}
QString text(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
QString text(std::optional<double> level)
{
    return level ? QString::number(*level) : QStringLiteral("none");
}

using Answer = std::function<void(QString)>;
using Call = std::function<void(XPCHelperClient &, Answer)>;

// Every call the client offers, each answering as text.
const QList<std::pair<QString, Call>> &everyCall()
{
    static const QList<std::pair<QString, Call>> calls = {
        {"isAccessibilityAuthorized (three outcomes)",
         [](XPCHelperClient &c, Answer a) { c.isAccessibilityAuthorized([a](TrustAnswer t) { a(text(t)); }); }},
        {"isAccessibilityAuthorized", [](XPCHelperClient &c, Answer a) {
             c.isAccessibilityAuthorized([a](bool b) { a(text(b)); });
         }},
        {"ensureAccessibilityAuthorization (three outcomes)", [](XPCHelperClient &c, Answer a) {
             c.ensureAccessibilityAuthorization(true, [a](TrustAnswer t) { a(text(t)); });
         }},
        {"ensureAccessibilityAuthorization", [](XPCHelperClient &c, Answer a) {
             c.ensureAccessibilityAuthorization(false, [a](bool b) { a(text(b)); });
         }},
        {"currentScreenBrightness", [](XPCHelperClient &c, Answer a) {
             c.currentScreenBrightness([a](std::optional<double> l) { a(text(l)); });
         }},
        {"setScreenBrightness", [](XPCHelperClient &c, Answer a) { c.setScreenBrightness(0.5, [a](bool b) { a(text(b)); }); }},
        {"currentKeyboardBrightness", [](XPCHelperClient &c, Answer a) {
             c.currentKeyboardBrightness([a](std::optional<double> l) { a(text(l)); });
         }},
        {"setKeyboardBrightness", [](XPCHelperClient &c, Answer a) {
             c.setKeyboardBrightness(0.5, [a](bool b) { a(text(b)); });
         }},
    };
    return calls;
}

// What one call answered, and how often.
struct Outcome {
    QStringList answers;
    bool callReturned = false;
    bool answeredInsideTheCall = false;
    bool answeredOffTheGuiThread = false;
};

void start(XPCHelperClient &client, const Call &call, Outcome &outcome)
{
    call(client, [&outcome](QString answer) {
        outcome.answers.append(answer);
        outcome.answeredInsideTheCall |= !outcome.callReturned;
        outcome.answeredOffTheGuiThread |= QThread::currentThread() != qApp->thread();
    });
    outcome.callReturned = true;
}

struct HelperClient : ::testing::Test {
    std::unique_ptr<DBusDaemon> bus;
    pelmora::NotificationCenter notifications;
    ManualClock clock;
    QObject observer;
    QList<bool> posted; // "granted" of every trust notification

    HelperClient()
    {
        notifications.observe(NotificationNames::accessibilityAuthorizationChanged, &observer,
                              [this](const pelmora::Notification &n) {
                                  posted.append(n.userInfo.value(QStringLiteral("granted")).toBool());
                              });
    }

    void startBus(const QStringList &serviceDirectories = {})
    {
        bus = std::make_unique<DBusDaemon>(serviceDirectories);
        ASSERT_TRUE(bus->isRunning()) << bus->errorString().toStdString();
    }

    std::unique_ptr<FakeHelperService> startService()
    {
        auto service = std::make_unique<FakeHelperService>(bus->connect(QStringLiteral("helper")));
        EXPECT_TRUE(service->start());
        return service;
    }

    std::unique_ptr<XPCHelperClient> makeClient()
    {
        return std::make_unique<XPCHelperClient>(bus->connect(QStringLiteral("island")), &notifications, &clock);
    }

    // The answer of one call that the bus carries to its end.
    QString ask(XPCHelperClient &client, const Call &call)
    {
        Outcome outcome;
        start(client, call, outcome);
        if (!pumpEventsUntil([&] { return !outcome.answers.isEmpty(); }, 120'000, DeferredDeletes::run))
            return QStringLiteral("(no answer)");
        return outcome.answers.constFirst();
    }

    // Lets posted notifications arrive.
    static void turn() { drainEventLoop(); }
};

TEST_F(HelperClient, EachCallReachesItsDeclaredMethodAndReadsTheReply)
{
    struct Case {
        const char *name;
        QString method;
        std::optional<QVariantList> reply; // none: an error reply
        Call call;
        QVariantList sent;
        QString expected;
        bool declaredReply = true; // the reply is what the declaration says the helper sends
    };
    const QList<Case> cases = {
        {"trusted", "IsAccessibilityAuthorized", QVariantList{true}, everyCall()[0].second, {}, "trusted"},
        {"not trusted", "IsAccessibilityAuthorized", QVariantList{false}, everyCall()[0].second, {}, "not trusted"},
        {"plain trusted", "IsAccessibilityAuthorized", QVariantList{true}, everyCall()[1].second, {}, "true"},
        {"ensure with the prompt", "EnsureAccessibilityAuthorization", QVariantList{true}, everyCall()[2].second,
         {true}, "trusted"},
        {"ensure without the prompt", "EnsureAccessibilityAuthorization", QVariantList{false},
         everyCall()[3].second, {false}, "false"},
        {"screen level", "CurrentScreenBrightness", QVariantList{true, 0.42}, everyCall()[4].second, {}, "0.42"},
        {"screen without a level", "CurrentScreenBrightness", QVariantList{false, 0.0}, everyCall()[4].second, {},
         "none"},
        {"screen set", "SetScreenBrightness", QVariantList{true}, everyCall()[5].second, {0.5}, "true"},
        {"keyboard level", "CurrentKeyboardBrightness", QVariantList{true, 0.25}, everyCall()[6].second, {}, "0.25"},
        {"keyboard set refused", "SetKeyboardBrightness", QVariantList{false}, everyCall()[7].second, {0.5},
         "false"},
        // Replies that are not what the declaration promises count as failures.
        {"an error reply", "CurrentKeyboardBrightness", std::nullopt, everyCall()[6].second, {}, "none", false},
        {"a level without its presence flag", "CurrentScreenBrightness", QVariantList{0.42}, everyCall()[4].second,
         {}, "none", false},
        {"an empty reply to a set", "SetScreenBrightness", QVariantList{}, everyCall()[5].second, {0.5}, "false",
         false},
        {"a trust reply of the wrong type", "IsAccessibilityAuthorized", QVariantList{QStringLiteral("yes")},
         everyCall()[0].second, {}, "failed", false},
    };
    const QHash<QString, DeclaredMethod> declared = declaredMethods();
    ASSERT_FALSE(declared.isEmpty());

    startBus();
    auto service = startService();
    auto client = makeClient();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service->answers.clear();
        if (c.reply)
            service->answers.insert(c.method, *c.reply);
        EXPECT_EQ(ask(*client, c.call), c.expected);

        ASSERT_FALSE(service->calls.isEmpty());
        const QDBusMessage received = service->calls.takeLast();
        EXPECT_EQ(received.member(), c.method);
        EXPECT_EQ(received.path(), helper::objectPath);
        EXPECT_EQ(received.interface(), helper::interfaceName);
        EXPECT_EQ(received.arguments(), c.sent);
        ASSERT_TRUE(declared.contains(c.method));
        EXPECT_EQ(received.signature(), declared.value(c.method).in);
        if (c.declaredReply) {
            EXPECT_EQ(signatureOf(*c.reply), declared.value(c.method).out);
        }
    }
}

TEST_F(HelperClient, TrustChangesArePostedFirstAlwaysThenOnlyOnChange)
{
    startBus();
    auto service = startService();
    auto client = makeClient();
    struct Step {
        std::optional<bool> reply; // none: the call fails
        bool ensure;
        QList<bool> postedSoFar;
    };
    const Step steps[] = {
        {false, false, {false}},      // the first answer posts even when it is "not trusted"
        {false, true, {false}},       // the same answer again posts nothing
        {std::nullopt, false, {false}}, // a failed call records nothing
        {true, true, {false, true}},  // a change posts
        {std::nullopt, true, {false, true}},
        {true, false, {false, true}}, // a failure in between did not forget the last answer
        {false, false, {false, true, false}},
    };
    int index = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(index++);
        const QString method = s.ensure ? QStringLiteral("EnsureAccessibilityAuthorization")
                                        : QStringLiteral("IsAccessibilityAuthorized");
        service->answers.clear();
        if (s.reply)
            service->answers.insert(method, {*s.reply});
        const QString answer = ask(*client, everyCall()[s.ensure ? 2 : 0].second);
        EXPECT_EQ(answer, !s.reply ? "failed" : *s.reply ? "trusted" : "not trusted");
        turn();
        EXPECT_EQ(posted, s.postedSoFar);
        EXPECT_EQ(client->lastKnownAuthorization(), s.postedSoFar.constLast());
    }
}

TEST_F(HelperClient, ACallWithoutAReplyWithinTwoSecondsFailsAndItsLateReplyIsIgnored)
{
    startBus();
    auto service = startService();
    auto client = makeClient();
    service->answers.insert(QStringLiteral("EnsureAccessibilityAuthorization"), {true});
    service->answers.insert(QStringLiteral("CurrentScreenBrightness"), {true, 0.5});
    service->hold = true;

    Outcome trust;
    Outcome level;
    start(*client, everyCall()[2].second, trust);
    start(*client, everyCall()[4].second, level);
    ASSERT_TRUE(pumpEventsUntil([&] { return service->held.size() == 2; }, 120'000, DeferredDeletes::run));

    clock.advance(1999ms);
    EXPECT_TRUE(trust.answers.isEmpty());
    EXPECT_TRUE(level.answers.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(trust.answers, QStringList{"failed"});
    EXPECT_EQ(level.answers, QStringList{"none"});

    // The replies come after all. A later call's answer is behind them on the bus.
    service->answerHeld();
    service->hold = false;
    EXPECT_EQ(ask(*client, everyCall()[4].second), "0.5");
    turn();
    EXPECT_EQ(trust.answers.size(), 1);
    EXPECT_EQ(level.answers.size(), 1);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(client->lastKnownAuthorization(), std::nullopt);
}

TEST_F(HelperClient, CallsToAHelperThatCrashesFailAtOnceWhileOneLeavingWhenIdleStillAnswers)
{
    for (const bool crash : {true, false}) {
        SCOPED_TRACE(crash ? "the helper crashes" : "the helper leaves when idle");
        startBus();
        auto service = startService();
        auto client = makeClient();
        service->answers.insert(QStringLiteral("IsAccessibilityAuthorized"), {true});
        service->answers.insert(QStringLiteral("SetScreenBrightness"), {true});
        service->hold = true;

        Outcome trust;
        Outcome set;
        start(*client, everyCall()[0].second, trust);
        start(*client, everyCall()[5].second, set);
        ASSERT_TRUE(pumpEventsUntil([&] { return service->held.size() == 2; }, 120'000, DeferredDeletes::run));

        if (crash) {
            service->crash();
        } else {
            // As the helper leaves: the name first (so new calls start a new instance), then
            // the answers to what it was sent before.
            service->leave();
            service->answerHeld();
        }
        // Well before any timeout: the clock stands still, and the bus's own is two real seconds.
        EXPECT_TRUE(pumpEventsUntil([&] { return !trust.answers.isEmpty() && !set.answers.isEmpty(); }, 120'000, DeferredDeletes::run));
        EXPECT_EQ(trust.answers, QStringList{crash ? "failed" : "trusted"});
        EXPECT_EQ(set.answers, QStringList{crash ? "false" : "true"});

        auto next = startService();
        next->answers.insert(QStringLiteral("IsAccessibilityAuthorized"), {true});
        EXPECT_EQ(ask(*client, everyCall()[0].second), "trusted");
        EXPECT_EQ(next->calls.size(), 1);
        turn();
        EXPECT_EQ(posted, QList<bool>{true});
        posted.clear();
        client.reset();
        next.reset();
        service.reset();
        bus.reset();
    }
}

// A helper the bus cannot start (its activation file names a program that is not there, as
// after an install under another prefix) or that no activation file names: said once, on by
// default, with the bus's reason and what to do; the calls fail as any failed call.
TEST_F(HelperClient, AHelperThatCannotBeStartedIsSaidOnceWithWhatToDo)
{
    QTemporaryDir services;
    ASSERT_TRUE(services.isValid());
    {
        QFile file(services.filePath(QStringLiteral("helper.service")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[D-BUS Service]\nName=" + helper::serviceName.toUtf8() + "\nExec="
                   + services.filePath(QStringLiteral("libexec/pelmora-island/pelmora-island-helper")).toUtf8()
                   + "\n");
    }
    for (const bool activationFile : {true, false}) {
        SCOPED_TRACE(activationFile ? "a missing program" : "no activation file");
        startBus(activationFile ? QStringList{services.path()} : QStringList{});
        auto client = makeClient();
        DiagnosticsRecorder log;
        for (int round = 0; round < 2; ++round) {
            QList<Outcome> outcomes(everyCall().size());
            for (qsizetype i = 0; i < everyCall().size(); ++i)
                start(*client, everyCall()[i].second, outcomes[i]);
            ASSERT_TRUE(pumpEventsUntil(
                [&] { return std::ranges::all_of(outcomes, [](const Outcome &o) { return !o.answers.isEmpty(); }); },
                120'000, DeferredDeletes::run));
        }
        ASSERT_EQ(log.shown.size(), 1) << log.shown.join(QLatin1Char('\n')).toStdString();
        const QString said = log.shown.constFirst();
        EXPECT_TRUE(said.contains(activationFile ? QLatin1String("org.freedesktop.DBus.Error.Spawn.")
                                                 : QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QLatin1String("cmake --install"))) << said.toStdString();
    }
}

TEST_F(HelperClient, WithoutAHelperEveryCallFailsLaterAndNothingIsPosted)
{
    QTemporaryDir services;
    ASSERT_TRUE(services.isValid());
    const QString marker = services.filePath(QStringLiteral("started"));
    {
        // A helper the bus can start but that fails before it takes its name: it leaves a
        // mark, then exits with an error (the bus would wait for a program that exits cleanly).
        QFile file(services.filePath(QStringLiteral("helper.service")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[D-BUS Service]\nName=" + helper::serviceName.toUtf8() + "\nExec="
                   + QStandardPaths::findExecutable(QStringLiteral("mkdir")).toUtf8() + " " + marker.toUtf8() + " "
                   + services.filePath(QStringLiteral("missing/folder")).toUtf8() + "\n");
    }
    enum class Setup { nobodyOwnsTheName, theHelperCannotStart, noBusAtAll };
    for (const Setup setup : {Setup::nobodyOwnsTheName, Setup::theHelperCannotStart, Setup::noBusAtAll}) {
        SCOPED_TRACE(int(setup));
        std::unique_ptr<XPCHelperClient> client;
        if (setup == Setup::noBusAtAll) {
            client = std::make_unique<XPCHelperClient>(QDBusConnection(QStringLiteral("pelmora-test-no-bus")),
                                                       &notifications, &clock);
        } else {
            startBus(setup == Setup::theHelperCannotStart ? QStringList{services.path()} : QStringList{});
            client = makeClient();
        }
        // Building the client starts nothing: the helper runs only for a call.
        if (setup == Setup::theHelperCannotStart) {
            turn();
            EXPECT_FALSE(QFile::exists(marker));
        }

        QList<Outcome> outcomes(everyCall().size());
        for (qsizetype i = 0; i < everyCall().size(); ++i)
            start(*client, everyCall()[i].second, outcomes[i]);
        EXPECT_TRUE(pumpEventsUntil(
            [&] { return std::ranges::all_of(outcomes, [](const Outcome &o) { return !o.answers.isEmpty(); }); },
            120'000, DeferredDeletes::run));
        for (qsizetype i = 0; i < everyCall().size(); ++i) {
            SCOPED_TRACE(everyCall()[i].first.toStdString());
            ASSERT_EQ(outcomes[i].answers.size(), 1);
            EXPECT_TRUE(QStringList({"failed", "false", "none"}).contains(outcomes[i].answers.constFirst()))
                << outcomes[i].answers.constFirst().toStdString();
            EXPECT_FALSE(outcomes[i].answeredInsideTheCall);
            EXPECT_FALSE(outcomes[i].answeredOffTheGuiThread);
        }
        turn();
        EXPECT_TRUE(posted.isEmpty());
        EXPECT_EQ(client->lastKnownAuthorization(), std::nullopt);
        // The calls ask the bus to start the helper: it ran the program of the activation file.
        if (setup != Setup::noBusAtAll) {
            EXPECT_EQ(QFile::exists(marker), setup == Setup::theHelperCannotStart);
        }
        client.reset();
        bus.reset();
    }
}

} // namespace XPCHelperClientTests

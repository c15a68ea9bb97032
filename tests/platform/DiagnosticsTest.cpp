// What the diagnostic lines hand Qt's message handler by default and when asked for more:
// warnings, failures, security lines and notices on; routine lines only with the logging rule
// of their subsystem's category or --verbose. The subsystem comes from the writer's own folder.
#include "platform/Diagnostics.h"

#include "tests/support/CapturedStandardError.h"
#include "tests/support/ChildTestRun.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace DiagnosticsTests {

// The lines Qt's message handler is given while it lives (no sink installed), each as
// "category|type|message".
class HandlerCapture {
public:
    HandlerCapture() { m_previous = qInstallMessageHandler(&HandlerCapture::record); }
    ~HandlerCapture()
    {
        qInstallMessageHandler(m_previous);
        heard().clear();
    }
    QStringList lines() const { return heard(); }

private:
    static QStringList &heard()
    {
        static QStringList lines;
        return lines;
    }
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        static const char *const kTypes[] = {"debug", "warning", "critical", "fatal", "info"};
        heard().append(QStringLiteral("%1|%2|%3").arg(QString::fromUtf8(context.category),
                                                       QString::fromUtf8(kTypes[type]), message));
    }
    QtMessageHandler m_previous = nullptr;
};

struct Writer {
    const char *name;
    std::function<void()> write;
    const char *says;
    bool onByDefault;
    const char *type = "debug"; // the message type the handler is given
};

const Writer kWriters[] = {
    {"failure", [] { pelmora::diag::failure(QStringLiteral("disk gone")); }, "❌ disk gone", true, "critical"},
    {"warning", [] { pelmora::diag::warning(QStringLiteral("odd"), QStringLiteral("Tag")); }, "⚠️ [Tag] odd", true,
     "warning"},
    {"security", [] { pelmora::diag::security(QStringLiteral("lock taken")); }, "🔐 lock taken", true, "warning"},
    {"notice", [] { pelmora::diag::notice(QStringLiteral("no tray")); }, "no tray", true, "info"},
    {"plain warning", [] { pelmora::diag::plain(pelmora::diag::Level::warning, QStringLiteral("save failed")); },
     "save failed", true, "warning"},
    {"success", [] { pelmora::diag::success(QStringLiteral("bookmark made")); }, "✅ bookmark made", false},
    {"thumbnail", [] { pelmora::diag::thumbnail(QStringLiteral("tile drawn")); }, "🔍 tile drawn", false},
    {"sound", [] { pelmora::diag::sound(QStringLiteral("beep")); }, "🔊 beep", false},
    {"persistence", [] { pelmora::diag::persistence(QStringLiteral("loaded")); }, "📦 loaded", false},
    {"plain", [] { pelmora::diag::plain(QStringLiteral("progress")); }, "progress", false},
    {"routine security line",
     [] { pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Security, QStringLiteral("access")); },
     "🔐 access", false},
};

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment's rules come last and cannot be undone here.
        if (qEnvironmentVariableIsSet("QT_LOGGING_RULES") || qEnvironmentVariableIsSet("QT_LOGGING_CONF"))
            GTEST_SKIP() << "logging rules come from the environment";
    }
    void TearDown() override
    {
        pelmora::diag::setVerbose(false);
        QLoggingCategory::setFilterRules(QString());
    }

    // Each writer's line as the message handler is given it, with this file's category and
    // the line's type, or nothing when it wrote nothing.
    static void expectWritten(const std::function<bool(const Writer &)> &on)
    {
        for (const Writer &writer : kWriters) {
            SCOPED_TRACE(writer.name);
            HandlerCapture capture;
            writer.write();
            const QString line = QStringLiteral("pelmora.platform|%1|%2")
                                     .arg(QString::fromUtf8(writer.type), QString::fromUtf8(writer.says));
            EXPECT_EQ(capture.lines(), on(writer) ? QStringList{line} : QStringList());
        }
    }
};

TEST_F(Diagnostics, RoutineLinesAreOffByDefault)
{
    expectWritten([](const Writer &writer) { return writer.onByDefault; });
}

TEST_F(Diagnostics, TheRuleOfTheCategoryOrVerboseTurnsThemOn)
{
    QLoggingCategory::setFilterRules(QStringLiteral("pelmora.*.debug=true"));
    expectWritten([](const Writer &) { return true; });

    // This file is the platform's: another subsystem's rule leaves it as it was.
    QLoggingCategory::setFilterRules(QStringLiteral("pelmora.shelf.debug=true"));
    expectWritten([](const Writer &writer) { return writer.onByDefault; });
    QLoggingCategory::setFilterRules(QStringLiteral("pelmora.platform.debug=true"));
    expectWritten([](const Writer &) { return true; });
    QLoggingCategory::setFilterRules(QString());

    pelmora::diag::setVerbose(true);
    EXPECT_TRUE(pelmora::diag::isOn(pelmora::diag::Level::debug, pelmora::diag::Subsystem::media));
    expectWritten([](const Writer &) { return true; });
    pelmora::diag::setVerbose(false);
    expectWritten([](const Writer &writer) { return writer.onByDefault; });
}

// A test's sink hears every line, on or off, with its level, and the message handler then nothing.
TEST_F(Diagnostics, ASinkHearsEveryLineWithItsLevel)
{
    QStringList heard;
    QList<pelmora::diag::Level> levels;
    HandlerCapture capture;
    const pelmora::diag::Sink previous = pelmora::diag::setSink([&](const QString &line, pelmora::diag::Level level) {
        heard.append(line);
        levels.append(level);
    });
    for (const Writer &writer : kWriters)
        writer.write();
    pelmora::diag::setSink(previous);
    ASSERT_EQ(heard.size(), std::size(kWriters));
    for (size_t i = 0; i < std::size(kWriters); ++i) {
        EXPECT_EQ(heard[qsizetype(i)], QString::fromUtf8(kWriters[i].says));
        EXPECT_EQ(levels[qsizetype(i)] != pelmora::diag::Level::debug, kWriters[i].onByDefault) << kWriters[i].name;
    }
    EXPECT_EQ(capture.lines(), QStringList());
}

// Without a handler of its own the program's warnings land on standard error, in the form
// QT_MESSAGE_PATTERN gives, where the desktop session's log and a terminal look; routine
// lines stay off. In a child, whose Qt reads the pattern at its start.
TEST(DiagnosticsStream, WarningsReachStandardErrorInTheSessionsPattern)
{
    if (!isEnvironmentTestChild()) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("<%{category} %{type}> %{message}"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QString());
        QString output;
        EXPECT_EQ(rerunCurrentTestWith(env, &output), 0) << qPrintable(output);
        return;
    }
    QTemporaryDir dir;
    CapturedStandardError standardError(dir.filePath(QStringLiteral("stderr")));
    pelmora::diag::warning(QStringLiteral("odd"), QStringLiteral("Tag"));
    pelmora::diag::failure(QStringLiteral("disk gone"));
    pelmora::diag::plain(QStringLiteral("routine"));
    EXPECT_EQ(QString::fromUtf8(standardError.restore()),
              QStringLiteral("<pelmora.platform warning> ⚠️ [Tag] odd\n<pelmora.platform critical> ❌ disk gone\n"));
}

TEST(DiagnosticsSubsystem, IsTheNearestFolderThatNamesOne)
{
    using pelmora::diag::Subsystem;
    const std::pair<const char *, Subsystem> cases[] = {
        {"/src/pelmora/shelf/ThumbnailService.cpp", Subsystem::shelf},
        {"/src/pelmora/platform/linux/camera/CameraModule.cpp", Subsystem::platform},
        {"/src/pelmora/indicators/battery/BatteryStatusViewModel.cpp", Subsystem::indicators},
        {"/src/pelmora/media/adapter/MprisFollower.cpp", Subsystem::media},
        {"/home/media/island/hub/FileIndex.cpp", Subsystem::hub}, // where the tree sits says nothing
        {"/src/pelmora/tests/media/MusicManagerTest.cpp", Subsystem::media},
        {"relative/elsewhere.cpp", Subsystem::shell},
        {"", Subsystem::shell},
    };
    for (const auto &[file, subsystem] : cases)
        EXPECT_EQ(pelmora::diag::subsystemOf(file), subsystem) << file;
}

// A child's failure is one line of ours: how it ended and the first thing it said, trimmed.
TEST(DiagnosticsChild, SaysHowItEndedAndItsFirstLine)
{
    QStringList heard;
    const pelmora::diag::Sink previous
        = pelmora::diag::setSink([&](const QString &line, pelmora::diag::Level) { heard.append(line); });
    pelmora::diag::childFailed(QStringLiteral("zip"), QStringLiteral("exit status 18"),
                               "\n   \n  zip warning: could not open for reading  \nsecond\n");
    pelmora::diag::childFailed(QStringLiteral("xdg-open"), QStringLiteral("exit status 4"), {}, QStringLiteral("Open"));
    pelmora::diag::childFailed(QStringLiteral("tool"), QStringLiteral("crashed"), QByteArray(1000, 'x'));
    pelmora::diag::setSink(previous);
    ASSERT_EQ(heard.size(), 3);
    EXPECT_EQ(heard[0], QStringLiteral("⚠️ zip failed (exit status 18): zip warning: could not open for reading"));
    EXPECT_EQ(heard[1], QStringLiteral("⚠️ [Open] xdg-open failed (exit status 4)"));
    EXPECT_LT(heard[2].size(), 400);
}

} // namespace DiagnosticsTests

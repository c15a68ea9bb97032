// Opening a file or a link, with xdg-open faked by a script: what
// the opener and the program it starts write never reaches our output; a failure is one line.
#include "platform/DesktopUrlOpener.h"

#include "platform/NativePath.h"
#include "platform/ProgramPaths.h"
#include "tests/support/CapturedStandardError.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/RecordingTool.h"
#include "tests/support/PumpEvents.h"

#include <QFile>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

namespace DesktopUrlOpenerTests {

TEST(DesktopUrlOpener, WhatTheOpenerSaysStaysOutOfOurOutput)
{
    struct Case {
        const char *name;
        const char *body;
        QUrl url;
        QStringList lines;
    };
    const Case cases[] = {
        {"no handler", "echo \"chatter\"; printf '  xdg-open: no method available for opening %s \\n2nd\\n' \"$1\" >&2; exit 3",
         QUrl(QStringLiteral("https://example.org/x")),
         {QStringLiteral("⚠️ [Open] xdg-open failed (exit status 3): xdg-open: no method available for opening "
                         "https://example.org/x")}},
        {"opened, the program chatters", "echo 'Gtk-Message: noise' >&2; exit 0",
         QUrl::fromLocalFile(QStringLiteral("/tmp/some file.txt")), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingTool xdgOpen(QStringLiteral("xdg-open"), c.body);

        DiagnosticsRecorder log;
        CapturedStandardError captured(xdgOpen.folder() + QStringLiteral("/stderr"));
        {
            pelmora::DesktopUrlOpener opener(xdgOpen.program());
            opener.open(c.url);
            // Ended: the script's first line is written and the process is gone.
            const bool ended = pumpEventsUntil(
                [&] { return xdgOpen.ran() && opener.findChildren<QObject *>().isEmpty(); }, 120'000, DeferredDeletes::run);
            EXPECT_TRUE(ended);
        }
        const QByteArray passedThrough = captured.restore();
        EXPECT_EQ(QString::fromUtf8(xdgOpen.arguments()),
                  (c.url.isLocalFile() ? c.url.toLocalFile() : QString::fromUtf8(c.url.toEncoded())) + QChar(0));
        EXPECT_EQ(log.lines, c.lines);
        EXPECT_EQ(passedThrough, QByteArray());
    }
}

// On a Chinese desktop the reason the window shows is in Chinese; what the opener itself
// said stays in its words, and our log line in English.
TEST(DesktopUrlOpener, TheReasonShownIsInTheLanguageShown)
{
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral("pelmora-island_zh_CN"), pelmora::programDataPath(QStringLiteral("translations"))));
    QCoreApplication::installTranslator(&chinese);
    const RecordingTool xdgOpen(QStringLiteral("xdg-open"), "echo 'no method available' >&2; exit 3");
    QString why;
    DiagnosticsRecorder log;
    {
        pelmora::DesktopUrlOpener opener(xdgOpen.program());
        QObject::connect(&opener, &pelmora::DesktopUrlOpener::openFailed, [&](const QUrl &, const QString &reason) { why = reason; });
        opener.open(QUrl(QStringLiteral("https://example.org/x")));
        EXPECT_TRUE(pumpEventsUntil([&] { return !why.isEmpty(); }, 120'000, DeferredDeletes::run));
    }
    QCoreApplication::removeTranslator(&chinese);
    EXPECT_EQ(why, QStringLiteral("xdg-open 失败（退出状态 3）：no method available"));
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("⚠️ [Open] xdg-open failed (exit status 3): no method available")});
}

// The opener found on PATH, as the program finds it, is handed each file by the bytes its
// name has on the disk, whatever they are.
TEST(DesktopUrlOpener, AFileReachesTheOpenerByItsBytes)
{
    ForeignNamesFolder files;
    const RecordingTool xdgOpen(QStringLiteral("xdg-open"));

    for (const ForeignName &name : foreignNames()) {
        SCOPED_TRACE(name.what);
        const QString file = writeNamedFile(files.path(), name.name + ".txt", "contents");
        ASSERT_FALSE(file.isEmpty());
        xdgOpen.forget();
        DiagnosticsRecorder log;
        pelmora::DesktopUrlOpener opener;
        opener.open(pelmora::fileUrl(file));
        ASSERT_TRUE(pumpEventsUntil([&] { return xdgOpen.ran() && opener.findChildren<QObject *>().isEmpty(); },
                                    120'000, DeferredDeletes::run));
        EXPECT_EQ(xdgOpen.arguments(), QFile::encodeName(files.path()) + '/' + name.name + ".txt" + '\0');
        EXPECT_EQ(log.lines, QStringList());
    }
}

} // namespace DesktopUrlOpenerTests

// Opening a file or a link through QDesktopServices, with xdg-open faked by a script: what
// the opener and the program it starts write never reaches our output; a failure is one line.
#include "platform/DesktopUrlOpener.h"

#include "tests/support/CapturedStandardError.h"
#include "tests/support/DiagnosticsRecorder.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
        QTemporaryDir tools;
        const QString program = tools.filePath(QStringLiteral("xdg-open"));
        const QString ran = tools.filePath(QStringLiteral("ran"));
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QByteArray("#!/bin/sh\nprintf '%s' \"$1\" > '") + QFile::encodeName(ran) + "'\n" + c.body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        DiagnosticsRecorder log;
        CapturedStandardError captured(tools.filePath(QStringLiteral("stderr")));
        {
            pelmora::DesktopUrlOpener opener(program);
            opener.install();
            EXPECT_TRUE(QDesktopServices::openUrl(c.url));
            // Ended: the script's first line is written and the process is gone.
            const bool ended = QTest::qWaitFor(
                [&] { return QFile::exists(ran) && opener.findChildren<QObject *>().isEmpty(); }, 120'000);
            EXPECT_TRUE(ended);
        }
        const QByteArray passedThrough = captured.restore();
        QFile ranFile(ran);
        ASSERT_TRUE(ranFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(ranFile.readAll()),
                  c.url.isLocalFile() ? c.url.toLocalFile() : QString::fromUtf8(c.url.toEncoded()));
        EXPECT_EQ(log.lines, c.lines);
        EXPECT_EQ(passedThrough, QByteArray());
    }
}

} // namespace DesktopUrlOpenerTests

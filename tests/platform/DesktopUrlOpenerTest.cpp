// Opening a file or a link through QDesktopServices, with xdg-open faked by a script: what
// the opener and the program it starts write never reaches our output; a failure is one line.
#include "platform/DesktopUrlOpener.h"

#include "platform/NativePath.h"
#include "tests/support/CapturedStandardError.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/ScopedEnvironmentVariable.h"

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

// The opener found on PATH, as the program finds it, is handed each file by the bytes its
// name has on the disk, whatever they are.
TEST(DesktopUrlOpener, AFileReachesTheOpenerByItsBytes)
{
    QTemporaryDir tools, files;
    const QString ran = tools.filePath(QStringLiteral("ran"));
    QFile script(tools.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Every argument, each ended by a NUL: a name may hold a line feed.
    script.write(QByteArray("#!/bin/sh\nprintf '%s\\0' \"$@\" > '") + QFile::encodeName(ran) + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ScopedEnvironmentVariable path("PATH", QFile::encodeName(tools.path()) + ":/usr/bin:/bin");

    for (const ForeignName &name : foreignNames()) {
        SCOPED_TRACE(name.what);
        const QString file = writeNamedFile(files.path(), name.name + ".txt", "contents");
        ASSERT_FALSE(file.isEmpty());
        QFile::remove(ran);
        DiagnosticsRecorder log;
        pelmora::DesktopUrlOpener opener;
        opener.install();
        EXPECT_TRUE(QDesktopServices::openUrl(pelmora::fileUrl(file)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(ran) && opener.findChildren<QObject *>().isEmpty(); },
                                    120'000));
        QFile ranFile(ran);
        ASSERT_TRUE(ranFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(ranFile.readAll(), QFile::encodeName(files.path()) + '/' + name.name + ".txt" + '\0');
        EXPECT_EQ(log.lines, QStringList());
    }
}

} // namespace DesktopUrlOpenerTests

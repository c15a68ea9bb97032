// The desktop's share services with the tools faked by recording scripts on PATH, and no
// desktop portal on the test's private bus (so e-mail goes through xdg-email).
#include "platform/Clipboard.h"
#include "platform/NativePath.h"
#include "platform/ShareServices.h"

#include "tests/support/DBusDaemon.h"
#include "tests/support/CapturedStandardError.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/RecordingTool.h"
#include "tests/support/PumpEvents.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace DesktopShareServicesTests {

// The tests run the desktop's share services end to end: discover delivers the list, perform
// shares items, and the results are read from a recording script in place of xdg-email, from the
// diagnostics or from the clipboard. The script and the private bus are set up before the services
// are made, so that discovery meets them. Discovery and the e-mail tool answer through the event
// loop, so the tests pump or wait after starting them. A file that can't be opened reads as empty
// here, which fails a comparison with expected text.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A text never travels as an argument: xdg-email gets it as a private file, the files as they are.
TEST(DesktopShareServices, EmailToolGetsTextsAsPrivateFiles)
{
    const RecordingTool xdgEmail(QStringLiteral("xdg-email"));
    DBusDaemon bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    auto services = pelmora::makeDesktopShareServices(bus.connect(QStringLiteral("program")));
    QList<std::shared_ptr<pelmora::ShareService>> found;
    // An empty list would be an answer too, so arrival is tracked apart from the list's content.
    bool answered = false;
    services->discover([&](auto list) {
        found = list;
        answered = true;
    });
    ASSERT_TRUE(pumpEventsUntil([&] { return answered; }, 120'000, DeferredDeletes::run));
    QStringList titles;
    for (const auto &service : found)
        titles.append(service->title());
    // value(0) gives an empty string for an empty list, so this assertion fails cleanly and also
    // guards the last() and first() calls below.
    ASSERT_EQ(titles.value(0), QStringLiteral("E-mail")) << titles.join(u',').toStdString();
    EXPECT_EQ(titles.last(), QStringLiteral("Copy to Clipboard"));

    const std::shared_ptr<pelmora::ShareService> mail = found.first();
    const QString attachment = xdgEmail.folder() + QStringLiteral("/report.pdf");
    QFile(attachment).open(QIODevice::WriteOnly);
    QSignalSpy shared(mail.get(), &pelmora::ShareService::shared);
    // The text has the form of a shell substitution, so a shell expanding it on the way would
    // change what the comparison below finds.
    mail->perform({QUrl::fromLocalFile(attachment), QStringLiteral("$(touch /tmp/x) secret note")});
    // wait() counts only emissions made after it starts, so this relies on the service reporting
    // after perform has returned.
    ASSERT_TRUE(shared.wait(120'000));
    const QStringList args = QString::fromUtf8(xdgEmail.arguments()).split(QChar(0), Qt::SkipEmptyParts);
    // The five are --utf8, --attach with the report, and --attach with the file that holds the
    // text.
    ASSERT_EQ(args.size(), 5) << args.join(u' ').toStdString();
    EXPECT_EQ(args.mid(0, 3), (QStringList{"--utf8", "--attach", attachment}));
    EXPECT_EQ(args[3], QStringLiteral("--attach"));
    EXPECT_FALSE(args.join(u' ').contains(QStringLiteral("secret note")));
    EXPECT_EQ(readAll(args[4]), QByteArray("$(touch /tmp/x) secret note"));
    // Both read bits must be clear: mode 0600 passes, while 0640 leaves ReadGroup set and fails.
    EXPECT_EQ(QFile::permissions(args[4]) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// A tool that fails, or succeeds with chatter, says nothing through our output; a failure is
// one warning of ours with its status and the first line it said.
TEST(DesktopShareServices, AToolsOutputNeverPassesThrough)
{
    struct Case {
        const char *name;
        const char *body;
        // Holds the expected warnings; an empty list also means that the share is expected to
        // succeed.
        QStringList lines;
    };
    // The failing script's error output starts with a blank line and an indented one. The warning
    // must skip the blank, trim the indent and leave out "second line" and all of standard output.
    const Case cases[] = {
        {"fails", "echo 'out there'; printf '\\n  xdg-email: no method available\\nsecond line\\n' >&2; exit 3",
         {QStringLiteral("⚠️ [Share] xdg-email failed (exit status 3): xdg-email: no method available")}},
        {"succeeds with chatter", "echo 'out there'; echo 'Gtk-WARNING: noise' >&2; exit 0", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingTool xdgEmail(QStringLiteral("xdg-email"), c.body);
        DBusDaemon bus;
        ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
        auto services = pelmora::makeDesktopShareServices(bus.connect(QStringLiteral("program")));
        std::shared_ptr<pelmora::ShareService> mail;
        services->discover([&](auto list) { mail = list.value(0); });
        ASSERT_TRUE(pumpEventsUntil([&] { return mail != nullptr; }, 120'000, DeferredDeletes::run));
        ASSERT_EQ(mail->title(), QStringLiteral("E-mail"));

        const QString errors = xdgEmail.folder() + QStringLiteral("/stderr");
        DiagnosticsRecorder log;
        QSignalSpy shared(mail.get(), &pelmora::ShareService::shared);
        QSignalSpy failed(mail.get(), &pelmora::ShareService::failed);
        CapturedStandardError captured(errors);
        mail->perform({QStringLiteral("a note")});
        // Either signal ends the wait, so a wrong outcome shows in the checks below instead of
        // running into the time limit.
        const bool answered = pumpEventsUntil([&] { return !shared.isEmpty() || !failed.isEmpty(); }, 120'000, DeferredDeletes::run);
        // Restoring before the assertions limits the captured text to what was written while
        // sharing.
        const QByteArray passedThrough = captured.restore();
        ASSERT_TRUE(answered);
        // Failure and a warning go together: the first case needs both, the second neither.
        EXPECT_EQ(failed.isEmpty(), c.lines.isEmpty());
        EXPECT_EQ(log.lines, c.lines);
        EXPECT_EQ(passedThrough, QByteArray());
    }
}

// Shared files whose names are not UTF-8 reach the e-mail tool, and the clipboard's plain
// text, by their bytes.
TEST(DesktopShareServices, SharedFilesKeepTheBytesOfTheirNames)
{
    ForeignNamesFolder files;
    const RecordingTool xdgEmail(QStringLiteral("xdg-email"));
    DBusDaemon bus;
    ASSERT_TRUE(bus.isRunning()) << bus.errorString().toStdString();
    auto services = pelmora::makeDesktopShareServices(bus.connect(QStringLiteral("program")));
    QList<std::shared_ptr<pelmora::ShareService>> found;
    services->discover([&](auto list) { found = list; });
    ASSERT_TRUE(pumpEventsUntil([&] { return !found.isEmpty(); }, 120'000, DeferredDeletes::run));
    ASSERT_EQ(found.first()->title(), QStringLiteral("E-mail"));
    ASSERT_EQ(found.last()->title(), QStringLiteral("Copy to Clipboard"));

    QVariantList items;
    QByteArray attached("--utf8");
    QList<QByteArray> paths;
    for (const ForeignName &name : foreignNames()) {
        const QString path = writeNamedFile(files.path(), name.name + ".txt", "words");
        items.append(pelmora::fileUrl(path));
        paths.append(pelmora::nativePath(path));
        // The explicit length keeps the embedded NULs: one, the eight characters of --attach, and
        // another make 10. Without it the array would end at the first NUL and be empty.
        attached += QByteArray("\0--attach\0", 10) + paths.last();
    }
    QSignalSpy mailed(found.first().get(), &pelmora::ShareService::shared);
    found.first()->perform(items);
    ASSERT_TRUE(mailed.wait(120'000));
    // The last argument is NUL-terminated too, so one file gives --utf8, NUL, --attach, NUL, path,
    // NUL.
    EXPECT_EQ(xdgEmail.arguments(), attached + '\0');

    found.last()->perform(items);
    // Read without pumping, so the clipboard must be filled by the time perform returns. The
    // clipboard owns this object; the test must not delete it.
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->data(QStringLiteral("text/plain")), paths.join('\n'));
    // The files as the shelf's Copy puts them, so that a file manager pastes the files
    // themselves: the same writer, the same formats.
    QStringList shared;
    for (const QVariant &item : std::as_const(items))
        shared.append(pelmora::pathOfFileUrl(item.toUrl()));
    const std::unique_ptr<QMimeData> asCopied(pelmora::filesMimeData(shared));
    // Checked by name, because the comparison with asCopied would still pass if both lacked this
    // format.
    EXPECT_TRUE(copied->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
    // List equality covers order as well, so the formats must be offered in the same sequence.
    EXPECT_EQ(copied->formats(), asCopied->formats());
    for (const QString &format : asCopied->formats())
        EXPECT_EQ(copied->data(format), asCopied->data(format)) << format.toStdString();
}

} // namespace DesktopShareServicesTests

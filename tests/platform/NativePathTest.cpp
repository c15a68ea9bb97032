// Paths whose bytes are not UTF-8, through the QString and file URL forms and back.
#include "platform/AddressSanitizer.h"
#include "platform/NativePath.h"

#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

namespace NativePathTests {

#ifdef PELMORA_ADDRESS_SANITIZER
// The first byte marked as unusable in the free stack below the caller, or null. Left
// uninstrumented so that its own frame marks nothing.
__attribute__((noinline, no_sanitize_address)) const void *markedStackBelowCaller()
{
    const char *const top = static_cast<const char *>(__builtin_frame_address(0));
    const std::size_t depth = 256 * 1024;
    return __asan_region_is_poisoned(const_cast<char *>(top - depth), depth);
}
#endif

TEST(NativePathTest, EveryByteComesBack)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"plain UTF-8", QByteArray("/home/u/caf\xc3\xa9 \xf0\x9f\x98\x80.txt")},
        {"a Latin-1 byte", QByteArray("/tmp/a\xff")},
        {"a sequence cut short", QByteArray("/tmp/\xc3 and \xe2\x82")},
        {"an encoded surrogate", QByteArray("/tmp/\xed\xa0\x80")},
        {"an overlong slash", QByteArray("/tmp/\xc0\xaf")},
        {"beyond U+10FFFF", QByteArray("/tmp/\xf4\x90\x80\x80")},
        {"stray bytes around a real character", QByteArray("/\x80\xf0\x90\x80\x80\x80")},
        {"characters URLs escape", QByteArray("/tmp/a #?%25\xfe")},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        const QString path = pelmora::pathFromNative(bytes);
        EXPECT_EQ(pelmora::nativePath(path), bytes);
        EXPECT_FALSE(pelmora::hasEscapedBytes(pelmora::displayablePath(path)));

        // Through a drag's or a clipboard's URI list, as another program reads it.
        QMimeData data;
        data.setUrls({pelmora::fileUrl(path)});
        const QUrl received = QUrl::fromEncoded(data.data(QStringLiteral("text/uri-list")).trimmed());
        EXPECT_EQ(pelmora::nativePath(pelmora::pathOfFileUrl(received)), bytes) << received.toEncoded().toStdString();
    }

    // Valid UTF-8 reads as Qt reads it, so nothing else changes for ordinary names.
    const QByteArray plain("/home/u/caf\xc3\xa9.txt");
    EXPECT_EQ(pelmora::pathFromNative(plain), QString::fromUtf8(plain));
    EXPECT_EQ(pelmora::fileUrl(QString::fromUtf8(plain)), QUrl::fromLocalFile(QString::fromUtf8(plain)));
    EXPECT_EQ(pelmora::pathOfFileUrl(QUrl(QStringLiteral("https://example.org/a"))), QString());
}

// A program given arguments that are not UTF-8 is started by its bytes from inside the child,
// which runs on this thread's stack until exec: it must leave that stack as it found it. Under
// AddressSanitizer a mark left there makes a later call look like an overflow, or brings the
// sanitizer itself down when it tries to describe the frame.
TEST(NativePathTest, StartingAProgramByItsBytesLeavesTheStackAsItWas)
{
#ifndef PELMORA_ADDRESS_SANITIZER
    GTEST_SKIP() << "only AddressSanitizer marks the stack";
#else
    ASSERT_EQ(markedStackBelowCaller(), nullptr) << "marked before the start";
    QProcess process;
    pelmora::startProcess(process, QStringLiteral("true"), {pelmora::pathFromNative("/tmp/caf\xe9")});
    ASSERT_TRUE(process.waitForFinished(120'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(markedStackBelowCaller(), nullptr);
#endif
}

} // namespace NativePathTests

// Paths whose bytes are not UTF-8, through the QString and file URL forms and back.
#include "platform/NativePath.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace NativePathTests {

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

} // namespace NativePathTests

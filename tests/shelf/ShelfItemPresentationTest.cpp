/*
 * Checks the name and icon that ShelfItemPresentation gives to a shelf item, be it a text, a link
 * or a file. For file items the fixture writes a real file into a temporary folder, makes a
 * bookmark to it and wraps that in an item, so names are worked out from bytes on disk. Two
 * helpers build the contents of text blocks and web locations, and some tests use binary property
 * lists written as hex. The tests then compare names, or look at icon sizes and single pixels,
 * also for files that are damaged, too large or deleted.
 */
#include "ShelfStoreTestSupport.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/items/ShelfItemPresentation.h"

#include <QDir>
#include <QTemporaryDir>

#include <QIcon>

#include <gtest/gtest.h>

#include <algorithm>

namespace ShelfItemPresentationTests {

using namespace shelftest;

// GoogleTest builds a new fixture for each test, so tests never see each other's files. Within one
// test the folder is shared, and a repeated relative path means the same file on disk.
class ShelfItemPresentationTest : public ::testing::Test {
protected:
    // A file item for `relative` under the test's folder, written with `bytes`.
    ShelfItem file(const QString &relative, const QByteArray &bytes)
    {
        const QString full = m_dir.filePath(relative);
        // Writing a file does not create its folder, so parents such as TextBlocks are made first.
        // mkpath also succeeds when the folder is already there.
        QDir().mkpath(QFileInfo(full).path());
        writeFile(full, bytes);
        // The bookmark is made from a file that already exists, so this has to follow the write.
        // The item holds the bookmark, not the path, which lets a test delete the file later and
        // keep the item.
        return {QUuid::createUuid(), ShelfItemKind::file(BookmarkHelpers::create(full).value()), false};
    }

    // Deletes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// The title goes in as raw JSON, so the caller brings the quotes: "\"Shopping\"" is a string and
// "null" is a JSON null. The content is quoted here but not escaped, so "first\\nsecond" reaches
// the file as a backslash and an n, which JSON reads as a line break.
QByteArray textBlock(const char *title, const QString &content)
{
    return QByteArray("{\"title\": ") + title + ", \"content\": \"" + content.toUtf8() + "\", \"date\": \"2024-05-01T10:00:00Z\"}";
}

// The entries are raw XML key and value pairs, placed directly in the top-level dictionary. A test
// can therefore leave out a key or give it a value of another type.
QByteArray webLocation(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
           + entries + "</dict></plist>";
}

TEST(ShelfItemPresentation, TextsAndLinksNameThemselves)
{
    const ShelfItem text{QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("  hello there\n")), false};
    EXPECT_EQ(ShelfItemPresentation::displayName(text, nullptr), QStringLiteral("hello there"));
    // Trimming applies to the name alone; the stored text keeps its spaces and line break.
    EXPECT_EQ(*text.kind.text(), QStringLiteral("  hello there\n"));

    const struct {
        const char *url;
        const char *name;
    } links[] = {
        {"https://example.org/a?b=1", "example.org/a?b=1"},
        {"http://example.org/", "example.org/"},
        {"ftp://example.org/file", "ftp://example.org/file"},
    };
    for (const auto &link : links) {
        const ShelfItem item{QUuid::createUuid(), ShelfItemKind::link(QUrl(QString::fromUtf8(link.url))), false};
        EXPECT_EQ(ShelfItemPresentation::displayName(item, nullptr), QString::fromUtf8(link.name)) << link.url;
    }
}

TEST_F(ShelfItemPresentationTest, FilesShowTheirStoredTitleOrTheirName)
{
    // The two sides of the length limit: 50 characters are shown whole, while 51 become the first
    // 47 plus three dots, which is 50 again.
    const QString fifty(50, QLatin1Char('a'));
    const QString fiftyOne = fifty + QLatin1Char('b');
    // Each row gives the path, the bytes to write and the name expected. The folder and the
    // extension choose how a file is read, and whatever cannot be read that way falls back to the
    // file name. A web location needs a URL that is a string: without one even a valid title is
    // ignored, as in k.webloc.
    const struct {
        const char *name;
        QString relative;
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"plain file", QStringLiteral("notes/report final.pdf"), "x", QStringLiteral("report final.pdf")},
        {"text block with a title", QStringLiteral("TextBlocks/a.json"), textBlock("\"Shopping\"", QStringLiteral("milk")),
         QStringLiteral("Shopping")},
        {"empty title: the first line", QStringLiteral("TextBlocks/b.json"),
         textBlock("\"\"", QStringLiteral("first\\nsecond")), QStringLiteral("first")},
        {"a first line of exactly 50 stays whole", QStringLiteral("TextBlocks/c.json"), textBlock("null", fifty), fifty},
        {"51 characters: 47 and three dots", QStringLiteral("TextBlocks/d.json"), textBlock("null", fiftyOne),
         fifty.left(47) + QStringLiteral("...")},
        {"extension in capitals is still a text block", QStringLiteral("TextBlocks/e.JSON"),
         textBlock("\"Upper\"", QStringLiteral("x")), QStringLiteral("Upper")},
        {"folder differing in case is not", QStringLiteral("textblocks/f.json"), textBlock("\"No\"", QStringLiteral("x")),
         QStringLiteral("f.json")},
        {"an undecodable text block shows its name", QStringLiteral("TextBlocks/g.json"), "{not json",
         QStringLiteral("g.json")},
        {"web location without a title shows the URL", QStringLiteral("WebLocs/h.webloc"),
         webLocation("<key>URL</key><string>https://example.org/</string>"), QStringLiteral("https://example.org/")},
        {"web location with a title", QStringLiteral("WebLocs/i.webloc"),
         webLocation("<key>URL</key><string>https://example.org/</string><key>Title</key><string>Example</string>"),
         QStringLiteral("Example")},
        {"a title that is a number shows the URL", QStringLiteral("WebLocs/j.webloc"),
         webLocation("<key>Title</key><integer>7</integer><key>URL</key><string>https://example.org/</string>"),
         QStringLiteral("https://example.org/")},
        {"no URL: the file's name", QStringLiteral("WebLocs/k.webloc"),
         webLocation("<key>Title</key><string>Example</string>"), QStringLiteral("k.webloc")},
        // The binary form of the same property lists.
        {"binary web location with a title", QStringLiteral("WebLocs/l.webloc"),
         QByteArray::fromHex("62706c6973743030d201020304555469746c655355524c574578616d706c655f101468747470733a2f2f6578"
                             "616d706c652e6f72672f080d13171f000000000000010100000000000000050000000000000000000000"
                             "0000000036"),
         QStringLiteral("Example")},
        {"binary web location with a title in UTF-16", QStringLiteral("WebLocs/m.webloc"),
         QByteArray::fromHex("62706c6973743030d201020304555469746c655355524c624f8b5b505f101468747470733a2f2f6578616d"
                             "706c652e6f72672f080d13171c0000000000000101000000000000000500000000000000000000000000"
                             "000033"),
         QStringLiteral("例子")},
        {"binary web location without a title", QStringLiteral("WebLocs/n.webloc"),
         QByteArray::fromHex("62706c6973743030d101025355524c5f101468747470733a2f2f6578616d706c652e6f72672f080b0f0000"
                             "000000000101000000000000000300000000000000000000000000000026"),
         QStringLiteral("https://example.org/")},
        {"binary property list that is an array", QStringLiteral("WebLocs/o.webloc"),
         QByteArray::fromHex("62706c6973743030a1015f101468747470733a2f2f6578616d706c652e6f72672f080a00000000000001010"
                             "00000000000000200000000000000000000000000000021"),
         QStringLiteral("o.webloc")},
        {"binary web location whose URL is a number", QStringLiteral("WebLocs/p.webloc"),
         QByteArray::fromHex("62706c6973743030d201020304555469746c655355524c51781007080d13171900000000000001010000000"
                             "0000000050000000000000000000000000000001b"),
         QStringLiteral("p.webloc")},
        // Damaged: the offset table points past the file.
        {"binary web location cut short", QStringLiteral("WebLocs/q.webloc"),
         QByteArray::fromHex("62706c6973743030d101025355524c5f1014687474707300000000000001010000000000000003000000000"
                             "00000000000000000000026"),
         QStringLiteral("q.webloc")},
    };
    // Each row has its own file name, so no case overwrites another. The row's description is
    // printed on failure.
    for (const auto &c : cases)
        EXPECT_EQ(ShelfItemPresentation::displayName(file(c.relative, c.bytes), nullptr), c.shown) << c.name;
}

// A text block or a web location is small: one over a mebibyte is named by its file name,
// without being read whole.
TEST_F(ShelfItemPresentationTest, ALargeTextBlockOrWebLocationShowsItsFileName)
{
    // 1 << 20 is 1,048,576 bytes, so the padding alone is a full mebibyte and any content added to
    // it goes over.
    const QByteArray padding(1 << 20, ' ');
    const QByteArray block = textBlock("\"A title\"", QStringLiteral("body"));
    // The control: the same block without padding shows its title, so the next result comes from
    // the size.
    EXPECT_EQ(ShelfItemPresentation::displayName(file(QStringLiteral("TextBlocks/small.json"), block), nullptr), QStringLiteral("A title"));
    // The padding goes in before the closing brace, where JSON allows spaces. The file stays valid
    // and would give "A title" if it were read.
    EXPECT_EQ(ShelfItemPresentation::displayName(file(QStringLiteral("TextBlocks/large.json"), block.chopped(1) + padding + '}'), nullptr),
              QStringLiteral("large.json"));
    const QByteArray location = webLocation("<key>URL</key><string>https://example.org/</string>");
    // Spaces after the root element are still well-formed XML, so here too size is the only reason
    // to fall back.
    EXPECT_EQ(ShelfItemPresentation::displayName(file(QStringLiteral("WebLocs/large.webloc"), location + padding), nullptr), QStringLiteral("large.webloc"));
}

// A damaged binary property list reads as none, whichever byte is cut or changed.
TEST_F(ShelfItemPresentationTest, DamagedBinaryWebLocationsFallBackToTheFileName)
{
    const QByteArray whole = QByteArray::fromHex(
        "62706c6973743030d201020304555469746c655355524c574578616d706c655f101468747470733a2f2f6578616d706c652e6f72"
        "672f080d13171f0000000000000101000000000000000500000000000000000000000000000036");
    // The undamaged list must give its title first, or the fallbacks below would prove nothing.
    ASSERT_EQ(ShelfItemPresentation::displayName(file(QStringLiteral("WebLocs/whole.webloc"), whole), nullptr), QStringLiteral("Example"));
    // Runs from an empty file to one lacking just its last byte. The format keeps its trailer at
    // the very end, so every cut damages it.
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        EXPECT_EQ(ShelfItemPresentation::displayName(file(QStringLiteral("WebLocs/cut.webloc"), whole.left(cut)), nullptr), QStringLiteral("cut.webloc"))
            << cut;
    // Starts after the eight-byte signature. A changed byte may lie inside a string and leave a
    // readable list with another title, so the check asks only for some name, not for the file
    // name.
    for (qsizetype at = 8; at < whole.size(); ++at) {
        QByteArray changed = whole;
        // Flips all eight bits, so the byte always differs from the original.
        changed[at] = char(changed[at] ^ 0xff);
        const QString shown = ShelfItemPresentation::displayName(file(QStringLiteral("WebLocs/changed.webloc"), changed), nullptr);
        EXPECT_FALSE(shown.isEmpty()) << at;
    }
}

// A file the shelf keeps while it cannot be found is never a tile without a name: it shows
// the name it last had (a text block's file name: its title cannot be read) and its type's
// icon, faded, so that it does not pass for a file that opens. Its display name, which copies
// and drags carry as text, stays empty.
TEST_F(ShelfItemPresentationTest, AFileThatCannotBeFoundShowsItsLastKnownNameAndAFadedTypeIcon)
{
    // The highest alpha in the image, from 0 to 255. If even this is low, the whole icon is faded;
    // a single pixel could be transparent in a normal icon too.
    const auto mostOpaque = [](const QImage &image) {
        int alpha = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                alpha = std::max(alpha, image.pixelColor(x, y).alpha());
        return alpha;
    };
    for (const QString &relative : {QStringLiteral("gone report.pdf"), QStringLiteral("TextBlocks/note.json")}) {
        const ShelfItem item = file(relative, textBlock("\"A title\"", QStringLiteral("body")));
        // While the file exists both names agree: "gone report.pdf" for the first and "A title"
        // for the text block.
        EXPECT_EQ(ShelfItemPresentation::shownName(item, nullptr), ShelfItemPresentation::displayName(item, nullptr));
        // Taken before the file is removed, to compare size and opacity with the faded icon.
        const QImage found = ShelfItemPresentation::icon(item, nullptr);
        ASSERT_TRUE(QFile::remove(m_dir.filePath(relative)));
        // For the text block this is "note.json", no longer "A title".
        EXPECT_EQ(ShelfItemPresentation::shownName(item, nullptr), QFileInfo(relative).fileName());
        EXPECT_EQ(ShelfItemPresentation::displayName(item, nullptr), QString());
        const QImage missing = ShelfItemPresentation::icon(item, nullptr);
        ASSERT_FALSE(missing.isNull()) << relative.toStdString();
        EXPECT_EQ(missing.size(), found.size());
        EXPECT_EQ(mostOpaque(found), 255) << relative.toStdString();
        EXPECT_LT(mostOpaque(missing), 128) << relative.toStdString();
    }
    // Bytes that are no bookmark hold no last known name either, so the name is empty and the icon
    // null.
    const ShelfItem unreadable{QUuid::createUuid(), ShelfItemKind::file("not a reference of ours"), false};
    EXPECT_EQ(ShelfItemPresentation::shownName(unreadable, nullptr), QString());
    EXPECT_TRUE(ShelfItemPresentation::icon(unreadable, nullptr).isNull());
}

TEST_F(ShelfItemPresentationTest, AFileWhoseTypeTheIconThemeLacksStillShowsACard)
{
    // The test's session has no icon theme with a type icon for this.
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("pelmora-no-such-theme"));
    const QImage icon = ShelfItemPresentation::icon(file(QStringLiteral("notes.pelmora-unknown"), "x"), nullptr, 2);
    // The theme name is global to the process. It is put back before the assertions because a
    // failed ASSERT returns at once and would leave later tests with the made-up theme.
    QIcon::setThemeName(theme);
    ASSERT_FALSE(icon.isNull());
    // At a scale of 2 the image has 128 by 160 pixels, which is 64 by 80 in device-independent
    // units.
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(64, 80));
    EXPECT_EQ(icon.pixelColor(10, 150), QColor(Qt::white));
}

// Texts and links get a white card of 64 by 80 with their symbol drawn dark in the middle,
// and nothing around the card.
TEST(ShelfItemPresentation, TextsAndLinksGetASymbolCard)
{
    for (const ShelfItemKind &kind : {ShelfItemKind::text(QStringLiteral("t")), ShelfItemKind::link(QUrl("https://a.b/"))}) {
        const QImage icon = ShelfItemPresentation::icon(ShelfItem{QUuid::createUuid(), kind, false}, nullptr, 2);
        // Stops here on a wrong size, since the pixel positions below count on 128 by 160.
        ASSERT_EQ(icon.size(), QSize(128, 160));
        EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(64, 80));
        EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0) << "outside the card";
        EXPECT_EQ(icon.pixelColor(10, 150), QColor(Qt::white)) << "the card";
        int dark = 0;
        // A square of 76 by 76 pixels around the centre (64, 80): x runs from 26 to 101 and y from
        // 42 to 117. Only opaque pixels count as dark, because a transparent one can also have a
        // grey value of 0.
        for (int y = 42; y < 118; ++y)
            for (int x = 26; x < 102; ++x)
                dark += qGray(icon.pixel(x, y)) < 128 && qAlpha(icon.pixel(x, y)) == 255;
        EXPECT_GT(dark, 100) << "the symbol";
    }
}

} // namespace ShelfItemPresentationTests

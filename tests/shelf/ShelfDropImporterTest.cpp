// Drop import from real QMimeData, through the loaders, bookmarks and temporary files.
#include "shelf/drop/ShelfDropImporter.h"

#include "platform/FilePromises.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/drop/ItemProviderLoaders.h"
#include "shelf/drop/ItemProvidersFromMimeData.h"
#include "shelf/drop/PromisedFiles.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/TemporaryItems.h"
#include "platform/UniqueFd.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stop_token>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ShelfDropImporterTests {

using Formats = QList<std::pair<QString, QByteArray>>;

std::shared_ptr<ItemProvider> provider(Formats formats)
{
    return std::make_shared<ItemProvider>(std::move(formats));
}

class DropImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        base = root.path() + QStringLiteral("/pelmora-island-") + QString::number(::getuid());
        file = root.path() + QStringLiteral("/docs/report one.txt");
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("report");
    }

    // Runs the import as the shelf's drop does: on a worker thread.
    static QList<ShelfItem> import(const QList<std::shared_ptr<ItemProvider>> &providers)
    {
        return QtConcurrent::run([&] { return ShelfDropImporter::importItems(providers); }).result();
    }

    // The providers of a drop that offers nothing but the promise `source` keeps; the drop
    // itself is gone by then, as once the drag is over.
    static QList<std::shared_ptr<ItemProvider>> promiseOnlyDrop(pelmora::FilePromises &source)
    {
        QMimeData drop;
        drop.setData(pelmora::FilePromises::promiseFormat(), "must not be read");
        return itemProvidersFromMimeData(drop, &source, std::make_shared<PromiseFoldersInUse>());
    }

    static QString pathOf(const ShelfItem &item)
    {
        const QByteArray *bookmark = item.kind.bookmark();
        if (!bookmark)
            return {};
        auto resolved = BookmarkHelpers::resolve(*bookmark);
        return resolved ? resolved->path : QString();
    }

    QTemporaryDir root;
    ScopedEnvironmentVariable tmpdir{"TMPDIR", QFile::encodeName(root.path())};
    QString base;
    QString file;
};

TEST_F(DropImportTest, EachKindOfDrop)
{
    const QByteArray fileUrl = QUrl::fromLocalFile(file).toEncoded();
    const QByteArray text("  two  spaces\n\ttab and trailing newline\n");
    struct Case {
        const char *name;
        std::shared_ptr<ItemProvider> provider;
        ShelfItemKind::KindTag tag;
        QString expected; // the file's path, the text or the link
    };
    const QList<Case> cases{
        {"file URL", provider({{"text/uri-list", fileUrl + "\r\n"}, {"text/plain", file.toUtf8()}}),
         ShelfItemKind::KindTag::file, file},
        {"web link", provider({{"text/uri-list", "https://example.org/a?b=c#d\r\n"}}), ShelfItemKind::KindTag::link,
         QStringLiteral("https://example.org/a?b=c#d")},
        {"file-scheme URL offered as URL", provider({{"text/uri-list", fileUrl}}), ShelfItemKind::KindTag::file, file},
        {"bare host falls to text", provider({{"text/uri-list", "example.org\r\n"}, {"text/plain", "example.org"}}),
         ShelfItemKind::KindTag::text, QStringLiteral("example.org")},
        {"UTF-8 text byte-exact", provider({{"text/plain;charset=utf-8", text}, {"text/plain", "other"}}),
         ShelfItemKind::KindTag::text, QString::fromUtf8(text)},
        {"plain text only", provider({{"text/plain", "plain"}}), ShelfItemKind::KindTag::text, QStringLiteral("plain")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ShelfItem> items = import({c.provider});
        ASSERT_EQ(items.size(), 1);
        const ShelfItem &item = items.first();
        EXPECT_EQ(item.kind.tag(), c.tag);
        EXPECT_FALSE(item.isTemporary);
        if (c.tag == ShelfItemKind::KindTag::file) {
            EXPECT_EQ(pathOf(item), c.expected);
        } else if (c.tag == ShelfItemKind::KindTag::text) {
            EXPECT_EQ(item.kind.text()->toUtf8(), c.expected.toUtf8());
        } else {
            EXPECT_EQ(item.kind.link()->toString(QUrl::FullyEncoded), c.expected);
        }
    }
}

TEST_F(DropImportTest, RawDataBecomesATemporaryFile)
{
    const QByteArray png("\x89PNG\r\n\x1a\n\0\xff", 10);
    const QList<ShelfItem> items = import({
        provider({{"image/png", png}, {"application/x-kde-suggestedfilename", "Photo.png"}}),
        provider({{"application/octet-stream", png}}),
        provider({{"image/png", png}, {"application/x-kde-suggestedfilename", "../../Photo.png"}}),
    });
    ASSERT_EQ(items.size(), 3);
    // A suggested name with folders in it keeps its last component, inside its own folder.
    const QStringList names{QStringLiteral("Photo.png"), QStringLiteral(".dat"), QStringLiteral("Photo.png")};
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(items[i].isTemporary);
        const QFileInfo info(pathOf(items[i]));
        EXPECT_EQ(info.fileName(), names[i]);
        EXPECT_FALSE(QUuid::fromString(info.dir().dirName()).isNull());
        EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), base);
        QFile f(info.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), png);
    }
}

// A type name as the source spelled it (case, parameters, spaces) is still the data's name.
TEST_F(DropImportTest, DataUnderATypeNameAsOfferedBecomesATemporaryFile)
{
    for (const char *type : {"Image/PNG", "image/png; name=x", "application/octet-stream ", "Application/X-Anything",
                             "text/html;charset=utf-8"}) {
        SCOPED_TRACE(type);
        QList<std::shared_ptr<ItemProvider>> providers;
        {
            QMimeData drop;
            drop.setData(QString::fromLatin1(type), "hello");
            providers = itemProvidersFromMimeData(drop, nullptr);
        }
        const QList<ShelfItem> items = import(providers);
        ASSERT_EQ(items.size(), 1);
        EXPECT_TRUE(items.first().isTemporary);
        QFile f(pathOf(items.first()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("hello"));
        cleanupTemporaryFile(items.first());
    }
}

// A text past the bound is kept as dropped data is, a temporary file named after its first
// words, and the list (what items.json holds) carries only its reference; up to the bound a
// text stays a text item.
TEST_F(DropImportTest, ALargeTextBecomesATemporaryTextFile)
{
    const auto text = [](const QByteArray &start, qsizetype size) {
        QByteArray bytes = start;
        while (bytes.size() < size)
            bytes.append("All work and no play. \xc3\xa9\n");
        bytes.truncate(size);
        return bytes;
    };
    const QByteArray large = text("  Meeting notes/2026:\tQ3 \xe2\x80\x94 every detail of the plan\nand more", largeTextBytes + 1);
    const QByteArray atTheBound = text("Short enough", largeTextBytes);
    const QByteArray dotted = text("..hidden?", largeTextBytes + 100);
    const QList<ShelfItem> items = import({
        provider({{"text/plain;charset=utf-8", large}}),
        provider({{"text/plain;charset=utf-8", atTheBound}}),
        provider({{"text/plain", dotted}}),
        provider({{"text/plain;charset=utf-8", QByteArray(largeTextBytes + 1, 'a') + "\xff"}}),
    });
    ASSERT_EQ(items.size(), 3) << "text that is not UTF-8 adds nothing";

    struct Case {
        qsizetype item;
        QByteArray bytes;
        QString name;
    };
    for (const Case &c : {Case{0, large, QStringLiteral("Meeting notes 2026: Q3 — every detail of.txt")},
                          Case{2, dotted, QStringLiteral("Text ..hidden?All work and no play. é All wor.txt")}}) {
        SCOPED_TRACE(c.item);
        const ShelfItem &item = items[c.item];
        ASSERT_TRUE(item.kind.bookmark());
        EXPECT_TRUE(item.isTemporary);
        const QFileInfo info(pathOf(item));
        EXPECT_EQ(info.fileName(), c.name);
        EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), base);
        QFile f(info.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == c.bytes);
        EXPECT_LT(ShelfPersistenceService::encode({item}).size(), 4096);
    }
    ASSERT_TRUE(items[1].kind.text());
    EXPECT_EQ(*items[1].kind.text(), QString::fromUtf8(atTheBound));
}

// GTK programs send a text's lines ending in CR LF, as a text type's canonical form has them:
// the shelf keeps line feeds, in a text item and in a large text's file alike.
TEST_F(DropImportTest, TextsSentWithCrLfLineBreaksKeepLineFeeds)
{
    // Past the bound with its line feeds alone.
    QByteArray large;
    while (large.size() <= largeTextBytes * 25 / 24)
        large.append("one line of a long text\r\n");
    const QList<ShelfItem> items = import({
        provider({{"text/plain;charset=utf-8", "first\r\nsecond\r\n"}}),
        provider({{"text/plain", "a\rlone carriage return\r\n"}}),
        provider({{"text/plain;charset=utf-8", large}}),
    });
    ASSERT_EQ(items.size(), 3);
    ASSERT_TRUE(items[0].kind.text());
    EXPECT_EQ(*items[0].kind.text(), QStringLiteral("first\nsecond\n"));
    ASSERT_TRUE(items[2].kind.bookmark());
    ASSERT_TRUE(items[1].kind.text());
    EXPECT_EQ(*items[1].kind.text(), QStringLiteral("a\rlone carriage return\n"));
    QFile f(pathOf(items[2]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == QByteArray(large).replace("\r\n", "\n"));
}

TEST_F(DropImportTest, ProvidersThatYieldNothingAddNothing)
{
    const QString vanished = root.path() + QStringLiteral("/gone.txt");
    const QList<ShelfItem> items = import({
        provider({{"text/plain", "first"}}),
        provider({}),
        provider({{"text/uri-list", QUrl::fromLocalFile(vanished).toEncoded()}, {"text/plain", "the file is gone"}}),
        // A text that cannot be read, and nothing else.
        provider({{"text/plain;charset=x-no-such-charset", "never loads"}}),
        // A text whose transfer failed (a source that gave up on a huge one) comes empty.
        provider({{"text/plain", ""}}),
        provider({{"text/plain;charset=utf-8", ""}, {"text/plain", ""}}),
        // White space alone: nothing to show on a tile or to paste back.
        provider({{"text/plain", " \t\r\n "}}),
        provider({{"text/plain;charset=utf-8", "\xe3\x80\x80\xc2\xa0\n"}}),
        provider({{"text/plain;charset=utf-8", QByteArray(largeTextBytes + 1, ' ') + "\xe2\x80\x83"}}),
        provider({{"text/plain", "third"}}),
    });
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(*items[0].kind.text(), QStringLiteral("first"));
    EXPECT_EQ(*items[1].kind.text(), QStringLiteral("third"));
    EXPECT_TRUE(import({}).isEmpty());
}

TEST_F(DropImportTest, MimeDataIsCopiedOutOnePerUriListEntry)
{
    const QString second = root.path() + QStringLiteral("/docs/#2 a%b.txt");
    QFile(file).copy(second);
    QList<std::shared_ptr<ItemProvider>> providers;
    {
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://example.org/")), QUrl::fromLocalFile(second)});
        drop.setText(QStringLiteral("three things"));
        providers = itemProvidersFromMimeData(drop, nullptr);
    } // the drop's data is gone; the providers keep their copies
    ASSERT_EQ(providers.size(), 3);
    const QList<ShelfItem> items = import(providers);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(pathOf(items[0]), file);
    EXPECT_EQ(*items[1].kind.link(), QUrl(QStringLiteral("https://example.org/")));
    EXPECT_EQ(pathOf(items[2]), second);

    QMimeData single;
    single.setUrls({QUrl::fromLocalFile(file)});
    single.setText(QStringLiteral("a file"));
    single.setData(QStringLiteral("application/x-kde-suggestedfilename"), "name.txt");
    const auto one = itemProvidersFromMimeData(single, nullptr);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first()->suggestedName(), QStringLiteral("name.txt"));
    EXPECT_EQ(loadFileURL(*one.first()), QUrl::fromLocalFile(file));
    EXPECT_EQ(loadText(*one.first()), QStringLiteral("a file"));
}

// The source side of a file promise as the drop sees it: the name it suggests, and the
// answer it gives (writing the file when it says it saved it).
class FakeFilePromises : public pelmora::FilePromises {
public:
    std::optional<QString> name;
    Answer answer = Answer::saved;
    QStringList asked;
    // Runs as the source is about to write, with the path it was given.
    std::function<void(const QString &path)> whileWriting;

    std::optional<QString> promisedName(const QMimeData &) override { return name; }
    Answer requestFile(const QMimeData &, const QString &path) override
    {
        asked.append(path);
        if (whileWriting)
            whileWriting(path);
        if (answer == Answer::saved) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return Answer::failed;
            f.write("promised");
        }
        return answer;
    }
};

TEST_F(DropImportTest, APromisedFileIsWrittenForTheDropThenTakenAsData)
{
    using Answer = pelmora::FilePromises::Answer;
    struct Case {
        const char *name;
        std::optional<QString> promisedName;
        Answer answer;
        std::optional<QString> storedAs; // the temporary item's file name; none: no item
        QByteArray content;
    };
    const QList<Case> cases{
        {"saved", QStringLiteral("notes.txt"), Answer::saved, QStringLiteral("notes.txt"), "promised"},
        {"a name with folders stays in its folder", QStringLiteral("../../elsewhere/notes.txt"), Answer::saved,
         QStringLiteral("notes.txt"), "promised"},
        {"no name", std::nullopt, Answer::saved, QStringLiteral(".dat"), "promised"},
        {"the bytes instead", QStringLiteral("notes.txt"), Answer::fallBack, QStringLiteral("notes.txt"), "bytes"},
        {"an error", QStringLiteral("notes.txt"), Answer::failed, std::nullopt, {}},
    };
    const QString promises = base + QStringLiteral("/file-promises");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFilePromises source;
        source.name = c.promisedName;
        source.answer = c.answer;
        DiagnosticsRecorder log;
        QList<std::shared_ptr<ItemProvider>> providers;
        {
            QMimeData drop;
            drop.setData(pelmora::FilePromises::promiseFormat(), "must not be read");
            drop.setData(QStringLiteral("application/octet-stream"), "bytes");
            providers = itemProvidersFromMimeData(drop, &source, std::make_shared<PromiseFoldersInUse>());
        }

        ASSERT_EQ(source.asked.size(), 1);
        const QString asked = source.asked.first();
        EXPECT_EQ(QFileInfo(QFileInfo(asked).absolutePath()).absolutePath(), promises);
        // Reading the promise is the request to write: the copy of the drop never holds it.
        for (const auto &p : providers)
            for (const auto &format : p->formats())
                EXPECT_NE(format.first, pelmora::FilePromises::promiseFormat());
        const QList<ShelfItem> items = import(providers);
        if (!c.storedAs) {
            EXPECT_TRUE(providers.isEmpty());
            EXPECT_TRUE(items.isEmpty());
            EXPECT_EQ(log.lines.filter(pelmora::diag::markerText(pelmora::diag::Marker::Failure)).size(), 1)
                << log.lines.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(items.size(), 1);
            EXPECT_TRUE(items.first().isTemporary);
            const QFileInfo stored(pathOf(items.first()));
            EXPECT_EQ(stored.fileName(), *c.storedAs);
            EXPECT_EQ(QFileInfo(stored.absolutePath()).absolutePath(), base);
            QFile f(stored.filePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.content);
        }
        if (c.answer == Answer::saved) {
            EXPECT_TRUE(log.contains(QStringLiteral("Moved file: ") + asked + QStringLiteral(" to ")));
            EXPECT_TRUE(log.contains(QStringLiteral("Folder was empty, deleted folder: ") + QFileInfo(asked).absolutePath()));
        }
        // The promised file and its folder are gone, whatever the source answered.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(asked).absolutePath()));
        EXPECT_TRUE(QDir(promises).isEmpty());
    }
}

TEST_F(DropImportTest, OnlyADropWithoutFilesOrTextsIsAskedForItsPromise)
{
    FakeFilePromises source;
    source.name = QStringLiteral("notes.txt");
    QMimeData withFile;
    withFile.setData(pelmora::FilePromises::promiseFormat(), "must not be read");
    withFile.setUrls({QUrl::fromLocalFile(file)});
    {
        const auto providers = itemProvidersFromMimeData(withFile, &source, std::make_shared<PromiseFoldersInUse>());
        ASSERT_EQ(providers.size(), 1);
        EXPECT_TRUE(source.asked.isEmpty());
        for (const auto &format : providers.first()->formats())
            EXPECT_NE(format.first, pelmora::FilePromises::promiseFormat());
        const QList<ShelfItem> items = import(providers);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(pathOf(items.first()), file);
    }
    // Without a way to ask (not on X11), the promise is never read as if it were data.
    QMimeData promiseOnly;
    promiseOnly.setData(pelmora::FilePromises::promiseFormat(), "must not be read");
    EXPECT_TRUE(itemProvidersFromMimeData(promiseOnly, nullptr).isEmpty());
}

// A source that answers "saved" and then does what `write` says to the promised folder, on
// a thread of its own after `delay` (as an archive manager extracts once the drag is over),
// or before it answers when there is no delay.
class LateFilePromises : public pelmora::FilePromises {
public:
    std::function<void(const QString &folder)> write;
    std::chrono::milliseconds delay{0};
    std::thread writer;

    ~LateFilePromises() override
    {
        if (writer.joinable())
            writer.join();
    }
    std::optional<QString> promisedName(const QMimeData &) override { return QStringLiteral("xds.txt"); }
    Answer requestFile(const QMimeData &, const QString &path) override
    {
        if (delay.count() == 0) {
            write(QFileInfo(path).absolutePath()); // before the answer, as a hostile source may
            return Answer::saved;
        }
        writer = std::thread([this, folder = QFileInfo(path).absolutePath()] {
            std::this_thread::sleep_for(delay);
            write(folder);
        });
        return Answer::saved;
    }
};

TEST_F(DropImportTest, AnAnswerBeforeTheFileIsWaitedForAndOnlyARegularFileOfItsOwnIsTaken)
{
    // Another temporary item, and a file outside: what a planted link points at.
    const auto other = TemporaryFileStorageService::writeTempFile(TempFileType::data("only copy", QStringLiteral("escape.txt")));
    ASSERT_TRUE(other);
    const QString promises = base + QStringLiteral("/file-promises");
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    struct Case {
        const char *name;
        std::function<void(const QString &)> write;
        std::optional<QString> storedAs; // none: refused
        QByteArray content;
        std::chrono::milliseconds delay{0};
        QString why; // the refusal's reason, as the line says it
    };
    const QList<Case> cases{
        {"written after the answer, slowly, under its own name",
         [](const QString &folder) {
             QFile f(folder + QStringLiteral("/report.txt"));
             if (!f.open(QIODevice::WriteOnly))
                 return;
             for (const char *piece : {"first ", "second ", "third"}) {
                 f.write(piece);
                 f.flush();
                 std::this_thread::sleep_for(std::chrono::milliseconds(150));
             }
         },
         QStringLiteral("report.txt"), "first second third", std::chrono::milliseconds(300)},
        {"a link to another item's file",
         [&](const QString &folder) { QFile::link(*other, folder + QStringLiteral("/xds.txt")); }, std::nullopt, {}, {},
         QStringLiteral("it is a symbolic link")},
        {"a link to another item's file, written later under a name of its own",
         [&](const QString &folder) { QFile::link(*other, folder + QStringLiteral("/escape.txt")); }, std::nullopt, {},
         std::chrono::milliseconds(300), QStringLiteral("it is a symbolic link")},
        {"a link to a file outside",
         [&](const QString &folder) { QFile::link(file, folder + QStringLiteral("/xds.txt")); }, std::nullopt, {}, {},
         QStringLiteral("it is a symbolic link")},
        {"a folder",
         [&](const QString &folder) {
             QDir().mkpath(folder + QStringLiteral("/xds.txt/inner"));
             writeFile(folder + QStringLiteral("/xds.txt/inner/a"), "a");
         },
         std::nullopt, {}, {}, QStringLiteral("it is a folder")},
        {"a FIFO", [](const QString &folder) { ::mkfifo(QFile::encodeName(folder + QStringLiteral("/xds.txt")), 0600); },
         std::nullopt, {}, {}, QStringLiteral("it is not a regular file")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LateFilePromises source;
        source.write = c.write;
        source.delay = c.delay;
        DiagnosticsRecorder log;
        QList<std::shared_ptr<ItemProvider>> providers = promiseOnlyDrop(source);
        EXPECT_EQ(providers.size(), 1);
        const QList<ShelfItem> items = import(providers);
        if (c.storedAs) {
            EXPECT_EQ(items.size(), 1);
        }
        if (c.storedAs && items.size() == 1) {
            const QFileInfo stored(pathOf(items.first()));
            EXPECT_EQ(stored.fileName(), *c.storedAs);
            EXPECT_EQ(QFileInfo(stored.absolutePath()).absolutePath(), base);
            QFile f(stored.filePath());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.content);
            cleanupTemporaryFile(items.first());
        } else if (!c.storedAs) {
            EXPECT_TRUE(items.isEmpty());
            // The island refused it, for that reason: its program reported no error.
            EXPECT_EQ(log.lines.filter(QStringLiteral("The dragged file was not saved: ") + c.why).size(), 1)
                << log.lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(log.lines.filter(QStringLiteral("The dragged file was not saved")).size(), 1);
        }
        // What the links pointed at is untouched; nothing of the promise stays.
        QFile kept(*other);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("only copy"));
        QFile outside(file);
        ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
        EXPECT_EQ(outside.readAll(), QByteArray("report"));
        providers.clear();
        EXPECT_TRUE(QDir(promises).isEmpty()) << QDir(promises).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).join(u' ').toStdString();
    }
}

// Several members dragged together out of an archive: the source writes each under its own
// name once it has answered, one after another. Every regular file becomes an item; what is
// not one is refused on a line of its own that names it, and the rest is still taken.
TEST_F(DropImportTest, EveryRegularFileASourceWritesForItsPromiseBecomesAnItem)
{
    const QString promises = base + QStringLiteral("/file-promises");
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    struct Case {
        const char *name;
        std::function<void(const QString &)> write;
        QStringList refused; // lines of "The dragged file ... was not saved"
        std::chrono::milliseconds delay;
    };
    const QList<Case> cases{
        {"two members, one after the other",
         [&](const QString &folder) {
             writeFile(folder + QStringLiteral("/inside.txt"), "inside");
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
             writeFile(folder + QStringLiteral("/picture.png"), "picture");
         },
         {}, std::chrono::milliseconds(300)},
        {"two members beside a link and a FIFO",
         [&](const QString &folder) {
             writeFile(folder + QStringLiteral("/inside.txt"), "inside");
             QFile::link(file, folder + QStringLiteral("/link"));
             ::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")), 0600);
             writeFile(folder + QStringLiteral("/picture.png"), "picture");
         },
         {QStringLiteral("The dragged file \"link\" was not saved: it is a symbolic link"),
          QStringLiteral("The dragged file \"pipe\" was not saved: it is not a regular file")},
         std::chrono::milliseconds(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LateFilePromises source;
        source.write = c.write;
        source.delay = c.delay;
        DiagnosticsRecorder log;
        QList<std::shared_ptr<ItemProvider>> providers = promiseOnlyDrop(source);
        ASSERT_EQ(providers.size(), 1);
        const QList<ShelfItem> items = import(providers);
        const QString shown = log.lines.join(QLatin1Char('\n'));
        ASSERT_EQ(items.size(), 2) << shown.toStdString();
        QMap<QString, QByteArray> stored;
        for (const ShelfItem &item : items) {
            EXPECT_TRUE(item.isTemporary);
            const QFileInfo info(pathOf(item));
            EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), base);
            QFile f(info.filePath());
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            stored.insert(info.fileName(), f.readAll());
            cleanupTemporaryFile(item);
        }
        EXPECT_EQ(stored, (QMap<QString, QByteArray>{{QStringLiteral("inside.txt"), "inside"},
                                                      {QStringLiteral("picture.png"), "picture"}}));
        EXPECT_EQ(log.lines.filter(QStringLiteral("was not saved")).size(), c.refused.size()) << shown.toStdString();
        for (const QString &line : c.refused)
            EXPECT_TRUE(log.contains(line)) << shown.toStdString();
        QFile outside(file);
        ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
        EXPECT_EQ(outside.readAll(), QByteArray("report"));
        providers.clear();
        EXPECT_TRUE(QDir(promises).isEmpty());
    }
}

// A promised file with another name, a hard link the source made to a file of the user's
// or to another item's file, is copied: that file keeps its mode, its contents and, once the
// promise is gone, its one link; the item's file is one of its own.
TEST_F(DropImportTest, AHardLinkedPromisedFileIsCopiedAndTheFileItNamesStaysAsItWas)
{
    const auto other = TemporaryFileStorageService::writeTempFile(TempFileType::data("only copy", QStringLiteral("item.txt")));
    ASSERT_TRUE(other);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    for (const QString &target : {file, *other}) {
        SCOPED_TRACE(target.toStdString());
        QFile original(target);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray content = original.readAll();
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &before), 0);
        LateFilePromises source;
        source.write = [&](const QString &folder) {
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(folder + QStringLiteral("/xds.txt")).constData());
        };
        QList<std::shared_ptr<ItemProvider>> providers = promiseOnlyDrop(source);
        const QList<ShelfItem> items = import(providers);
        providers.clear();
        ASSERT_EQ(items.size(), 1);
        const QString copy = pathOf(items.first());
        struct stat taken {}, after {};
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &taken), 0);
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0);
        EXPECT_NE(taken.st_ino, before.st_ino);
        EXPECT_EQ(taken.st_mode & 07777, 0600u);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, 1u);
        QFile copied(copy);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), content);
        original.seek(0);
        EXPECT_EQ(original.readAll(), content);
        cleanupTemporaryFile(items.first());
    }
}

// Copies that one promise makes (of hard links its source made to a file of the user's) take
// no more bytes than one drop may copy: the first fit, the rest are refused with the reason.
TEST_F(DropImportTest, CopiesOfOnePromiseStayWithinTheBytesOneDropMayCopy)
{
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(1 << 20, 'x')), 1 << 20);
    }
    const QString folder = base + QStringLiteral("/file-promises/B");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name)).constData()), 0);
    ItemProvider promise;
    promise.setPromisedFile(folder + QStringLiteral("/xds.bin"));
    DiagnosticsRecorder log;
    const QList<QString> taken =
        takePromisedFiles(promise, PromiseWait{}, PromiseLimits{.copiedBytes = (qint64(5) << 20) / 2});
    EXPECT_EQ(taken.size(), 2) << log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.lines.filter(QStringLiteral("was not saved: copying it would pass the")).size(), 1)
        << log.lines.join(QLatin1Char('\n')).toStdString();
    for (const QString &path : taken) {
        EXPECT_EQ(QFileInfo(path).size(), 1 << 20);
        TemporaryFileStorageService::deleteTempFile(path);
    }
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(QFileInfo(file).size(), 1 << 20);
}

// Promise folders that earlier runs left behind (a source kept writing as they went) are
// removed at start; nothing else in the promises' folder, nothing a link there points at,
// and no folder of a drop still under way.
TEST_F(DropImportTest, FoldersLeftBehindByEarlierDropsAreRemovedAndNothingElse)
{
    ASSERT_TRUE(TemporaryFileStorageService::temporaryBase());
    const QString promises = base + QStringLiteral("/file-promises");
    const auto folderNamed = [&](const QString &name) { return promises + QLatin1Char('/') + name; };
    const auto newName = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    const QString leftBehind = folderNamed(newName());
    ASSERT_TRUE(QDir().mkpath(leftBehind + QStringLiteral("/half/written")));
    QFile(file).copy(leftBehind + QStringLiteral("/a.txt"));
    const QString outside = root.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile(file).copy(outside + QStringLiteral("/keep.txt"));
    const QString linked = folderNamed(newName());
    ASSERT_TRUE(QFile::link(outside, linked));
    const QString notOurs = folderNamed(QStringLiteral("notes"));
    const QString lowerCase = folderNamed(newName().toLower());
    ASSERT_TRUE(QDir().mkpath(notOurs) && QDir().mkpath(lowerCase));
    const QString underWay = folderNamed(newName());
    const auto inUse = std::make_shared<PromiseFoldersInUse>();
    ASSERT_TRUE(QDir().mkpath(underWay));
    // Folders nested deeper than any of ours, as a hostile source writes them.
    const QString deep = folderNamed(newName());
    QString deepest = deep;
    for (int level = 0; level < 80; ++level)
        deepest += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deepest));
    QFile(file).copy(deepest + QStringLiteral("/bottom.txt"));
    {
        ItemProvider drop;
        drop.ownPromiseFolder(underWay, inUse);
        ItemProvider copy = drop; // the folder is the drop's until its last copy goes

        DiagnosticsRecorder log;
        EXPECT_EQ(removeLeftoverFilePromises(*inUse), 3);
        EXPECT_TRUE(log.contains(QStringLiteral("Removed 3 folder(s) left behind by earlier drops")));
        EXPECT_FALSE(QFileInfo::exists(leftBehind));
        EXPECT_FALSE(QFileInfo::exists(deep));
        EXPECT_FALSE(QFileInfo(linked).isSymLink());
        // The link went as a link, and the line says no count of what it pointed at.
        EXPECT_TRUE(log.contains(QStringLiteral("Deleted: ") + linked)) << log.lines.join(u'\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
        EXPECT_TRUE(QFileInfo::exists(notOurs));
        EXPECT_TRUE(QFileInfo::exists(lowerCase));
        EXPECT_TRUE(QFileInfo::exists(underWay));
    }
    EXPECT_FALSE(QFileInfo::exists(underWay));
    EXPECT_EQ(removeLeftoverFilePromises(*inUse), 0);
}

// A start sweeps so many names at most, so that a promises' folder grown huge costs one start
// no more than that; the next start takes what is left.
TEST_F(DropImportTest, ASweepOfLeftoverPromiseFoldersIsBounded)
{
    ASSERT_TRUE(TemporaryFileStorageService::temporaryBase());
    const QString promises = base + QStringLiteral("/file-promises");
    ASSERT_TRUE(QDir().mkpath(promises));
    constexpr int kLeft = 10'050;
    for (int i = 0; i < kLeft; ++i)
        ASSERT_TRUE(QDir().mkdir(promises + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    const auto inUse = std::make_shared<PromiseFoldersInUse>();
    const int first = removeLeftoverFilePromises(*inUse);
    EXPECT_EQ(first, 10'000);
    EXPECT_EQ(first + removeLeftoverFilePromises(*inUse), kLeft);
    EXPECT_TRUE(QDir(promises).isEmpty());
}

// The folder a source writes its promised file into is held in the record the drop was read
// with from the folder's making: a sweep while the source writes, or while the provider
// lasts, leaves it; the provider's end removes it.
TEST_F(DropImportTest, APromiseFolderIsHeldFromItsMakingUntilItsProviderGoes)
{
    ASSERT_TRUE(TemporaryFileStorageService::temporaryBase());
    const auto inUse = std::make_shared<PromiseFoldersInUse>();
    FakeFilePromises source;
    source.name = QStringLiteral("notes.txt");
    bool keptWhileWriting = false;
    source.whileWriting = [&](const QString &path) {
        removeLeftoverFilePromises(*inUse);
        keptWhileWriting = QFileInfo(QFileInfo(path).path()).isDir();
    };
    QList<std::shared_ptr<ItemProvider>> providers;
    {
        QMimeData drop;
        drop.setData(pelmora::FilePromises::promiseFormat(), "must not be read");
        providers = itemProvidersFromMimeData(drop, &source, inUse);
    }
    ASSERT_EQ(providers.size(), 1);
    EXPECT_TRUE(keptWhileWriting);
    const QString folder = QFileInfo(source.asked.first()).path();
    EXPECT_EQ(removeLeftoverFilePromises(*inUse), 0);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    providers.clear();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(DropImportTest, APromisedFileIsMovedNotReadAndAFileThatNeverComesIsGivenUp)
{
    // A large sparse file: the shelf's file is that very file, holes and all.
    const QString folder = base + QStringLiteral("/file-promises/F");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString promised = folder + QStringLiteral("/big.bin");
    {
        QFile f(promised);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(1) << 30));
        f.seek((qint64(1) << 30) - 5);
        f.write("tail");
    }
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(promised).constData(), &before), 0);
    ItemProvider bigOne;
    bigOne.setPromisedFile(promised);
    const QList<QString> taken = takePromisedFiles(bigOne);
    ASSERT_EQ(taken.size(), 1);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(taken.first()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, qint64(1) << 30);
    EXPECT_LT(after.st_blocks, 1024);
    EXPECT_EQ(bigOne.suggestedName(), QStringLiteral("big.bin"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    TemporaryFileStorageService::deleteTempFile(taken.first());

    // A name that merely contains the folder's name is no promise: the file stays untouched.
    const QString lookalike = root.path() + QStringLiteral("/old-file-promises/a.txt");
    QDir().mkpath(QFileInfo(lookalike).absolutePath());
    {
        QFile f(lookalike);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ItemProvider notPromised;
    notPromised.setPromisedFile(lookalike);
    EXPECT_TRUE(takePromisedFiles(notPromised).isEmpty());
    EXPECT_EQ(loadData(notPromised), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(lookalike));

    // A source that never writes: given up after the bound, and its folder goes.
    const QString empty = base + QStringLiteral("/file-promises/E");
    ASSERT_TRUE(QDir().mkpath(empty));
    ItemProvider never;
    never.setPromisedFile(empty + QStringLiteral("/xds.txt"));
    DiagnosticsRecorder log;
    EXPECT_TRUE(takePromisedFiles(never, PromiseWait{.idle = std::chrono::milliseconds(200)}).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("The promised file was refused: its program never wrote it")));
    EXPECT_FALSE(QFileInfo::exists(empty));
}

// The program quits while a source has still to write the file it promised: the wait ends
// at once (the bound is an hour), its folder goes, and the line says why. A quit reaches only
// the waits it was handed: another owner's wait goes on until its own quit.
TEST_F(DropImportTest, QuittingEndsTheWaitForAPromisedFile)
{
    struct Waiting {
        QString folder;
        std::stop_source quit;
        ItemProvider promise;
        pelmora::UniqueFd listings{-1};
        int listed = 0;
        QFuture<QList<QString>> taken;
    };
    std::array<Waiting, 2> waits;
    Waiting &ours = waits[0];
    Waiting &others = waits[1];
    DiagnosticsRecorder log;
    for (Waiting &w : waits) {
        w.folder = base + QStringLiteral("/file-promises/") + TemporaryFileStorageService::newUuidText();
        ASSERT_TRUE(QDir().mkpath(w.folder));
        // The wait is under way once it has listed the folder twice: it has waited between the two.
        w.listings.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_GE(w.listings.get(), 0);
        ASSERT_GE(::inotify_add_watch(w.listings.get(), QFile::encodeName(w.folder).constData(), IN_ACCESS), 0);
        w.promise.setPromisedFile(w.folder + QStringLiteral("/later.txt"));
        w.taken = QtConcurrent::run([&w, quit = w.quit.get_token()] {
            return takePromisedFiles(w.promise, PromiseWait{.idle = std::chrono::hours(1), .total = std::chrono::hours(1)},
                                     {}, quit);
        });
    }
    const auto listedTwice = [](Waiting &w) {
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(w.listings.get(), events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                w.listed += (event->mask & IN_ACCESS) != 0;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        return w.listed >= 2;
    };
    const auto ended = [&](Waiting &w) {
        return pumpEventsUntil([&] { return w.taken.isFinished(); }, 120'000, DeferredDeletes::run);
    };
    // The waiting threads hold this test's locals: whatever happens, they end before it does.
    const auto stopAll = qScopeGuard([&] {
        for (Waiting &w : waits) {
            w.quit.request_stop();
            w.taken.waitForFinished();
        }
    });
    EXPECT_TRUE(pumpEventsUntil([&] { return listedTwice(ours) && listedTwice(others); })) << "the waits never listed their folders";

    ours.quit.request_stop();
    ASSERT_TRUE(ended(ours)) << "the wait went on after the quit";
    EXPECT_TRUE(ours.taken.result().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("The promised file was refused: the program quits")));
    EXPECT_FALSE(QFileInfo::exists(ours.folder));
    // Another owner's wait still waits, and its folder stays, until its own quit: it lists
    // its folder twice more, so it has looked at its quit since ours stopped.
    listedTwice(others);
    others.listed = 0;
    EXPECT_TRUE(pumpEventsUntil([&] { return listedTwice(others); })) << "the other wait ended with our quit";
    EXPECT_FALSE(others.taken.isFinished());
    EXPECT_TRUE(QFileInfo(others.folder).isDir());
    others.quit.request_stop();
    ASSERT_TRUE(ended(others));
    EXPECT_TRUE(others.taken.result().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(others.folder));
}

// The program quits while a promised file is being copied (a file with another name, or
// one on another file system): the copy stops, what was copied goes, and the line says so.
// Another owner's copy of the same file is not stopped by that quit.
TEST_F(DropImportTest, QuittingStopsTheCopyOfAPromisedFileAndRemovesWhatWasCopied)
{
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(8 << 20, 'x')), 8 << 20);
    }
    ASSERT_TRUE(TemporaryFileStorageService::temporaryBase());
    const auto promiseOf = [&](const QString &folder) {
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(folder + QStringLiteral("/big.bin")).constData()), 0);
        ItemProvider promise;
        promise.setPromisedFile(folder + QStringLiteral("/big.bin"));
        return promise;
    };
    const QString folder = base + QStringLiteral("/file-promises/C");
    ItemProvider promise = promiseOf(folder);
    std::stop_source quit;
    quit.request_stop();
    DiagnosticsRecorder log;
    EXPECT_TRUE(takePromisedFiles(promise, {}, {}, quit.get_token()).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("The dragged file was not saved: the program quits, and the partial copy was removed")))
        << log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("file-promises")});
    EXPECT_TRUE(QDir(base + QStringLiteral("/file-promises")).isEmpty());
    EXPECT_EQ(QFileInfo(file).size(), 8 << 20);

    std::stop_source othersQuit;
    ItemProvider othersPromise = promiseOf(base + QStringLiteral("/file-promises/D"));
    const QList<QString> taken = takePromisedFiles(othersPromise, {}, {}, othersQuit.get_token());
    ASSERT_EQ(taken.size(), 1) << log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QFileInfo(taken.first()).size(), 8 << 20);
    TemporaryFileStorageService::deleteTempFile(taken.first());
}

TEST_F(DropImportTest, AcrossFileSystemsThePromisedFileIsCopiedWithItsHoles)
{
    // /dev/shm is a file system of its own where there is one.
    QTemporaryDir shm(QStringLiteral("/dev/shm/pelmora-test-XXXXXX"));
    ASSERT_TRUE(TemporaryFileStorageService::temporaryBase());
    struct stat a {}, b {};
    if (!shm.isValid() || ::stat(QFile::encodeName(shm.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(base).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    const QString source = shm.filePath(QStringLiteral("sparse.bin"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("head");
        ASSERT_TRUE(f.resize(qint64(256) << 20));
        f.seek((qint64(256) << 20) - 4);
        f.write("tail");
    }
    pelmora::UniqueFd folder(::open(QFile::encodeName(shm.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    pelmora::UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    const auto taken = TemporaryFileStorageService::adoptTempFile(folder.get(), "sparse.bin", in.get(), QStringLiteral("s.bin"));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(QFileInfo::exists(source));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*taken).constData(), &st), 0);
    EXPECT_EQ(st.st_size, qint64(256) << 20);
    EXPECT_LT(st.st_blocks, 1024);
    QFile copy(*taken);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.read(4), QByteArray("head"));
    copy.seek((qint64(256) << 20) - 4);
    EXPECT_EQ(copy.read(4), QByteArray("tail"));
}

TEST(ItemProviderLoadersTest, UrlsTextsAndData)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("f.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QByteArray bookmark = *BookmarkHelpers::create(path);

    // The URL-from-text rule: the parser first, then an absolute path.
    EXPECT_EQ(urlFromText(QStringLiteral("/tmp/plain")), QUrl(QStringLiteral("/tmp/plain")));
    EXPECT_EQ(urlFromText(QStringLiteral("/tmp/a b")), QUrl::fromLocalFile(QStringLiteral("/tmp/a b")));
    EXPECT_EQ(urlFromText(QStringLiteral("not a url")), std::nullopt);

    // A file reference of ours is its file's URL to the generic loader, never to the URL's.
    EXPECT_EQ(loadItemURL(ItemProvider(Formats{{"image/png", bookmark}})), QUrl::fromLocalFile(path));
    EXPECT_EQ(loadURL(ItemProvider(Formats{{"text/uri-list", bookmark}})), std::nullopt);
    EXPECT_EQ(loadItemURL(ItemProvider(Formats{{"image/png", "\xff\x01"}})), std::nullopt);
    EXPECT_EQ(loadItemURL(ItemProvider()), std::nullopt);
    EXPECT_EQ(loadText(ItemProvider(Formats{{"text/plain", "\xff\xfe"}})), std::nullopt);
    // An empty text is what a failed transfer leaves: none.
    EXPECT_EQ(loadText(ItemProvider(Formats{{"text/plain", ""}})), std::nullopt);
    // A bare host parses as a URL, but without a scheme it is no URL to drop.
    EXPECT_EQ(urlFromText(QStringLiteral("example.org")), QUrl(QStringLiteral("example.org")));
    EXPECT_EQ(loadURL(ItemProvider(Formats{{"text/uri-list", "example.org"}})), std::nullopt);

    // A text in a character set this program cannot read is said, and is no text.
    DiagnosticsRecorder log;
    EXPECT_EQ(loadTextOrLargeText(ItemProvider(Formats{{"text/plain;charset=x-no-such-charset", "x"}})), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("A dropped text was not read: its character set \"x-no-such-charset\"")))
        << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(loadData(ItemProvider(Formats{{"text/plain", "x"}, {"text/uri-list", "https://example.org/"}})), std::nullopt);
    EXPECT_EQ(log.lines.filter(QStringLiteral("Registered types: [text/plain, text/uri-list]")).size(), 1);
}

} // namespace ShelfDropImporterTests

#include "shelf/files/BookmarkHelpers.h"

#include "ShelfStoreTestSupport.h"
#include "platform/NativePath.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BookmarkHelpersTests {

using namespace shelftest;

class BookmarkHelpersTest : public ::testing::Test {
protected:
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    QString makeFile(const QString &relative, const QByteArray &content = "content")
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        writeFile(path(relative), content);
        return path(relative);
    }

    QByteArray bookmarkOf(const QString &file)
    {
        auto bookmark = BookmarkHelpers::create(file);
        EXPECT_TRUE(bookmark.has_value());
        return bookmark.value_or(QByteArray());
    }

    ForeignNamesFolder m_dir; // one test writes names that are not UTF-8
};

TEST_F(BookmarkHelpersTest, CreateRefusesWhatIsNoExistingLocalFileWithoutALine)
{
    DiagnosticsRecorder log;
    const auto web = BookmarkHelpers::create(QUrl(QStringLiteral("https://example.org/docs/a.pdf")));
    ASSERT_FALSE(web);
    EXPECT_EQ(web.error().code, BookmarkErrorCode::invalidFile);
    EXPECT_EQ(int(web.error().code), 1);
    EXPECT_EQ(BookmarkError::domain(), QStringLiteral("Bookmark"));
    EXPECT_EQ(web.error().message, QStringLiteral("Not a valid file URL or file does not exist at /docs/a.pdf"));

    const QString missing = path(QStringLiteral("nothing-here.txt"));
    for (const auto &attempt : {BookmarkHelpers::create(missing), BookmarkHelpers::create(QUrl::fromLocalFile(missing))}) {
        ASSERT_FALSE(attempt);
        EXPECT_EQ(attempt.error().code, BookmarkErrorCode::invalidFile);
        EXPECT_EQ(attempt.error().message, QStringLiteral("Not a valid file URL or file does not exist at ") + missing);
    }
    EXPECT_FALSE(BookmarkHelpers::create(QStringLiteral("relative/name.txt")));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();
}

TEST_F(BookmarkHelpersTest, CreateAcceptsFilesAndFoldersAndSaysSo)
{
    DiagnosticsRecorder log;
    const QString file = makeFile(QStringLiteral("a.txt"));
    ASSERT_TRUE(BookmarkHelpers::create(file));
    ASSERT_TRUE(BookmarkHelpers::create(m_dir.path()));
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("✅ Successfully created bookmark for ") + file,
                                      QStringLiteral("✅ Successfully created bookmark for ") + m_dir.path()}));
}

TEST_F(BookmarkHelpersTest, AFreshReferenceResolvesWhereItIsWithoutNewBytes)
{
    const QString file = makeFile(QStringLiteral("a.txt"));
    const QByteArray bookmark = bookmarkOf(file);
    // Writing to the file changes its size and time, not what it is.
    writeFile(file, "longer content than before");
    DiagnosticsRecorder log;
    const auto resolved = BookmarkHelpers::resolve(bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, file);
    EXPECT_FALSE(resolved->isStale);
    EXPECT_FALSE(resolved->refreshedBookmark);
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(BookmarkHelpersTest, FollowsARenameOrAMoveAndRefreshesTheReference)
{
    struct Case {
        const char *name;
        QString from;
        QString to;
        bool newFileAtOldName = false; // the file's identity wins over a newcomer at its old name
        bool withItsFolder = false;    // the folder is renamed, not the file moved
    };
    const Case cases[] = {
        {"renamed in its folder", QStringLiteral("docs/report.txt"), QStringLiteral("docs/report-final.txt"), true},
        {"moved to a sibling folder", QStringLiteral("inbox/photo.png"), QStringLiteral("archive/photo.png")},
        {"moved deeper and renamed", QStringLiteral("x/notes.md"), QStringLiteral("y/2024/june/notes-old.md")},
        {"its folder renamed", QStringLiteral("projects/draft/plan.odt"), QStringLiteral("projects/final/plan.odt"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = makeFile(c.from);
        const QByteArray bookmark = bookmarkOf(from);
        if (c.withItsFolder) {
            ASSERT_TRUE(QDir().rename(QFileInfo(from).absolutePath(), QFileInfo(path(c.to)).absolutePath()));
        } else {
            QDir().mkpath(QFileInfo(path(c.to)).absolutePath());
            ASSERT_TRUE(QFile::rename(from, path(c.to)));
        }
        if (c.newFileAtOldName)
            makeFile(c.from, "a newcomer");

        DiagnosticsRecorder log;
        const auto resolved = BookmarkHelpers::resolve(bookmark);
        ASSERT_TRUE(resolved) << resolved.error().message.toStdString();
        EXPECT_EQ(resolved->path, path(c.to));
        EXPECT_TRUE(resolved->isStale);
        ASSERT_TRUE(resolved->refreshedBookmark);
        EXPECT_EQ(log.lines, QStringList{QStringLiteral("⚠️ Bookmark was stale for ") + path(c.to) + QStringLiteral(", refreshed")});

        // The refreshed reference is fresh where the file now is.
        const auto again = BookmarkHelpers::resolve(*resolved->refreshedBookmark);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->path, path(c.to));
        EXPECT_FALSE(again->isStale);
    }
}

TEST_F(BookmarkHelpersTest, AFileReplacedAtItsPathIsTakenThereAsStale)
{
    // Editors save by writing a new file and renaming it over the old one.
    const QString file = makeFile(QStringLiteral("doc.txt"), "v1");
    const QByteArray bookmark = bookmarkOf(file);
    makeFile(QStringLiteral("doc.txt.new"), "v2");
    ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("doc.txt.new"))).constData(), QFile::encodeName(file).constData()), 0);

    const auto resolved = BookmarkHelpers::resolve(bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, file);
    EXPECT_TRUE(resolved->isStale);
    EXPECT_TRUE(resolved->refreshedBookmark);
}

// Where there is no birth time (file systems without one, references written before they
// were kept) an inode number that a later file reuses is no match alone: the file must also
// have the reference's size and time of change, or its name.
TEST_F(BookmarkHelpersTest, WithoutABirthTimeAnInodeNumberAloneIsNoMatch)
{
    // The search ends at the test's folder.
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.path()));
    struct Case {
        const char *name;
        const char *found;     // relative path of the file that carries the inode
        bool sameSizeAndTime;  // the reference tells the file's size and time of change
        bool expectFound;
    };
    const Case cases[] = {
        {"another name, another size and time", "other/unrelated-1.txt", false, false},
        {"another name, the same size and time", "other/report-moved.txt", true, true},
        {"the same name elsewhere", "other/report.txt", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString holder = makeFile(QString::fromLatin1(c.found), "a later file's content");
        auto reference = FileReference::describe(holder);
        ASSERT_TRUE(reference);
        // The reference of a deleted "docs/report.txt" whose inode number the later file took.
        QDir().mkpath(path(QStringLiteral("docs")));
        reference->path = path(QStringLiteral("docs/report.txt"));
        reference->birthTimeNs.reset();
        if (!c.sameSizeAndTime) {
            reference->size = 3;
            reference->modificationTimeNs -= 1'000'000'000;
        }
        const auto resolved = BookmarkHelpers::resolve(reference->encode());
        EXPECT_EQ(bool(resolved), c.expectFound);
        if (resolved)
            EXPECT_EQ(resolved->path, holder);
        else
            EXPECT_EQ(resolved.error().code, BookmarkErrorCode::notFound);
        ASSERT_TRUE(QFile::remove(holder));
    }
}

// A file item matches only a regular file and a folder item only a folder: a FIFO, a
// symbolic link or a folder that carries the identity is never "the moved file".
TEST_F(BookmarkHelpersTest, OnlyAFileOfTheSameKindIsTakenForTheMovedOne)
{
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.path()));
    QDir().mkpath(path(QStringLiteral("place")));
    const QString fifo = path(QStringLiteral("place/pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = path(QStringLiteral("place/link"));
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(link).constData()), 0);
    const QString folder = path(QStringLiteral("place/folder"));
    QDir().mkpath(folder);
    const QString file = makeFile(QStringLiteral("place/file.txt"));

    const auto identityOf = [](const QString &at, bool followLink) {
        struct statx st {};
        EXPECT_EQ(::statx(AT_FDCWD, QFile::encodeName(at).constData(), followLink ? 0 : AT_SYMLINK_NOFOLLOW,
                          STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME, &st),
                  0);
        return st;
    };
    // A reference made for `madeFor`, carrying the identity of `carrier`, for a path that is gone.
    const auto pretending = [&](const QString &madeFor, const QString &carrier) {
        auto reference = FileReference::describe(madeFor);
        EXPECT_TRUE(reference);
        const struct statx st = identityOf(carrier, false);
        reference->deviceMajor = st.stx_dev_major;
        reference->deviceMinor = st.stx_dev_minor;
        reference->inode = st.stx_ino;
        if (st.stx_mask & STATX_BTIME)
            reference->birthTimeNs = qint64(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
        else
            reference->birthTimeNs.reset();
        reference->size = st.stx_size;
        reference->modificationTimeNs = qint64(st.stx_mtime.tv_sec) * 1'000'000'000 + st.stx_mtime.tv_nsec;
        reference->path = path(QStringLiteral("place/gone"));
        return reference->encode();
    };
    const std::pair<const char *, QByteArray> cases[] = {
        {"a file item, a FIFO", pretending(file, fifo)},
        {"a file item, a symbolic link", pretending(file, link)},
        {"a file item, a folder", pretending(file, folder)},
        {"a folder item, a file", pretending(folder, file)},
    };
    for (const auto &[name, bytes] : cases) {
        const auto resolved = BookmarkHelpers::resolve(bytes);
        EXPECT_FALSE(resolved) << name << ": " << (resolved ? resolved->path.toStdString() : std::string());
    }
    // The same identity for its own kind is found.
    EXPECT_TRUE(BookmarkHelpers::resolve(pretending(file, file)));
    EXPECT_TRUE(BookmarkHelpers::resolve(pretending(folder, folder)));
}

TEST_F(BookmarkHelpersTest, EmptyBytesFailQuietlyAndOtherGarbageSaysWhy)
{
    DiagnosticsRecorder log;
    const auto empty = BookmarkHelpers::resolve(QByteArray());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, BookmarkErrorCode::malformed);
    EXPECT_TRUE(log.lines.isEmpty());

    QByteArray random(200, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &c : random)
        c = char(generator.bounded(256));
    const auto garbage = BookmarkHelpers::resolve(random);
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().code, BookmarkErrorCode::malformed);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("❌ Failed to resolve bookmark: "))) << log.lines[0].toStdString();
}

TEST_F(BookmarkHelpersTest, OutsideBytesAreParsedStrictly)
{
    const QByteArray valid = bookmarkOf(makeFile(QStringLiteral("a.txt")));
    ASSERT_TRUE(FileReference::decode(valid));
    EXPECT_EQ(FileReference::decode(valid)->encode(), valid);

    const auto withReference = [&](auto change) {
        FileReference reference = *FileReference::decode(valid);
        change(reference);
        return reference.encode();
    };
    const auto patched = [&](qsizetype at, QByteArray bytes) {
        QByteArray copy = valid;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    const qsizetype header = 52;
    const std::pair<const char *, QByteArray> cases[] = {
        {"a header cut short", valid.left(header - 1)},
        {"no path", valid.left(header)},
        {"the path cut short", valid.chopped(1)},
        {"a trailing byte", valid + 'x'},
        {"another magic word", patched(0, "PLBQ")},
        {"an unknown version", patched(4, QByteArray("\x00\x02", 2))},
        {"an unknown flag", patched(6, QByteArray("\x00\x09", 2))},
        {"a file and a folder at once", patched(6, QByteArray("\x00\x07", 2))},
        {"a path length beyond the bytes", patched(48, QByteArray("\x7f\xff\xff\xff", 4))},
        {"a relative path", withReference([](FileReference &r) { r.path = QStringLiteral("home/user/a.txt"); })},
        {"a path with ..", withReference([](FileReference &r) { r.path = QStringLiteral("/tmp/../etc/passwd"); })},
        {"a NUL in the path", withReference([](FileReference &r) { r.path = QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b"); })},
    };
    for (const auto &[name, bytes] : cases)
        EXPECT_FALSE(FileReference::decode(bytes)) << name;
}

TEST_F(BookmarkHelpersTest, ANameThatIsNotUtf8IsFollowedByItsBytes)
{
    // Found where it is and after a rename to another such name; Qt's own decoding would
    // turn each stray byte into U+FFFD and lose the file.
    const QByteArray folder = QFile::encodeName(m_dir.path());
    const QByteArray before = folder + "/a\xff.txt", after = folder + "/b\xfe\xe9.txt";
    const int fd = ::open(before.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const auto bookmark = BookmarkHelpers::create(pelmora::pathFromNative(before));
    ASSERT_TRUE(bookmark);
    ASSERT_TRUE(FileReference::decode(*bookmark));
    EXPECT_EQ(FileReference::decode(*bookmark)->encode(), *bookmark);

    auto resolved = BookmarkHelpers::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(pelmora::nativePath(resolved->path), before);
    EXPECT_FALSE(resolved->isStale);

    ASSERT_EQ(::rename(before.constData(), after.constData()), 0);
    resolved = BookmarkHelpers::resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(pelmora::nativePath(resolved->path), after);
    ASSERT_TRUE(resolved->refreshedBookmark);
    EXPECT_EQ(pelmora::nativePath(FileReference::decode(*resolved->refreshedBookmark)->path), after);
}

TEST_F(BookmarkHelpersTest, APlainlyMissingFileIsToldApartFromAnAbsentVolume)
{
    // A search for a file that is gone ends at the home folder: here the test's own folder,
    // not the machine's whole disk (where it would stop at its limits and prove nothing).
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.path()));
    const QString file = makeFile(QStringLiteral("gone/file.txt"));
    const QByteArray bookmark = bookmarkOf(file);
    const auto reference = FileReference::decode(bookmark);
    ASSERT_TRUE(reference);

    ASSERT_TRUE(QFile::remove(file));
    auto resolved = BookmarkHelpers::resolve(bookmark);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().code, BookmarkErrorCode::notFound);

    // Its whole folder deleted: still plainly gone, the parent is there on the same device.
    ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());
    resolved = BookmarkHelpers::resolve(bookmark);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().code, BookmarkErrorCode::notFound);

    // A file on a volume that is not mounted: where it lived is missing, and the nearest
    // folder that exists belongs to another device.
    FileReference onRemovable = *reference;
    onRemovable.deviceMajor = 0x7ff;
    onRemovable.deviceMinor = 0x3;
    onRemovable.path = path(QStringLiteral("media/USB STICK/photos/a.jpg"));
    DiagnosticsRecorder log;
    resolved = BookmarkHelpers::resolve(onRemovable.encode());
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().code, BookmarkErrorCode::unreachable);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("❌ Failed to resolve bookmark: ")));
}

// Outside the home folder the search climbs towards "/" and always stops at its limits. A
// file gone from a folder that is still there, read whole, is gone all the same; only a file
// whose folder went too may have moved beyond where the search looked.
TEST_F(BookmarkHelpersTest, BeyondTheSearchLimitsAFileGoneFromItsFolderIsGoneAndOneWhoseFolderMovedIsNotKnownGone)
{
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(path(QStringLiteral("home"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home"))));
    const QByteArray deleted = bookmarkOf(makeFile(QStringLiteral("srv/inbox/report.pdf")));
    makeFile(QStringLiteral("srv/inbox/other.txt"));
    const QByteArray moved = bookmarkOf(makeFile(QStringLiteral("srv/proj/a.txt")));
    for (int i = 0; i < 100; ++i)
        makeFile(QStringLiteral("srv/crowd/%1.jpg").arg(i));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("srv/inbox/report.pdf"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("srv/zz/far"))));
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("srv/proj")), path(QStringLiteral("srv/zz/far/proj"))));

    const BookmarkSearchLimits limits{50, 60'000};
    const auto gone = BookmarkHelpers::resolve(deleted, true, limits);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, BookmarkErrorCode::notFound);
    const auto away = BookmarkHelpers::resolve(moved, true, limits);
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error().code, BookmarkErrorCode::searchIncomplete);
}

TEST_F(BookmarkHelpersTest, AFolderThatCannotBeSearchedMakesTheFileUnreachable)
{
    if (!canRunAsOtherUser())
        GTEST_SKIP() << "needs root to run a case as another user";
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const QString file = makeFile(QStringLiteral("locked/secret.txt"));
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0700), 0);
    const QString open = makeFile(QStringLiteral("open.txt"));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0600), 0);
    writeFile(path(QStringLiteral("locked.ref")), bookmarkOf(file));
    writeFile(path(QStringLiteral("open.ref")), bookmarkOf(open));

    QString output;
    EXPECT_EQ(runAsNobody(QStringLiteral("BookmarkHelpersAsOtherUser.UnreadablePlaces"), m_dir.path(), &output), 0)
        << output.toStdString();
}

TEST(BookmarkHelpersAsOtherUser, UnreadablePlaces)
{
    const QString folder = childFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the other user";
    const auto locked = BookmarkHelpers::resolve(readFile(folder + QStringLiteral("/locked.ref")));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().code, BookmarkErrorCode::unreachable);

    // A file it can see but not read: found all the same.
    const auto open = BookmarkHelpers::resolve(readFile(folder + QStringLiteral("/open.ref")));
    ASSERT_TRUE(open);
    EXPECT_NE(::access(pelmora::nativePath(open->path).constData(), R_OK), 0);
}

TEST_F(BookmarkHelpersTest, TheActionRunsLaterAtTheCurrentLocation)
{
    const QString file = makeFile(QStringLiteral("a.txt"));
    const QByteArray moved = bookmarkOf(file);
    ASSERT_TRUE(QFile::rename(file, path(QStringLiteral("b.txt"))));
    const QString goneFile = makeFile(QStringLiteral("c.txt"));
    const QByteArray gone = bookmarkOf(goneFile);
    ASSERT_TRUE(QFile::remove(goneFile));

    QStringList opened;
    BookmarkHelpers::withCurrentLocation(gone, [&](const QString &p) { opened.append(p); });
    BookmarkHelpers::withCurrentLocation(moved, [&](const QString &p) { opened.append(p); });
    EXPECT_TRUE(opened.isEmpty()); // never inside the caller's turn
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QStringList{path(QStringLiteral("b.txt"))});
}

} // namespace BookmarkHelpersTests

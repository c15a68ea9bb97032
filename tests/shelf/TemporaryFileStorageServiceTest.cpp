// Temporary files, archives and their deletion, against the real file system and /usr/bin/zip.
#include "shelf/files/TemporaryFileStorageService.h"

#include "platform/SingleInstance.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/ZipArchive.h"
#include "shelf/items/ShelfItem.h"
#include "shelf/items/TemporaryItems.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <cstdio>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TemporaryFileStorageServiceTests {

// Reads the mode with lstat, so for a link the answer is the link's own mode and not its target's.
// The mask 07777 keeps setuid, setgid and sticky next to the permission bits, so a comparison with
// 0700 or 0600 also fails when one of those is set. If lstat fails, the expectation is recorded
// and the zeroed struct gives 0.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// A file that cannot be opened gives a marker text and not an empty array, so a missing file
// cannot pass for one that is expected to be empty.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes the parent folders as needed, so tests can lay out a tree by naming its files. The file is
// closed when the function returns, so the bytes are there for another process to read.
// ASSERT_TRUE leaves just this helper: the failure is recorded, but the calling test runs on.
void write(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The archive's entry names, as unzip lists them.
QStringList entriesOf(const QString &archive)
{
    // "-Z1" prints bare names, one a line. Sorting makes the answer independent of the order of
    // packing, and it goes by character code: "*" and "-" come before digits, those before
    // capitals, those before small letters. Expected lists have to be written in that order, for
    // example "-m", "Pics/", "a*b".
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive});
    // The limit is two minutes, given in milliseconds. A run that does not finish, or did not
    // start, is recorded as a failure here and leaves the list empty or incomplete.
    EXPECT_TRUE(unzip.waitForFinished(120'000));
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    entries.sort();
    return entries;
}

// The archive's entries that are symbolic links, each with its target.
QMap<QString, QString> linksOf(const QString &archive)
{
    // Works in two steps: the long listing tells which entries are links, by the "l" that opens
    // the mode column, and then each such entry is extracted to standard output, because a zip
    // keeps a link's target as the entry's data. In the sample line the seven skipped columns run
    // from "3.0" to "21:40", which leaves "Folder/loop" as the capture; the last group takes the
    // rest of the line, so a name may hold spaces.
    QProcess zipinfo;
    zipinfo.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z"), archive});
    EXPECT_TRUE(zipinfo.waitForFinished(120'000));
    // "lrwxrwxrwx  3.0 unx  1 bx stor 26-Dec-14 21:40 Folder/loop"
    static const QRegularExpression line(QStringLiteral(R"(^l[-rwxsStT]{9}(?:\s+\S+){7} (.+)$)"),
                                         QRegularExpression::MultilineOption);
    QMap<QString, QString> links;
    for (auto match = line.globalMatch(QString::fromUtf8(zipinfo.readAllStandardOutput())); match.hasNext();) {
        const QString entry = match.next().captured(1);
        QProcess unzip;
        // unzip reads the entry argument as a pattern, so a name with "*", "?" or "[" could match
        // other entries too. The link names in these tests have none of them.
        unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), archive, entry});
        EXPECT_TRUE(unzip.waitForFinished(120'000));
        links.insert(entry, QString::fromUtf8(unzip.readAllStandardOutput()));
    }
    return links;
}

// "-p" writes the entry's bare bytes with no header or file name, so the result can be compared
// with the original file byte for byte. The entry name is a pattern to unzip here as well.
QByteArray entryContents(const QString &archive, const QString &entry)
{
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), archive, entry});
    EXPECT_TRUE(unzip.waitForFinished(120'000));
    return unzip.readAllStandardOutput();
}

// Root reads every file, so a refused read needs another user: as root, `work` runs in a
// child process as nobody; otherwise right here. Its answer.
constexpr uid_t kNobody = 65534;
// The answer comes back as an exit status, so a bool is the one thing that gets out of the child:
// variables that `work` changes and expectations that fail in there stay in the child's memory.
// Callers must put whatever they want checked into the returned value, or look at the file system
// afterwards.
bool asUnprivileged(const std::function<bool()> &work)
{
    if (::getuid() != 0)
        return work();
    const pid_t child = ::fork();
    // Leaving through _exit skips destructors and exit handlers. With a normal return the child
    // would go on running the test and would delete the temporary folder that the parent still
    // uses.
    if (child == 0) {
        // The order matters: supplementary groups go first, then the group, then the user, because
        // once the user is no longer root the process may not change its groups. Status 2 marks a
        // failed switch, so that it is not mistaken for `work` answering false, which is 1.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        ::_exit(work() ? 0 : 1);
    }
    // A child that was ended by a signal counts as false and is recorded as a failure too, since
    // WIFEXITED does not hold for it.
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 36 characters is the form 8-4-4-4-12 without braces; QUuid would also parse the 38 characters
// with them, so the length is checked separately. Small hex digits are refused by the comparison
// with toUpper, and a null UUID counts as no UUID.
bool isUuidName(const QString &name)
{
    return name.size() == 36 && name == name.toUpper() && !QUuid::fromString(name).isNull();
}

// Each test gets its own temporary folder, so the private base T lies inside it.
class TemporaryFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a base
        // below an invalid folder.
        ASSERT_TRUE(root.isValid());
        // Only the expected path is worked out here; the folder is not created. The name ends in
        // the user id of this process, so a child that has become another user works in a
        // different base, and tests with such a child compute that path themselves.
        base = root.path() + QStringLiteral("/pelmora-island-") + QString::number(::getuid());
    }

    // Gives a path beside the base but still inside `root`, so it goes when the fixture does.
    // Nothing is created; `write` or mkpath does that.
    QString outside(const QString &relative) const { return root.path() + QStringLiteral("/outside/") + relative; }

    // Must be declared before `tmpdir`, whose initialiser reads root.path(): members are built in
    // the order of declaration and destroyed in reverse, so the variable object is also gone
    // before the folder is removed.
    QTemporaryDir root;
    ScopedEnvironmentVariable tmpdir{"TMPDIR", QFile::encodeName(root.path())};
    QString base;
};

TEST_F(TemporaryFilesTest, TextAndDataLandInPrivateUuidFolders)
{
    // createTempFile hands its answer over through result(), while writeTempFile, used further
    // down, returns it directly. The test takes one file through each of the two.
    const auto text = TemporaryFileStorageService::createTempFile(TempFileType::text(QStringLiteral("Hello"))).result();
    ASSERT_TRUE(text);
    const QFileInfo textFile(*text);
    // Text without a suggested name takes the UUID twice: folder X holds X.txt, directly below the
    // base.
    const QString uuid = textFile.dir().dirName();
    EXPECT_TRUE(isUuidName(uuid)) << uuid.toStdString();
    EXPECT_EQ(textFile.fileName(), uuid + QStringLiteral(".txt"));
    EXPECT_EQ(textFile.dir().absolutePath(), base + QLatin1Char('/') + uuid);
    EXPECT_EQ(contents(*text), "Hello");
    EXPECT_EQ(modeOf(base), 0700u);
    EXPECT_EQ(modeOf(textFile.absolutePath()), 0700u);
    EXPECT_EQ(modeOf(*text), 0600u);

    // The length is given because the data holds a zero byte: read as a C string, the literal
    // would end after 8 bytes and the last two would be lost. The comparison of contents below
    // thus shows that binary data is written whole.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\x01", 10);
    const auto photo = TemporaryFileStorageService::writeTempFile(TempFileType::data(png, QStringLiteral("Photo.png")));
    ASSERT_TRUE(photo);
    EXPECT_EQ(QFileInfo(*photo).fileName(), QStringLiteral("Photo.png"));
    EXPECT_TRUE(isUuidName(QFileInfo(*photo).dir().dirName()));
    EXPECT_NE(QFileInfo(*photo).absolutePath(), textFile.absolutePath()) << "every file has a folder of its own";
    EXPECT_EQ(contents(*photo), png);
    EXPECT_EQ(modeOf(*photo), 0600u);
}

// The suggested name may come from elsewhere and must not steer where the file lands. A usable
// last component is kept as it is; with none, the file is called ".dat", inside a UUID folder like
// the others.
TEST_F(TemporaryFilesTest, OnlyTheSuggestedNamesLastComponentIsUsed)
{
    struct Case {
        std::optional<QString> name;
        QString expected;
    };
    // The fallback cases are: no name, an empty one, "." and "..", a path that ends in "..", a
    // name with a zero character, which would end a C path early, and 300 characters, which is
    // over the 255 bytes a file name may have. "Pics/" shows that a slash at the end does not make
    // the last component empty.
    const QList<Case> cases{
        {std::nullopt, QStringLiteral(".dat")},
        {QString(), QStringLiteral(".dat")},
        {QStringLiteral("."), QStringLiteral(".dat")},
        {QStringLiteral(".."), QStringLiteral(".dat")},
        {QStringLiteral("/"), QStringLiteral(".dat")},
        {QStringLiteral("a/.."), QStringLiteral(".dat")},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), QStringLiteral(".dat")},
        {QString(300, QLatin1Char('n')), QStringLiteral(".dat")},
        {QStringLiteral("../escape.txt"), QStringLiteral("escape.txt")},
        {QStringLiteral("a/b.txt"), QStringLiteral("b.txt")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("Pics/"), QStringLiteral("Pics")},
        // A name that only looks odd is still one plain name.
        {QStringLiteral("a..b -m.txt"), QStringLiteral("a..b -m.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.value_or(QStringLiteral("<none>")).toStdString());
        const auto path = TemporaryFileStorageService::writeTempFile(TempFileType::data("bytes", c.name));
        ASSERT_TRUE(path);
        EXPECT_EQ(QFileInfo(*path).fileName(), c.expected);
        EXPECT_TRUE(isUuidName(QFileInfo(*path).dir().dirName()));
        // Taking the parent twice must give the base, so the file lies exactly two levels down, in
        // its UUID folder, and no ".." in the name has moved it.
        EXPECT_EQ(QFileInfo(QFileInfo(*path).absolutePath()).absolutePath(), base);
        EXPECT_EQ(contents(*path), "bytes");
    }
    // This is where "../escape.txt" would have landed if it had been resolved against the base.
    EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/escape.txt")));
}

// For both plants the service must refuse to write a file and to make an archive, with an error in
// the log, and must leave the planted base unused. The loop builds the situation afresh for each
// case.
TEST_F(TemporaryFilesTest, PlantedOrForeignBaseIsRefused)
{
    // As someone else could in a shared temporary folder: a link to a folder of theirs, or
    // a folder of their own under our name.
    struct Case {
        const char *name;
        // Returns void because ASSERT_TRUE and GTEST_SKIP contain a plain return. They therefore
        // leave the lambda and not the test, which has to look at the outcome itself after the
        // call.
        std::function<void()> plant;
    };
    const QString target = outside(QStringLiteral("theirs"));
    const QList<Case> cases{
        {"symbolic link", [&] { ASSERT_TRUE(QFile::link(target, base)); }},
        {"foreign folder",
         [&] {
             // The folder is made by this user first and then given to user 65534. Without root
             // that cannot be done, and the skip comes after the link case has already been
             // checked.
             ASSERT_TRUE(QDir().mkdir(base));
             if (::getuid() != 0)
                 GTEST_SKIP() << "only root can give a folder away";
             ASSERT_EQ(::chown(QFile::encodeName(base).constData(), 65534, 65534), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two ways of removal because the base can be a folder or a link: removeRecursively deals
        // with the former, QFile::remove takes away the latter. Their results are ignored, as in
        // the first round there is no base yet. mkpath then makes sure that the target exists
        // before it is linked to or packed.
        QDir(base).removeRecursively();
        QFile::remove(base);
        ASSERT_TRUE(QDir().mkpath(target));
        c.plant();
        // Stops the test when the plant could not be made; otherwise the checks below would run
        // against a base with nothing wrong about it.
        if (HasFatalFailure() || IsSkipped())
            return;
        DiagnosticsRecorder log;
        EXPECT_FALSE(TemporaryFileStorageService::writeTempFile(TempFileType::text(QStringLiteral("secret"))));
        EXPECT_FALSE(ZipArchive::makeZip({target}));
        // A write that followed the planted link would have left something in here.
        EXPECT_TRUE(QDir(target).isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("Error: ")));
    }
}

TEST_F(TemporaryFilesTest, ZipTakesHostileNamesLiterally)
{
    // Each name would be an option ("-m" deletes the originals, "-TT x" runs a command,
    // "-@" reads names from standard input) or a pattern ("a*b" would also take aXb).
    const QString folder = outside(QStringLiteral("items"));
    const QStringList names{QStringLiteral("-m"), QStringLiteral("-TT x"), QStringLiteral("a*b"), QStringLiteral("-@")};
    // Each file holds its own name as its contents, so the loop at the end can tell that it is
    // still the same file and not merely that something of that name exists.
    for (const QString &name : names)
        write(folder + QLatin1Char('/') + name, name.toUtf8());
    // The decoy for "a*b": it is not among the items passed, so if the name were taken as a
    // pattern, "aXb" would turn up in the entry lists. The two files below bring the same kind of
    // names in through a folder.
    write(folder + QStringLiteral("/aXb"));
    write(folder + QStringLiteral("/Pics/-m"));
    write(folder + QStringLiteral("/Pics/sub/a*b"));

    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto archive = ZipArchive::createZip({folder + QLatin1Char('/') + name}).result();
        ASSERT_TRUE(archive);
        // A single item lends the archive its whole name, so "-m" gives "-m.zip". The work folder
        // is called "zip_" plus a UUID, and mid(4) cuts off those four characters before the
        // check.
        EXPECT_EQ(QFileInfo(*archive).fileName(), name + QStringLiteral(".zip"));
        EXPECT_TRUE(QFileInfo(*archive).dir().dirName().startsWith(QStringLiteral("zip_")));
        EXPECT_TRUE(isUuidName(QFileInfo(*archive).dir().dirName().mid(4)));
        EXPECT_EQ(entriesOf(*archive), QStringList{name});
        EXPECT_EQ(modeOf(*archive), 0600u);
        EXPECT_EQ(modeOf(QFileInfo(*archive).absolutePath()), 0700u);
    }

    const auto pics = ZipArchive::createZip({folder + QStringLiteral("/Pics")}).result();
    ASSERT_TRUE(pics);
    EXPECT_EQ(QFileInfo(*pics).fileName(), QStringLiteral("Pics.zip"));
    EXPECT_EQ(entriesOf(*pics), (QStringList{"Pics/", "Pics/-m", "Pics/sub/", "Pics/sub/a*b"}));

    // Several items at once put all the names into one run, and without a name of its own the
    // archive is then called "Archive.zip".
    QStringList all;
    for (const QString &name : names)
        all.append(folder + QLatin1Char('/') + name);
    all.append(folder + QStringLiteral("/Pics"));
    const auto archive = ZipArchive::createZip(all).result();
    ASSERT_TRUE(archive);
    EXPECT_EQ(QFileInfo(*archive).fileName(), QStringLiteral("Archive.zip"));
    // "aXb" is missing here on purpose, since just "a*b" was asked for. Among the names with a
    // dash the order is "@", "T", "m", by character code.
    EXPECT_EQ(entriesOf(*archive), (QStringList{"-@", "-TT x", "-m", "Pics/", "Pics/-m", "Pics/sub/", "Pics/sub/a*b", "a*b"}));
    // Hidden files are listed too, so whatever helped to build the archive must be gone from the
    // work folder by now.
    EXPECT_EQ(QDir(QFileInfo(*archive).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Archive.zip")});

    // Nothing was moved away or deleted.
    for (const QString &name : names)
        EXPECT_EQ(contents(folder + QLatin1Char('/') + name), name.toUtf8());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Pics/sub/a*b")));
}

TEST_F(TemporaryFilesTest, ZipOfSeveralItems)
{
    // The two files share a name but not their folder, so their entries would collide in one
    // archive. Both have to be in it, one under its plain name and the other with a UUID and "_"
    // in front.
    write(outside(QStringLiteral("one/a.txt")), "1");
    write(outside(QStringLiteral("two/a.txt")), "2");
    DiagnosticsRecorder log;
    // Equal names from different folders, and one that is gone.
    const auto archive = ZipArchive::makeZip(
        {outside(QStringLiteral("one/a.txt")), outside(QStringLiteral("gone.txt")), outside(QStringLiteral("two/a.txt"))},
        QStringLiteral("Mine.zip"));
    ASSERT_TRUE(archive);
    EXPECT_EQ(QFileInfo(*archive).fileName(), QStringLiteral("Mine.zip"));
    const QStringList entries = entriesOf(*archive);
    // Fatal, because the checks below index the list. The prefixed name comes first after sorting:
    // a UUID in capitals starts with a digit or a letter from A to F, all of which sort before the
    // small "a" of "a.txt".
    ASSERT_EQ(entries.size(), 2) << entries.join(u',').toStdString();
    EXPECT_EQ(entries[1], QStringLiteral("a.txt"));
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral("_a.txt")) && isUuidName(entries[0].left(36)));
    EXPECT_TRUE(log.contains(QStringLiteral("Left out of the archive, no longer there: ") + outside(QStringLiteral("gone.txt"))));

    // Nothing to pack: no archive.
    EXPECT_FALSE(ZipArchive::makeZip({}));
}

// The entry lists show that no link was followed, as "Folder/secret/key" would appear otherwise;
// linksOf then shows that the entries are stored as links with their targets unchanged, be they
// absolute or relative.
TEST_F(TemporaryFilesTest, ZipStoresLinksAsLinks)
{
    // Followed, a link to another folder would pack that folder (/etc, say) and "loop -> ."
    // would pack the folder again and again.
    const QString secret = outside(QStringLiteral("secret"));
    write(secret + QStringLiteral("/key"), "private");
    const QString folder = outside(QStringLiteral("items/Folder"));
    write(folder + QStringLiteral("/a.txt"));
    // QFile::link takes the target first and the link's path second. The target "." is stored as
    // written, so that link points at the folder it lies in.
    ASSERT_TRUE(QFile::link(secret, folder + QStringLiteral("/secret")));
    ASSERT_TRUE(QFile::link(QStringLiteral("."), folder + QStringLiteral("/loop")));
    const QString link = outside(QStringLiteral("items/Link"));
    ASSERT_TRUE(QFile::link(secret, link));

    const QMap<QString, QString> folderLinks{{QStringLiteral("Folder/loop"), QStringLiteral(".")},
                                             {QStringLiteral("Folder/secret"), secret}};
    // "Folder/secret" has no slash at the end although it points at a folder: as a link it is an
    // entry of its own kind, not a folder entry.
    const QStringList folderEntries{"Folder/", "Folder/a.txt", "Folder/loop", "Folder/secret"};
    struct Case {
        QStringList items;
        QStringList entries;
        QMap<QString, QString> links;
    };
    // A link is tried inside a packed folder, as the item itself, and next to a folder that holds
    // links, since one item and several may be packed in different ways.
    const QList<Case> cases{
        {{folder}, folderEntries, folderLinks},
        {{link}, {QStringLiteral("Link")}, {{QStringLiteral("Link"), secret}}},
        {{folder, link},
         folderEntries + QStringList{QStringLiteral("Link")},
         {{QStringLiteral("Folder/loop"), QStringLiteral(".")},
          {QStringLiteral("Folder/secret"), secret},
          {QStringLiteral("Link"), secret}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items.join(u' ').toStdString());
        const auto archive = ZipArchive::makeZip(c.items);
        ASSERT_TRUE(archive);
        EXPECT_EQ(entriesOf(*archive), c.entries);
        EXPECT_EQ(linksOf(*archive), c.links);
    }
}

TEST_F(TemporaryFilesTest, AnItemNamedLikeTheArchiveIsPackedAsIs)
{
    // zip would take an item of the archive's own name for the archive: a plain file is
    // not a zip (zip fails), a real zip would be added to.
    const QString plain = outside(QStringLiteral("plain/Archive.zip"));
    write(plain, "not a zip");
    write(outside(QStringLiteral("inner.txt")), "inner");
    const QString real = outside(QStringLiteral("real/Archive.zip"));
    QDir().mkpath(QFileInfo(real).path());
    // "-j" drops the folder part, so the real zip holds a single entry "inner.txt". If zip cannot
    // be started, execute gives a negative number, which the comparison with 0 catches as well.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/zip"),
                                {QStringLiteral("-qj"), real, outside(QStringLiteral("inner.txt"))}),
              0);
    const QString mine = outside(QStringLiteral("mine/Mine.zip"));
    QDir().mkpath(QFileInfo(mine).path());
    ASSERT_TRUE(QFile::copy(real, mine));
    write(outside(QStringLiteral("b.txt")), "b");

    struct Case {
        QString item;
        std::optional<QString> archiveName;
    };
    // The collision has to come about in each case. With two items and no name given the archive
    // is "Archive.zip", which is what the first two items are called; the third is given the name
    // "Mine.zip" to match its item.
    const QList<Case> cases{{plain, std::nullopt}, {real, std::nullopt}, {mine, QStringLiteral("Mine.zip")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        const QString name = QFileInfo(c.item).fileName();
        // The second item is needed for the default name: "Archive.zip" on its own would be packed
        // into "Archive.zip.zip" and nothing would collide.
        const auto archive = ZipArchive::makeZip({c.item, outside(QStringLiteral("b.txt"))}, c.archiveName);
        ASSERT_TRUE(archive);
        EXPECT_EQ(QFileInfo(*archive).fileName(), name);
        // The item must be an entry of the new archive. Had zip taken the real zip for its
        // archive, "inner.txt" would be listed here in its place.
        EXPECT_EQ(entriesOf(*archive), (QStringList{name, QStringLiteral("b.txt")}));
        EXPECT_EQ(entryContents(*archive, name), contents(c.item));
        EXPECT_EQ(QDir(QFileInfo(*archive).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{name});
    }
}

TEST_F(TemporaryFilesTest, FifosAndSocketsAreLeftOutAloneOrWithOthers)
{
    // zip leaves a FIFO out rather than wait on it, and fails a whole run on a socket, which
    // has nothing to read either: both are left out; several items follow the same rule as
    // one, and the rest is archived.
    const auto special = [this](const QString &name, mode_t type) {
        // mknod makes the socket's node in the file system without a process that listens on it.
        // The device number 0 has no meaning for either type. Like the assertion in `write`, this
        // one leaves the lambda and not the test.
        ASSERT_EQ(::mknod(QFile::encodeName(outside(name)).constData(), type | 0600, 0), 0) << name.toStdString();
    };
    write(outside(QStringLiteral("Box/a.txt")), "a");
    special(QStringLiteral("Box/pipe"), S_IFIFO);
    special(QStringLiteral("Box/socket"), S_IFSOCK);
    write(outside(QStringLiteral("again/Box/c.txt")), "c");
    special(QStringLiteral("again/Box/pipe"), S_IFIFO);
    write(outside(QStringLiteral("again/Box/deeper/d.txt")), "d");
    // "s*cket" is a socket, "sXcket" beside it a plain file. If the socket were left out by using
    // its name as a pattern, the file would go with it; the third case below expects the file in
    // the archive.
    special(QStringLiteral("again/Box/deeper/s*cket"), S_IFSOCK);
    write(outside(QStringLiteral("again/Box/deeper/sXcket")), "not a socket, named like one by a wildcard");
    write(outside(QStringLiteral("b.txt")), "b");
    special(QStringLiteral("lone-pipe"), S_IFIFO);
    special(QStringLiteral("lone-socket"), S_IFSOCK);
    const QString box = outside(QStringLiteral("Box")), again = outside(QStringLiteral("again/Box"));
    const QString pipe = outside(QStringLiteral("lone-pipe")), socket = outside(QStringLiteral("lone-socket"));

    struct Case {
        const char *name;
        QStringList items;
        QStringList entries; // a leading "*" stands for "UUID_"
    };
    // In the third case the first item keeps the name "Box/" and the second gets the prefix,
    // together with what lies below it. The last case shows that special files given as items of
    // their own do not spoil the run for the file beside them.
    const QList<Case> cases{
        {"alone", {box}, {"Box/", "Box/a.txt"}},
        {"with a file", {box, outside(QStringLiteral("b.txt"))}, {"Box/", "Box/a.txt", "b.txt"}},
        {"twice under one name", {box, again},
         {"*Box/", "*Box/c.txt", "*Box/deeper/", "*Box/deeper/d.txt", "*Box/deeper/sXcket", "Box/", "Box/a.txt"}},
        {"a lone socket and pipe with a file", {socket, pipe, outside(QStringLiteral("b.txt"))}, {"b.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto archive = ZipArchive::makeZip(c.items);
        ASSERT_TRUE(archive);
        QStringList entries = entriesOf(*archive);
        // Replaces the random part by "*" so that the lists can be compared: in UUID_Box/c.txt the
        // first 36 characters are the UUID, the one at position 36 is "_", and the rest from 37 on
        // gives "*Box/c.txt".
        for (QString &entry : entries)
            if (isUuidName(entry.left(36)) && entry.mid(36, 1) == u"_")
                entry = u'*' + entry.mid(37);
        // Sorting again is needed, because a UUID that starts with "D" sorts after "Box/" while
        // "*" sorts before it. Without this the result would depend on the random name.
        entries.sort();
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(QDir(QFileInfo(*archive).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QFileInfo(*archive).fileName()});
    }

    // Nothing but pipes and sockets: no archive, and the caller learns that nothing was there to pack.
    for (const QStringList &items : {QStringList{pipe}, QStringList{socket}, QStringList{pipe, socket}}) {
        SCOPED_TRACE(items.join(u' ').toStdString());
        const auto archive = ZipArchive::makeZip(items);
        ASSERT_FALSE(archive);
        EXPECT_EQ(archive.error(), ZipArchive::ZipFailure::nothingToPack);
    }
    // One work folder for each archive made above and none for the runs that failed, so a failure
    // has to take its folder away again.
    EXPECT_EQ(QDir(base).entryList({QStringLiteral("zip_*")}, QDir::Dirs).size(), cases.size());
}

TEST_F(TemporaryFilesTest, SeveralItemsArePackedWithoutCopiesOfThem)
{
    // A 32 MiB sparse file compresses to almost nothing; under a file size limit of 4 MiB
    // any copy of it fails, so the archive is made only when nothing is copied (equal names
    // from two folders included).
    constexpr off_t kSparseSize = 32 << 20;
    for (const char *name : {"disk.img", "other/disk.img"}) {
        // An empty file is made and then stretched by truncate, so the 32 MiB are a hole that
        // takes hardly any disk space and still counts in full for whoever copies it.
        write(outside(QString::fromLatin1(name)), "");
        ASSERT_EQ(::truncate(QFile::encodeName(outside(QString::fromLatin1(name))).constData(), kSparseSize), 0);
    }
    write(outside(QStringLiteral("notes.txt")), "notes");
    const QStringList items{outside(QStringLiteral("disk.img")), outside(QStringLiteral("notes.txt")),
                            outside(QStringLiteral("other/disk.img"))};

    // The limit is set in a child so that it does not hold for the rest of the test program: a
    // lowered hard limit cannot be raised again without privileges.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
        // Both the soft and the hard limit are 4 MiB. They are inherited by the programs the child
        // starts, so zip runs under them too.
        const rlimit limit{4 << 20, 4 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        const auto archive = ZipArchive::makeZip(items);
        ::_exit(archive ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The path that makeZip returned was lost with the child, so the archive is looked up on disk.
    // The child runs as the same user, hence in the same base, and there must be exactly one work
    // folder before its name is used.
    const QStringList zips = QDir(base).entryList({QStringLiteral("zip_*")}, QDir::Dirs);
    ASSERT_EQ(zips.size(), 1);
    const QString archive = base + u'/' + zips.first() + QStringLiteral("/Archive.zip");
    const QStringList entries = entriesOf(archive);
    ASSERT_EQ(entries.size(), 3) << entries.join(u',').toStdString();
    // Both images are there, one of them with a UUID before its name, so equal names were kept
    // apart without a copy of either.
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral("_disk.img")) && isUuidName(entries[0].left(36)));
    EXPECT_EQ(entries.mid(1), (QStringList{"disk.img", "notes.txt"}));
    EXPECT_EQ(QDir(base + u'/' + zips.first()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("Archive.zip")});
}

TEST_F(TemporaryFilesTest, WhatCannotBeReadIsLeftOutWithALineAndTheRestArchived)
{
    // Files and folders nobody may read, at the top or deep inside, packed in place or under
    // a name of their own: each is left out, a line on by default says how many, and the
    // rest is archived. Nothing but such items (or nothing at all) makes no archive, and
    // whatever was made by then goes.
    const QString folder = outside(QStringLiteral("items/Folder"));
    const QString twin = outside(QStringLiteral("other/Folder"));
    write(folder + QStringLiteral("/big.bin"), QByteArray(1 << 20, 'b'));
    write(folder + QStringLiteral("/sealed.txt"), "sealed");
    write(folder + QStringLiteral("/locked/inside.txt"), "locked");
    write(outside(QStringLiteral("items/sealed.txt")), "sealed");
    write(twin + QStringLiteral("/x.txt"), "x");
    write(twin + QStringLiteral("/sealed.txt"), "sealed");
    // As root the packing is done by nobody, who could neither enter this private temporary folder
    // nor create a base in it. Making nobody the owner allows both. Run as another user, the files
    // belong to the right one already.
    if (::getuid() == 0) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/chown"),
                                    {QStringLiteral("-R"), QStringLiteral("65534:65534"), root.path()}),
                  0);
    }
    // Done last, since a folder with mode 0 could no longer be filled by an ordinary user. Mode 0
    // shuts out even the owner, as long as that is not root.
    for (const QString &sealed : {folder + QStringLiteral("/sealed.txt"), folder + QStringLiteral("/locked"),
                                  outside(QStringLiteral("items/sealed.txt")), twin + QStringLiteral("/sealed.txt")})
        ASSERT_EQ(::chmod(QFile::encodeName(sealed).constData(), 0), 0) << sealed.toStdString();
    // The user who packs decides the name of the base, so it is nobody's id when the test runs as
    // root. The fixture's `base` has the id of this process and would be the wrong place to look.
    const QString zipBase =
        root.path() + QStringLiteral("/pelmora-island-") + QString::number(::getuid() == 0 ? kNobody : ::getuid());
    // Collects the archives from the file system, because the child cannot hand back the path it
    // was given.
    const auto archives = [&zipBase] {
        QStringList found;
        for (const QString &work : QDir(zipBase).entryList({QStringLiteral("zip_*")}, QDir::Dirs))
            for (const QString &name : QDir(zipBase + u'/' + work).entryList(QDir::Files))
                found.append(zipBase + u'/' + work + u'/' + name);
        return found;
    };

    struct Case {
        const char *name;
        QStringList items;
        QStringList entries; // a leading "*" stands for "UUID_"
        // Counts what was refused, not what lies below it: "Folder" gives 2, for "sealed.txt" and
        // "locked", while "locked/inside.txt" cannot even be seen. The twin adds one more
        // "sealed.txt", which makes 3 in the last case.
        int leftOut;
    };
    const QList<Case> made{
        {"one folder", {folder}, {"Folder/", "Folder/big.bin"}, 2},
        {"a sealed file first", {outside(QStringLiteral("items/sealed.txt")), folder + QStringLiteral("/big.bin")},
         {"big.bin"}, 1},
        {"two folders of one name", {folder, twin}, {"*Folder/", "*Folder/x.txt", "Folder/", "Folder/big.bin"}, 3},
    };
    for (const Case &c : made) {
        SCOPED_TRACE(c.name);
        const QString line = QStringLiteral("⚠️ Left %1 item(s) that cannot be read out of the archive").arg(c.leftOut);
        // The recorder has to live inside the child, where the lines are logged, and its finding
        // is joined with the success of makeZip into the one answer that can be passed back.
        EXPECT_TRUE(asUnprivileged([&] {
            DiagnosticsRecorder log;
            return ZipArchive::makeZip(c.items).has_value() && log.shown.contains(line);
        }));
        const QStringList found = archives();
        ASSERT_EQ(found.size(), 1) << found.join(u' ').toStdString();
        QStringList entries = entriesOf(found.first());
        for (QString &entry : entries)
            if (isUuidName(entry.left(36)) && entry.mid(36, 1) == u"_")
                entry = u'*' + entry.mid(37);
        entries.sort();
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(QDir(QFileInfo(found.first()).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QFileInfo(found.first()).fileName()});
        // Clears the way for the next round, which again expects exactly one archive, and for the
        // failing runs below, which expect an empty base.
        ASSERT_TRUE(QDir(QFileInfo(found.first()).absolutePath()).removeRecursively());
    }

    // No items at all, a file that cannot be read, a folder that cannot be opened, and a mixture
    // of unreadable and missing: none of them leaves anything to pack.
    const QList<QStringList> failed{
        {},
        {outside(QStringLiteral("items/sealed.txt"))},
        {folder + QStringLiteral("/locked")},
        {outside(QStringLiteral("items/sealed.txt")), outside(QStringLiteral("items/missing.txt"))},
    };
    for (const QStringList &items : failed) {
        SCOPED_TRACE(items.join(u' ').toStdString());
        EXPECT_FALSE(asUnprivileged([&] { return ZipArchive::makeZip(items).has_value(); }));
        // The whole base must be empty, so a work folder that was begun may not stay behind
        // either.
        EXPECT_TRUE(QDir(zipBase).isEmpty())
            << QDir(zipBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    }
}

// Names may hold line breaks, which no list of one name a line can carry: a socket, a FIFO
// and a file nobody may read so named are left out like the others, each with its line, a
// file so named goes in, and the rest is archived, alone or with another item.
TEST_F(TemporaryFilesTest, NamesWithLineBreaksAreLeftOutOrPackedLikeAnyOther)
{
    const QString box = root.filePath(QStringLiteral("items/Box"));
    write(box + QStringLiteral("/a.txt"), "a");
    write(box + QStringLiteral("/new\nline.txt"), "new line");
    write(box + QStringLiteral("/sec\nret"), "secret");
    write(root.filePath(QStringLiteral("items/b.txt")), "b");
    // The box now holds one socket and one pipe with a line break in the name, and the chmod below
    // makes one file unreadable. That is why each of the three expected lines counts exactly 1.
    ASSERT_EQ(::mknod(QFile::encodeName(box + QStringLiteral("/s\nock")).constData(), S_IFSOCK | 0600, 0), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(box + QStringLiteral("/pi\npe")).constData(), 0600), 0);
    // As in the test before, nobody has to own the tree to pack it and to create a base in it.
    if (::getuid() == 0) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/chown"),
                                    {QStringLiteral("-R"), QStringLiteral("65534:65534"), root.path()}),
                  0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(box + QStringLiteral("/sec\nret")).constData(), 0), 0);
    const QString zipBase =
        root.path() + QStringLiteral("/pelmora-island-") + QString::number(::getuid() == 0 ? kNobody : ::getuid());

    struct Case {
        const char *name;
        QStringList items;
        QStringList entries; // unzip shows a line break as "^J"
    } cases[] = {
        {"alone", {box}, {"Box/", "Box/a.txt", "Box/new^Jline.txt"}},
        {"with a file", {box, root.filePath(QStringLiteral("items/b.txt"))},
         {"Box/", "Box/a.txt", "Box/new^Jline.txt", "b.txt"}},
    };
    // All three lines are expected in both cases, since the box is in both and "b.txt" adds
    // nothing that is left out.
    const QStringList lines{QStringLiteral("⚠️ Left 1 socket(s) out of the archive: a socket holds nothing to read"),
                            QStringLiteral("⚠️ Left 1 pipe(s) out of the archive: a pipe holds nothing to read"),
                            QStringLiteral("⚠️ Left 1 item(s) that cannot be read out of the archive")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(asUnprivileged([&] {
            DiagnosticsRecorder log;
            const bool made = ZipArchive::makeZip(c.items).has_value();
            for (const QString &line : lines)
                if (!log.shown.contains(line)) {
                    // A failed expectation in the child would not count for the parent, so the
                    // missing line is printed. Standard error is not buffered, so the text gets
                    // out although the child ends with _exit.
                    std::fprintf(stderr, "not said: %s\n", qPrintable(line));
                    return false;
                }
            return made;
        }));
        const QStringList works = QDir(zipBase).entryList({QStringLiteral("zip_*")}, QDir::Dirs);
        ASSERT_EQ(works.size(), 1);
        const QString work = zipBase + u'/' + works.first();
        // The archive is looked up and not named, because its name differs between the cases: one
        // item lends its own name, two give the default.
        const QStringList archives = QDir(work).entryList(QDir::Files);
        ASSERT_EQ(archives.size(), 1);
        QStringList entries = entriesOf(work + u'/' + archives.first());
        entries.sort();
        EXPECT_EQ(entries, c.entries);
        // The next case looks for a single work folder again, so this one has to go first.
        ASSERT_TRUE(QDir(work).removeRecursively());
    }
}

TEST_F(TemporaryFilesTest, ANameTooLongForItsZipIsShortened)
{
    // 255 bytes is the longest name; the shortening keeps whole characters.
    const QString e = QStringLiteral("\u00e9");           // 2 bytes
    // Spelled out in bytes; in a QString it is a surrogate pair, so a cut between its two units
    // would leave half a character.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // 4 bytes, two UTF-16 units
    struct Case {
        QString name;
        QString archiveName;
    };
    // ".zip" takes 4 of the 255 bytes, which leaves 251 for the name. The first case fits exactly
    // and stays whole. The second has 1 + 127 * 2 = 255 bytes and is cut to 1 + 125 * 2 = 251; the
    // third has 3 + 63 * 4 = 255 and is cut to 3 + 62 * 4 = 251. In UTF-16 units the last two are
    // just 128 and 129 long, so counting those would not shorten them.
    const QList<Case> cases{
        {QString(251, QLatin1Char('n')), QString(251, QLatin1Char('n')) + QStringLiteral(".zip")},
        {QStringLiteral("n") + e.repeated(127), QStringLiteral("n") + e.repeated(125) + QStringLiteral(".zip")},
        {QStringLiteral("abc") + smile.repeated(63), QStringLiteral("abc") + smile.repeated(62) + QStringLiteral(".zip")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Checks the test data itself: the plain name has 251 bytes, the two others sit right at
        // the limit of 255.
        ASSERT_EQ(c.name.toUtf8().size(), c.name.size() == 251 ? 251 : 255);
        const QString item = outside(QStringLiteral("long/") + c.name);
        write(item, "long");
        const auto archive = ZipArchive::makeZip({item});
        ASSERT_TRUE(archive);
        EXPECT_EQ(QFileInfo(*archive).fileName(), c.archiveName);
        // Only the archive's file name is shortened; the entry inside keeps the full name.
        EXPECT_EQ(entriesOf(*archive), QStringList{c.name});
    }
}

// zip runs out of disk part way: the failure says the disk is full, and the warning line has
// zip's own first line (zip writes its errors to standard output). In a child with mounts of
// its own, where the temporary folder is a small tmpfs.
TEST_F(TemporaryFilesTest, AFullDiskIsTheReasonAndTheWarningHasZipsFirstLine)
{
    const QString big = outside(QStringLiteral("big.bin"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(big).path()));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The data has to resist compression, or 1 MiB might still fit into the small disk. A
        // simple generator with a fixed start gives the same bytes in each run: the first state is
        // 12345 * 1103515245 + 12345 modulo 2^32 = 3554416254, whose top byte is 211. The top byte
        // is taken because the low bits of such a generator repeat after a short while.
        QByteArray noise(1 << 20, Qt::Uninitialized);
        quint32 state = 12345;
        for (char &c : noise) {
            state = state * 1103515245u + 12345u;
            c = char(state >> 24);
        }
        ASSERT_EQ(f.write(noise), noise.size());
    }
    const QString small = root.path() + QStringLiteral("/small");
    ASSERT_TRUE(QDir().mkpath(small));
    const pid_t child = ::fork();
    if (child == 0) {
        // The child first gets a mount namespace of its own, then marks the whole tree private so
        // that the new mount does not spread back to the rest of the system, and then mounts a
        // tmpfs of 256 KiB. This needs privileges; status 3 tells the parent that it could not be
        // done.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
            ::_exit(3);
        ::setenv("TMPDIR", QFile::encodeName(small).constData(), 1);
        // TMPDIR points into the tmpfs by now, so the archive is written there, while "big.bin" is
        // still read from the ordinary disk outside the mount.
        DiagnosticsRecorder log;
        const auto archive = ZipArchive::makeZip({big});
        // Just one line may report the failed zip, and the log must also have zip's own message
        // following the exit status. The child answers 0 when this holds and the error names the
        // full disk as its reason.
        const bool said = log.shown.filter(QStringLiteral("zip failed (exit status")).size() == 1
            && log.contains(QStringLiteral("): zip I/O error: No space left on device"));
        ::_exit(!archive && archive.error().why == ZipArchive::ZipFailure::Why::diskFull && said ? 0
                                                                                                               : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A system that does not allow the mounts skips the test; another status than 0 is a real
    // failure.
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "no mounts of its own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no full disk said, or no zip line in the warning";
}

TEST_F(TemporaryFilesTest, DeletionRemovesTheFileAndItsEmptyFolder)
{
    // The first half has a file alone in its folder, so the folder goes with it; the second puts
    // another file beside it, and then the folder and that file have to stay.
    const auto only = TemporaryFileStorageService::writeTempFile(TempFileType::text(QStringLiteral("a")));
    ASSERT_TRUE(only);
    DiagnosticsRecorder log;
    TemporaryFileStorageService::deleteTempFile(*only);
    EXPECT_FALSE(QFileInfo::exists(*only));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*only).absolutePath()));
    EXPECT_TRUE(log.contains(QStringLiteral("Folder was empty, deleted folder: ")));

    const auto first = TemporaryFileStorageService::writeTempFile(TempFileType::data("1", QStringLiteral("one")));
    ASSERT_TRUE(first);
    // Puts a second file into the UUID folder, which the service did not write. It is the 1 item
    // that the log line below counts.
    write(QFileInfo(*first).absolutePath() + QStringLiteral("/two"));
    TemporaryFileStorageService::deleteTempFile(*first);
    EXPECT_FALSE(QFileInfo::exists(*first));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(*first).absolutePath() + QStringLiteral("/two")));
    EXPECT_TRUE(log.contains(QStringLiteral("Folder not deleted — it still contains 1 item(s).")));

    // A file right in the base goes; the base stays.
    write(base + QStringLiteral("/loose.txt"));
    TemporaryFileStorageService::deleteTempFile(base + QStringLiteral("/loose.txt"));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/loose.txt")));
    EXPECT_TRUE(QFileInfo(base).isDir());
}

// The paths come at the border from several sides: plainly outside, the base itself in three
// spellings, a way out through "..", one through a linked folder, and a neighbour with a similar
// name. Each must be refused, with the path logged as it was given.
TEST_F(TemporaryFilesTest, DeletionOutsideTheBaseIsRefused)
{
    ASSERT_TRUE(TemporaryFileStorageService::temporaryBase());
    const QString victim = outside(QStringLiteral("victim.txt"));
    write(victim);
    // There is no slash after the base, so this is a sibling folder whose name merely begins like
    // the base. A plain comparison of the beginning of the path would take it for a part of the
    // base.
    write(base + QStringLiteral("evil/file.txt"));
    write(base + QStringLiteral("/U/keep.txt"));
    ASSERT_TRUE(QFile::link(victim, base + QStringLiteral("/U/link")));
    // Makes "U/folder-link/victim.txt" look like a path within the base while it really names the
    // file outside.
    ASSERT_TRUE(QFile::link(outside(QString()), base + QStringLiteral("/U/folder-link")));

    struct Case {
        QString path;
        // Checked after the call, because a refusal in the log would mean little if the file had
        // been deleted all the same.
        QString survivor; // what must still be there
    };
    const QList<Case> cases{
        {victim, victim},
        {base, base},
        {base + QLatin1Char('/'), base},
        {base + QStringLiteral("/U/.."), base},
        {base + QStringLiteral("/U/../../outside/victim.txt"), victim},
        {base + QStringLiteral("/U/folder-link/victim.txt"), victim},
        {base + QStringLiteral("evil/file.txt"), base + QStringLiteral("evil/file.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        DiagnosticsRecorder log;
        TemporaryFileStorageService::deleteTempFile(c.path);
        EXPECT_TRUE(log.contains(QStringLiteral("Attempted to remove temporary file outside temp directory: ") + c.path));
        EXPECT_TRUE(QFileInfo::exists(c.survivor));
        EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/U/keep.txt")));
    }
}

TEST_F(TemporaryFilesTest, ALinkIsRemovedAsALinkNeverWhatItPointsAt)
{
    // Another item's only copy inside the folder, and a file outside it.
    const auto item = TemporaryFileStorageService::writeTempFile(TempFileType::data("only copy", QStringLiteral("escape.txt")));
    ASSERT_TRUE(item);
    const QString victim = outside(QStringLiteral("victim.txt"));
    write(victim);
    // The first target lies inside the base, where deleting is allowed, so a check of the resolved
    // path alone would let it be deleted; the second lies outside.
    for (const QString &target : {*item, victim}) {
        SCOPED_TRACE(target.toStdString());
        const auto made = TemporaryFileStorageService::writeTempFile(TempFileType::data("x", QStringLiteral("escape.txt")));
        ASSERT_TRUE(made);
        // The file is swapped for a link under the same path, which is what deleteTempFile is then
        // given.
        ASSERT_TRUE(QFile::remove(*made));
        ASSERT_TRUE(QFile::link(target, *made));
        TemporaryFileStorageService::deleteTempFile(*made);
        // Asked with isSymLink, since exists follows a link and so says nothing about the link
        // itself. The UUID folder must be gone too, as the link was the last thing in it.
        EXPECT_FALSE(QFileInfo(*made).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(*made).absolutePath()));
        EXPECT_TRUE(QFileInfo(target).isFile());
    }
    QFile f(*item);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("only copy"));

    // A folder removed as a whole takes its links and folders with it, not their targets.
    const QString folder = base + QStringLiteral("/file-promises/P");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(*item, folder + QStringLiteral("/sub/link")));
    // Points at the item's own folder: a recursive removal that walked through it would delete the
    // item that is checked below.
    ASSERT_TRUE(QFile::link(QFileInfo(*item).absolutePath(), folder + QStringLiteral("/folder-link")));
    TemporaryFileStorageService::removeTempFolder(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo(*item).isFile());
}

TEST_F(TemporaryFilesTest, CleanupDeletesOnlyTemporaryFileItems)
{
    // Both files are made by the service and lie in the base, so their place does not tell them
    // apart; what differs between the two items is the isTemporary flag.
    const auto temporary = TemporaryFileStorageService::writeTempFile(TempFileType::data("t", QStringLiteral("t.bin")));
    const auto kept = TemporaryFileStorageService::writeTempFile(TempFileType::data("k", QStringLiteral("k.bin")));
    ASSERT_TRUE(temporary && kept);
    ShelfItem temporaryItem{.kind = ShelfItemKind::file(*BookmarkHelpers::create(*temporary)), .isTemporary = true};
    ShelfItem keptItem{.kind = ShelfItemKind::file(*BookmarkHelpers::create(*kept)), .isTemporary = false};

    cleanupTemporaryFile(keptItem);
    // The text of this item is the path of an existing temporary file. It must be taken as text,
    // so the file has to survive this call as well as the one before.
    cleanupTemporaryFile(ShelfItem{.kind = ShelfItemKind::text(*kept)});
    cleanupTemporaryFile(temporaryItem);
    EXPECT_TRUE(QFileInfo::exists(*kept));
    EXPECT_FALSE(QFileInfo::exists(*temporary));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*temporary).absolutePath()));
}

} // namespace TemporaryFileStorageServiceTests

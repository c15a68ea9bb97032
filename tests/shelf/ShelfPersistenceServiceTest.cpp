/*
 * Runs the shelf store against real folders: what a save writes, what a load rescues from a
 * damaged file, and which files the store refuses to replace. Results are usually read back by a
 * second store on the same folder, so a list held in memory cannot stand in for what is on disk. A
 * load comes before the save where its outcome matters, because a damaged or unreadable file
 * changes what the next save does. Cases that need another user or a killed process run in a
 * second process, which is handed the folder to work on.
 */
#include "shelf/items/ShelfPersistenceService.h"

#include "ShelfStoreTestSupport.h"
#include "platform/SingleInstance.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/DiagnosticsRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace ShelfPersistenceServiceTests {

using namespace shelftest;

// Compact elements that the tests join with brackets and commas into whole or broken files. The
// repeated digit in each id shows at once which elements were kept.
const QByteArray kItemA = R"({"id":"11111111-1111-1111-1111-111111111111","kind":{"type":"text","value":"first"},"isTemporary":false})";
const QByteArray kItemB = R"({"id":"22222222-2222-2222-2222-222222222222","kind":{"type":"link","value":"https://b.example/"},"isTemporary":false})";
const QByteArray kItemC = R"({"id":"33333333-3333-3333-3333-333333333333","kind":{"type":"file","value":"AAE="},"isTemporary":true})";
// Valid JSON that is not a valid item: this one lacks a required member, and the next has a number
// where the text belongs. They are discarded at decoding, not at parsing.
const QByteArray kNoTemporaryFlag = R"({"id":"44444444-4444-4444-4444-444444444444","kind":{"type":"text","value":"x"}})";
const QByteArray kWrongType = R"({"id":"55555555-5555-5555-5555-555555555555","kind":{"type":"text","value":42},"isTemporary":false})";

// The ids are new on each call, so two calls never give equal lists: a test that compares must
// keep the list it saved. The texts hold quotes, backslashes, control characters and characters
// outside ASCII, which have to come through JSON's escaping unchanged.
QList<ShelfItem> sampleItems()
{
    return {
        {QUuid::createUuid(), ShelfItemKind::file(QByteArray("\x00\x10\x20\xff", 4)), true},
        {QUuid::createUuid(), ShelfItemKind::text(QStringLiteral(" 你好\n")), false},
        {QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("\"quoted\" \\ back\tslash \u0001\u001f\u007f 😀\r\n")), false},
        {QUuid::createUuid(), ShelfItemKind::link(QUrl(QStringLiteral("https://example.org/path/"))), false},
    };
}

// Keeps the order and any duplicates, so comparing with a list of expected ids checks those too.
QStringList idsOf(const QList<ShelfItem> &items)
{
    QStringList ids;
    for (const ShelfItem &item : items)
        ids.append(canonicalUuidString(item.id));
    return ids;
}

class ShelfPersistenceServiceTest : public ::testing::Test {
protected:
    // Two levels below the temporary folder, neither of which exists until a store is built on the
    // path.
    QString folder() const { return m_dir.filePath(QStringLiteral("PelmoraIsland/Shelf")); }
    QString file() const { return folder() + QStringLiteral("/items.json"); }

    // Gives an empty list when the folder does not exist.
    QStringList corruptCopies() const
    {
        return QDir(folder()).entryList(QStringList{QStringLiteral("items.json.corrupt-*")}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_dir;
};

TEST_F(ShelfPersistenceServiceTest, MakesItsFolderOwnerOnlyAndRoundTripsTheList)
{
    // The mode is checked before any load or save, so it is the constructor that has to make the
    // folder.
    ShelfPersistenceService store(folder());
    EXPECT_EQ(modeOf(folder()), mode_t(0700));
    DiagnosticsRecorder log;
    EXPECT_TRUE(store.load().isEmpty()); // no file yet: nothing to say
    const QList<ShelfItem> items = sampleItems();
    store.save(items);
    // Read by a new store, which has only the file to go by.
    EXPECT_EQ(ShelfPersistenceService(folder()).load(), items);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();

    // One pretty-printed array in shelf order, members in the item's documented order; an
    // empty shelf is an empty array.
    const QByteArray text = readFile(file());
    const QJsonDocument document = QJsonDocument::fromJson(text);
    ASSERT_TRUE(document.isArray());
    ASSERT_EQ(document.array().size(), items.size());
    // Each element is the item's documented form and nothing more.
    const auto documented = [](const ShelfItem &item) {
        // The expected value is built here without the encoder: Base64 for a file, the characters
        // themselves for a text, the fully encoded address for a link.
        QString value;
        if (const QByteArray *bookmark = item.kind.bookmark())
            value = QString::fromLatin1(bookmark->toBase64());
        else if (const QString *text = item.kind.text())
            value = *text;
        else
            value = item.kind.link()->toString(QUrl::FullyEncoded);
        return QJsonObject{
            {QStringLiteral("id"), canonicalUuidString(item.id)},
            {QStringLiteral("kind"), QJsonObject{{QStringLiteral("type"), toRaw(item.kind.tag())}, {QStringLiteral("value"), value}}},
            {QStringLiteral("isTemporary"), item.isTemporary},
        };
    };
    // Comparing whole objects finds extra members as well as missing ones, but not their order,
    // since QJsonObject sorts its keys. The order is checked on the raw bytes below.
    for (qsizetype i = 0; i < items.size(); ++i)
        EXPECT_EQ(document.array().at(i).toObject(), documented(items[i])) << i;
    EXPECT_TRUE(text.contains("\n    "));
    // The first closing brace ends the kind object and the second ends the item. This works
    // because the first sample is a file, whose Base64 value cannot contain a brace. Sorted keys
    // would put "isTemporary" before "kind", so the comparisons that follow fail if the item is
    // written from a plain QJsonObject.
    const QByteArray firstItem = text.left(text.indexOf('}', text.indexOf('}') + 1));
    EXPECT_LT(firstItem.indexOf("\"id\""), firstItem.indexOf("\"kind\""));
    EXPECT_LT(firstItem.indexOf("\"type\""), firstItem.indexOf("\"value\""));
    EXPECT_LT(firstItem.indexOf("\"value\""), firstItem.indexOf("\"isTemporary\""));
    store.save({});
    EXPECT_EQ(QJsonDocument::fromJson(readFile(file())).array().size(), 0);
}

// A save copies the bytes of the items it wrote before and encodes only the others: after
// each change the file is what a fresh encoding of the list gives, and reads back whole.
TEST_F(ShelfPersistenceServiceTest, EachSaveWritesEveryItemAsItIsNow)
{
    QList<ShelfItem> items = sampleItems();
    // Becomes index 4, the one that is later replaced by its decomposed form.
    items.append({QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("caf\u00e9")), false});
    // One edit, made in place on the list the edits before it have left.
    struct Change {
        const char *name;
        std::function<void(QList<ShelfItem> &)> apply;
    };
    // The order of the rows matters, since their indices refer to the list at that point. It has
    // five items up to the swap, six once an item is repeated, none after the clearing, and five
    // again at the end. The last row holds its own copy of the first list, taken before any edit.
    const Change changes[] = {
        {"a reference refreshed in place", [](auto &list) { list[0].kind = ShelfItemKind::file(QByteArray("\x00\x10\x21\xff\x01", 5)); }},
        // Equal texts to ShelfItem, but not the same bytes.
        {"a text composed another way", [](auto &list) { list[4].kind = ShelfItemKind::text(QStringLiteral("cafe\u0301")); }},
        {"the temporary flag turned", [](auto &list) { list[1].isTemporary = true; }},
        {"a link changed", [](auto &list) { list[3].kind = ShelfItemKind::link(QUrl(QStringLiteral("https://example.org/other?q=1"))); }},
        {"a kind changed", [](auto &list) { list[2].kind = ShelfItemKind::link(QUrl(QStringLiteral("https://example.org/was-text"))); }},
        {"one removed from the middle, one dropped first",
         [](auto &list) {
             // The length stays at five, but the old items 0 and 1 move to 1 and 2 while 3 and 4
             // keep their places, so bytes kept from an earlier save must be matched to their
             // items and not to positions.
             list.removeAt(2);
             list.prepend({QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("new\n")), false});
         }},
        {"two swapped", [](auto &list) { list.swapItemsAt(0, list.size() - 1); }},
        {"the same item twice", [](auto &list) { list.append(list[1]); }},
        {"all removed", [](auto &list) { list.clear(); }},
        {"the first list again", [first = items](auto &list) { list = first; }},
    };

    // Once with a store that has written the list, once with one that read it at start.
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "after a read at start" : "after a save");
        QList<ShelfItem> list = items;
        // A separate store writes the file first, so the store under test starts with nothing
        // remembered in either round.
        ShelfPersistenceService(folder()).save(list);
        ShelfPersistenceService store(folder());
        // result() waits for the background read to end, so the first change cannot overtake it.
        if (readFirst)
            ASSERT_EQ(store.loadInBackground().result(), list);
        else
            store.save(list);
        for (const Change &change : changes) {
            SCOPED_TRACE(change.name);
            change.apply(list);
            store.save(list);
            // Compared byte for byte with a full encoding: an item whose old bytes were wrongly
            // reused shows here even if it would read back as equal.
            EXPECT_EQ(readFile(file()), ShelfPersistenceService::encode(list));
            const QList<ShelfItem> loaded = ShelfPersistenceService(folder()).load();
            ASSERT_EQ(loaded, list);
            // The comparison of the lists accepts either composition of the accented text, so the
            // characters of each text are compared once more.
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (list[i].kind.text()) {
                    EXPECT_EQ(*loaded[i].kind.text(), *list[i].kind.text()) << i; // exactly, not only equivalent
                }
            }
        }
    }
}

TEST_F(ShelfPersistenceServiceTest, WritesAtomicallyAndOwnerOnly)
{
    ShelfPersistenceService store(folder());
    store.save(sampleItems());
    EXPECT_EQ(modeOf(file()), mode_t(0600));
    // A file that was readable by others becomes the user's alone with the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);
    // Taken after the change of mode and before the second save. The old file still exists while
    // its replacement is being written, so the two cannot share an inode number, and equal numbers
    // afterwards would mean a rewrite in place.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &before), 0);
    store.save(sampleItems());
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &after), 0);
    // The mask drops the file type and keeps the permission and special bits.
    EXPECT_EQ(after.st_mode & 07777, mode_t(0600));
    // Replaced by a new file in one step, never rewritten in place; nothing is left beside it.
    EXPECT_NE(after.st_ino, before.st_ino);
    // Hidden entries are listed because the temporary file of a save has a name that starts with a
    // dot.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("items.json")});
}

TEST_F(ShelfPersistenceServiceTest, SalvagesWhatCanBeReadWithItsLines)
{
    struct Case {
        const char *name;
        QByteArray content;
        QStringList keptIds;
        QStringList lines; // a line ending in "…" is matched by its start
    };
    // The ending mark means that only the start is compared, as the rest of the line describes the
    // particular error.
    const QString parseFailure = QStringLiteral("❌ Failed to parse shelf persistence file: …");
    // The lines are expected in this order: the parse failure, one line for each complete element
    // that does not decode, then the totals. A torn last element has no line of its own but counts
    // as discarded: in the last row element 0 and the torn tail make two. A cut just after an item
    // discards nothing, and an array cut before its first complete element gives the parse failure
    // alone. The third item, cut to 40 characters, ends 33 characters into its id.
    const Case cases[] = {
        {"an empty file", "", {}, {parseFailure}},
        {"not JSON", "[{\"id\": ", {}, {parseFailure}},
        {"a bare value", "42", {}, {parseFailure}},
        {"one object instead of an array", kItemA, {}, {QStringLiteral("⚠️ Shelf persistence file is not a valid JSON array")}},
        {"the second lacks isTemporary",
         "[" + kItemA + "," + kNoTemporaryFlag + "," + kItemB + "]",
         {QStringLiteral("11111111-1111-1111-1111-111111111111"), QStringLiteral("22222222-2222-2222-2222-222222222222")},
         {QStringLiteral("⚠️ Failed to decode shelf item at index 1: …"),
          QStringLiteral("📦 Successfully loaded 2 shelf items, discarded 1 corrupted items")}},
        {"a member of the wrong type and a number among valid items",
         "[" + kWrongType + "," + kItemC + ",7]",
         {QStringLiteral("33333333-3333-3333-3333-333333333333")},
         {QStringLiteral("⚠️ Failed to decode shelf item at index 0: …"), QStringLiteral("⚠️ Failed to decode shelf item at index 2: …"),
          QStringLiteral("📦 Successfully loaded 1 shelf items, discarded 2 corrupted items")}},
        {"every element broken",
         "[" + kNoTemporaryFlag + ",null]",
         {},
         {QStringLiteral("⚠️ Failed to decode shelf item at index 0: …"), QStringLiteral("⚠️ Failed to decode shelf item at index 1: …"),
          QStringLiteral("📦 Successfully loaded 0 shelf items, discarded 2 corrupted items")}},
        {"an empty array", "[]", {}, {}},
        {"cut short inside the third item",
         "[\n" + kItemA + ",\n" + kItemB + ",\n" + kItemC.left(40),
         {QStringLiteral("11111111-1111-1111-1111-111111111111"), QStringLiteral("22222222-2222-2222-2222-222222222222")},
         {parseFailure, QStringLiteral("📦 Successfully loaded 2 shelf items, discarded 1 corrupted items")}},
        {"cut short just after an item",
         "[" + kItemA + "," + kItemB,
         {QStringLiteral("11111111-1111-1111-1111-111111111111"), QStringLiteral("22222222-2222-2222-2222-222222222222")},
         {parseFailure, QStringLiteral("📦 Successfully loaded 2 shelf items, discarded 0 corrupted items")}},
        {"cut short inside a text that holds brackets, commas and quotes",
         "[" + kItemA + R"(,{"id":"66666666-6666-6666-6666-666666666666","kind":{"type":"text","value":"a]}, \"[{x)",
         {QStringLiteral("11111111-1111-1111-1111-111111111111")},
         {parseFailure, QStringLiteral("📦 Successfully loaded 1 shelf items, discarded 1 corrupted items")}},
        {"cut short after an item that does not decode",
         "[" + kNoTemporaryFlag + "," + kItemC + ",{\"id",
         {QStringLiteral("33333333-3333-3333-3333-333333333333")},
         {parseFailure, QStringLiteral("⚠️ Failed to decode shelf item at index 0: …"),
          QStringLiteral("📦 Successfully loaded 1 shelf items, discarded 2 corrupted items")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the file is written, because the constructor makes the folder.
        ShelfPersistenceService store(folder());
        writeFile(file(), c.content);
        DiagnosticsRecorder log;
        EXPECT_EQ(idsOf(store.load()), c.keptIds);
        // Stops the test on a different count, since the loop below indexes both lists together.
        ASSERT_EQ(log.lines.size(), c.lines.size()) << log.lines.join(u'\n').toStdString();
        for (qsizetype i = 0; i < c.lines.size(); ++i) {
            // The mark is cut off before comparing. The expected line still counts it, so for a
            // start of n characters the logged line needs at least n + 2.
            if (c.lines[i].endsWith(u'…')) {
                EXPECT_TRUE(log.lines[i].startsWith(c.lines[i].chopped(1))) << log.lines[i].toStdString();
                EXPECT_GT(log.lines[i].size(), c.lines[i].size()); // a description follows
            } else {
                EXPECT_EQ(log.lines[i], c.lines[i]);
            }
        }
    }
}

TEST_F(ShelfPersistenceServiceTest, KeepsTheOriginalBeforeTheFirstWriteAfterADamagedRead)
{
    const std::pair<const char *, QByteArray> cases[] = {
        {"not JSON", "[{\"id\": \"11111111-1111-"},
        {"an object", kItemA},
        {"an element discarded", "[" + kItemA + ",7]"},
        {"cut short", "[" + kItemA + ",{\"id"},
    };
    for (const auto &[name, content] : cases) {
        SCOPED_TRACE(name);
        // Copies left by the case before would be counted too. The store is built afterwards and
        // makes the folder anew.
        QDir(folder()).removeRecursively();
        ShelfPersistenceService store(folder());
        // The copy is named after this clock in UTC, so a fixed time gives the exact name:
        // 2024-02-29 23:59:58 becomes 20240229T235958Z.
        store.setClock([] { return QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC); });
        writeFile(file(), content);
        // For the first two cases this list is empty, so the save replaces the damaged file with
        // an empty shelf and the copy is all that remains of the old content.
        QList<ShelfItem> items = store.load();
        EXPECT_TRUE(corruptCopies().isEmpty()); // reading alone changes nothing

        store.save(items);
        ASSERT_EQ(corruptCopies(), QStringList{QStringLiteral("items.json.corrupt-20240229T235958Z")});
        const QString copy = folder() + QStringLiteral("/items.json.corrupt-20240229T235958Z");
        EXPECT_EQ(store.corruptCopyPath(), copy);
        EXPECT_EQ(readFile(copy), content);
        EXPECT_EQ(modeOf(copy), mode_t(0600));
        EXPECT_EQ(ShelfPersistenceService(folder()).load(), items);

        // Kept once: later writes leave it alone.
        items.append(sampleItems());
        // The same store saves again after its copy has been made; the earlier damage must not
        // lead to a second copy.
        store.save(items);
        EXPECT_EQ(corruptCopies().size(), 1);
        EXPECT_EQ(readFile(copy), content);
    }

    // A second damaged launch in the same second keeps its own copy beside the first.
    ShelfPersistenceService again(folder());
    // The folder of the last case is still there with its copy. The same clock makes the names
    // collide, and the new copy gets the suffix "-2".
    again.setClock([] { return QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC); });
    writeFile(file(), "[7]");
    // The load runs first, as the argument of the save, and finds the damage that makes the save
    // keep a copy.
    again.save(again.load());
    EXPECT_EQ(corruptCopies().size(), 2);
    EXPECT_EQ(readFile(folder() + QStringLiteral("/items.json.corrupt-20240229T235958Z-2")), QByteArray("[7]"));
}

// The half that runs as root: it sets up the folder, starts the matching test below as the other
// user, and then checks that the file is unchanged. The temporary folder is opened to others
// first, since it is made for its owner alone and the other user could not pass through it.
TEST_F(ShelfPersistenceServiceTest, AStoreThatCannotBeReadIsNeverWrittenOver)
{
    if (!canRunAsOtherUser())
        GTEST_SKIP() << "needs root to run a case as another user";
    // The folder is the other user's, so they could replace the file; the file is root's
    // alone, so they cannot read it.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    ShelfPersistenceService(folder()).save(sampleItems());
    const QByteArray original = readFile(file());
    // Both folder levels change hands but the file does not, so its 0600 mode under root is the
    // one thing in the way of reading it.
    giveToNobody(m_dir.filePath(QStringLiteral("PelmoraIsland")));
    giveToNobody(folder());

    QString output;
    EXPECT_EQ(runAsNobody(QStringLiteral("ShelfPersistenceAsOtherUser.UnreadableStore"), folder(), &output), 0)
        << output.toStdString();
    EXPECT_EQ(readFile(file()), original);
    EXPECT_TRUE(corruptCopies().isEmpty());
}

// The half that runs as the other user. In an ordinary run of the tests no folder is handed over
// and it skips itself.
TEST(ShelfPersistenceAsOtherUser, UnreadableStore)
{
    const QString folder = childFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the other user";
    ShelfPersistenceService store(folder);
    DiagnosticsRecorder log;
    EXPECT_TRUE(store.load().isEmpty());
    // An unreadable file gives the same empty list as a missing one; this flag is what tells them
    // apart and holds back later saves.
    EXPECT_TRUE(store.isWriteProtected());
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("⚠️ Shelf persistence file cannot be read ("))) << log.lines[0].toStdString();

    // An empty list and a full one are both refused, each with its own line, which makes three
    // with the one from the load.
    store.save({});
    store.save(sampleItems());
    ASSERT_EQ(log.lines.size(), 3);
    EXPECT_TRUE(log.lines[1].startsWith(QStringLiteral("Failed to save shelf items: ")));
}

TEST_F(ShelfPersistenceServiceTest, AFailedSaveSaysSoAndLeavesThePreviousFile)
{
    if (!canRunAsOtherUser())
        GTEST_SKIP() << "needs root to run a case as another user";
    // The file is the other user's, the folder is not: it can be read but not replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    // The store makes its folders for their owner alone, so they are opened for reading and
    // passing through before the other user comes. Replacing a file needs write access to its
    // folder, which stays with root, while owning the file is enough to read it.
    ShelfPersistenceService(folder()).save(sampleItems());
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("PelmoraIsland"))).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    giveToNobody(file());
    const QByteArray original = readFile(file());

    QString output;
    EXPECT_EQ(runAsNobody(QStringLiteral("ShelfPersistenceAsOtherUser.ReadOnlyFolder"), folder(), &output), 0)
        << output.toStdString();
    EXPECT_EQ(readFile(file()), original);
}

TEST(ShelfPersistenceAsOtherUser, ReadOnlyFolder)
{
    const QString folder = childFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the other user";
    ShelfPersistenceService store(folder);
    QList<ShelfItem> items = store.load();
    // Only the count can be compared, because the ids made here differ from those saved by the
    // other process.
    ASSERT_EQ(items.size(), sampleItems().size());
    DiagnosticsRecorder log;
    // Gives the save a real change to write.
    items.removeFirst();
    store.save(items);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("Failed to save shelf items: "))) << log.lines[0].toStdString();
}

TEST_F(ShelfPersistenceServiceTest, AStoreThatIsNotAPlainFileIsNeverReadThroughNorWrittenOver)
{
    const QString outside = m_dir.filePath(QStringLiteral("outside.json"));
    const QByteArray outsideBytes = "[" + kItemA + "]";
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
    };
    // A plain write would follow either link: it would overwrite the outside file through the
    // first and create the missing target through the second. Opening a FIFO for reading with no
    // writer waits without end.
    const Case cases[] = {
        {"a FIFO", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to a file outside the store",
         [&](const QString &path) { ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()), 0); }},
        {"a dangling link",
         [&](const QString &path) {
             ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral(".gone")).constData(), QFile::encodeName(path).constData()), 0);
         }},
        {"a folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        writeFile(outside, outsideBytes);
        // The store is built before the entry is made, since the entry goes into the folder its
        // constructor makes.
        ShelfPersistenceService store(folder());
        c.make(file());
        struct stat before {};
        // lstat looks at the entry itself; stat would describe the target of a link and fail on
        // the dangling one.
        ASSERT_EQ(::lstat(QFile::encodeName(file()).constData(), &before), 0);

        DiagnosticsRecorder log;
        // Guards the load against hanging on the FIFO, so that a blocking open fails this case and
        // does not stall the whole run.
        FifoWatchdog watchdog(file());
        EXPECT_TRUE(store.load().isEmpty());
        EXPECT_FALSE(watchdog.stop()) << "load() blocked opening the store";
        EXPECT_TRUE(store.isWriteProtected());
        EXPECT_EQ(log.lines.size(), 1) << log.lines.join(u'\n').toStdString();
        // value(0) gives an empty string when nothing was logged, as the count above does not end
        // the test on failure.
        EXPECT_TRUE(log.lines.value(0).startsWith(QStringLiteral("⚠️ Shelf persistence file cannot be read ("))) << log.lines.join(u'\n').toStdString();

        // Neither this store nor one that never read it writes there, or through it.
        store.save(sampleItems());
        // A new store has not loaded and so holds no verdict on the file; it has to find out for
        // itself at the save.
        ShelfPersistenceService(folder()).save(sampleItems());
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(file()).constData(), &after), 0);
        // The same inode and mode show that the entry was neither replaced nor changed.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(readFile(outside), outsideBytes);
        EXPECT_FALSE(exists(outside + QStringLiteral(".gone")));
        EXPECT_TRUE(corruptCopies().isEmpty());
    }
}

TEST_F(ShelfPersistenceServiceTest, UnfinishedSavesAreRemovedAtStartAndNothingElse)
{
    ShelfPersistenceService(folder()).save(sampleItems());
    const QString outside = m_dir.filePath(QStringLiteral("outside.json"));
    writeFile(outside, "keep");
    struct Entry {
        const char *name;
        bool removed;
        std::function<void(const QString &)> make;
    };
    const auto plain = [](const QString &path) { writeFile(path, QByteArray(1 << 20, '[')); };
    // What is removed is a plain file whose name is the save prefix, the store's file name,
    // exactly six letters or digits, and ".tmp". Five or seven characters, a hyphen among them, a
    // missing ending or another store's name keep the file. The link and the folder have fitting
    // names and stay because of their type.
    const Entry entries[] = {
        {".pelmora-save.items.json.a1B2c3.tmp", true, plain},
        {".pelmora-save.items.json.ZZZZZZ.tmp", true, plain},
        // The user's own copies beside the store, whatever they look like.
        {"items.json.a1B2c3", false, plain},
        {"items.json.backup", false, plain},
        {"items.json.before", false, plain},
        {"items.json.corrupt-20260101T000000Z", false, plain},
        {".pelmora-save.items.json.abcde.tmp", false, plain},
        {".pelmora-save.items.json.abcdefg.tmp", false, plain},
        {".pelmora-save.items.json.ab-def.tmp", false, plain},
        {".pelmora-save.items.json.a1B2c3", false, plain},
        {".pelmora-save.other.json.a1B2c3.tmp", false, plain},
        {".pelmora-save.items.json.lnk123.tmp", false,
         [&](const QString &path) { ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()), 0); }},
        {".pelmora-save.items.json.dir123.tmp", false, [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }},
    };
    for (const Entry &entry : entries)
        entry.make(folder() + u'/' + QLatin1String(entry.name));

    DiagnosticsRecorder log;
    // A new store on the same folder is the start that does the removing; the one that saved above
    // was built before these entries existed.
    EXPECT_EQ(ShelfPersistenceService(folder()).load().size(), sampleItems().size());
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.name);
        const QByteArray path = QFile::encodeName(folder() + u'/' + QLatin1String(entry.name));
        struct stat st {};
        // lstat fails once the entry is gone. It does not follow the link, so a link that was kept
        // counts as present whatever its target.
        EXPECT_EQ(::lstat(path.constData(), &st) != 0, entry.removed);
    }
    EXPECT_EQ(readFile(outside), "keep");
    EXPECT_EQ(log.lines.filter(QStringLiteral("Removed 2 unfinished save(s) of the shelf store")).size(), 1)
        << log.lines.join(u'\n').toStdString();
}

// A save killed midway (here by the file-size limit, in a child) leaves its temporary file
// beside the store; the next start removes exactly that, and the shelf is the one before.
TEST_F(ShelfPersistenceServiceTest, TheNextStartRemovesWhatAKilledSaveLeft)
{
    // 400 items, whose ids alone take more than 14,000 bytes, far beyond the limit of 4096 set for
    // the cut-off save.
    QList<ShelfItem> longer;
    for (int i = 0; i < 100; ++i)
        longer += sampleItems();
    // The save that is cut off runs in a fresh copy of this program: a child forked from a
    // program with threads may wait forever on a lock one of them held.
    static const char *const kCutSaveFolder = "PELMORA_TEST_CUT_SAVE_FOLDER";
    // The variable tells the second copy of the program what part it plays and names the folder to
    // save in. Without it this same test runs as the parent.
    if (qEnvironmentVariableIsSet(kCutSaveFolder)) {
        // This copy is killed midway: its own temporary folder, unused, goes first.
        m_dir.remove();
        // A write past the limit raises SIGXFSZ, which by default ends the process at once, with
        // no chance to clean up. If the save ended normally, the copy would exit with 0 and the
        // parent's check of the signal would fail.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ShelfPersistenceService(qEnvironmentVariable(kCutSaveFolder)).save(longer);
        ::_exit(0);
    }

    const QList<ShelfItem> before = sampleItems();
    ShelfPersistenceService(folder()).save(before);
    writeFile(folder() + QStringLiteral("/items.json.backup"), "the user's own copy");

    // The path, the filter and the environment are made ready before the fork, so that the child
    // has nothing to allocate before it becomes a new program.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray filter = "--gtest_filter=ShelfPersistenceServiceTest.TheNextStartRemovesWhatAKilledSaveLeft";
    ASSERT_EQ(::setenv(kCutSaveFolder, QFile::encodeName(folder()).constData(), 1), 0);
    // The child inherits the variable, and the parent unsets it right afterwards so that later
    // tests do not see it. An exit code of 127 means that the program could not be started.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.constData(), program.constData(), filter.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::unsetenv(kCutSaveFolder);
    ASSERT_GT(child, 0);
    int status = 0;
    pid_t ended = 0;
    // Looks every 10 ms for up to five minutes, so a child that hangs cannot hold up the tests for
    // good.
    for (int waited = 0; waited < 300'000 && ended == 0; waited += 10) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0)
            QThread::msleep(10);
    }
    // The second wait collects the killed child, which would otherwise remain as a zombie.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the save did not end";
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not killed midway";
    // The shelf file, the user's copy and the torn temporary file, which is hidden by its leading
    // dot.
    const QStringList left = QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(left.size(), 3) << left.join(u' ').toStdString();

    EXPECT_EQ(ShelfPersistenceService(folder()).load(), before);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("items.json"), QStringLiteral("items.json.backup")}));
}

TEST(ShelfPersistenceOnAFullDevice, AFailedWriteKeepsThePreviousFileAndTheNextSaveTriesAgain)
{
    SmallDevice device;
    if (!device.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    const QString folder = device.dir.filePath(QStringLiteral("Shelf"));
    const QString file = folder + QStringLiteral("/items.json");
    ShelfPersistenceService store(folder);
    store.save(sampleItems());
    const QByteArray original = readFile(file);
    ASSERT_FALSE(original.isEmpty());
    ASSERT_TRUE(device.fill());

    // Eight items in place of four, so the new file needs more room than the one already there.
    const QList<ShelfItem> longer = sampleItems() + sampleItems();
    DiagnosticsRecorder log;
    store.save(longer);
    EXPECT_EQ(readFile(file), original);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("Failed to save shelf items: ")));
    // The line must name the actual cause, a full device, in the system's own words.
    EXPECT_TRUE(log.lines[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << log.lines[0].toStdString();
    // A save that fails without being killed removes its temporary file itself, with no need for
    // another start.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("items.json")});

    device.makeRoom();
    // The same store saves the same list again: the failed attempt must not have been remembered
    // as written.
    store.save(longer);
    EXPECT_EQ(ShelfPersistenceService(folder).load(), longer);
}

TEST_F(ShelfPersistenceServiceTest, TheDefaultFolderFollowsXdgAndFallsBackOnlyToAPrivateFolder)
{
    // These variables belong to the whole process, so they are put back on every way out, a failed
    // assertion included. A null value means that the variable was not set, which is not the same
    // as empty, and it is then unset again.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    const auto restore = qScopeGuard([&] {
        savedData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", savedData);
        qputenv("HOME", savedHome);
    });

    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
    // Asking for the default folder also makes it, as the next check shows.
    EXPECT_EQ(ShelfPersistenceService::defaultFolder(), m_dir.filePath(QStringLiteral("data/PelmoraIsland/Shelf")));
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("data/PelmoraIsland/Shelf"))).isDir());

    // With the variable gone, the path falls back to .local/share under the home folder, which
    // does not exist yet and has to be made too.
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
    EXPECT_EQ(ShelfPersistenceService::defaultFolder(), m_dir.filePath(QStringLiteral("home/.local/share/PelmoraIsland/Shelf")));

    // No usable data folder: a relative XDG_DATA_HOME is ignored, and a home folder that
    // cannot be made (here, below a file) leaves only the private temporary folder.
    qputenv("XDG_DATA_HOME", "relative/data");
    // No folder can be made below a plain file, even by root, so this case does not depend on
    // which user runs the tests.
    writeFile(m_dir.filePath(QStringLiteral("plainfile")), "x");
    qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("plainfile/home"))));
    const auto privateFolder = pelmora::privateTemporaryFolder();
    ASSERT_TRUE(privateFolder);
    EXPECT_EQ(ShelfPersistenceService::defaultFolder(), QDir::cleanPath(*privateFolder) + QStringLiteral("/PelmoraIsland/Shelf"));
}

} // namespace ShelfPersistenceServiceTests

#include "shelf/model/ShelfStateViewModel.h"

#include "ShelfStoreTestSupport.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/drop/ItemProvidersFromMimeData.h"
#include "shelf/drop/ItemProviderLoaders.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/items/TemporaryItems.h"
#include "platform/SingleInstance.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ShelfStateViewModelTests {

using namespace shelftest;

ShelfItem text(const QString &value)
{
    return {QUuid::createUuid(), ShelfItemKind::text(value), false};
}

ShelfItem link(const QString &value)
{
    return {QUuid::createUuid(), ShelfItemKind::link(QUrl(value)), false};
}

ShelfItem fileItem(const QByteArray &bookmark, bool temporary = false)
{
    return {QUuid::createUuid(), ShelfItemKind::file(bookmark), temporary};
}

QList<QUuid> idsOf(const QList<ShelfItem> &items)
{
    QList<QUuid> ids;
    for (const ShelfItem &item : items)
        ids.append(item.id);
    return ids;
}

class ShelfStateViewModelTest : public ::testing::Test {
protected:
    QString storeFolder() const { return m_dir.filePath(QStringLiteral("store")); }
    QString storeFile() const { return storeFolder() + QStringLiteral("/items.json"); }

    QString makeFile(const QString &relative, const QByteArray &content = "content")
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, content);
        return path;
    }
    QByteArray bookmarkOf(const QString &path) { return BookmarkHelpers::create(path).value_or(QByteArray()); }

    // Saves are written on the store's thread: waits until `store` has written what it was
    // given. The fixture's store unless a test made its own.
    void settleSaves(ShelfPersistenceService &store) const { store.flush(); }
    void settleSaves() { settleSaves(m_store); }
    // Whether the next steps save: the file (if any) is taken away and must come back.
    void forgetStoreFile()
    {
        settleSaves();
        QFile::remove(storeFile());
        ASSERT_FALSE(exists(storeFile()));
    }
    bool saved(ShelfPersistenceService &store) const
    {
        settleSaves(store);
        return exists(storeFile());
    }
    bool saved() { return saved(m_store); }
    // What a new start would read, once `store` has written what it was given.
    QList<ShelfItem> stored(ShelfPersistenceService &store) const
    {
        settleSaves(store);
        return ShelfPersistenceService(storeFolder()).load();
    }
    QList<ShelfItem> stored() { return stored(m_store); }

    QTemporaryDir m_dir;
    ShelfPersistenceService m_store{storeFolder()};
};

TEST_F(ShelfStateViewModelTest, StartsFromTheStoreAndWritesItBackAtOnce)
{
    writeFile(storeFile(), R"([{"id":"11111111-1111-1111-1111-111111111111","kind":{"type":"text","value":"kept"},"isTemporary":false}, 7])");
    ShelfStateViewModel model(m_store);
    ASSERT_EQ(model.items().size(), 1);
    EXPECT_EQ(*model.items()[0].kind.text(), QStringLiteral("kept"));
    // The salvage is now what the file holds, and the damaged original lies beside it.
    settleSaves();
    EXPECT_EQ(QJsonDocument::fromJson(readFile(storeFile())).array().size(), 1);
    ASSERT_TRUE(m_store.corruptCopyPath());
    EXPECT_TRUE(readFile(*m_store.corruptCopyPath()).endsWith(", 7]"));
    EXPECT_TRUE(model.hasItems());
}

// A start that changes nothing writes nothing, nor does a look for missing files that finds
// none (the Shelf tab's, each time it shows): the file is the same file (inode), untouched
// (time of last change) and the same bytes, however long the shelf.
TEST_F(ShelfStateViewModelTest, ARestoreThatChangesNothingWritesNothing)
{
    m_store.save({text(QStringLiteral("one")), link(QStringLiteral("https://example.org/two")),
                  fileItem(bookmarkOf(makeFile(QStringLiteral("three.txt"))))});
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(storeFile()).constData(), &before), 0);
    const QByteArray bytes = readFile(storeFile());
    QTest::qWait(20); // a rewrite now would show in the time stamps

    {
        ShelfPersistenceService store(storeFolder());
        ShelfStateViewModel model(store);
        EXPECT_EQ(model.items().size(), 3);
        ShelfStateViewModel later(store, ShelfStateViewModel::Restore::later);
        EXPECT_FALSE(later.hasItems());
        later.restore();
        EXPECT_EQ(later.items().size(), 3);
        QSignalSpy changes(&model, &ShelfStateViewModel::itemsChanged);
        bool done = false;
        model.removeMissingItems([&] { done = true; });
        ASSERT_TRUE(pumpEventsUntil([&] { return done; }, kGenerousWaitMs, DeferredDeletes::run));
        EXPECT_EQ(changes.count(), 0);
        store.flush();
    }
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(storeFile()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "items.json was replaced";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readFile(storeFile()), bytes);

    // A missing store stays missing until there is something to keep.
    forgetStoreFile();
    {
        ShelfPersistenceService store(storeFolder());
        ShelfStateViewModel model(store);
        EXPECT_FALSE(saved(store));
        // ...and a change is saved as ever.
        model.add({text(QStringLiteral("three"))});
        EXPECT_TRUE(saved(store));
    }
    EXPECT_EQ(stored().size(), 1);
}

// Start-up reads the shelf after the island shows: until then it is empty, its read tells
// whoever watches, and a change before the read (a drop) reads it first, so the change is
// never saved over the stored shelf.
TEST_F(ShelfStateViewModelTest, ALaterRestoreIsReadBeforeAnyChange)
{
    const ShelfItem kept = text(QStringLiteral("kept"));
    m_store.save({kept});
    {
        ShelfStateViewModel model(m_store, ShelfStateViewModel::Restore::later);
        EXPECT_FALSE(model.isRestored());
        EXPECT_FALSE(model.hasItems());
        QSignalSpy changed(&model, &ShelfStateViewModel::itemsChanged);
        model.restore();
        EXPECT_TRUE(model.hasItems());
        EXPECT_EQ(changed.size(), 1);
        model.restore(); // once only
        EXPECT_EQ(changed.size(), 1);
    }
    ShelfStateViewModel model(m_store, ShelfStateViewModel::Restore::later);
    model.add({text(QStringLiteral("kept")), text(QStringLiteral("dropped"))});
    EXPECT_TRUE(model.isRestored());
    ASSERT_EQ(model.items().size(), 2);
    EXPECT_EQ(model.items()[0].id, kept.id);
    EXPECT_EQ(*model.items()[1].kind.text(), QStringLiteral("dropped"));
    EXPECT_EQ(idsOf(stored()), idsOf(model.items()));
}

// A long stored shelf is read on the store's thread while the event loop goes on; a change
// made before the read has ended waits for it, so that it is not saved over the stored shelf.
// Changes are written on that thread too, and none is lost: a reader meanwhile, or after a
// quit that follows a change at once, finds the last list.
TEST_F(ShelfStateViewModelTest, ALongShelfIsReadAndWrittenOffTheGuiThread)
{
    QList<ShelfItem> items;
    for (int i = 0; i < 10'000; ++i)
        items.append(text(QStringLiteral("note %1").arg(i)));
    m_store.save(items);
    {
        ShelfPersistenceService store(storeFolder());
        ShelfStateViewModel model(store, ShelfStateViewModel::Restore::later);
        QSignalSpy restored(&model, &ShelfStateViewModel::restored);
        QSignalSpy changed(&model, &ShelfStateViewModel::itemsChanged);
        model.restoreInBackground();
        EXPECT_FALSE(model.isRestored()) << "read on the GUI thread";
        EXPECT_FALSE(model.hasItems());
        bool turned = false;
        QTimer::singleShot(0, &model, [&] { turned = true; });
        ASSERT_TRUE(pumpEventsUntil([&] { return restored.size() == 1; }, kGenerousWaitMs, DeferredDeletes::run));
        EXPECT_TRUE(turned);
        EXPECT_EQ(changed.size(), 1);
        EXPECT_EQ(idsOf(model.items()), idsOf(items));
        model.restoreInBackground(); // once only
        model.restore();
        QCoreApplication::processEvents();
        EXPECT_EQ(restored.size(), 1);
    }
    const ShelfItem dropped = text(QStringLiteral("dropped"));
    QList<ShelfItem> last;
    {
        ShelfPersistenceService store(storeFolder());
        ShelfStateViewModel model(store, ShelfStateViewModel::Restore::later);
        model.restoreInBackground();
        model.add({dropped});
        // Made once the long shelf's keys are worked out.
        ASSERT_TRUE(pumpEventsUntil([&] { return !model.hasPendingAdds(); }, kGenerousWaitMs, DeferredDeletes::run));
        ASSERT_EQ(model.items().size(), items.size() + 1);
        EXPECT_EQ(model.items().last().id, dropped.id);
        EXPECT_EQ(model.items().first().id, items.first().id);
        // Changes in quick succession: a reader meanwhile sees the last of them.
        for (int i = 0; i < 20; ++i)
            model.add({text(QStringLiteral("quick %1").arg(i))});
        EXPECT_EQ(idsOf(stored(store)), idsOf(model.items()));
        model.setItems(model.items().mid(5'000));
        last = model.items();
        // ...and the quit comes at once.
    }
    EXPECT_EQ(idsOf(stored()), idsOf(last));
}

TEST_F(ShelfStateViewModelTest, AddKeepsTheFirstOfEachDuplicateKey)
{
    const QString photo = makeFile(QStringLiteral("photo.png"), "v1");
    const QByteArray photoRef = bookmarkOf(photo);
    writeFile(photo, "v2, longer"); // same file, other bytes of reference
    const QByteArray photoRefLater = bookmarkOf(photo);
    ASSERT_NE(photoRef, photoRefLater);
    const QString goneA = makeFile(QStringLiteral("a.txt"));
    const QString goneB = makeFile(QStringLiteral("b.txt"));
    const QByteArray deadA = bookmarkOf(goneA), deadB = bookmarkOf(goneB);
    QFile::remove(goneA);
    QFile::remove(goneB);

    ShelfStateViewModel model(m_store);
    model.add({text(QStringLiteral("hello")), link(QStringLiteral("https://a.example/x")), fileItem(photoRef), fileItem(deadA)});
    ASSERT_EQ(model.items().size(), 4);
    const QList<QUuid> before = idsOf(model.items());

    const ShelfItem spaced = text(QStringLiteral("  hello"));
    const ShelfItem slashed = link(QStringLiteral("https://a.example/x/"));
    const ShelfItem otherDead = fileItem(deadB);
    model.add({
        text(QStringLiteral("hello")),               // already on the shelf
        spaced,                                      // differs by leading spaces
        text(QStringLiteral("  hello")),             // same as the one before it in this call
        slashed,                                     // differs by a trailing "/"
        link(QStringLiteral("https://a.example/x")), // already on the shelf
        fileItem(photoRefLater),                     // other bytes, same file
        fileItem(deadA),                             // unresolvable, same bytes
        otherDead,                                   // unresolvable, other bytes
    });
    EXPECT_EQ(idsOf(model.items()), before + QList<QUuid>({spaced.id, slashed.id, otherDead.id}));
    EXPECT_EQ(stored(), model.items());
}

// A long shelf's keys are worked out on a worker thread after it is assigned: adds that come
// meanwhile are held, then made in their turn with the same duplicate rule, and the shelf's
// files are never looked for on the GUI thread.
TEST_F(ShelfStateViewModelTest, AddsWhileALongShelfsKeysAreWorkedOutWaitForThemAndKeepTheRule)
{
    const QString photo = makeFile(QStringLiteral("photo.png"), "v1");
    const QByteArray photoRef = bookmarkOf(photo);
    writeFile(photo, "v2, longer");
    const QByteArray photoRefLater = bookmarkOf(photo);
    ASSERT_NE(photoRef, photoRefLater);
    const QString goneA = makeFile(QStringLiteral("a.txt"));
    const QString goneB = makeFile(QStringLiteral("b.txt"));
    const QString shelvedGone = makeFile(QStringLiteral("shelved-gone.txt"));
    const QByteArray deadA = bookmarkOf(goneA), deadB = bookmarkOf(goneB), deadShelved = bookmarkOf(shelvedGone);
    for (const QString &path : {goneA, goneB, shelvedGone})
        QFile::remove(path);

    QList<ShelfItem> shelf = {text(QStringLiteral("hello")), link(QStringLiteral("https://a.example/x")),
                              fileItem(photoRef), fileItem(deadA), fileItem(deadShelved)};
    for (int i = 0; i < 200; ++i)
        shelf.append(text(QStringLiteral("note %1").arg(i)));

    // Where the shelf's missing file was looked for.
    QMutex mutex;
    QList<bool> onGuiThread;
    const pelmora::diag::Sink previous = pelmora::diag::setSink([&](const QString &line, pelmora::diag::Level) {
        if (!line.contains(QStringLiteral("shelved-gone.txt")))
            return;
        QMutexLocker lock(&mutex);
        onGuiThread.append(QThread::currentThread() == QCoreApplication::instance()->thread());
    });

    ShelfStateViewModel model(m_store);
    model.setItems(shelf);
    EXPECT_TRUE(model.isPreparingKeys());
    const ShelfItem spaced = text(QStringLiteral("  hello"));
    const ShelfItem otherDead = fileItem(deadB);
    const ShelfItem later = text(QStringLiteral("later"));
    model.add({
        text(QStringLiteral("hello")),   // already on the shelf
        spaced,                          // differs by leading spaces
        text(QStringLiteral("  hello")), // same as the one before it in this call
        fileItem(photoRefLater),         // other bytes, same file
        fileItem(deadA),                 // unresolvable, same bytes
        otherDead,                       // unresolvable, other bytes
    });
    model.add({later, text(QStringLiteral("note 7"))});
    EXPECT_EQ(idsOf(model.items()), idsOf(shelf)) << "an add waits for the keys";
    EXPECT_TRUE(model.hasPendingAdds());
    QMimeData dropped;
    dropped.setText(QStringLiteral("dropped"));
    model.load(itemProvidersFromMimeData(dropped, nullptr));

    const bool finished = pumpEventsUntil([&] { return !model.hasPendingAdds() && !model.isLoading(); },
                                          kGenerousWaitMs, DeferredDeletes::run);
    pelmora::diag::setSink(previous);
    ASSERT_TRUE(finished);
    ASSERT_EQ(model.items().size(), shelf.size() + 4);
    EXPECT_EQ(idsOf(model.items().first(shelf.size())), idsOf(shelf));
    EXPECT_EQ(idsOf(model.items().mid(shelf.size(), 3)), QList<QUuid>({spaced.id, otherDead.id, later.id}));
    EXPECT_EQ(*model.items().last().kind.text(), QStringLiteral("dropped"));
    EXPECT_EQ(stored(), model.items());
    ASSERT_FALSE(onGuiThread.isEmpty()) << "the shelf's missing file was not looked for at all";
    EXPECT_FALSE(onGuiThread.contains(true));

    // Keys ready: an add is made at once.
    model.add({text(QStringLiteral("at once")), text(QStringLiteral("later"))});
    EXPECT_FALSE(model.isPreparingKeys());
    EXPECT_EQ(model.items().size(), shelf.size() + 5);
}

// Held adds come first when the list changes otherwise, or at quit: nothing is lost or reordered.
TEST_F(ShelfStateViewModelTest, AddsHeldForKeysAreMadeBeforeTheNextChangeOrAtQuit)
{
    QList<ShelfItem> shelf;
    for (int i = 0; i < 200; ++i)
        shelf.append(text(QStringLiteral("note %1").arg(i)));
    ShelfStateViewModel model(m_store);

    // An assignment: it sees the list with the held add in it.
    model.setItems(shelf);
    const ShelfItem first = text(QStringLiteral("first"));
    model.add({first, text(QStringLiteral("note 1"))});
    QList<ShelfItem> changed = model.items();
    model.setItems(changed.mid(1));
    EXPECT_FALSE(model.hasPendingAdds());
    EXPECT_EQ(model.items().last().id, first.id);
    EXPECT_EQ(model.items().size(), shelf.size());

    // A reference written back.
    const QString path = makeFile(QStringLiteral("kept.txt"));
    const ShelfItem file = fileItem(bookmarkOf(path));
    model.setItems(shelf + QList<ShelfItem>{file});
    const ShelfItem second = text(QStringLiteral("second"));
    model.add({second});
    model.updateBookmark(file.id, bookmarkOf(path));
    EXPECT_EQ(model.items().last().id, second.id);

    // The quit.
    model.setItems(shelf);
    const ShelfItem third = text(QStringLiteral("third"));
    model.add({third});
    model.finishPendingImports();
    EXPECT_EQ(stored().last().id, third.id);
}

TEST_F(ShelfStateViewModelTest, AFileItemsKeyIsWhereItsFileIsNow)
{
    const QString notes = makeFile(QStringLiteral("notes.txt"));
    const QString report = makeFile(QStringLiteral("report.pdf"), "first");
    ShelfStateViewModel model(m_store);
    const ShelfItem notesItem = fileItem(bookmarkOf(notes));
    const ShelfItem reportItem = fileItem(bookmarkOf(report));
    const ShelfItem composed = text(QStringLiteral("caf\u00e9"));
    model.add({notesItem, reportItem, composed});

    // Moved after it came: dropped again from its new place, it is still the item on the shelf.
    const QString movedNotes = m_dir.filePath(QStringLiteral("sub/notes.txt"));
    QDir().mkpath(QFileInfo(movedNotes).path());
    ASSERT_TRUE(QFile::rename(notes, movedNotes));
    model.add({fileItem(bookmarkOf(movedNotes))});
    EXPECT_EQ(model.items().size(), 3);

    // Renamed, and a new file took its old name: the new one is another file.
    const QString renamed = m_dir.filePath(QStringLiteral("report-old.pdf"));
    ASSERT_TRUE(QFile::rename(report, renamed));
    makeFile(QStringLiteral("report.pdf"), "second");
    const ShelfItem newReport = fileItem(bookmarkOf(report));
    model.add({newReport});
    model.add({fileItem(bookmarkOf(renamed))});

    // The same text, composed otherwise, is the same text.
    model.add({text(QStringLiteral("cafe\u0301"))});
    EXPECT_EQ(idsOf(model.items()), QList<QUuid>({notesItem.id, reportItem.id, composed.id, newReport.id}));
    // The add only looked: the references on the shelf are as they were.
    EXPECT_EQ(model.items()[0], notesItem);
    EXPECT_EQ(model.items()[1], reportItem);
}

TEST_F(ShelfStateViewModelTest, ADropLooksForTheShelfsFilesOffTheGuiThread)
{
    const QString gone = makeFile(QStringLiteral("gone.txt"));
    const ShelfItem missing = fileItem(bookmarkOf(gone));
    QFile::remove(gone);
    ShelfStateViewModel model(m_store);
    model.setItems({missing});

    // Where each failed search for the missing file ran.
    QMutex mutex;
    QList<bool> onGuiThread;
    const pelmora::diag::Sink previous = pelmora::diag::setSink([&](const QString &line, pelmora::diag::Level) {
        if (!line.contains(QStringLiteral("Failed to resolve bookmark")))
            return;
        QMutexLocker lock(&mutex);
        onGuiThread.append(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    QMimeData dropped;
    dropped.setText(QStringLiteral("dropped"));
    model.load(itemProvidersFromMimeData(dropped, nullptr));
    const bool finished = pumpEventsUntil([&] { return !model.isLoading(); }, kGenerousWaitMs, DeferredDeletes::run);
    pelmora::diag::setSink(previous);

    ASSERT_TRUE(finished);
    EXPECT_EQ(idsOf(model.items()).first(), missing.id);
    EXPECT_EQ(model.items().size(), 2);
    ASSERT_FALSE(onGuiThread.isEmpty()) << "the shelf's file was not looked for at all";
    EXPECT_FALSE(onGuiThread.contains(true));
}

TEST_F(ShelfStateViewModelTest, WorkThatEndsAfterTheModelIsGoneIsDropped)
{
    const QString gone = makeFile(QStringLiteral("gone.txt"));
    const ShelfItem missing = fileItem(bookmarkOf(gone));
    QFile::remove(gone);
    bool done = false;
    {
        ShelfStateViewModel model(m_store);
        model.setItems({missing});
        model.removeMissingItems([&] { done = true; });
        QMimeData dropped;
        dropped.setText(QStringLiteral("late"));
        model.load(itemProvidersFromMimeData(dropped, nullptr));
    }
    // The search for the missing file outlasts the model.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    EXPECT_EQ(idsOf(stored()), QList<QUuid>{missing.id});
}

TEST_F(ShelfStateViewModelTest, AddSavesEvenWithNothingNewButNotForNothing)
{
    ShelfStateViewModel model(m_store);
    model.add({text(QStringLiteral("a"))});
    QSignalSpy changes(&model, &ShelfStateViewModel::itemsChanged);

    forgetStoreFile();
    model.add({});
    EXPECT_FALSE(saved());
    EXPECT_EQ(changes.count(), 0);

    model.add({text(QStringLiteral("a"))});
    EXPECT_TRUE(saved());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.items().size(), 1);
}

// items.json replaced by a link or a folder while the program runs: saves are refused, and
// the model says so (for the island to show) when they start to fail, not at every change,
// and again once a save that worked came in between.
TEST_F(ShelfStateViewModelTest, RefusedSavesAreSaidOnceUntilASaveWorksAgain)
{
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a folder");
        const auto replaceStore = [&] {
            settleSaves();
            QFile::remove(storeFile());
            if (link)
                ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("elsewhere.json")), storeFile()));
            else
                ASSERT_TRUE(QDir().mkdir(storeFile()));
        };
        const auto putBack = [&] {
            settleSaves();
            if (link)
                QFile::remove(storeFile());
            else
                QDir().rmdir(storeFile());
        };
        ShelfStateViewModel model(m_store);
        model.add({text(QStringLiteral("a"))});
        QSignalSpy said(&model, &ShelfStateViewModel::saveFailed);

        replaceStore();
        model.add({text(QStringLiteral("b"))});
        ASSERT_TRUE(pumpEventsUntil([&] { return said.count() == 1; }, 120'000, DeferredDeletes::run));
        EXPECT_TRUE(said[0][0].toString().contains(QStringLiteral("is not a regular file")))
            << said[0][0].toString().toStdString();
        model.add({text(QStringLiteral("c"))});
        settleSaves();
        drainEventLoop();
        EXPECT_EQ(said.count(), 1) << "said again at the next change";

        putBack();
        model.add({text(QStringLiteral("d"))});
        EXPECT_TRUE(saved());
        drainEventLoop();
        replaceStore();
        model.add({text(QStringLiteral("e"))});
        EXPECT_TRUE(pumpEventsUntil([&] { return said.count() == 2; }, 120'000, DeferredDeletes::run));
        putBack();
    }
}

TEST_F(ShelfStateViewModelTest, KeysFollowTheListWhenItIsAssignedOrChanged)
{
    ShelfStateViewModel model(m_store);
    const QString first = makeFile(QStringLiteral("first.txt"));
    const QString second = makeFile(QStringLiteral("second.txt"));
    const ShelfItem file = fileItem(bookmarkOf(first));
    model.add({text(QStringLiteral("a")), file});

    // Dragged out (an assignment): the same things may come back.
    model.setItems({});
    EXPECT_EQ(stored(), QList<ShelfItem>{});
    model.add({text(QStringLiteral("a")), fileItem(bookmarkOf(first))});
    EXPECT_EQ(model.items().size(), 2);

    // A reference pointed elsewhere frees the old key and takes the new one.
    const QUuid id = model.items()[1].id;
    model.updateBookmark(id, bookmarkOf(second));
    model.add({fileItem(bookmarkOf(second))});
    EXPECT_EQ(model.items().size(), 2);
    model.add({fileItem(bookmarkOf(first))});
    EXPECT_EQ(model.items().size(), 3);
}

TEST_F(ShelfStateViewModelTest, UpdateBookmarkTouchesOnlyFileItems)
{
    ShelfStateViewModel model(m_store);
    const ShelfItem note = text(QStringLiteral("note"));
    const ShelfItem file = fileItem(bookmarkOf(makeFile(QStringLiteral("a.txt"))), true);
    model.add({note, file});

    forgetStoreFile();
    model.updateBookmark(QUuid::createUuid(), "new");
    model.updateBookmark(note.id, "new");
    EXPECT_FALSE(saved());
    EXPECT_EQ(*model.items()[0].kind.text(), QStringLiteral("note"));

    model.updateBookmark(file.id, "new");
    ASSERT_TRUE(saved());
    const ShelfItem updated = model.items()[1];
    EXPECT_EQ(updated.id, file.id);
    EXPECT_TRUE(updated.isTemporary);
    EXPECT_EQ(*updated.kind.bookmark(), QByteArray("new"));
    EXPECT_EQ(stored(), model.items());
}

TEST_F(ShelfStateViewModelTest, StaleReferencesAreRefreshedLaterOrAtOnce)
{
    const QString a = makeFile(QStringLiteral("a.txt"));
    const QString b = makeFile(QStringLiteral("b.txt"));
    ShelfStateViewModel model(m_store);
    model.add({fileItem(bookmarkOf(a)), fileItem(bookmarkOf(b)), text(QStringLiteral("t"))});
    const ShelfItem itemA = model.items()[0], itemB = model.items()[1];
    ASSERT_TRUE(QFile::rename(a, m_dir.filePath(QStringLiteral("a2.txt"))));
    ASSERT_TRUE(QFile::rename(b, m_dir.filePath(QStringLiteral("b2.txt"))));

    EXPECT_EQ(model.resolvedURL(model.items()[2]), std::nullopt);
    DiagnosticsRecorder log;
    // Nothing is looked for on the calling thread: until the answer comes, a file gone from
    // where its reference says is not found.
    EXPECT_EQ(model.resolvedURL(itemA), std::nullopt);
    EXPECT_EQ(model.location(itemB).state, ShelfFileLocation::State::unchecked);
    ASSERT_TRUE(pumpEventsUntil([&] { return model.location(itemA).found() && model.location(itemB).found(); }, kGenerousWaitMs,
                                DeferredDeletes::run));
    EXPECT_EQ(model.location(itemA).state, ShelfFileLocation::State::moved);
    EXPECT_EQ(model.resolvedURL(itemA), m_dir.filePath(QStringLiteral("a2.txt")));
    EXPECT_EQ(model.resolvedURLUpdatingNow(itemB), m_dir.filePath(QStringLiteral("b2.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Bookmark for ShelfItem(id: ") + canonicalUuidString(itemA.id)));
    EXPECT_TRUE(log.contains(QStringLiteral(" stale; refreshing")));
    drainWorkAndEventLoop();
    // The refreshed references are stored; the answers hold for them.
    for (int i : {0, 1}) {
        EXPECT_NE(model.items()[i], (QList<ShelfItem>{itemA, itemB})[i]);
        EXPECT_EQ(BookmarkHelpers::resolve(*model.items()[i].kind.bookmark())->isStale, false);
        EXPECT_TRUE(model.location(model.items()[i]).found());
    }
    // A second refresh for the same item replaces the first.
    model.scheduleBookmarkUpdate(itemA.id, "earlier bytes");
    model.scheduleBookmarkUpdate(itemA.id, "later bytes");
    model.scheduleBookmarkUpdate(QUuid::createUuid(), "for nobody");

    QSignalSpy changes(&model, &ShelfStateViewModel::itemsChanged);
    QCoreApplication::processEvents();
    EXPECT_EQ(*model.items()[0].kind.bookmark(), QByteArray("later bytes"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stored(), model.items());
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);

    // A refresh to the bytes already stored changes nothing: no save, no redraw.
    forgetStoreFile();
    model.scheduleBookmarkUpdate(itemB.id, *model.items()[1].kind.bookmark());
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(saved());
}

TEST_F(ShelfStateViewModelTest, LoadImportsADropAndClearsTheBusyFlag)
{
    ShelfStateViewModel model(m_store);
    QList<QThread *> changedOn;
    QObject::connect(&model, &ShelfStateViewModel::itemsChanged, [&] { changedOn.append(QThread::currentThread()); });
    forgetStoreFile();
    model.load(QList<std::shared_ptr<ItemProvider>>{});
    EXPECT_FALSE(model.isLoading());
    QCoreApplication::processEvents();
    EXPECT_TRUE(changedOn.isEmpty()) << "an empty drop changes nothing";
    EXPECT_FALSE(saved());

    // The drop's items in the order they came; one that yields nothing adds nothing.
    QMimeData first, third;
    first.setText(QStringLiteral("dropped words"));
    third.setText(QStringLiteral("more words"));
    QSignalSpy busy(&model, &ShelfStateViewModel::isLoadingChanged);
    model.load(itemProvidersFromMimeData(first, nullptr) + QList<std::shared_ptr<ItemProvider>>{std::make_shared<ItemProvider>()}
               + itemProvidersFromMimeData(third, nullptr));
    EXPECT_TRUE(model.isLoading());
    EXPECT_TRUE(model.items().isEmpty()) << "the items arrive on a later turn";
    ASSERT_TRUE(pumpEventsUntil([&] { return !model.isLoading(); }, kGenerousWaitMs, DeferredDeletes::run));
    ASSERT_EQ(model.items().size(), 2);
    EXPECT_EQ(*model.items()[0].kind.text(), QStringLiteral("dropped words"));
    EXPECT_EQ(*model.items()[1].kind.text(), QStringLiteral("more words"));
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(changedOn, QList<QThread *>{QThread::currentThread()}) << "one change, on the model's thread";
    EXPECT_EQ(stored(), model.items());
}

// At quit the event loop hands no more answers over: drops still being read are waited for
// and saved there, in the order they came, without a turn of the event loop.
TEST_F(ShelfStateViewModelTest, DropsStillBeingReadAtQuitAreSaved)
{
    ShelfStateViewModel model(m_store);
    model.setItems({text(QStringLiteral("before"))});
    QMimeData first, second;
    first.setText(QStringLiteral("dropped just before the quit"));
    second.setText(QStringLiteral("and another"));
    model.load(itemProvidersFromMimeData(first, nullptr));
    model.load(itemProvidersFromMimeData(second, nullptr));
    model.finishPendingImports();

    const QList<ShelfItem> kept = stored();
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(*kept[1].kind.text(), QStringLiteral("dropped just before the quit"));
    EXPECT_EQ(*kept[2].kind.text(), QStringLiteral("and another"));
    EXPECT_FALSE(model.isLoading());
}

TEST_F(ShelfStateViewModelTest, RemoveMissingItemsDropsOnlyFilesThatPlainlyDoNotExist)
{
    // A search for a file that is gone ends at the home folder: here the test's own folder,
    // not the machine's whole disk (where it would stop at its limits and prove nothing).
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.path()));
    const QString present = makeFile(QStringLiteral("present.txt"));
    const QString deleted = makeFile(QStringLiteral("tmp/dropped.dat"));
    const QByteArray deletedRef = bookmarkOf(deleted);
    QFile::remove(deleted);
    // A file on a volume that is not mounted now.
    FileReference away = *FileReference::decode(bookmarkOf(present));
    away.deviceMajor = 0x7ff;
    away.path = m_dir.filePath(QStringLiteral("media/USB/a.jpg"));

    ShelfStateViewModel model(m_store);
    const ShelfItem keptFile = fileItem(bookmarkOf(present));
    const ShelfItem gone = fileItem(deletedRef, true);
    const ShelfItem absentVolume = fileItem(away.encode());
    const ShelfItem unreadableReference = fileItem("not a reference of ours");
    const ShelfItem note = text(QStringLiteral("t"));
    const ShelfItem site = link(QStringLiteral("https://example.org"));
    model.setItems({keptFile, gone, absentVolume, unreadableReference, note, site});

    bool done = false;
    model.removeMissingItems([&] { done = true; });
    // Dropped while the check runs: not part of it, and stays.
    const ShelfItem newcomer = text(QStringLiteral("arrived meanwhile"));
    model.add({newcomer});
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }, kGenerousWaitMs, DeferredDeletes::run));

    const QList<QUuid> expected{keptFile.id, absentVolume.id, unreadableReference.id, note.id, site.id, newcomer.id};
    EXPECT_EQ(idsOf(model.items()), expected);
    EXPECT_EQ(idsOf(stored()), expected);
}

// Files whose folder moved far in a large home: the search for them stops at its limits,
// which says nothing about whether they exist. They stay, and a later look that can search
// far enough finds them where they went.
TEST_F(ShelfStateViewModelTest, FilesNotFoundWithinTheSearchLimitsStay)
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const ScopedEnvironmentVariable homeVariable("HOME", QFile::encodeName(home));
    QList<ShelfItem> shelved;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        shelved.append(fileItem(bookmarkOf(makeFile(QStringLiteral("home/Downloads/proj/") + QLatin1String(name)))));
    // Searched before the new place, and more than the limit below.
    for (int i = 0; i < 100; ++i)
        makeFile(QStringLiteral("home/Pictures/%1.jpg").arg(i));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents/zz")));
    ASSERT_TRUE(QDir().rename(home + QStringLiteral("/Downloads/proj"), home + QStringLiteral("/Documents/zz/proj")));

    ShelfStateViewModel model(m_store);
    model.setItems(shelved);
    model.setSearchLimits({50, 60'000});
    bool done = false;
    model.removeMissingItems([&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }, kGenerousWaitMs, DeferredDeletes::run));
    const auto resolved = BookmarkHelpers::resolve(*shelved[0].kind.bookmark(), true, {50, 60'000});
    EXPECT_EQ(idsOf(model.items()), idsOf(shelved));
    EXPECT_EQ(idsOf(stored()), idsOf(shelved));
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().code, BookmarkErrorCode::searchIncomplete);

    done = false;
    model.removeMissingItems([&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_EQ(idsOf(model.items()), idsOf(shelved));
    EXPECT_EQ(model.resolvedURL(shelved[2]), home + QStringLiteral("/Documents/zz/proj/c.txt"));
}

// A home of realistic size: a folder of 30,000 files, more than a paint's search looks
// through, is searched before the places the files went to. The check that forgets files
// searches home to its end: files moved far, and a folder moved whole, keep their items and
// are found where they went from then on; only a file in none of home's folders is gone.
TEST_F(ShelfStateViewModelTest, FilesMovedAnywhereInALargeHomeStayAndDeletedOnesGo)
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    const ScopedEnvironmentVariable homeVariable("HOME", QFile::encodeName(home));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.cache/crowd")));
    for (int i = 0; i < 30'000; ++i) {
        const QByteArray name = QFile::encodeName(home + QStringLiteral("/.cache/crowd/%1").arg(i));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const QString far = makeFile(QStringLiteral("home/Downloads/far.pdf"));
    const QString note = makeFile(QStringLiteral("home/Downloads/note.txt"));
    const QString inFolder = makeFile(QStringLiteral("home/work/plan.txt"));
    const QString deleted = makeFile(QStringLiteral("home/proj/thing.txt"));
    makeFile(QStringLiteral("home/Downloads/stays.txt"));
    const ShelfItem farItem = fileItem(bookmarkOf(far));
    const ShelfItem noteItem = fileItem(bookmarkOf(note));
    const ShelfItem folderItem = fileItem(bookmarkOf(inFolder));
    const ShelfItem deletedItem = fileItem(bookmarkOf(deleted));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/zzz/a/b/c")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/zzz/x")));
    ASSERT_TRUE(QFile::rename(far, home + QStringLiteral("/zzz/a/b/c/far.pdf")));
    ASSERT_TRUE(QFile::rename(note, home + QStringLiteral("/zzz/x/note.txt")));
    ASSERT_TRUE(QDir().rename(home + QStringLiteral("/work"), home + QStringLiteral("/zzz/a/work")));
    ASSERT_TRUE(QDir(home + QStringLiteral("/proj")).removeRecursively());
    // What a paint would find: nothing, its search stops in the crowd.
    ASSERT_FALSE(BookmarkHelpers::resolve(*farItem.kind.bookmark()));

    ShelfStateViewModel model(m_store);
    model.setItems({farItem, noteItem, folderItem, deletedItem});
    bool done = false;
    model.removeMissingItems([&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }, kGenerousWaitMs, DeferredDeletes::run));

    const QList<QUuid> kept{farItem.id, noteItem.id, folderItem.id};
    EXPECT_EQ(idsOf(model.items()), kept);
    EXPECT_EQ(idsOf(stored()), kept);
    EXPECT_EQ(model.resolvedURL(farItem), home + QStringLiteral("/zzz/a/b/c/far.pdf"));
    EXPECT_EQ(model.resolvedURL(noteItem), home + QStringLiteral("/zzz/x/note.txt"));
    EXPECT_EQ(model.resolvedURL(folderItem), home + QStringLiteral("/zzz/a/work/plan.txt"));
}

// Outside home a search climbs towards "/" and cannot end: a file not found there stays,
// shown as a file that cannot be found, and that is said once, not at every check or paint.
// A file of the program's own temporary folder is never looked for elsewhere: with its
// folder gone (a reboot clears the system's temporary folder) it is gone.
TEST_F(ShelfStateViewModelTest, AFileWhoseSearchCannotEndStaysAndOneOfTheTemporaryFolderGoneWithItGoes)
{
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
    const ScopedEnvironmentVariable temporary("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("tmp"))));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("tmp"))));
    const std::optional<QString> saved = TemporaryFileStorageService::writeTempFile(TempFileType::text(QStringLiteral("kept")));
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->startsWith(m_dir.filePath(QStringLiteral("tmp/"))));
    const ShelfItem temporaryItem = fileItem(bookmarkOf(*saved), true);
    const QString outside = makeFile(QStringLiteral("srv/inbox/report.pdf"));
    makeFile(QStringLiteral("srv/inbox/other.txt"));
    const ShelfItem outsideItem = fileItem(bookmarkOf(outside));
    for (int i = 0; i < 100; ++i)
        makeFile(QStringLiteral("srv/crowd/%1.jpg").arg(i));
    ASSERT_TRUE(QFile::remove(outside));
    ASSERT_TRUE(QDir(*pelmora::privateTemporaryFolder()).removeRecursively());

    // However large the disk under this test, a search outside home stops where one on "/" would.
    ShelfStateViewModel model(m_store);
    model.setSearchLimits({50, 60'000});
    model.setItems({temporaryItem, outsideItem});
    DiagnosticsRecorder log;
    for (int check = 0; check < 2; ++check) {
        bool done = false;
        model.removeMissingItems([&] { done = true; });
        ASSERT_TRUE(pumpEventsUntil([&] { return done; }, kGenerousWaitMs, DeferredDeletes::run));
        EXPECT_FALSE(model.resolvedURL(outsideItem));
    }

    EXPECT_EQ(idsOf(model.items()), QList<QUuid>{outsideItem.id});
    EXPECT_EQ(idsOf(stored()), QList<QUuid>{outsideItem.id});
    EXPECT_EQ(log.lines.filter(QStringLiteral("Failed to resolve bookmark")).size(), 2) << log.lines.join(u'\n').toStdString();
}

// A dropped text over the bound is a file of its own kept beside the list, owner-only, so
// that it lasts as long as its item where a reboot clears the temporary folder; removing the
// item removes the file. An item from before, whose text is in the temporary folder, is
// still cleaned up there.
TEST_F(ShelfStateViewModelTest, ALargeDroppedTextIsKeptBesideTheListAndGoesWithItsItem)
{
    const ScopedEnvironmentVariable temporary("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("tmp"))));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("tmp"))));
    const std::optional<QString> older =
        TemporaryFileStorageService::writeTempFile(TempFileType::data(QByteArray(100, 'o'), QStringLiteral("Older.txt")));
    ASSERT_TRUE(older);
    const ShelfItem olderItem = fileItem(bookmarkOf(*older), true);

    ShelfStateViewModel model(m_store);
    QMimeData dropped;
    dropped.setText(QString(largeTextBytes + 10, u'k'));
    model.load(itemProvidersFromMimeData(dropped, nullptr));
    model.finishPendingImports();
    ASSERT_EQ(model.items().size(), 1);
    const ShelfItem kept = model.items().first();
    EXPECT_TRUE(kept.isTemporary);
    const std::optional<QString> path = model.resolvedURL(kept);
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->startsWith(storeFolder() + QStringLiteral("/Texts/"))) << path->toStdString();
    EXPECT_EQ(QFileInfo(*path).size(), largeTextBytes + 10);
    const QString folder = QFileInfo(*path).path();
    struct stat file {}, own {}, texts {};
    ASSERT_EQ(::stat(QFile::encodeName(*path).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &own), 0);
    ASSERT_EQ(::stat(QFile::encodeName(storeFolder() + QStringLiteral("/Texts")).constData(), &texts), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(own.st_mode & 07777, 0700u);
    EXPECT_EQ(texts.st_mode & 07777, 0700u);

    // As the tile's Remove does.
    for (const ShelfItem &item : {kept, olderItem})
        cleanupTemporaryFile(item, model.keptFilesFolder());
    EXPECT_FALSE(QFileInfo::exists(*path));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(*older));
}

// Every file of a long shelf that went is looked for around where it was, so a check can
// run a while. Opening the tab again meanwhile does not start another one beside it: the
// checks asked for meanwhile make one more, after it, and their `done`s run after that.
TEST_F(ShelfStateViewModelTest, ChecksForMissingFilesRunOneAtATime)
{
    const ScopedEnvironmentVariable home("HOME", QFile::encodeName(m_dir.path()));
    // Each gone file's search covers the whole (test) home folder before it ends.
    for (int i = 0; i < 1000; ++i)
        makeFile(QStringLiteral("Pictures/%1/%2.jpg").arg(i / 100).arg(i));
    QList<ShelfItem> shelved;
    for (int i = 0; i < 200; ++i) {
        const QString path = makeFile(QStringLiteral("Downloads/gone-%1.txt").arg(i));
        shelved.append(fileItem(bookmarkOf(path)));
        QFile::remove(path);
    }
    const ShelfItem kept = fileItem(bookmarkOf(makeFile(QStringLiteral("kept.txt"))));
    shelved.append(kept);

    ShelfStateViewModel model(m_store);
    model.setItems(shelved);
    QThreadPool *pool = QThreadPool::globalInstance();
    ASSERT_TRUE(pool->waitForDone(120'000));
    QStringList order;
    model.removeMissingItems([&] { order << QStringLiteral("first"); });
    model.removeMissingItems([&] { order << QStringLiteral("second"); });
    model.removeMissingItems([&] { order << QStringLiteral("third"); });
    EXPECT_EQ(pool->activeThreadCount(), 1) << "checks ran side by side";
    ASSERT_TRUE(pumpEventsUntil([&] { return order.size() == 3; }, kGenerousWaitMs,
                                DeferredDeletes::run)) << order.join(u' ').toStdString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(idsOf(model.items()), QList<QUuid>{kept.id});
    EXPECT_EQ(idsOf(stored()), QList<QUuid>{kept.id});
}

TEST_F(ShelfStateViewModelTest, AFileInAFolderThatCannotBeReadStaysOnTheShelf)
{
    if (!canRunAsOtherUser())
        GTEST_SKIP() << "needs root to run a case as another user";
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    const QString locked = makeFile(QStringLiteral("locked/secret.txt"));
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("locked"))).constData(), 0700), 0);
    const QString deleted = makeFile(QStringLiteral("open/deleted.txt"));
    // Moved into a folder the program cannot read: it may be there, so it is not forgotten.
    const QString hidden = makeFile(QStringLiteral("open/hidden.txt"));
    const ShelfItem lockedItem = fileItem(bookmarkOf(locked));
    const ShelfItem deletedItem = fileItem(bookmarkOf(deleted));
    const ShelfItem hiddenItem = fileItem(bookmarkOf(hidden));
    QFile::remove(deleted);
    ASSERT_TRUE(QFile::rename(hidden, m_dir.filePath(QStringLiteral("locked/hidden.txt"))));
    m_store.save({lockedItem, deletedItem, hiddenItem});
    giveToNobody(storeFolder());
    giveToNobody(storeFile());

    QString output;
    // The search for the deleted file ends at the home folder, the test's own.
    EXPECT_EQ(runAsNobody(QStringLiteral("ShelfStateAsOtherUser.RemoveMissingItems"), storeFolder(), &output, m_dir.path()), 0)
        << output.toStdString();
    // The deleted file too may be in the folder it cannot read: nothing is forgotten while
    // such a folder is where the search looks.
    EXPECT_EQ(idsOf(stored()), (QList<QUuid>{lockedItem.id, deletedItem.id, hiddenItem.id}));
}

TEST(ShelfStateAsOtherUser, RemoveMissingItems)
{
    const QString folder = childFolder();
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the other user";
    ShelfPersistenceService store(folder);
    ShelfStateViewModel model(store);
    ASSERT_EQ(model.items().size(), 3);
    bool done = false;
    model.removeMissingItems([&] { done = true; });
    ASSERT_TRUE(pumpEventsUntil([&] { return done; }, kGenerousWaitMs, DeferredDeletes::run));
    EXPECT_EQ(model.items().size(), 3);
}

// The files left for the program's end (a dragged copy another program may still be reading)
// go with the model that holds them, which the program keeps until then; a file outside the
// temporary folder stays, whoever left it.
TEST_F(ShelfStateViewModelTest, FilesLeftForTheEndGoWithTheModel)
{
    const QString copied = *TemporaryFileStorageService::writeTempFile(TempFileType::data("copied", QStringLiteral("drop.bin")));
    const QString users = makeFile(QStringLiteral("mine.txt"));
    {
        ShelfStateViewModel model(m_store);
        model.filesLeftForExit().add(copied);
        model.filesLeftForExit().add(users);
        model.filesLeftForExit().add(copied);
        EXPECT_TRUE(exists(copied));
    }
    EXPECT_FALSE(exists(copied));
    EXPECT_FALSE(exists(QFileInfo(copied).path())) << "its folder goes with it";
    EXPECT_TRUE(exists(users));
}

} // namespace ShelfStateViewModelTests


#pragma once

#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/FilesLeftForExit.h"
#include "shelf/items/ShelfDuplicateKeys.h"
#include "shelf/items/ShelfFileLocations.h"
#include "shelf/items/ShelfItem.h"
#include "shelf/model/ShelfContents.h"
#include "shelf/drop/ItemProvider.h"
#include "shelf/model/ShelfDropTarget.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class ItemProvider;
class QFutureWatcherBase;
class ShelfPersistenceService;

// The one shared model of the shelf's contents: the items in display order, kept identical
// to the store by saving after every change. Adds dropped items without duplicates,
// resolves file items for the views (writing refreshed references back) and drops file
// items whose files are plainly gone. Main thread only.
class ShelfStateViewModel : public QObject, public ShelfContents, public ShelfDropTarget, public ShelfFileLocations {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
public:
    // When the stored list is read: at once (in the constructor), or only on restore(), so
    // that start-up can show the island before it reads a long shelf.
    enum class Restore { now, later };

    // Reads the store (restore()) unless told to wait for restore(). `quit` ends the drops'
    // long file jobs (a wait for a promised file, a copy of one, the removal of its folder)
    // once it stops; the program hands it the quit of its file reads, and without one nothing
    // ends them.
    explicit ShelfStateViewModel(ShelfPersistenceService &store, QObject *parent = nullptr);
    ShelfStateViewModel(ShelfPersistenceService &store, Restore when, QObject *parent = nullptr);
    ShelfStateViewModel(ShelfPersistenceService &store, Restore when, std::stop_token quit, QObject *parent = nullptr);
    ~ShelfStateViewModel() override;

    // Reads the stored list into the model, once (later calls do nothing). A read that
    // changes nothing writes nothing; only a salvaged file is written back, which makes the
    // salvage permanent. Every change reads the store first, so that a change before the
    // read (a drop at start) is never saved over the stored shelf.
    void restore();
    // The same read on the store's thread: the list comes on a later turn (restored()). A
    // change meanwhile, or restore(), waits for the read to end first.
    void restoreInBackground();
    bool isRestored() const { return m_restored; }

    const QList<ShelfItem> &items() const { return m_items; }
    // Stores the list as it is and saves it. Items of adds still held for the keys, which the
    // caller has not seen yet, are made first and stay at the end.
    void setItems(QList<ShelfItem> items);
    bool isLoading() const { return m_isLoading; }

    // Appends the new items whose duplicate key is not on the shelf yet (nor earlier in
    // `newItems`), then stores and saves. Nothing at all happens for an empty list. A file
    // item's key is where its file is now, also when it has moved since it came.
    // The keys of a long list that was read or assigned are worked out on a worker thread;
    // an add that comes meanwhile is held and made, in its turn, as soon as they are ready
    // (hasPendingAdds()), so that it never waits for every file on the shelf to be found.
    void add(const QList<ShelfItem> &newItems);
    // Whether the keys of the items on the shelf are still being worked out.
    bool isPreparingKeys() const { return m_preparingKeys; }
    bool hasPendingAdds() const { return !m_heldAdds.isEmpty(); }
    // Puts a new reference into the file item with that id; unknown ids and other kinds
    // change nothing and save nothing.
    void updateBookmark(const QUuid &id, const QByteArray &bookmark);

    // What the shelf knows of a file item's file, without touching the disk: the last answer
    // of the checks that run off the GUI thread (this one's and removeMissingItems'). An item
    // not looked for yet, or whose reference has changed since, is queued for a check and is
    // `unchecked` meanwhile; locationChanged says when its answer comes. Paints, drag images
    // and thumbnail requests read this.
    ShelfFileLocation location(const ShelfItem &item) override;

    // A file item's current location for an action (none for texts and links, or when it
    // cannot be found): the kept answer, or, before there is one, the place its reference
    // names when the file there is still the one it names; never a search. A refreshed
    // reference that came with the answer is stored later...
    std::optional<QString> resolvedURL(const ShelfItem &item);
    // ...or, here, written at once.
    std::optional<QString> resolvedURLUpdatingNow(const ShelfItem &item);
    // Records a refreshed reference and (re)starts the one update that applies all of them
    // on a later turn of the event loop.
    void scheduleBookmarkUpdate(const QUuid &id, const QByteArray &bookmark);

    // ShelfDropTarget: imports the providers of a drop on a worker thread and adds what they
    // give, on a later turn of this thread. The duplicate check runs there too, so that a
    // drop never waits on the GUI thread for files to be found. Nothing at all happens for
    // an empty list.
    void load(QList<std::shared_ptr<ItemProvider>> providers) override;
    // The folders that drops read for this shelf write promised files into, which the sweep
    // of earlier runs' leftovers leaves alone; their removal ends with this model's quit.
    std::shared_ptr<PromiseFoldersInUse> promiseFoldersInUse() const override { return m_promiseFoldersInUse; }
    // Waits for the drops still being imported and adds and saves them now, in the order
    // they came: at quit, where the event loop would not hand their answers over any more.
    void finishPendingImports();

    // Checks every file item on a worker thread and removes, by id, those whose file plainly
    // does not exist (their temporary files are deleted). A file that left a folder of home
    // is looked for in all of home, to the end (BookmarkHelpers::resolveSearchingToTheEnd);
    // one found elsewhere keeps its item, whose reference then names the new place. An item
    // whose file is out of reach (volume absent, folder unreadable), whose search could not
    // end, or whose reference cannot be read stays, and is looked at again by the next check;
    // its failure to resolve is said once.
    // Items added meanwhile stay. `done` runs afterwards on this thread, unless the model
    // is gone by then.
    // One check runs at a time: one asked for meanwhile runs once it is over (however many
    // were asked for), and their `done`s after it. A check stops when the model goes.
    void removeMissingItems(std::function<void()> done = {});
    // How far resolvedURL looks for a file gone from its place, and the check above outside
    // home (inside home it searches to the end). Tests make it small.
    void setSearchLimits(BookmarkSearchLimits limits) { m_searchLimits = limits; }
    // Where the shelf keeps files of its own that last as long as their items (large dropped
    // texts): "Texts" beside its store, not the temporary folder that a reboot clears. Empty
    // for a store without a file.
    QString keptFilesFolder() const { return m_keptFilesFolder; }
    // Temporary files left for the program's end (a dragged copy another program may still be
    // reading): they go with the model, which the program keeps until then.
    FilesLeftForExit &filesLeftForExit() { return m_filesLeftForExit; }

    // ShelfContents
    bool hasItems() const override { return !m_items.isEmpty(); }

    // Items that long work is being done on (an image action), shown busy on their tiles;
    // counted, so that work that overlaps ends the busy state only when the last ends.
    void beginBusy(const QUuid &id);
    void endBusy(const QUuid &id);
    bool isBusy(const QUuid &id) const { return m_busy.contains(id); }

signals:
    void itemsChanged();
    // The stored list has been read into the model (it may be empty).
    void restored();
    void busyChanged(const QUuid &id);
    // A new answer for where the item's file is (location()).
    void locationChanged(const QUuid &id);
    void isLoadingChanged(bool isLoading);
    // The shelf could not be saved (why): what changes from now on lives in memory only and
    // is lost at quit. Said when saving starts to fail, once until a save works again.
    void saveFailed(const QString &why);

private:
    void adoptStored(QList<ShelfItem> items);
    void store(QList<ShelfItem> items);
    // Every store into the list goes through here: it counts the change, announces and saves.
    void stored();
    void applyPendingBookmarkUpdates();
    void writeReported(const std::optional<QString> &failure);
    void setLoading(bool loading);
    // Has the keys of a long list worked out on a worker thread (a short list's are left to
    // the next add).
    void prepareKeys();
    void adoptPreparedKeys(ShelfDuplicateKeys keys);
    // Waits for keys still being worked out and makes the adds held meanwhile: before any
    // other change, so that changes keep their order. Answers the items those adds appended.
    QList<ShelfItem> settleHeldAdds();
    void addNow(const QList<ShelfItem> &newItems);
    std::optional<QString> resolve(const ShelfItem &item, bool updateNow);
    // The freshest reference for the item: a refresh waiting to be stored, else the stored one.
    QByteArray currentBookmark(const ShelfItem &item) const;
    // Looks for the queued items' files one at a time on a worker thread.
    void locateNext();
    void adoptLocation(const QUuid &id, const QByteArray &bookmark, ShelfFileLocation location);
    // Keeps the answer and says so when it is news.
    void keepLocation(const QUuid &id, const QByteArray &bookmark, ShelfFileLocation location);
    // Keeps that `bookmark` did not resolve and has been said.
    void noteUnresolved(const QByteArray &bookmark);

    ShelfPersistenceService &m_store;
    // Where the drops' large texts are kept (beside the store).
    QString m_keptFilesFolder;
    FilesLeftForExit m_filesLeftForExit;
    const std::stop_token m_quit;
    const std::shared_ptr<PromiseFoldersInUse> m_promiseFoldersInUse = std::make_shared<PromiseFoldersInUse>(m_quit);
    QList<ShelfItem> m_items;
    bool m_isLoading = false;
    bool m_saveFailing = false;
    bool m_restored = false;
    QHash<QUuid, QByteArray> m_pendingBookmarkUpdates;
    // References whose failure to resolve has been said; bounded, as each is a file's bytes.
    QSet<QByteArray> m_saidUnresolved;
    BookmarkSearchLimits m_searchLimits;
    static constexpr qsizetype kSaidUnresolvedLimit = 256;
    QHash<QUuid, int> m_busy;
    // The last answer per file item, with the reference it was worked out for.
    struct KeptLocation {
        QByteArray bookmark;
        ShelfFileLocation location;
    };
    QHash<QUuid, KeptLocation> m_locations;
    // Items waiting to be looked for (with the reference to follow), in order, and the one
    // being looked for.
    QHash<QUuid, QByteArray> m_locateWanted;
    QList<QUuid> m_locateOrder;
    std::optional<std::pair<QUuid, QByteArray>> m_locating;
    std::shared_ptr<std::atomic<bool>> m_stopLocating;
    QList<QPointer<QFutureWatcherBase>> m_pendingImports;
    // The background read of the store, while it runs.
    QFuture<QList<ShelfItem>> m_restoring;
    bool m_readingInBackground = false;
    QTimer m_updateTimer;

    // The duplicate keys of the items on the shelf, kept between adds.
    ShelfDuplicateKeys m_keys;
    // The keys being worked out on a worker thread, and the adds that wait for them.
    QPointer<QFutureWatcher<ShelfDuplicateKeys>> m_preparing;
    std::shared_ptr<std::atomic<bool>> m_stopPreparing;
    // The check for missing files while it runs, and what was asked for meanwhile.
    QPointer<QFutureWatcherBase> m_checking;
    std::shared_ptr<std::atomic<bool>> m_stopChecking;
    bool m_checkAgain = false;
    QList<std::function<void()>> m_afterNextCheck;
    bool m_preparingKeys = false;
    quint64 m_keysGeneration = 0; // counts the preparations; an answer taken already is ignored
    quint64 m_keysRevision = 0;   // the list's revision they were started from
    QList<QList<ShelfItem>> m_heldAdds;
    // Goes up with every store: a drop's work, done on a copy, is taken over only when the
    // list has not changed since it was copied.
    quint64 m_revision = 0;
};

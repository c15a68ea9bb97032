#include "shelf/model/ShelfStateViewModel.h"

#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "shelf/drop/ItemProvider.h"
#include "shelf/drop/ShelfDropImporter.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/items/ShelfDuplicateKeys.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/TemporaryItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <utility>

#include <sys/stat.h>

namespace {

QString describe(const ShelfItem &item)
{
    QString kind;
    if (const QByteArray *bookmark = item.kind.bookmark())
        kind = QStringLiteral("file(%1 bytes)").arg(bookmark->size());
    else if (const QString *text = item.kind.text())
        kind = QStringLiteral("text(%1 characters)").arg(text->size());
    else if (const QUrl *url = item.kind.link())
        kind = QStringLiteral("link(%1)").arg(url->toString(QUrl::FullyEncoded));
    return QStringLiteral("ShelfItem(id: %1, kind: %2, isTemporary: %3)")
        .arg(canonicalUuidString(item.id), kind, item.isTemporary ? QStringLiteral("true") : QStringLiteral("false"));
}

// What the check that forgets files learnt of one file item.
enum class FileState { present, missing, unknown };

struct FileCheck {
    FileState state = FileState::unknown;
    std::optional<QByteArray> refreshedBookmark; // found elsewhere: where it is now
    ShelfFileLocation location;                  // what its tile shows from now on
};

// Whether a file item has plainly gone: searched for to the end of the places it could have
// gone to. A file that is out of reach, one whose search could not end, or a reference this
// program cannot read (one written by a newer version, say), is not proof of that.
FileCheck checkFile(const ShelfItem &item, const std::atomic<bool> *stop, bool sayFailure, BookmarkSearchLimits outsideHome)
{
    const auto resolved = BookmarkHelpers::resolveSearchingToTheEnd(*item.kind.bookmark(), stop, sayFailure, outsideHome);
    if (!resolved) {
        if (resolved.error().code == BookmarkErrorCode::notFound)
            return {FileState::missing, std::nullopt, {}};
        ShelfFileLocation unknown;
        unknown.state = ShelfFileLocation::State::unknown;
        return {FileState::unknown, std::nullopt, unknown};
    }
    struct stat st {};
    const bool missing = ::stat(pelmora::nativePath(resolved->path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (missing)
        return {FileState::missing, std::nullopt, {}};
    ShelfFileLocation location =
        describeShelfFile(resolved->path, resolved->isStale ? ShelfFileLocation::State::moved : ShelfFileLocation::State::here);
    location.refreshedBookmark = resolved->refreshedBookmark;
    return {FileState::present, resolved->refreshedBookmark, std::move(location)};
}

struct MissingCheck {
    QSet<QUuid> missing;
    // Files found elsewhere, by item and the reference they were looked for with: a paint,
    // whose search is short, finds them there at once.
    QHash<QUuid, std::pair<QByteArray, QByteArray>> moved;
    // References that did not resolve: said once, not at every check.
    QSet<QByteArray> unresolved;
    // What the tiles of the items that stay show from now on, by item and the reference
    // they were looked for with.
    QHash<QUuid, std::pair<QByteArray, ShelfFileLocation>> located;
};

// Runs `work` on the thread pool and hands its result to `then` on `owner`'s thread. The
// watcher belongs to `owner`: when the owner goes first, the answer goes with it.
template <typename Result, typename Work, typename Then>
QFutureWatcherBase *runInBackground(QObject *owner, Work work, Then then)
{
    auto *watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, then = std::move(then)]() mutable {
        Result result = watcher->result();
        watcher->deleteLater();
        then(std::move(result));
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
    return watcher;
}

// A list this short has its keys worked out by the next add: that is quicker than handing
// them to a worker and back.
constexpr qsizetype kKeysLeftToTheAdd = 64;

} // namespace

ShelfStateViewModel::ShelfStateViewModel(ShelfPersistenceService &store, QObject *parent)
    : ShelfStateViewModel(store, Restore::now, parent)
{
}

ShelfStateViewModel::ShelfStateViewModel(ShelfPersistenceService &store, Restore when, QObject *parent)
    : ShelfStateViewModel(store, when, std::stop_token(), parent)
{
}

ShelfStateViewModel::ShelfStateViewModel(ShelfPersistenceService &store, Restore when, std::stop_token quit,
                                         QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_quit(std::move(quit))
{
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(0);
    connect(&m_updateTimer, &QTimer::timeout, this, &ShelfStateViewModel::applyPendingBookmarkUpdates);
    // The store writes on its own thread; its reports come here on a later turn (and go
    // nowhere once the model is gone: the destructor clears the report first).
    m_store.setWriteReport([this](const std::optional<QString> &failure) {
        QMetaObject::invokeMethod(this, [this, failure] { writeReported(failure); }, Qt::QueuedConnection);
    });

    // Large dropped texts live as long as their items: beside the list, not in the temporary
    // folder that a reboot clears.
    if (!m_store.filePath().isEmpty())
        m_keptFilesFolder = QFileInfo(m_store.filePath()).path() + QStringLiteral("/Texts");

    if (when == Restore::now)
        restore();
}

void ShelfStateViewModel::writeReported(const std::optional<QString> &failure)
{
    // Said once when saving starts to fail, not at every change; again after a save that
    // worked.
    if (!failure) {
        m_saveFailing = false;
        return;
    }
    if (std::exchange(m_saveFailing, true))
        return;
    emit saveFailed(*failure);
}

void ShelfStateViewModel::restore()
{
    if (m_readingInBackground) {
        // A change before the background read ends: the read is finished first.
        m_restoring.waitForFinished();
        adoptStored(m_restoring.result());
        return;
    }
    if (m_restored)
        return;
    adoptStored(m_store.load());
}

void ShelfStateViewModel::restoreInBackground()
{
    if (m_restored || m_readingInBackground)
        return;
    m_readingInBackground = true;
    m_restoring = m_store.loadInBackground();
    // A watcher hands the answer over on a later turn, even when the read is done already. (A
    // continuation attached to a finished future runs inside the attaching call, and taking
    // the list in resets the future it is attached to, under the toolkit's feet.)
    auto *watcher = new QFutureWatcher<QList<ShelfItem>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Unless a change took the list in already.
        if (!m_restored)
            adoptStored(watcher->result());
    });
    watcher->setFuture(m_restoring);
}

void ShelfStateViewModel::adoptStored(QList<ShelfItem> items)
{
    m_readingInBackground = false;
    m_restoring = {};
    m_restored = true;
    m_items = std::move(items);
    m_keys.invalidate();
    if (!m_items.isEmpty())
        ++m_revision;
    // A long shelf's keys are worked out on a worker thread: the first add does not wait
    // for every file on it to be found.
    prepareKeys();
    if (!m_items.isEmpty())
        emit itemsChanged();
    // Writing an unchanged list back would only cost time (and wear); only a salvaged file
    // is written back, which makes the salvage permanent.
    if (m_store.needsRewrite())
        m_store.saveLater(m_items);
    emit restored();
}

ShelfStateViewModel::~ShelfStateViewModel()
{
    m_store.setWriteReport({});
    // Keys nobody will use: the worker stops looking for the shelf's files.
    if (m_stopPreparing)
        *m_stopPreparing = true;
    // The files nobody will show: the check stops at the next one.
    if (m_stopChecking)
        *m_stopChecking = true;
    if (m_stopLocating)
        *m_stopLocating = true;
}

void ShelfStateViewModel::setItems(QList<ShelfItem> items)
{
    restore(); // a change before the read would otherwise be saved over the stored shelf
    // The new list was made from one without the adds still held: they are kept.
    for (const ShelfItem &made : settleHeldAdds()) {
        if (std::none_of(items.cbegin(), items.cend(), [&made](const ShelfItem &item) { return item.id == made.id; }))
            items.append(made);
    }
    // Keys are worked out again, reusing those of unchanged items.
    m_keys.invalidate();
    store(std::move(items));
    prepareKeys();
}

void ShelfStateViewModel::store(QList<ShelfItem> items)
{
    m_items = std::move(items);
    stored();
}

void ShelfStateViewModel::stored()
{
    ++m_revision;
    // Answers for items that left go with them.
    if (!m_locations.isEmpty()) {
        QSet<QUuid> ids;
        for (const ShelfItem &item : std::as_const(m_items))
            ids.insert(item.id);
        m_locations.removeIf([&ids](const auto &kept) { return !ids.contains(kept.key()); });
    }
    emit itemsChanged();
    // Written on the store's thread: a long shelf is not waited for.
    m_store.saveLater(m_items);
}

void ShelfStateViewModel::add(const QList<ShelfItem> &newItems)
{
    if (newItems.isEmpty())
        return;
    restore();
    if (m_preparingKeys) {
        m_heldAdds.append(newItems);
        return;
    }
    addNow(newItems);
}

void ShelfStateViewModel::addNow(const QList<ShelfItem> &newItems)
{
    // Appended in place: the list is not copied, so the cost of an add does not grow with
    // the shelf (apart from the save).
    m_keys.appendNew(m_items, newItems);
    stored();
}

void ShelfStateViewModel::prepareKeys()
{
    if (m_keys.isValid())
        return;
    // A short list's keys are left to the next add, which costs it little.
    if (m_items.size() <= kKeysLeftToTheAdd)
        return;
    m_preparingKeys = true;
    const quint64 generation = ++m_keysGeneration;
    m_keysRevision = m_revision;
    auto *watcher = new QFutureWatcher<ShelfDuplicateKeys>(this);
    m_preparing = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Unless a change waited for them and took them already.
        if (m_preparingKeys && generation == m_keysGeneration)
            adoptPreparedKeys(watcher->result());
    });
    m_stopPreparing = std::make_shared<std::atomic<bool>>(false);
    watcher->setFuture(QtConcurrent::run([keys = m_keys, items = m_items, stop = m_stopPreparing]() mutable {
        keys.prepare(items, stop.get());
        return keys;
    }));
}

void ShelfStateViewModel::adoptPreparedKeys(ShelfDuplicateKeys keys)
{
    m_preparingKeys = false;
    m_preparing = nullptr;
    m_keys = std::move(keys);
    // Items removed meanwhile: the next add follows the list, reusing the keys of the others.
    if (m_keysRevision != m_revision)
        m_keys.invalidate();
    for (const QList<ShelfItem> &held : std::exchange(m_heldAdds, {}))
        addNow(held);
}

QList<ShelfItem> ShelfStateViewModel::settleHeldAdds()
{
    if (!m_preparingKeys)
        return {};
    const qsizetype before = m_items.size();
    m_preparing->waitForFinished();
    adoptPreparedKeys(m_preparing->result());
    return m_items.mid(before);
}

void ShelfStateViewModel::beginBusy(const QUuid &id)
{
    if (++m_busy[id] == 1)
        emit busyChanged(id);
}

void ShelfStateViewModel::endBusy(const QUuid &id)
{
    const auto it = m_busy.find(id);
    if (it == m_busy.end())
        return;
    if (--*it == 0) {
        m_busy.erase(it);
        emit busyChanged(id);
    }
}

void ShelfStateViewModel::updateBookmark(const QUuid &id, const QByteArray &bookmark)
{
    restore();
    settleHeldAdds();
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&id](const ShelfItem &item) { return item.id == id; });
    if (it == m_items.end() || it->kind.tag() != ShelfItemKind::KindTag::file)
        return;
    it->kind = ShelfItemKind::file(bookmark);
    // Its key is worked out with the next add.
    m_keys.forget(id);
    m_keys.invalidate();
    stored();
}

void ShelfStateViewModel::noteUnresolved(const QByteArray &bookmark)
{
    // Bounded: a long shelf of gone files forgets what it said rather than growing.
    if (m_saidUnresolved.size() >= kSaidUnresolvedLimit)
        m_saidUnresolved.clear();
    m_saidUnresolved.insert(bookmark);
}

QByteArray ShelfStateViewModel::currentBookmark(const ShelfItem &item) const
{
    // A view's copy of the item may predate a refresh: its stale bytes would have the file
    // looked for again.
    if (const auto pending = m_pendingBookmarkUpdates.constFind(item.id); pending != m_pendingBookmarkUpdates.cend())
        return *pending;
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(), [&item](const ShelfItem &stored) { return stored.id == item.id; });
    if (it != m_items.cend() && it->kind.bookmark())
        return *it->kind.bookmark();
    return *item.kind.bookmark();
}

ShelfFileLocation ShelfStateViewModel::location(const ShelfItem &item)
{
    if (!item.kind.bookmark())
        return {};
    const QByteArray bookmark = currentBookmark(item);
    if (const auto kept = m_locations.constFind(item.id); kept != m_locations.cend()) {
        // Also once the refreshed reference that came with the answer has been stored.
        if (kept->bookmark == bookmark || kept->location.refreshedBookmark == bookmark)
            return kept->location;
    }
    const bool beingLocated = m_locating && m_locating->first == item.id && m_locating->second == bookmark;
    if (!beingLocated && m_locateWanted.value(item.id) != bookmark) {
        if (!m_locateWanted.contains(item.id))
            m_locateOrder.append(item.id);
        m_locateWanted.insert(item.id, bookmark);
        locateNext();
    }
    return {};
}

void ShelfStateViewModel::locateNext()
{
    if (m_locating || m_locateOrder.isEmpty())
        return;
    const QUuid id = m_locateOrder.takeFirst();
    const QByteArray bookmark = m_locateWanted.take(id);
    m_locating = std::pair{id, bookmark};
    // A reference that does not resolve is said once, not at each check; and not by a check
    // that ends after the model has gone.
    const bool sayFailure = !m_saidUnresolved.contains(bookmark);
    if (!m_stopLocating)
        m_stopLocating = std::make_shared<std::atomic<bool>>(false);
    runInBackground<ShelfFileLocation>(
        this,
        [bookmark, sayFailure, limits = m_searchLimits, stop = m_stopLocating] {
            ShelfFileLocation location = locateShelfFile(bookmark, false, limits);
            if (sayFailure && !location.found() && !*stop)
                pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Failure,
                                    QStringLiteral("Failed to resolve bookmark: ") + location.failure);
            return location;
        },
        [this, id, bookmark](ShelfFileLocation location) {
            m_locating.reset();
            adoptLocation(id, bookmark, std::move(location));
            locateNext();
        });
}

void ShelfStateViewModel::adoptLocation(const QUuid &id, const QByteArray &bookmark, ShelfFileLocation location)
{
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(), [&id](const ShelfItem &item) { return item.id == id; });
    // A tile of an item that has left still shows it until it goes: the answer is kept (the
    // next store forgets it), so that its paints do not have it looked for again.
    if (it == m_items.cend()) {
        if (!location.found())
            noteUnresolved(bookmark);
        keepLocation(id, bookmark, std::move(location));
        return;
    }
    // Its reference changed meanwhile: the answer is of no use.
    if (!it->kind.bookmark() || currentBookmark(*it) != bookmark)
        return;
    if (!location.found()) {
        noteUnresolved(bookmark);
    } else {
        // Found again (its volume back, say): a later failure is news.
        m_saidUnresolved.remove(bookmark);
        if (location.refreshedBookmark && *location.refreshedBookmark != bookmark) {
            pelmora::diag::plain(QStringLiteral("Bookmark for ") + describe(*it) + QStringLiteral(" stale; refreshing"));
            scheduleBookmarkUpdate(id, *location.refreshedBookmark);
        }
    }
    keepLocation(id, bookmark, std::move(location));
}

void ShelfStateViewModel::keepLocation(const QUuid &id, const QByteArray &bookmark, ShelfFileLocation location)
{
    KeptLocation &kept = m_locations[id];
    const bool news = kept.bookmark != bookmark || kept.location != location;
    kept = {bookmark, std::move(location)};
    if (news)
        emit locationChanged(id);
}

std::optional<QString> ShelfStateViewModel::resolve(const ShelfItem &item, bool updateNow)
{
    if (!item.kind.bookmark())
        return std::nullopt;
    const ShelfFileLocation known = location(item);
    if (known.found()) {
        // An action acts on the file as it is now: one deleted or moved since the answer came
        // is looked for again (off this thread) rather than handed over.
        const QByteArray checked = known.refreshedBookmark ? *known.refreshedBookmark : currentBookmark(item);
        if (!BookmarkHelpers::resolveInPlace(checked)) {
            m_locations.remove(item.id);
            location(item);
            return std::nullopt;
        }
        // The refreshed reference that came with the answer, stored now for whoever asks.
        if (updateNow) {
            if (const auto pending = m_pendingBookmarkUpdates.constFind(item.id); pending != m_pendingBookmarkUpdates.cend()) {
                const QByteArray refreshed = *pending;
                m_pendingBookmarkUpdates.erase(pending);
                updateBookmark(item.id, refreshed);
            }
        }
        return known.path;
    }
    if (known.state != ShelfFileLocation::State::unchecked)
        return std::nullopt;
    // Asked before the answer came: where the reference says, if the file there is still
    // the one it names. The answer that follows tells of a file that moved.
    if (auto inPlace = BookmarkHelpers::resolveInPlace(currentBookmark(item)))
        return inPlace->path;
    return std::nullopt;
}

std::optional<QString> ShelfStateViewModel::resolvedURL(const ShelfItem &item)
{
    return resolve(item, false);
}

std::optional<QString> ShelfStateViewModel::resolvedURLUpdatingNow(const ShelfItem &item)
{
    return resolve(item, true);
}

void ShelfStateViewModel::scheduleBookmarkUpdate(const QUuid &id, const QByteArray &bookmark)
{
    m_pendingBookmarkUpdates.insert(id, bookmark);
    // Restarting replaces the update already waiting: many refreshes, one pass.
    m_updateTimer.start();
}

void ShelfStateViewModel::applyPendingBookmarkUpdates()
{
    settleHeldAdds();
    const QHash<QUuid, QByteArray> pending = std::exchange(m_pendingBookmarkUpdates, {});
    bool changed = false;
    for (auto update = pending.cbegin(); update != pending.cend(); ++update) {
        const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const ShelfItem &item) { return item.id == update.key(); });
        // The same bytes again change nothing: no save, no redraw to resolve them anew.
        if (it == m_items.end() || it->kind.tag() != ShelfItemKind::KindTag::file || *it->kind.bookmark() == update.value())
            continue;
        it->kind = ShelfItemKind::file(update.value());
        m_keys.forget(it->id);
        changed = true;
    }
    // One save for the whole batch: the file ends as it would after one save per item.
    if (changed) {
        m_keys.invalidate();
        stored();
    }
}

void ShelfStateViewModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged(loading);
}

void ShelfStateViewModel::load(QList<std::shared_ptr<ItemProvider>> providers)
{
    if (providers.isEmpty())
        return;
    restore();
    setLoading(true);
    struct DropImport {
        QList<ShelfItem> imported;
        QList<ShelfItem> items;
        std::shared_ptr<ShelfDuplicateKeys> keys;
    };
    // Reading the drop, writing its files and the duplicate check (which finds the shelf's
    // files, searching for moved ones) are file work: all of it runs on a copy, off this
    // thread. The copy is taken over when the list is still the one it was made from.
    m_pendingImports.removeAll(nullptr);
    m_pendingImports.append(runInBackground<DropImport>(
        this,
        [providers = std::move(providers), items = m_items, keys = m_keys, kept = m_keptFilesFolder,
         quit = m_quit]() mutable {
            DropImport import;
            import.imported = ShelfDropImporter::importItems(providers, kept, quit);
            if (!import.imported.isEmpty()) {
                keys.appendNew(items, import.imported);
                import.items = std::move(items);
                import.keys = std::make_shared<ShelfDuplicateKeys>(std::move(keys));
            }
            return import;
        },
        [this, revision = m_revision](DropImport import) {
            if (!import.imported.isEmpty()) {
                // Keys still being worked out are those of the list before the drop: the drop
                // takes its turn behind the adds held for them.
                if (revision == m_revision && !m_preparingKeys) {
                    m_keys = std::move(*import.keys);
                    store(std::move(import.items));
                } else {
                    add(import.imported);
                }
            }
            setLoading(false);
        }));
}

void ShelfStateViewModel::finishPendingImports()
{
    for (const QPointer<QFutureWatcherBase> &watcher : std::exchange(m_pendingImports, {})) {
        if (!watcher)
            continue;
        watcher->waitForFinished();
        // Its answer waits in the event queue: delivered now, the drop is added and saved.
        QCoreApplication::sendPostedEvents(watcher, 0);
    }
    settleHeldAdds();
}

void ShelfStateViewModel::removeMissingItems(std::function<void()> done)
{
    restore();
    // A check under way for a long shelf may take a while (each file that went is looked
    // for around where it was): checks never pile up on the worker threads.
    if (m_checking) {
        m_checkAgain = true;
        if (done)
            m_afterNextCheck.append(std::move(done));
        return;
    }
    QList<ShelfItem> files;
    for (const ShelfItem &item : std::as_const(m_items)) {
        if (item.kind.tag() == ShelfItemKind::KindTag::file)
            files.append(item);
    }
    m_stopChecking = std::make_shared<std::atomic<bool>>(false);
    m_checking = runInBackground<MissingCheck>(
        this,
        [files, said = m_saidUnresolved, stop = m_stopChecking, limits = m_searchLimits, kept = m_keptFilesFolder] {
            MissingCheck check;
            for (const ShelfItem &item : files) {
                if (*stop)
                    break;
                const QByteArray &bookmark = *item.kind.bookmark();
                const FileCheck file = checkFile(item, stop.get(), !said.contains(bookmark), limits);
                // Stopped half way, the answer says nothing.
                if (*stop)
                    break;
                if (file.state == FileState::present && file.refreshedBookmark && *file.refreshedBookmark != bookmark)
                    check.moved.insert(item.id, {bookmark, *file.refreshedBookmark});
                if (file.state != FileState::present)
                    check.unresolved.insert(bookmark);
                if (file.state != FileState::missing) {
                    check.located.insert(item.id, {bookmark, file.location});
                    continue;
                }
                check.missing.insert(item.id);
                cleanupTemporaryFile(item, kept);
            }
            return check;
        },
        [this, done = std::move(done)](const MissingCheck &check) {
            m_checking = nullptr;
            for (const QByteArray &bookmark : check.unresolved)
                noteUnresolved(bookmark);
            // Nothing gone or moved: nothing changes, and the file is not written again.
            if (!check.missing.isEmpty() || !check.moved.isEmpty()) {
                // The list as it is now, less the missing ids: whatever was added meanwhile stays.
                QList<ShelfItem> kept;
                kept.reserve(m_items.size());
                for (const ShelfItem &item : std::as_const(m_items)) {
                    if (check.missing.contains(item.id)) {
                        m_keys.forget(item.id);
                        continue;
                    }
                    kept.append(item);
                    // A reference changed meanwhile is newer than what the check found.
                    const auto moved = check.moved.constFind(item.id);
                    if (moved != check.moved.cend() && item.kind.bookmark() && *item.kind.bookmark() == moved->first) {
                        pelmora::diag::plain(QStringLiteral("Bookmark for ") + describe(item) + QStringLiteral(" stale; refreshing"));
                        kept.last().kind = ShelfItemKind::file(moved->second);
                        m_keys.forget(item.id);
                        m_keys.invalidate();
                    }
                }
                store(std::move(kept));
            }
            // The answers replace those the tiles show. One for a reference changed meanwhile
            // is older than that reference.
            for (auto it = check.located.cbegin(); it != check.located.cend(); ++it) {
                const auto item = std::find_if(m_items.cbegin(), m_items.cend(), [&it](const ShelfItem &i) { return i.id == it.key(); });
                if (item == m_items.cend() || !item->kind.bookmark())
                    continue;
                const QByteArray current = currentBookmark(*item);
                const ShelfFileLocation &location = it.value().second;
                if (current == it.value().first || (location.refreshedBookmark && current == *location.refreshedBookmark))
                    keepLocation(it.key(), it.value().first, location);
            }
            // The next check is under way before `done` runs, which may ask for yet another
            // (or let the model go).
            if (std::exchange(m_checkAgain, false)) {
                removeMissingItems([after = std::exchange(m_afterNextCheck, {})] {
                    for (const auto &then : after)
                        then();
                });
            }
            if (done)
                done();
        });
}

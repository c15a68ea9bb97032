#include "shelf/ShelfStateViewModel.h"

#include "platform/Diagnostics.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/ItemProvider.h"
#include "shelf/ShelfDropImporter.h"
#include "shelf/ShelfPersistenceService.h"
#include "shelf/TemporaryFileStorageService.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QMimeData>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>

#include <sys/stat.h>

namespace {

ShelfStateViewModel *g_shared = nullptr;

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

// Whether a file item has plainly gone. A file that is out of reach, or a reference this
// program cannot read (one written by a newer version, say), is not proof of that.
bool isPlainlyMissing(const ShelfItem &item)
{
    const auto resolved = BookmarkHelpers::resolve(*item.kind.bookmark());
    if (!resolved)
        return resolved.error().code == BookmarkErrorCode::notFound;
    const bool accessing = BookmarkHelpers::startAccessing(resolved->path);
    struct stat st {};
    const bool missing = ::stat(QFile::encodeName(resolved->path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (accessing)
        BookmarkHelpers::stopAccessing(resolved->path);
    return missing;
}

// Runs `work` on the thread pool and hands its result to `then` on `owner`'s thread. The
// watcher belongs to `owner`: when the owner goes first, the answer goes with it.
template <typename Result, typename Work, typename Then>
void runInBackground(QObject *owner, Work work, Then then)
{
    auto *watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, then = std::move(then)]() mutable {
        Result result = watcher->result();
        watcher->deleteLater();
        then(std::move(result));
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

} // namespace

// The duplicate keys of the items on the shelf, kept between adds so that adding to a long
// shelf does not resolve every item again. A file item's key is where its file is now, which
// can change while its reference stays the same (the file was moved, or another file took its
// place). So each new key is checked against fresh keys of every item that could share it:
// those whose kept key is that key, those whose reference names that place, and those whose
// reference holds the file now at that place. The candidates come from the references alone,
// so an add costs the same on a long shelf as on a short one.
// A plain value: a drop's check runs on a copy on a worker thread.
class ShelfDuplicateKeys {
public:
    bool isValid() const { return m_valid; }
    void invalidate() { m_valid = false; }

    // Starts one add: keys worked out from here on count as fresh for it.
    void beginAdd() { m_fresh.clear(); }

    // Follows the list: entries of items whose kind is unchanged stay, the others are made,
    // and those of items that have left go.
    void sync(const QList<ShelfItem> &items)
    {
        QSet<QUuid> present;
        present.reserve(items.size());
        for (const ShelfItem &item : items) {
            present.insert(item.id);
            const auto kept = m_byId.constFind(item.id);
            if (kept != m_byId.cend()) {
                if (kept->kind == item.kind)
                    continue;
                forget(item.id);
            }
            insert(item.id, entryFor(item));
        }
        for (auto it = m_byId.begin(); it != m_byId.end();) {
            if (present.contains(it.key())) {
                ++it;
                continue;
            }
            unindex(it.key(), *it);
            it = m_byId.erase(it);
        }
        m_valid = true;
    }

    // Records `item` and answers true, unless an item with its key is there already.
    bool admit(const ShelfItem &item)
    {
        Entry entry = entryFor(item);
        if (item.kind.bookmark())
            refreshThoseThatMayShare(entry);
        if (m_idsByKey.contains(entry.key))
            return false;
        insert(item.id, std::move(entry));
        return true;
    }

    void forget(const QUuid &id)
    {
        const auto it = m_byId.constFind(id);
        if (it == m_byId.cend())
            return;
        unindex(id, *it);
        m_byId.erase(it);
    }

private:
    struct Entry {
        ShelfItemKind kind;
        QString key;
        QString storedPath;  // the place the file reference names
        QByteArray identity; // the file it names: device and inode
    };

    static QByteArray identityOf(const FileReference &reference)
    {
        return QByteArray::number(reference.deviceMajor) + ':' + QByteArray::number(reference.deviceMinor) + ':'
            + QByteArray::number(reference.inode);
    }

    Entry entryFor(const ShelfItem &item)
    {
        Entry entry{item.kind, ShelfStateViewModel::duplicateKey(item), {}, {}};
        if (const QByteArray *bookmark = item.kind.bookmark()) {
            if (const auto reference = FileReference::decode(*bookmark)) {
                entry.storedPath = reference->path;
                entry.identity = identityOf(*reference);
            }
        }
        m_fresh.insert(item.id);
        return entry;
    }

    void refreshThoseThatMayShare(const Entry &entry)
    {
        QList<QUuid> candidates = m_idsByKey.values(entry.key);
        const QString filePrefix = QStringLiteral("file://");
        if (entry.key.startsWith(QStringLiteral("file://missing/"))) {
            // Not found: items with the same reference name the same place.
            if (!entry.storedPath.isEmpty())
                candidates += m_idsByStoredPath.values(entry.storedPath);
        } else {
            const QString place = entry.key.mid(filePrefix.size());
            candidates += m_idsByStoredPath.values(place);
            if (const auto now = FileReference::describe(place))
                candidates += m_idsByIdentity.values(identityOf(*now));
        }
        for (const QUuid &id : std::as_const(candidates)) {
            if (m_fresh.contains(id)) // also one found through two indices
                continue;
            const auto it = m_byId.constFind(id);
            if (it == m_byId.cend())
                continue;
            ShelfItem item{id, it->kind, false};
            Entry fresh = entryFor(item);
            unindex(id, *it);
            insert(id, std::move(fresh));
        }
    }

    void insert(const QUuid &id, Entry entry)
    {
        m_idsByKey.insert(entry.key, id);
        if (!entry.storedPath.isEmpty())
            m_idsByStoredPath.insert(entry.storedPath, id);
        if (!entry.identity.isEmpty())
            m_idsByIdentity.insert(entry.identity, id);
        m_byId.insert(id, std::move(entry));
    }

    void unindex(const QUuid &id, const Entry &entry)
    {
        m_idsByKey.remove(entry.key, id);
        if (!entry.storedPath.isEmpty())
            m_idsByStoredPath.remove(entry.storedPath, id);
        if (!entry.identity.isEmpty())
            m_idsByIdentity.remove(entry.identity, id);
    }

    QHash<QUuid, Entry> m_byId;
    QMultiHash<QString, QUuid> m_idsByKey;
    QMultiHash<QString, QUuid> m_idsByStoredPath;
    QMultiHash<QByteArray, QUuid> m_idsByIdentity;
    QSet<QUuid> m_fresh;
    bool m_valid = false;
};

namespace {

// Appends to `items` the new items whose key is not taken yet; `keys` follows the list.
// Resolves file references: the GUI thread calls it only outside a drop.
void appendNew(QList<ShelfItem> &items, ShelfDuplicateKeys &keys, const QList<ShelfItem> &newItems)
{
    keys.beginAdd();
    if (!keys.isValid())
        keys.sync(items);
    for (const ShelfItem &item : newItems) {
        if (keys.admit(item))
            items.append(item);
    }
}

} // namespace

ShelfStateViewModel::ShelfStateViewModel(ShelfPersistenceService &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_keys(std::make_unique<ShelfDuplicateKeys>())
{
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(0);
    connect(&m_updateTimer, &QTimer::timeout, this, &ShelfStateViewModel::applyPendingBookmarkUpdates);

    m_items = m_store.load();
    m_store.save(m_items);
}

ShelfStateViewModel::~ShelfStateViewModel()
{
}

void ShelfStateViewModel::setItems(QList<ShelfItem> items)
{
    // Keys are worked out again on the next add, reusing those of unchanged items.
    m_keys->invalidate();
    store(std::move(items));
}

void ShelfStateViewModel::store(QList<ShelfItem> items)
{
    m_items = std::move(items);
    stored();
}

void ShelfStateViewModel::stored()
{
    ++m_revision;
    emit itemsChanged();
    m_store.save(m_items);
}

QString ShelfStateViewModel::duplicateKey(const ShelfItem &item)
{
    // Texts are compared as the items compare them: canonically equivalent texts are one text.
    if (const QString *text = item.kind.text())
        return QStringLiteral("text:") + text->normalized(QString::NormalizationForm_C);
    if (const QUrl *url = item.kind.link())
        return QStringLiteral("link:") + url->toString(QUrl::FullyEncoded);
    const QByteArray &bookmark = *item.kind.bookmark();
    if (const auto resolved = BookmarkHelpers::resolve(bookmark))
        return QStringLiteral("file://") + QDir::cleanPath(resolved->path);
    return QStringLiteral("file://missing/") + QString::fromLatin1(bookmark.toBase64());
}

void ShelfStateViewModel::add(const QList<ShelfItem> &newItems)
{
    if (newItems.isEmpty())
        return;
    // Appended in place: the list is not copied, so the cost of an add does not grow with
    // the shelf (apart from the save).
    appendNew(m_items, *m_keys, newItems);
    stored();
}

void ShelfStateViewModel::updateBookmark(const QUuid &id, const QByteArray &bookmark)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&id](const ShelfItem &item) { return item.id == id; });
    if (it == m_items.end() || it->kind.tag() != ShelfItemKind::KindTag::file)
        return;
    it->kind = ShelfItemKind::file(bookmark);
    // Its key is worked out with the next add.
    m_keys->forget(id);
    m_keys->invalidate();
    stored();
}

std::optional<QString> ShelfStateViewModel::resolve(const ShelfItem &item, bool updateNow)
{
    const QByteArray *bookmark = item.kind.bookmark();
    if (!bookmark)
        return std::nullopt;
    const auto resolved = BookmarkHelpers::resolve(*bookmark);
    if (!resolved)
        return std::nullopt;
    if (resolved->refreshedBookmark && *resolved->refreshedBookmark != *bookmark) {
        pelmora::diag::plain(QStringLiteral("Bookmark for ") + describe(item) + QStringLiteral(" stale; refreshing"));
        if (updateNow)
            updateBookmark(item.id, *resolved->refreshedBookmark);
        else
            scheduleBookmarkUpdate(item.id, *resolved->refreshedBookmark);
    }
    return resolved->path;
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
    const QHash<QUuid, QByteArray> pending = std::exchange(m_pendingBookmarkUpdates, {});
    bool changed = false;
    for (auto update = pending.cbegin(); update != pending.cend(); ++update) {
        const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const ShelfItem &item) { return item.id == update.key(); });
        if (it == m_items.end() || it->kind.tag() != ShelfItemKind::KindTag::file)
            continue;
        it->kind = ShelfItemKind::file(update.value());
        m_keys->forget(it->id);
        changed = true;
    }
    // One save for the whole batch: the file ends as it would after one save per item.
    if (changed) {
        m_keys->invalidate();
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
    setLoading(true);
    struct DropImport {
        QList<ShelfItem> imported;
        QList<ShelfItem> items;
        std::shared_ptr<ShelfDuplicateKeys> keys;
    };
    // Reading the drop, writing its files and the duplicate check (which finds the shelf's
    // files, searching for moved ones) are file work: all of it runs on a copy, off this
    // thread. The copy is taken over when the list is still the one it was made from.
    runInBackground<DropImport>(
        this,
        [providers = std::move(providers), items = m_items, keys = *m_keys]() mutable {
            DropImport import;
            import.imported = ShelfDropImporter::importItemsNow(providers);
            if (!import.imported.isEmpty()) {
                appendNew(items, keys, import.imported);
                import.items = std::move(items);
                import.keys = std::make_shared<ShelfDuplicateKeys>(std::move(keys));
            }
            return import;
        },
        [this, revision = m_revision](DropImport import) {
            if (!import.imported.isEmpty()) {
                if (revision == m_revision) {
                    *m_keys = std::move(*import.keys);
                    store(std::move(import.items));
                } else {
                    add(import.imported);
                }
            }
            setLoading(false);
        });
}

void ShelfStateViewModel::load(std::shared_ptr<const QMimeData> dropped)
{
    if (dropped)
        load(itemProvidersFromMimeData(*dropped));
}

void ShelfStateViewModel::removeMissingItems(std::function<void()> done)
{
    QList<ShelfItem> files;
    for (const ShelfItem &item : std::as_const(m_items)) {
        if (item.kind.tag() == ShelfItemKind::KindTag::file)
            files.append(item);
    }
    runInBackground<QSet<QUuid>>(
        this,
        [files] {
            QSet<QUuid> missing;
            for (const ShelfItem &item : files) {
                if (!isPlainlyMissing(item))
                    continue;
                missing.insert(item.id);
                cleanupTemporaryFile(item);
            }
            return missing;
        },
        [this, done = std::move(done)](const QSet<QUuid> &missing) {
            // The list as it is now, less the missing ids: whatever was added meanwhile stays.
            QList<ShelfItem> kept;
            kept.reserve(m_items.size());
            for (const ShelfItem &item : std::as_const(m_items)) {
                if (!missing.contains(item.id))
                    kept.append(item);
                else
                    m_keys->forget(item.id);
            }
            store(std::move(kept));
            if (done)
                done();
        });
}

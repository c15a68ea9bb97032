#include "shelf/ShelfStateViewModel.h"

#include "platform/Diagnostics.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/ItemProvider.h"
#include "shelf/ShelfDropImporter.h"
#include "shelf/ShelfPersistenceService.h"
#include "shelf/TemporaryFileStorageService.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPointer>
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

} // namespace

ShelfStateViewModel::ShelfStateViewModel(ShelfPersistenceService &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(0);
    connect(&m_updateTimer, &QTimer::timeout, this, &ShelfStateViewModel::applyPendingBookmarkUpdates);

    m_items = m_store.load();
    m_store.save(m_items);
}

ShelfStateViewModel::~ShelfStateViewModel()
{
    if (g_shared == this)
        g_shared = nullptr;
}

ShelfStateViewModel *ShelfStateViewModel::shared()
{
    return g_shared;
}

void ShelfStateViewModel::setShared(ShelfStateViewModel *model)
{
    g_shared = model;
}

void ShelfStateViewModel::setItems(QList<ShelfItem> items)
{
    // Keys are worked out again on the next add, reusing those of unchanged items.
    m_keysValid = false;
    store(std::move(items));
}

void ShelfStateViewModel::store(QList<ShelfItem> items)
{
    m_items = std::move(items);
    emit itemsChanged();
    m_store.save(m_items);
}

QString ShelfStateViewModel::duplicateKey(const ShelfItem &item)
{
    if (const QString *text = item.kind.text())
        return QStringLiteral("text:") + *text;
    if (const QUrl *url = item.kind.link())
        return QStringLiteral("link:") + url->toString(QUrl::FullyEncoded);
    const QByteArray &bookmark = *item.kind.bookmark();
    if (const auto resolved = BookmarkHelpers::resolve(bookmark))
        return QStringLiteral("file://") + QDir::cleanPath(resolved->path);
    return QStringLiteral("file://missing/") + QString::fromLatin1(bookmark.toBase64());
}

void ShelfStateViewModel::rebuildKeys()
{
    QHash<QUuid, CachedKey> keys;
    keys.reserve(m_items.size());
    m_keyCount.clear();
    m_keyCount.reserve(m_items.size());
    for (const ShelfItem &item : std::as_const(m_items)) {
        const auto cached = m_keyById.constFind(item.id);
        QString key = cached != m_keyById.cend() && cached->kind == item.kind ? cached->key : duplicateKey(item);
        ++m_keyCount[key];
        keys.insert(item.id, CachedKey{item.kind, std::move(key)});
    }
    m_keyById = std::move(keys);
    m_keysValid = true;
}

void ShelfStateViewModel::forgetKey(const QUuid &id)
{
    const auto cached = m_keyById.find(id);
    if (cached == m_keyById.end())
        return;
    if (const auto count = m_keyCount.find(cached->key); count != m_keyCount.end() && --*count <= 0)
        m_keyCount.erase(count);
    m_keyById.erase(cached);
}

void ShelfStateViewModel::rememberKey(const ShelfItem &item, QString key)
{
    ++m_keyCount[key];
    m_keyById.insert(item.id, CachedKey{item.kind, std::move(key)});
}

void ShelfStateViewModel::add(const QList<ShelfItem> &newItems)
{
    if (newItems.isEmpty())
        return;
    if (!m_keysValid)
        rebuildKeys();
    // Appended in place: the list is not copied, so the cost of an add does not grow with
    // the shelf (apart from the save).
    for (const ShelfItem &item : newItems) {
        QString key = duplicateKey(item);
        if (m_keyCount.contains(key))
            continue;
        m_items.append(item);
        rememberKey(item, std::move(key));
    }
    emit itemsChanged();
    m_store.save(m_items);
}

void ShelfStateViewModel::updateBookmark(const QUuid &id, const QByteArray &bookmark)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&id](const ShelfItem &item) { return item.id == id; });
    if (it == m_items.end() || it->kind.tag() != ShelfItemKind::KindTag::file)
        return;
    it->kind = ShelfItemKind::file(bookmark);
    if (m_keysValid) {
        forgetKey(id);
        rememberKey(*it, duplicateKey(*it));
    }
    emit itemsChanged();
    m_store.save(m_items);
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
        if (m_keysValid) {
            forgetKey(it->id);
            rememberKey(*it, duplicateKey(*it));
        }
        changed = true;
    }
    // One save for the whole batch: the file ends as it would after one save per item.
    if (changed) {
        emit itemsChanged();
        m_store.save(m_items);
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
    ShelfDropImporter::importItems(std::move(providers), this, [this](QList<ShelfItem> items) {
        add(items);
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
    QPointer<ShelfStateViewModel> self(this);
    QtConcurrent::run([files] {
        QSet<QUuid> missing;
        for (const ShelfItem &item : files) {
            if (!isPlainlyMissing(item))
                continue;
            missing.insert(item.id);
            cleanupTemporaryFile(item);
        }
        return missing;
    }).then(this, [self, done = std::move(done)](const QSet<QUuid> &missing) {
        if (!self)
            return;
        QList<ShelfItem> kept;
        kept.reserve(self->m_items.size());
        for (const ShelfItem &item : std::as_const(self->m_items)) {
            if (!missing.contains(item.id))
                kept.append(item);
            else if (self->m_keysValid)
                self->forgetKey(item.id);
        }
        self->store(std::move(kept));
        if (done)
            done();
    });
}

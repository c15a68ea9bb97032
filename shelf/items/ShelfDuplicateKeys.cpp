/*
 * Keeps one entry per item id plus three reverse indices, by key, by stored path and by device and
 * inode, which are filled and emptied together. An add first brings the entries in line with the
 * list if they were marked invalid, then takes the new items one by one. For a file, the kept
 * entries that might now share its place are worked out again before the key is looked up. The set
 * of fresh ids spans one add, so no kept entry is refreshed twice in it.
 */
#include "shelf/items/ShelfDuplicateKeys.h"

#include "shelf/files/BookmarkHelpers.h"

#include <QDir>

QString ShelfDuplicateKeys::keyOf(const ShelfItem &item)
{
    // Texts are compared as the items compare them: canonically equivalent texts are one text.
    if (const QString *text = item.kind.text())
        return QStringLiteral("text:") + text->normalized(QString::NormalizationForm_C);
    if (const QUrl *url = item.kind.link())
        return QStringLiteral("link:") + url->toString(QUrl::FullyEncoded);
    // Dereferenced unchecked: an item that is neither text nor link must hold a bookmark.
    const QByteArray &bookmark = *item.kind.bookmark();
    if (const auto resolved = BookmarkHelpers::resolve(bookmark))
        return QStringLiteral("file://") + QDir::cleanPath(resolved->path);
    return QStringLiteral("file://missing/") + QString::fromLatin1(bookmark.toBase64());
}

void ShelfDuplicateKeys::appendNew(QList<ShelfItem> &items, const QList<ShelfItem> &newItems)
{
    // Keys worked out from here on count as fresh for this add.
    m_fresh.clear();
    if (!m_valid)
        sync(items);
    for (const ShelfItem &item : newItems) {
        if (admit(item))
            items.append(item);
    }
}

void ShelfDuplicateKeys::sync(const QList<ShelfItem> &items, const std::atomic<bool> *stop)
{
    QSet<QUuid> present;
    present.reserve(items.size());
    for (const ShelfItem &item : items) {
        // Stopped: the keys made so far stay, and the next add or preparation goes on from them.
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        present.insert(item.id);
        const auto kept = m_byId.constFind(item.id);
        if (kept != m_byId.cend()) {
            if (kept->kind == item.kind)
                continue;
            // The old entry must leave the indices first, or its former key would still lead to
            // this id.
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
    // Reached only after a full pass; a stopped one leaves the flag as it was, so departed items
    // are still dropped later.
    m_valid = true;
}

bool ShelfDuplicateKeys::admit(const ShelfItem &item)
{
    Entry entry = entryFor(item);
    if (item.kind.bookmark())
        refreshThoseThatMayShare(entry);
    if (m_idsByKey.contains(entry.key))
        return false;
    insert(item.id, std::move(entry));
    return true;
}

void ShelfDuplicateKeys::forget(const QUuid &id)
{
    const auto it = m_byId.constFind(id);
    if (it == m_byId.cend())
        return;
    unindex(id, *it);
    m_byId.erase(it);
}

// The colons keep the numbers apart: 8, 1, 23 and 8, 12, 3 would otherwise both read 8123.
QByteArray ShelfDuplicateKeys::identityOf(const FileReference &reference)
{
    return QByteArray::number(reference.deviceMajor) + ':' + QByteArray::number(reference.deviceMinor) + ':'
        + QByteArray::number(reference.inode);
}

ShelfDuplicateKeys::Entry ShelfDuplicateKeys::entryFor(const ShelfItem &item)
{
    Entry entry{item.kind, keyOf(item), {}, {}};
    if (const QByteArray *bookmark = item.kind.bookmark()) {
        if (const auto reference = FileReference::decode(*bookmark)) {
            entry.storedPath = reference->path;
            entry.identity = identityOf(*reference);
        }
    }
    m_fresh.insert(item.id);
    return entry;
}

void ShelfDuplicateKeys::refreshThoseThatMayShare(const Entry &entry)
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
        // Uses the old entry's keys, so it must run before insert() overwrites that entry.
        unindex(id, *it);
        insert(id, std::move(fresh));
    }
}

void ShelfDuplicateKeys::insert(const QUuid &id, Entry entry)
{
    m_idsByKey.insert(entry.key, id);
    if (!entry.storedPath.isEmpty())
        m_idsByStoredPath.insert(entry.storedPath, id);
    if (!entry.identity.isEmpty())
        m_idsByIdentity.insert(entry.identity, id);
    m_byId.insert(id, std::move(entry));
}

void ShelfDuplicateKeys::unindex(const QUuid &id, const Entry &entry)
{
    // Removes this id alone: sync() indexes listed items without refusing duplicates, so others
    // may share the key.
    m_idsByKey.remove(entry.key, id);
    if (!entry.storedPath.isEmpty())
        m_idsByStoredPath.remove(entry.storedPath, id);
    if (!entry.identity.isEmpty())
        m_idsByIdentity.remove(entry.identity, id);
}

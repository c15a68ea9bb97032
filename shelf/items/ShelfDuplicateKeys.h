#pragma once

#include "shelf/items/ShelfItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>

struct FileReference;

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
    // The key that makes two items duplicates of each other ("file://" + path for a file
    // that resolves, "file://missing/" + Base64 for one that does not, and distinct
    // prefixes for texts and links).
    static QString keyOf(const ShelfItem &item);

    // Appends to `items` the new items whose key is not taken yet (nor earlier in
    // `newItems`); the keys follow the list. Resolves file references: the GUI thread calls
    // it only outside a drop.
    void appendNew(QList<ShelfItem> &items, const QList<ShelfItem> &newItems);

    // The list changed other than through appendNew: the keys are worked out again on the
    // next add (or prepare()), reusing those of unchanged items.
    void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }
    // Works out the keys of `items` now, so that the next add only looks at its own items.
    // Resolves file references: the model runs it on a copy, off the GUI thread. Ends early,
    // with the keys still to be worked out, once `stop` is set.
    void prepare(const QList<ShelfItem> &items, const std::atomic<bool> *stop = nullptr)
    {
        sync(items, stop);
        m_fresh.clear();
    }
    void forget(const QUuid &id);

private:
    struct Entry {
        ShelfItemKind kind;
        QString key;
        QString storedPath;  // the place the file reference names
        QByteArray identity; // the file it names: device and inode
    };

    // Follows the list: entries of items whose kind is unchanged stay, the others are made,
    // and those of items that have left go.
    void sync(const QList<ShelfItem> &items, const std::atomic<bool> *stop = nullptr);
    // Records `item` and answers true, unless an item with its key is there already.
    bool admit(const ShelfItem &item);

    static QByteArray identityOf(const FileReference &reference);
    Entry entryFor(const ShelfItem &item);
    void refreshThoseThatMayShare(const Entry &entry);
    void insert(const QUuid &id, Entry entry);
    void unindex(const QUuid &id, const Entry &entry);

    QHash<QUuid, Entry> m_byId;
    QMultiHash<QString, QUuid> m_idsByKey;
    QMultiHash<QString, QUuid> m_idsByStoredPath;
    QMultiHash<QByteArray, QUuid> m_idsByIdentity;
    // The ids whose keys were worked out during the add under way.
    QSet<QUuid> m_fresh;
    bool m_valid = false;
};

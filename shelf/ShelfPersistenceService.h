#pragma once

#include "platform/SharedInstance.h"

#include "shelf/ShelfItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Keeps the shelf list in "items.json" between launches: one pretty-printed JSON array of
// shelf items, read once at start and rewritten whole (atomically, owner-only) after every
// change. Never fails towards its callers; problems are written as lines.
//
// A user's shelf is never lost to a bad read: a file that exists but cannot be read is not
// written over for the rest of the run, and a file that had to be partly or wholly dropped
// is first kept beside the store as "items.json.corrupt-<UTC time stamp>" (0600).
// Used from the main thread only.
class ShelfPersistenceService : public pelmora::SharedInstance<ShelfPersistenceService> {
public:
    static constexpr const char *kFileName = "items.json";
    static constexpr const char *kCorruptPrefix = "items.json.corrupt-";

    // `folder` holds items.json; it is made (owner-only) with its missing parents. An empty
    // folder (none could be found) makes a store whose saves fail with a line.
    explicit ShelfPersistenceService(QString folder);
    // Unregisters itself when it is the shared instance.
    ~ShelfPersistenceService();
    ShelfPersistenceService(const ShelfPersistenceService &) = delete;
    ShelfPersistenceService &operator=(const ShelfPersistenceService &) = delete;

    // $XDG_DATA_HOME/PelmoraIsland/Shelf (~/.local/share/... when unset); when there is no
    // data folder, PelmoraIsland/Shelf in the user's private temporary folder; empty when
    // neither can be had.
    static QString defaultFolder();

    QString filePath() const { return m_filePath; }

    // The stored list; what can still be read of a damaged file; empty when there is none.
    QList<ShelfItem> load();
    // True after a load() that had to drop or salvage part of the file: the file no longer
    // says what the list holds, and only a save makes that permanent (keeping the damaged
    // bytes beside it first). False after a clean read, a missing file or an unreadable one.
    bool needsRewrite() const { return m_pendingCorruptCopy.has_value(); }
    // Writes the whole list. A failure writes "Failed to save shelf items: " + why.
    void save(const QList<ShelfItem> &items);

    // True after load() met a store it could not read: saves are refused for this run.
    bool isWriteProtected() const { return m_writeProtected; }
    // The kept copy of a damaged store, once it has been written.
    std::optional<QString> corruptCopyPath() const { return m_corruptCopyPath; }

    // The time used to name the kept copy (tests fix it).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

private:
    bool keepCorruptCopy();

    QString m_folder;
    QString m_filePath;
    bool m_writeProtected = false;
    std::optional<QByteArray> m_pendingCorruptCopy; // the bytes a salvaging load dropped parts of
    std::optional<QString> m_corruptCopyPath;
    std::function<QDateTime()> m_now;
};

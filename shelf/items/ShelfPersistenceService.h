#pragma once


#include "shelf/items/ShelfItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QFuture>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Keeps the shelf list in "items.json" between launches: one pretty-printed JSON array of
// shelf items, read once at start and rewritten whole (atomically, owner-only) after every
// change. Never fails towards its callers; problems are written as lines.
//
// A user's shelf is never lost to a bad read: a file that exists but cannot be read is not
// written over for the rest of the run, and a file that had to be partly or wholly dropped
// is first kept beside the store as "items.json.corrupt-<UTC time stamp>" (0600).
//
// Reading and writing run on the store's own thread, one at a time, in the order asked: a
// long shelf is written without the GUI thread waiting for it. Of several lists waiting to
// be written only the newest is. Called from the main thread only.
class ShelfPersistenceService {
public:
    static constexpr const char *kFileName = "items.json";
    static constexpr const char *kCorruptPrefix = "items.json.corrupt-";

    // `folder` holds items.json; it is made (owner-only) with its missing parents. An empty
    // folder (none could be found) makes a store whose saves fail with a line.
    explicit ShelfPersistenceService(QString folder);
    // Writes what is still waiting first.
    ~ShelfPersistenceService();
    ShelfPersistenceService(const ShelfPersistenceService &) = delete;
    ShelfPersistenceService &operator=(const ShelfPersistenceService &) = delete;

    // $XDG_DATA_HOME/PelmoraIsland/Shelf (~/.local/share/... when unset); when there is no
    // data folder, PelmoraIsland/Shelf in the user's private temporary folder; empty when
    // neither can be had.
    static QString defaultFolder();

    QString filePath() const { return m_filePath; }

    // The stored list; what can still be read of a damaged file; empty when there is none.
    // Whatever this store still has waiting is written first; another store of the same file
    // reads what has been written so far (its owner flushes it to be sure of the latest).
    QList<ShelfItem> load();
    // load() on the store's thread, after the writes asked for before it.
    QFuture<QList<ShelfItem>> loadInBackground();
    // True after a load() that had to drop or salvage part of the file: the file no longer
    // says what the list holds, and only a save makes that permanent (keeping the damaged
    // bytes beside it first). False after a clean read, a missing file or an unreadable one.
    bool needsRewrite() const { return m_pendingCorruptCopy.has_value(); }
    // Writes the whole list, after what is waiting, and returns once it is written. A failure
    // writes "Failed to save shelf items: " + why.
    void save(const QList<ShelfItem> &items);
    // The same on the store's thread; returns at once. A later list waiting replaces this one.
    void saveLater(QList<ShelfItem> items);
    // Returns once every list handed over has been written.
    void flush();

    // True after load() met a store it could not read: saves are refused for this run.
    bool isWriteProtected() const { return m_writeProtected; }
    // The kept copy of a damaged store, once it has been written.
    std::optional<QString> corruptCopyPath() const { return m_corruptCopyPath; }

    // The file's bytes for `items`, as a save writes them.
    static QByteArray encode(const QList<ShelfItem> &items);

    // The time used to name the kept copy (tests fix it).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Told after every write, on the store's thread: why it failed, or none when the list was
    // written. Set or cleared (an empty function) from the main thread; clearing waits for a
    // report under way.
    using WriteReport = std::function<void(const std::optional<QString> &failure)>;
    void setWriteReport(WriteReport report);

private:
    // Writes "Failed to save shelf items: " + why, and keeps why for the write's report.
    void saveFailed(const QString &why);
    bool keepCorruptCopy();
    void write(const QList<ShelfItem> &items);
    void writeNow(const QList<ShelfItem> &items);
    void writeWaiting();
    QList<ShelfItem> read();
    // Encodes `items` into m_encoded, reusing the bytes of every item encoded last time and
    // unchanged since.
    void encodeKeeping(const QList<ShelfItem> &items);

    QString m_folder;
    QString m_filePath;
    bool m_writeProtected = false;
    std::optional<QByteArray> m_pendingCorruptCopy; // the bytes a salvaging load dropped parts of
    std::optional<QString> m_corruptCopyPath;
    std::function<QDateTime()> m_now;

    // The last list encoded, and its items in order with where their bytes lie in it; the
    // store's thread's alone.
    struct EncodedItem {
        ShelfItem item; // as it was encoded
        size_t offset = 0;
        size_t length = 0;
    };
    std::string m_encoded;
    std::vector<EncodedItem> m_encodedItems;

    std::optional<QString> m_writeFailure; // the store's thread's, during a write
    QMutex m_reportLock;
    WriteReport m_writeReport;

    QMutex m_waitingLock;
    std::optional<QList<ShelfItem>> m_waiting; // the newest list not yet written
    bool m_writerQueued = false;
    // One thread: reads and writes keep their order. Last, so that it is gone (its work
    // done) before what that work uses.
    QThreadPool m_thread;
};

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>

#include "platform/UniqueFd.h"

namespace pelmora {

// A store's file read whole, told apart: missing (nothing to lose) or unreadable
// (something is there: a link, a FIFO, a folder, or a read error, said in `why`). Never
// read through a link (its target is not the store's) and never waiting on a FIFO.
struct RegularFileRead {
    enum class Status { ok, missing, unreadable };
    Status status = Status::missing;
    QByteArray bytes;
    QString why;
};
RegularFileRead readRegularFile(const QString &path);

// The file at `path` (links followed) opened for reading, when it is a regular file: anything
// else (a FIFO, a device, a socket, a folder) is refused without waiting on it, as the open
// never blocks and the type is checked on what was opened. The error says why.
std::expected<UniqueFd, QString> openRegularFile(const QString &path);

// Replaces the file at `path` with `bytes` as one step: written to a temporary file beside
// it (owner-only), flushed to the disk, then renamed over it; a reader or a crash sees the
// old file or the new one, never a part. A failure (a full device, say) removes the
// temporary file and keeps the old file; the error says why. `path` must not be a link:
// the rename would replace the link, not its target (the callers refuse one before).
std::expected<void, QString> saveFileAtomically(const QString &path, QByteArrayView bytes);

// Writes all of `bytes` to `fd` and flushes them to the disk; the errno of what failed
// otherwise (ENOSPC for a write that took nothing).
std::expected<void, int> writeAllAndSync(int fd, QByteArrayView bytes);

// The temporary file's name for a save of the file named `fileName`: our own prefix and
// suffix around it and six random characters (.pelmora-save.items.json.a1B2c3.tmp), so that
// nothing a user keeps beside the file ever looks like one.
QByteArray saveFileTemplate(const QString &fileName);

// Removes what a save of `path` killed midway left behind: temporary files named as
// saveFileTemplate() makes them for this file. Only plain files of this user are removed,
// never a link. Call it once at start, while no save of the same store can be running.
// Returns how many were removed.
int removeStaleSaveFiles(const QString &path);

} // namespace pelmora

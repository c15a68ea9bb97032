#pragma once

#include <QByteArray>
#include <QString>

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

// Removes what a save of `path` killed midway left behind: the atomic writer's temporary
// files beside it, named after the store with six random characters (items.json.a1B2c3).
// Only plain files of this user are removed, never a link. Call it once at start, while
// no save of the same store can be running. Returns how many were removed.
int removeStaleSaveFiles(const QString &path);

} // namespace pelmora

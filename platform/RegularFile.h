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

} // namespace pelmora

#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace pelmora::proc {

// What the kernel keeps of an executable's name as a process's comm: its first 15 bytes.
QByteArray commName(const QString &executableName);

// One look over /proc: the pid of a process whose comm is `comm` and that is not a zombie,
// or 0 when there is none.
pid_t findProcess(const QByteArray &comm);

} // namespace pelmora::proc

#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

#include <sys/types.h>

namespace pelmora::proc {

// What the kernel keeps of an executable's name as a process's comm: its first 15 bytes.
QByteArray commName(const QString &executableName);

// The pid a /proc entry's name gives, or 0 when it names no process (self, sys, ...).
pid_t parsePid(const char *name);

// Whether the start of a /proc/<pid>/stat, `size` bytes, says the process still runs: it is
// neither a zombie nor dead.
bool statSaysLive(const char *stat, size_t size);

// One look over /proc: the pid of a process whose comm is `comm` and that is not a zombie,
// or 0 when there is none.
pid_t findProcess(const QByteArray &comm);

} // namespace pelmora::proc

#pragma once

#include "platform/UniqueFd.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace pelmora {

// A text file the kernel writes afresh on every read (/proc/stat, /proc/meminfo, a sysfs
// attribute), read again and again by a sampler. On procfs and sysfs the file stays open and
// each read starts again at offset 0, so that a sample costs one pread() and no open or
// close; the buffer is kept and grows when the text outgrows it. A file elsewhere (a copy, a
// test's fixture) may be replaced or removed between reads, so it is opened for each read.
// Not thread-safe: one reader at a time.
class KernelTextFile {
public:
    explicit KernelTextFile(QString path);
    KernelTextFile(const KernelTextFile &) = delete;
    KernelTextFile &operator=(const KernelTextFile &) = delete;

    // The whole text as it is now, valid until the next read; empty when the file cannot
    // be opened or read (it is tried again on the next read).
    QByteArrayView read();

    const QString &path() const { return m_path; }
    // Whether the file is kept open between reads (it is on procfs or sysfs).
    bool staysOpen() const { return m_staysOpen; }

private:
    bool open();

    QString m_path;
    UniqueFd m_fd{-1};
    bool m_staysOpen = false;
    std::vector<char> m_buffer;
};

} // namespace pelmora

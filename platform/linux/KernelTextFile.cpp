#include "platform/KernelTextFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace pelmora {

KernelTextFile::KernelTextFile(QString path) : m_path(std::move(path)), m_buffer(4096) {}

bool KernelTextFile::open()
{
    m_fd.reset(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC));
    if (m_fd.get() < 0)
        return false;
    struct statfs fs {};
    m_staysOpen = ::fstatfs(m_fd.get(), &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC);
    return true;
}

QByteArrayView KernelTextFile::read()
{
    if (m_fd.get() < 0 && !open())
        return {};
    // These files report a size of 0: read until the end, growing the buffer when the text
    // fills it. Reading from offset 0 has the kernel make the text afresh.
    size_t filled = 0;
    bool failed = false;
    for (;;) {
        if (filled == m_buffer.size())
            m_buffer.resize(m_buffer.size() * 2);
        const ssize_t n = ::pread(m_fd.get(), m_buffer.data() + filled, m_buffer.size() - filled, off_t(filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        filled += size_t(n);
    }
    if (failed || !m_staysOpen)
        m_fd.reset();
    if (failed)
        return {};
    return QByteArrayView(m_buffer.data(), qsizetype(filled));
}

} // namespace pelmora

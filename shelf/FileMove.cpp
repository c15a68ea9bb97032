#include "shelf/FileMove.h"
#include "shelf/ErrnoText.h"

#include "platform/Diagnostics.h"
#include "platform/NativePath.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unexpected<QString> failed(const QString &what, const QString &path, int error)
{
    return std::unexpected(QStringLiteral("%1 %2: %3").arg(what, path, errnoText(error)));
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    // Closes now, so that a failed close (a full device on NFS) is seen.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    int m_fd;
};

QByteArray encoded(const QString &path)
{
    return pelmora::nativePath(path); // a name need not be UTF-8
}

// The whole content of an open file from its start, hashed.
std::expected<QByteArray, int> hashOf(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[64 * 1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(errno);
        }
        if (n == 0)
            return hash.result();
        hash.addData(QByteArrayView(buffer, n));
        offset += n;
    }
}

void keepTimes(const QByteArray &path, const struct stat &st)
{
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

std::expected<void, QString> copyFile(const QString &source, const QString &destination, const struct stat &st, bool *created)
{
    Fd in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        return failed(QStringLiteral("Cannot read"), source, errno);
    // O_EXCL: a file that appeared there meanwhile is never written over.
    Fd out(::open(encoded(destination).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0)
        return failed(QStringLiteral("Cannot create"), destination, errno);
    *created = true;

    QCryptographicHash written(QCryptographicHash::Sha256);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(QStringLiteral("Cannot read"), source, errno);
        }
        if (n == 0)
            break;
        written.addData(QByteArrayView(buffer, n));
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return failed(QStringLiteral("Cannot write"), destination, errno);
            }
            done += w;
        }
    }
    if (::fsync(out.get()) != 0)
        return failed(QStringLiteral("Cannot write"), destination, errno);
    // Read back what the device holds now: only an equal copy lets the source go.
    const auto readBack = hashOf(out.get());
    if (!readBack)
        return failed(QStringLiteral("Cannot read back"), destination, readBack.error());
    if (*readBack != written.result())
        return std::unexpected(QStringLiteral("The copy at %1 differs from %2").arg(destination, source));
    ::fchmod(out.get(), st.st_mode & 07777);
    if (out.close() != 0)
        return failed(QStringLiteral("Cannot write"), destination, errno);
    keepTimes(encoded(destination), st);
    return {};
}

// `created` turns true once the destination's own entry exists, made by this copy.
std::expected<void, QString> copyTree(const QString &source, const QString &destination, bool *created)
{
    struct stat st {};
    if (::lstat(encoded(source).constData(), &st) != 0)
        return failed(QStringLiteral("Cannot find"), source, errno);

    if (S_ISREG(st.st_mode))
        return copyFile(source, destination, st, created);

    if (S_ISLNK(st.st_mode)) {
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(encoded(source).constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return failed(QStringLiteral("Cannot read"), source, errno);
        target.truncate(n);
        if (::symlink(target.constData(), encoded(destination).constData()) != 0)
            return failed(QStringLiteral("Cannot create"), destination, errno);
        *created = true;
        keepTimes(encoded(destination), st);
        return {};
    }

    if (S_ISDIR(st.st_mode)) {
        // Owner-only until filled, so that nobody works in a half-made folder.
        if (::mkdir(encoded(destination).constData(), 0700) != 0)
            return failed(QStringLiteral("Cannot create"), destination, errno);
        *created = true;
        std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(encoded(source).constData()), ::closedir);
        if (!dir)
            return failed(QStringLiteral("Cannot read"), source, errno);
        while (dirent *entry = ::readdir(dir.get())) {
            const QString name = pelmora::pathFromNative(entry->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            bool inner = false;
            if (auto copied = copyTree(source + u'/' + name, destination + u'/' + name, &inner); !copied)
                return copied;
        }
        ::chmod(encoded(destination).constData(), st.st_mode & 07777);
        keepTimes(encoded(destination), st);
        return {};
    }

    return std::unexpected(QStringLiteral("%1 is not a file, folder or link and cannot be moved to another file system").arg(source));
}

// Removes a file, link or whole folder; false at the first thing that stays.
bool removeTree(const QString &path)
{
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(encoded(path).constData()) == 0;
    {
        std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(encoded(path).constData()), ::closedir);
        if (!dir)
            return false;
        while (dirent *entry = ::readdir(dir.get())) {
            const QString name = pelmora::pathFromNative(entry->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            if (!removeTree(path + u'/' + name))
                return false;
        }
    }
    return ::rmdir(encoded(path).constData()) == 0;
}

} // namespace

std::expected<void, QString> moveWithoutReplacing(const QString &source, const QString &destination)
{
    const QByteArray from = encoded(source);
    const QByteArray to = encoded(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return {};
    const int error = errno;

    if (error == EINVAL) {
        // A file system without the no-replace flag: a hard link cannot replace either.
        struct stat st {};
        if (::lstat(from.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            if (::link(from.constData(), to.constData()) != 0)
                return failed(QStringLiteral("Cannot move"), source, errno);
            ::unlink(from.constData());
            return {};
        }
        return failed(QStringLiteral("Cannot move"), source, error);
    }
    if (error != EXDEV)
        return failed(QStringLiteral("Cannot move"), source, error);

    // Another file system: the destination's top entry is made exclusively, so whatever is
    // there after a failure is ours to remove.
    bool created = false;
    if (auto copied = copyTree(source, destination, &created); !copied) {
        if (created)
            removeTree(destination);
        return copied;
    }
    if (!removeTree(source))
        pelmora::diag::warning(QStringLiteral("Moved %1 to %2, but the original could not be removed completely").arg(source, destination));
    return {};
}

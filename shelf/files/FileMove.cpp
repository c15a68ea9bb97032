#include "shelf/files/FileMove.h"
#include "platform/ErrnoText.h"

#include "platform/Diagnostics.h"
#include "platform/NativePath.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::unexpected<QString> failed(const QString &what, const QString &path, int error)
{
    return std::unexpected(QStringLiteral("%1 %2: %3").arg(what, path, pelmora::errnoText(error)));
}

QByteArray encoded(const QString &path)
{
    return pelmora::nativePath(path); // a name need not be UTF-8
}

// One entry of the source as it was copied: what lets the source go afterwards only when it
// is still the very thing that was copied.
struct CopiedEntry {
    QString relative; // below the source, "" for the source itself
    mode_t type = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};
using CopyManifest = std::vector<CopiedEntry>;

CopiedEntry copiedEntry(const QString &relative, const struct stat &st)
{
    return {relative, mode_t(st.st_mode & S_IFMT), st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// A folder's content changes its time; what is in it is checked entry by entry instead.
bool unchangedSince(const CopiedEntry &copied, const struct stat &now)
{
    if (mode_t(now.st_mode & S_IFMT) != copied.type || now.st_dev != copied.device || now.st_ino != copied.inode)
        return false;
    if (S_ISDIR(now.st_mode))
        return true;
    return now.st_size == copied.size && now.st_mtim.tv_sec == copied.modified.tv_sec
           && now.st_mtim.tv_nsec == copied.modified.tv_nsec;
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

std::expected<void, QString> copyFile(const QString &source, const QString &destination, struct stat st, bool *created,
                                      const QString &relative, CopyManifest &manifest)
{
    pelmora::UniqueFd in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (in.get() < 0)
        return failed(QStringLiteral("Cannot read"), source, errno);
    // The file that was opened is the one recorded, even if the name changed hands meanwhile.
    if (::fstat(in.get(), &st) != 0)
        return failed(QStringLiteral("Cannot read"), source, errno);
    // O_EXCL: a file that appeared there meanwhile is never written over.
    pelmora::UniqueFd out(
        ::open(encoded(destination).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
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
        if (const int error = pelmora::writeAll(out.get(), buffer, size_t(n)))
            return failed(QStringLiteral("Cannot write"), destination, error);
    }
    if (::fsync(out.get()) != 0)
        return failed(QStringLiteral("Cannot write"), destination, errno);
    // Read back what the device holds now: only an equal copy lets the source go.
    const auto readBack = hashOf(out.get());
    if (!readBack)
        return failed(QStringLiteral("Cannot read back"), destination, readBack.error());
    if (*readBack != written.result())
        return std::unexpected(QStringLiteral("The copy at %1 differs from %2").arg(destination, source));
    // Written to while it was read: the copy may hold a mix of old and new bytes.
    struct stat after {};
    if (::fstat(in.get(), &after) != 0)
        return failed(QStringLiteral("Cannot read"), source, errno);
    if (!unchangedSince(copiedEntry(relative, st), after))
        return std::unexpected(QStringLiteral("%1 changed while it was being copied").arg(source));
    ::fchmod(out.get(), st.st_mode & 07777);
    if (out.close() != 0)
        return failed(QStringLiteral("Cannot write"), destination, errno);
    keepTimes(encoded(destination), st);
    manifest.push_back(copiedEntry(relative, st));
    return {};
}

// `created` turns true once the destination's own entry exists, made by this copy. Every
// entry copied is recorded in `manifest`, a folder before what is in it.
std::expected<void, QString> copyTree(const QString &source, const QString &destination, bool *created,
                                      const QString &relative, CopyManifest &manifest)
{
    struct stat st {};
    if (::lstat(encoded(source).constData(), &st) != 0)
        return failed(QStringLiteral("Cannot find"), source, errno);

    if (S_ISREG(st.st_mode))
        return copyFile(source, destination, st, created, relative, manifest);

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
        manifest.push_back(copiedEntry(relative, st));
        return {};
    }

    if (S_ISDIR(st.st_mode)) {
        // Owner-only until filled, so that nobody works in a half-made folder.
        if (::mkdir(encoded(destination).constData(), 0700) != 0)
            return failed(QStringLiteral("Cannot create"), destination, errno);
        *created = true;
        manifest.push_back(copiedEntry(relative, st));
        std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(encoded(source).constData()), ::closedir);
        if (!dir)
            return failed(QStringLiteral("Cannot read"), source, errno);
        while (dirent *entry = ::readdir(dir.get())) {
            const QString name = pelmora::pathFromNative(entry->d_name);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            bool inner = false;
            const QString innerRelative = relative.isEmpty() ? name : relative + u'/' + name;
            if (auto copied = copyTree(source + u'/' + name, destination + u'/' + name, &inner, innerRelative, manifest);
                !copied)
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

// Whether the source holds nothing but what was copied, each entry as it was then; the
// first difference otherwise. Entries gone since are no loss: the copy has them.
std::expected<void, QString> sourceMatchesCopy(const QString &path, const QString &relative,
                                               const QHash<QString, const CopiedEntry *> &copied)
{
    struct stat st {};
    if (::lstat(encoded(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return {};
        return failed(QStringLiteral("Cannot read"), path, errno);
    }
    const CopiedEntry *entry = copied.value(relative);
    if (!entry)
        return std::unexpected(QStringLiteral("%1 appeared while the move was copying").arg(path));
    if (!unchangedSince(*entry, st))
        return std::unexpected(QStringLiteral("%1 changed while the move was copying").arg(path));
    if (!S_ISDIR(st.st_mode))
        return {};
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(encoded(path).constData()), ::closedir);
    if (!dir)
        return failed(QStringLiteral("Cannot read"), path, errno);
    while (dirent *child = ::readdir(dir.get())) {
        const QString name = pelmora::pathFromNative(QByteArray(child->d_name));
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (auto same = sourceMatchesCopy(path + u'/' + name, relative.isEmpty() ? name : relative + u'/' + name, copied);
            !same)
            return same;
    }
    return {};
}

// Removes the copied entries of the source, what is inside a folder before the folder, each
// only while it is still what was copied; stops at the first that is not (or that stays).
std::expected<void, QString> removeCopiedSource(const QString &source, const CopyManifest &manifest)
{
    for (auto entry = manifest.rbegin(); entry != manifest.rend(); ++entry) {
        const QString path = entry->relative.isEmpty() ? source : source + u'/' + entry->relative;
        const QByteArray native = encoded(path);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            return failed(QStringLiteral("Cannot remove"), path, errno);
        }
        if (!unchangedSince(*entry, st))
            return std::unexpected(QStringLiteral("%1 changed while the move was removing the original").arg(path));
        // A folder that is not empty now holds something that was never copied: it stays.
        const int removed = S_ISDIR(st.st_mode) ? ::rmdir(native.constData()) : ::unlink(native.constData());
        if (removed != 0 && errno != ENOENT)
            return failed(QStringLiteral("Cannot remove"), path, errno);
    }
    return {};
}

} // namespace

std::expected<void, QString> moveWithoutReplacing(const QString &source, const QString &destination)
{
    return moveWithoutReplacingObserved(source, destination, {});
}

std::expected<void, QString> moveWithoutReplacingObserved(const QString &source, const QString &destination,
                                                          const std::function<void()> &copied)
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
    CopyManifest manifest;
    if (auto done = copyTree(source, destination, &created, QString(), manifest); !done) {
        if (created)
            removeTree(destination);
        return done;
    }
    if (copied)
        copied();

    // The copy took its time, and the original may have been written to meanwhile: only
    // what was copied, unchanged, may go. Anything else keeps the original whole, and the
    // copy goes again.
    QHash<QString, const CopiedEntry *> byPath;
    byPath.reserve(qsizetype(manifest.size()));
    for (const CopiedEntry &entry : manifest)
        byPath.insert(entry.relative, &entry);
    if (auto same = sourceMatchesCopy(source, QString(), byPath); !same) {
        removeTree(destination);
        return std::unexpected(same.error() + QStringLiteral("; %1 is left as it was").arg(source));
    }
    // Something may still change between that look and the removal: what changed then stays
    // at the source, beside the copy, and the move reports it.
    if (auto removed = removeCopiedSource(source, manifest); !removed)
        return std::unexpected(QStringLiteral("Copied %1 to %2, but the original is kept in part: %3")
                                   .arg(source, destination, removed.error()));
    return {};
}

/*
 * Reads, opens and replaces regular files, and clears what interrupted saves left behind. Both
 * ways of opening check the type on the open descriptor rather than the path, so the file checked
 * is the file used. A save fills a temporary file beside the target, syncs it, then renames it
 * over the target, so a failure before the rename leaves the previous file as it was. The cleanup
 * recognises those temporary files by the same prefix, suffix and random length that
 * saveFileTemplate() uses, so the two must change together.
 */
#include "platform/RegularFile.h"

#include "platform/ErrnoText.h"
#include "platform/NativePath.h"
#include "platform/WriteAll.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

RegularFileRead readRegularFile(const QString &path)
{
    using Status = RegularFileRead::Status;
    // O_NOFOLLOW makes a symbolic link at the end of the path fail with ELOOP; openRegularFile()
    // does follow such links.
    const UniqueFd fd(::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        // Kept apart from unreadable, so that a caller can tell a file that is not there from one
        // that exists but cannot be read.
        if (error == ENOENT)
            return {Status::missing, {}, {}};
        return {Status::unreadable, {}, error == ELOOP ? QStringLiteral("it is a symbolic link") : errnoText(error)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {Status::unreadable, {}, QStringLiteral("it is not a regular file")};
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // What was read so far is dropped: a caller gets the whole file or no bytes.
            return {Status::unreadable, {}, errnoText(errno)};
        }
        bytes.append(buffer, n);
    }
    return {Status::ok, std::move(bytes), {}};
}

std::expected<UniqueFd, QString> openRegularFile(const QString &path)
{
    // Non-blocking: opening a FIFO for reading would wait for a writer, for ever.
    UniqueFd fd(::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(errnoText(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(errnoText(errno));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(QStringLiteral("it is not a regular file"));
    // Reads of a regular file wait for the disk as usual.
    if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

namespace {

constexpr char kSavePrefix[] = ".pelmora-save.";
constexpr char kSaveSuffix[] = ".tmp";
// mkostemps() requires exactly six X's before the suffix.
constexpr int kSaveRandomLength = 6;

} // namespace

// For "notes.json" this gives ".pelmora-save.notes.json.XXXXXX.tmp"; mkostemps() then replaces the
// X's.
QByteArray saveFileTemplate(const QString &fileName)
{
    return kSavePrefix + QFile::encodeName(fileName) + '.' + QByteArray(kSaveRandomLength, 'X') + kSaveSuffix;
}

std::expected<void, int> writeAllAndSync(int fd, QByteArrayView bytes)
{
    if (const int error = writeAll(fd, bytes.data(), size_t(bytes.size())))
        return std::unexpected(error);
    if (::fsync(fd) != 0)
        return std::unexpected(errno);
    return {};
}

std::expected<void, QString> saveFileAtomically(const QString &path, QByteArrayView bytes)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // In the target's own folder because rename() cannot cross file systems. mkostemps() writes
    // the chosen name into this array, which the later unlink and rename rely on.
    QByteArray temporary = folder + '/' + saveFileTemplate(info.fileName());
    // Exclusive, owner-only and close-on-exec from the first moment.
    UniqueFd fd(::mkostemps(temporary.data(), int(sizeof kSaveSuffix - 1), O_CLOEXEC));
    if (fd.get() < 0)
        return std::unexpected(QStringLiteral("cannot create a temporary file beside %1: %2").arg(path, errnoText(errno)));
    // The error comes in by value, so closing and unlinking here cannot change the errno that is
    // reported.
    const auto fail = [&](const QString &what, int error) {
        fd.reset();
        ::unlink(temporary.constData());
        return std::unexpected(QStringLiteral("%1 (%2); the previous file is kept").arg(what, errnoText(error)));
    };
    if (::fchmod(fd.get(), 0600) != 0)
        return fail(QStringLiteral("the file could not be made private"), errno);
    // On the disk before it takes the file's name: a crash right after the rename must not
    // leave an empty file behind.
    if (const auto written = writeAllAndSync(fd.get(), bytes); !written)
        return fail(QStringLiteral("the file could not be written"), written.error());
    // Closed by hand before the rename, because some file systems report a failed write only at
    // close.
    if (fd.close() != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return std::unexpected(QStringLiteral("the file could not be written (%1); the previous file is kept").arg(errnoText(error)));
    }
    // The path is made absolute but its links are not resolved, so a symbolic link at the path is
    // itself replaced, not the file it points to.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return std::unexpected(QStringLiteral("the file could not be replaced (%1); the previous file is kept").arg(errnoText(error)));
    }
    // The rename itself is on the disk only once the folder is.
    if (const UniqueFd folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folderFd.get() >= 0)
        ::fsync(folderFd.get());
    return {};
}

// Call it only while no save of the same path is under way: the temporary file of a running save
// matches too. Returns how many files were removed, 0 when the folder cannot be opened.
int removeStaleSaveFiles(const QString &path)
{
    const QFileInfo store(path);
    const QByteArray folder = QFile::encodeName(store.absolutePath());
    const QByteArray prefix = kSavePrefix + QFile::encodeName(store.fileName()) + '.';
    const QByteArray suffix = kSaveSuffix;
    const auto isSaveName = [&prefix, &suffix](const char *name) {
        const QByteArrayView whole(name);
        // The exact length keeps other files' saves out. For "a" a name must have 16 + 6 + 4 = 26
        // characters; the temporary file of "a.b" has the same start and end but 28, so it is left
        // alone.
        if (whole.size() != prefix.size() + kSaveRandomLength + suffix.size() || !whole.startsWith(prefix)
            || !whole.endsWith(suffix))
            return false;
        for (const char c : whole.sliced(prefix.size(), kSaveRandomLength)) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
        }
        return true;
    };
    UniqueFd owned(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (owned.get() < 0)
        return 0;
    std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(owned.get()), ::closedir);
    if (!listing)
        return 0;
    // Released only once fdopendir() has succeeded; until then the descriptor is still ours to
    // close.
    const int folderFd = owned.release(); // the listing closes it
    int removed = 0;
    while (const dirent *entry = ::readdir(listing.get())) {
        if (!isSaveName(entry->d_name))
            continue;
        struct stat st {};
        // Looked up through the open folder and without following links, so a link with a matching
        // name is seen as a link and skipped, as are other users' files.
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace pelmora

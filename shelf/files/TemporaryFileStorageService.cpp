#include "shelf/files/TemporaryFileStorageService.h"
#include "platform/NativePath.h"
#include "platform/ErrnoText.h"

#include "platform/Diagnostics.h"
#include "platform/SingleInstance.h" // privateTemporaryFolder()
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"
#include "shelf/files/FolderNames.h"
#include "shelf/files/SparseCopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <expected>
#include <cstdlib>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using pelmora::errnoText;

namespace diag = pelmora::diag;
using TemporaryFileStorageService::makePrivateFolder;
using TemporaryFileStorageService::newUuidText;

namespace {

// A new file only the user can read, written in one go; never through a link.
std::expected<void, QString> writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = pelmora::nativePath(path);
    pelmora::UniqueFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return std::unexpected(QStringLiteral("cannot create the file %1: %2").arg(path, errnoText(errno)));
    if (const int error = pelmora::writeAll(fd.get(), bytes.constData(), size_t(bytes.size())))
        return std::unexpected(QStringLiteral("cannot write the file %1: %2").arg(path, errnoText(error)));
    if (fd.close() != 0)
        return std::unexpected(QStringLiteral("cannot write the file %1: %2").arg(path, errnoText(errno)));
    return {};
}

// "a/b.txt" -> "b.txt", "dir/" -> "dir", "/" -> "".
QString lastPathComponent(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

QString TemporaryFileStorageService::newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::expected<void, QString> TemporaryFileStorageService::makePrivateFolder(const QString &path)
{
    const QByteArray name = pelmora::nativePath(path);
    if (::mkdir(name.constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("cannot create the folder %1: %2").arg(path, errnoText(errno)));
    // A restrictive umask may have taken bits we need; a lax one cannot add any.
    if (::chmod(name.constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("cannot set the mode of %1: %2").arg(path, errnoText(errno)));
    return {};
}

std::optional<QString> TemporaryFileStorageService::temporaryBase()
{
    auto folder = pelmora::privateTemporaryFolder();
    if (!folder) {
        diag::plain(diag::Level::warning, QStringLiteral("Error: ") + folder.error());
        return std::nullopt;
    }
    return *folder;
}

bool TemporaryFileStorageService::isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0)) && name.toUtf8().size() <= 255;
}

namespace {

// The kept files' folder, made (owner-only) when missing; none when it cannot be had. Never
// a link: what is written there must stay inside it.
std::optional<QString> keptFilesBase(const QString &keptFolder)
{
    if (keptFolder.isEmpty())
        return std::nullopt;
    const QString folder = QDir::cleanPath(keptFolder);
    const QByteArray name = pelmora::nativePath(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        diag::plain(diag::Level::warning, QStringLiteral("Error: cannot create the folder %1: %2").arg(folder, errnoText(errno)));
        return std::nullopt;
    }
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        diag::plain(diag::Level::warning, QStringLiteral("Error: refused %1: not a folder of this user's").arg(folder));
        return std::nullopt;
    }
    if ((info.st_mode & 077) != 0)
        ::chmod(name.constData(), 0700);
    return folder;
}

} // namespace

namespace {

// T/UUID/NAME, or the same in another base.
std::optional<QString> writeFileIn(const std::optional<QString> &base, const TempFileType &type)
{
    using TemporaryFileStorageService::isPlainFileName;
    if (!base)
        return std::nullopt;
    const QString uuid = newUuidText();
    const QString folder = *base + QLatin1Char('/') + uuid;

    QString name;
    QByteArray bytes;
    if (const auto *text = std::get_if<TempFileType::Text>(&type.value)) {
        name = uuid + QStringLiteral(".txt");
        bytes = text->text.toUtf8();
    } else {
        const auto &data = std::get<TempFileType::Data>(type.value);
        // A name from outside is only ever one plain file name inside our own folder: of a
        // name with folders in it, the last component alone.
        const QString last = data.suggestedName ? lastPathComponent(*data.suggestedName) : QString();
        name = isPlainFileName(last) ? last : QStringLiteral(".dat");
        bytes = data.bytes;
    }

    if (auto made = makePrivateFolder(folder); !made) {
        diag::plain(diag::Level::warning, QStringLiteral("Error: ") + made.error());
        return std::nullopt;
    }
    const QString path = folder + QLatin1Char('/') + name;
    if (auto written = writePrivateFile(path, bytes); !written) {
        diag::plain(diag::Level::warning, QStringLiteral("Error: ") + written.error());
        // A full disk stops the write part way: neither the piece written nor its folder stays.
        ::unlink(QFile::encodeName(path).constData());
        ::rmdir(QFile::encodeName(folder).constData());
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<QString> TemporaryFileStorageService::writeTempFile(const TempFileType &type)
{
    return writeFileIn(temporaryBase(), type);
}

std::optional<QString> TemporaryFileStorageService::writeKeptFile(const QString &keptFolder, const TempFileType &type)
{
    if (keptFolder.isEmpty())
        return writeTempFile(type);
    return writeFileIn(keptFilesBase(keptFolder), type);
}

namespace {
bool removeEntryAt(int folder, const QByteArray &name, const std::stop_token &quit = {});
} // namespace

std::optional<QString> TemporaryFileStorageService::writeKeptText(const QString &keptFolder, const QByteArray &bytes,
                                                                  const QString &name)
{
    const std::optional<QString> base = keptFolder.isEmpty() ? temporaryBase() : keptFilesBase(keptFolder);
    if (!base)
        return std::nullopt;
    const QString last = lastPathComponent(name);
    const QString fileName = isPlainFileName(last) ? last : QStringLiteral(".dat");
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString folder = *base + QLatin1Char('/') + digest;
    const QString path = folder + QLatin1Char('/') + fileName;
    struct stat kept {};
    if (::lstat(pelmora::nativePath(path).constData(), &kept) == 0 && S_ISREG(kept.st_mode) && kept.st_uid == ::getuid()
        && kept.st_size == bytes.size())
        return path;
    // What a write cut short left there goes first.
    if (const pelmora::UniqueFd parent(
            ::open(pelmora::nativePath(*base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        parent.get() >= 0)
        removeEntryAt(parent.get(), pelmora::nativePath(digest));
    if (auto made = makePrivateFolder(folder); !made) {
        diag::plain(diag::Level::warning, QStringLiteral("Error: ") + made.error());
        return std::nullopt;
    }
    if (auto written = writePrivateFile(path, bytes); !written) {
        diag::plain(diag::Level::warning, QStringLiteral("Error: ") + written.error());
        ::unlink(pelmora::nativePath(path).constData());
        ::rmdir(pelmora::nativePath(folder).constData());
        return std::nullopt;
    }
    return path;
}

QFuture<std::optional<QString>> TemporaryFileStorageService::createTempFile(const TempFileType &type)
{
    return QtConcurrent::run([type] { return writeTempFile(type); });
}

namespace {

// A path of T as the folders from T down to its last entry, each opened without following
// a link: the last folder's descriptor is back(), the entry's name `name`. Empty when the
// path does not lie strictly inside T (as given or as its canonical form).
struct WalkedPath {
    std::deque<pelmora::UniqueFd> folders; // T first
    QList<QByteArray> names;                // the folders' names below T, then the entry's
    QByteArray name;
    QString shown;
};

std::optional<WalkedPath> walkInside(const std::optional<QString> &base, const QString &path)
{
    if (!base || path.isEmpty())
        return std::nullopt;
    const QString cleaned = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QByteArray native = pelmora::nativePath(cleaned);
    char *resolved = ::realpath(pelmora::nativePath(*base).constData(), nullptr);
    const QByteArray canonicalBase = resolved ? QByteArray(resolved) : QByteArray();
    std::free(resolved);
    QByteArray relative;
    for (const QByteArray &root : {pelmora::nativePath(QDir::cleanPath(*base)), canonicalBase}) {
        if (!root.isEmpty() && native.startsWith(root + '/')) {
            relative = native.mid(root.size() + 1);
            break;
        }
    }
    QList<QByteArray> parts = relative.split('/');
    parts.removeAll(QByteArray());
    if (parts.isEmpty() || parts.contains(".") || parts.contains(".."))
        return std::nullopt;
    WalkedPath walked;
    walked.shown = cleaned;
    walked.folders.emplace_back(
        ::open(pelmora::nativePath(*base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (walked.folders.back().get() < 0)
        return std::nullopt;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(walked.folders.back().get(), parts[i].constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return std::nullopt; // gone, or a link where a folder of ours was
        walked.folders.emplace_back(next);
    }
    walked.names = parts;
    walked.name = parts.last();
    return walked;
}

// The same inside T, or else inside the folder where the shelf keeps files of its own (when
// one is given).
std::optional<WalkedPath> walkInsideBase(const QString &path, const QString &keptFolder = {})
{
    if (auto walked = walkInside(TemporaryFileStorageService::temporaryBase(), path))
        return walked;
    if (keptFolder.isEmpty())
        return std::nullopt;
    return walkInside(QDir::cleanPath(keptFolder), path);
}

// How many entries the folder open as `folder` holds, counted up to a million.
qsizetype entryCount(int folder)
{
    constexpr qsizetype kMostCounted = 1'000'000;
    qsizetype count = 0;
    const bool listed = forEachName(folder, [&](const char *) {
        ++count;
        return count < kMostCounted;
    });
    return listed ? count : -1;
}

// Up to `most` names of the folder open as `folder`.
QList<QByteArray> namesIn(int folder, qsizetype most)
{
    QList<QByteArray> names;
    forEachName(folder, [&](const char *name) {
        if (names.size() >= most)
            return false;
        names.append(QByteArray(name));
        return true;
    });
    return names;
}

// More than any folder of ours holds: what a source wrote beyond it is left for the sweep at
// the next start.
constexpr qsizetype kMaxRemovedEntries = 1'000'000;

// Removes `name` in `folder` and, when it is a folder, all it holds; never through a link.
// However deeply a source nested its folders, no more than two are open at a time and
// nothing recurses: the folders met inside are moved up into the one being removed and
// emptied from there. Stops at kMaxRemovedEntries, and when `quit` stops with more than a
// few thousand still to go (the sweep at the next start takes the rest).
bool removeEntryAt(int folder, const QByteArray &name, const std::stop_token &quit)
{
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT;
    const pelmora::UniqueFd top(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0)
        return false;
    constexpr qsizetype kNamesAtOnce = 4096;
    qsizetype budget = kMaxRemovedEntries;
    quint64 movedUp = 0;
    bool progress = true;
    constexpr qsizetype kRemovedEvenAtQuit = 10'000;
    while (progress && budget > 0 && !(quit.stop_requested() && kMaxRemovedEntries - budget > kRemovedEvenAtQuit)) {
        progress = false;
        for (const QByteArray &entry : namesIn(top.get(), kNamesAtOnce)) {
            if (--budget < 0)
                break;
            struct stat inner {};
            if (::fstatat(top.get(), entry.constData(), &inner, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(inner.st_mode)) {
                progress = ::unlinkat(top.get(), entry.constData(), 0) == 0 || progress;
                continue;
            }
            if (::unlinkat(top.get(), entry.constData(), AT_REMOVEDIR) == 0) {
                progress = true;
                continue;
            }
            const pelmora::UniqueFd held(
                ::openat(top.get(), entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (held.get() < 0)
                continue;
            for (const QByteArray &child : namesIn(held.get(), kNamesAtOnce)) {
                --budget;
                struct stat childStat {};
                if (::fstatat(held.get(), child.constData(), &childStat, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (!S_ISDIR(childStat.st_mode)) {
                    ::unlinkat(held.get(), child.constData(), 0);
                    continue;
                }
                // A name no entry of the top folder has: tried until one is free.
                for (int attempt = 0; attempt < 64; ++attempt) {
                    const QByteArray upName = ".removing-" + QByteArray::number(++movedUp);
                    if (::renameat2(held.get(), child.constData(), top.get(), upName.constData(), RENAME_NOREPLACE) == 0
                        || errno != EEXIST)
                        break;
                }
            }
            ::unlinkat(top.get(), entry.constData(), AT_REMOVEDIR);
            progress = true;
        }
    }
    return ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace

void TemporaryFileStorageService::deleteTempFile(const QString &path, const QString &keptFolder)
{
    std::optional<WalkedPath> walked = walkInsideBase(path, keptFolder);
    if (!walked) {
        diag::plain(QStringLiteral("Attempted to remove temporary file outside temp directory: ") + path);
        return;
    }
    // The entry itself: a link goes as a link, whatever it points to stays.
    if (::unlinkat(walked->folders.back().get(), walked->name.constData(), 0) != 0) {
        diag::plain(QStringLiteral("Error: ") + errnoText(errno));
        return;
    }
    diag::plain(QStringLiteral("Deleted file: ") + walked->shown);

    if (walked->folders.size() < 2)
        return; // a file directly in the base: the base itself stays
    const QString shownFolder = walked->shown.left(walked->shown.lastIndexOf(QLatin1Char('/')));
    const qsizetype remaining = entryCount(walked->folders.back().get());
    if (remaining < 0) {
        diag::plain(QStringLiteral("Error: cannot list the folder ") + shownFolder);
        return;
    }
    if (remaining > 0) {
        diag::plain(QStringLiteral("Folder not deleted — it still contains %1 item(s).").arg(remaining));
        return;
    }
    const int parent = walked->folders[walked->folders.size() - 2].get();
    const QByteArray &folderName = walked->names[walked->names.size() - 2];
    if (::unlinkat(parent, folderName.constData(), AT_REMOVEDIR) != 0) {
        diag::plain(QStringLiteral("Error: ") + errnoText(errno));
        return;
    }
    diag::plain(QStringLiteral("Folder was empty, deleted folder: ") + shownFolder);
}

bool TemporaryFileStorageService::removeTempFolder(const QString &folder, const std::stop_token &quit)
{
    std::optional<WalkedPath> walked = walkInsideBase(folder);
    if (!walked) {
        struct stat st {};
        if (::lstat(pelmora::nativePath(folder).constData(), &st) == 0) {
            diag::plain(QStringLiteral("Attempted to remove temporary folder outside temp directory: ") + folder);
            return false;
        }
        return true;
    }
    const int parent = walked->folders.back().get();
    const qsizetype held = [&] {
        const pelmora::UniqueFd inner(
            ::openat(parent, walked->name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return inner.get() < 0 ? qsizetype(-1) : entryCount(inner.get());
    }();
    struct stat st {};
    if (::fstatat(parent, walked->name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true; // gone already
    if (!removeEntryAt(parent, walked->name, quit)) {
        diag::plain(QStringLiteral("Error: cannot remove the folder ") + walked->shown);
        return false;
    }
    if (held == 0)
        diag::plain(QStringLiteral("Folder was empty, deleted folder: ") + walked->shown);
    else if (held < 0) // not a folder that could be listed: a link, a file
        diag::plain(QStringLiteral("Deleted: ") + walked->shown);
    else
        diag::plain(QStringLiteral("Deleted folder: %1, with the %2 item(s) it held").arg(walked->shown).arg(held));
    return true;
}

std::expected<QString, TemporaryFileStorageService::AdoptFailure>
TemporaryFileStorageService::adoptTempFile(int folder, const QByteArray &entry, int file,
                                           const std::optional<QString> &suggestedName, qint64 *copyAllowance,
                                           const std::stop_token &quit)
{
    using Result = std::expected<QString, AdoptFailure>;
    const auto failed = std::unexpected(AdoptFailure::failed);
    const std::optional<QString> base = temporaryBase();
    if (!base)
        return failed;
    struct stat taken {};
    if (::fstat(file, &taken) != 0 || !S_ISREG(taken.st_mode))
        return failed;
    // The data a copy writes: holes stay holes.
    const qint64 copyBytes = std::min<qint64>(taken.st_size, qint64(taken.st_blocks) * 512);
    const bool copyAllowed = !copyAllowance || copyBytes <= *copyAllowance;
    const QString uuid = newUuidText();
    const QString newFolder = *base + QLatin1Char('/') + uuid;
    const QString last = suggestedName ? lastPathComponent(*suggestedName) : QString();
    const QString name = isPlainFileName(last) ? last : QStringLiteral(".dat");
    if (taken.st_nlink > 1 && !copyAllowed)
        return std::unexpected(AdoptFailure::tooLarge);
    if (auto made = makePrivateFolder(newFolder); !made) {
        diag::plain(diag::Level::warning, QStringLiteral("Error: ") + made.error());
        return failed;
    }
    const QString path = newFolder + QLatin1Char('/') + name;
    const QByteArray target = pelmora::nativePath(path);
    const auto removeNewFolder = [&] {
        const pelmora::UniqueFd parent(
            ::open(pelmora::nativePath(*base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (parent.get() >= 0)
            removeEntryAt(parent.get(), pelmora::nativePath(uuid), quit);
    };
    const auto giveUp = [&](const QString &why) -> Result {
        diag::plain(diag::Level::warning, QStringLiteral("Error: ") + why);
        removeNewFolder();
        return failed;
    };
    // A file with another name elsewhere (a hard link to a file of the user's, or to another
    // item's) is not the source's alone: it is copied, and the file itself stays as it was.
    const auto copy = [&]() -> Result {
        if (!copyAllowed) {
            removeNewFolder();
            return std::unexpected(AdoptFailure::tooLarge);
        }
        if (auto copied = copySparse(file, target, quit); !copied)
            return giveUp(QStringLiteral("cannot copy to %1: %2").arg(path, copied.error()));
        if (copyAllowance)
            *copyAllowance -= copyBytes;
        ::unlinkat(folder, entry.constData(), 0);
        return path;
    };
    if (taken.st_nlink > 1)
        return copy();
    if (::renameat2(folder, entry.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
        if (errno == EXDEV)
            return copy();
        return giveUp(QStringLiteral("cannot move to %1: %2").arg(path, errnoText(errno)));
    }
    // Only the very file that was checked may stay: an entry swapped in since goes.
    struct stat arrived {};
    if (::lstat(target.constData(), &arrived) != 0 || arrived.st_dev != taken.st_dev || arrived.st_ino != taken.st_ino)
        return giveUp(QStringLiteral("the file at %1 changed before it was taken").arg(path));
    // A link made to it meanwhile: the moved entry gives way to a copy, so that the other
    // name's file keeps its mode.
    struct stat now {};
    if (::fstat(file, &now) != 0 || now.st_nlink > 1) {
        ::unlink(target.constData());
        return copy();
    }
    if ((now.st_mode & 07777) != 0600)
        ::fchmod(file, 0600);
    return path;
}

QString TemporaryFileStorageService::renameTempFile(const QString &path, const QString &name)
{
    const QString last = lastPathComponent(name);
    if (!isPlainFileName(last))
        return path;
    std::optional<WalkedPath> walked = walkInsideBase(path);
    if (!walked || walked->folders.size() < 2)
        return path;
    const QByteArray newName = pelmora::nativePath(last);
    if (newName == walked->name)
        return path;
    const int in = walked->folders.back().get();
    if (::renameat2(in, walked->name.constData(), in, newName.constData(), RENAME_NOREPLACE) != 0) {
        diag::plain(QStringLiteral("Error: cannot rename %1: %2").arg(walked->shown, errnoText(errno)));
        return path;
    }
    return walked->shown.left(walked->shown.lastIndexOf(QLatin1Char('/')) + 1) + last;
}

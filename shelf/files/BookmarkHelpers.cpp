#include "shelf/files/BookmarkHelpers.h"

#include "platform/Diagnostics.h"
#include "platform/ErrnoText.h"
#include "platform/NativePath.h"
#include "platform/SingleInstance.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using pelmora::errnoText;

namespace {

// "PLBK": a file reference of this program.
constexpr char kMagic[4] = {'P', 'L', 'B', 'K'};
constexpr quint16 kFlagBirthTime = 0x1;
constexpr quint16 kFlagRegularFile = 0x2;
constexpr quint16 kFlagFolder = 0x4;
constexpr quint16 kKnownFlags = kFlagBirthTime | kFlagRegularFile | kFlagFolder;
constexpr qsizetype kHeaderSize = 4 + 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 + 4;
// Linux paths are at most PATH_MAX bytes including the terminator.
constexpr quint32 kMaxPathBytes = 4095;

bool isPlainAbsence(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// What a search compares an entry with: the reference's identity, and what tells a file
// apart from a later one that reuses its inode number where there is no birth time.
struct Identity {
    dev_t device = 0;
    quint64 inode = 0;
    std::optional<qint64> birthTimeNs;
    FileReference::Kind kind = FileReference::Kind::unrecorded;
    quint64 size = 0;
    qint64 modificationTimeNs = 0;
    QByteArray name; // the last component of its path, as bytes
};

qint64 timestampNanoseconds(const struct statx_timestamp &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// statx relative to a folder (or AT_FDCWD); 0 or the errno. A search never mounts what it
// passes: an automount point is looked at as it is.
int statxAt(int dirFd, const QByteArray &name, int flags, struct statx *out)
{
    if (::statx(dirFd, name.constData(), flags | AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME, out) == 0)
        return 0;
    return errno;
}

QByteArray lastComponent(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

Identity identityOf(const FileReference &reference)
{
    return {makedev(reference.deviceMajor, reference.deviceMinor),
            reference.inode,
            reference.birthTimeNs,
            reference.kind,
            reference.size,
            reference.modificationTimeNs,
            lastComponent(pelmora::nativePath(reference.path))};
}

bool kindMatches(FileReference::Kind kind, quint16 mode, bool inPlace = false)
{
    switch (kind) {
    case FileReference::Kind::regularFile:
        return S_ISREG(mode);
    case FileReference::Kind::folder:
        return S_ISDIR(mode);
    case FileReference::Kind::unrecorded:
        break;
    }
    // Where the reference says, its own identity is enough (a pipe on the shelf stays one);
    // found elsewhere, never a FIFO, a socket, a device or a symbolic link.
    return inPlace || S_ISREG(mode) || S_ISDIR(mode);
}

// Whether `st` describes the file the reference was made for; `name` is the entry's own name.
bool sameFile(const Identity &wanted, const struct statx &st, const QByteArray &name, bool inPlace = false)
{
    if (makedev(st.stx_dev_major, st.stx_dev_minor) != wanted.device || st.stx_ino != wanted.inode
        || !kindMatches(wanted.kind, st.stx_mode, inPlace))
        return false;
    // An inode number is reused once its file is gone; the birth time tells the two apart.
    if (wanted.birthTimeNs && (st.stx_mask & STATX_BTIME))
        return *wanted.birthTimeNs == timestampNanoseconds(st.stx_btime);
    // Without one, the inode alone would take any later file for it: its size and its time
    // of change, or its name, must be the reference's too.
    return name == wanted.name
        || (st.stx_size == wanted.size && timestampNanoseconds(st.stx_mtime) == wanted.modificationTimeNs);
}

// Where a file has no birth time, its reference is matched by its size and time of change (or
// its name): a reference that no longer tells them, or written before the kind was kept, is
// refreshed while the file is still where it says.
bool describesStill(const FileReference &reference, const struct statx &st)
{
    // A kind that a reference can keep and does not: refreshed to keep it.
    if (reference.kind == FileReference::Kind::unrecorded)
        return !S_ISREG(st.stx_mode) && !S_ISDIR(st.stx_mode);
    if (reference.birthTimeNs && (st.stx_mask & STATX_BTIME))
        return true;
    return st.stx_size == reference.size && timestampNanoseconds(st.stx_mtime) == reference.modificationTimeNs;
}

FileReference referenceFrom(const QString &path, const struct statx &st)
{
    FileReference reference;
    reference.path = path;
    reference.deviceMajor = st.stx_dev_major;
    reference.deviceMinor = st.stx_dev_minor;
    reference.inode = st.stx_ino;
    if (st.stx_mask & STATX_BTIME)
        reference.birthTimeNs = timestampNanoseconds(st.stx_btime);
    reference.size = st.stx_size;
    reference.modificationTimeNs = timestampNanoseconds(st.stx_mtime);
    reference.kind = S_ISREG(st.stx_mode)   ? FileReference::Kind::regularFile
                     : S_ISDIR(st.stx_mode) ? FileReference::Kind::folder
                                            : FileReference::Kind::unrecorded;
    return reference;
}

QByteArray joinPath(const QByteArray &folder, const char *name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

bool isInside(const QByteArray &path, const QByteArray &folder)
{
    return path == folder || (path.startsWith(folder) && (folder.endsWith('/') || path.at(folder.size()) == '/'));
}

// Looks for the file by identity around where it was: the old folder, then each folder
// above it (its whole subtree, breadth first) up to the home folder, or up to the top of
// the file's file system when the file was not under home. Stays on the file's device and never
// follows a symbolic link; gives up after a fixed number of entries or a fixed time.
class IdentitySearch {
public:
    IdentitySearch(const Identity &wanted, BookmarkSearchLimits limits, const std::atomic<bool> *stop = nullptr)
        : m_wanted(wanted)
        , m_entryCap(limits.entries)
        , m_timeCapMs(limits.milliseconds)
        , m_stop(stop)
    {
        m_clock.start();
    }

    // Whether a search stopped at its limits with places left unsearched: then not finding
    // the file says nothing about whether it still exists.
    bool gaveUp() const { return m_gaveUp; }
    // Whether a folder on the way could not be read: the file may be inside it.
    bool sawUnreadable() const { return m_sawUnreadable; }

    // Climbs from the file's folder towards `ceiling` (home for a file inside it, else "/").
    std::optional<QByteArray> findAround(const QByteArray &oldPath, const QByteArray &ceiling)
    {
        QByteArray level = parentOf(oldPath);
        QByteArray searched; // the subtree done at the level below
        while (!exhausted()) {
            // A folder on the way may have been renamed too; a level that is gone is passed.
            struct statx st {};
            if (statxAt(AT_FDCWD, level, AT_SYMLINK_NOFOLLOW, &st) == 0) {
                // A rename never crosses file systems: above the file's own one there is nothing to find.
                if (makedev(st.stx_dev_major, st.stx_dev_minor) != m_wanted.device)
                    break;
                if (auto found = searchTree(level, searched))
                    return found;
            }
            if (level == ceiling || level == "/")
                break;
            searched = level;
            level = parentOf(level);
        }
        return std::nullopt;
    }

    // The first match in one folder, without descending. `complete` tells whether every
    // entry of the folder was looked at.
    std::optional<QByteArray> searchFolderOnly(const QByteArray &folder, bool *complete)
    {
        return scanFolder(folder, {}, nullptr, complete);
    }

private:
    // Asked only where work is left, so that a true answer means something went unsearched.
    bool exhausted()
    {
        if (m_entries >= m_entryCap || m_clock.elapsed() >= m_timeCapMs || (m_stop && m_stop->load()))
            m_gaveUp = true;
        return m_gaveUp;
    }

    std::optional<QByteArray> searchTree(const QByteArray &root, const QByteArray &skip)
    {
        std::deque<QByteArray> queue{root};
        while (!queue.empty() && !exhausted()) {
            const QByteArray folder = queue.front();
            queue.pop_front();
            if (auto found = scanFolder(folder, skip, &queue))
                return found;
        }
        return std::nullopt;
    }

    std::optional<QByteArray> scanFolder(const QByteArray &folder, const QByteArray &skip, std::deque<QByteArray> *subfolders,
                                         bool *complete = nullptr)
    {
        if (complete)
            *complete = false;
        pelmora::UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            // Gone meanwhile is nothing to search; one that cannot be opened may hold the file.
            if (!isPlainAbsence(errno))
                m_sawUnreadable = true;
            return std::nullopt;
        }
        DIR *dir = ::fdopendir(fd.get());
        if (!dir) {
            m_sawUnreadable = true;
            return std::nullopt;
        }
        // The listing closes it from here on.
        const int listed = fd.release();
        std::optional<QByteArray> found;
        bool stopped = false;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (!entry) {
                stopped = errno != 0; // a read error leaves the rest unseen
                if (stopped)
                    m_sawUnreadable = true;
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            if (exhausted()) {
                stopped = true;
                break;
            }
            ++m_entries;
            const bool maybeFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
            // readdir's inode number is enough to rule an entry out; only candidates and
            // folders cost a stat.
            if (entry->d_ino != m_wanted.inode && !(maybeFolder && subfolders))
                continue;
            struct statx st {};
            const int error = statxAt(listed, QByteArray(entry->d_name), AT_SYMLINK_NOFOLLOW, &st);
            if (error != 0) {
                // A folder that lets its names be read but not looked at: what is inside
                // is unknown.
                if (!isPlainAbsence(error))
                    m_sawUnreadable = true;
                continue;
            }
            if (sameFile(m_wanted, st, QByteArray(entry->d_name))) {
                found = joinPath(folder, entry->d_name);
                break;
            }
            if (subfolders && S_ISDIR(st.stx_mode) && makedev(st.stx_dev_major, st.stx_dev_minor) == m_wanted.device) {
                QByteArray child = joinPath(folder, entry->d_name);
                if (child != skip)
                    subfolders->push_back(std::move(child));
            }
        }
        ::closedir(dir);
        if (complete)
            *complete = !stopped;
        return found;
    }

    Identity m_wanted;
    int m_entryCap;
    qint64 m_timeCapMs;
    const std::atomic<bool> *m_stop;
    QElapsedTimer m_clock;
    int m_entries = 0;
    bool m_gaveUp = false;
    bool m_sawUnreadable = false;
};

// After a failed search: is the file plainly gone, or is where it lived out of reach (a
// volume not mounted, a folder that cannot be searched, an I/O error)? Only the first may
// lead a caller to forget the file.
BookmarkError absenceOf(const FileReference &reference)
{
    const QByteArray path = pelmora::nativePath(reference.path);
    QByteArray ancestor = parentOf(path);
    for (;;) {
        struct statx st {};
        const int error = statxAt(AT_FDCWD, ancestor, 0, &st);
        if (error == 0) {
            const dev_t device = makedev(st.stx_dev_major, st.stx_dev_minor);
            if (device != makedev(reference.deviceMajor, reference.deviceMinor))
                return {QStringLiteral("The volume holding \"%1\" is not available.").arg(reference.path),
                        BookmarkErrorCode::unreachable};
            if (::access(ancestor.constData(), X_OK) != 0)
                return {QStringLiteral("The folder \"%1\" cannot be searched: %2")
                            .arg(pelmora::pathFromNative(ancestor), errnoText(errno)),
                        BookmarkErrorCode::unreachable};
            return {QStringLiteral("The file \"%1\" doesn't exist.").arg(reference.path), BookmarkErrorCode::notFound};
        }
        if (!isPlainAbsence(error))
            return {QStringLiteral("The file \"%1\" cannot be reached: %2").arg(reference.path, errnoText(error)),
                    BookmarkErrorCode::unreachable};
        if (ancestor == "/")
            return {QStringLiteral("The file \"%1\" doesn't exist.").arg(reference.path), BookmarkErrorCode::notFound};
        ancestor = parentOf(ancestor);
    }
}

// The file's folder is still a folder at its path, on the file's own file system.
bool folderStillThere(const QByteArray &folder, quint32 deviceMajor, quint32 deviceMinor)
{
    struct statx st {};
    return statxAt(AT_FDCWD, folder, AT_SYMLINK_NOFOLLOW, &st) == 0 && S_ISDIR(st.stx_mode)
        && st.stx_dev_major == deviceMajor && st.stx_dev_minor == deviceMinor;
}

void putU16(QByteArray &out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}
void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}
void putU64(QByteArray &out, quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}

} // namespace

QByteArray FileReference::encode() const
{
    const QByteArray pathBytes = pelmora::nativePath(path);
    QByteArray out;
    out.reserve(kHeaderSize + pathBytes.size());
    out.append(kMagic, 4);
    putU16(out, kVersion);
    putU16(out, quint16((birthTimeNs ? kFlagBirthTime : 0) | (kind == Kind::regularFile ? kFlagRegularFile : 0)
                        | (kind == Kind::folder ? kFlagFolder : 0)));
    putU32(out, deviceMajor);
    putU32(out, deviceMinor);
    putU64(out, inode);
    putU64(out, quint64(birthTimeNs.value_or(0)));
    putU64(out, size);
    putU64(out, quint64(modificationTimeNs));
    putU32(out, quint32(pathBytes.size()));
    out.append(pathBytes);
    return out;
}

std::expected<FileReference, QString> FileReference::decode(const QByteArray &bytes)
{
    if (bytes.size() < kHeaderSize)
        return std::unexpected(QStringLiteral("The bookmark data is too short."));
    if (std::memcmp(bytes.constData(), kMagic, 4) != 0)
        return std::unexpected(QStringLiteral("The bookmark data is not a file reference."));
    const char *p = bytes.constData() + 4;
    const auto u16 = [&p] { const auto v = qFromBigEndian<quint16>(p); p += 2; return v; };
    const auto u32 = [&p] { const auto v = qFromBigEndian<quint32>(p); p += 4; return v; };
    const auto u64 = [&p] { const auto v = qFromBigEndian<quint64>(p); p += 8; return v; };

    const quint16 version = u16();
    if (version != kVersion)
        return std::unexpected(QStringLiteral("The bookmark data has an unknown version (%1).").arg(version));
    const quint16 flags = u16();
    if ((flags & ~kKnownFlags) || ((flags & kFlagRegularFile) && (flags & kFlagFolder)))
        return std::unexpected(QStringLiteral("The bookmark data has unknown flags."));
    FileReference reference;
    reference.deviceMajor = u32();
    reference.deviceMinor = u32();
    reference.inode = u64();
    const qint64 birth = qint64(u64());
    if (flags & kFlagBirthTime)
        reference.birthTimeNs = birth;
    else if (birth != 0)
        return std::unexpected(QStringLiteral("The bookmark data is inconsistent."));
    reference.size = u64();
    reference.modificationTimeNs = qint64(u64());
    reference.kind = (flags & kFlagRegularFile) ? FileReference::Kind::regularFile
                     : (flags & kFlagFolder)    ? FileReference::Kind::folder
                                                : FileReference::Kind::unrecorded;
    const quint32 pathLength = u32();
    if (pathLength == 0 || pathLength > kMaxPathBytes || bytes.size() - kHeaderSize != qsizetype(pathLength))
        return std::unexpected(QStringLiteral("The bookmark data has a wrong size."));

    const QByteArray pathBytes = bytes.sliced(kHeaderSize);
    if (pathBytes.contains('\0'))
        return std::unexpected(QStringLiteral("The bookmark's path is not valid."));
    // A file name is bytes and need not be UTF-8: the path keeps every one of them.
    reference.path = pelmora::pathFromNative(pathBytes);
    if (!reference.path.startsWith(u'/') || QDir::cleanPath(reference.path) != reference.path)
        return std::unexpected(QStringLiteral("The bookmark's path is not valid."));
    return reference;
}

std::expected<FileReference, BookmarkError> FileReference::describe(const QString &path)
{
    struct statx st {};
    if (const int error = statxAt(AT_FDCWD, pelmora::nativePath(path), 0, &st); error != 0)
        return std::unexpected(BookmarkError{errnoText(error),
                                             isPlainAbsence(error) ? BookmarkErrorCode::notFound : BookmarkErrorCode::unreachable});
    return referenceFrom(path, st);
}

namespace {

// The reason on by default, the file's path in the routine line beside it.
void saidCreateFailure(const QString &path, const QString &why)
{
    pelmora::diag::failure(QStringLiteral("Failed to create bookmark: ") + why);
    pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Failure,
                        QStringLiteral("Failed to create bookmark for ") + path + QStringLiteral(": ") + why);
}

} // namespace

std::expected<QByteArray, BookmarkError> BookmarkHelpers::create(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::unexpected(BookmarkError{QStringLiteral("Not a valid file URL or file does not exist at ") + url.path(),
                                             BookmarkErrorCode::invalidFile});
    return create(pelmora::pathOfFileUrl(url));
}

std::expected<QByteArray, BookmarkError> BookmarkHelpers::create(const QString &path)
{
    const auto invalid = [&path] {
        return std::unexpected(BookmarkError{QStringLiteral("Not a valid file URL or file does not exist at ") + path,
                                             BookmarkErrorCode::invalidFile});
    };
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(u'\0')))
        return invalid();
    const QString cleaned = QDir::cleanPath(path);
    auto reference = FileReference::describe(cleaned);
    if (!reference) {
        if (reference.error().code == BookmarkErrorCode::notFound)
            return invalid();
        BookmarkError error{reference.error().message, BookmarkErrorCode::platform};
        saidCreateFailure(cleaned, error.message);
        return std::unexpected(error);
    }
    if (pelmora::nativePath(cleaned).size() > qsizetype(kMaxPathBytes)) {
        BookmarkError error{QStringLiteral("The path is too long."), BookmarkErrorCode::platform};
        saidCreateFailure(cleaned, error.message);
        return std::unexpected(error);
    }
    pelmora::diag::success(QStringLiteral("Successfully created bookmark for ") + cleaned);
    return reference->encode();
}

namespace {

enum class Reach {
    bounded,  // within the limits given: what a paint may wait for
    toTheEnd, // the home folder to its end: the check that forgets files
};

std::expected<ResolvedBookmark, BookmarkError> resolveWith(const QByteArray &bookmark, bool sayFailure, Reach reach,
                                                           BookmarkSearchLimits limits, const std::atomic<bool> *stop)
{
    if (bookmark.isEmpty())
        return std::unexpected(BookmarkError{QStringLiteral("The bookmark data is empty."), BookmarkErrorCode::malformed});
    // A file that went is what the shelf shows; its path stays out of the default output.
    const auto fail = [sayFailure](BookmarkError error) {
        if (sayFailure)
            pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Failure,
                                QStringLiteral("Failed to resolve bookmark: ") + error.message);
        return std::unexpected(std::move(error));
    };
    const auto reference = FileReference::decode(bookmark);
    if (!reference)
        return fail({reference.error(), BookmarkErrorCode::malformed});

    const Identity wanted = identityOf(*reference);
    const QByteArray oldPath = pelmora::nativePath(reference->path);
    struct statx atPath {};
    const int pathError = statxAt(AT_FDCWD, oldPath, 0, &atPath);
    std::optional<QByteArray> found;
    if (pathError == 0 && sameFile(wanted, atPath, wanted.name, true)) {
        if (describesStill(*reference, atPath))
            return ResolvedBookmark{reference->path, false, std::nullopt};
        // The file is where it was but the reference no longer says enough to find it again
        // after a move: refreshed below.
        found = oldPath;
    }
    if (pathError != 0 && !isPlainAbsence(pathError))
        return fail({QStringLiteral("The file \"%1\" cannot be reached: %2").arg(reference->path, errnoText(pathError)),
                     BookmarkErrorCode::unreachable});

    const QByteArray home = QFile::encodeName(QDir::homePath());
    const bool searchesHome = isInside(oldPath, home);
    // The program's own temporary files sit each in a folder of their own that nothing moves:
    // one gone from there (the folder cleared at a reboot, say) is not looked for elsewhere.
    const bool inOwnTemporaryFolder = isInside(oldPath, pelmora::nativePath(pelmora::privateTemporaryFolderPath()));
    if (reach == Reach::toTheEnd && searchesHome)
        limits = BookmarkHelpers::kSearchToTheEndLimits;

    // Renamed within its folder, the commonest case, is checked before a file that now sits
    // at the old path (an editor's save-by-replace) is taken as the same document.
    IdentitySearch search(wanted, limits, stop);
    bool folderSearchedWhole = false;
    if (!found)
        found = search.searchFolderOnly(parentOf(oldPath), &folderSearchedWhole);
    if (!found && pathError == 0 && kindMatches(wanted.kind, atPath.stx_mode))
        found = oldPath;
    if (!found && !inOwnTemporaryFolder)
        found = search.findAround(oldPath, searchesHome ? home : QByteArrayLiteral("/"));
    if (!found) {
        BookmarkError absence = absenceOf(*reference);
        const auto folderThere = [&] {
            return folderStillThere(parentOf(oldPath), reference->deviceMajor, reference->deviceMinor);
        };
        // Every place it could have gone was looked at (outside home: the search ended on a
        // file system of its own; climbing a larger one towards "/", it cannot end).
        bool known = !search.gaveUp();
        if (inOwnTemporaryFolder)
            known = folderSearchedWhole || !folderThere();
        else if (reach == Reach::bounded && search.gaveUp())
            // Not found within the limits is not proof that it is gone: its folder may have
            // moved further away, whole. A folder still where it was, read to its end without
            // the file, is taken as proof for what is shown: a file that left it alone is far
            // more often deleted than moved far. The check that forgets files never guesses.
            known = folderSearchedWhole && folderThere();
        // A folder it may have gone into could not be read: an item is never forgotten for that.
        if (absence.code == BookmarkErrorCode::notFound && search.sawUnreadable() && !inOwnTemporaryFolder)
            absence = {QStringLiteral("The file \"%1\" cannot be found, and a folder it may be in cannot be read.").arg(reference->path),
                       BookmarkErrorCode::unreachable};
        if (absence.code == BookmarkErrorCode::notFound && !known)
            absence = {QStringLiteral("The file \"%1\" cannot be found; the search for it stopped before it could look everywhere.")
                           .arg(reference->path),
                       BookmarkErrorCode::searchIncomplete};
        return fail(std::move(absence));
    }

    const QString current = pelmora::pathFromNative(*found);
    ResolvedBookmark resolved{current, true, std::nullopt};
    if (auto fresh = FileReference::describe(current)) {
        resolved.refreshedBookmark = fresh->encode();
        pelmora::diag::line(pelmora::diag::Level::debug, pelmora::diag::Marker::Warning,
                            QStringLiteral("Bookmark was stale for ") + current + QStringLiteral(", refreshed"));
    }
    return resolved;
}

} // namespace

std::expected<ResolvedBookmark, BookmarkError> BookmarkHelpers::resolve(const QByteArray &bookmark, bool sayFailure,
                                                                        BookmarkSearchLimits limits)
{
    return resolveWith(bookmark, sayFailure, Reach::bounded, limits, nullptr);
}

std::expected<ResolvedBookmark, BookmarkError> BookmarkHelpers::resolveSearchingToTheEnd(const QByteArray &bookmark,
                                                                                         const std::atomic<bool> *stop,
                                                                                         bool sayFailure,
                                                                                         BookmarkSearchLimits outsideHome)
{
    return resolveWith(bookmark, sayFailure, Reach::toTheEnd, outsideHome, stop);
}

std::optional<ResolvedBookmark> BookmarkHelpers::resolveInPlace(const QByteArray &bookmark)
{
    const auto reference = FileReference::decode(bookmark);
    if (!reference)
        return std::nullopt;
    struct statx atPath {};
    const Identity wanted = identityOf(*reference);
    if (statxAt(AT_FDCWD, pelmora::nativePath(reference->path), 0, &atPath) != 0 || !sameFile(wanted, atPath, wanted.name, true))
        return std::nullopt;
    return ResolvedBookmark{reference->path, false, std::nullopt};
}

void BookmarkHelpers::withCurrentLocation(const QByteArray &bookmark, std::function<void(const QString &path)> action,
                                               const QObject *context)
{
    if (!context)
        context = QCoreApplication::instance();
    if (!context)
        return;
    QTimer::singleShot(0, context, [bookmark, action = std::move(action)] {
        const auto resolved = resolve(bookmark);
        if (resolved)
            action(resolved->path);
    });
}

bool BookmarkHelpers::isFolder(const QString &path)
{
    struct stat st {};
    return ::stat(pelmora::nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

#include "shelf/files/TemporaryFileStorageService.h"
#include "platform/NativePath.h"
#include "platform/ErrnoText.h"

#include "platform/Diagnostics.h"
#include "platform/FileReads.h"
#include "platform/SingleInstance.h"
#include "platform/UniqueFd.h"
#include "shelf/files/BookmarkHelpers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using pelmora::errnoText;

extern char **environ;

namespace diag = pelmora::diag;
namespace fs = std::filesystem;

namespace {

const QString kZipProgram = QStringLiteral("/usr/bin/zip");

// A new UUID in the canonical form the shelf's items are named by (upper-case, hyphens).
QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

fs::path toFsPath(const QString &path)
{
    return fs::path(pelmora::nativePath(path).toStdString());
}


// A new folder only the user can enter. Exclusive: an existing folder is not taken over.
std::expected<void, QString> makePrivateFolder(const QString &path)
{
    const QByteArray name = pelmora::nativePath(path);
    if (::mkdir(name.constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("cannot create the folder %1: %2").arg(path, errnoText(errno)));
    // A restrictive umask may have taken bits we need; a lax one cannot add any.
    if (::chmod(name.constData(), 0700) != 0)
        return std::unexpected(QStringLiteral("cannot set the mode of %1: %2").arg(path, errnoText(errno)));
    return {};
}

// A new file only the user can read, written in one go; never through a link.
std::expected<void, QString> writePrivateFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = pelmora::nativePath(path);
    pelmora::UniqueFd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return std::unexpected(QStringLiteral("cannot create the file %1: %2").arg(path, errnoText(errno)));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(QStringLiteral("cannot write the file %1: %2").arg(path, errnoText(errno)));
        written += n;
    }
    if (fd.close() != 0)
        return std::unexpected(QStringLiteral("cannot write the file %1: %2").arg(path, errnoText(errno)));
    return {};
}

// zip creates the archive as the umask allows; like every file of ours it is the user's alone.
void makeOwnerOnly(const QString &path)
{
    ::chmod(pelmora::nativePath(path).constData(), 0600);
}

bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(pelmora::nativePath(path).constData(), &info) == 0;
}

// Whether nothing is at `path` any more (as opposed to something there that cannot be read).
bool isGone(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// A file zip would have to read, or a folder it would have to list, that this process may
// not: zip fails a whole run on one. Links are stored as links and never read; other
// special files have their own rules.
bool cannotBeRead(const QByteArray &path, const struct stat &info)
{
    // zip runs as this process, whose real and effective ids are one.
    if (S_ISREG(info.st_mode))
        return ::access(path.constData(), R_OK) != 0 && errno == EACCES;
    if (S_ISDIR(info.st_mode))
        return ::access(path.constData(), R_OK | X_OK) != 0 && errno == EACCES;
    return false;
}

bool cannotBeRead(const QByteArray &path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && cannotBeRead(path, info);
}

// What was left out of an archive because it could not be read, said once per archive.
struct Unreadable {
    int count = 0;

    void leftOut(const QByteArray &path)
    {
        ++count;
        diag::line(diag::Level::debug, diag::Marker::Warning,
                   QStringLiteral("Left out of the archive, cannot be read: ") + pelmora::pathFromNative(path));
    }
    void say() const
    {
        if (count > 0)
            diag::warning(QStringLiteral("Left %1 item(s) that cannot be read out of the archive").arg(count));
    }
};

// "a/b.txt" -> "b.txt", "dir/" -> "dir", "/" -> "".
QString lastPathComponent(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// "NAME.zip", within the file system's 255-byte name limit: a longer NAME loses whole
// characters from its end rather than failing the archive.
QString zipFileName(const QString &name)
{
    constexpr qsizetype kMaxNameBytes = 255;
    const QString suffix = QStringLiteral(".zip");
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    characters.toEnd();
    qsizetype end = name.size();
    while (end > 0 && (pelmora::nativePath(name.left(end)).size() + suffix.size() > kMaxNameBytes))
        end = characters.toPreviousBoundary();
    return name.left(std::max<qsizetype>(end, 0)) + suffix;
}

// Removes an archive's working folder unless kept: a failed run leaves neither its copies
// (they can be as large as the items) nor an empty folder behind.
struct WorkFolder {
    QString path;
    bool keep = false;

    ~WorkFolder()
    {
        if (keep)
            return;
        std::error_code error;
        fs::remove_all(toFsPath(path), error); // never follows links
        if (error) {
            diag::warning(QStringLiteral("Failed to remove the working directory ") + path + QStringLiteral(": ")
                          + QString::fromStdString(error.message()));
        }
    }
};

} // namespace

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
bool removeEntryAt(int folder, const QByteArray &name);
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

QFuture<TemporaryFileStorageService::ZipResult>
TemporaryFileStorageService::createZip(const QStringList &paths, const std::optional<QString> &archiveName)
{
    return QtConcurrent::run([paths, archiveName] { return makeZip(paths, archiveName); });
}

namespace {

// A path cut at its last slash: the folder ("/" for a top-level name) and the name.
struct SplitPath {
    QByteArray folder;
    QByteArray name;
};

SplitPath splitNative(const QString &path)
{
    const QByteArray native = pelmora::nativePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const qsizetype slash = native.lastIndexOf('/');
    return {slash <= 0 ? QByteArrayLiteral("/") : native.left(slash), native.mid(slash + 1)};
}

QByteArray joinNative(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// zip's answer when it added nothing (every name it was given was gone or a FIFO).
constexpr int kZipNothingToDo = 12;

// Runs /usr/bin/zip with `arguments` in `folder`, both as bytes (a name need not be UTF-8),
// without a shell, standard input from /dev/null, and waits for it. zip's exit status, or -1
// when it could not run or did not end normally. What zip says (its errors go to standard
// output) goes to us, not to our output: a failure other than "nothing to do" (the caller's
// to judge) is one line of ours with zip's first line, which `said` is given.
int zipExitCode(const QList<QByteArray> &arguments, const QByteArray &folder, QString *said = nullptr)
{
    static const QByteArray program = pelmora::nativePath(kZipProgram);
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    // zip takes extra options from these; only our argument list may decide what it does.
    std::vector<char *> envp;
    for (char **variable = environ; variable && *variable; ++variable)
        if (std::strncmp(*variable, "ZIPOPT=", 7) != 0 && std::strncmp(*variable, "ZIP=", 4) != 0)
            envp.push_back(*variable);
    envp.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        diag::failure(QStringLiteral("Failed to run zip: ") + errnoText(errno));
        return -1;
    }
    pelmora::UniqueFd readEnd(ends[0]);
    pelmora::UniqueFd writeEnd(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.reset();
    // Read to the end before waiting: zip must never block on a full pipe. The start is enough.
    QByteArray standardError;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got > 0) {
            if (standardError.size() < 16 * 1024)
                standardError.append(buffer, got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    readEnd.reset();
    if (error != 0) {
        diag::failure(QStringLiteral("Failed to run zip: ") + errnoText(error));
        diag::plain(QStringLiteral("zip was to run in ") + pelmora::pathFromNative(folder));
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (said)
        *said = diag::firstLineOf(standardError);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != kZipNothingToDo)
        diag::childFailed(QStringLiteral("zip"), QStringLiteral("exit status %1").arg(WEXITSTATUS(status)), standardError);
    else if (WIFSIGNALED(status))
        diag::childFailed(QStringLiteral("zip"), QStringLiteral("killed by signal %1").arg(WTERMSIG(status)), standardError);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A regular file's content at `target` without copying it where that can be helped: a hard
// link, else a clone sharing the blocks, else (another file system without clones) a copy.
bool placeFile(const QByteArray &source, const QByteArray &target)
{
    if (::link(source.constData(), target.constData()) == 0)
        return true;
    pelmora::UniqueFd in(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        return false;
    pelmora::UniqueFd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return false;
    bool placed = ::ioctl(out.get(), FICLONE, in.get()) == 0;
    in.reset();
    out.reset();
    if (!placed) {
        ::unlink(target.constData());
        std::error_code error;
        placed = fs::copy_file(fs::path(source.toStdString()), fs::path(target.toStdString()), error);
    }
    return placed;
}

// An item of an archive that needs a name of its own, set up under `target` as zip is to
// see it: folders made anew, links as links, files placed by placeFile. Special files zip
// would read in place are linked; where they cannot be, they are left out, as zip leaves a
// FIFO out. False when something that is there could not be placed.
bool stageTree(const QByteArray &source, const QByteArray &target, Unreadable &unreadable)
{
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return false;
    // Left out with a line, as the items packed in place are; the rest is archived.
    if (cannotBeRead(source, st)) {
        unreadable.leftOut(source);
        return true;
    }
    if (S_ISLNK(st.st_mode)) {
        QByteArray link(st.st_size > 0 ? st.st_size + 1 : 4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(source.constData(), link.data(), size_t(link.size()));
        return length >= 0 && length < link.size() && ::symlink(link.left(length).constData(), target.constData()) == 0;
    }
    if (S_ISREG(st.st_mode))
        return placeFile(source, target);
    if (!S_ISDIR(st.st_mode)) {
        ::link(source.constData(), target.constData());
        return true;
    }
    if (::mkdir(target.constData(), 0700) != 0)
        return false;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(source.constData()), ::closedir);
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!stageTree(joinNative(source, entry->d_name), joinNative(target, entry->d_name), unreadable))
            return false;
    }
    ::chmod(target.constData(), st.st_mode & 07777);
    return true;
}

// What goes into an archive from `folder`: `name` ("./NAME") and, in a folder, everything
// under it, each named to zip (which runs without -r), so that nothing left out needs a list
// of its own: zip's exclusion list is one name a line, and a name may hold a line break.
// Left out with a line: sockets and FIFOs, which hold nothing to read (zip fails a whole run
// on a socket), and files and folders that cannot be read (zip fails the run on those too; a
// folder goes with everything in it). Links are named, never followed (zip -y stores them).
struct ArchiveNames {
    QList<QByteArray> names;
    int sockets = 0;
    int pipes = 0;
};

void collectArchiveNames(const QByteArray &folder, const QByteArray &name, ArchiveNames &found, Unreadable &unreadable)
{
    struct stat st {};
    const QByteArray path = joinNative(folder, name.startsWith("./") ? name.mid(2) : name);
    if (::lstat(path.constData(), &st) != 0)
        return; // gone since: zip would find nothing either
    if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode)) {
        ++(S_ISSOCK(st.st_mode) ? found.sockets : found.pipes);
        diag::line(diag::Level::debug, diag::Marker::Warning,
                   (S_ISSOCK(st.st_mode) ? QStringLiteral("Left out of the archive, a socket: ")
                                         : QStringLiteral("Left out of the archive, a pipe: "))
                       + pelmora::pathFromNative(path));
        return;
    }
    if (cannotBeRead(path, st)) {
        unreadable.leftOut(path);
        return;
    }
    found.names.append(name);
    if (!S_ISDIR(st.st_mode))
        return;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.constData()), ::closedir);
    if (!dir)
        return; // the folder's own entry goes in; zip would not list it either
    while (const dirent *entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            collectArchiveNames(folder, name + '/' + entry->d_name, found, unreadable);
    }
}

ArchiveNames archiveNames(const QByteArray &folder, const QList<QByteArray> &names, Unreadable &unreadable)
{
    ArchiveNames found;
    for (const QByteArray &name : names)
        collectArchiveNames(folder, name, found, unreadable);
    if (found.sockets > 0)
        diag::warning(QStringLiteral("Left %1 socket(s) out of the archive: a socket holds nothing to read").arg(found.sockets));
    if (found.pipes > 0)
        diag::warning(QStringLiteral("Left %1 pipe(s) out of the archive: a pipe holds nothing to read").arg(found.pipes));
    return found;
}

// zip with `options` adding `names` (in `folder`) to the archive `archive`, in as many runs
// as the names need to stay well within the system's limit on a program's arguments. 0 when
// something was added, kZipNothingToDo when nothing was, else the first failing run's answer.
int zipNames(const QList<QByteArray> &options, const QByteArray &archive, const QList<QByteArray> &names,
             const QByteArray &folder, QString *said = nullptr)
{
    constexpr qsizetype kArgumentBytesPerRun = 256 * 1024;
    int answer = kZipNothingToDo;
    for (qsizetype first = 0; first < names.size();) {
        qsizetype bytes = 0;
        qsizetype end = first;
        while (end < names.size() && (end == first || bytes + names[end].size() + 1 <= kArgumentBytesPerRun))
            bytes += names[end++].size() + 1;
        // Names after "--", wildcards off: a name such as "-m" or "a*b" is only a name.
        const int code = zipExitCode(options + QList<QByteArray>{"-nw", archive, "--"} + names.mid(first, end - first),
                                     folder, said);
        if (code != 0 && code != kZipNothingToDo)
            return code;
        if (code == 0)
            answer = 0;
        first = end;
    }
    return answer;
}

} // namespace

TemporaryFileStorageService::ZipResult TemporaryFileStorageService::makeZip(const QStringList &paths,
                                                                            const std::optional<QString> &archiveName)
{
    const auto failed = std::unexpected(ZipFailure{});
    const auto nothingToPack = std::unexpected(ZipFailure{ZipFailure::nothingToPack});
    // What zip said last, and the failure it means: a full disk, or zip's own words.
    QString said;
    const auto zipFailed = [&said] {
        const bool full = said.contains(QStringLiteral("No space left on device"))
            || said.contains(QStringLiteral("Disk quota exceeded"));
        return std::unexpected(ZipFailure{ZipFailure::failed, full ? ZipFailure::Why::diskFull : ZipFailure::Why::zipFailed, said});
    };
    if (paths.isEmpty())
        return nothingToPack;
    const std::optional<QString> base = temporaryBase();
    if (!base)
        return failed;
    QList<SplitPath> items;
    for (const QString &path : paths) {
        items.append(splitNative(path));
        if (items.last().name.isEmpty()) {
            diag::failure(QStringLiteral("Failed to compress: the root folder has no name to archive under"));
            return failed;
        }
    }
    const QString work = *base + QStringLiteral("/zip_") + newUuidText();
    if (auto made = makePrivateFolder(work); !made) {
        diag::failure(QStringLiteral("Failed to create zip working directory: ") + made.error());
        return failed;
    }
    WorkFolder guard{work};
    Unreadable unreadable;

    if (items.size() == 1) {
        const SplitPath &item = items.first();
        struct stat st {};
        const QByteArray source = joinNative(item.folder, item.name);
        // A socket or a FIFO alone holds nothing to pack (zip says "nothing to do" for a FIFO).
        if (::lstat(source.constData(), &st) == 0 && (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode)))
            return nothingToPack;
        // Alone, there is no rest to archive.
        if (cannotBeRead(source)) {
            diag::failure(QStringLiteral("Failed to compress: ") + errnoText(EACCES));
            return std::unexpected(ZipFailure{ZipFailure::failed, ZipFailure::Why::cannotRead});
        }
        const bool isFolder = ::stat(source.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        const QString archive = work + QLatin1Char('/') + zipFileName(pelmora::pathFromNative(item.name));
        // Run beside the item and name it "./NAME".
        const QList<QByteArray> name{"./" + item.name};
        const int code = zipNames(isFolder ? QList<QByteArray>{"-q", "-y"} : QList<QByteArray>{"-j", "-q", "-y"},
                                  pelmora::nativePath(archive),
                                  isFolder ? archiveNames(item.folder, name, unreadable).names : name, item.folder,
                                  &said);
        if (code == kZipNothingToDo)
            return nothingToPack;
        if (code != 0)
            return zipFailed();
        unreadable.say();
        makeOwnerOnly(archive);
        guard.keep = true;
        return archive;
    }

    // Several items are packed where they are, one zip run per folder, into an archive of a
    // name no item can have. Nothing is copied: a large or sparse item costs the archive
    // alone. zip's rules hold for every item as for a single one (a FIFO is left out), and so
    // do ours (a socket or something that cannot be read is left out with a line).
    const QByteArray pending = pelmora::nativePath(work + QLatin1Char('/') + newUuidText() + QStringLiteral(".zip"));
    QList<std::pair<QByteArray, QList<QByteArray>>> folders; // in the order the items came
    QList<std::pair<QByteArray, QByteArray>> renamed;         // source, name in the archive
    QSet<QByteArray> taken;
    int leftOut = 0; // gone since they were dropped
    for (const SplitPath &item : std::as_const(items)) {
        const QByteArray source = joinNative(item.folder, item.name);
        if (isGone(source)) {
            // Gone since it was dropped: nothing is left to pack.
            diag::line(diag::Level::debug, diag::Marker::Warning,
                       QStringLiteral("Left out of the archive, no longer there: ") + pelmora::pathFromNative(source));
            ++leftOut;
            continue;
        }
        if (cannotBeRead(source)) {
            unreadable.leftOut(source);
            continue;
        }
        if (taken.contains(item.name)) {
            // Equal names from different folders: the later one is packed under a unique name.
            renamed.append({source, pelmora::nativePath(newUuidText()) + '_' + item.name});
            continue;
        }
        taken.insert(item.name);
        auto folder = std::find_if(folders.begin(), folders.end(), [&](const auto &f) { return f.first == item.folder; });
        if (folder == folders.end()) {
            folders.append({item.folder, {}});
            folder = folders.end() - 1;
        }
        folder->second.append("./" + item.name);
    }
    const auto pack = [&pending, &unreadable, &said](const QByteArray &folder, const QList<QByteArray> &names) {
        const int code = zipNames({"-q", "-y"}, pending, archiveNames(folder, names, unreadable).names, folder, &said);
        return code == 0 || code == kZipNothingToDo;
    };
    for (const auto &[folder, names] : std::as_const(folders))
        if (!pack(folder, names))
            return zipFailed();

    if (!renamed.isEmpty()) {
        const QString staging = work + QLatin1Char('/') + newUuidText();
        if (auto made = makePrivateFolder(staging); !made) {
            diag::failure(QStringLiteral("Failed to create zip working directory: ") + made.error());
            return failed;
        }
        const QByteArray stagingNative = pelmora::nativePath(staging);
        QList<QByteArray> names;
        for (const auto &[source, name] : std::as_const(renamed)) {
            if (stageTree(source, joinNative(stagingNative, name), unreadable)) {
                names.append("./" + name);
                continue;
            }
            const int placeError = errno;
            const QString why = errnoText(placeError);
            diag::plain(QStringLiteral("Failed to place ") + pelmora::pathFromNative(source)
                        + QStringLiteral(" for the archive: ") + why);
            // One that is there but cannot be read would be missing from an archive reported as made.
            if (!isGone(source)) {
                diag::failure(QStringLiteral("Failed to place an item for the archive: ") + why);
                return std::unexpected(ZipFailure{ZipFailure::failed,
                                                  placeError == ENOSPC || placeError == EDQUOT ? ZipFailure::Why::diskFull
                                                                                               : ZipFailure::Why::unknown});
            }
            ++leftOut;
        }
        if (!names.isEmpty() && !pack(stagingNative, names))
            return zipFailed();
        std::error_code error;
        fs::remove_all(toFsPath(staging), error);
        if (error) {
            diag::warning(QStringLiteral("Failed to cleanup working directory after zip: ")
                          + QString::fromStdString(error.message()));
        }
    }

    if (leftOut > 0)
        diag::warning(QStringLiteral("Left %1 item(s) that are no longer there out of the archive").arg(leftOut));
    unreadable.say();
    if (isGone(pending)) {
        diag::failure(QStringLiteral("Failed to compress: nothing was left to pack"));
        // Pipes and sockets hold nothing; a file that cannot be read holds what the user wanted.
        return std::unexpected(unreadable.count > 0 ? ZipFailure{ZipFailure::failed, ZipFailure::Why::cannotRead}
                                                    : ZipFailure{ZipFailure::nothingToPack});
    }
    const QString archive = work + QLatin1Char('/')
        + (archiveName && isPlainFileName(*archiveName) ? *archiveName : QStringLiteral("Archive.zip"));
    if (::rename(pending.constData(), pelmora::nativePath(archive).constData()) != 0) {
        diag::failure(QStringLiteral("Failed to name the archive ") + archive + QStringLiteral(": ")
                      + errnoText(errno));
        return failed;
    }
    makeOwnerOnly(archive);
    guard.keep = true;
    return archive;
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

qsizetype entryCount(int folder)
{
    pelmora::UniqueFd copy(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (copy.get() < 0)
        return -1;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(copy.get()), ::closedir);
    if (!dir)
        return -1;
    (void)copy.release(); // the listing closes it
    qsizetype count = 0;
    while (const dirent *entry = ::readdir(dir.get()))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    return count;
}

// Up to `most` names of the folder open as `folder` (a fresh descriptor of its own is read).
QList<QByteArray> namesIn(int folder, qsizetype most)
{
    QList<QByteArray> names;
    pelmora::UniqueFd copy(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (copy.get() < 0)
        return names;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(copy.get()), ::closedir);
    if (!dir)
        return names;
    (void)copy.release(); // the listing closes it
    while (names.size() < most) {
        const dirent *entry = ::readdir(dir.get());
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    return names;
}

// More than any folder of ours holds: what a source wrote beyond it is left for the sweep at
// the next start.
constexpr qsizetype kMaxRemovedEntries = 1'000'000;

// Removes `name` in `folder` and, when it is a folder, all it holds; never through a link.
// However deeply a source nested its folders, no more than two are open at a time and
// nothing recurses: the folders met inside are moved up into the one being removed and
// emptied from there. Stops at kMaxRemovedEntries, and when the program quits with more than
// a few thousand still to go (the sweep at the next start takes the rest).
bool removeEntryAt(int folder, const QByteArray &name)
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
    while (progress && budget > 0 && !(pelmora::fileReadsStopped() && kMaxRemovedEntries - budget > kRemovedEvenAtQuit)) {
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

// The file open as `in` written to the new file `target` in pieces of a bounded size,
// its holes left as holes. Quitting stops it between pieces: a copy of gigabytes to
// another disk must not hold the program's end.
std::expected<void, QString> copySparse(int in, const QByteArray &target)
{
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return std::unexpected(errnoText(errno));
    pelmora::UniqueFd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return std::unexpected(errnoText(errno));
    constexpr qsizetype kPiece = 1024 * 1024;
    QByteArray buffer(kPiece, Qt::Uninitialized);
    off_t offset = 0;
    while (offset < st.st_size) {
        off_t data = ::lseek(in, offset, SEEK_DATA);
        off_t hole = st.st_size;
        if (data < 0 && errno == ENXIO)
            break; // nothing but a hole to the end
        if (data < 0) {
            data = offset; // no hole support: everything is data
        } else {
            hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0)
                hole = st.st_size;
        }
        for (off_t at = data; at < hole;) {
            if (pelmora::fileReadsStopped())
                return std::unexpected(QStringLiteral("the program quits"));
            const ssize_t got = ::pread(in, buffer.data(), size_t(std::min<off_t>(kPiece, hole - at)), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::unexpected(errnoText(errno));
            if (got == 0)
                break; // shortened meanwhile
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::pwrite(out.get(), buffer.constData() + done, size_t(got - done), at + done);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    return std::unexpected(errnoText(errno));
                done += put;
            }
            at += got;
        }
        offset = hole;
    }
    if (::ftruncate(out.get(), st.st_size) != 0 || out.close() != 0)
        return std::unexpected(errnoText(errno));
    return {};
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

bool TemporaryFileStorageService::removeTempFolder(const QString &folder)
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
    if (!removeEntryAt(parent, walked->name)) {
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
                                           const std::optional<QString> &suggestedName, qint64 *copyAllowance)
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
            removeEntryAt(parent.get(), pelmora::nativePath(uuid));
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
        if (auto copied = copySparse(file, target); !copied)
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

namespace {

// Plain strings, not an object: they must outlive every QObject until the application's end.
// Each file with the kept files' folder it may lie in.
QList<std::pair<QString, QString>> &filesLeftForExit()
{
    static QList<std::pair<QString, QString>> files;
    return files;
}

} // namespace

void TemporaryFileStorageService::deleteTempFileAtExit(const QString &path, const QString &keptFolder)
{
    auto &files = filesLeftForExit();
    if (std::any_of(files.cbegin(), files.cend(), [&](const auto &file) { return file.first == path; }))
        return;
    static bool registered = false;
    if (!registered && QCoreApplication::instance()) {
        qAddPostRoutine(&TemporaryFileStorageService::deleteTempFilesLeftForExit);
        registered = true;
    }
    files.append({path, keptFolder});
}

void TemporaryFileStorageService::deleteTempFilesLeftForExit()
{
    for (const auto &[path, keptFolder] : std::exchange(filesLeftForExit(), {}))
        if (exists(path))
            deleteTempFile(path, keptFolder);
}

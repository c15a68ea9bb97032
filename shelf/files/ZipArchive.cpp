#include "shelf/files/ZipArchive.h"

#include "platform/Diagnostics.h"
#include "platform/ErrnoText.h"
#include "platform/NativePath.h"
#include "platform/UniqueFd.h"
#include "shelf/files/TemporaryFileStorageService.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace diag = pelmora::diag;
namespace fs = std::filesystem;
using TemporaryFileStorageService::isPlainFileName;
using TemporaryFileStorageService::makePrivateFolder;
using TemporaryFileStorageService::newUuidText;
using TemporaryFileStorageService::temporaryBase;

namespace {

const QString kZipProgram = QStringLiteral("/usr/bin/zip");

fs::path toFsPath(const QString &path)
{
    return fs::path(pelmora::nativePath(path).toStdString());
}

// zip creates the archive as the umask allows; like every file of ours it is the user's alone.
void makeOwnerOnly(const QString &path)
{
    ::chmod(pelmora::nativePath(path).constData(), 0600);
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

QFuture<ZipArchive::ZipResult> ZipArchive::createZip(const QStringList &paths, const std::optional<QString> &archiveName)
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
        diag::failure(QStringLiteral("Failed to run zip: ") + pelmora::errnoText(errno));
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
        diag::failure(QStringLiteral("Failed to run zip: ") + pelmora::errnoText(error));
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

ZipArchive::ZipResult ZipArchive::makeZip(const QStringList &paths, const std::optional<QString> &archiveName)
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
            diag::failure(QStringLiteral("Failed to compress: ") + pelmora::errnoText(EACCES));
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
            const QString why = pelmora::errnoText(placeError);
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
                      + pelmora::errnoText(errno));
        return failed;
    }
    makeOwnerOnly(archive);
    guard.keep = true;
    return archive;
}

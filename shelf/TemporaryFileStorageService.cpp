#include "shelf/TemporaryFileStorageService.h"
#include "shelf/ErrnoText.h"

#include "platform/Diagnostics.h"
#include "platform/SingleInstance.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/ShelfItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag = pelmora::diag;
namespace fs = std::filesystem;

namespace {

const QString kZipProgram = QStringLiteral("/usr/bin/zip");

QString newUuidText()
{
    return canonicalUuidString(QUuid::createUuid());
}

fs::path toFsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}


// A new folder only the user can enter. Exclusive: an existing folder is not taken over.
std::expected<void, QString> makePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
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
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(QStringLiteral("cannot create the file %1: %2").arg(path, errnoText(errno)));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(QStringLiteral("cannot write the file %1: %2").arg(path, errnoText(error)));
        }
        written += n;
    }
    if (::close(fd) != 0)
        return std::unexpected(QStringLiteral("cannot write the file %1: %2").arg(path, errnoText(errno)));
    return {};
}

// zip creates the archive as the umask allows; like every file of ours it is the user's alone.
void makeOwnerOnly(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// True when the canonical `path` lies below the canonical `base`, compared by whole path
// components: a sibling whose name merely begins with the base's name is outside.
bool isStrictlyInside(const QString &path, const QString &base)
{
    const QStringList inner = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList outer = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (inner.size() <= outer.size())
        return false;
    for (qsizetype i = 0; i < outer.size(); ++i) {
        if (inner[i] != outer[i])
            return false;
    }
    return true;
}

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
    while (end > 0 && (QStringView(name).left(end).toUtf8().size() + suffix.size() > kMaxNameBytes))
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
        diag::plain(QStringLiteral("Error: ") + folder.error());
        return std::nullopt;
    }
    return *folder;
}

bool TemporaryFileStorageService::isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0)) && name.toUtf8().size() <= 255;
}

std::optional<QString> TemporaryFileStorageService::writeTempFile(const TempFileType &type)
{
    const std::optional<QString> base = temporaryBase();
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
        diag::plain(QStringLiteral("Error: ") + made.error());
        return std::nullopt;
    }
    const QString path = folder + QLatin1Char('/') + name;
    if (auto written = writePrivateFile(path, bytes); !written) {
        diag::plain(QStringLiteral("Error: ") + written.error());
        // A full disk stops the write part way: neither the piece written nor its folder stays.
        ::unlink(QFile::encodeName(path).constData());
        ::rmdir(QFile::encodeName(folder).constData());
        return std::nullopt;
    }
    return path;
}

QFuture<std::optional<QString>> TemporaryFileStorageService::createTempFile(const TempFileType &type)
{
    return QtConcurrent::run([type] { return writeTempFile(type); });
}

QFuture<std::optional<QString>> TemporaryFileStorageService::createZip(const QStringList &paths,
                                                                      const std::optional<QString> &archiveName)
{
    return QtConcurrent::run([paths, archiveName] { return makeZip(paths, archiveName); });
}

std::optional<QString> TemporaryFileStorageService::makeZip(const QStringList &paths,
                                                            const std::optional<QString> &archiveName)
{
    const std::optional<QString> base = temporaryBase();
    if (!base)
        return std::nullopt;
    const QFileInfo single(paths.size() == 1 ? QDir::cleanPath(QFileInfo(paths.first()).absoluteFilePath()) : QString());
    if (paths.size() == 1 && single.fileName().isEmpty())
        return std::nullopt; // the root folder has no name to archive under
    const QString work = *base + QStringLiteral("/zip_") + newUuidText();
    if (auto made = makePrivateFolder(work); !made) {
        diag::failure(QStringLiteral("Failed to create zip working directory: ") + made.error());
        return std::nullopt;
    }
    WorkFolder guard{work};

    if (paths.size() == 1) {
        const QString name = single.fileName();
        const QString archive = work + QLatin1Char('/') + zipFileName(name);
        // Run beside the item and name it "./NAME" after "--", with wildcards off: zip never
        // reads a name such as "-m" or "a*b" as an option or a pattern.
        const QStringList arguments{single.isDir() ? QStringLiteral("-r") : QStringLiteral("-j"),
                                    QStringLiteral("-q"),
                                    QStringLiteral("-y"),
                                    QStringLiteral("-nw"),
                                    archive,
                                    QStringLiteral("--"),
                                    QStringLiteral("./") + name};
        if (!runZip(arguments, single.absolutePath()))
            return std::nullopt;
        makeOwnerOnly(archive);
        guard.keep = true;
        return archive;
    }

    // The copies get a folder of their own and the archive a name no item can have: zip
    // would otherwise take an item named like the archive for the archive itself.
    const QString copies = work + QLatin1Char('/') + newUuidText();
    if (auto made = makePrivateFolder(copies); !made) {
        diag::failure(QStringLiteral("Failed to create zip working directory: ") + made.error());
        return std::nullopt;
    }
    for (const QString &path : paths) {
        const QFileInfo source(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        const QString name = source.fileName();
        QString target = copies + QLatin1Char('/') + name;
        if (name.isEmpty() || exists(target))
            target = copies + QLatin1Char('/') + newUuidText() + QLatin1Char('_') + name;
        std::error_code error;
        // A folder is copied whole; links, the item itself included, stay links.
        fs::copy(toFsPath(source.filePath()), toFsPath(target), fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 error);
        if (!error)
            continue;
        const QString why = QStringLiteral("Failed to copy ") + source.filePath() + QStringLiteral(" to working dir: ")
            + QString::fromStdString(error.message());
        // An item gone since it was dropped has nothing left to pack; one that is there but
        // cannot be read would be missing from an archive reported as made.
        if (exists(source.filePath())) {
            diag::failure(why);
            return std::nullopt;
        }
        diag::warning(why);
        std::error_code ignored;
        fs::remove_all(toFsPath(target), ignored);
    }

    const QString pending = work + QLatin1Char('/') + newUuidText() + QStringLiteral(".zip");
    if (!runZip({QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("-nw"), pending,
                 QStringLiteral("--"), QStringLiteral(".")},
                copies))
        return std::nullopt;

    std::error_code error;
    fs::remove_all(toFsPath(copies), error);
    if (error) {
        diag::warning(QStringLiteral("Failed to cleanup working directory after zip: ")
                      + QString::fromStdString(error.message()));
    }
    const QString archive = work + QLatin1Char('/')
        + (archiveName && isPlainFileName(*archiveName) ? *archiveName : QStringLiteral("Archive.zip"));
    if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(archive).constData()) != 0) {
        diag::failure(QStringLiteral("Failed to name the archive ") + archive + QStringLiteral(": ")
                      + errnoText(errno));
        return std::nullopt;
    }
    makeOwnerOnly(archive);
    guard.keep = true;
    return archive;
}

bool TemporaryFileStorageService::runZip(const QStringList &arguments, const QString &workingFolder)
{
    QProcess zip;
    zip.setProgram(kZipProgram);
    zip.setArguments(arguments);
    zip.setWorkingDirectory(workingFolder);
    zip.setStandardInputFile(QProcess::nullDevice());
    zip.setProcessChannelMode(QProcess::ForwardedChannels);
    // zip takes extra options from these; only our argument list may decide what it does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ZIPOPT"));
    environment.remove(QStringLiteral("ZIP"));
    zip.setProcessEnvironment(environment);
    zip.start();
    if (!zip.waitForStarted(-1)) {
        diag::failure(QStringLiteral("Failed to run zip: ") + zip.errorString());
        return false;
    }
    zip.waitForFinished(-1);
    return zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

void TemporaryFileStorageService::deleteTempFile(const QString &path)
{
    const auto refuse = [&] {
        diag::plain(QStringLiteral("Attempted to remove temporary file outside temp directory: ") + path);
    };
    const std::optional<QString> base = temporaryBase();
    if (!base)
        return refuse();
    // Canonical forms on both sides: "..", doubled slashes and links (the file's own one
    // included) cannot lead out of the base.
    const QString canonicalBase = QFileInfo(*base).canonicalFilePath();
    const QString canonicalFile = QFileInfo(path).canonicalFilePath();
    if (canonicalBase.isEmpty() || canonicalFile.isEmpty() || !isStrictlyInside(canonicalFile, canonicalBase))
        return refuse();

    QFile file(canonicalFile);
    if (!file.remove()) {
        diag::plain(QStringLiteral("Error: ") + file.errorString());
        return;
    }
    diag::plain(QStringLiteral("Deleted file: ") + canonicalFile);

    const QString folder = QFileInfo(canonicalFile).absolutePath();
    if (!isStrictlyInside(folder, canonicalBase))
        return; // a file directly in the base: the base itself stays
    QDir dir(folder);
    if (!dir.exists()) {
        diag::plain(QStringLiteral("Error: cannot list the folder ") + folder);
        return;
    }
    const qsizetype remaining =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size();
    if (remaining > 0) {
        diag::plain(QStringLiteral("Folder not deleted — it still contains %1 item(s).").arg(remaining));
        return;
    }
    if (::rmdir(QFile::encodeName(folder).constData()) != 0) {
        diag::plain(QStringLiteral("Error: ") + errnoText(errno));
        return;
    }
    diag::plain(QStringLiteral("Folder was empty, deleted folder: ") + folder);
}

namespace {

// Plain strings, not an object: they must outlive every QObject until the application's end.
QStringList &filesLeftForExit()
{
    static QStringList files;
    return files;
}

} // namespace

void TemporaryFileStorageService::deleteTempFileAtExit(const QString &path)
{
    QStringList &files = filesLeftForExit();
    if (files.contains(path))
        return;
    static bool registered = false;
    if (!registered && QCoreApplication::instance()) {
        qAddPostRoutine(&TemporaryFileStorageService::deleteTempFilesLeftForExit);
        registered = true;
    }
    files.append(path);
}

void TemporaryFileStorageService::deleteTempFilesLeftForExit()
{
    for (const QString &path : std::exchange(filesLeftForExit(), {}))
        if (QFileInfo::exists(path))
            deleteTempFile(path);
}

void cleanupTemporaryFile(const ShelfItem &item)
{
    const QByteArray *bookmark = item.kind.bookmark();
    if (!bookmark)
        return;
    auto resolved = BookmarkHelpers::resolve(*bookmark);
    if (!resolved)
        return; // resolution wrote its own line
    // A file the user dropped is theirs: only files this program wrote go.
    if (item.isTemporary)
        TemporaryFileStorageService::deleteTempFile(resolved->path);
}

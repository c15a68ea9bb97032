#include "shelf/drop/PromisedFiles.h"

#include "platform/Diagnostics.h"
#include "platform/FileReads.h"
#include "platform/NativePath.h"
#include "platform/UniqueFd.h"
#include "shelf/files/FolderNames.h"
#include "shelf/files/TemporaryFileStorageService.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag = pelmora::diag;

namespace {

// A listing of the promise's folder: the names not yet handled, up to `most` of them, and how
// many entries it holds in all (a count, up to a million).
struct Listing {
    QList<QByteArray> names;
    qsizetype count = 0;
};

Listing entriesOf(int folder, const QSet<QByteArray> &handled, qsizetype most)
{
    Listing listing;
    constexpr qsizetype kMaxCounted = 1'000'000;
    forEachName(folder, [&](const char *entry) {
        ++listing.count;
        QByteArray name(entry);
        if (listing.names.size() < most && !handled.contains(name))
            listing.names.append(std::move(name));
        return listing.count < kMaxCounted;
    });
    std::sort(listing.names.begin(), listing.names.end());
    return listing;
}

// Whether a process still has the file open for writing: a read lease is granted only
// when none has. None when the file system grants no leases.
std::optional<bool> isBeingWritten(int fd)
{
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN || errno == EBUSY)
        return true;
    return std::nullopt;
}

// Why an entry the source wrote is not taken, or none when it is a regular file of this
// user, open as `file`.
std::optional<QString> refusal(int folder, const QByteArray &name, int file, const struct stat &st)
{
    if (file >= 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        return std::nullopt;
    struct stat entry {};
    if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return QStringLiteral("it went away");
    return S_ISLNK(entry.st_mode)   ? QStringLiteral("it is a symbolic link")
        : S_ISDIR(entry.st_mode)    ? QStringLiteral("it is a folder")
        : S_ISREG(entry.st_mode)    ? QStringLiteral("it is not a file of this user")
                                    : QStringLiteral("it is not a regular file");
}

QString gibibytes(qint64 bytes)
{
    return QString::number(double(bytes) / double(qint64(1) << 30), 'g', 3) + QStringLiteral(" GiB");
}

} // namespace

QList<QString> takePromisedFiles(ItemProvider &provider, const PromiseWait &wait, const PromiseLimits &limits,
                                 const std::stop_token &quit)
{
    const std::optional<QString> promised = provider.promisedFile();
    if (!promised || !isFilePromise(QUrl::fromLocalFile(*promised)))
        return {};
    const qsizetype slash = promised->lastIndexOf(QLatin1Char('/'));
    const QString folderPath = promised->left(slash);
    const QByteArray promisedName = pelmora::nativePath(promised->mid(slash + 1));
    // Whatever happens, the promise's folder goes with all the source wrote into it.
    const auto cleanUp = qScopeGuard([&] { TemporaryFileStorageService::removeTempFolder(folderPath, quit); });

    QList<QString> taken;
    std::optional<qsizetype> takenUnderPromisedName; // its index in `taken`
    // The refusals, said once the wait is over: each entry with why, for a line of its own
    // when the source wrote several.
    QList<std::pair<QByteArray, QString>> refused;
    qsizetype leftOut = 0; // entries past the bound, never opened
    const auto finish = [&](const std::optional<QString> &why = std::nullopt) {
        if (why)
            refused.append({QByteArray(), *why});
        const bool several = taken.size() + refused.size() + leftOut > 1;
        // A few lines name their entries; a source that wrote hundreds of refusals gets one more.
        constexpr qsizetype kNamedRefusals = 10;
        for (qsizetype i = 0; i < std::min(refused.size(), kNamedRefusals); ++i) {
            const auto &[name, reason] = refused[i];
            const QString which = several && !name.isEmpty()
                ? QStringLiteral(" \"%1\"").arg(pelmora::pathFromNative(name))
                : QString();
            diag::plain(QStringLiteral("The promised file%1 was refused: %2").arg(which, reason));
            diag::failure(QStringLiteral("The dragged file%1 was not saved: %2").arg(which, reason));
        }
        if (refused.size() > kNamedRefusals)
            diag::failure(QStringLiteral("%1 more dragged files were not saved").arg(refused.size() - kNamedRefusals));
        if (leftOut > 0)
            diag::warning(QStringLiteral("One drop takes at most %1 files: %2 more that its program wrote were left out")
                              .arg(limits.entries)
                              .arg(leftOut));
        if (several)
            diag::plain(QStringLiteral("Took %1 of the %2 entries the program of a drop wrote")
                            .arg(taken.size())
                            .arg(taken.size() + refused.size() + leftOut));
        // The name the drop suggested is the promised file's, or the only file's; the others
        // keep their own. It goes to no file when another taken file already has it.
        const std::optional<qsizetype> named = takenUnderPromisedName ? takenUnderPromisedName
            : taken.size() == 1                                       ? std::optional<qsizetype>(0)
                                                                      : std::nullopt;
        if (named) {
            QString &path = taken[*named];
            if (const std::optional<QString> suggested = provider.suggestedName()) {
                const QString last = suggested->section(QLatin1Char('/'), -1);
                const bool nameTaken = std::any_of(taken.cbegin(), taken.cend(), [&](const QString &other) {
                    return &other != &path && other.section(QLatin1Char('/'), -1) == last;
                });
                if (!nameTaken)
                    path = TemporaryFileStorageService::renameTempFile(path, *suggested);
            } else if (const QString own = path.section(QLatin1Char('/'), -1); own != u".dat") {
                provider.setSuggestedName(own);
            }
        }
        return taken;
    };

    pelmora::UniqueFd folder(
        ::open(pelmora::nativePath(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return finish(QStringLiteral("its folder is gone"));

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastChange = start;
    QList<QByteArray> lastEntries;
    qsizetype lastCount = 0;
    // Without leases: each file's size and time, and since when they have stayed so.
    QHash<QByteArray, std::pair<QByteArray, Clock::time_point>> seen;
    // Entries taken (gone from the folder) or refused (left for the clean-up).
    QSet<QByteArray> handled;
    qsizetype refusedHere = 0; // refused entries, which stay in the folder
    qint64 copyAllowance = limits.copiedBytes;
    for (;;) {
        const qsizetype room = std::max<qsizetype>(0, limits.entries - handled.size());
        Listing listing = entriesOf(folder.get(), handled, room);
        QList<QByteArray> &entries = listing.names;
        // The promised name first: a source that wrote it is done with that one file.
        if (const qsizetype at = entries.indexOf(promisedName); at > 0)
            entries.move(at, 0);
        Clock::time_point now = Clock::now();
        if (entries != lastEntries || listing.count != lastCount) {
            lastEntries = entries;
            lastCount = listing.count;
            lastChange = now;
        }
        // Past the bound nothing more is opened: what else the source writes is only counted.
        leftOut = std::max<qsizetype>(0, listing.count - refusedHere - (room > 0 ? entries.size() : 0));
        QList<QByteArray> unfinished;
        for (const QByteArray &name : std::as_const(entries)) {
            // Taken only as what is at that name: a link is never followed, a FIFO never
            // waited on, and the file read is the one checked.
            pelmora::UniqueFd file(
                ::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            struct stat st {};
            if (file.get() >= 0 && ::fstat(file.get(), &st) != 0)
                file.reset();
            if (const std::optional<QString> why = refusal(folder.get(), name, file.get(), st)) {
                handled.insert(name);
                ++refusedHere;
                refused.append({name, *why});
                continue;
            }
            const QByteArray state = QByteArray::number(qint64(st.st_size)) + '/'
                + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
            auto known = seen.find(name);
            if (known == seen.end() || known->first != state) {
                seen.insert(name, {state, now});
                lastChange = now;
            }
            const std::optional<bool> writing = isBeingWritten(file.get());
            // Without leases, a file that has not changed for a second counts as written.
            const bool complete = writing ? !*writing : now - seen.value(name).second >= std::chrono::seconds(1);
            if (!complete) {
                unfinished.append(name);
                continue;
            }
            // Each file keeps its own name until the end, where the one the drop's suggested
            // name belongs to takes it.
            const QString shownName = pelmora::pathFromNative(name);
            handled.insert(name);
            seen.remove(name);
            const auto path =
                TemporaryFileStorageService::adoptTempFile(folder.get(), name, file.get(), shownName, &copyAllowance, quit);
            if (!path) {
                ++refusedHere;
                refused.append({name, path.error() == TemporaryFileStorageService::AdoptFailure::tooLarge
                                          ? QStringLiteral("copying it would pass the %1 one drop may copy")
                                                .arg(gibibytes(limits.copiedBytes))
                                      : quit.stop_requested()
                                          ? QStringLiteral("the program quits, and the partial copy was removed")
                                          : QStringLiteral("it could not be moved to the shelf")});
                continue;
            }
            diag::plain(QStringLiteral("Moved file: ") + folderPath + QLatin1Char('/') + shownName
                        + QStringLiteral(" to ") + *path);
            if (name == promisedName)
                takenUnderPromisedName = taken.size();
            taken.append(*path);
        }

        // What is still to come is given up with one reason.
        const auto giveUp = [&](const QString &why) {
            for (const QByteArray &name : std::as_const(unfinished))
                refused.append({name, why});
            return finish(taken.isEmpty() && refused.isEmpty() && leftOut == 0 ? std::optional(why) : std::nullopt);
        };
        now = Clock::now();
        if (quit.stop_requested())
            return giveUp(QStringLiteral("the program quits before it was written"));
        // The promised name, and nothing else: the one file the source promised. A source
        // that writes several files under names of its own is done once what it wrote is
        // all taken (or past the bound) and nothing new has come for a while.
        if (!handled.isEmpty() && unfinished.isEmpty()
            && ((handled.size() == 1 && handled.contains(promisedName) && leftOut == 0)
                || now - lastChange >= wait.settle))
            return finish();
        if (now - lastChange >= wait.idle || now - start >= wait.total)
            return giveUp(entries.isEmpty() && handled.isEmpty() && leftOut == 0
                              ? QStringLiteral("its program never wrote it")
                              : QStringLiteral("its program never finished writing it"));
        // Quitting never waits for a program that has not written its file yet.
        if (pelmora::waitUnlessStopped(quit, wait.poll))
            return giveUp(QStringLiteral("the program quits before it was written"));
    }
}

int removeLeftoverFilePromises(const PromiseFoldersInUse &inUse)
{
    const std::optional<QString> base = TemporaryFileStorageService::temporaryBase();
    if (!base)
        return 0;
    const QString promises = *base + QLatin1Char('/') + QLatin1String(kFilePromisesFolderName);
    // Listed without following a link: the folder is ours only as a real folder of T.
    const pelmora::UniqueFd folder(
        ::open(QFile::encodeName(promises).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return 0;
    // A start looks at so many names at most; what is left past them goes at a later start.
    constexpr qsizetype kMostSwept = 10'000;
    QStringList names;
    const bool listed = forEachName(folder.get(), [&](const char *name) {
        names.append(QFile::decodeName(name));
        return names.size() < kMostSwept;
    });
    if (!listed)
        return 0;
    int removed = 0;
    int kept = 0;
    for (const QString &name : std::as_const(names)) {
        // Only the folders a drop makes (an upper-case UUID), and none still in use.
        const QUuid uuid = QUuid::fromString(name);
        if (uuid.isNull() || uuid.toString(QUuid::WithoutBraces).toUpper() != name)
            continue;
        if (inUse.holds(name))
            continue;
        if (TemporaryFileStorageService::removeTempFolder(promises + QLatin1Char('/') + name, inUse.quit()))
            ++removed;
        else
            ++kept;
    }
    if (removed > 0)
        diag::plain(QStringLiteral("Removed %1 folder(s) left behind by earlier drops").arg(removed));
    if (kept > 0)
        diag::warning(QStringLiteral("Could not remove %1 folder(s) left behind by earlier drops").arg(kept));
    return removed;
}

#include "shelf/ItemProviderLoaders.h"

#include "platform/Diagnostics.h"
#include "platform/FileReads.h"
#include "platform/NativePath.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/TemporaryFileStorageService.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>

#include <QStringDecoder>

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diag = pelmora::diag;

namespace {

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QUrl> convertToUrl(const LoadedItem &item, bool tryFileReference)
{
    if (const QUrl *url = std::get_if<QUrl>(&item))
        return *url;
    if (const QString *text = std::get_if<QString>(&item))
        return urlFromText(*text);
    if (const QByteArray *bytes = std::get_if<QByteArray>(&item)) {
        if (const std::optional<QString> text = decodeUtf8(*bytes)) {
            if (std::optional<QUrl> url = urlFromText(*text))
                return url;
        }
        if (!tryFileReference)
            return std::nullopt;
        auto resolved = BookmarkHelpers::resolve(*bytes);
        if (!resolved)
            return std::nullopt;
        return pelmora::fileUrl(resolved->path); // a refreshed reference is not kept here
    }
    return std::nullopt;
}

} // namespace

std::optional<QUrl> urlFromText(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!text.isEmpty() && url.isValid())
        return url;
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);
    return std::nullopt;
}

std::optional<QUrl> loadFileURL(const ItemProvider &provider, TypeIdentifier type)
{
    const auto item = provider.load(type);
    if (!item) {
        diag::failure(QStringLiteral("Error loading item for type ") + typeIdentifierText(type) + QStringLiteral(": ")
                      + item.error());
        return std::nullopt;
    }
    return convertToUrl(*item, true);
}

std::optional<QUrl> loadURL(const ItemProvider &provider, TypeIdentifier type)
{
    const auto item = provider.load(type);
    if (!item)
        return std::nullopt;
    return convertToUrl(*item, false);
}

namespace {

std::optional<QString> textOf(const LoadedItem &item)
{
    std::optional<QString> text;
    if (const QString *string = std::get_if<QString>(&item))
        text = *string;
    else if (const QByteArray *bytes = std::get_if<QByteArray>(&item))
        text = decodeUtf8(*bytes);
    // No text is not a text: a transfer that failed (a source that gave up on a huge text)
    // comes as none at all, and nothing is made of it.
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> loadText(const ItemProvider &provider, TypeIdentifier type)
{
    const auto item = provider.load(type);
    if (!item)
        return std::nullopt;
    return textOf(*item);
}

std::optional<QByteArray> loadData(ItemProvider &provider)
{
    diag::plain(QStringLiteral("Registered types: [") + provider.registeredTypeIdentifiers().join(QStringLiteral(", "))
                + QLatin1Char(']'));
    if (!provider.conformsTo(TypeIdentifier::data))
        return std::nullopt;
    const auto item = provider.load(TypeIdentifier::data);
    if (!item) {
        diag::plain(QStringLiteral("Error loading data for type ") + typeIdentifierText(TypeIdentifier::data)
                    + QStringLiteral(": ") + item.error());
        return std::nullopt;
    }
    if (const QByteArray *bytes = std::get_if<QByteArray>(&*item))
        return *bytes;
    return std::nullopt;
}

namespace {

QList<QByteArray> entriesOf(int folder)
{
    QList<QByteArray> names;
    pelmora::UniqueFd copy(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (copy.get() < 0)
        return names;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(copy.get()), ::closedir);
    if (!dir)
        return names;
    // The listing closes it from here on.
    (void)copy.release();
    while (const dirent *entry = ::readdir(dir.get()))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    std::sort(names.begin(), names.end());
    return names;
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

} // namespace

QList<QString> takePromisedFiles(ItemProvider &provider, const PromiseWait &wait)
{
    const std::optional<QString> promised = provider.promisedFile();
    if (!promised || !isFilePromise(QUrl::fromLocalFile(*promised)))
        return {};
    const qsizetype slash = promised->lastIndexOf(QLatin1Char('/'));
    const QString folderPath = promised->left(slash);
    const QByteArray promisedName = pelmora::nativePath(promised->mid(slash + 1));
    // Whatever happens, the promise's folder goes with all the source wrote into it.
    const auto cleanUp = qScopeGuard([&] { TemporaryFileStorageService::removeTempFolder(folderPath); });

    QList<QString> taken;
    // The refusals, said once the wait is over: each entry with why, for a line of its own
    // when the source wrote several.
    QList<std::pair<QByteArray, QString>> refused;
    const auto finish = [&](const std::optional<QString> &why = std::nullopt) {
        if (why)
            refused.append({QByteArray(), *why});
        const bool several = taken.size() + refused.size() > 1;
        for (const auto &[name, reason] : std::as_const(refused)) {
            const QString which = several && !name.isEmpty()
                ? QStringLiteral(" \"%1\"").arg(pelmora::pathFromNative(name))
                : QString();
            diag::plain(QStringLiteral("The promised file%1 was refused: %2").arg(which, reason));
            diag::failure(QStringLiteral("The dragged file%1 was not saved: %2").arg(which, reason));
        }
        if (several)
            diag::plain(QStringLiteral("Took %1 of the %2 entries the program of a drop wrote")
                            .arg(taken.size())
                            .arg(taken.size() + refused.size()));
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
    // Without leases: each file's size and time, and since when they have stayed so.
    QHash<QByteArray, std::pair<QByteArray, Clock::time_point>> seen;
    QList<QByteArray> handled; // entries taken (gone from the folder) or refused (left for the clean-up)
    for (;;) {
        QList<QByteArray> entries = entriesOf(folder.get());
        entries.removeIf([&](const QByteArray &name) { return handled.contains(name); });
        // The promised name first: a source that wrote it is done with that one file.
        if (const qsizetype at = entries.indexOf(promisedName); at > 0)
            entries.move(at, 0);
        Clock::time_point now = Clock::now();
        if (entries != lastEntries) {
            lastEntries = entries;
            lastChange = now;
        }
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
                handled.append(name);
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
            // The first file takes the name the drop suggested; any further one keeps its own.
            const QString shownName = pelmora::pathFromNative(name);
            std::optional<QString> storedName = taken.isEmpty() ? provider.suggestedName() : std::nullopt;
            if (!storedName && !(name == promisedName && shownName == u".dat"))
                storedName = shownName;
            if (taken.isEmpty() && !provider.suggestedName() && storedName)
                provider.setSuggestedName(*storedName);
            handled.append(name);
            const std::optional<QString> path =
                TemporaryFileStorageService::adoptTempFile(folder.get(), name, file.get(), storedName);
            if (!path) {
                refused.append({name, pelmora::fileReadsStopped()
                                          ? QStringLiteral("the program quits, and the partial copy was removed")
                                          : QStringLiteral("it could not be moved to the shelf")});
                continue;
            }
            diag::plain(QStringLiteral("Moved file: ") + folderPath + QLatin1Char('/') + shownName
                        + QStringLiteral(" to ") + *path);
            taken.append(*path);
        }

        // What is still to come is given up with one reason.
        const auto giveUp = [&](const QString &why) {
            for (const QByteArray &name : std::as_const(unfinished))
                refused.append({name, why});
            return finish(taken.isEmpty() && refused.isEmpty() ? std::optional(why) : std::nullopt);
        };
        now = Clock::now();
        if (pelmora::fileReadsStopped())
            return giveUp(QStringLiteral("the program quits before it was written"));
        // The promised name, and nothing else: the one file the source promised. A source
        // that writes several files under names of its own is done once what it wrote is
        // all taken and nothing new has come for a while.
        if (!handled.isEmpty() && unfinished.isEmpty()
            && ((handled.size() == 1 && handled.first() == promisedName) || now - lastChange >= wait.settle))
            return finish();
        if (now - lastChange >= wait.idle || now - start >= wait.total)
            return giveUp(entries.isEmpty() && handled.isEmpty() ? QStringLiteral("its program never wrote it")
                                                                 : QStringLiteral("its program never finished writing it"));
        // Quitting never waits for a program that has not written its file yet.
        if (pelmora::waitUnlessFileReadsStop(wait.poll))
            return giveUp(QStringLiteral("the program quits before it was written"));
    }
}

std::optional<QUrl> loadFileURL(const ItemProvider &provider)
{
    if (!provider.conformsTo(TypeIdentifier::fileURL))
        return std::nullopt;
    return loadFileURL(provider, TypeIdentifier::fileURL);
}

std::optional<QUrl> loadURL(const ItemProvider &provider)
{
    if (!provider.conformsTo(TypeIdentifier::url))
        return std::nullopt;
    std::optional<QUrl> url = loadURL(provider, TypeIdentifier::url);
    if (!url || url->scheme().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<std::variant<QString, QByteArray>> loadTextOrLargeText(const ItemProvider &provider)
{
    for (const TypeIdentifier type : {TypeIdentifier::utf8PlainText, TypeIdentifier::plainText}) {
        if (!provider.conformsTo(type))
            continue;
        const auto item = provider.load(type);
        if (!item)
            continue;
        if (const QByteArray *bytes = std::get_if<QByteArray>(&*item); bytes && bytes->size() > largeTextBytes) {
            if (QUtf8StringView(*bytes).isValidUtf8())
                return *bytes;
            continue;
        }
        if (const QString *text = std::get_if<QString>(&*item); text && text->size() > largeTextBytes / 3) {
            QByteArray bytes = text->toUtf8();
            if (bytes.size() > largeTextBytes)
                return bytes;
        }
        if (std::optional<QString> text = textOf(*item))
            return *text;
    }
    return std::nullopt;
}

std::optional<QString> loadText(const ItemProvider &provider)
{
    for (const TypeIdentifier type : {TypeIdentifier::utf8PlainText, TypeIdentifier::plainText}) {
        if (!provider.conformsTo(type))
            continue;
        if (std::optional<QString> text = loadText(provider, type))
            return text;
    }
    return std::nullopt;
}

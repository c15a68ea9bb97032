#include "shelf/ItemProviderLoaders.h"

#include "platform/Diagnostics.h"
#include "platform/FileReads.h"
#include "platform/NativePath.h"
#include "shelf/BookmarkHelpers.h"
#include "shelf/TemporaryFileStorageService.h"

#include <QFile>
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
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0)
        return names;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::fdopendir(copy), ::closedir);
    if (!dir) {
        ::close(copy);
        return names;
    }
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

// The island refused the file: the line says why, not that its program failed.
void refusePromise(const QString &why)
{
    diag::plain(QStringLiteral("The promised file was refused: ") + why);
    diag::failure(QStringLiteral("The dragged file was not saved: ") + why);
}

} // namespace

std::optional<QString> takePromisedFile(ItemProvider &provider, const PromiseWait &wait)
{
    const std::optional<QString> promised = provider.promisedFile();
    if (!promised || !isFilePromise(QUrl::fromLocalFile(*promised)))
        return std::nullopt;
    const qsizetype slash = promised->lastIndexOf(QLatin1Char('/'));
    const QString folderPath = promised->left(slash);
    const QByteArray promisedName = pelmora::nativePath(promised->mid(slash + 1));
    // Whatever happens, the promise's folder goes with all the source wrote into it.
    const auto cleanUp = qScopeGuard([&] { TemporaryFileStorageService::removeTempFolder(folderPath); });

    pelmora::UniqueFd folder(
        ::open(pelmora::nativePath(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        refusePromise(QStringLiteral("its folder is gone"));
        return std::nullopt;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastChange = start;
    QByteArray lastState;
    std::optional<Clock::time_point> quietSince;
    for (;;) {
        const QList<QByteArray> entries = entriesOf(folder.get());
        QByteArray state = entries.join('/');
        QByteArray chosen;
        if (entries.contains(promisedName))
            chosen = promisedName;
        else if (entries.size() == 1)
            chosen = entries.first();
        else if (entries.size() > 1) {
            refusePromise(QStringLiteral("its program wrote %1 entries").arg(entries.size()));
            return std::nullopt;
        }
        if (!chosen.isEmpty()) {
            // Taken only as what is at that name: a link is never followed, a FIFO never
            // waited on, and the file read is the one checked.
            pelmora::UniqueFd file(
                ::openat(folder.get(), chosen.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            struct stat st {};
            if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
                struct stat entry {};
                const bool there = ::fstatat(folder.get(), chosen.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
                refusePromise(!there                   ? QStringLiteral("it went away")
                                  : S_ISLNK(entry.st_mode) ? QStringLiteral("it is a symbolic link")
                                  : S_ISDIR(entry.st_mode) ? QStringLiteral("it is a folder")
                                  : S_ISREG(entry.st_mode) ? QStringLiteral("it is not a file of this user")
                                                           : QStringLiteral("it is not a regular file"));
                return std::nullopt;
            }
            state += '/' + QByteArray::number(qint64(st.st_size)) + '/'
                + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec));
            const std::optional<bool> writing = isBeingWritten(file.get());
            // Without leases, a file that has not changed for a second counts as written.
            const bool complete = writing ? !*writing
                                          : (state == lastState && quietSince
                                             && Clock::now() - *quietSince >= std::chrono::seconds(1));
            if (complete) {
                const QString name = pelmora::pathFromNative(chosen);
                if (!provider.suggestedName() && !(chosen == promisedName && name == u".dat"))
                    provider.setSuggestedName(name);
                std::optional<QString> taken =
                    TemporaryFileStorageService::adoptTempFile(folder.get(), chosen, file.get(), provider.suggestedName());
                if (!taken) {
                    refusePromise(pelmora::fileReadsStopped()
                                      ? QStringLiteral("the program quits, and the partial copy was removed")
                                      : QStringLiteral("it could not be moved to the shelf"));
                    return std::nullopt;
                }
                diag::plain(QStringLiteral("Moved file: ") + folderPath + QLatin1Char('/') + name
                            + QStringLiteral(" to ") + *taken);
                return taken;
            }
        }
        const Clock::time_point now = Clock::now();
        if (state != lastState) {
            lastState = state;
            lastChange = now;
            quietSince = now;
        }
        if (now - lastChange >= wait.idle || now - start >= wait.total) {
            refusePromise(entries.isEmpty() ? QStringLiteral("its program never wrote it")
                                            : QStringLiteral("its program never finished writing it"));
            return std::nullopt;
        }
        // Quitting never waits for a program that has not written its file yet.
        if (pelmora::waitUnlessFileReadsStop(wait.poll)) {
            refusePromise(QStringLiteral("the program quits before it was written"));
            return std::nullopt;
        }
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

/*
 * Holds the formats of one dropped thing and ties its promise folder's life to the provider's
 * copies. They share one pointer whose deleter removes the folder, while a mutex-guarded count by
 * folder name tells which folders are in use.
 */
#include "shelf/drop/ItemProvider.h"

#include "platform/FilePromises.h"
#include "shelf/drop/DropFormats.h"
#include "shelf/files/TemporaryFileStorageService.h"

namespace {

QString lastComponent(const QString &folder)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole string.
    return folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

void PromiseFoldersInUse::hold(const QString &folder)
{
    const QMutexLocker locker(&m_lock);
    ++m_names[lastComponent(folder)];
}

void PromiseFoldersInUse::release(const QString &folder)
{
    const QMutexLocker locker(&m_lock);
    const auto held = m_names.find(lastComponent(folder));
    // The entry must go at zero, because holds() looks only for the key, not at its count.
    if (held != m_names.end() && --*held <= 0)
        m_names.erase(held);
}

bool PromiseFoldersInUse::holds(const QString &name) const
{
    const QMutexLocker locker(&m_lock);
    return m_names.contains(name);
}

ItemProvider::ItemProvider(QList<std::pair<QString, QByteArray>> formats) : m_formats(std::move(formats))
{
    for (const auto &[name, bytes] : std::as_const(m_formats)) {
        if (splitMimeType(name).first != kSuggestedNameFormat)
            continue;
        // Trailing NULs are cut first, so a name made only of them counts as none.
        QByteArray suggested = bytes;
        while (suggested.endsWith('\0'))
            suggested.chop(1);
        if (!suggested.isEmpty())
            m_suggestedName = QString::fromUtf8(suggested);
        // Only the first suggested-name format counts, even when it is empty.
        break;
    }
}

std::shared_ptr<ItemProvider> ItemProvider::fromUriListEntry(const QByteArray &entry)
{
    return std::make_shared<ItemProvider>(QList<std::pair<QString, QByteArray>>{{kUriListFormat, entry + "\r\n"}});
}

QStringList ItemProvider::registeredTypeIdentifiers() const
{
    QStringList types;
    for (const auto &f : m_formats)
        types.append(f.first);
    // The promise has no entry in m_formats, so its type is added last.
    if (m_promisedFile)
        types.append(pelmora::FilePromises::promiseFormat());
    return types;
}

void ItemProvider::ownPromiseFolder(const QString &folder, std::shared_ptr<PromiseFoldersInUse> inUse)
{
    // Held before the deleter exists, so that each release has its hold.
    inUse->hold(folder);
    m_promiseFolder = std::shared_ptr<const QString>(new QString(folder), [inUse = std::move(inUse)](const QString *path) {
        // Removal comes before release: the name stays held until removeTempFolder returns.
        TemporaryFileStorageService::removeTempFolder(*path, inUse->quit());
        inUse->release(*path);
        delete path;
    });
}

bool isFilePromise(const QUrl &url)
{
    // Whole components are compared: "/tmp/file-promises/a" matches, "/tmp/my-file-promises/a"
    // doesn't.
    return url.isLocalFile()
        && url.toLocalFile().split(QLatin1Char('/')).contains(QLatin1String(kFilePromisesFolderName));
}

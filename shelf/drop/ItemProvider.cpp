#include "shelf/drop/ItemProvider.h"

#include "platform/Diagnostics.h"
#include "platform/DropTransfer.h"
#include "platform/FilePromises.h"
#include "platform/UniqueFd.h"
#include "shelf/files/TemporaryFileStorageService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QMutex>
#include <QScopeGuard>
#include <QHash>
#include <QStringDecoder>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kPlainText = QStringLiteral("text/plain");
const QString kSuggestedName = QStringLiteral("application/x-kde-suggestedfilename");

// A text type's lines end in CR LF in its canonical form, and GTK programs' drags send them so;
// the shelf keeps texts with this system's line feeds. A lone CR stays.
QByteArray withLineFeeds(const QByteArray &bytes)
{
    if (!bytes.contains("\r\n"))
        return bytes;
    return QByteArray(bytes).replace("\r\n", "\n");
}

// "text/plain; charset=\"UTF-8\"" -> ("text/plain", "utf-8")
std::pair<QString, QString> splitMimeType(const QString &format)
{
    const QStringList parts = format.split(QLatin1Char(';'));
    const QString base = parts.first().trimmed().toLower();
    QString charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString parameter = parts[i].trimmed();
        if (parameter.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
            charset = parameter.mid(8).trimmed().toLower();
            charset.remove(QLatin1Char('"'));
        }
    }
    return {base, charset};
}

bool isUtf8Text(const QString &format)
{
    const auto [base, charset] = splitMimeType(format);
    return base == kPlainText && (charset == u"utf-8" || charset == u"utf8");
}

// A text in a character set of its own (UTF-16 from some programs, Latin-1): text/plain with a
// charset that is not UTF-8.
bool isOtherCharsetText(const QString &format)
{
    const auto [base, charset] = splitMimeType(format);
    return base == kPlainText && !charset.isEmpty() && !isUtf8Text(format);
}

// Such a text decoded, with this system's line feeds; why not when its character set is not
// one the toolkit reads or the bytes are not in it.
std::expected<QString, QString> decodedText(const QString &format, const QByteArray &bytes)
{
    const QString charset = splitMimeType(format).second;
    QStringDecoder decoder(charset.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::unexpected(QStringLiteral("its character set \"%1\" is not one this program reads").arg(charset));
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::unexpected(QStringLiteral("it is not valid %1").arg(charset));
    while (text.endsWith(QChar(0)))
        text.chop(1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Formats that stand for a URL list, a text or the name, or that only the toolkits use
// among themselves: none of them is the dropped thing's own data.
bool isDataFormat(const QString &format)
{
    const QString base = splitMimeType(format).first;
    return base != kUriList && base != kPlainText && base != kSuggestedName && base != u"text/x-moz-url"
        && base != u"application/x-kde4-urilist" && !base.startsWith(QStringLiteral("application/x-qt-"))
        && !base.startsWith(QStringLiteral("x-special/")) && base != u"xdnddirectsave0";
}

bool isPromiseFormat(const QString &format)
{
    return format.compare(pelmora::FilePromises::promiseFormat(), Qt::CaseInsensitive) == 0;
}

// Whether the drop offers something the loaders take before data: a file, a URL or a text.
bool offersMoreThanData(const QStringList &formats)
{
    return std::any_of(formats.begin(), formats.end(), [](const QString &format) {
        const QString base = splitMimeType(format).first;
        return base == kUriList || base == kPlainText || base == u"text/x-moz-url";
    });
}

// The drop's formats (all but the promise: reading it is the request to write the file, and
// only its receiver may), copied out at once. A source may leave some unanswered: those the
// loaders take first are asked for first, and those that never came are named in one line.
// The formats keep the order they were offered in. Without `transfer`, through the toolkit.
QList<std::pair<QString, QByteArray>> readFormats(const QMimeData &mimeData, const QStringList &offered,
                                                  pelmora::DropTransfer *transfer)
{
    QList<std::pair<QString, QByteArray>> formats;
    if (!transfer) {
        for (const QString &name : offered)
            formats.append({name, mimeData.data(name)});
        return formats;
    }
    const auto rank = [](const QString &format) {
        const QString base = splitMimeType(format).first;
        return base == kUriList ? 0 : base == kPlainText ? 1 : base == kSuggestedName ? 2 : 3;
    };
    QStringList asked = offered;
    std::stable_sort(asked.begin(), asked.end(), [&](const QString &a, const QString &b) { return rank(a) < rank(b); });
    pelmora::DropTransfer::Read read = transfer->read(mimeData, asked);
    if (!read.unanswered.isEmpty())
        pelmora::diag::warning(QStringLiteral("A drop's program did not send %1 in time: the drop goes on without them")
                                   .arg(read.unanswered.join(QStringLiteral(", "))));
    for (const QString &name : offered)
        for (auto &format : read.formats)
            if (format.first == name)
                formats.append(std::move(format));
    return formats;
}

// Has the source of a promise-only drop write its file into a new folder of the promises'
// folder, then reads the drop's `offered` formats. The provider holds that file, or the
// source's bytes when it offers those instead; none when the source fails.
std::optional<std::shared_ptr<ItemProvider>> receivePromisedFile(pelmora::FilePromises &promises,
                                                                 const std::shared_ptr<PromiseFoldersInUse> &inUse,
                                                                 pelmora::DropTransfer *transfer,
                                                                 const QMimeData &mimeData,
                                                                 const QStringList &offered)
{
    const std::optional<QString> base = TemporaryFileStorageService::temporaryBase();
    if (!base)
        return std::nullopt;
    const QString folder = *base + QLatin1Char('/') + QLatin1String(kFilePromisesFolderName) + QLatin1Char('/')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    inUse->hold(folder);
    const auto notInUse = qScopeGuard([&] { inUse->release(folder); });
    if (!QDir().mkpath(folder)) {
        pelmora::diag::plain(QStringLiteral("Error: cannot create the folder for a dragged file"));
        return std::nullopt;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The source's name as one file name; a source that names nothing is stored like
    // nameless data.
    const std::optional<QString> promised = promises.promisedName(mimeData);
    QString name = promised ? QFileInfo(*promised).fileName() : QString();
    if (!TemporaryFileStorageService::isPlainFileName(name))
        name = QStringLiteral(".dat");
    const QString path = folder + QLatin1Char('/') + name;

    // Asked first: the answer is what the drop is about, and what is read next shares the
    // drop's time with it.
    const pelmora::FilePromises::Answer answer = promises.requestFile(mimeData, path);
    QList<std::pair<QString, QByteArray>> formats;
    if (answer == pelmora::FilePromises::Answer::saved || answer == pelmora::FilePromises::Answer::fallBack)
        formats = readFormats(mimeData, offered, transfer);
    if (answer == pelmora::FilePromises::Answer::saved) {
        // Archive managers answer first and extract once the drag is over: the file is
        // waited for where it is taken, off this thread.
        auto provider = std::make_shared<ItemProvider>(std::move(formats));
        provider->setPromisedFile(path);
        provider->ownPromiseFolder(folder, inUse); // in use until the provider goes
        return provider;
    }
    // Nothing of the promise is left behind: whatever the source wrote (a folder, a link:
    // as entries, never followed), and the folder.
    TemporaryFileStorageService::removeTempFolder(folder);
    if (answer == pelmora::FilePromises::Answer::fallBack) {
        auto provider = std::make_shared<ItemProvider>(std::move(formats));
        if (provider->conformsTo(TypeIdentifier::data)) {
            if (!provider->suggestedName() && name != u".dat")
                provider->setSuggestedName(name);
            return provider;
        }
    }
    pelmora::diag::failure(answer == pelmora::FilePromises::Answer::noAnswer
                               ? QStringLiteral("The dragged file was not saved: its program did not answer")
                               : QStringLiteral("The dragged file was not saved: its program reported an error"));
    return std::nullopt;
}

} // namespace

QString typeIdentifierText(TypeIdentifier type)
{
    switch (type) {
    case TypeIdentifier::fileURL:
        return QStringLiteral("public.file-url");
    case TypeIdentifier::url:
        return QStringLiteral("public.url");
    case TypeIdentifier::utf8PlainText:
        return QStringLiteral("public.utf8-plain-text");
    case TypeIdentifier::plainText:
        return QStringLiteral("public.plain-text");
    case TypeIdentifier::data:
        return QStringLiteral("public.data");
    case TypeIdentifier::item:
        return QStringLiteral("public.item");
    }
    return {};
}

QList<QByteArray> uriListEntries(const QByteArray &body)
{
    QList<QByteArray> entries;
    for (const QByteArray &line : body.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith('#'))
            entries.append(entry);
    }
    return entries;
}

ItemProvider::ItemProvider(QList<std::pair<QString, QByteArray>> formats) : m_formats(std::move(formats))
{
    if (const QByteArray *name = format(kSuggestedName)) {
        QByteArray bytes = *name;
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        if (!bytes.isEmpty())
            m_suggestedName = QString::fromUtf8(bytes);
    }
}

std::shared_ptr<ItemProvider> ItemProvider::fromUriListEntry(const QByteArray &entry)
{
    return std::make_shared<ItemProvider>(QList<std::pair<QString, QByteArray>>{{kUriList, entry + "\r\n"}});
}

const QByteArray *ItemProvider::format(const QString &mimeType) const
{
    for (const auto &[name, bytes] : m_formats) {
        if (splitMimeType(name).first == mimeType)
            return &bytes;
    }
    return nullptr;
}

std::optional<QByteArray> ItemProvider::uriListEntry() const
{
    const QByteArray *list = format(kUriList);
    if (!list)
        return std::nullopt;
    const QList<QByteArray> entries = uriListEntries(*list);
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first();
}

const QByteArray *ItemProvider::dataFormat() const
{
    // The chosen entry's own bytes: a name as offered ("Image/PNG", "text/html;charset=utf-8")
    // is not the base that format() looks for.
    for (const auto &[name, bytes] : m_formats) {
        if (isDataFormat(name))
            return &bytes;
    }
    return nullptr;
}

namespace {

QString lastComponent(const QString &folder)
{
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
    if (held != m_names.end() && --*held <= 0)
        m_names.erase(held);
}

bool PromiseFoldersInUse::holds(const QString &name) const
{
    const QMutexLocker locker(&m_lock);
    return m_names.contains(name);
}

void ItemProvider::ownPromiseFolder(const QString &folder, std::shared_ptr<PromiseFoldersInUse> inUse)
{
    inUse->hold(folder);
    m_promiseFolder = std::shared_ptr<const QString>(new QString(folder), [inUse = std::move(inUse)](const QString *path) {
        TemporaryFileStorageService::removeTempFolder(*path);
        inUse->release(*path);
        delete path;
    });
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
    QStringList names;
    {
        pelmora::UniqueFd copy(::dup(folder.get()));
        std::unique_ptr<DIR, int (*)(DIR *)> dir(copy.get() < 0 ? nullptr : ::fdopendir(copy.get()), ::closedir);
        if (!dir)
            return 0;
        // The listing closes it from here on.
        (void)copy.release();
        while (const dirent *entry = ::readdir(dir.get()))
            names.append(QFile::decodeName(entry->d_name));
    }
    int removed = 0;
    int kept = 0;
    for (const QString &name : std::as_const(names)) {
        // Only the folders a drop makes (an upper-case UUID), and none still in use.
        const QUuid uuid = QUuid::fromString(name);
        if (uuid.isNull() || uuid.toString(QUuid::WithoutBraces).toUpper() != name)
            continue;
        if (inUse.holds(name))
            continue;
        if (TemporaryFileStorageService::removeTempFolder(promises + QLatin1Char('/') + name))
            ++removed;
        else
            ++kept;
    }
    if (removed > 0)
        pelmora::diag::plain(QStringLiteral("Removed %1 folder(s) left behind by earlier drops").arg(removed));
    if (kept > 0)
        pelmora::diag::warning(QStringLiteral("Could not remove %1 folder(s) left behind by earlier drops").arg(kept));
    return removed;
}

bool isFilePromise(const QUrl &url)
{
    return url.isLocalFile()
        && url.toLocalFile().split(QLatin1Char('/')).contains(QLatin1String(kFilePromisesFolderName));
}

bool ItemProvider::conformsTo(TypeIdentifier type) const
{
    if (m_promisedFile && (type == TypeIdentifier::data || type == TypeIdentifier::item))
        return true;
    switch (type) {
    case TypeIdentifier::fileURL: {
        const std::optional<QByteArray> entry = uriListEntry();
        return entry && QUrl::fromEncoded(*entry).scheme() == u"file";
    }
    case TypeIdentifier::url:
        return uriListEntry().has_value();
    case TypeIdentifier::utf8PlainText:
        return std::any_of(m_formats.begin(), m_formats.end(), [](const auto &f) { return isUtf8Text(f.first); });
    case TypeIdentifier::plainText:
        // UTF-8 text is plain text too, and so is a text in another character set.
        return std::any_of(m_formats.begin(), m_formats.end(),
                           [](const auto &f) { return splitMimeType(f.first).first == kPlainText; });
    case TypeIdentifier::data:
        return dataFormat() != nullptr;
    case TypeIdentifier::item:
        return !m_formats.isEmpty();
    }
    return false;
}

std::expected<LoadedItem, QString> ItemProvider::load(TypeIdentifier type) const
{
    // Everything is an item: a provider that holds nothing simply has nothing to give. (An
    // empty answer is made in place: moved in, the sanitized build's compiler takes it for
    // maybe uninitialized.)
    if (type == TypeIdentifier::item && m_formats.isEmpty() && !m_promisedFile)
        return std::expected<LoadedItem, QString>(std::in_place);
    // The promised file stands for the data: its URL, which the data loader reads.
    if (m_promisedFile && (type == TypeIdentifier::data || type == TypeIdentifier::item))
        return LoadedItem(QUrl::fromLocalFile(*m_promisedFile));
    if (!conformsTo(type))
        return std::unexpected(QStringLiteral("The item does not offer %1.").arg(typeIdentifierText(type)));
    switch (type) {
    case TypeIdentifier::fileURL:
    case TypeIdentifier::url:
        return LoadedItem(*uriListEntry());
    case TypeIdentifier::utf8PlainText:
    case TypeIdentifier::plainText:
        // Exact text/plain first for plain text; the UTF-8 form serves both.
        if (type == TypeIdentifier::plainText) {
            for (const auto &[name, bytes] : m_formats) {
                if (name.trimmed().toLower() == kPlainText)
                    return LoadedItem(withLineFeeds(bytes));
            }
        }
        for (const auto &[name, bytes] : m_formats) {
            if (isUtf8Text(name))
                return LoadedItem(withLineFeeds(bytes));
        }
        if (type == TypeIdentifier::plainText) {
            for (const auto &[name, bytes] : m_formats) {
                if (!isOtherCharsetText(name))
                    continue;
                std::expected<QString, QString> text = decodedText(name, bytes);
                if (!text)
                    return std::unexpected(text.error());
                return LoadedItem(std::move(*text));
            }
        }
        return std::expected<LoadedItem, QString>(std::in_place);
    case TypeIdentifier::data:
        return LoadedItem(*dataFormat());
    case TypeIdentifier::item:
        if (const std::optional<QByteArray> entry = uriListEntry())
            return LoadedItem(*entry);
        return LoadedItem(m_formats.first().second);
    }
    return std::expected<LoadedItem, QString>(std::in_place);
}

QStringList ItemProvider::registeredTypeIdentifiers() const
{
    QStringList types;
    for (const auto &f : m_formats)
        types.append(f.first);
    if (m_promisedFile)
        types.append(pelmora::FilePromises::promiseFormat());
    return types;
}

QList<std::shared_ptr<ItemProvider>> itemProvidersFromMimeData(const QMimeData &mimeData, pelmora::FilePromises *promises,
                                                               std::shared_ptr<PromiseFoldersInUse> inUse,
                                                               pelmora::DropTransfer *transfer)
{
    QStringList offered = mimeData.formats();
    offered.removeIf(isPromiseFormat);
    QList<std::shared_ptr<ItemProvider>> providers;
    if (promises && inUse && pelmora::FilePromises::isPromise(mimeData) && !offersMoreThanData(offered)) {
        if (auto provider = receivePromisedFile(*promises, inUse, transfer, mimeData, offered))
            providers.append(std::move(*provider));
        return providers;
    }

    QList<std::pair<QString, QByteArray>> formats = readFormats(mimeData, offered, transfer);
    for (const auto &[name, bytes] : formats) {
        if (splitMimeType(name).first != kUriList)
            continue;
        const QList<QByteArray> entries = uriListEntries(bytes);
        if (entries.size() > 1) {
            // Several files or links: each is a dropped thing of its own.
            for (const QByteArray &entry : entries)
                providers.append(ItemProvider::fromUriListEntry(entry));
            return providers;
        }
        break;
    }
    if (!formats.isEmpty())
        providers.append(std::make_shared<ItemProvider>(std::move(formats)));
    return providers;
}

#include "shelf/drop/ItemProvidersFromMimeData.h"

#include "platform/Diagnostics.h"
#include "platform/DropTransfer.h"
#include "platform/FilePromises.h"
#include "shelf/drop/DropFormats.h"
#include "shelf/files/TemporaryFileStorageService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>

namespace {

bool isPromiseFormat(const QString &format)
{
    return format.compare(pelmora::FilePromises::promiseFormat(), Qt::CaseInsensitive) == 0;
}

// Whether the drop offers something the loaders take before data: a file, a URL or a text.
bool offersMoreThanData(const QStringList &formats)
{
    return std::any_of(formats.begin(), formats.end(), [](const QString &format) {
        const QString base = splitMimeType(format).first;
        return base == kUriListFormat || base == kPlainTextFormat || base == u"text/x-moz-url";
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
        return base == kUriListFormat ? 0 : base == kPlainTextFormat ? 1 : base == kSuggestedNameFormat ? 2 : 3;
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
    TemporaryFileStorageService::removeTempFolder(folder, inUse->quit());
    if (answer == pelmora::FilePromises::Answer::fallBack
        && std::any_of(formats.cbegin(), formats.cend(), [](const auto &f) { return isDataFormat(f.first); })) {
        auto provider = std::make_shared<ItemProvider>(std::move(formats));
        if (!provider->suggestedName() && name != u".dat")
            provider->setSuggestedName(name);
        return provider;
    }
    pelmora::diag::failure(answer == pelmora::FilePromises::Answer::noAnswer
                               ? QStringLiteral("The dragged file was not saved: its program did not answer")
                               : QStringLiteral("The dragged file was not saved: its program reported an error"));
    return std::nullopt;
}

} // namespace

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
        if (splitMimeType(name).first != kUriListFormat)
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

// A drop as another program offers it: any format names with any bytes. The input is a run
// of formats, each a length byte and that many bytes of name, then a length byte and that
// many bytes of data (a length past the end takes what is left). Whatever the drop holds, the
// import ends with at most one item per provider; a drop that offers nothing but data gives
// a temporary file holding the first data format's bytes; and removing the temporary items
// leaves nothing of theirs behind.

#include "fuzz/FuzzFolder.h"
#include "platform/Diagnostics.h"
#include "shelf/drop/ItemProvidersFromMimeData.h"
#include "shelf/drop/ShelfDropImporter.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/items/TemporaryItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>

#include <cstdlib>

namespace {

FuzzFolder *folder;
QString base;

// The formats of the input, in order: (name, bytes).
QList<std::pair<QString, QByteArray>> formatsOf(const uint8_t *data, size_t size)
{
    QList<std::pair<QString, QByteArray>> formats;
    size_t at = 0;
    const auto take = [&] {
        const size_t wanted = at < size ? data[at++] : 0;
        const size_t length = std::min(wanted, size - at);
        QByteArray bytes(reinterpret_cast<const char *>(data + at), qsizetype(length));
        at += length;
        return bytes;
    };
    while (at < size) {
        const QString name = QString::fromUtf8(take());
        formats.append({name, take()});
    }
    return formats;
}

bool offersOnlyData(const QMimeData &drop)
{
    for (const QString &format : drop.formats()) {
        const QString base = format.split(u';').first().trimmed().toLower();
        if (base == u"text/uri-list" || base == u"text/plain" || base == u"text/x-moz-url"
            || base == u"application/x-kde-suggestedfilename" || base == u"application/x-kde4-urilist"
            || base.startsWith(u"application/x-qt-") || base.startsWith(u"x-special/") || base == u"xdnddirectsave0")
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static FuzzFolder made; // removed with its files when the run ends
    folder = &made;
    // The temporary files go to a folder of the run's own.
    qputenv("TMPDIR", QFile::encodeName(made.path()));
    pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    const std::optional<QString> temporary = TemporaryFileStorageService::temporaryBase();
    if (!temporary)
        qFatal("no private temporary folder");
    base = *temporary;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QMimeData drop;
    for (const auto &[name, bytes] : formatsOf(data, size))
        drop.setData(name, bytes);

    const QList<std::shared_ptr<ItemProvider>> providers = itemProvidersFromMimeData(drop, nullptr);
    const QList<ShelfItem> items = ShelfDropImporter::importItems(providers);
    if (items.size() > providers.size())
        std::abort();

    const QStringList formats = drop.formats();
    const bool dataOnly = !formats.isEmpty() && offersOnlyData(drop);
    if (dataOnly && (items.size() != 1 || !items.first().isTemporary))
        std::abort();
    for (const ShelfItem &item : items) {
        if (!item.isTemporary)
            continue;
        const QByteArray *reference = item.kind.bookmark();
        if (!reference)
            std::abort();
        const auto resolved = BookmarkHelpers::resolve(*reference);
        if (!resolved || !resolved->path.startsWith(base + u'/'))
            std::abort();
        if (dataOnly) {
            QFile file(resolved->path);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != drop.data(formats.first()))
                std::abort();
        }
        cleanupTemporaryFile(item);
    }
    if (!QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
        std::abort();
    return 0;
}

// The shelf's items.json as it may be found at start: cut short, damaged or made by hand.
// Whatever it holds, loading ends with the items that could be read; saving those and
// loading again gives the same items, from a file that reads cleanly.

#include "fuzz/FuzzFolder.h"
#include "platform/Diagnostics.h"
#include "shelf/items/ShelfPersistenceService.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <cstdlib>

namespace {

FuzzFolder *folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static FuzzFolder made; // removed with its files when the run ends
    folder = &made;
    pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    folder->empty();
    folder->write(QString::fromLatin1(ShelfPersistenceService::kFileName), reinterpret_cast<const char *>(data), size);

    QList<ShelfItem> items;
    {
        ShelfPersistenceService store(folder->path());
        store.setClock([] { return QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc()); });
        items = store.load();
        if (store.isWriteProtected())
            std::abort(); // a plain file of ours is always readable
        store.save(items);
    }
    ShelfPersistenceService again(folder->path());
    const QList<ShelfItem> reread = again.load();
    if (reread != items || again.needsRewrite())
        std::abort();
    return 0;
}

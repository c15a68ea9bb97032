// The save that follows one change of the shelf: a drop (one file item added) and a removal
// (one item taken out of the middle), on a long shelf beside a small one, interleaved turn by
// turn in one run. Each save is timed whole (encoding, the atomic write with its fsync, the
// rename) as wall time and as CPU time. Prints medians and the long shelf's ratio to the small.
//
//   bench-shelf-save-after-change [turns] [long shelf's items] [folder on the disk to test]
#include "FilledShelf.h"
#include "ProcessCost.h"
#include "platform/Diagnostics.h"
#include "shelf/items/ShelfPersistenceService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct QuietLines {
    pelmora::diag::Sink previous = pelmora::diag::setSink([](const QString &, pelmora::diag::Level) {});
    ~QuietLines() { pelmora::diag::setSink(std::move(previous)); }
};

struct Cost {
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
};

// One shelf with its store, saved once as the program does at start.
struct Shelf {
    Shelf(const QString &parent, qsizetype count, const QList<QByteArray> &references)
        : dir(parent + QStringLiteral("/shelf-XXXXXX"))
        , store(dir.path())
        , items(makeFilledShelf(count, references))
        , references(references)
    {
        store.save(items);
    }

    void timedSave(Cost &cost)
    {
        QElapsedTimer wall;
        const double cpu = processCpuMs();
        wall.start();
        store.save(items);
        cost.wallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
        cost.cpuMs.push_back(processCpuMs() - cpu);
    }

    // A file dropped at the end, saved; taken off again untimed, so that the next turn starts
    // from a shelf of the same length.
    void drop(Cost &cost)
    {
        items.append({QUuid::createUuid(), ShelfItemKind::file(references[++next % references.size()]), false});
        timedSave(cost);
        items.removeLast();
        store.save(items);
    }

    // An item taken out of the middle, saved; one put back untimed in its place.
    void remove(Cost &cost)
    {
        const qsizetype at = items.size() / 2;
        items.removeAt(at);
        timedSave(cost);
        items.insert(at, {QUuid::createUuid(), ShelfItemKind::text(QStringLiteral("put back %1").arg(++next)), false});
        store.save(items);
    }

    QTemporaryDir dir;
    ShelfPersistenceService store;
    QList<ShelfItem> items;
    QList<QByteArray> references;
    qsizetype next = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QuietLines quiet;
    const int turns = argc > 1 ? std::atoi(argv[1]) : 41;
    const qsizetype longCount = argc > 2 ? std::atoi(argv[2]) : 10'000;
    const qsizetype smallCount = 10;
    QTemporaryDir scratch;
    const QString parent = argc > 3 ? QString::fromLocal8Bit(argv[3]) : scratch.path();

    QTemporaryDir files;
    const QList<QByteArray> references =
        makeFileReferences(files.path(), QStringLiteral("dropped file number %1.pdf"), 256);
    Shelf small(parent, smallCount, references);
    Shelf large(parent, longCount, references);

    Cost smallDrop, largeDrop, smallRemoval, largeRemoval;
    for (int turn = 0; turn < turns; ++turn) {
        small.drop(smallDrop);
        large.drop(largeDrop);
        small.remove(smallRemoval);
        large.remove(largeRemoval);
    }

    const qint64 fileBytes = QFile(large.store.filePath()).size();
    std::printf("save after one change, medians of %d turns; the long shelf's file is %lld bytes\n", turns,
                static_cast<long long>(fileBytes));
    std::printf("%-10s %14s %14s %8s   %14s %14s %8s\n", "", "small wall ms", "long wall ms", "ratio", "small CPU ms",
                "long CPU ms", "ratio");
    const auto row = [](const char *name, const Cost &a, const Cost &b) {
        const double aw = median(a.wallMs), bw = median(b.wallMs), ac = median(a.cpuMs), bc = median(b.cpuMs);
        std::printf("%-10s %14.2f %14.2f %7.2fx   %14.2f %14.2f %7.2fx\n", name, aw, bw, bw / aw, ac, bc, bc / ac);
    };
    std::printf("(small: %lld items, long: %lld items)\n", static_cast<long long>(smallCount), static_cast<long long>(longCount));
    row("drop", smallDrop, largeDrop);
    row("removal", smallRemoval, largeRemoval);

    // The first drop saved after a start: the long shelf read as the program reads it (on the
    // store's thread, which then encodes the list while the user has not changed anything
    // yet), beside a store that has only read the file (every item is encoded at that save,
    // as every first save did before the store kept items' bytes).
    Cost afterRead, afterStart;
    for (int turn = 0; turn < std::max(5, turns / 4); ++turn) {
        for (const bool atStart : {false, true}) {
            ShelfPersistenceService store(large.dir.path());
            QList<ShelfItem> items = atStart ? store.loadInBackground().result() : store.load();
            store.flush();
            items.append({QUuid::createUuid(), ShelfItemKind::file(references[0]), false});
            QElapsedTimer wall;
            const double cpu = processCpuMs();
            wall.start();
            store.save(items);
            Cost &cost = atStart ? afterStart : afterRead;
            cost.wallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
            cost.cpuMs.push_back(processCpuMs() - cpu);
            items.removeLast();
            store.save(items);
        }
    }
    std::printf("\nthe long shelf's first drop saved after a start, medians of %d turns:\n", std::max(5, turns / 4));
    std::printf("%-10s %14s %14s %8s   %14s %14s %8s\n", "", "read wall ms", "start wall ms", "ratio", "read CPU ms",
                "start CPU ms", "ratio");
    row("1st drop", afterRead, afterStart);
    return 0;
}

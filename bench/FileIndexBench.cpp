// The file index's memory: the index built over a folder (the whole disk by default) on its
// own thread, as the System tab builds it, then the resident memory it added per entry, its
// inotify watches, its own count of the bytes it holds, and what stays once it is let go.
// Each run is a fresh process's figure beside an anchor in the same run: the resident
// memory of the same number of bare 16-byte heap blocks (a name pointer and a parent, the
// least a tree of names can hold per entry besides the names themselves).
//
//   bench-file-index [folder] [runs]
#include "ProcessCost.h"
#include "hub/FileIndex.h"
#include "platform/HeapPolicy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

struct IndexFigures {
    double bytesPerEntry = 0;
    double heldPerEntry = 0;
    double anchorPerEntry = 0;
    double entries = 0;
    double watches = 0;
    double watchesAfterRelease = 0;
    double seconds = 0;
    double releasedMiB = 0;
};

template<class F>
auto onThread(QObject *object, F f)
{
    decltype(f()) result{};
    QMetaObject::invokeMethod(object, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

IndexFigures measure(const QString &root)
{
    IndexFigures out;
    QThread thread;
    auto *index = new hub::FileIndex(nullptr, std::chrono::milliseconds(250));
    index->moveToThread(&thread);
    thread.start();
    bool done = false;
    QObject receiver;
    QObject::connect(index, &hub::FileIndex::answered, &receiver,
                     [&](quint64, const QByteArrayList &, bool complete) { done = done || complete; });
    index->setPaused(false);
    onThread(index, [] { return 0; });
    malloc_trim(0);
    const double before = residentMiB();
    QElapsedTimer timer;
    timer.start();
    index->setRoots({root});
    index->setQuery(hub::IndexQuery{1, QStringLiteral("no-such-name-anywhere"), false, 10});
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    out.seconds = timer.elapsed() / 1000.0;
    const double after = residentMiB();
    out.entries = double(onThread(index, [&] { return index->liveEntryCount(); }));
    out.watches = double(onThread(index, [&] { return index->watchCount(); }));
    out.heldPerEntry = double(onThread(index, [&] { return index->heldBytes(); })) / out.entries;
    out.bytesPerEntry = (after - before) * (1 << 20) / out.entries;

    index->release();
    onThread(index, [] { return 0; });
    malloc_trim(0);
    out.watchesAfterRelease = double(onThread(index, [&] { return index->watchCount(); }));
    out.releasedMiB = residentMiB() - before;

    index->abort();
    thread.quit();
    thread.wait();
    delete index;

    // The anchor: as many bare 16-byte blocks.
    malloc_trim(0);
    const double anchorBefore = residentMiB();
    {
        std::vector<std::unique_ptr<std::pair<void *, long>>> blocks;
        blocks.reserve(size_t(out.entries));
        for (size_t i = 0; i < size_t(out.entries); ++i)
            blocks.push_back(std::make_unique<std::pair<void *, long>>(nullptr, long(i)));
        out.anchorPerEntry = (residentMiB() - anchorBefore) * (1 << 20) / out.entries;
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program runs (see shell/main.cpp).
    pelmora::giveLargeBlocksTheirOwnPages();
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    std::vector<IndexFigures> all;
    for (int run = 0; run < runs; ++run) {
        // Each run in a fresh process: the heap of one does not lend itself to the next.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            QCoreApplication app(argc, argv);
            const IndexFigures f = measure(root);
            (void)!::write(pipeFds[1], &f, sizeof f);
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        IndexFigures f;
        const bool ok = ::read(pipeFds[0], &f, sizeof f) == ssize_t(sizeof f);
        ::close(pipeFds[0]);
        ::waitpid(child, nullptr, 0);
        if (!ok)
            return 1;
        std::printf("run %d: %.0f entries, %.0f watches, %.1f s to build, %.1f B resident per entry (held %.1f B), "
                    "anchor %.1f B; after release %.0f watches, %+.1f MiB\n",
                    run + 1, f.entries, f.watches, f.seconds, f.bytesPerEntry, f.heldPerEntry, f.anchorPerEntry,
                    f.watchesAfterRelease, f.releasedMiB);
        all.push_back(f);
    }
    const auto med = [&](double IndexFigures::*field) {
        std::vector<double> v;
        for (const IndexFigures &f : all)
            v.push_back(f.*field);
        return median(v);
    };
    std::printf("median: %.1f B resident per entry (%.2fx the anchor's %.1f B), %.1f B held, %.0f watches; "
                "after release %.0f watches, %+.1f MiB\n",
                med(&IndexFigures::bytesPerEntry), med(&IndexFigures::bytesPerEntry) / med(&IndexFigures::anchorPerEntry),
                med(&IndexFigures::anchorPerEntry), med(&IndexFigures::heldPerEntry), med(&IndexFigures::watches),
                med(&IndexFigures::watchesAfterRelease), med(&IndexFigures::releasedMiB));
    return 0;
}

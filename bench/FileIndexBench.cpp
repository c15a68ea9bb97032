// The file index's memory: the index built over a folder (the whole disk by default) on its
// own thread, as the System tab builds it, then the resident memory it added per entry, its
// inotify watches, its own count of the bytes it holds, and what stays once it is let go.
// Each run is a fresh process's figure beside an anchor in the same run: the resident
// memory of the same number of bare 16-byte heap blocks (a name pointer and a parent, the
// least a tree of names can hold per entry besides the names themselves). Beside it, the
// first look's CPU per 100,000 entries next to `find` listing the same tree with each
// name's time, and the cost of a later showing (the index paused and resumed: the folders
// without a watch looked at again) with the records it added.
//
//   bench-file-index [folder] [runs] [watches]
//
// `watches` stands in for the system's inotify watch limit (of which the index takes a
// quarter), to see a tree with more folders than watches.
#include "ProcessCost.h"
#include "hub/FileIndex.h"
#include "platform/HeapPolicy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>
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
    double cpuPer100k = 0;   // the first look's CPU (ms) per 100,000 entries
    double showingCpuMs = 0; // CPU of one later showing (a pause and a resume)
    double showingRecords = 0; // records the later showing added
    double anchorCpuPer100k = 0; // `find` over the same tree, CPU per 100,000 lines
};

template<class F>
auto onThread(QObject *object, F f)
{
    decltype(f()) result{};
    QMetaObject::invokeMethod(object, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

IndexFigures measure(const QString &root, int watchLimit)
{
    IndexFigures out;
    QThread thread;
    IndexOptions options;
    QTemporaryDir limits;
    if (watchLimit > 0) {
        QFile file(limits.filePath(QStringLiteral("max_user_watches")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(watchLimit) + '\n');
        options.maxUserWatches = file.fileName();
    }
    auto *index = new FileIndex(nullptr, std::chrono::milliseconds(250), options);
    index->moveToThread(&thread);
    thread.start();
    bool done = false;
    QObject receiver;
    QObject::connect(index, &FileIndex::answered, &receiver,
                     [&](quint64, const QByteArrayList &, bool complete) { done = done || complete; });
    index->setPaused(false);
    onThread(index, [] { return 0; });
    malloc_trim(0);
    const double before = residentMiB();
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = processCpuMs();
    index->setRoots({root});
    index->setQuery(IndexQuery{1, QStringLiteral("no-such-name-anywhere"), false, 10});
    // Waits without spinning: the process's CPU time is the index's.
    if (!done) {
        QEventLoop loop;
        QObject::connect(index, &FileIndex::answered, &loop,
                         [&](quint64, const QByteArrayList &, bool complete) {
                             if (complete)
                                 loop.quit();
                         });
        if (!done)
            loop.exec();
    }
    out.seconds = timer.elapsed() / 1000.0;
    const double firstLookCpu = processCpuMs() - cpu0;
    const double after = residentMiB();
    out.entries = double(onThread(index, [&] { return index->liveEntryCount(); }));
    out.cpuPer100k = firstLookCpu * 1e5 / std::max(1.0, out.entries);
    // A later showing: the tab hidden and shown again.
    const double records = double(onThread(index, [&] { return index->recordCount(); }));
    const double cpu1 = processCpuMs();
    index->setPaused(true);
    index->setPaused(false);
    onThread(index, [] { return 0; });
    out.showingCpuMs = processCpuMs() - cpu1;
    out.showingRecords = double(onThread(index, [&] { return index->recordCount(); })) - records;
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
    // The CPU anchor: `find` listing the same tree (its own and its children's CPU).
    {
        rusage before{}, after{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        QProcess find;
        find.setStandardOutputFile(QProcess::nullDevice());
        find.start(QStringLiteral("find"), {root, QStringLiteral("-xdev"), QStringLiteral("-printf"), QStringLiteral("%A@ %f\n")});
        find.waitForFinished(-1);
        ::getrusage(RUSAGE_CHILDREN, &after);
        const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        const double cpu = ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
        out.anchorCpuPer100k = cpu * 1e5 / std::max(1.0, out.entries);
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
            const IndexFigures f = measure(root, argc > 3 ? atoi(argv[3]) : 0);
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
                    "anchor %.1f B; first look %.0f ms CPU per 100,000 entries (find: %.0f ms); a later showing "
                    "%.1f ms CPU, %+.0f records; after release %.0f watches, %+.1f MiB\n",
                    run + 1, f.entries, f.watches, f.seconds, f.bytesPerEntry, f.heldPerEntry, f.anchorPerEntry,
                    f.cpuPer100k, f.anchorCpuPer100k, f.showingCpuMs, f.showingRecords, f.watchesAfterRelease,
                    f.releasedMiB);
        all.push_back(f);
    }
    const auto med = [&](double IndexFigures::*field) {
        std::vector<double> v;
        for (const IndexFigures &f : all)
            v.push_back(f.*field);
        return median(v);
    };
    std::printf("median: %.1f B resident per entry (%.2fx the anchor's %.1f B), %.1f B held, %.0f watches; "
                "first look %.0f ms CPU per 100,000 entries (%.2fx find's %.0f ms); a later showing %.1f ms CPU, "
                "%+.0f records; after release %.0f watches, %+.1f MiB\n",
                med(&IndexFigures::bytesPerEntry), med(&IndexFigures::bytesPerEntry) / med(&IndexFigures::anchorPerEntry),
                med(&IndexFigures::anchorPerEntry), med(&IndexFigures::heldPerEntry), med(&IndexFigures::watches),
                med(&IndexFigures::cpuPer100k), med(&IndexFigures::cpuPer100k) / med(&IndexFigures::anchorCpuPer100k),
                med(&IndexFigures::anchorCpuPer100k), med(&IndexFigures::showingCpuMs),
                med(&IndexFigures::showingRecords), med(&IndexFigures::watchesAfterRelease),
                med(&IndexFigures::releasedMiB));
    return 0;
}

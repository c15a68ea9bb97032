#pragma once

#include "platform/UniqueFd.h"

#include <QByteArrayList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QSocketNotifier;
class QTimer;
struct stat;

// What the index reads names and mounts by.
namespace FileIndexing {

// Memory of pages of its own, mapped for each block and unmapped when it is freed: what the
// index holds goes back to the system with it, however small each column (the heap of the
// index's thread would keep it).
template <typename T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U>
    PageAllocator(const PageAllocator<U> &) {}
    T *allocate(size_t n);
    void deallocate(T *p, size_t n);
    bool operator==(const PageAllocator &) const { return true; }
};
template <typename T>
using PagedVector = std::vector<T, PageAllocator<T>>;

// A name folded for matching: decomposed, without its combining marks, case-folded
// ("Crème" and "CREME" both give "creme"). UTF-8.
std::string foldName(const QString &name);

// /proc, /sys, /dev, /run and what lies in them: never indexed.
bool isSkippedFolder(const QString &path);

// File systems of other machines, FUSE (sshfs and the like) and automount points: a walk
// does not enter them unless the user named the folder itself. Block-device FUSE
// ("fuseblk") is a local disk and stays.
bool isNetworkFileSystem(std::string_view type);
// The mount points of such file systems in a mount table in the form of /proc/self/mountinfo.
QStringList networkMountPoints(const QString &mountInfo);

// Horizontal whitespace: spaces, tabs and the other space separators, not line breaks.
inline bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace FileIndexing

// What a search asks of the index.
struct IndexQuery {
    quint64 generation = 0;
    QString text;     // trimmed, not empty
    bool fuzzy = false;
    int limit = 50;
};

// What the index takes from the system, and where it reads what the system allows.
struct IndexOptions {
    // Folders a walk holds open at once, however deep the tree (at least 2).
    int openFolders = 64;
    // The share of the user's inotify watches the index takes: the user's other programs
    // (editors, sync tools) need theirs too.
    double watchShare = 0.25;
    QString maxUserWatches = QStringLiteral("/proc/sys/fs/inotify/max_user_watches");
    QString mountInfo = QStringLiteral("/proc/self/mountinfo");
};

// Our own index of file names under a few folders, kept on a worker thread and current
// through inotify. It walks without following symbolic links, never enters /proc, /sys,
// /dev or /run, nor (below the folders it was given) file systems of other machines. File
// names are kept as the bytes the file system has. It answers one query at a time: the
// latest one set, again whenever the build makes progress or files change (at most once
// per `answerEvery`), until another query replaces it.
class FileIndex : public QObject {
    Q_OBJECT
public:
    // Limits of one fuzzy search's reading of file contents; past them, names still match.
    struct ContentBudget {
        qint64 bytes = 64ll << 20;
        std::chrono::milliseconds time{1500};
        qint64 bytesPerFile = 1 << 20;
    };

    explicit FileIndex(QObject *parent = nullptr, std::chrono::milliseconds answerEvery = std::chrono::milliseconds(250),
                       IndexOptions options = {});

    // How long file events gather before they are read, while answering and while paused:
    // other programs' activity then wakes the index once per window, not once per event.
    void setEventWindows(std::chrono::milliseconds answering, std::chrono::milliseconds paused);
    ~FileIndex() override;

    // Thread-safe: called from the GUI thread, acted on by the worker.
    // Rebuilds from `roots` (absolute, canonical folders) unless they are the ones indexed.
    void setRoots(const QStringList &roots);
    // The query to answer; none stops answering.
    void setQuery(std::optional<IndexQuery> query);
    void setContentBudget(ContentBudget budget);
    // While paused nothing is answered (the index still follows the files). Resuming walks
    // again the folders that could not be watched and answers the query.
    void setPaused(bool paused);
    // Drops the index and its watches; the next setRoots() builds it again.
    void release();
    // Ends a running build at once (before the thread is stopped).
    void abort() { m_aborted = true; }

    // Worker side.
    size_t liveEntryCount() const;
    // The records held, those of removed entries included until they are compacted away.
    size_t recordCount() const { return m_records.size(); }
    size_t watchCount() const { return m_watches; }
    // The bytes the index holds for its entries (records, names, folder and watch tables).
    size_t heldBytes() const;
    // How many times file events were read since the index began.
    uint64_t eventReads() const { return m_eventReads; }
    // Stops the index's timer; called in its thread as that thread ends.
    void stopTimers();

signals:
    // The paths (as the file system's bytes) matching query `generation`, most recently
    // used first. `complete` once the index is built: while it is not, more may follow.
    void answered(quint64 generation, const QByteArrayList &paths, bool complete);

private:
    template <typename T>
    using PagedVector = FileIndexing::PagedVector<T>;

    // The entries, one column per field, no more than a few bytes each besides the name:
    // a whole disk holds millions. An entry is its number; entries are only ever added
    // (removed ones are marked dead until compaction lays the live ones out again).
    struct Records {
        PagedVector<uint32_t> times; // the later of last access and last change, seconds
        PagedVector<uint8_t> flags;
        // Each name is kept as the bytes it shares with the name before it and the rest: a
        // folder's walk adds its children in the order of their names, and siblings often
        // begin alike ("libfoo.so", "libfoo.so.6"). Every `markEvery`-th name is kept whole,
        // so that any name is made from a few.
        PagedVector<uint8_t> shared;
        PagedVector<uint8_t> lengths; // of the rest, 0 for a root (its path is in `rootPaths`)
        PagedVector<char> names;      // the rests back to back, in entry order
        PagedVector<uint32_t> marks;  // where the name of every `markEvery`-th entry begins
        // Runs of entries with one parent, by their first entry: a folder's walk adds its
        // children one after another, so a parent costs one run, not four bytes an entry.
        PagedVector<std::pair<int32_t, int32_t>> runs;
        // Folded names that ASCII lowering does not give (accents, non-Latin case): few.
        std::unordered_map<int32_t, std::string> folded;
        std::unordered_map<int32_t, std::string> rootPaths;
        bool walking = true; // the first walk: grown in larger steps
        std::string lastName; // the name appended last

        static constexpr size_t markEvery = 16;
        size_t size() const { return times.size(); }
        int32_t append(int32_t parent, std::string_view name, uint32_t time, uint8_t flags);
        int32_t parentOf(int32_t index) const;
        std::string nameOf(int32_t index) const;
        // Walks the names in entry order, each made once from the one before.
        class Reader {
        public:
            // From entry `from` (less than size()) on.
            explicit Reader(const Records &records, size_t from = 0);
            std::string_view next();

        private:
            const Records &m_records;
            size_t m_index = 0;
            size_t m_offset = 0;
            char m_name[256];
        };
        size_t heldBytes() const;
        void shrink();
    };
    // What is kept of a folder: its children's range from its walk, and its watch.
    struct Folder {
        int32_t index = -1; // -1: a free slot
        uint32_t childBegin = 0;
        uint32_t childCount = 0;
        int32_t watch = -1;
    };
    // Folders by entry, open addressing: a slot is 16 bytes, with no node or bucket besides.
    class FolderTable {
    public:
        Folder *find(int32_t index);
        const Folder *find(int32_t index) const;
        Folder &at(int32_t index); // made when missing
        size_t heldBytes() const { return m_slots.capacity() * sizeof(Folder); }
        void clear()
        {
            PagedVector<Folder>().swap(m_slots);
            m_used = 0;
        }

    private:
        size_t slotOf(int32_t index) const;
        PagedVector<Folder> m_slots;
        size_t m_used = 0;
    };
    enum EntryFlag : uint8_t {
        alive = 1,
        dir = 2,
        regular = 4,
        unwatched = 8, // a folder walked without a watch: rescanned when resumed
        foldedDiffers = 16, // its folded name is in Records::folded
        upperAscii = 32,    // its folded name is the name with A-Z lowered
        rootEntry = 64,
    };
    struct WalkFolder;

    void rebuild();
    void readLimits();
    void walkTree(int32_t top, pelmora::UniqueFd topFd, const std::string &topPath);
    void readFolder(WalkFolder &folder, const std::string &path);
    bool reopen(std::vector<WalkFolder> &stack, size_t at, const std::string &path);
    void limitOpenFolders(std::vector<WalkFolder> &stack);
    pelmora::UniqueFd openEntry(int32_t index) const;
    bool entersFolder(const std::string &path) const;
    int32_t addEntry(int32_t parent, std::string_view name, const struct ::stat &st);
    void watch(int32_t index, int fd, const std::string &path);
    void removeSubtree(int32_t index);
    int32_t childNamed(int32_t folder, std::string_view name) const;
    std::vector<int32_t> childrenOf(int32_t folder) const;
    std::string nameOf(int32_t index) const;
    // The folded name, lowered into `buffer` where that is needed.
    std::string_view foldedOf(int32_t index, std::string_view name, char *buffer) const;
    int32_t parentOf(int32_t index) const { return m_records.parentOf(index); }
    bool has(int32_t index, uint8_t flag) const { return m_records.flags[size_t(index)] & flag; }
    void set(int32_t index, uint8_t flag, bool on);
    void unwatch(int32_t index);
    void compactIfSparse();
    void dropEntries();
    void onEventsReady();
    std::string pathOf(int32_t index) const;
    void readEvents();
    void rescanUnwatched();
    void rereadFolder(int32_t folder, pelmora::UniqueFd fd);
    void resume();
    void answerSoon();
    void answerCurrent(bool complete);
    void maybeAnswerWhileBuilding();
    bool contentHas(const std::string &path, const std::vector<std::string> &words, std::vector<bool> &found,
                    qint64 &bytesLeft, std::chrono::steady_clock::time_point deadline) const;

    Records m_records;
    FolderTable m_folders;
    size_t m_dead = 0; // entries removed: their records and names stay until compacted
    std::unordered_map<int32_t, std::vector<int32_t>> m_laterChildren;
    std::vector<int32_t> m_roots;
    std::vector<int32_t> m_folderOfWatch; // by watch descriptor (small, dense): the folder, or -1
    size_t m_watches = 0;
    pelmora::UniqueFd m_inotify{-1};
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_answerTimer;
    QTimer *m_eventTimer; // the gathering window of file events
    std::chrono::milliseconds m_answeringWindow{250};
    std::chrono::milliseconds m_pausedWindow{2000};
    std::atomic<uint64_t> m_eventReads{0};
    bool m_built = false;
    // The real time (ns) since which the folders without a watch may have changed unseen.
    int64_t m_readSince = 0;
    int32_t m_walkingFolder = -1; // the folder whose entries readFolder() adds
    bool m_warnedWatches = false;
    std::chrono::milliseconds m_answerEvery;
    std::chrono::steady_clock::time_point m_lastAnswer;
    uint64_t m_walked = 0; // entries walked, for the answers while building
    IndexOptions m_options;
    size_t m_watchCap = 0;
    std::unordered_set<std::string> m_networkMounts;

    mutable std::mutex m_mutex; // guards the five below
    QStringList m_pendingRoots;
    bool m_rootsPending = false;
    std::optional<IndexQuery> m_query;
    ContentBudget m_budget;
    QStringList m_indexedRoots;
    std::atomic<quint64> m_generation{0};
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_paused{false};
};


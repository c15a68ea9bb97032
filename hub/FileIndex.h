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

namespace hub {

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
    size_t recordCount() const { return m_entries.size(); }
    size_t watchCount() const { return m_watchOf.size(); }
    // The bytes the index holds for its entries (records, names, order, watch tables).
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
    // One file or folder. Names live in one arena (m_names): the name's bytes, then the
    // folded name only where it differs. A folder's children are the range its walk added
    // in one go, plus those its events added later (m_laterChildren).
    struct Entry {
        uint32_t time = 0;   // the later of its last access and last change, seconds
        int32_t parent = -1; // a root has none; its name is its path
        uint32_t name = 0;   // offset in m_names
        uint32_t childBegin = 0;
        uint16_t childCount = 0; // a folder with more has the rest as children added later
        uint16_t nameLength = 0;
        uint16_t foldedLength = 0; // used only with `foldedDiffers`
        uint8_t flags = 0;
    };
    enum EntryFlag : uint8_t {
        alive = 1,
        dir = 2,
        regular = 4,
        unwatched = 8, // a folder walked without a watch: rescanned when resumed
        foldedDiffers = 16,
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
    int32_t addEntry(int32_t parent, const std::string &name, const struct ::stat &st);
    void watch(int32_t index, int fd, const std::string &path);
    void removeSubtree(int32_t index);
    int32_t childNamed(int32_t folder, std::string_view name) const;
    std::vector<int32_t> childrenOf(int32_t folder) const;
    std::string_view nameOf(int32_t index) const;
    std::string_view foldedOf(int32_t index) const;
    bool has(int32_t index, uint8_t flag) const { return m_entries[size_t(index)].flags & flag; }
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

    std::vector<Entry> m_entries;
    std::string m_names;
    size_t m_dead = 0; // entries removed: their records and names stay until compacted
    std::unordered_map<int32_t, std::vector<int32_t>> m_laterChildren;
    std::vector<int32_t> m_roots;
    std::vector<int32_t> m_folderOfWatch;         // by watch descriptor (small, dense): the folder, or -1
    std::unordered_map<int32_t, int> m_watchOf;    // folder -> watch
    std::vector<int32_t> m_order; // live entries, most recent first; empty when stale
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

} // namespace hub

#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
struct stat;

namespace hub {

// A name folded for matching: decomposed, without its combining marks, case-folded
// ("Crème" and "CREME" both give "creme"). UTF-8.
std::string foldName(const QString &name);

// /proc, /sys, /dev, /run and what lies in them: never indexed.
bool isSkippedFolder(const QString &path);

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

// Our own index of file names under a few folders, kept on a worker thread and current
// through inotify. It walks without following symbolic links and never enters /proc,
// /sys, /dev or /run. It answers one query at a time: the latest one set, again whenever
// the build makes progress or a file changes, until another query replaces it.
class FileIndex : public QObject {
    Q_OBJECT
public:
    // Limits of one fuzzy search's reading of file contents; past them, names still match.
    struct ContentBudget {
        qint64 bytes = 64ll << 20;
        std::chrono::milliseconds time{1500};
        qint64 bytesPerFile = 1 << 20;
    };

    // While it builds, the index answers at most every `partialEvery` with what it has so far.
    explicit FileIndex(QObject *parent = nullptr, std::chrono::milliseconds partialEvery = std::chrono::milliseconds(100));
    ~FileIndex() override;

    // Thread-safe: called from the GUI thread, acted on by the worker.
    // Rebuilds from `roots` (absolute, canonical folders) unless they are the ones indexed.
    void setRoots(const QStringList &roots);
    // The query to answer; none stops answering.
    void setQuery(std::optional<IndexQuery> query);
    void setContentBudget(ContentBudget budget);
    // Ends a running build at once (before the thread is stopped).
    void abort() { m_aborted = true; }

    // Worker side.
    size_t liveEntryCount() const;

signals:
    // The paths matching query `generation`, most recently used first. `complete` once the
    // index is built: while it is not, more may follow.
    void answered(quint64 generation, const QStringList &paths, bool complete);

private:
    struct Entry {
        int32_t parent = -1; // a root has none; its name is its path
        bool alive = true;
        bool dir = false;
        bool regular = false;
        int wd = -1;
        int64_t time = 0; // the later of its last access and last change, milliseconds
        std::string name;
        std::string folded;
        std::vector<int32_t> children;
    };

    void rebuild();
    void walk(int32_t dirIndex, int dirFd, std::string &path);
    int32_t addEntry(int32_t parent, const std::string &name, const struct ::stat &st);
    void watch(int32_t index, const std::string &path);
    void removeSubtree(int32_t index);
    int32_t childNamed(int32_t dir, const std::string &name) const;
    std::string pathOf(int32_t index) const;
    void readEvents();
    void answerCurrent(bool complete);
    void maybeAnswerWhileBuilding();
    bool contentHas(const std::string &path, const std::vector<std::string> &words, std::vector<bool> &found,
                    qint64 &bytesLeft, std::chrono::steady_clock::time_point deadline) const;

    std::vector<Entry> m_entries;
    std::vector<int32_t> m_roots;
    std::unordered_map<int, int32_t> m_watches;
    std::vector<int32_t> m_order; // live entries, most recent first; empty when stale
    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_built = false;
    bool m_warnedWatches = false;
    std::chrono::milliseconds m_partialEvery;
    std::chrono::steady_clock::time_point m_lastPartial;
    uint64_t m_walked = 0; // entries walked, for the answers while building

    mutable std::mutex m_mutex; // guards the three below
    QStringList m_pendingRoots;
    bool m_rootsPending = false;
    std::optional<IndexQuery> m_query;
    ContentBudget m_budget;
    QStringList m_indexedRoots;
    std::atomic<quint64> m_generation{0};
    std::atomic<bool> m_aborted{false};
};

} // namespace hub

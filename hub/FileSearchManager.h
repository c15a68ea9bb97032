#pragma once

#include "hub/FileIndex.h"
#include "hub/FileSearchResult.h"
#include "platform/Clock.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QThread>

#include <memory>

namespace pelmora {
class PreferenceStore;
}

// The System tab's file search over our own index (FileIndex) of the folders the hub's
// preferences choose. The first keystroke after a pause is searched at once; what is typed
// in the 0.15 s after a search started waits for their end and is searched then, as one
// (and so on while typing goes on). Results come most recently used first, at most
// `systemHubMaxResults` of them, and follow the files live.
class FileSearchManager : public QObject {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        pelmora::Clock *clock = nullptr;
        QString home; // empty: the user's home folder
        IndexOptions index;
    };
    explicit FileSearchManager(Services services, QObject *parent = nullptr);
    ~FileSearchManager() override;

    const QList<FileSearchResult> &results() const { return m_results; }
    // The text the results answer (empty with none). A file keeps its result's id while it
    // stays in the results of one text.
    QString resultsText() const { return m_resultsText; }
    bool isSearching() const { return m_searching; }

    // Requests a search for `text` (trimmed of horizontal whitespace); blank text clears.
    void search(const QString &text);
    // Cancels the pending search, stops answering and empties the results.
    void clear();
    // Rebuilds the searched folders from the preferences; the results shown stay.
    void updateSearchScopes();
    // Starts indexing (once): when the search is first shown or first asked. Until then
    // the manager costs nothing.
    void prepare();
    // A view that shows the results watches them: only then are they answered, and the
    // first watcher has the folders without an inotify watch walked again.
    void watch();
    void unwatch();
    bool isWatched() const { return m_watchers > 0; }
    // The folders searched, canonical, none inside another.
    // The row's icon, by lower-cased extension (folders have their own).
    QIcon icon(const FileSearchResult &result);

    // The folders the preferences choose, made canonical: custom paths may start with "~";
    // relative, missing and skipped ones are dropped, and so is a folder inside another
    // unless one of `networkMounts` lies between them (the walk of the outer one does not
    // enter it, but a folder the user names is walked).
    static QStringList rootsFor(bool fullDisk, bool home, bool desktop, const QStringList &custom,
                                const QString &homePath, const QString &desktopPath,
                                const QStringList &networkMounts = {});

    // The least time between two searches started while the user types.
    static constexpr std::chrono::milliseconds debounce{150};
    // How long the search may go unshown before the index (and its watches) is let go; the
    // next search or showing builds it again.
    static constexpr std::chrono::minutes releaseAfter{5};
    // Whether the index is built or being built.
    bool isIndexHeld() const { return m_prepared; }

    FileIndex &index() { return *m_index; }

signals:
    // The results changed: other files, another order, or the answer to another text.
    void resultsChanged();
    void isSearchingChanged(bool searching);

private:
    void runQuery();
    void debounceEnded();
    void startIndexThread();
    void answered(quint64 generation, const QByteArrayList &paths, bool complete);
    void setSearching(bool searching);
    void setResults(QList<FileSearchResult> results, const QString &text);

    Services m_s;
    QList<FileSearchResult> m_results;
    bool m_searching = false;
    QString m_pendingText;
    // A text typed since the last search started, waiting for the debounce to end.
    bool m_textWaiting = false;
    QString m_queryText;   // of the query running
    QString m_resultsText; // of the results held
    quint64 m_generation = 0;
    QStringList m_roots;
    bool m_prepared = false;
    int m_watchers = 0;
    std::unique_ptr<pelmora::Timer> m_debounce;
    std::unique_ptr<pelmora::Timer> m_release;
    QHash<QString, QIcon> m_icons;
    QThread m_thread;
    FileIndex *m_index; // lives on m_thread
};

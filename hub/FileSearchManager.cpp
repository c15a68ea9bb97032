#include "hub/FileSearchManager.h"

#include "core/PreferenceKeys.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

QString trimmedHorizontally(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && FileIndexing::isHorizontalSpace(text[start]))
        ++start;
    while (end > start && FileIndexing::isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool inside(const QString &path, const QString &folder)
{
    return path == folder || folder == QStringLiteral("/") ||
           (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == u'/');
}

} // namespace

FileSearchManager::FileSearchManager(Services services, QObject *parent)
    : QObject(parent), m_s(std::move(services)),
      m_index(new FileIndex(nullptr, std::chrono::milliseconds(250), m_s.index))
{
    Q_ASSERT(m_s.preferences && m_s.clock);
    if (m_s.home.isEmpty())
        m_s.home = QDir::homePath();
    m_debounce = m_s.clock->createTimer(this);
    connect(m_debounce.get(), &pelmora::Timer::timeout, this, &FileSearchManager::debounceEnded);
    m_release = m_s.clock->createTimer(this);
    connect(m_release.get(), &pelmora::Timer::timeout, this, [this] {
        if (m_watchers > 0 || !m_prepared)
            return;
        m_prepared = false;
        m_index->release();
    });
    // Nothing is answered until a view shows the results.
    m_index->setPaused(true);
    m_index->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_index, &FileIndex::stopTimers, Qt::DirectConnection);
    connect(m_index, &FileIndex::answered, this, &FileSearchManager::answered, Qt::QueuedConnection);
    // Its thread starts when the index is first built or shown; until then what is asked of
    // it waits in its queue.
    m_thread.setObjectName(QStringLiteral("file index"));
    updateSearchScopes();
}

FileSearchManager::~FileSearchManager()
{
    m_index->abort();
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: nothing runs in it any more.
    delete m_index;
}

QStringList FileSearchManager::rootsFor(bool fullDisk, bool home, bool desktop, const QStringList &custom,
                                        const QString &homePath, const QString &desktopPath,
                                        const QStringList &networkMounts)
{
    QStringList wanted;
    if (fullDisk)
        wanted.append(QStringLiteral("/"));
    if (home)
        wanted.append(homePath);
    if (desktop)
        wanted.append(desktopPath);
    for (const QString &typed : custom) {
        QString path = typed;
        if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
            path = homePath + path.mid(1);
        // A relative path would depend on where the program was started.
        if (!QDir::isAbsolutePath(path))
            continue;
        wanted.append(path);
    }
    if (wanted.isEmpty())
        wanted.append(QStringLiteral("/"));

    QStringList canonical;
    for (const QString &path : std::as_const(wanted)) {
        const QFileInfo info(path);
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || !QFileInfo(real).isDir() || canonical.contains(real) || FileIndexing::isSkippedFolder(real))
            continue;
        canonical.append(real);
    }
    QStringList roots;
    for (const QString &path : std::as_const(canonical)) {
        const bool covered = std::any_of(canonical.begin(), canonical.end(), [&](const QString &other) {
            const bool behindMount = std::any_of(networkMounts.begin(), networkMounts.end(), [&](const QString &m) {
                return m != other && inside(m, other) && inside(path, m);
            });
            return other != path && inside(path, other) && !behindMount;
        });
        if (!covered)
            roots.append(path);
    }
    return roots;
}

void FileSearchManager::updateSearchScopes()
{
    using namespace PreferenceKeys;
    const pelmora::PreferenceStore &p = *m_s.preferences;
    m_roots = rootsFor(p.value(systemHubSearchFullDisk), p.value(systemHubSearchInHome),
                       p.value(systemHubSearchOnDesktop), p.value(systemHubSearchCustomPaths), m_s.home,
                       m_s.home + QStringLiteral("/Desktop"), FileIndexing::networkMountPoints(m_s.index.mountInfo));
    // The running search stops; what it found stays shown until the text changes.
    m_debounce->stop();
    m_textWaiting = false;
    ++m_generation;
    m_index->setQuery(std::nullopt);
    setSearching(false);
    if (m_prepared)
        m_index->setRoots(m_roots);
}

void FileSearchManager::prepare()
{
    if (m_prepared)
        return;
    m_prepared = true;
    startIndexThread();
    m_index->setRoots(m_roots);
    // Built for a search nobody shows: let go in time all the same.
    if (m_watchers == 0)
        m_release->start(releaseAfter);
}

void FileSearchManager::watch()
{
    m_release->stop();
    if (++m_watchers == 1) {
        startIndexThread();
        m_index->setPaused(false);
    }
}

void FileSearchManager::startIndexThread()
{
    if (!m_thread.isRunning())
        m_thread.start(QThread::LowPriority);
}

void FileSearchManager::unwatch()
{
    Q_ASSERT(m_watchers > 0);
    if (m_watchers > 0 && --m_watchers == 0) {
        m_index->setPaused(true);
        if (m_prepared)
            m_release->start(releaseAfter);
    }
}

void FileSearchManager::search(const QString &text)
{
    const QString trimmed = trimmedHorizontally(text);
    if (trimmed.isEmpty()) {
        clear();
        return;
    }
    prepare();
    m_pendingText = trimmed;
    setSearching(true);
    if (m_debounce->isActive()) {
        // A search started moments ago: this text waits for the debounce's end, with any
        // typed after it, and only the last is searched.
        m_textWaiting = true;
        return;
    }
    // The first keystroke after a pause: answered as soon as the index can.
    runQuery();
}

void FileSearchManager::debounceEnded()
{
    if (!m_textWaiting)
        return;
    runQuery();
}

void FileSearchManager::runQuery()
{
    m_textWaiting = false;
    m_debounce->start(debounce);
    IndexQuery query;
    query.generation = ++m_generation;
    query.text = m_pendingText;
    m_queryText = m_pendingText;
    query.fuzzy = m_s.preferences->value(PreferenceKeys::systemHubFuzzySearch);
    query.limit = std::max(0, m_s.preferences->value(PreferenceKeys::systemHubMaxResults));
    m_index->setQuery(query);
}

void FileSearchManager::clear()
{
    m_debounce->stop();
    m_textWaiting = false;
    ++m_generation;
    m_index->setQuery(std::nullopt);
    setResults({}, {});
    setSearching(false);
}

void FileSearchManager::answered(quint64 generation, const QByteArrayList &paths, bool complete)
{
    if (generation != m_generation)
        return;
    // Files already listed for this text keep their ids: an answer comes whenever any file
    // under the folders changes, and most answers list the same files again.
    QHash<QByteArray, QUuid> known;
    if (m_resultsText == m_queryText) {
        for (const FileSearchResult &r : std::as_const(m_results))
            known.insert(r.localPath(), r.id);
    }
    QList<FileSearchResult> results;
    results.reserve(paths.size());
    for (const QByteArray &path : paths)
        results.append({known.value(path, QUuid::createUuid()), QFile::decodeName(path), path});
    setResults(std::move(results), m_queryText);
    // A further search already typed keeps the flag until its own answer.
    if (complete && !m_textWaiting)
        setSearching(false);
}

void FileSearchManager::setResults(QList<FileSearchResult> results, const QString &text)
{
    const bool same = text == m_resultsText && results.size() == m_results.size()
                      && std::equal(results.begin(), results.end(), m_results.begin(),
                                    [](const FileSearchResult &a, const FileSearchResult &b) { return a.id == b.id; });
    m_resultsText = text;
    m_results = std::move(results);
    if (!same)
        emit resultsChanged();
}

void FileSearchManager::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    m_searching = searching;
    emit isSearchingChanged(searching);
}

QIcon FileSearchManager::icon(const FileSearchResult &result)
{
    const QFileInfo info(result.path);
    QString key = info.suffix().toLower();
    // Folders share one icon of their own rather than that of some file without a suffix.
    struct stat st {};
    if (key.isEmpty() && ::stat(result.localPath().constData(), &st) == 0 && S_ISDIR(st.st_mode))
        key = QStringLiteral("/");
    if (auto it = m_icons.constFind(key); it != m_icons.constEnd())
        return *it;
    QIcon icon;
    if (key == QStringLiteral("/")) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        static QMimeDatabase mimes;
        const QMimeType type = mimes.mimeTypeForFile(result.path, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (icon.isNull())
            icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    }
    m_icons.insert(key, icon);
    return icon;
}

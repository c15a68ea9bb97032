// The file search over a real folder tree: folding of case and diacritics, contents in
// fuzzy mode, recency order, the limit, the debounce on the manual clock and live updates.
#include "core/PreferenceKeys.h"
#include "hub/FileSearchManager.h"
#include "platform/linux/FreedesktopFileViewer.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace FileSearchTests {

using namespace std::chrono_literals;
namespace keys = PreferenceKeys;

constexpr int kWait = 120'000;

class FileSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
        m_preferences->setValue(keys::systemHubSearchFullDisk, false);
        m_preferences->setValue(keys::systemHubSearchCustomPaths, QStringList{m_root});
    }

    // A file under the tree whose last use is `age` seconds before the others'.
    void write(const QString &relative, const QByteArray &content, int age = 0)
    {
        const QString path = m_root + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const time_t when = 1'700'000'000 - age;
        utimbuf times{when, when};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }

    // A manager whose results a view shows.
    std::unique_ptr<FileSearchManager> makeManager()
    {
        auto m = std::make_unique<FileSearchManager>(FileSearchManager::Services{m_preferences.get(), &m_clock, m_root});
        m->watch();
        return m;
    }

    // Types `text`, lets the debounce pass and waits for the complete answer.
    QStringList find(FileSearchManager &m, const QString &text)
    {
        m.search(text);
        m_clock.advance(FileSearchManager::debounce);
        if (!pumpEventsUntil([&] { return !m.isSearching(); }, kWait, DeferredDeletes::run))
            ADD_FAILURE() << "no answer for " << text.toStdString();
        QStringList names;
        for (const FileSearchResult &r : m.results())
            names.append(QDir(m_root).relativeFilePath(r.path));
        return names;
    }

    QTemporaryDir m_dir;
    QString m_root;
    ManualClock m_clock;
    std::unique_ptr<pelmora::PreferenceStore> m_preferences = MemoryPreferenceBackend::makeStore();
};

TEST_F(FileSearchTest, NamesMatchFoldedMostRecentFirst)
{
    write(QStringLiteral("Crème brûlée.txt"), "x", 30);
    write(QStringLiteral("docs/CREME.md"), "x", 10);
    write(QStringLiteral("docs/creme-old.txt"), "x", 90);
    write(QStringLiteral("cream.txt"), "creme inside", 0);
    auto m = makeManager();

    EXPECT_EQ(find(*m, QStringLiteral("  crème ")),
              (QStringList{QStringLiteral("docs/CREME.md"), QStringLiteral("Crème brûlée.txt"),
                           QStringLiteral("docs/creme-old.txt")}));
    // Plain mode takes two words as one piece, space included.
    EXPECT_EQ(find(*m, QStringLiteral("CREME BRULEE")), QStringList{QStringLiteral("Crème brûlée.txt")});
    EXPECT_TRUE(find(*m, QStringLiteral("brulee creme")).isEmpty());
    // Folders are found too.
    EXPECT_EQ(find(*m, QStringLiteral("DOCS")), QStringList{QStringLiteral("docs")});
}

TEST_F(FileSearchTest, FuzzyModeMatchesEveryWordInNameOrTextContents)
{
    write(QStringLiteral("recipe.txt"), "Une crème brûlée au caramel", 10);
    write(QStringLiteral("caramel notes"), "plain words, no type", 20); // text by its bytes
    write(QStringLiteral("image.bin"), QByteArray("caramel creme\0\1\2", 16), 0);
    write(QStringLiteral("photo.png"), "caramel creme", 0);
    m_preferences->setValue(keys::systemHubFuzzySearch, true);
    auto m = makeManager();

    // Each word in the name or the contents; binary and non-text files are never read.
    EXPECT_EQ(find(*m, QStringLiteral("caramel creme")), QStringList{QStringLiteral("recipe.txt")});
    EXPECT_EQ(find(*m, QStringLiteral("CARAMEL")),
              (QStringList{QStringLiteral("recipe.txt"), QStringLiteral("caramel notes")}));
    EXPECT_EQ(find(*m, QStringLiteral("words notes")), QStringList{QStringLiteral("caramel notes")});

    // A spent budget stops content reading; names still match.
    m->index().setContentBudget({.bytes = 0});
    EXPECT_EQ(find(*m, QStringLiteral("caramel creme")), QStringList{});
    EXPECT_EQ(find(*m, QStringLiteral("caramel")), QStringList{QStringLiteral("caramel notes")});

    // Each file is read only up to its own limit: a word past it is not found.
    write(QStringLiteral("late.txt"), QByteArray(64, ' ') + "toffee", 30);
    write(QStringLiteral("early.txt"), "toffee" + QByteArray(64, ' '), 40);
    // Once the index has heard of both files (it follows the folder live).
    ASSERT_TRUE(pumpEventsUntil([&] { return find(*m, QStringLiteral("ly.txt")) == QStringList{QStringLiteral("early.txt")}
                                             && find(*m, QStringLiteral("late.txt")).size() == 1; },
                                kWait, DeferredDeletes::run));
    m->index().setContentBudget({.bytesPerFile = 32});
    EXPECT_EQ(find(*m, QStringLiteral("toffee")), QStringList{QStringLiteral("early.txt")});
    m->index().setContentBudget({});
    EXPECT_EQ(find(*m, QStringLiteral("toffee")),
              (QStringList{QStringLiteral("late.txt"), QStringLiteral("early.txt")}));
}

// Contents are read most recent first past many newer files that do not match (more than
// the index looks at in one go), and what they find takes its place among the names found.
TEST_F(FileSearchTest, FuzzyContentsAreReadMostRecentFirstPastManyFilesThatDoNotMatch)
{
    for (int i = 0; i < 700; ++i)
        write(QStringLiteral("plain/other-%1.txt").arg(i), "nothing here", 10 + i);
    write(QStringLiteral("old/letter.txt"), "about the toffee", 1000);
    write(QStringLiteral("older/toffee-name.txt"), "x", 2000);
    write(QStringLiteral("newest/toffee.md"), "x", 0);
    write(QStringLiteral("oldest/shop.txt"), "toffee again", 3000);
    m_preferences->setValue(keys::systemHubFuzzySearch, true);
    auto m = makeManager();

    EXPECT_EQ(find(*m, QStringLiteral("toffee")),
              (QStringList{QStringLiteral("newest/toffee.md"), QStringLiteral("old/letter.txt"),
                           QStringLiteral("older/toffee-name.txt"), QStringLiteral("oldest/shop.txt")}));
    // Twenty names newer than any content that matches fill the results.
    m_preferences->setValue(keys::systemHubMaxResults, 20);
    for (int i = 0; i < 20; ++i)
        write(QStringLiteral("recent/toffee-%1.txt").arg(i, 2, 10, QChar(u'0')), "x", 1 + i);
    ASSERT_TRUE(pumpEventsUntil([&] { return find(*m, QStringLiteral("toffee")).size() == 20; }, kWait,
                                DeferredDeletes::run));
    const QStringList found = find(*m, QStringLiteral("toffee"));
    EXPECT_EQ(found.first(), QStringLiteral("newest/toffee.md"));
    EXPECT_EQ(found.last(), QStringLiteral("recent/toffee-18.txt"));
}

TEST_F(FileSearchTest, LimitKeepsTheMostRecent)
{
    for (int i = 0; i < 120; ++i)
        write(QStringLiteral("match-%1.txt").arg(i, 3, 10, QChar(u'0')), "x", i);
    auto m = makeManager();
    const struct {
        int max;
        qsizetype count;
    } cases[] = {{50, 50}, {200, 120}, {0, 20}, {-5, 20}}; // stored values read within 20 to 200
    for (const auto &c : cases) {
        m_preferences->setValue(keys::systemHubMaxResults, c.max);
        const QStringList found = find(*m, c.max < 0 ? QStringLiteral("match ") : QStringLiteral("match"));
        ASSERT_EQ(found.size(), c.count) << c.max;
        if (c.count) {
            EXPECT_EQ(found.first(), QStringLiteral("match-000.txt"));
        }
    }
    m_preferences->setValue(keys::systemHubMaxResults, 50);
    EXPECT_EQ(find(*m, QStringLiteral("match")).last(), QStringLiteral("match-049.txt"));
}

TEST_F(FileSearchTest, TheFirstKeystrokeIsAnsweredAtOnceAndWhatFollowsOnlyAfterTheDebounce)
{
    write(QStringLiteral("ab.txt"), "x");
    write(QStringLiteral("abc.txt"), "x");
    write(QStringLiteral("a.txt"), "x");
    auto m = makeManager();
    QSignalSpy results(m.get(), &FileSearchManager::resultsChanged);
    const auto names = [&] {
        QStringList found;
        for (const FileSearchResult &r : m->results())
            found.append(r.fileName());
        found.sort();
        return found;
    };

    // The first keystroke is searched at once: no time passes on the clock.
    m->search(QStringLiteral("a"));
    EXPECT_TRUE(m->isSearching());
    ASSERT_TRUE(pumpEventsUntil([&] { return !m->isSearching(); }, kWait, DeferredDeletes::run));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("ab.txt"), QStringLiteral("abc.txt")}));

    // Typing on within the debounce: nothing more is searched until it ends, then the last
    // text alone.
    const int answered = int(results.count());
    m_clock.advance(50ms);
    m->search(QStringLiteral("ab"));
    m_clock.advance(50ms);
    m->search(QStringLiteral("abc"));
    EXPECT_TRUE(m->isSearching());
    drainEventLoop();
    EXPECT_EQ(results.count(), answered);
    EXPECT_TRUE(m->isSearching()) << "the waiting text has no answer yet";
    m_clock.advance(50ms);
    ASSERT_TRUE(pumpEventsUntil([&] { return !m->isSearching(); }, kWait, DeferredDeletes::run));
    EXPECT_EQ(names(), QStringList{QStringLiteral("abc.txt")});

    // After a pause the next keystroke is again answered at once.
    m_clock.advance(FileSearchManager::debounce);
    EXPECT_EQ(m_clock.pendingTimers(), 0) << "nothing ticks once typing has paused";
    m->search(QStringLiteral("ab"));
    ASSERT_TRUE(pumpEventsUntil([&] { return !m->isSearching(); }, kWait, DeferredDeletes::run));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("ab.txt"), QStringLiteral("abc.txt")}));

    // Blank text clears, and leaves nothing waiting.
    m_clock.advance(50ms);
    m->search(QStringLiteral("abc"));
    m->search(QStringLiteral(" \t "));
    EXPECT_FALSE(m->isSearching());
    EXPECT_TRUE(m->results().isEmpty());
    EXPECT_EQ(m_clock.pendingTimers(), 0);

    find(*m, QStringLiteral("a"));
    m->clear();
    EXPECT_TRUE(m->results().isEmpty());
    EXPECT_FALSE(m->isSearching());
}

TEST_F(FileSearchTest, FollowsFilesLive)
{
    write(QStringLiteral("old-report.txt"), "x", 100);
    auto m = makeManager();
    ASSERT_EQ(find(*m, QStringLiteral("report")).size(), 1);

    QSignalSpy results(m.get(), &FileSearchManager::resultsChanged);
    write(QStringLiteral("new/deep/report-2.txt"), "x", 0);
    ASSERT_TRUE(pumpEventsUntil([&] { return m->results().size() == 2; }, kWait, DeferredDeletes::run));
    EXPECT_EQ(m->results().first().fileName(), QStringLiteral("report-2.txt"));

    ASSERT_TRUE(QFile::remove(m_root + QStringLiteral("/old-report.txt")));
    ASSERT_TRUE(pumpEventsUntil([&] { return m->results().size() == 1; }, kWait, DeferredDeletes::run));
    ASSERT_TRUE(QDir(m_root + QStringLiteral("/new")).removeRecursively());
    ASSERT_TRUE(pumpEventsUntil([&] { return m->results().isEmpty(); }, kWait, DeferredDeletes::run));
}

TEST_F(FileSearchTest, NeverFollowsLinks)
{
    QTemporaryDir outside;
    QFile secret(outside.path() + QStringLiteral("/linked-secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.close();
    ASSERT_TRUE(QFile::link(outside.path(), m_root + QStringLiteral("/linked-folder")));
    write(QStringLiteral("linked-note.txt"), "x", 5);
    auto m = makeManager();
    // The link itself is a name of the tree; what it points to is not walked.
    EXPECT_EQ(find(*m, QStringLiteral("linked")),
              (QStringList{QStringLiteral("linked-folder"), QStringLiteral("linked-note.txt")}));
}

TEST_F(FileSearchTest, AnswersWhileTheIndexIsBuilt)
{
    // Many small folders: what is found so far comes before the walk ends, whatever the
    // size of each folder.
    for (int d = 0; d < 60; ++d)
        for (int f = 0; f < 8; ++f)
            write(QStringLiteral("folder-%1/note-%2.txt").arg(d).arg(f), "x", d * 8 + f);
    QThread thread;
    auto *index = new FileIndex(nullptr, 0ms); // answers at every chance while building
    index->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, index, &QObject::deleteLater);
    thread.start();
    QList<QByteArrayList> partial;
    QByteArrayList complete;
    QObject::connect(index, &FileIndex::answered, &thread,
                     [&](quint64, const QByteArrayList &paths, bool done) {
                         if (done)
                             complete = paths;
                         else if (!paths.isEmpty() && complete.isEmpty())
                             partial.append(paths);
                     },
                     Qt::QueuedConnection);

    index->setQuery(IndexQuery{1, QStringLiteral("note"), false, 1000});
    index->setRoots({m_root});
    const bool answered = pumpEventsUntil([&] { return !complete.isEmpty(); }, kWait, DeferredDeletes::run);
    index->abort();
    thread.quit();
    thread.wait();
    ASSERT_TRUE(answered);
    EXPECT_EQ(complete.size(), 480);
    ASSERT_FALSE(partial.isEmpty());
    EXPECT_LT(partial.first().size(), complete.size());
    for (const QByteArray &path : partial.first())
        EXPECT_TRUE(complete.contains(path)) << path.toStdString();
}

// An index on a thread of its own, as the manager runs it, and the answers it gave.
class IndexOnThread {
public:
    struct Answer {
        quint64 generation;
        QByteArrayList paths;
        bool complete;
    };

    explicit IndexOnThread(std::chrono::milliseconds answerEvery, IndexOptions options = {})
        : m_index(new FileIndex(nullptr, answerEvery, std::move(options)))
    {
        m_index->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_index, &FileIndex::stopTimers, Qt::DirectConnection);
        QObject::connect(m_index, &FileIndex::answered, &m_receiver,
                         [this](quint64 generation, const QByteArrayList &paths, bool complete) {
                             answers.append({generation, paths, complete});
                         });
        m_thread.start();
    }
    ~IndexOnThread()
    {
        m_index->abort();
        m_thread.quit();
        m_thread.wait();
        delete m_index;
    }

    FileIndex *operator->() { return m_index; }

    // `f` run on the index's thread.
    template<class F>
    auto onThread(F f)
    {
        decltype(f()) result{};
        QMetaObject::invokeMethod(m_index, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
    size_t entries() { return onThread([this] { return m_index->liveEntryCount(); }); }
    size_t watches() { return onThread([this] { return m_index->watchCount(); }); }

    // Sets a fresh query for `text` (not waiting).
    quint64 query(const QString &text)
    {
        m_index->setQuery(IndexQuery{++m_generation, text, false, 100000});
        return m_generation;
    }
    // The complete answer to query `generation`, once it came.
    std::optional<QByteArrayList> answerTo(quint64 generation)
    {
        if (!pumpEventsUntil([&] { return completeAnswer(generation).has_value(); }, kWait, DeferredDeletes::run))
            return std::nullopt;
        return completeAnswer(generation);
    }
    // Asks for `text` afresh: the paths found, relative to `root`, sorted.
    QStringList ask(const QString &text, const QString &root)
    {
        QStringList names;
        for (const QByteArray &path : answerTo(query(text)).value_or(QByteArrayList{}))
            names.append(QDir(root).relativeFilePath(QFile::decodeName(path)));
        names.sort();
        return names;
    }

    QList<Answer> answers;

private:
    std::optional<QByteArrayList> completeAnswer(quint64 generation) const
    {
        for (const Answer &a : answers)
            if (a.generation == generation && a.complete)
                return a.paths;
        return std::nullopt;
    }

    QThread m_thread;
    QObject m_receiver;
    FileIndex *m_index;
    quint64 m_generation = 0;
};

// Renamed and moved files and folders are found under their new paths, with all a folder
// holds, and entries added live in folders here and there keep their own folders.
TEST_F(FileSearchTest, RenamesAndMovesAreFoundUnderTheirNewPaths)
{
    write(QStringLiteral("a/deep/er/Kiwi-1.txt"), "x", 10);
    write(QStringLiteral("b/kiwi-2.txt"), "x", 20);
    write(QStringLiteral("c/plain.txt"), "x", 30);
    IndexOnThread index(0ms);
    index->setEventWindows(10ms, 10ms);
    index->setRoots({m_root});
    ASSERT_EQ(index.ask(QStringLiteral("kiwi"), m_root),
              (QStringList{QStringLiteral("a/deep/er/Kiwi-1.txt"), QStringLiteral("b/kiwi-2.txt")}));

    ASSERT_TRUE(QDir(m_root).rename(QStringLiteral("a/deep"), QStringLiteral("c/Moved")));
    ASSERT_TRUE(QDir(m_root).rename(QStringLiteral("b/kiwi-2.txt"), QStringLiteral("c/Moved/KIWI-3.txt")));
    write(QStringLiteral("b/kiwi-4.txt"), "x");
    write(QStringLiteral("c/Moved/er/kiwi-5.txt"), "x");
    write(QStringLiteral("a/kiwi-6.txt"), "x");
    const QStringList expected{QStringLiteral("a/kiwi-6.txt"), QStringLiteral("b/kiwi-4.txt"),
                               QStringLiteral("c/Moved/KIWI-3.txt"), QStringLiteral("c/Moved/er/Kiwi-1.txt"),
                               QStringLiteral("c/Moved/er/kiwi-5.txt")};
    ASSERT_TRUE(pumpEventsUntil([&] { return index.ask(QStringLiteral("kiwi"), m_root) == expected; }, kWait,
                                DeferredDeletes::run))
        << index.ask(QStringLiteral("kiwi"), m_root).join(u' ').toStdString();
    EXPECT_EQ(index.ask(QStringLiteral("moved"), m_root), QStringList{QStringLiteral("c/Moved")});
    EXPECT_TRUE(index.ask(QStringLiteral("deep"), m_root).isEmpty());
}

TEST_F(FileSearchTest, ChangesAreAnsweredCoalescedAndNotAtAllWhilePaused)
{
    write(QStringLiteral("churn-000.txt"), "x");
    IndexOnThread index(std::chrono::hours(1)); // at most one live answer an hour
    index->setRoots({m_root});
    ASSERT_EQ(index.ask(QStringLiteral("churn"), m_root).size(), 1);
    // The query may be answered twice, by the finished walk and by the query's own turn,
    // depending on which ran first: both are in before counting.
    index.entries();
    drainEventLoop();

    // A hundred changes, each one seen by the index: none is answered before its time.
    const qsizetype answered = index.answers.size();
    for (int i = 1; i <= 100; ++i)
        write(QStringLiteral("churn-%1.txt").arg(i, 3, 10, QChar(u'0')), "x");
    ASSERT_TRUE(pumpEventsUntil([&] { return index.entries() == 102; }, kWait, DeferredDeletes::run)); // the root and 101 files
    drainEventLoop();
    EXPECT_EQ(index.answers.size(), answered);
    EXPECT_EQ(index.ask(QStringLiteral("churn"), m_root).size(), 101);

    // Paused, it answers nothing, not even a new query; resumed, it answers that at once.
    index->setPaused(true);
    const quint64 waiting = index.query(QStringLiteral("churn"));
    for (int i = 101; i <= 150; ++i)
        write(QStringLiteral("churn-%1.txt").arg(i, 3, 10, QChar(u'0')), "x");
    ASSERT_TRUE(pumpEventsUntil([&] { return index.entries() == 152; }, kWait, DeferredDeletes::run));
    drainEventLoop();
    EXPECT_EQ(index.answers.size(), answered + 1);
    index->setPaused(false);
    const auto resumed = index.answerTo(waiting);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->size(), 151);
}

TEST_F(FileSearchTest, TheViewsWatchingDecidesWhetherResultsAreAnswered)
{
    write(QStringLiteral("watched-1.txt"), "x");
    auto m = std::make_unique<FileSearchManager>(FileSearchManager::Services{m_preferences.get(), &m_clock, m_root});
    m->watch();
    m->watch(); // two islands show it
    ASSERT_EQ(find(*m, QStringLiteral("watched")).size(), 1);
    m->unwatch();
    ASSERT_TRUE(m->isWatched());
    m->unwatch();

    // Hidden: the files still change, the results stay as they were.
    QSignalSpy results(m.get(), &FileSearchManager::resultsChanged);
    write(QStringLiteral("watched-2.txt"), "x");
    m->search(QStringLiteral("watch"));
    m_clock.advance(FileSearchManager::debounce);
    drainEventLoop();
    // The index has taken the new file in by the time it answers a question on its thread.
    ASSERT_TRUE(pumpEventsUntil(
        [&] {
            size_t n = 0;
            QMetaObject::invokeMethod(&m->index(), [&] { n = m->index().liveEntryCount(); },
                                      Qt::BlockingQueuedConnection);
            return n == 3;
        },
        kWait, DeferredDeletes::run));
    drainEventLoop();
    EXPECT_EQ(results.count(), 0);
    EXPECT_TRUE(m->isSearching());

    // Shown again: the search typed meanwhile is answered.
    m->watch();
    ASSERT_TRUE(pumpEventsUntil([&] { return !m->isSearching(); }, kWait, DeferredDeletes::run));
    EXPECT_EQ(m->results().size(), 2);
}

TEST_F(FileSearchTest, LetsTheIndexGoAfterLongUnshownAndBuildsItAgainWhenSearched)
{
    write(QStringLiteral("kept/report.txt"), "x");
    auto m = makeManager();
    ASSERT_EQ(find(*m, QStringLiteral("report")).size(), 1);
    const auto onIndexThread = [&](auto f) {
        decltype(f()) result{};
        QMetaObject::invokeMethod(&m->index(), [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    };
    const auto watches = [&] { return onIndexThread([&] { return m->index().watchCount(); }); };
    const auto entries = [&] { return onIndexThread([&] { return m->index().liveEntryCount(); }); };
    ASSERT_EQ(watches(), 2u);

    // Unshown for a while, then shown again before the time: kept.
    m->unwatch();
    m_clock.advance(FileSearchManager::releaseAfter - 1s);
    m->watch();
    m->unwatch();
    m_clock.advance(FileSearchManager::releaseAfter - 1s);
    drainEventLoop();
    EXPECT_EQ(watches(), 2u);
    EXPECT_TRUE(m->isIndexHeld());

    // Unshown for the whole time: no entries, no watches.
    m_clock.advance(1s);
    drainEventLoop();
    EXPECT_FALSE(m->isIndexHeld());
    EXPECT_EQ(watches(), 0u);
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(m_clock.pendingTimers(), 0);

    // Files made meanwhile are found by the next search, and followed again.
    write(QStringLiteral("kept/report-2.txt"), "x");
    m->watch();
    EXPECT_EQ(find(*m, QStringLiteral("report")).size(), 2);
    EXPECT_EQ(watches(), 2u);
    write(QStringLiteral("kept/report-3.txt"), "x");
    ASSERT_TRUE(pumpEventsUntil([&] { return m->results().size() == 3; }, kWait, DeferredDeletes::run));
}

TEST_F(FileSearchTest, ABurstOfFileEventsIsReadInOneGo)
{
    write(QStringLiteral("burst/seed.txt"), "x");
    IndexOnThread index(0ms);
    // A window far longer than the burst takes, even on a busy machine.
    index->setEventWindows(5s, 5s);
    index->setRoots({m_root});
    ASSERT_EQ(index.ask(QStringLiteral("seed"), m_root).size(), 1);
    const auto reads = [&] { return index.onThread([&] { return index->eventReads(); }); };
    const uint64_t before = reads();

    // Changes a little apart, as another program makes them: each would wake the index.
    for (int i = 0; i < 8; ++i) {
        write(QStringLiteral("burst/file-%1.txt").arg(i), "x");
        QThread::msleep(100);
    }
    ASSERT_TRUE(pumpEventsUntil([&] { return index.entries() == 11; }, kWait, DeferredDeletes::run)); // root, folder, 9 files
    EXPECT_LE(reads() - before, 2u) << "one read per window, not one per event";
    EXPECT_EQ(index.ask(QStringLiteral("file-"), m_root).size(), 8);
}

TEST_F(FileSearchTest, ManyRemovalsCompactTheIndexAndItFollowsTheFilesAfter)
{
    // Enough removed entries to make the index lay itself out again.
    constexpr int kMany = 5000;
    for (int i = 0; i < kMany; ++i)
        write(QStringLiteral("doomed/d-%1").arg(i), "");
    write(QStringLiteral("stays/deep/er/keeper.txt"), "x");
    write(QStringLiteral("stays/Crème.txt"), "x");
    IndexOnThread index(0ms);
    index->setEventWindows(10ms, 10ms);
    index->setRoots({m_root});
    ASSERT_EQ(index.ask(QStringLiteral("keeper"), m_root).size(), 1);
    const size_t watchesBefore = index.watches();

    ASSERT_TRUE(QDir(m_root + QStringLiteral("/doomed")).removeRecursively());
    ASSERT_TRUE(pumpEventsUntil([&] { return index.entries() == 6; }, kWait, DeferredDeletes::run));
    EXPECT_EQ(index.watches(), watchesBefore - 1);
    const size_t held = index.onThread([&] { return index->heldBytes(); });
    EXPECT_LT(held, size_t(kMany) * 16) << "the removed entries' room is given back";

    // The folders are still watched under their new places, and names still fold.
    write(QStringLiteral("stays/deep/er/keeper-2.txt"), "x");
    ASSERT_TRUE(pumpEventsUntil([&] { return index.entries() == 7; }, kWait, DeferredDeletes::run));
    EXPECT_EQ(index.ask(QStringLiteral("keeper"), m_root),
              (QStringList{QStringLiteral("stays/deep/er/keeper-2.txt"), QStringLiteral("stays/deep/er/keeper.txt")}));
    EXPECT_EQ(index.ask(QStringLiteral("CREME"), m_root), QStringList{QStringLiteral("stays/Crème.txt")});
    EXPECT_TRUE(index.ask(QStringLiteral("d-1"), m_root).isEmpty());
    ASSERT_TRUE(QDir(m_root + QStringLiteral("/stays/deep")).removeRecursively());
    ASSERT_TRUE(pumpEventsUntil([&] { return index.entries() == 3; }, kWait, DeferredDeletes::run));
    EXPECT_EQ(index.ask(QStringLiteral("keeper"), m_root), QStringList{});
}

// Lowers the soft limit of open descriptors to `spare` above the highest one open now,
// for as long as it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, name.toInt());
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(highest + 1 + spare);
        m_set = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};

TEST_F(FileSearchTest, DeepTreesAreWalkedWithFewDescriptors)
{
    // 300 levels, each with the way down and a folder beside it that holds a note: while
    // the way down is walked, the folder above still has its other folder to open.
    constexpr int kDepth = 300;
    QString relative;
    for (int level = 0; level < kDepth; ++level) {
        write(relative + QStringLiteral("side/note-%1.txt").arg(level), "x");
        relative += QStringLiteral("down/");
    }
    write(relative + QStringLiteral("bottom-note.txt"), "x");

    IndexOnThread index(0ms, IndexOptions{.openFolders = 16});
    QStringList found;
    {
        // The thread and the index's inotify descriptor are open already; the walk has 40.
        const DescriptorLimit limit(40);
        ASSERT_TRUE(limit.isSet());
        index->setRoots({m_root});
        found = index.ask(QStringLiteral("note"), m_root);
    }
    EXPECT_EQ(found.size(), kDepth + 1);
    EXPECT_TRUE(found.contains(relative + QStringLiteral("bottom-note.txt")));
}

TEST_F(FileSearchTest, TakesItsShareOfWatchesAndRescansTheRestWhenResumed)
{
    for (int i = 0; i < 30; ++i)
        write(QStringLiteral("folder-%1/before.txt").arg(i), "x");
    QTemporaryDir limits;
    QFile watches(limits.path() + QStringLiteral("/max_user_watches"));
    ASSERT_TRUE(watches.open(QIODevice::WriteOnly));
    watches.write("40\n");
    watches.close();

    IndexOnThread index(0ms, {.watchShare = 0.25, .maxUserWatches = watches.fileName(),
                              .mountInfo = limits.path() + QStringLiteral("/none")});
    index->setRoots({m_root});
    ASSERT_EQ(index.ask(QStringLiteral("before"), m_root).size(), 30);
    EXPECT_EQ(index.watches(), 10u); // a quarter of 40

    // Files new in folders without a watch are found once the index resumes.
    for (int i = 0; i < 30; ++i)
        write(QStringLiteral("folder-%1/after.txt").arg(i), "x");
    drainEventLoop();
    index->setPaused(true);
    index->setPaused(false);
    ASSERT_TRUE(pumpEventsUntil([&] { return index.ask(QStringLiteral("after"), m_root).size() == 30; }, kWait, DeferredDeletes::run));
    EXPECT_EQ(index.watches(), 10u);
    EXPECT_EQ(index.ask(QStringLiteral("before"), m_root).size(), 30);
}

// Folders without a watch are read again when the index resumes only where what they hold
// changed: names gone, renamed, or new (a new folder with all it holds) are seen, and a
// resume after no change reads nothing again and adds no records.
TEST_F(FileSearchTest, FoldersWithoutAWatchAreReadAgainOnlyWhenTheyChanged)
{
    for (int i = 0; i < 30; ++i)
        write(QStringLiteral("folder-%1/before.txt").arg(i), "x");
    QTemporaryDir limits;
    QFile watches(limits.path() + QStringLiteral("/max_user_watches"));
    ASSERT_TRUE(watches.open(QIODevice::WriteOnly));
    watches.write("40\n");
    watches.close();
    // The folders as of an hour ago: made well before the index reads them.
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_root + QStringLiteral("/folder-%1").arg(i)).constData(),
                              times, 0),
                  0);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(m_root).constData(), times, 0), 0);
    IndexOnThread index(0ms, {.watchShare = 0.25, .maxUserWatches = watches.fileName(),
                              .mountInfo = limits.path() + QStringLiteral("/none")});
    index->setRoots({m_root});
    ASSERT_EQ(index.ask(QStringLiteral("before"), m_root).size(), 30);
    ASSERT_EQ(index.watches(), 10u);
    const size_t records = index.onThread([&] { return index->recordCount(); });

    for (int round = 0; round < 2; ++round) {
        index->setPaused(true);
        index->setPaused(false);
        EXPECT_EQ(index.ask(QStringLiteral("before"), m_root).size(), 30);
        EXPECT_EQ(index.onThread([&] { return index->recordCount(); }), records) << "unchanged folders were read again";
    }

    for (int i = 0; i < 30; ++i) {
        const QString folder = m_root + QStringLiteral("/folder-%1/").arg(i);
        ASSERT_TRUE(QFile::rename(folder + QStringLiteral("before.txt"), folder + QStringLiteral("moved.txt")));
    }
    write(QStringLiteral("folder-3/new/inner/deep.txt"), "x");
    ASSERT_TRUE(QFile::remove(m_root + QStringLiteral("/folder-7/moved.txt")));
    drainEventLoop();
    index->setPaused(true);
    index->setPaused(false);
    // The folders with a watch hear of it through their events, whenever those are read.
    EXPECT_TRUE(pumpEventsUntil([&] { return index.ask(QStringLiteral("moved"), m_root).size() == 29; }, kWait,
                                DeferredDeletes::run));
    EXPECT_TRUE(index.ask(QStringLiteral("before"), m_root).isEmpty());
    EXPECT_TRUE(pumpEventsUntil([&] { return index.ask(QStringLiteral("deep"), m_root).size() == 1; }, kWait,
                                DeferredDeletes::run));
    EXPECT_EQ(index.ask(QStringLiteral("deep"), m_root), QStringList{QStringLiteral("folder-3/new/inner/deep.txt")});
}

TEST_F(FileSearchTest, StaysOffNetworkFileSystemsUnlessNamed)
{
    const struct {
        const char *folder;
        const char *type;
        bool entered;
    } mounts[] = {
        {"nfs", "nfs4", false},          {"smb", "cifs", false},      {"ssh", "fuse.sshfs", false},
        {"auto", "autofs", false},       {"with space", "nfs", false}, {"disk", "ext4", true},
        {"usb", "fuseblk", true},        {"over", "nfs", true}, // mounted over by a local file system
    };
    QByteArray table;
    int id = 30;
    for (const auto &m : mounts) {
        write(QStringLiteral("%1/inside-%1.txt").arg(QString::fromLatin1(m.folder)), "x");
        const QByteArray point = QFile::encodeName(m_root + u'/' + QString::fromLatin1(m.folder)).replace(" ", "\\040");
        table += QByteArray::number(id++) + " 1 0:42 / " + point + " rw,relatime shared:1 - " + m.type + " src rw\n";
    }
    table += QByteArray::number(id) + " 1 0:43 / " + QFile::encodeName(m_root) + "/over rw - ext4 /dev/sdb1 rw\n";
    QTemporaryDir fixtures;
    QFile mountInfo(fixtures.path() + QStringLiteral("/mountinfo"));
    ASSERT_TRUE(mountInfo.open(QIODevice::WriteOnly));
    mountInfo.write(table);
    mountInfo.close();

    IndexOnThread index(0ms, {.mountInfo = mountInfo.fileName()});
    // Named by the user, a folder is walked though its file system is a remote one; the
    // walk of the folder above does not enter it, so nothing shows twice.
    const QStringList roots = FileSearchManager::rootsFor(
        false, false, false, {m_root, m_root + QStringLiteral("/nfs"), m_root + QStringLiteral("/disk")}, m_root,
        m_root, FileIndexing::networkMountPoints(mountInfo.fileName()));
    ASSERT_EQ(roots, (QStringList{m_root, m_root + QStringLiteral("/nfs")}));
    index->setRoots(roots);
    QStringList expected;
    for (const auto &m : mounts)
        if (m.entered || QByteArray(m.folder) == "nfs")
            expected.append(QStringLiteral("%1/inside-%1.txt").arg(QString::fromLatin1(m.folder)));
    expected.sort();
    EXPECT_EQ(index.ask(QStringLiteral("inside"), m_root), expected);
    // A mount point not entered is still a name of the tree.
    EXPECT_EQ(index.ask(QStringLiteral("ssh"), m_root), QStringList{QStringLiteral("ssh")});
}

TEST_F(FileSearchTest, NamesThatAreNotUtf8AreKeptAsTheirBytes)
{
    // Latin-1 names, as an old archive or another system left them: "café-menu.txt" in a
    // folder "Gérard".
    const QByteArray root = QFile::encodeName(m_root);
    const QByteArray folder = root + "/G\xe9rard";
    const QByteArray file = folder + "/caf\xe9-menu.txt";
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    // The toolkit's removal of the temporary folder goes by decoded names, which these do
    // not come back from: they go by their bytes.
    const auto removeByBytes = qScopeGuard([&] {
        ::unlink(file.constData());
        ::rmdir(folder.constData());
    });
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    write(QStringLiteral("Crème #1.txt"), "x");
    auto m = makeManager();

    ASSERT_EQ(find(*m, QStringLiteral("menu")).size(), 1);
    const FileSearchResult &hit = m->results().first();
    EXPECT_EQ(hit.localPath(), file);
    EXPECT_EQ(::access(hit.localPath().constData(), F_OK), 0);
    EXPECT_EQ(hit.url().toEncoded(), "file://" + root + "/G%E9rard/caf%E9-menu.txt");
    EXPECT_EQ(pelmora::FreedesktopFileViewer::fileUri(hit.localPath()), hit.url().toEncoded());
    // The texts show what can be shown.
    EXPECT_TRUE(hit.fileName().endsWith(QStringLiteral("-menu.txt")));
    // A folder of such a name keeps the folder's icon.
    ASSERT_EQ(find(*m, QStringLiteral("rard")).size(), 1);
    EXPECT_EQ(m->icon(m->results().first()).cacheKey(), m->icon({QUuid::createUuid(), m_root}).cacheKey());

    // A name that is text is a file URL as usual.
    ASSERT_EQ(find(*m, QStringLiteral("#1")).size(), 1);
    EXPECT_EQ(m->results().first().url(), QUrl::fromLocalFile(m_root + QStringLiteral("/Crème #1.txt")));
    EXPECT_EQ(pelmora::FreedesktopFileViewer::fileUri(m->results().first().localPath()),
              QUrl::fromLocalFile(m_root + QStringLiteral("/Crème #1.txt")).toEncoded());
}

TEST(FileSearchScopes, CanonicalNonOverlappingRoots)
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QDir(root).mkpath(QStringLiteral("home/Desktop"));
    QDir(root).mkpath(QStringLiteral("data/sub"));
    QFile::link(root + QStringLiteral("/data"), root + QStringLiteral("/data-link"));
    const QString home = root + QStringLiteral("/home");
    const QString desktop = home + QStringLiteral("/Desktop");
    const QString data = root + QStringLiteral("/data");

    // Nothing chosen: the whole disk.
    EXPECT_EQ(FileSearchManager::rootsFor(false, false, false, {}, home, desktop), QStringList{QStringLiteral("/")});
    // The whole disk holds everything else.
    EXPECT_EQ(FileSearchManager::rootsFor(true, true, false, {}, home, desktop), QStringList{QStringLiteral("/")});
    // The desktop lies inside the home folder.
    EXPECT_EQ(FileSearchManager::rootsFor(false, true, true, {}, home, desktop), QStringList{home});
    // Custom paths: links, "..", a trailing slash and "~" resolve; relative, missing and
    // kernel folders are dropped, and so is a duplicate.
    const QStringList custom{root + QStringLiteral("/data-link/"), root + QStringLiteral("/home/../data/sub"),
                             QStringLiteral("~/Desktop"), QStringLiteral("relative/dir"),
                             root + QStringLiteral("/missing"), QStringLiteral("/proc"), data};
    EXPECT_EQ(FileSearchManager::rootsFor(false, false, false, custom, home, desktop),
              (QStringList{data, desktop}));
}

TEST(FileSearchResultText, HomeIsAbbreviatedOnlyInsideIt)
{
    const QString home = QStringLiteral("/home/me");
    const struct {
        const char *path;
        const char *displayPath;
        const char *displayDirectory;
    } cases[] = {
        {"/home/me/Documents/a.txt", "~/Documents/a.txt", "~/Documents"},
        {"/home/me/a.txt", "~/a.txt", "~"},
        {"/home/meyer/b.txt", "/home/meyer/b.txt", "/home/meyer"},
        {"/etc/hosts", "/etc/hosts", "/etc"},
    };
    for (const auto &c : cases) {
        const FileSearchResult r{QUuid::createUuid(), QString::fromUtf8(c.path)};
        EXPECT_EQ(r.displayPath(home), QString::fromUtf8(c.displayPath)) << c.path;
        EXPECT_EQ(r.displayDirectory(home), QString::fromUtf8(c.displayDirectory)) << c.path;
    }
    EXPECT_EQ(abbreviateHome(QStringLiteral("/home/me"), QStringLiteral("/home/me/")), QStringLiteral("~"));
}

} // namespace FileSearchTests

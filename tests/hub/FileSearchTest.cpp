// The file search over a real folder tree: folding of case and diacritics, contents in
// fuzzy mode, recency order, the limit, the debounce on the manual clock and live updates.
#include "core/PreferenceKeys.h"
#include "hub/FileSearchManager.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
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

    std::unique_ptr<FileSearchManager> makeManager()
    {
        return std::make_unique<FileSearchManager>(
            FileSearchManager::Services{m_preferences.get(), &m_clock, m_root});
    }

    // Types `text`, lets the debounce pass and waits for the complete answer.
    QStringList find(FileSearchManager &m, const QString &text)
    {
        m.search(text);
        m_clock.advance(FileSearchManager::debounce);
        if (!QTest::qWaitFor([&] { return !m.isSearching(); }, kWait))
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(*m, QStringLiteral("ly.txt")) == QStringList{QStringLiteral("early.txt")}
                                             && find(*m, QStringLiteral("late.txt")).size() == 1; },
                                kWait));
    m->index().setContentBudget({.bytesPerFile = 32});
    EXPECT_EQ(find(*m, QStringLiteral("toffee")), QStringList{QStringLiteral("early.txt")});
    m->index().setContentBudget({});
    EXPECT_EQ(find(*m, QStringLiteral("toffee")),
              (QStringList{QStringLiteral("late.txt"), QStringLiteral("early.txt")}));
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

TEST_F(FileSearchTest, DebounceSearchesOnlyTheLastTextAndBlankClears)
{
    write(QStringLiteral("ab.txt"), "x");
    write(QStringLiteral("a.txt"), "x");
    auto m = makeManager();
    QSignalSpy results(m.get(), &FileSearchManager::resultsChanged);

    m->search(QStringLiteral("a"));
    EXPECT_TRUE(m->isSearching()); // from the first keystroke
    m_clock.advance(100ms);
    m->search(QStringLiteral("ab"));
    m_clock.advance(100ms); // the first start was cancelled
    drainEventLoop();
    EXPECT_TRUE(m->isSearching());
    EXPECT_EQ(results.count(), 0);
    m_clock.advance(50ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->isSearching(); }, kWait));
    ASSERT_EQ(m->results().size(), 1);
    EXPECT_EQ(m->results().first().fileName(), QStringLiteral("ab.txt"));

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->results().size() == 2; }, kWait));
    EXPECT_EQ(m->results().first().fileName(), QStringLiteral("report-2.txt"));

    ASSERT_TRUE(QFile::remove(m_root + QStringLiteral("/old-report.txt")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->results().size() == 1; }, kWait));
    ASSERT_TRUE(QDir(m_root + QStringLiteral("/new")).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->results().isEmpty(); }, kWait));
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
    auto *index = new hub::FileIndex(nullptr, 0ms); // answers at every chance while building
    index->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, index, &QObject::deleteLater);
    thread.start();
    QList<QStringList> partial;
    QStringList complete;
    QObject::connect(index, &hub::FileIndex::answered, &thread,
                     [&](quint64, const QStringList &paths, bool done) {
                         if (done)
                             complete = paths;
                         else if (!paths.isEmpty() && complete.isEmpty())
                             partial.append(paths);
                     },
                     Qt::QueuedConnection);

    index->setQuery(hub::IndexQuery{1, QStringLiteral("note"), false, 1000});
    index->setRoots({m_root});
    const bool answered = QTest::qWaitFor([&] { return !complete.isEmpty(); }, kWait);
    index->abort();
    thread.quit();
    thread.wait();
    ASSERT_TRUE(answered);
    EXPECT_EQ(complete.size(), 480);
    ASSERT_FALSE(partial.isEmpty());
    EXPECT_LT(partial.first().size(), complete.size());
    for (const QString &path : partial.first())
        EXPECT_TRUE(complete.contains(path)) << path.toStdString();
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
    const QString home = QStringLiteral("/Users/me");
    const struct {
        const char *path;
        const char *displayPath;
        const char *displayDirectory;
    } cases[] = {
        {"/Users/me/Documents/a.txt", "~/Documents/a.txt", "~/Documents"},
        {"/Users/me/a.txt", "~/a.txt", "~"},
        {"/Users/meyer/b.txt", "/Users/meyer/b.txt", "/Users/meyer"},
        {"/etc/hosts", "/etc/hosts", "/etc"},
    };
    for (const auto &c : cases) {
        const FileSearchResult r{QUuid::createUuid(), QString::fromUtf8(c.path)};
        EXPECT_EQ(r.displayPath(home), QString::fromUtf8(c.displayPath)) << c.path;
        EXPECT_EQ(r.displayDirectory(home), QString::fromUtf8(c.displayDirectory)) << c.path;
    }
    EXPECT_EQ(abbreviateHome(QStringLiteral("/Users/me"), QStringLiteral("/Users/me/")), QStringLiteral("~"));
}

} // namespace FileSearchTests

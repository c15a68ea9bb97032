// A move onto another file system copies, then removes the original: only what was copied
// and is unchanged may go. Whatever is written into the original while the copy runs fails
// the move and keeps the original whole.
#include "shelf/files/FileMove.h"

#include "tests/support/HostileFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileMoveTests {

dev_t deviceOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every file and link below `root` with its bytes (a link: its target), by relative path;
// folders as "/".
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = path.mid(root.size() + 1);
        if (info.isSymLink()) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            tree.insert(relative, "-> " + QByteArray(target, n > 0 ? n : 0));
        }
        else if (info.isDir()) {
            tree.insert(relative, "/");
        } else {
            QFile file(path);
            tree.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)"));
        }
    }
    return tree;
}

class FileMoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Another file system: the shared-memory one when it is one, else a tmpfs of our own.
        if (deviceOf(QStringLiteral("/dev/shm")) != deviceOf(m_here.path()) && deviceOf(QStringLiteral("/dev/shm")) != 0) {
            m_shm.emplace(QStringLiteral("/dev/shm/file-move-XXXXXX"));
            if (m_shm->isValid())
                m_there = m_shm->path();
        }
        if (m_there.isEmpty() && m_device.mounted)
            m_there = m_device.dir.path();
        if (m_there.isEmpty())
            GTEST_SKIP() << "no second file system can be had here";
    }

    QString here(const QString &relative) const { return m_here.filePath(relative); }
    QString there(const QString &relative) const { return m_there + u'/' + relative; }

    // A folder with a subfolder, a link and a few files.
    QString makeProject()
    {
        const QString project = here(QStringLiteral("proj"));
        EXPECT_TRUE(QDir().mkpath(project + QStringLiteral("/s1")));
        writeFile(project + QStringLiteral("/top.txt"), "top");
        writeFile(project + QStringLiteral("/s1/a.txt"), "aaaa");
        writeFile(project + QStringLiteral("/s1/b.txt"), "bbbb");
        EXPECT_EQ(::symlink("s1/a.txt", QFile::encodeName(project + QStringLiteral("/latest")).constData()), 0);
        return project;
    }

    QTemporaryDir m_here;
    SmallDevice m_device;
    std::optional<QTemporaryDir> m_shm;
    QString m_there;
};

// Each change made to the original between the copy and its removal fails the move: the
// original stays with the change in it, and the copy is taken away again.
TEST_F(FileMoveTest, AChangeDuringTheCopyKeepsTheOriginal)
{
    struct Case {
        const char *name;
        std::function<void(const QString &project)> change;
    };
    const Case cases[] = {
        {"a file added in a subfolder", [](const QString &p) { writeFile(p + QStringLiteral("/s1/late.txt"), "late"); }},
        {"a file added at the top", [](const QString &p) { writeFile(p + QStringLiteral("/late-top.txt"), "late"); }},
        {"a folder added", [](const QString &p) { QDir().mkdir(p + QStringLiteral("/new")); }},
        {"a file appended to", [](const QString &p) { writeFile(p + QStringLiteral("/s1/a.txt"), "+more", QIODevice::Append); }},
        {"a file replaced by another",
         [](const QString &p) {
             writeFile(p + QStringLiteral("/s1/b.new"), "BBBB");
             ::rename(QFile::encodeName(p + QStringLiteral("/s1/b.new")).constData(),
                      QFile::encodeName(p + QStringLiteral("/s1/b.txt")).constData());
         }},
        {"a file rewritten in place, same size",
         [](const QString &p) {
             writeFile(p + QStringLiteral("/top.txt"), "TOP");
             // A later time than the copy's, even where the clock's tick is coarse.
             const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
             ::utimensat(AT_FDCWD, QFile::encodeName(p + QStringLiteral("/top.txt")).constData(), later, 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = makeProject();
        const QString destination = there(QStringLiteral("moved"));
        QMap<QString, QByteArray> changed;
        const auto moved = moveWithoutReplacingObserved(project, destination, [&] {
            c.change(project);
            changed = snapshot(project);
        });
        EXPECT_FALSE(moved.has_value());
        EXPECT_EQ(snapshot(project), changed);
        EXPECT_FALSE(QFileInfo::exists(destination)) << "the copy stayed";
        ASSERT_TRUE(QDir(project).removeRecursively());
    }
}

// A single file appended to while it is moved stays where it was, whole.
TEST_F(FileMoveTest, AFileAppendedToDuringTheCopyStays)
{
    const QString notes = here(QStringLiteral("notes.txt"));
    writeFile(notes, "first line\n");
    const QString destination = there(QStringLiteral("notes.txt"));
    const auto moved = moveWithoutReplacingObserved(notes, destination, [&] {
        writeFile(notes, "second line\n", QIODevice::Append);
    });
    EXPECT_FALSE(moved.has_value());
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "first line\nsecond line\n");
    EXPECT_FALSE(QFileInfo::exists(destination));
}

// Unchanged, the folder moves: everything arrives and the original is gone. An entry the
// user deleted meanwhile is no loss (the copy has it) and does not fail the move.
TEST_F(FileMoveTest, AnUnchangedOrThinnedOriginalMoves)
{
    for (const bool deleteOne : {false, true}) {
        SCOPED_TRACE(deleteOne ? "one file deleted meanwhile" : "unchanged");
        const QString project = makeProject();
        const QMap<QString, QByteArray> before = snapshot(project);
        const QString destination = there(deleteOne ? QStringLiteral("thinned") : QStringLiteral("whole"));
        const auto moved = moveWithoutReplacingObserved(project, destination, [&] {
            if (deleteOne)
                QFile::remove(project + QStringLiteral("/s1/b.txt"));
        });
        ASSERT_TRUE(moved.has_value()) << qPrintable(moved.error());
        EXPECT_FALSE(QFileInfo::exists(project));
        EXPECT_EQ(snapshot(destination), before);
    }
}

} // namespace FileMoveTests

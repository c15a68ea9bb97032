// A copy keeps every byte where it was and leaves the holes between them as holes.
#include "shelf/files/SparseCopy.h"

#include "platform/UniqueFd.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SparseCopyTests {

QByteArray pattern(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 % 251);
    return bytes;
}

TEST(SparseCopyTest, DataStaysAtItsOffsetsAndHolesStayHoles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray source = QFile::encodeName(dir.filePath(QStringLiteral("source")));
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("target")));

    // Data at the start, a hole, data that runs over a piece of the copy (1 MiB), a hole to
    // the end: each run of data must land where it was, not after the one before.
    constexpr off_t kSize = 40 * 1024 * 1024;
    constexpr off_t kMiddle = 20 * 1024 * 1024 - 4096;
    const QByteArray head = pattern(5000, 'a');
    const QByteArray middle = pattern(1024 * 1024 + 8192, 'm');
    {
        pelmora::UniqueFd out(::open(source.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_GE(out.get(), 0);
        ASSERT_EQ(::pwrite(out.get(), head.constData(), size_t(head.size()), 0), head.size());
        ASSERT_EQ(::pwrite(out.get(), middle.constData(), size_t(middle.size()), kMiddle), middle.size());
        ASSERT_EQ(::ftruncate(out.get(), kSize), 0);
    }

    pelmora::UniqueFd in(::open(source.constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(in.get(), 0);
    const auto copied = copySparse(in.get(), target);
    ASSERT_TRUE(copied) << qPrintable(copied.error());

    QFile original(QFile::decodeName(source));
    QFile copy(QFile::decodeName(target));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    ASSERT_EQ(copy.size(), kSize);
    EXPECT_TRUE(copy.readAll() == original.readAll());

    // Where the file system keeps holes, the copy takes about what the original takes.
    struct stat sourceStat {};
    struct stat targetStat {};
    ASSERT_EQ(::stat(source.constData(), &sourceStat), 0);
    ASSERT_EQ(::stat(target.constData(), &targetStat), 0);
    if (off_t(sourceStat.st_blocks) * 512 < kSize / 2) {
        EXPECT_LT(off_t(targetStat.st_blocks) * 512, kSize / 2);
    }
}

// A target that exists already is never written over.
TEST(SparseCopyTest, AnExistingTargetIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source"));
    const QString target = dir.filePath(QStringLiteral("target"));
    for (const auto &[path, bytes] : {std::pair{source, QByteArray("new")}, std::pair{target, QByteArray("kept")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    pelmora::UniqueFd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(in.get(), 0);
    EXPECT_FALSE(copySparse(in.get(), QFile::encodeName(target)));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
}

} // namespace SparseCopyTests

// Kernel text files read again and again: the real procfs, and fixture files elsewhere.
#include "platform/KernelTextFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace KernelTextFileTests {

using pelmora::KernelTextFile;

// Whether /proc/self/maps lists a mapping that starts at `address`.
bool listsMapping(QByteArrayView maps, const void *address)
{
    const QByteArray start = QByteArray::number(quintptr(address), 16) + '-';
    return maps.startsWith(start) || maps.contains(QByteArray('\n' + start));
}

// The process's own mappings grow and shrink the text between reads of the file kept open:
// far past the first buffer, then back below it.
TEST(KernelTextFile, AProcfsFileStaysOpenAndIsReadAfreshAsItGrowsAndShrinks)
{
    KernelTextFile maps(QStringLiteral("/proc/self/maps"));
    const qsizetype before = maps.read().size();
    ASSERT_GT(before, 0);
    EXPECT_TRUE(maps.staysOpen());

    // Every other page read-only, so that neighbours never merge into one line.
    const long page = ::sysconf(_SC_PAGESIZE);
    constexpr int kMappings = 400;
    char *area = static_cast<char *>(::mmap(nullptr, size_t(page) * 2 * kMappings, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    for (int i = 0; i < kMappings; ++i)
        ::mprotect(area + 2 * i * page, size_t(page), PROT_READ);

    const QByteArrayView grown = maps.read();
    EXPECT_GT(grown.size(), before + kMappings * 40);
    EXPECT_TRUE(grown.endsWith('\n'));
    for (int i : {0, kMappings / 2, kMappings - 1})
        EXPECT_TRUE(listsMapping(grown, area + 2 * i * page)) << i;
    // As a fresh open reads it, into memory taken beforehand so that no mapping comes between.
    std::vector<char> whole(1 << 20);
    const QByteArrayView again = maps.read();
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    size_t filled = 0;
    for (ssize_t n; (n = ::read(fd, whole.data() + filled, whole.size() - filled)) > 0;)
        filled += size_t(n);
    ::close(fd);
    EXPECT_TRUE(again == QByteArrayView(whole.data(), qsizetype(filled)));

    ::munmap(area, size_t(page) * 2 * kMappings);
    const QByteArrayView shrunk = maps.read();
    EXPECT_LT(shrunk.size(), grown.size() - kMappings * 40);
    EXPECT_FALSE(listsMapping(shrunk, area));
    EXPECT_TRUE(shrunk.endsWith('\n'));
}

// A file outside procfs and sysfs may be rewritten, replaced or removed between reads: each
// read sees it as it is then, and a file that cannot be read reads empty until it is back.
TEST(KernelTextFile, AFileElsewhereIsOpenedForEachRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stat"));
    const auto put = [&](const QByteArray &text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    KernelTextFile file(path);
    EXPECT_TRUE(file.read().isEmpty()); // not there yet

    put("cpu0 1 2 3 4\n");
    EXPECT_EQ(file.read(), "cpu0 1 2 3 4\n");
    EXPECT_FALSE(file.staysOpen());
    const QByteArray longer(20'000, 'x');
    put(longer);
    EXPECT_EQ(file.read(), longer);
    put("short\n");
    EXPECT_EQ(file.read(), "short\n");

    // Replaced by another file of the same name, then removed.
    const QString other = dir.filePath(QStringLiteral("other"));
    {
        QFile replacement(other);
        ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
        replacement.write("replaced\n");
    }
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    EXPECT_EQ(file.read(), "replaced\n");
    QFile::remove(path);
    EXPECT_TRUE(file.read().isEmpty());
}

} // namespace KernelTextFileTests

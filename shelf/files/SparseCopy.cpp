/*
 * Copies an open file region by region: SEEK_DATA and SEEK_HOLE bound each stretch of data, pread
 * and writeAll carry it over, and a final truncate sets the length. On failure the partly written
 * target stays; adoptTempFile removes it along with its folder.
 */
#include "shelf/files/SparseCopy.h"

#include "platform/ErrnoText.h"
#include "platform/UniqueFd.h"
#include "platform/WriteAll.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::expected<void, QString> copySparse(int in, const QByteArray &target, const std::stop_token &quit)
{
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return std::unexpected(pelmora::errnoText(errno));
    pelmora::UniqueFd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return std::unexpected(pelmora::errnoText(errno));
    constexpr qsizetype kPiece = 1024 * 1024;
    QByteArray buffer(kPiece, Qt::Uninitialized);
    off_t offset = 0;
    // With 10 MiB whose only data lies at 4 to 5 MiB, the first pass copies that one piece, and
    // the second gets ENXIO at 5 MiB and ends.
    while (offset < st.st_size) {
        off_t data = ::lseek(in, offset, SEEK_DATA);
        off_t hole = st.st_size;
        if (data < 0 && errno == ENXIO)
            break; // nothing but a hole to the end
        if (data < 0) {
            data = offset; // no hole support: everything is data
        } else {
            hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0)
                hole = st.st_size;
        }
        // The copy's hole is left by skipping to where the data goes on.
        if (::lseek(out.get(), data, SEEK_SET) < 0)
            return std::unexpected(pelmora::errnoText(errno));
        for (off_t at = data; at < hole;) {
            if (quit.stop_requested())
                return std::unexpected(QStringLiteral("the program quits"));
            const ssize_t got = ::pread(in, buffer.data(), size_t(std::min<off_t>(kPiece, hole - at)), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::unexpected(pelmora::errnoText(errno));
            // The rest of this region then reads as zeros in the copy, since the length set below
            // is the one taken at the start.
            if (got == 0)
                break; // shortened meanwhile
            if (const int error = pelmora::writeAll(out.get(), buffer.constData(), size_t(got)))
                return std::unexpected(pelmora::errnoText(error));
            at += got;
        }
        offset = hole;
    }
    // A hole at the end was never written, so only this gives the copy its full length.
    if (::ftruncate(out.get(), st.st_size) != 0 || out.close() != 0)
        return std::unexpected(pelmora::errnoText(errno));
    return {};
}

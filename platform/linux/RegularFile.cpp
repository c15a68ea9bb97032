#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmora {

RegularFileRead readRegularFile(const QString &path)
{
    using Status = RegularFileRead::Status;
    const auto errnoText = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return {Status::missing, {}, {}};
        return {Status::unreadable, {}, error == ELOOP ? QStringLiteral("it is a symbolic link") : errnoText(error)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {Status::unreadable, {}, QStringLiteral("it is not a regular file")};
    }
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return {Status::unreadable, {}, errnoText(error)};
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    return {Status::ok, std::move(bytes), {}};
}

} // namespace pelmora

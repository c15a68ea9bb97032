#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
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

int removeStaleSaveFiles(const QString &path)
{
    const QFileInfo store(path);
    const QByteArray folder = QFile::encodeName(store.absolutePath());
    const QByteArray prefix = QFile::encodeName(store.fileName()) + '.';
    const auto isSaveName = [&prefix](const char *name) {
        const std::size_t length = std::strlen(name);
        if (length != std::size_t(prefix.size()) + 6 || std::strncmp(name, prefix.constData(), prefix.size()) != 0)
            return false;
        for (const char *c = name + prefix.size(); *c; ++c) {
            if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
                return false;
        }
        return true;
    };
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return 0;
    DIR *listing = ::fdopendir(folderFd);
    if (!listing) {
        ::close(folderFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (!isSaveName(entry->d_name))
            continue;
        struct stat st {};
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace pelmora

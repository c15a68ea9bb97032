#pragma once

// File names as a disk may hold them: bytes that are not UTF-8 at all, a Latin-1 name from an
// old disk, Chinese in UTF-8, and a space and a line feed. Files are made by their bytes, so
// that no conversion of Qt's stands between the test and the disk.

#include "platform/NativePath.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

struct ForeignName {
    const char *what;
    QByteArray name; // without a suffix
};

inline QList<ForeignName> foreignNames()
{
    return {
        {"bytes that are not UTF-8", QByteArray("\xff\xff\xff")},
        {"Latin-1", QByteArray("latin1-caf\xe9")},
        {"Chinese in UTF-8", QByteArray("\xe4\xb8\xad\xe6\x96\x87 \xe6\x96\x87\xe4\xbb\xb6")},
        {"a space and a line feed", QByteArray("two words\nsecond line")},
    };
}

// Writes `contents` to the file `name` in `folder` and returns its path as the program carries
// it (pelmora::pathFromNative); an empty path when the file cannot be made.
inline QString writeNamedFile(const QString &folder, const QByteArray &name, const QByteArray &contents)
{
    const QByteArray path = pelmora::nativePath(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    ::close(fd);
    return written ? pelmora::pathFromNative(path) : QString();
}

// A temporary folder for files of such names. Qt's own removal reads each name as UTF-8 and
// cannot reach one that is not, so on its way out the folder's contents go by their bytes.
class ForeignNamesFolder : public QTemporaryDir {
public:
    ForeignNamesFolder() = default;
    ~ForeignNamesFolder()
    {
        if (!isValid() || !autoRemove())
            return;
        const auto removeBelowTop = [](const char *path, const struct stat *, int, FTW *at) {
            if (at->level > 0)
                ::remove(path); // what cannot go is left to Qt's removal, which says so
            return 0;
        };
        ::nftw(pelmora::nativePath(path()).constData(), removeBelowTop, 16, FTW_DEPTH | FTW_PHYS);
    }
    ForeignNamesFolder(const ForeignNamesFolder &) = delete;
    ForeignNamesFolder &operator=(const ForeignNamesFolder &) = delete;
};

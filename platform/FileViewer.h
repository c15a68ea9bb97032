#pragma once


#include "platform/NativePath.h"

#include <QByteArrayList>
#include <QStringList>

namespace pelmora {

// The desktop's file manager, showing files selected in their folders.
class FileViewer {
public:
    virtual ~FileViewer() = default;
    // Shows every file of `paths` (absolute) selected in its folder; files of several folders
    // show in several places. Returns at once; the answer is not waited for.
    virtual void revealFiles(const QStringList &paths) = 0;
    // The same for paths as the file system has them: bytes that need not be UTF-8.
    virtual void revealNativeFiles(const QByteArrayList &paths)
    {
        QStringList names;
        for (const QByteArray &path : paths)
            names.append(pathFromNative(path));
        revealFiles(names);
    }
};

} // namespace pelmora

#pragma once

#include "platform/SharedInstance.h"

#include <QStringList>

namespace pelmora {

// The desktop's file manager, showing files selected in their folders.
class FileViewer : public SharedInstance<FileViewer> {
public:
    virtual ~FileViewer() = default;
    // Shows every file of `paths` (absolute) selected in its folder; files of several folders
    // show in several places. Returns at once; the answer is not waited for.
    virtual void revealFiles(const QStringList &paths) = 0;
};

} // namespace pelmora

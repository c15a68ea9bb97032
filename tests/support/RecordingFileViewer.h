#pragma once

// A file viewer that records what it is asked to show, in both forms.

#include "platform/FileViewer.h"

#include <QByteArrayList>
#include <QList>
#include <QStringList>

class RecordingFileViewer final : public pelmora::FileViewer {
public:
    void revealFiles(const QStringList &paths) override { revealed.append(paths); }
    // Recorded as given, then shown as the base class turns the bytes into names.
    void revealNativeFiles(const QByteArrayList &paths) override
    {
        native.append(paths);
        FileViewer::revealNativeFiles(paths);
    }

    QList<QStringList> revealed;
    QList<QByteArrayList> native;
};

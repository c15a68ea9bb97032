#include "media/NowPlayingAdapter.h"

#include <QDir>
#include <QFileInfo>

QString nowPlayingAdapterProgram(const QString &programFolder)
{
    // Installed copies keep the adapter in libexec; the build tree puts it beside the program.
    for (const QString &folder : {QDir::cleanPath(programFolder + QStringLiteral("/" PELMORA_LIBEXEC_FROM_BIN)),
                                  QDir::cleanPath(programFolder)}) {
        const QFileInfo adapter(folder + QStringLiteral("/pelmora-nowplaying-adapter"));
        if (adapter.isFile() && adapter.isExecutable())
            return adapter.filePath();
    }
    return {};
}

#include "media/NowPlayingAdapter.h"

#include "platform/ProgramPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString adapterProgram = QStringLiteral("pelmora-nowplaying-adapter");

bool holdsAdapter(const QString &folder)
{
    const QFileInfo adapter(folder + QLatin1Char('/') + adapterProgram);
    return adapter.isFile() && adapter.isExecutable();
}

} // namespace

std::optional<NowPlayingAdapterPaths> nowPlayingAdapterPaths(const QString &programFolder)
{
    NowPlayingAdapterPaths paths;
    paths.script = programDataPath(QStringLiteral("adapter/nowplaying-adapter.pl"), programFolder);
    if (!QFileInfo(paths.script).isFile())
        return std::nullopt;
    // Installed copies keep the adapter in libexec; the build tree puts it beside the program.
    for (const QString &folder : {QDir::cleanPath(programFolder + QStringLiteral("/" PELMORA_LIBEXEC_FROM_BIN)),
                                  QDir::cleanPath(programFolder)}) {
        if (holdsAdapter(folder)) {
            paths.framework = folder;
            paths.testClient = folder + QLatin1Char('/') + adapterProgram;
            return paths;
        }
    }
    return std::nullopt;
}

QProcessEnvironment nowPlayingAdapterEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PERL_BADLANG"), QStringLiteral("0"));
    return env;
}

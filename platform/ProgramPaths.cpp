/*
 * Builds data paths by text alone, never checking that they exist.
 */
#include "platform/ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>

#ifndef PELMORA_DATA_FROM_BIN
#define PELMORA_DATA_FROM_BIN "../share/pelmora-island"
#endif

namespace pelmora {

QString programDataPath(const QString &relative)
{
    return programDataPath(relative, QCoreApplication::applicationDirPath());
}

QString programDataPath(const QString &relative, const QString &programFolder)
{
    // With the default step, /opt/bin and "a.svg" give /opt/share/pelmora-island/a.svg once
    // cleanPath folds the "..".
    return QDir::cleanPath(programFolder + QStringLiteral("/" PELMORA_DATA_FROM_BIN "/") + relative);
}

} // namespace pelmora

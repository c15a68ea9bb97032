/*
 * Finds a module file, loads it and resolves one symbol, stopping at the first step that fails.
 * The libexec folder is searched before the program's own. Callers must pass a valid `why`, which
 * is written on failure alone.
 */
#include "platform/linux/ProgramModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace pelmora {

QFunctionPointer resolveProgramModule(const QString &programFolder, const QString &fileName, const char *symbol,
                                      QString *why)
{
    QString path;
    for (const QString &folder : {QDir::cleanPath(programFolder + QStringLiteral("/" PELMORA_LIBEXEC_FROM_BIN)),
                                  QDir::cleanPath(programFolder)}) {
        if (QFileInfo(folder + QLatin1Char('/') + fileName).isFile()) {
            path = folder + QLatin1Char('/') + fileName;
            break;
        }
    }
    if (path.isEmpty()) {
        *why = QStringLiteral("%1 is not installed").arg(fileName);
        return nullptr;
    }
    // Never unloaded: the libraries behind a module keep state (threads, handlers) for the
    // life of the process.
    QLibrary module(path);
    // QLibrary's destructor does not unload, so the returned pointer stays valid after `module`
    // goes out of scope.
    if (!module.load()) {
        *why = module.errorString();
        return nullptr;
    }
    const QFunctionPointer function = module.resolve(symbol);
    if (!function)
        *why = QStringLiteral("%1 has no %2").arg(path, QLatin1String(symbol));
    return function;
}

} // namespace pelmora

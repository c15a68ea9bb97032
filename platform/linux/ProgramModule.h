#pragma once

#include <QString>

namespace pelmora {

// One function of a module of the program's own (a library it loads when a feature is
// first wanted, so that the libraries behind it are not mapped at start): looked for in
// libexec (installed copies) and beside the program (the build tree), loaded and never
// unloaded, the symbol resolved. Null, with the reason in `why`, when any of that fails.
QFunctionPointer resolveProgramModule(const QString &programFolder, const QString &fileName, const char *symbol,
                                      QString *why);

} // namespace pelmora

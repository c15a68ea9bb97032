#pragma once

#include <QString>

namespace pelmora {

// The program's own data folder (share/pelmora-island), found relative to the running
// program (or from `programFolder`, the folder a program runs from) so that the build tree
// and an installed copy both work.
QString programDataPath(const QString &relative);
QString programDataPath(const QString &relative, const QString &programFolder);

} // namespace pelmora

#pragma once

#include <QString>

// Where the helper service answers on the session bus. Both programs use these.
namespace helper {

inline const QString serviceName = QStringLiteral("org.pelmora.PelmoraIsland.PelmoraIslandXPCHelper");
inline const QString objectPath = QStringLiteral("/org/pelmora/PelmoraIsland/PelmoraIslandXPCHelper");
inline const QString interfaceName = QStringLiteral("org.pelmora.PelmoraIsland.PelmoraIslandXPCHelperProtocol");

} // namespace helper

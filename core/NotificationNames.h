#pragma once

#include <QString>

// The names posted on the program's notification centre.
namespace NotificationNames {

inline const QString selectedScreenChanged = QStringLiteral("SelectedScreenChanged");
inline const QString notchHeightChanged = QStringLiteral("NotchHeightChanged");
inline const QString automaticallySwitchDisplayChanged = QStringLiteral("automaticallySwitchDisplayChanged");
inline const QString showOnAllDisplaysChanged = QStringLiteral("showOnAllDisplaysChanged");
inline const QString expandedDragDetectionChanged = QStringLiteral("expandedDragDetectionChanged");
inline const QString openNotchScaleChanged = QStringLiteral("openNotchScaleChanged");
// User-info key "granted" (bool).
inline const QString accessibilityAuthorizationChanged = QStringLiteral("accessibilityAuthorizationChanged");
inline const QString accentColorChanged = QStringLiteral("AccentColorChanged");
inline const QString sharingDidFinish = QStringLiteral("org.pelmora.PelmoraIsland.sharingDidFinish");

} // namespace NotificationNames

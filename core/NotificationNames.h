#pragma once

#include <QString>

// The names posted on the program's notification centre. A change of a preference is not
// among them: whoever needs to hear one observes the preference store.
namespace NotificationNames {

// User-info key "granted" (bool).
inline const QString accessibilityAuthorizationChanged = QStringLiteral("accessibilityAuthorizationChanged");
inline const QString sharingDidFinish = QStringLiteral("org.pelmora.PelmoraIsland.sharingDidFinish");

} // namespace NotificationNames

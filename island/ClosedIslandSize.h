#pragma once

#include "platform/PreferenceStore.h"
#include "platform/ScreenProvider.h"

#include <QSizeF>

#include <optional>

// The size of a screen's closed island: a notch-sized pill 185 wide (or the camera
// housing plus a little on a screen that has one), as tall as the height mode says.
// Reads the height preferences at every call and keeps no state.
QSizeF getClosedNotchSize(const std::optional<pelmora::ScreenInfo> &screen, const pelmora::PreferenceStore &prefs);

namespace pelmora {
class ScreenUUIDCache;
}

// The same for the screen with this display UUID, or for the main screen without one.
QSizeF getClosedNotchSize(const std::optional<QString> &screenUUID, const pelmora::ScreenUUIDCache &screens,
                          const pelmora::PreferenceStore &prefs);

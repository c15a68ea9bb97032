#pragma once

#include "platform/PreferenceStore.h"

#include <QByteArray>
#include <QColor>
#include <QPalette>

#include <optional>

class QWidget;

namespace Color {

// The user's custom accent colour while `useCustomAccentColor` is on and a colour is
// stored, else the system accent colour (the palette's highlight). Read afresh each call.
QColor effectiveAccent(const pelmora::PreferenceStore &prefs, const QPalette &palette);

// The stored form of a custom accent colour: the UTF-8 text "#AARRGGBB". Anything else
// is no colour.
std::optional<QColor> accentColorFromData(const QByteArray &data);
QByteArray accentColorData(const QColor &color);

// The colour with its sRGB channels scaled by one common factor so that its Rec. 709
// luminance becomes `luminance` (0 to 1), each channel capped at 1, opacity kept. A target
// outside 0 to 1, and a colour of luminance 0 (black has no hue to scale), give the colour
// unchanged.
QColor adjustedToLuminance(const QColor &color, double luminance);

// The island is dark whatever the desktop's colours: its popups (menus, their submenus, the
// share picker) take a dark palette of their own, handed on to the windows they open.
QPalette darkPopupPalette();
void makeDarkPopup(QWidget *popup);

} // namespace Color

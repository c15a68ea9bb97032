#pragma once

#include "core/SneakPeek.h"

#include <QColor>
#include <QSizeF>
#include <QString>

// The numbers, symbols and texts of the level bar and the three HUD views, worked out
// without a display so that each rule can be checked on its own.

// --- the level bar ----------------------------------------------------------------------

// The bar's thickness: thinner in the inline HUD, thicker while it is dragged.
double progressBarHeight(bool inlineHUD, bool dragging);

// The filled length for `value` on a bar `width` long: never beyond the bar, and nothing
// for a negative level or one that is not a number.
double progressBarFillWidth(double width, double value);

// Only an empty level (0 of either sign) hides the fill; a negative one still shows its
// zero-length fill.
bool progressBarFillVisible(double value);

// The level under a pointer `x` points from the bar's leading edge. A bar of width 0 gives
// 1 right of the edge (the quotient is infinite) and 0 on it (the quotient is not a number).
double progressBarLevelAt(double x, double width);

// How the fill is painted: a solid tip colour, or a gradient from the tip (trailing end)
// back to `start` at the leading end; a glow of `glow` (transparent when off).
struct ProgressBarFill {
    QColor tip;
    QColor start;
    bool gradient = false;
    QColor glow;

    bool operator==(const ProgressBarFill &) const = default;
};
ProgressBarFill progressBarFill(bool enableGradient, bool useAccent, bool shadow, const QColor &accent);

// --- symbols ----------------------------------------------------------------------------

// One symbol of a HUD: its name with the slash variant already applied (empty: none), and
// how it is drawn in its 20 × 15 frame.
struct HudSymbol {
    QString name;
    double opacity = 1;
    double scale = 1;
    bool leading = false; // else centred in its frame

    bool operator==(const HudSymbol &) const = default;
};

// The closed island's volume symbol by level: wave 1 up to 0.3, wave 2 up to 0.8, wave 3
// up to 1, and wave 2 for anything out of range.
QString closedVolumeSymbol(double level);
// The open island's: slashed at exactly 0, wave 1 up to 0.33, wave 2 up to 0.66, wave 3
// beyond, for a negative level and for one that is not a number.
QString openVolumeSymbol(double level);

HudSymbol indicatorSymbol(SneakContentType type, double level, const QString &icon);
HudSymbol inlineHudSymbol(SneakContentType type, double level, const QString &icon);
HudSymbol openHudSymbol(SneakContentType type, double level, const QString &icon);

// The symbol's filled form when the program has one ("mic" gives "mic.fill"), else the name.
QString filledSymbol(const QString &name);

// --- texts ------------------------------------------------------------------------------

// The level in percent, truncated toward zero: "43%" for 0.4375. A level that is not a
// number reads as 0.
QString hudPercentText(double level);

// The kind's name beside the inline HUD's symbol. Kept in English in every language.
QString inlineHudKindName(SneakContentType type);

// The inline HUD's word after the bar: "muted" for a silent volume whatever the
// percentage preference says, else the percentage when it is on, else nothing.
QString inlineHudBarWord(SneakContentType type, double level, bool showPercentage);

// The microphone's state words: the closed views say "unmuted" for any level but 0 (inline)
// or above 0 (the indicator's "Mic unmuted"); the open island says "Unmuted" above 0.
QString inlineHudMicWord(double level);
QString indicatorMicText(double level);
QString openHudMicWord(double level);

// --- the inline HUD ---------------------------------------------------------------------

struct InlineHudLayout {
    double wingWidth = 0;
    double leftWingHeight = 0;
    double rightWingHeight = 0;
    double middleWidth = 0;
    double rowHeight = 0;
    double spacing = 0; // between the wings and the middle block

    double rowWidth() const { return 2 * wingWidth + middleWidth + 2 * spacing; }
};

InlineHudLayout inlineHudLayout(QSizeF closedNotchSize, QSizeF notchSize, bool hovering, double gestureProgress);

// --- the open island's HUD --------------------------------------------------------------

struct OpenHudLayout {
    static constexpr double symbolWidth = 20;
    static constexpr double spacing = 8;
    static constexpr double percentWidth = 35;
    static constexpr double horizontalPadding = 10;
    static constexpr double verticalPadding = 6;

    bool showsBar = false;
    bool showsPercent = false;
    double barWidth = 0;
    double middleWidth = 0; // the bar's width, or the microphone word's
    double capsuleWidth = 0;
};

// `micWordWidth` is the width of the microphone's word as drawn; other kinds ignore it.
OpenHudLayout openHudLayout(SneakContentType type, bool showPercentage, double micWordWidth = 0);

// The layout in `availableWidth` when its container gives less than the capsule asks for:
// the bar gives up the difference, so the capsule never runs past its container's edges.
OpenHudLayout fitOpenHudLayout(OpenHudLayout layout, double availableWidth);

/*
 * Works out the sizes, symbol names and texts of the HUDs from the arguments alone, keeping no
 * state between calls. Each view has its own symbol function, which settles brightness and volume
 * itself and leaves the other kinds to commonLevelSymbol. For the open HUD, openHudLayout gives
 * the capsule its wanted width and fitOpenHudLayout then takes what is too much from the bar.
 * Levels may lie outside 0 to 1 or be NaN, so the form of a comparison often decides where such a
 * level ends up.
 */
#include "indicators/hud/HudMetrics.h"

#include "core/ColorHelpers.h"
#include "core/Symbols.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The slash variant: every speaker strikes through to the one slashed speaker.
QString slashed(const QString &name)
{
    // Tested first because the wave number has to go: "speaker.wave.2" becomes "speaker.slash",
    // not "speaker.wave.2.slash".
    if (name.startsWith(QLatin1String("speaker")))
        return QStringLiteral("speaker.slash");
    if (name.endsWith(QLatin1String(".slash")))
        return name;
    return name + QStringLiteral(".slash");
}

QString backlightSymbol(double level)
{
    return level > 0.5 ? QStringLiteral("light.max") : QStringLiteral("light.min");
}

QString micSymbol(double level)
{
    return level > 0 ? QStringLiteral("mic") : QStringLiteral("mic.slash");
}

// A custom volume symbol fades and shrinks a little when the output is silent.
HudSymbol customVolumeSymbol(const QString &icon, double level, bool leading)
{
    // Only exactly 0 is silent here. A negative level keeps the custom symbol at full strength,
    // whereas the built-in closed and inline speakers are slashed for it.
    const bool silent = level == 0;
    return {icon, silent ? 0.6 : 1, silent ? 0.85 : 1, leading};
}

} // namespace

double progressBarHeight(bool inlineHUD, bool dragging)
{
    if (inlineHUD)
        return dragging ? 8 : 5;
    return dragging ? 9 : 6;
}

double progressBarFillWidth(double width, double value)
{
    // Needed before std::min, which returns its first argument when the second is NaN and would so
    // fill the whole bar.
    if (std::isnan(value))
        return 0;
    // On a bar 100 long, 1.4 is cut to 100, and -0.2 gives -20, which the next step turns into 0.
    const double w = std::min(width, width * value);
    return w >= 0 ? w : 0;
}

bool progressBarFillVisible(double value)
{
    return value != 0;
}

double progressBarLevelAt(double x, double width)
{
    double level = x / width;
    if (level > 1)
        level = 1;
    // Written as a negation so that NaN, which fails every ordered comparison, also becomes 0; a
    // plain level < 0 would let it through.
    if (!(level >= 0))
        level = 0;
    return level;
}

ProgressBarFill progressBarFill(bool enableGradient, bool useAccent, bool shadow, const QColor &accent)
{
    ProgressBarFill fill;
    fill.tip = useAccent ? accent : QColor(Qt::white);
    fill.gradient = enableGradient;
    if (enableGradient) {
        if (useAccent) {
            fill.start = Color::adjustedToLuminance(accent, 0.2);
        } else {
            // White fades by opacity instead of luminance, so the track shows through at the
            // start.
            fill.start = Qt::white;
            fill.start.setAlphaF(0.2f);
        }
    } else {
        // A solid fill is painted from the tip alone. Giving start the same colour still sets it
        // to a definite value, which operator== compares.
        fill.start = fill.tip;
    }
    if (shadow)
        fill.glow = useAccent ? Color::adjustedToLuminance(accent, 0.7) : QColor(Qt::white);
    else
        fill.glow = Qt::transparent;
    return fill;
}

QString closedVolumeSymbol(double level)
{
    if (level == 0)
        return QStringLiteral("speaker.slash");
    if (level > 0 && level <= 0.3)
        return QStringLiteral("speaker.wave.1");
    if (level > 0.3 && level <= 0.8)
        return QStringLiteral("speaker.wave.2");
    if (level > 0.8 && level <= 1)
        return QStringLiteral("speaker.wave.3");
    // Reached by levels below 0, above 1 and NaN, since each range above tests both of its ends.
    return QStringLiteral("speaker.wave.2");
}

QString openVolumeSymbol(double level)
{
    if (level == 0)
        return QStringLiteral("speaker.slash");
    if (level > 0 && level <= 0.33)
        return QStringLiteral("speaker.wave.1");
    if (level > 0.33 && level <= 0.66)
        return QStringLiteral("speaker.wave.2");
    // There is no upper limit here, so 1.2 gives wave 3 where closedVolumeSymbol gives wave 2.
    return QStringLiteral("speaker.wave.3");
}

namespace {

// What every level HUD shows alike: the keyboard backlight's and the microphone's symbols,
// and none for the kinds that are not levels. Brightness and volume differ between the HUDs.
HudSymbol commonLevelSymbol(SneakContentType type, double level)
{
    switch (type) {
    case SneakContentType::backlight:
        return {backlightSymbol(level)};
    case SneakContentType::mic:
        return {micSymbol(level)};
    // These are listed in place of a default, so that a compiler that checks enum switches can
    // point out a kind added later.
    case SneakContentType::brightness:
    case SneakContentType::volume:
    case SneakContentType::music:
    case SneakContentType::battery:
    case SneakContentType::download:
        break;
    }
    return {};
}

} // namespace

HudSymbol indicatorSymbol(SneakContentType type, double level, const QString &icon)
{
    if (type == SneakContentType::brightness)
        return {QStringLiteral("sun.max.fill")};
    if (type == SneakContentType::volume) {
        if (!icon.isEmpty())
            return customVolumeSymbol(icon, level, true);
        // A level of -0.1 gets wave 2 from closedVolumeSymbol and is then turned into the slashed
        // speaker; NaN goes the same way.
        return {level > 0 ? closedVolumeSymbol(level) : slashed(closedVolumeSymbol(level)), 1, 1, true};
    }
    return commonLevelSymbol(type, level);
}

HudSymbol inlineHudSymbol(SneakContentType type, double level, const QString &icon)
{
    if (type == SneakContentType::brightness)
        return {level > 0.6 && level <= 1 ? QStringLiteral("sun.max") : QStringLiteral("sun.min")};
    if (type == SneakContentType::volume) {
        if (!icon.isEmpty())
            return customVolumeSymbol(icon, level, true);
        return {level > 0 ? closedVolumeSymbol(level) : slashed(QStringLiteral("speaker")), 1, 1, true};
    }
    return commonLevelSymbol(type, level);
}

HudSymbol openHudSymbol(SneakContentType type, double level, const QString &icon)
{
    if (type == SneakContentType::brightness)
        return {QStringLiteral("sun.max.fill")};
    if (type == SneakContentType::volume)
        return {icon.isEmpty() ? openVolumeSymbol(level) : icon};
    return commonLevelSymbol(type, level);
}

QString filledSymbol(const QString &name)
{
    if (name.isEmpty() || name.endsWith(QLatin1String(".fill")))
        return name;
    const QString filled = name + QStringLiteral(".fill");
    return hasSymbol(filled) ? filled : name;
}

QString hudPercentText(double level)
{
    // Truncation toward zero, held inside the integer's range so that no level is undefined.
    const double percent = level * 100;
    qint64 whole = 0;
    // The limits are tested before the cast, as converting a double outside the integer's range is
    // undefined. The largest qint64 rounds up to 2^63 as a double, so the test has to include
    // equality. NaN fails both tests and leaves 0.
    if (percent >= double(std::numeric_limits<qint64>::max()))
        whole = std::numeric_limits<qint64>::max();
    else if (percent <= double(std::numeric_limits<qint64>::min()))
        whole = std::numeric_limits<qint64>::min();
    else if (!std::isnan(percent))
        whole = qint64(percent);
    return QCoreApplication::translate("HUD", "%1%").arg(whole);
}

QString inlineHudKindName(SneakContentType type)
{
    switch (type) {
    case SneakContentType::brightness: return QCoreApplication::translate("HUD", "Brightness");
    case SneakContentType::volume: return QCoreApplication::translate("HUD", "Volume");
    case SneakContentType::backlight: return QCoreApplication::translate("HUD", "Backlight");
    case SneakContentType::mic: return QCoreApplication::translate("HUD", "Mic");
    case SneakContentType::music:
    case SneakContentType::battery:
    case SneakContentType::download:
        break;
    }
    return {};
}

QString inlineHudBarWord(SneakContentType type, double level, bool showPercentage)
{
    if (type == SneakContentType::volume && level == 0)
        return QCoreApplication::translate("HUD", "muted");
    if (showPercentage)
        return hudPercentText(level);
    return {};
}

QString inlineHudMicWord(double level)
{
    // A negative level reads as unmuted here but as muted in the two functions below.
    return level != 0 ? QCoreApplication::translate("HUD", "unmuted") : QCoreApplication::translate("HUD", "muted");
}

QString indicatorMicText(double level)
{
    const QString state =
        level > 0 ? QCoreApplication::translate("HUD", "unmuted") : QCoreApplication::translate("HUD", "muted");
    return QCoreApplication::translate("HUD", "Mic %1").arg(state);
}

QString openHudMicWord(double level)
{
    return level > 0 ? QCoreApplication::translate("HUD", "Unmuted") : QCoreApplication::translate("HUD", "Muted");
}

InlineHudLayout inlineHudLayout(QSizeF closedNotchSize, QSizeF notchSize, bool hovering, double gestureProgress)
{
    InlineHudLayout out;
    // Each unit of gesture progress widens a wing by half a unit: at 20 a wing is 98 wide at rest
    // and 110 while hovered.
    out.wingWidth = (hovering ? 100 : 88) + gestureProgress * 0.5;
    // At rest both wings are 12 lower than their notch size; the limit at 0 keeps a very low notch
    // from giving a negative height.
    out.leftWingHeight = std::max(0.0, hovering ? notchSize.height() : notchSize.height() - 12);
    out.rightWingHeight = std::max(0.0, hovering ? closedNotchSize.height() : closedNotchSize.height() - 12);
    out.middleWidth = std::max(0.0, closedNotchSize.width() - 20);
    out.rowHeight = hovering ? closedNotchSize.height() + 8 : closedNotchSize.height();
    out.spacing = 8;
    return out;
}

OpenHudLayout openHudLayout(SneakContentType type, bool showPercentage, double micWordWidth)
{
    OpenHudLayout out;
    const bool mic = type == SneakContentType::mic;
    out.showsBar = !mic;
    out.showsPercent = !mic && showPercentage;
    // The two bar widths give the same capsule: 20 + 8 + 65 + 8 + 35 + 20 = 156 with the
    // percentage and 20 + 8 + 108 + 20 = 156 without. Changing one of these numbers alone would
    // make the capsule jump when the preference is switched.
    out.barWidth = mic ? 0 : (showPercentage ? 65 : 108);
    out.middleWidth = mic ? micWordWidth : out.barWidth;
    out.capsuleWidth = OpenHudLayout::symbolWidth + OpenHudLayout::spacing + out.middleWidth
                       + (out.showsPercent ? OpenHudLayout::spacing + OpenHudLayout::percentWidth : 0)
                       + 2 * OpenHudLayout::horizontalPadding;
    return out;
}

OpenHudLayout fitOpenHudLayout(OpenHudLayout layout, double availableWidth)
{
    const double over = layout.capsuleWidth - availableWidth;
    // The microphone's layout has no bar to shorten, so it is returned unchanged even when it is
    // too wide.
    if (over <= 0 || !layout.showsBar)
        return layout;
    // A capsule of 156 in a space of 120 is 36 over, so a bar of 65 shrinks to 29. The bar gives
    // at most its whole width and so never turns negative.
    const double given = std::min(over, layout.barWidth);
    layout.barWidth -= given;
    layout.middleWidth = layout.barWidth;
    layout.capsuleWidth -= given;
    return layout;
}

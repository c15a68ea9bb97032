/*
 * Reads, writes and adjusts accent colours, and gives popups a dark palette. A stored accent is
 * nine bytes, '#' and eight hex digits with alpha first; effectiveAccent uses it when the custom
 * accent is on and the bytes parse, and otherwise takes the palette's active highlight. Apart from
 * that, makeDarkPopup sets darkPopupPalette on a widget and, for a menu, on its submenus.
 */
#include "core/ColorHelpers.h"

#include "core/PreferenceKeys.h"

#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

#include <cmath>

namespace Color {

QColor effectiveAccent(const pelmora::PreferenceStore &prefs, const QPalette &palette)
{
    if (prefs.value(PreferenceKeys::useCustomAccentColor))
        if (const auto data = prefs.value(PreferenceKeys::customAccentColorData))
            if (const auto color = accentColorFromData(*data))
                return *color;
    return palette.color(QPalette::Active, QPalette::Highlight);
}

std::optional<QColor> accentColorFromData(const QByteArray &data)
{
    if (data.size() != 9 || data.front() != '#')
        return std::nullopt;
    bool ok = false;
    const uint argb = data.mid(1).toUInt(&ok, 16);
    // The number parser alone is too lenient: "#0x12abcd" has nine bytes and would parse in base
    // 16, but its 'x' is no hex digit and is refused here.
    for (char c : data.mid(1))
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

QByteArray accentColorData(const QColor &color)
{
    // Converted to RGB first, so a colour held as HSV is written the same way. Opaque red gives
    // "#FFFF0000".
    return color.toRgb().name(QColor::HexArgb).toUpper().toUtf8();
}

QColor adjustedToLuminance(const QColor &color, double luminance)
{
    if (!(luminance >= 0 && luminance <= 1))
        return color; // NaN lands here too
    const QColor rgb = color.toRgb();
    if (!rgb.isValid())
        return color;
    const double r = rgb.redF(), g = rgb.greenF(), b = rgb.blueF();
    const double current = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // Black has no channel to scale up, and its zero luminance would be the divisor below.
    if (current <= 0)
        return color;
    // One factor for all three channels keeps their ratio: grey at 0.5 with a target of 0.25 is
    // halved. A channel stops at 1, so pure blue, with luminance 0.0722, stays as it is for any
    // higher target.
    const double factor = luminance / current;
    return QColor::fromRgbF(float(std::min(1.0, r * factor)), float(std::min(1.0, g * factor)),
                            float(std::min(1.0, b * factor)), rgb.alphaF());
}

QPalette darkPopupPalette()
{
    QPalette palette;
    const QColor window(0x26, 0x26, 0x26);
    const QColor text(0xf2, 0xf2, 0xf2);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor shown = disabled ? QColor(0x80, 0x80, 0x80) : text;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, window.darker(115));
        palette.setColor(group, QPalette::AlternateBase, window.lighter(115));
        palette.setColor(group, QPalette::Button, window.lighter(125));
        palette.setColor(group, QPalette::WindowText, shown);
        palette.setColor(group, QPalette::Text, shown);
        palette.setColor(group, QPalette::ButtonText, shown);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        palette.setColor(group, QPalette::ToolTipBase, window);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
        palette.setColor(group, QPalette::Light, window.lighter(160));
        palette.setColor(group, QPalette::Midlight, window.lighter(140));
        palette.setColor(group, QPalette::Mid, window.lighter(120));
        palette.setColor(group, QPalette::Dark, window.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    // The selection keeps the desktop's accent.
    const QPalette desktop = QGuiApplication::palette();
    // Without a group this sets the highlight for all three, so the disabled one must be set after
    // it.
    palette.setColor(QPalette::Highlight, desktop.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, window.lighter(140));
    return palette;
}

void makeDarkPopup(QWidget *popup)
{
    popup->setPalette(darkPopupPalette());
    // Submenus are windows of their own, which inherit no palette: each one takes it as its
    // menu shows (they may be added after this call).
    if (auto *menu = qobject_cast<QMenu *>(popup))
        QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
            // The search reaches nested submenus too. One that already has the menu's palette is
            // passed over, so showing the menu again does not connect it a second time.
            for (QMenu *submenu : menu->findChildren<QMenu *>())
                if (submenu->palette() != menu->palette())
                    makeDarkPopup(submenu);
        });
}

} // namespace Color

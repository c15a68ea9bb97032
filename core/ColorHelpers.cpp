#include "core/ColorHelpers.h"

#include "core/PreferenceKeys.h"

#include <QGuiApplication>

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

QColor effectiveAccent()
{
    return effectiveAccent(*pelmora::PreferenceStore::shared(), QGuiApplication::palette());
}

std::optional<QColor> accentColorFromData(const QByteArray &data)
{
    if (data.size() != 9 || data.front() != '#')
        return std::nullopt;
    bool ok = false;
    const uint argb = data.mid(1).toUInt(&ok, 16);
    for (char c : data.mid(1))
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

QByteArray accentColorData(const QColor &color)
{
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
    if (current <= 0)
        return color;
    const double factor = luminance / current;
    return QColor::fromRgbF(float(std::min(1.0, r * factor)), float(std::min(1.0, g * factor)),
                            float(std::min(1.0, b * factor)), rgb.alphaF());
}

} // namespace Color

#pragma once

#include <QColor>

#include <cmath>

namespace HubColors {

// White at `opacity` (0 to 1): the hub draws its texts, lines and symbols in it.
inline QColor white(double opacity)
{
    return QColor(255, 255, 255, int(std::lround(opacity * 255)));
}

} // namespace HubColors

#pragma once

#include "indicators/hud/HudMetrics.h"

#include <QFont>
#include <QRectF>

class QPainter;

// Drawing shared by the HUD views.

// `symbol` in `frame`: a square of `side` points at the frame's leading edge or centre,
// scaled and faded as the symbol says, in `color`. With `filled` the filled form is drawn
// where the program has one.
void paintHudSymbol(QPainter &p, const HudSymbol &symbol, const QRectF &frame, double side, bool filled,
                    const QColor &color, qreal devicePixelRatio);

// A system font of `pointSize` at medium weight.
QFont hudFont(double pointSize);

// `text` made to fit `width` the way a one-line label that may tighten does: the letters
// drawn a little closer first, and only then cut at the end. `font` becomes the font to
// draw it with.
QString tightenedText(QFont &font, const QString &text, double width);

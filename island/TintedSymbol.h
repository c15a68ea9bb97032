#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// A system symbol drawn in one colour, `side` device-independent pixels square: the
// symbol's shape filled with `color`, whatever colours the icon theme drew it in, so that
// a selected and an unselected button differ only by the colour the view asks for.
QPixmap tintedSymbol(const QString &name, int side, const QColor &color, qreal devicePixelRatio = 1.0);

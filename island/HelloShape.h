#pragma once

#include <QPainterPath>
#include <QSizeF>

// The word "hello" in joined-up writing: one open path of 21 cubic segments whose
// coordinates are fractions of the width (x) and height (y), from (0, 0), y downwards.
QPainterPath helloShape(QSizeF size);

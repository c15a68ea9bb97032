#pragma once

#include <QPainterPath>
#include <QRectF>

// The island's outline: the top edge spans the whole rectangle, the sides curve inwards
// at the top like a notch running into the menu bar, and the lower corners are round.
struct NotchShape {
    double topCornerRadius = 0;
    double bottomCornerRadius = 0;

    QPainterPath path(const QRectF &rect) const;

    bool operator==(const NotchShape &) const = default;
};

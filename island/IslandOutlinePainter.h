#pragma once

#include "island/NotchShape.h"

#include <QRectF>

class QPainter;

// Draws the island: its outline filled black over its soft shadow, the outline stroked
// `shadowRadius` times ever wider and fainter, up to `shadowOpacity` where they all overlap
// (no shadow at radius 0).
struct IslandOutlinePainter {
    int shadowRadius = 0;
    double shadowOpacity = 0;

    // Strokes and fills the outline of `island` with the painter's transform as it is.
    void paintDirectly(QPainter &p, const QRectF &island, const NotchShape &shape) const;
    // Draws what paintDirectly() draws, pixel for pixel, at a cost that hardly grows with the
    // island's size: along its straight edges the island is the same at every pixel, so a
    // small island of the same corners, in the same place within the device pixels, is drawn
    // into a picture whose edges are then stretched across, and the middle is filled. A
    // painter that turns or shears, or an island too small to gain, is drawn directly.
    void paint(QPainter &p, const QRectF &island, const NotchShape &shape) const;
};

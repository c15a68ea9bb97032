#include "island/IslandOutlinePainter.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

void IslandOutlinePainter::paintDirectly(QPainter &p, const QRectF &island, const NotchShape &shape) const
{
    const QPainterPath path = shape.path(island);
    for (int i = shadowRadius; i >= 1; --i) {
        QColor c(0, 0, 0);
        c.setAlphaF(float(shadowOpacity * (1.0 - double(i) / (shadowRadius + 1)) / shadowRadius * 2));
        p.strokePath(path, QPen(c, 2.0 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.fillPath(path, Qt::black);
}

void IslandOutlinePainter::paint(QPainter &p, const QRectF &island, const NotchShape &shape) const
{
    if (island.isEmpty())
        return;
    const QTransform toDevice = p.deviceTransform();
    const double k = toDevice.m11();
    if (toDevice.type() > QTransform::TxScale || k <= 0 || std::abs(k - toDevice.m22()) > 1e-9) {
        paintDirectly(p, island, shape);
        return;
    }
    // In device pixels: the strokes' reach past the outline (a pixel more for the smoothing),
    // the corners, and the whole extent.
    const QRectF d = toDevice.mapRect(island);
    const double reach = std::max(0, shadowRadius) * k + 1;
    const double top = shape.topCornerRadius * k, bottom = shape.bottomCornerRadius * k;
    const int x0 = int(std::floor(d.left() - reach)), x1 = int(std::ceil(d.right() + reach));
    const int y0 = int(std::floor(d.top() - reach)), y1 = int(std::ceil(d.bottom() + reach));
    // The columns from lx to rx and the rows from ty to by meet no corner: each of those
    // columns (rows) is the same as the next. The top edge is stroked too (the path runs back
    // along it), and the sides curve inwards from it.
    const int lx = int(std::ceil(d.left() + top + bottom + reach));
    const int rx = int(std::floor(d.right() - top - bottom - reach)) - 1;
    const int ty = int(std::ceil(d.top() + top + reach));
    const int by = int(std::floor(d.bottom() - bottom - reach)) - 1;
    const int nx = std::max(0, rx - lx), ny = std::max(0, by - ty);
    // Too small to gain from it.
    if (nx + ny < 8) {
        paintDirectly(p, island, shape);
        return;
    }

    // The small island: as many whole pixels narrower and shorter, in the same place within
    // its pixels, so that its corners are drawn as the big one's are.
    QImage small(x1 - x0 - nx, y1 - y0 - ny, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter sp(&small);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.setTransform(QTransform(k, 0, 0, k, toDevice.dx() - x0, toDevice.dy() - y0));
        paintDirectly(sp, QRectF(island.x(), island.y(), island.width() - nx / k, island.height() - ny / k), shape);
    }

    p.save();
    // Drawn pixel for pixel in the device's own pixels.
    p.setWorldTransform((p.worldTransform().inverted() * toDevice).inverted());
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Where the small picture's columns and rows go: those before the repeated one stay, the
    // repeated one is stretched over the gap, those after it move on by the gap. Without a gap,
    // all stay.
    struct Span {
        int from, count, to, toCount;
    };
    const auto spans = [](int size, int origin, int repeated, int gap) {
        if (gap <= 0)
            return std::vector<Span>{{0, size, origin, size}};
        return std::vector<Span>{{0, repeated, origin, repeated},
                                 {repeated, 1, origin + repeated, gap + 1},
                                 {repeated + 1, size - repeated - 1, origin + repeated + 1 + gap, size - repeated - 1}};
    };
    const std::vector<Span> columns = spans(small.width(), x0, lx - x0, nx);
    const std::vector<Span> rows = spans(small.height(), y0, ty - y0, ny);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < columns.size(); ++c) {
            const Span &cs = columns[c], &rs = rows[r];
            if (cs.count <= 0 || rs.count <= 0)
                continue;
            const QRect to(cs.to, rs.to, cs.toCount, rs.toCount);
            // The middle lies inside the island, further from its outline than any stroke
            // reaches: all black.
            if (r == 1 && c == 1)
                p.fillRect(to, Qt::black);
            else
                p.drawImage(to, small, QRect(cs.from, rs.from, cs.count, rs.count));
        }
    p.restore();
}

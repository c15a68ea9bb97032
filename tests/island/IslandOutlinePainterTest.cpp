// The island drawn from a small island's picture is the island the whole outline's strokes
// and fill draw, at every size, place within the pixels, scale and corner of a transition.
#include "island/IslandOutlinePainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

namespace IslandOutlinePainterTests {

struct Case {
    QRectF island;
    NotchShape shape;
    double scale;     // the image's device pixel ratio
    double transform; // a scale of the painter about the top left, as a pan gesture's
};

QImage drawn(const Case &c, bool stroked, int radius = 6, double opacity = 0.7)
{
    const QSize size(560, 240);
    QImage image(size * c.scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(3, -2);
    p.scale(c.transform, c.transform);
    const IslandOutlinePainter painter{radius, opacity};
    stroked ? painter.paintDirectly(p, c.island, c.shape) : painter.paint(p, c.island, c.shape);
    return image;
}

int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q))});
        }
    return largest;
}

TEST(IslandOutlinePainterTest, LooksAsTheWholeOutlineStrokedAndFilled)
{
    const Case cases[] = {
        {{0, 0, 510, 180}, {19, 24}, 1, 1},                 // open, at rest
        {{120.37, 0, 270.81, 77.52}, {11.3, 17.9}, 1, 1},   // opening, between pixels
        {{158.5, 0, 193, 32}, {6, 14}, 1, 1},               // closed and hovered
        {{120.37, 0, 270.81, 77.52}, {11.3, 17.9}, 2, 1},   // at scale 2
        {{97.13, 0.4, 310.2, 121.7}, {14.6, 21.1}, 1.5, 1}, // at a fractional scale
        {{80, 0, 350, 150}, {19, 24}, 1, 1.13},             // pulled open by a gesture
        {{200.6, 0, 80, 150.3}, {19, 24}, 1, 1},            // narrow: only the sides stretched
        {{50.2, 0, 400, 40.7}, {19, 24}, 1, 1},             // low: only the top and bottom stretched
        {{200, 0, 60, 20}, {6, 14}, 1, 1},                  // too small to gain: stroked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "island " << c.island.x() << "," << c.island.y() << " "
                                        << c.island.width() << "x" << c.island.height() << " at scale " << c.scale);
        const QImage stroked = drawn(c, true), painted = drawn(c, false);
        EXPECT_LE(largestDifference(drawn(c, true, 0), drawn(c, false, 0)), 2) << "without a shadow";
        // The shadow is there at all, and the island.
        ASSERT_EQ(qAlpha(stroked.pixel(((QPointF(3, -2) + c.island.center() * c.transform) * c.scale).toPoint())), 255);
        const QPointF below(3 + c.island.center().x() * c.transform, -2 + c.island.bottom() * c.transform + 1);
        ASSERT_GT(qAlpha(stroked.pixel((below * c.scale).toPoint())), 0);
        // Blending the strokes into a picture first rounds a little differently.
        EXPECT_LE(largestDifference(stroked, painted), 2);
    }
}

} // namespace IslandOutlinePainterTests

/*
 * Checks the outline NotchShape gives a rectangle in two ways: exactly, as the list of path
 * elements, and by effect, as pixels of the filled path. The exact tests read the path with
 * elementsOf() and compare it with a list written out by hand or built with Expected. The pixel
 * tests draw it with render() and sample it with filledAt() and clearAt(). The radii go from none,
 * through lower corners only, to both kinds together, and two of the rectangles lie off the origin
 * so that a lost offset shows.
 */
#include "island/NotchShape.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace NotchShapeTests {

// Points compare as QPointF does, with Qt's small tolerance, so rounding in a control point does
// not fail a test.
struct Element {
    QPainterPath::ElementType type;
    QPointF point;
    bool operator==(const Element &) const = default;
};

// GoogleTest finds this through the argument's namespace and prints readable elements instead of
// raw bytes when a comparison fails.
void PrintTo(const Element &e, std::ostream *os)
{
    *os << "{type " << int(e.type) << ", (" << e.point.x() << ", " << e.point.y() << ")}";
}

// A curve takes up three entries in the result: one CurveToElement and two CurveToDataElements.
std::vector<Element> elementsOf(const QPainterPath &path)
{
    std::vector<Element> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        out.push_back({e.type, QPointF(e.x, e.y)});
    }
    return out;
}

// Builds the expected element list; a quadratic curve is stored as the equivalent cubic.
struct Expected {
    std::vector<Element> elements;
    // The end of the last segment, which quadTo() needs as the start of its curve. Every step has
    // to keep it up to date.
    QPointF current;

    Expected &moveTo(QPointF p)
    {
        elements.push_back({QPainterPath::MoveToElement, p});
        current = p;
        return *this;
    }
    Expected &lineTo(QPointF p)
    {
        elements.push_back({QPainterPath::LineToElement, p});
        current = p;
        return *this;
    }
    // Each cubic control point lies two thirds of the way from an end of the curve to the
    // quadratic control. From (0, 30) with control (0, 40) and end (10, 40) they are (0, 36.67)
    // and (3.33, 40). `current` changes last because the first line still needs the old start.
    Expected &quadTo(QPointF control, QPointF end)
    {
        elements.push_back({QPainterPath::CurveToElement, current + 2.0 / 3.0 * (control - current)});
        elements.push_back({QPainterPath::CurveToDataElement, end + 2.0 / 3.0 * (control - end)});
        elements.push_back({QPainterPath::CurveToDataElement, end});
        current = end;
        return *this;
    }
};

// The path filled without antialiasing into an image of the rectangle's size plus a margin.
QImage render(const QPainterPath &path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this clearAt() would read garbage.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillPath(path, Qt::black);
    return image;
}

// Without antialiasing a pixel is either fully black or untouched, so this and clearAt() can ask
// for the exact extremes. A value in between would fail both.
bool filledAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 255;
}

bool clearAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}

TEST(NotchShape, NoRadiiIsExactlyTheRectangle)
{
    const QRectF rect(10, 20, 185, 32);
    const QPainterPath path = NotchShape{}.path(rect);

    // With zero radii no empty curves may be left in the list: just four sides, from the top left
    // down and round, closed by a line back to the start.
    const std::vector<Element> expected{
        {QPainterPath::MoveToElement, rect.topLeft()},    {QPainterPath::LineToElement, rect.bottomLeft()},
        {QPainterPath::LineToElement, rect.bottomRight()}, {QPainterPath::LineToElement, rect.topRight()},
        {QPainterPath::LineToElement, rect.topLeft()},
    };
    EXPECT_EQ(elementsOf(path), expected);
    EXPECT_EQ(path.boundingRect(), rect);

    const QImage image = render(path, QSize(205, 62));
    // The rectangle covers x 10 to 194 and y 20 to 51, as 10 + 185 and 20 + 32 are already
    // outside. These are its corner pixels, and the next loop takes one pixel beyond each side.
    for (const QPoint p : {QPoint(10, 20), QPoint(194, 20), QPoint(10, 51), QPoint(194, 51), QPoint(100, 36)})
        EXPECT_TRUE(filledAt(image, p.x(), p.y())) << p.x() << "," << p.y();
    for (const QPoint p : {QPoint(9, 20), QPoint(195, 51), QPoint(100, 19), QPoint(100, 52)})
        EXPECT_TRUE(clearAt(image, p.x(), p.y())) << p.x() << "," << p.y();
}

TEST(NotchShape, NoTopRadiusGivesOnlyRoundLowerCorners)
{
    const QRectF rect(0, 0, 100, 40);
    const double b = 10;
    const QPainterPath path = NotchShape{0, b}.path(rect);

    Expected expected;
    expected.moveTo({0, 0})
        .lineTo({0, 40 - b})
        .quadTo({0, 40}, {b, 40})
        .lineTo({100 - b, 40})
        .quadTo({100, 40}, {100, 40 - b})
        .lineTo({100, 0})
        .lineTo({0, 0});
    EXPECT_EQ(elementsOf(path), expected.elements);

    const QImage image = render(path, QSize(100, 40));
    // Square top corners, full width along the top.
    EXPECT_TRUE(filledAt(image, 0, 0));
    EXPECT_TRUE(filledAt(image, 99, 0));
    // The lower corners are cut away; just inside the curve is filled.
    EXPECT_TRUE(clearAt(image, 0, 39));
    EXPECT_TRUE(clearAt(image, 99, 39));
    // The left curve passes through (2.5, 37.5) halfway, so the pixel centred on (0.5, 39.5) is
    // outside it and the one on (5.5, 34.5) inside.
    EXPECT_TRUE(filledAt(image, 5, 34));
    EXPECT_TRUE(filledAt(image, 94, 34));
    EXPECT_TRUE(filledAt(image, 50, 39));
}

TEST(NotchShape, GeneralOutline)
{
    const QRectF rect(20, 5, 300, 60);
    // Two different radii, so that swapping them anywhere changes the list. Here the sides run at
    // x 26 and 314, and the bottom edge from 40 to 300.
    const double t = 6, b = 14;
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    const QPainterPath path = NotchShape{t, b}.path(rect);

    Expected expected;
    expected.moveTo({minX, minY})
        .quadTo({minX + t, minY}, {minX + t, minY + t})
        .lineTo({minX + t, maxY - b})
        .quadTo({minX + t, maxY}, {minX + t + b, maxY})
        .lineTo({maxX - t - b, maxY})
        .quadTo({maxX - t, maxY}, {maxX - t, maxY - b})
        .lineTo({maxX - t, minY + t})
        .quadTo({maxX - t, minY}, {maxX, minY})
        .lineTo({minX, minY});
    EXPECT_EQ(elementsOf(path), expected.elements);
    // The body is narrower by t on each side, but the top edge still reaches both corners, so the
    // bounds stay the full rectangle.
    EXPECT_EQ(path.boundingRect(), rect);
}

TEST(NotchShape, CurvesInwardsAtTheTopAndRoundsBelow)
{
    // 100 × 40 with t = b = 10: the body between the top curves spans x 10…90.
    const QPainterPath path = NotchShape{10, 10}.path(QRectF(0, 0, 100, 40));
    // Most samples come in pairs mirrored at 99 − x, such as 5 and 94. The left ear's curve passes
    // through (7.5, 2.5) halfway, which puts pixel (8, 1) inside and (2, 5) outside.
    const QImage image = render(path, QSize(100, 40));

    // The ears widen the top row beyond the body towards the outer corners.
    EXPECT_TRUE(filledAt(image, 5, 0));
    EXPECT_TRUE(filledAt(image, 94, 0));
    EXPECT_TRUE(filledAt(image, 8, 1));
    EXPECT_TRUE(filledAt(image, 91, 1));
    // Outside the inward curves, and beside the body below them.
    EXPECT_TRUE(clearAt(image, 2, 5));
    EXPECT_TRUE(clearAt(image, 97, 5));
    EXPECT_TRUE(clearAt(image, 0, 39));
    EXPECT_TRUE(clearAt(image, 5, 20));
    EXPECT_TRUE(clearAt(image, 94, 20));
    // The body and its rounded lower corners.
    EXPECT_TRUE(filledAt(image, 11, 20));
    EXPECT_TRUE(filledAt(image, 88, 20));
    EXPECT_TRUE(clearAt(image, 10, 39));
    EXPECT_TRUE(clearAt(image, 89, 39));
    EXPECT_TRUE(filledAt(image, 15, 34));
    EXPECT_TRUE(filledAt(image, 84, 34));
    EXPECT_TRUE(filledAt(image, 50, 39));
}

} // namespace NotchShapeTests

#pragma once

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <QRect>

#include <array>
#include <functional>
#include <vector>

// The visible stretch of a trimmed stroke, as fractions of the path's length.
struct SnakeTrim {
    double from = 0;
    double to = 0;
    bool operator==(const SnakeTrim &) const = default;
};
// From F to `progress`: F = 2 progress - 1 past 1 - delay, progress - delay past delay,
// else 0 (never below the start of the path).
SnakeTrim snakeTrim(double progress, double delay);

// The part of `path` between the fractions `from` and `to` of its length, as a polyline
// that follows the curves closely.
QPainterPath trimmedPath(const QPainterPath &path, double from, double to);

// A premultiplied image blurred by three box passes of `radius` pixels (close to a
// gaussian of that radius).
QImage boxBlurred(const QImage &image, int radius);
// What boxBlurred() makes of `image`, for an `area` that holds every pixel of `image` that is
// not clear with three times `radius` to spare (as far as a blur spreads): a picture with a
// wide clear margin is blurred only where the blur shows, and is clear elsewhere. `reuse`, a
// picture of the same size that is clear outside `reusedArea` and shared with no one, is
// written over in place of a new one.
QImage boxBlurredArea(const QImage &image, QRect area, int radius, QImage &&reuse = {}, QRect reusedArea = {});
// A clear premultiplied picture of `size`; null where there is no memory for it.
QImage clearImage(QSize size);
// The smallest rect that holds every pixel of a premultiplied `image` that is not clear.
QRect paintedBounds(const QImage &image);

// A trimmed stroke of a shape with two soft glows over its core: the core `lineWidth` / 2
// wide, then the stroke `lineWidth` wide blurred by `blurRadius`, then blurred by half that.
class GlowingSnake : public QWidget {
    Q_OBJECT
public:
    // The shape for the view's size.
    using Shape = std::function<QPainterPath(QSizeF)>;

    explicit GlowingSnake(Shape shape, QWidget *parent = nullptr);

    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setDelay(double delay);
    void setFill(const QBrush &fill) { m_fill = fill; update(); }
    void setLineWidth(double width);
    void setBlurRadius(double radius);
    SnakeTrim trim() const { return snakeTrim(m_progress, m_delay); }
    // What a frame at the current progress draws over, in the view's pixels.
    QRect drawnArea() const { return frame().area; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Lets go of the pictures the frames are drawn in; a later frame makes them again.
    void releaseFramePictures();

private:
    // The visible part of the shape for one trim, and where its drawing reaches: the glows'
    // stroke in half-size pixels, and everything in the view's own.
    struct Frame {
        bool valid = false;
        SnakeTrim trim;
        QSize size;
        QPainterPath visible;
        QRect glowArea;
        QRect area;
    };
    const Frame &frame() const;
    // The frame's core and glows over its area of the canvas, cleared first.
    void drawFrame(const Frame &f) const;
    void invalidateFrame();

    Shape m_shape;
    mutable QSize m_shapeSize;
    mutable QPainterPath m_shapePath;
    mutable Frame m_frame;
    // The view's size, and the glows' half size: the frames are drawn in them.
    mutable QImage m_canvas;
    mutable std::array<QImage, 2> m_glows;
    mutable std::vector<QRgb> m_blurLine;
    double m_progress = 0;
    double m_delay = 0;
    QBrush m_fill = Qt::white;
    double m_lineWidth = 8;
    double m_blurRadius = 8;
};

#pragma once

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <functional>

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
    void setDelay(double delay) { m_delay = delay; update(); }
    void setFill(const QBrush &fill) { m_fill = fill; update(); }
    void setLineWidth(double width) { m_lineWidth = width; update(); }
    void setBlurRadius(double radius) { m_blurRadius = radius; update(); }
    SnakeTrim trim() const { return snakeTrim(m_progress, m_delay); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintGlow(QPainter &painter, const QPainterPath &visible, double radius) const;

    Shape m_shape;
    double m_progress = 0;
    double m_delay = 0;
    QBrush m_fill = Qt::white;
    double m_lineWidth = 8;
    double m_blurRadius = 8;
};

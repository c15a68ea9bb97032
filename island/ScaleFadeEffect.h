#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QPainterPath>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// Draws a widget (with its children) scaled about the middle of its top edge (or another
// anchor), faded, blurred, and cut to a path: how the island's tab content comes and goes.
// At scale 1, full opacity, no blur and no path it is at rest: disabled, out of the widget's
// paint path. While it blurs, the widget is drawn once into a picture that every blurred
// frame is made from: a blur shows no detail that changed meanwhile, and the widget is not
// drawn again, nor the whole picture shrunk again, for each frame.
class ScaleFadeEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ScaleFadeEffect(QObject *parent = nullptr);

    double scale() const { return m_scale; }
    double opacity() const { return m_opacity; }
    const QPainterPath &clipPath() const { return m_clip; }
    double blurRadius() const { return m_blur; }
    // Scale 1, full opacity, no blur, no path: nothing to draw differently.
    bool isAtRest() const;

    void setScale(double scale);
    void setOpacity(double opacity);
    // The blur's reach in logical pixels (two standard deviations); 0 for none. A reach of less
    // than two of the screen's pixels is drawn sharp (from the picture the blur is made of).
    void setBlurRadius(double radius);
    // In the widget's coordinates; an empty path cuts nothing.
    void setClipPath(const QPainterPath &path);
    // The point it scales about, in the widget's coordinates; unset, the middle of the
    // widget's top edge. A widget that reaches past the place it is laid out in scales
    // about that place's top middle.
    void setAnchor(std::optional<QPointF> anchor);
    // Drawn from `left` to `right` of its own x coordinates instead of across its whole
    // width, as a widget whose parts stand at its two ends would be laid out that wide: its
    // left half keeps to `left`, its right half to `right`, each cut at the middle between.
    // A widget laid out once at its widest so comes and goes with a narrower place without
    // being laid out and drawn again for each width. Unset, it is drawn as it is.
    void setSpan(std::optional<std::pair<double, double>> span);
    const std::optional<std::pair<double, double>> &span() const { return m_span; }

    // How many pictures of the widget its blurs were made from so far.
    int blurPicturesTaken() const { return m_blurPicturesTaken; }

    // `image` blurred with a reach of `reach` of its pixels; smaller than `image` when the
    // reach is large: draw it into the image's rect.
    static QImage blurred(const QImage &image, double reach);

    // Where a point of the widget is drawn, in the widget's coordinates.
    QPointF mapToDrawn(const QPointF &point) const;
    QRectF mapToDrawn(const QRectF &rect) const;

protected:
    QRectF boundingRectFor(const QRectF &rect) const override;
    void draw(QPainter *painter) override;

private:
    QPointF anchor() const;
    void followRest();
    // The widget's picture for the blur, taken at the first blurred frame (again when the
    // widget's size or the screen's scale changes, or the reach outgrows its margin), with
    // the halvings of it and the blurs made from it so far.
    struct BlurSource {
        QImage picture; // premultiplied, with a clear margin
        QRectF rect;    // where it is drawn, in the widget's coordinates, margin included
        QRectF sourceRect;
        double margin = 0; // logical pixels
        qreal dpr = 1;
        std::vector<QImage> halvings; // [0] the picture, [k] halved k times
        std::vector<QRect> painted;   // where each halving is not clear
        // The last two blurs of each halving, the later first, and where each is not clear.
        // A transition's reach moves one way, so a blur is seldom asked for again once the
        // next is made, and the one before the last is written over by the next.
        struct Blur {
            int radius = 0;
            QImage image;
            QRect area;
        };
        std::vector<std::array<Blur, 2>> blurs;
    };
    const QImage &halving(int k);
    QImage blurredFrom(double reach);
    void dropBlurSource();

    double m_scale = 1;
    double m_opacity = 1;
    double m_blur = 0;
    QPainterPath m_clip;
    std::optional<QPointF> m_anchor;
    std::optional<std::pair<double, double>> m_span;
    int m_blurPicturesTaken = 0;
    std::optional<BlurSource> m_blurSource;
    // The widget as drawn for the last frame without a blur.
    QImage m_frame;
};

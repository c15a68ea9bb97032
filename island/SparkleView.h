#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

// One sparkle as drawn at a moment.
struct SparkleParticle {
    QPointF centre;
    double side = 0;
    double opacity = 0;
};

// The sparkles of a frame of `size` at `seconds` since the view began: a few per area,
// each rising a little while it fades in and out, then reborn elsewhere. The same inputs
// give the same sparkles.
QList<SparkleParticle> sparkleParticles(QSizeF size, double seconds);

// Pure decoration: small sparkle images drifting and fading over the whole frame, moving
// only while the view is shown. Each frame repaints only where sparkles were and are, so
// what lies beneath is redrawn in those few small squares alone.
class SparkleView : public QWidget {
    Q_OBJECT
public:
    explicit SparkleView(pelmora::Clock &clock, QWidget *parent = nullptr);
    ~SparkleView() override;

    // Loads, on any thread, the toolkit's SVG support that the sparkle's picture is read with,
    // so that the first view made on the GUI thread finds it loaded.
    static void prepare();

    bool isAnimating() const;
    // The sparkles' overall opacity, applied as they are drawn (an opacity effect would
    // redraw the whole view, and what lies beneath it, through an offscreen image each frame).
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    // Where the sparkles of the current moment are drawn.
    QRegion sparkleRegion() const;
    // A sibling over the sparkles that they keep clear of: a sparkle that would touch it is
    // not shown (it comes back elsewhere in its next life), so their frames never repaint it.
    // For a widget whose painting costs (a styled button) and that would hide them anyway.
    void keepClearOf(QWidget *sibling);

    // The sparkles rise a few points a second and fade over seconds: ten frames a second
    // show that (half a point a frame) as well as more would, at a fraction of the cost.
    static constexpr std::chrono::milliseconds frameInterval{100};

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void nextFrame();
    // The sparkles shown at the current moment, each with its square: worked out once per
    // frame for the frame's repaint and its paint.
    struct Shown {
        SparkleParticle particle;
        QRect square;
    };
    const QList<Shown> &shown() const;

    pelmora::Clock &m_clock;
    double m_opacity = 1;
    QRegion m_drawn; // what the last frame covered
    std::unique_ptr<pelmora::Timer> m_frame;
    std::chrono::milliseconds m_origin;
    QPixmap m_sparkle;
    // The sparkle at each whole side it is drawn at, made once: no scaling per frame.
    mutable std::array<QPixmap, 16> m_scaled;
    QList<QPointer<QWidget>> m_clearOf;
    mutable QList<Shown> m_shown;
    mutable std::chrono::milliseconds m_shownAt{-1};
    mutable QSize m_shownSize;
};

#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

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
// only while the view is shown.
class SparkleView : public QWidget {
    Q_OBJECT
public:
    explicit SparkleView(pelmora::Clock &clock, QWidget *parent = nullptr);
    ~SparkleView() override;

    bool isAnimating() const;

    static constexpr std::chrono::milliseconds frameInterval{33};

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    pelmora::Clock &m_clock;
    std::unique_ptr<pelmora::Timer> m_frame;
    std::chrono::milliseconds m_origin;
    QPixmap m_sparkle;
};

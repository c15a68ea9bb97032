/*
 * Adds a value range, a colour and the painting to the capsule slider it derives from, and turns
 * that class's drag hooks into signals. A change of range or colour only schedules a repaint; the
 * value itself is left alone.
 */
#include "media/CustomSlider.h"

#include "media/PlayerViewMetrics.h"

#include <QPainter>
#include <QPainterPath>

CustomSlider::CustomSlider(pelmora::Clock &clock, QWidget *parent)
    : CapsuleSlider(clock, int(sliderHitHeight), heightSpring, parent), m_clock(clock)
{
}

void CustomSlider::setRange(double lower, double upper)
{
    if (m_lower == lower && m_upper == upper)
        return;
    m_lower = lower;
    m_upper = upper;
    update();
}

void CustomSlider::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

double CustomSlider::valueAt(double x) const
{
    return sliderValueAt(x, width(), m_lower, m_upper);
}

double CustomSlider::thickness(bool held) const
{
    return sliderBarHeight(held);
}

void CustomSlider::dragStepped()
{
    emit dragMoved(value());
}

void CustomSlider::dragFinished()
{
    emit dragEnded(value());
    // Set after the signal, so a slot that reads lastDragged() during dragEnded still sees the
    // previous drag's time.
    m_lastDragged = m_clock.currentDateTime();
}

void CustomSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    // The clip rounds the ends of both plain rectangles below; the fill's leading edge stays
    // straight until it reaches the end.
    p.setClipPath(capsule(bar));
    QColor track(Qt::gray);
    track.setAlphaF(0.3f);
    p.fillRect(bar, track);
    const double filled = width() * sliderFraction(value(), m_lower, m_upper);
    p.fillRect(QRectF(bar.left(), bar.top(), filled, bar.height()), m_color);
}

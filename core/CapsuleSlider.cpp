/*
 * Turns left-button events into values for a capsule-shaped bar and springs its thickness. A press
 * or move goes through dragTo, which marks the drag, stores what the subclass's valueAt gives and
 * then calls dragStepped; the release calls dragFinished before the drag is cleared. The drag flag
 * steers a spring between 0 and 1, and each change of the spring asks for a repaint.
 */
#include "core/CapsuleSlider.h"

#include <QMouseEvent>
#include <QPainterPath>

#include <algorithm>

CapsuleSlider::CapsuleSlider(pelmora::Clock &clock, int widgetHeight, Spring::Parameters thickening, QWidget *parent)
    : QWidget(parent), m_widgetHeight(widgetHeight), m_thickening(thickening), m_held(clock, 1)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(widgetHeight);
    connect(&m_held, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
}

QSize CapsuleSlider::sizeHint() const
{
    return QSize(100, m_widgetHeight);
}

void CapsuleSlider::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
}

double CapsuleSlider::barHeight() const
{
    const double idle = thickness(false);
    // With thicknesses of 6 idle and 10 held, a spring at 0.5 gives 6 + 4 * 0.5 = 8.
    return idle + (thickness(true) - idle) * m_held.value(0);
}

QRectF CapsuleSlider::barRect() const
{
    const double h = barHeight();
    return QRectF(0, (height() - h) / 2, width(), h);
}

QPainterPath CapsuleSlider::capsule(const QRectF &rect)
{
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void CapsuleSlider::setDragging(bool dragging)
{
    // Each move of a drag comes through here with true again; returning early keeps the spring
    // from restarting and the signal from repeating.
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    m_held.animateTo({dragging ? 1.0 : 0.0}, m_thickening);
    emit draggingChanged(dragging);
}

void CapsuleSlider::dragTo(double x)
{
    setDragging(true);
    setValue(valueAt(x));
    // Every step reports, even one that leaves the value as it was.
    dragStepped();
}

void CapsuleSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragTo(event->position().x());
}

void CapsuleSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    dragTo(event->position().x());
}

void CapsuleSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return QWidget::mouseReleaseEvent(event);
    // The end moves nothing; the subclass reports it before the bar thins.
    dragFinished();
    setDragging(false);
}

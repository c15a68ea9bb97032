#include "media/CustomSlider.h"

#include "media/PlayerViewMetrics.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

CustomSlider::CustomSlider(pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_height(clock, 1)
{
    m_height.jumpTo({sliderBarHeight(false)});
    setFixedHeight(int(sliderHitHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_height, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
}

QSize CustomSlider::sizeHint() const
{
    return QSize(100, int(sliderHitHeight));
}

void CustomSlider::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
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

void CustomSlider::setDragging(bool dragging)
{
    if (m_dragging == dragging)
        return;
    m_dragging = dragging;
    m_height.animateTo({sliderBarHeight(dragging)}, heightSpring);
    emit draggingChanged(dragging);
}

void CustomSlider::moveTo(double x)
{
    setDragging(true);
    setValue(sliderValueAt(x, width(), m_lower, m_upper));
    emit dragMoved(m_value);
}

void CustomSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    moveTo(event->position().x());
}

void CustomSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    moveTo(event->position().x());
}

void CustomSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return QWidget::mouseReleaseEvent(event);
    emit dragEnded(m_value);
    setDragging(false);
    m_lastDragged = m_clock.currentDateTime();
}

void CustomSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = barHeight();
    const QRectF bar(0, (height() - h) / 2.0, width(), h);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, h / 2, h / 2);
    p.setClipPath(capsule);
    QColor track(Qt::gray);
    track.setAlphaF(0.3f);
    p.fillRect(bar, track);
    const double filled = width() * sliderFraction(m_value, m_lower, m_upper);
    p.fillRect(QRectF(bar.left(), bar.top(), filled, h), m_color);
}

#include "core/HoverButton.h"

#include "core/Symbols.h"

#include <QPainter>

HoverButtonMetrics hoverButtonMetrics(ImageScale scale)
{
    if (scale == ImageScale::large)
        return {40, TextStyle::largeTitle, textStylePointSize(TextStyle::largeTitle)};
    return {30, TextStyle::body, textStylePointSize(TextStyle::body)};
}

HoverButton::HoverButton(const QString &icon, const QColor &iconColor, ImageScale scale, pelmora::Clock &clock,
                         QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_iconColor(iconColor), m_scale(scale), m_highlight(clock, 1)
{
    const int side = int(hoverButtonMetrics(scale).side);
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    connect(&m_highlight, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
}

void HoverButton::setIcon(const QString &icon)
{
    if (m_icon == icon)
        return;
    m_icon = icon;
    update();
}

void HoverButton::setIconColor(const QColor &color)
{
    if (m_iconColor == color)
        return;
    m_iconColor = color;
    update();
}

QSize HoverButton::sizeHint() const
{
    const int side = int(hoverButtonMetrics(m_scale).side);
    return QSize(side, side);
}

void HoverButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_highlight.animateTo({hovering ? 1.0 : 0.0}, hoverSpring);
}

void HoverButton::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

bool HoverButton::hitButton(const QPoint &pos) const
{
    // The whole square, its corners outside the capsule included.
    return rect().contains(pos);
}

void HoverButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const HoverButtonMetrics metrics = hoverButtonMetrics(m_scale);
    const QRectF square(0, 0, metrics.side, metrics.side);
    if (const double opacity = highlightOpacity(); opacity > 0.001) {
        QColor gray(142, 142, 147);
        gray.setAlphaF(float(opacity));
        p.setPen(Qt::NoPen);
        p.setBrush(gray);
        p.drawRoundedRect(square, metrics.side / 2, metrics.side / 2);
    }
    const int symbolSide = qRound(metrics.symbolSide * 1.2);
    const QImage symbol = symbolImage(m_icon, symbolSide, m_iconColor, devicePixelRatioF());
    p.drawImage(QPointF((metrics.side - symbolSide) / 2.0, (metrics.side - symbolSide) / 2.0), symbol);
}

#include "core/HoverButton.h"

#include "core/Symbols.h"

#include <QPainter>

#include <algorithm>
#include <utility>

HoverButtonMetrics hoverButtonMetrics(ImageScale scale)
{
    if (scale == ImageScale::large)
        return {40, TextStyle::largeTitle, textStylePointSize(TextStyle::largeTitle)};
    return {30, TextStyle::body, textStylePointSize(TextStyle::body)};
}

SymbolReplaceFrame symbolReplaceFrame(double progress)
{
    const double t = std::clamp(progress, 0.0, 1.0);
    // The old symbol is gone by 0.6 of the way, the new one starts at 0.4.
    const double out = std::min(1.0, t / 0.6);
    const double in = std::clamp((t - 0.4) / 0.6, 0.0, 1.0);
    return {1 - 0.5 * out, 1 - out, 0.5 + 0.5 * in, in};
}

HoverButton::HoverButton(const QString &icon, const QColor &iconColor, ImageScale scale, pelmora::Clock &clock,
                         QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_iconColor(iconColor), m_scale(scale), m_highlight(clock, 1),
      m_replace(clock, 1)
{
    m_replace.jumpTo({1});
    const int side = int(hoverButtonMetrics(scale).side);
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    connect(&m_highlight, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
    connect(&m_replace, &Spring::valuesChanged, this, qOverload<>(&QWidget::update));
}

void HoverButton::setIcon(const QString &icon)
{
    if (m_icon == icon)
        return;
    m_outgoingIcon = std::exchange(m_icon, icon);
    m_outgoingColor = m_iconColor;
    if (isVisible()) {
        m_replace.jumpTo({0});
        m_replace.animateTo({1}, replaceSpring);
    } else {
        m_replace.jumpTo({1});
    }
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
    const auto drawSymbol = [&](const QString &icon, const QColor &color, double scale, double opacity) {
        if (opacity <= 0 || scale <= 0)
            return;
        const QImage symbol = symbolImage(icon, symbolSide, color, devicePixelRatioF());
        const double side = symbolSide * scale;
        p.setOpacity(opacity);
        p.drawImage(QRectF((metrics.side - side) / 2.0, (metrics.side - side) / 2.0, side, side), symbol);
        p.setOpacity(1);
    };
    const double progress = m_replace.value(0);
    if (progress >= 1) {
        drawSymbol(m_icon, m_iconColor, 1, 1);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const SymbolReplaceFrame frame = symbolReplaceFrame(progress);
    drawSymbol(m_outgoingIcon, m_outgoingColor, frame.outgoingScale, frame.outgoingOpacity);
    drawSymbol(m_icon, m_iconColor, frame.incomingScale, frame.incomingOpacity);
}

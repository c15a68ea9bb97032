#include "island/ScaleFadeEffect.h"

#include "island/GlowingSnake.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

ScaleFadeEffect::ScaleFadeEffect(QObject *parent) : QGraphicsEffect(parent)
{
    followRest();
}

void ScaleFadeEffect::setScale(double scale)
{
    if (scale == m_scale)
        return;
    m_scale = scale;
    followRest();
    update();
}

void ScaleFadeEffect::setOpacity(double opacity)
{
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    followRest();
    update();
}

void ScaleFadeEffect::setBlurRadius(double radius)
{
    radius = std::max(0.0, radius);
    if (radius == m_blur)
        return;
    m_blur = radius;
    followRest();
    updateBoundingRect();
    update();
}

QRectF ScaleFadeEffect::boundingRectFor(const QRectF &rect) const
{
    // A blur spreads past the widget by its reach.
    return m_blur > 0 ? rect.adjusted(-m_blur, -m_blur, m_blur, m_blur) : rect;
}

void ScaleFadeEffect::setClipPath(const QPainterPath &path)
{
    if (path == m_clip)
        return;
    m_clip = path;
    followRest();
    update();
}

void ScaleFadeEffect::setAnchor(std::optional<QPointF> anchor)
{
    if (anchor == m_anchor)
        return;
    m_anchor = anchor;
    update();
}

bool ScaleFadeEffect::isAtRest() const
{
    return m_scale == 1 && m_opacity >= 1 && m_blur <= 0 && m_clip.isEmpty();
}

void ScaleFadeEffect::followRest()
{
    // At rest the widget paints straight into the window, as if it had no effect: the toolkit
    // takes a disabled effect out of the paint path, and the widget's frames then cost what
    // they would without one.
    setEnabled(!isAtRest());
}

QImage ScaleFadeEffect::blurred(const QImage &image, double reach)
{
    // Two standard deviations of reach; three box passes of radius b spread about b + 0.5.
    // A blur has no detail to keep: it runs on a copy shrunk so that a few pixels of box do,
    // which keeps its cost small whatever the reach, and is drawn back up smoothly.
    const double sigma = reach / 2;
    const double shrink = std::max(1.0, sigma / 3);
    const QSize small(std::max(1, int(std::lround(image.width() / shrink))),
                      std::max(1, int(std::lround(image.height() / shrink))));
    const QImage scaled = shrink > 1 ? image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : image;
    return boxBlurred(scaled, std::max(1, int(std::lround(sigma / shrink - 0.5))));
}

QPointF ScaleFadeEffect::anchor() const
{
    if (m_anchor)
        return *m_anchor;
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    return QPointF(bounds.center().x(), bounds.top());
}

QPointF ScaleFadeEffect::mapToDrawn(const QPointF &point) const
{
    const QPointF a = anchor();
    return a + (point - a) * m_scale;
}

QRectF ScaleFadeEffect::mapToDrawn(const QRectF &rect) const
{
    return QRectF(mapToDrawn(rect.topLeft()), rect.size() * m_scale);
}

void ScaleFadeEffect::draw(QPainter *painter)
{
    if (m_opacity <= 0 || m_scale <= 0)
        return;
    if (isAtRest()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset,
                                        m_blur > 0 ? QGraphicsEffect::PadToEffectiveBoundingRect
                                                   : QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_clip.isEmpty())
        painter->setClipPath(m_clip, Qt::IntersectClip);
    painter->setOpacity(painter->opacity() * std::min(1.0, m_opacity));
    const QPointF a = anchor();
    painter->translate(a);
    painter->scale(m_scale, m_scale);
    painter->translate(-a);
    if (m_blur > 0)
        painter->drawImage(QRectF(offset, pixmap.deviceIndependentSize()), blurred(pixmap.toImage(), m_blur * pixmap.devicePixelRatio()));
    else
        painter->drawPixmap(offset, pixmap);
    painter->restore();
}

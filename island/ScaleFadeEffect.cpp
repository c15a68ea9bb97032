#include "island/ScaleFadeEffect.h"

#include "island/GlowingSnake.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The blur's picture keeps a clear margin this wide around the widget, or as wide as the
// reach when that is wider: the reaches of one transition fit in it.
constexpr double kBlurMargin = 32;

} // namespace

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
    if (m_blur <= 0)
        dropBlurSource();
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

void ScaleFadeEffect::setSpan(std::optional<std::pair<double, double>> span)
{
    if (span == m_span)
        return;
    m_span = span;
    followRest();
    update();
}

bool ScaleFadeEffect::isAtRest() const
{
    return m_scale == 1 && m_opacity >= 1 && m_blur <= 0 && m_clip.isEmpty() && !m_span;
}

void ScaleFadeEffect::followRest()
{
    // At rest the widget paints straight into the window, as if it had no effect: the toolkit
    // takes a disabled effect out of the paint path, and the widget's frames then cost what
    // they would without one.
    setEnabled(!isAtRest());
    if (isAtRest()) {
        dropBlurSource();
        m_frame = QImage();
    }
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

void ScaleFadeEffect::dropBlurSource()
{
    m_blurSource.reset();
}

const QImage &ScaleFadeEffect::halving(int k)
{
    std::vector<QImage> &halvings = m_blurSource->halvings;
    while (int(halvings.size()) <= k) {
        const QImage &last = halvings.back();
        halvings.push_back(last.scaled(std::max(1, (last.width() + 1) / 2), std::max(1, (last.height() + 1) / 2),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return halvings[k];
}

QImage ScaleFadeEffect::blurredFrom(double reach)
{
    // As blurred() does, from the halving of the picture that is a few box pixels of blur
    // across: three to five of them beyond the smallest reaches, which keep the whole
    // picture. Each halving has few such blurs, so a transition makes each about once; its
    // frames only draw them.
    const double sigma = reach / 2;
    const int k = sigma < 3 ? 0 : int(std::floor(std::log2(sigma / 3)));
    const int radius = std::max(1, int(std::lround(sigma / double(1 << k) - 0.5)));
    std::vector<std::array<BlurSource::Blur, 2>> &blurs = m_blurSource->blurs;
    if (int(blurs.size()) <= k)
        blurs.resize(k + 1);
    std::array<BlurSource::Blur, 2> &made = blurs[k];
    if (made[1].radius == radius)
        std::swap(made[0], made[1]);
    if (made[0].radius != radius) {
        const QImage &picture = halving(k);
        std::vector<QRect> &painted = m_blurSource->painted;
        if (int(painted.size()) <= k)
            painted.resize(k + 1, QRect(0, 0, -1, -1));
        if (painted[k].width() < 0)
            painted[k] = paintedBounds(picture);
        // Blurred only as far as it spreads from what is drawn: the rest of the clear margin
        // stays clear.
        const int spread = 3 * radius + 1;
        const QRect area = painted[k].adjusted(-spread, -spread, spread, spread) & picture.rect();
        BlurSource::Blur older = std::exchange(made[1], std::move(made[0]));
        made[0] = {radius, boxBlurredArea(picture, area, radius, std::move(older.image), older.area), area};
    }
    return made[0].image;
}

void ScaleFadeEffect::draw(QPainter *painter)
{
    if (m_opacity <= 0 || m_scale <= 0)
        return;
    if (isAtRest()) {
        drawSource(painter);
        return;
    }
    QPixmap pixmap;
    QPoint offset;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1;
    // A reach of less than two of the screen's pixels has no box of a pixel's radius to blur
    // by: the picture is drawn sharp, as a spring's last steps towards no blur should look.
    const bool blurs = m_blur * dpr >= 2;
    if (m_blur > 0) {
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        if (!m_blurSource || m_blurSource->sourceRect != source || m_blurSource->dpr != dpr
            || m_blur > m_blurSource->margin) {
            pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
            if (pixmap.isNull())
                return;
            // A clear margin for the blur to spread into, wide enough for the reaches a
            // transition goes through.
            const double margin = std::ceil(std::max(m_blur, kBlurMargin));
            const int deviceMargin = int(std::ceil(margin * pixmap.devicePixelRatio()));
            QImage picture = clearImage(pixmap.size() + QSize(2 * deviceMargin, 2 * deviceMargin));
            if (picture.isNull())
                return;
            {
                // Pixel for pixel, into a picture of no pixel ratio of its own.
                QPainter into(&picture);
                into.setCompositionMode(QPainter::CompositionMode_Source);
                into.drawPixmap(QRect(QPoint(deviceMargin, deviceMargin), pixmap.size()), pixmap);
            }
            const double logicalMargin = deviceMargin / pixmap.devicePixelRatio();
            BlurSource s;
            s.rect = QRectF(QPointF(offset) - QPointF(logicalMargin, logicalMargin),
                            QSizeF(picture.size()) / pixmap.devicePixelRatio());
            s.sourceRect = source;
            s.margin = margin;
            s.dpr = dpr;
            s.halvings.push_back(std::move(picture));
            m_blurSource = std::move(s);
            ++m_blurPicturesTaken;
        }
    } else if (auto *widget = qobject_cast<QWidget *>(parent()); widget && widget->graphicsEffect() == this) {
        // Drawn anew for each frame, into the same picture: what sourcePixmap() draws, without
        // a new picture for every frame.
        const QSize size = widget->size() * dpr;
        if (size.isEmpty())
            return;
        if (m_frame.size() != size || !m_frame.isDetached())
            m_frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_frame.setDevicePixelRatio(dpr);
        m_frame.fill(Qt::transparent);
        widget->render(&m_frame, QPoint(), QRegion(), QWidget::DrawChildren);
    } else {
        pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_clip.isEmpty())
        painter->setClipPath(m_clip, Qt::IntersectClip);
    painter->setOpacity(painter->opacity() * std::min(1.0, m_opacity));
    const QPointF a = anchor();
    painter->translate(a);
    painter->scale(m_scale, m_scale);
    painter->translate(-a);
    const QRectF bounds = boundingRectFor(sourceBoundingRect(Qt::LogicalCoordinates));
    const auto drawPicture = [&] {
        if (m_blur > 0)
            painter->drawImage(m_blurSource->rect,
                               blurs ? blurredFrom(m_blur * m_blurSource->dpr) : m_blurSource->halvings.front());
        else
            pixmap.isNull() ? painter->drawImage(offset, m_frame) : painter->drawPixmap(offset, pixmap);
    };
    // The blur reaches as far as it says, as a picture padded by the reach would.
    if (m_blur > 0)
        painter->setClipRect(bounds, Qt::IntersectClip);
    if (m_span) {
        const auto [left, right] = *m_span;
        const double width = sourceBoundingRect(Qt::LogicalCoordinates).width();
        const double middle = (left + right) / 2;
        for (const bool leftHalf : {true, false}) {
            painter->save();
            painter->setClipRect(leftHalf ? QRectF(QPointF(bounds.left(), bounds.top()), QPointF(middle, bounds.bottom()))
                                          : QRectF(QPointF(middle, bounds.top()), bounds.bottomRight()),
                                 Qt::IntersectClip);
            painter->translate(leftHalf ? left : right - width, 0);
            drawPicture();
            painter->restore();
        }
    } else
        drawPicture();
    painter->restore();
}

#include "island/GlowingSnake.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

SnakeTrim snakeTrim(double progress, double delay)
{
    double from = 0;
    if (progress > 1 - delay)
        from = 2 * progress - 1;
    else if (progress > delay)
        from = progress - delay;
    return {std::clamp(from, 0.0, 1.0), std::clamp(progress, 0.0, 1.0)};
}

namespace {

// The path as one polyline per subpath, the curves sampled finely enough that a stroke
// of it cannot be told from the curve's.
std::vector<std::vector<QPointF>> polylines(const QPainterPath &path)
{
    constexpr int steps = 32;
    std::vector<std::vector<QPointF>> lines;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || lines.empty()) {
            lines.push_back({QPointF(e)});
            continue;
        }
        if (e.isLineTo()) {
            lines.back().push_back(QPointF(e));
            continue;
        }
        if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPointF p0 = lines.back().back();
            const QPointF c1 = path.elementAt(i), c2 = path.elementAt(i + 1), p3 = path.elementAt(i + 2);
            for (int s = 1; s <= steps; ++s) {
                const double t = double(s) / steps, u = 1 - t;
                lines.back().push_back(u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3);
            }
            i += 2;
        }
    }
    return lines;
}

} // namespace

QPainterPath trimmedPath(const QPainterPath &path, double from, double to)
{
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    QPainterPath out;
    if (to <= from)
        return out;
    const auto lines = polylines(path);
    double total = 0;
    for (const auto &line : lines)
        for (size_t i = 1; i < line.size(); ++i)
            total += std::hypot(line[i].x() - line[i - 1].x(), line[i].y() - line[i - 1].y());
    if (total <= 0)
        return out;
    const double start = from * total, end = to * total;
    double walked = 0;
    for (const auto &line : lines) {
        bool open = false;
        for (size_t i = 1; i < line.size(); ++i) {
            const QPointF a = line[i - 1], b = line[i];
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            const double s0 = walked, s1 = walked + length;
            walked = s1;
            if (s1 < start || s0 > end || length <= 0)
                continue;
            const auto point = [&](double s) { return a + (b - a) * ((s - s0) / length); };
            if (!open) {
                out.moveTo(point(std::max(start, s0)));
                open = true;
            }
            out.lineTo(point(std::min(end, s1)));
        }
    }
    return out;
}

QImage boxBlurred(const QImage &source, int radius)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius < 1 || image.isNull())
        return image;
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h) * 4);
    // One box pass along rows (horizontal) or columns, on the four premultiplied channels.
    const auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            const auto pixel = [&](int i) -> QRgb & {
                return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(o))[i]
                                  : reinterpret_cast<QRgb *>(image.scanLine(i))[o];
            };
            for (int i = 0; i < inner; ++i) {
                const QRgb p = pixel(i);
                line[4 * i] = qAlpha(p), line[4 * i + 1] = qRed(p), line[4 * i + 2] = qGreen(p), line[4 * i + 3] = qBlue(p);
            }
            const int window = 2 * radius + 1;
            int sum[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i)
                if (i >= 0 && i < inner)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += line[4 * i + c];
            for (int i = 0; i < inner; ++i) {
                pixel(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
                const int leaving = i - radius, entering = i + radius + 1;
                for (int c = 0; c < 4; ++c) {
                    if (leaving >= 0)
                        sum[c] -= line[4 * leaving + c];
                    if (entering < inner)
                        sum[c] += line[4 * entering + c];
                }
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
    return image;
}

GlowingSnake::GlowingSnake(Shape shape, QWidget *parent) : QWidget(parent), m_shape(std::move(shape))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlowingSnake::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    update();
}

void GlowingSnake::paintGlow(QPainter &painter, const QPainterPath &visible, double radius) const
{
    // Blurred at half size: a glow has no detail to lose, and the blur costs a quarter.
    constexpr double scale = 0.5;
    QImage glow(qCeil(width() * scale) + 1, qCeil(height() * scale) + 1, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        QPen pen(m_fill, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.drawPath(visible);
    }
    glow = boxBlurred(glow, std::max(1, qRound(radius * scale / 2)));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(1 / scale, 1 / scale);
    painter.drawImage(QPointF(0, 0), glow);
    painter.restore();
}

void GlowingSnake::paintEvent(QPaintEvent *)
{
    const SnakeTrim t = trim();
    if (t.to <= t.from)
        return;
    const QPainterPath visible = trimmedPath(m_shape(QSizeF(size())), t.from, t.to);
    if (visible.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen core(m_fill, m_lineWidth / 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    core.setMiterLimit(10);
    p.setPen(core);
    p.setBrush(Qt::NoBrush);
    p.drawPath(visible);
    paintGlow(p, visible, m_blurRadius);
    paintGlow(p, visible, m_blurRadius / 2);
}

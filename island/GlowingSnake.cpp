#include "island/GlowingSnake.h"

#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

namespace {

// The three box passes' order: along every row (the first pass reading `from` where given,
// an image of `image`'s size), then down every column, three times.
template <typename RowPass, typename ColumnsPass>
void threeBoxPasses(QImage &image, QRect area, const QImage *from, RowPass rowPass, ColumnsPass columnsPass)
{
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *origin = reinterpret_cast<QRgb *>(image.bits()) + area.top() * stride + area.left();
    const QRgb *fromOrigin = origin;
    qsizetype fromStride = stride;
    if (from) {
        fromStride = from->bytesPerLine() / qsizetype(sizeof(QRgb));
        fromOrigin = reinterpret_cast<const QRgb *>(from->constBits()) + area.top() * fromStride + area.left();
    }
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < area.height(); ++y)
            rowPass(origin + y * stride, k == 0 ? fromOrigin + y * fromStride : origin + y * stride);
        columnsPass();
    }
}

// blurArea() for a window too wide for its sums to fit in 16 bits.
void blurAreaWide(QImage &image, QRect area, int radius, std::vector<QRgb> &line, const QImage *from)
{
    area &= image.rect();
    if (radius < 1 || area.isEmpty())
        return;
    const int w = area.width(), h = area.height();
    const int window = 2 * radius + 1;
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *origin = reinterpret_cast<QRgb *>(image.bits()) + area.top() * stride + area.left();
    line.resize(std::max(w, h));
    // A sum over the window divided by its width, cut down: by a multiplication, exact while
    // 255 window² stays below 2³², as it does for any radius a picture here needs.
    const quint64 reciprocal = (quint64(1) << 32) / quint64(window) + 1;
    const bool exact = 255ULL * quint64(window) * quint64(window) < (quint64(1) << 32);
    const auto divide = [&](int sum) {
        return exact ? int((quint64(sum) * reciprocal) >> 32) : sum / window;
    };
    // One pass over `count` pixels `step` apart, on the four premultiplied channels.
    const auto pass = [&](QRgb *first, int count, qsizetype step, const QRgb *source) {
        for (int i = 0; i < count; ++i)
            line[i] = source[i * step];
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](QRgb p, int sign) {
            sum[0] += sign * int(qAlpha(p));
            sum[1] += sign * int(qRed(p));
            sum[2] += sign * int(qGreen(p));
            sum[3] += sign * int(qBlue(p));
        };
        for (int i = 0; i <= radius && i < count; ++i)
            add(line[i], 1);
        for (int i = 0; i < count; ++i) {
            first[i * step] = qRgba(divide(sum[1]), divide(sum[2]), divide(sum[3]), divide(sum[0]));
            const int leaving = i - radius, entering = i + radius + 1;
            if (leaving >= 0)
                add(line[leaving], -1);
            if (entering < count)
                add(line[entering], 1);
        }
    };
    // The same pass down every column at once, row by row, as the memory lies: the rows that
    // have left the window are kept as they were in a ring of radius + 1 rows.
    std::vector<int> sums(4 * qsizetype(w));
    const auto columnsPass = [&] {
        const int ringRows = radius + 1;
        std::fill(sums.begin(), sums.end(), 0);
        const auto addRow = [&](const QRgb *row, int sign) {
            for (int x = 0; x < w; ++x) {
                const QRgb p = row[x];
                int *sum = &sums[4 * x];
                sum[0] += sign * int(qAlpha(p));
                sum[1] += sign * int(qRed(p));
                sum[2] += sign * int(qGreen(p));
                sum[3] += sign * int(qBlue(p));
            }
        };
        for (int y = 0; y <= radius && y < h; ++y)
            addRow(origin + y * stride, 1);
        for (int y = 0; y < h; ++y) {
            QRgb *row = origin + y * stride;
            QRgb *kept = line.data() + qsizetype(y % ringRows) * w;
            std::copy(row, row + w, kept);
            for (int x = 0; x < w; ++x) {
                const int *sum = &sums[4 * x];
                row[x] = qRgba(divide(sum[1]), divide(sum[2]), divide(sum[3]), divide(sum[0]));
            }
            const int leaving = y - radius, entering = y + radius + 1;
            if (leaving >= 0)
                addRow(line.data() + qsizetype(leaving % ringRows) * w, -1);
            if (entering < h)
                addRow(origin + entering * stride, 1);
        }
    };
    line.resize(std::max<qsizetype>(qsizetype(std::max(w, h)), qsizetype(radius + 1) * w));
    threeBoxPasses(image, area, from, [&](QRgb *row, const QRgb *source) { pass(row, w, 1, source); }, columnsPass);
}

// The four 8-bit channels of a pixel apart in the four 16-bit lanes of a number (blue, red,
// green, alpha from the lowest), so that a sum of a window's pixels adds up in one addition.
inline quint64 lanes(QRgb p)
{
    return (p & 0x00ff00ffu) | (quint64(p & 0xff00ff00u) << 24);
}

// Three box passes of `radius` each way over `area` of `image`, in place: the pixels outside
// the area count as clear. With `from` (of the image's size), the area is blurred from what
// `from` has there, as if it had been copied into the image first.
void blurArea(QImage &image, QRect area, int radius, std::vector<QRgb> &line, const QImage *from = nullptr)
{
    area &= image.rect();
    if (radius < 1 || area.isEmpty())
        return;
    const int window = 2 * radius + 1;
    if (window > 181) {
        blurAreaWide(image, area, radius, line, from);
        return;
    }
    const int w = area.width(), h = area.height();
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *origin = reinterpret_cast<QRgb *>(image.bits()) + area.top() * stride + area.left();
    // A sum over the window divided by its width, cut down, by a multiplication: two lanes at a
    // time, each widened to 32 bits, exact for windows of up to 181 (255 window (window - 1)
    // below 2²³, and 255 window times the multiplier below 2³²).
    const quint64 reciprocal = ((quint64(1) << 23) + quint64(window) - 1) / quint64(window);
    const auto average = [reciprocal](quint64 sum) {
        constexpr quint64 two = 0x0000ffff0000ffffULL, bytes = 0x000000ff000000ffULL;
        const quint64 blueGreen = (((sum & two) * reciprocal) >> 23) & bytes;
        const quint64 redAlpha = ((((sum >> 16) & two) * reciprocal) >> 23) & bytes;
        const quint64 all = blueGreen | (redAlpha << 16);
        return QRgb(quint32(all) | quint32(all >> 24));
    };
    // One pass along a row.
    const auto pass = [&](QRgb *first, int count, const QRgb *source) {
        std::copy(source, source + count, line.data());
        quint64 sum = 0;
        for (int i = 0; i <= radius && i < count; ++i)
            sum += lanes(line[i]);
        for (int i = 0; i < count; ++i) {
            first[i] = average(sum);
            const int leaving = i - radius, entering = i + radius + 1;
            if (leaving >= 0)
                sum -= lanes(line[leaving]);
            if (entering < count)
                sum += lanes(line[entering]);
        }
    };
    // The same pass down every column at once, row by row, as the memory lies: the rows that
    // have left the window are kept as they were in a ring of radius + 1 rows.
    std::vector<quint64> sums(w);
    const auto columnsPass = [&] {
        const int ringRows = radius + 1;
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = 0; y <= radius && y < h; ++y) {
            const QRgb *row = origin + y * stride;
            for (int x = 0; x < w; ++x)
                sums[x] += lanes(row[x]);
        }
        for (int y = 0; y < h; ++y) {
            QRgb *row = origin + y * stride;
            QRgb *kept = line.data() + qsizetype(y % ringRows) * w;
            std::copy(row, row + w, kept);
            for (int x = 0; x < w; ++x)
                row[x] = average(sums[x]);
            const int leaving = y - radius, entering = y + radius + 1;
            if (leaving >= 0) {
                const QRgb *gone = line.data() + qsizetype(leaving % ringRows) * w;
                for (int x = 0; x < w; ++x)
                    sums[x] -= lanes(gone[x]);
            }
            if (entering < h) {
                const QRgb *coming = origin + entering * stride;
                for (int x = 0; x < w; ++x)
                    sums[x] += lanes(coming[x]);
            }
        }
    };
    line.resize(std::max<qsizetype>(qsizetype(std::max(w, h)), qsizetype(radius + 1) * w));
    threeBoxPasses(image, area, from, [&](QRgb *row, const QRgb *source) { pass(row, w, source); }, columnsPass);
}

// Clears `area` of `image`.
void clearArea(QImage &image, QRect area)
{
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memset(image.scanLine(y) + area.left() * sizeof(QRgb), 0, area.width() * sizeof(QRgb));
}

} // namespace

QImage boxBlurred(const QImage &source, int radius)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius < 1 || image.isNull())
        return image;
    std::vector<QRgb> line;
    blurArea(image, image.rect(), radius, line);
    return image;
}

QImage clearImage(QSize size)
{
    // Memory the system hands out clear costs nothing to clear, and the parts never written
    // (a wide margin's rows) are never touched.
    const qsizetype stride = qsizetype(std::max(0, size.width())) * qsizetype(sizeof(QRgb));
    void *memory = size.isEmpty() ? nullptr : std::calloc(size_t(size.height()), size_t(stride));
    if (!memory)
        return {};
    return QImage(static_cast<uchar *>(memory), size.width(), size.height(), stride,
                  QImage::Format_ARGB32_Premultiplied, [](void *bits) { std::free(bits); }, memory);
}

QImage boxBlurredArea(const QImage &source, QRect area, int radius, QImage &&reuse, QRect reusedArea)
{
    const QImage from = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    area &= from.rect();
    QImage image = std::move(reuse);
    if (image.size() == from.size() && image.format() == from.format() && image.isDetached()) {
        // Clear already but for the area of its last blur.
        clearArea(image, reusedArea);
    } else {
        image = clearImage(from.size());
        if (image.isNull())
            return image;
    }
    image.setDevicePixelRatio(from.devicePixelRatio());
    std::vector<QRgb> line;
    if (radius >= 1) {
        blurArea(image, area, radius, line, &from);
    } else {
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(image.scanLine(y) + area.left() * sizeof(QRgb),
                        from.constScanLine(y) + area.left() * sizeof(QRgb), area.width() * sizeof(QRgb));
    }
    return image;
}

QRect paintedBounds(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int left = image.width(), right = -1, top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int first = 0;
        while (first < image.width() && row[first] == 0)
            ++first;
        if (first == image.width())
            continue;
        int last = image.width() - 1;
        while (row[last] == 0)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace {

// The glows are blurred at half size: a glow has no detail to lose, and the blur costs a
// quarter.
constexpr int kGlowShrink = 2;
constexpr double kSnakeMiterLimit = 10;

int snakeGlowRadius(double blurRadius)
{
    return std::max(1, qRound(blurRadius / kGlowShrink / 2));
}

// How far a stroke of `width` reaches from the polyline `path`: half the width, or the tip of
// its sharpest miter join (never past the miter limit in the pen's widths).
double snakeStrokeReach(const QPainterPath &path, double width)
{
    double factor = 1;
    for (int i = 1; i + 1 < path.elementCount(); ++i) {
        const QPainterPath::Element prev = path.elementAt(i - 1), at = path.elementAt(i), next = path.elementAt(i + 1);
        if (!at.isLineTo() || !next.isLineTo())
            continue;
        const QPointF a = QPointF(at) - QPointF(prev), b = QPointF(next) - QPointF(at);
        const double la = std::hypot(a.x(), a.y()), lb = std::hypot(b.x(), b.y());
        if (la <= 0 || lb <= 0)
            continue;
        // The miter's tip lies 1 / sin(half the inner angle) half widths from the join.
        const double cosTurn = std::clamp((a.x() * b.x() + a.y() * b.y()) / (la * lb), -1.0, 1.0);
        const double halfInner = (M_PI - std::acos(cosTurn)) / 2;
        const double tip = halfInner > 0 ? 1 / std::sin(halfInner) : 2 * kSnakeMiterLimit;
        factor = std::max(factor, std::min(tip, 2 * kSnakeMiterLimit));
    }
    return width / 2 * factor;
}

} // namespace

GlowingSnake::GlowingSnake(Shape shape, QWidget *parent) : QWidget(parent), m_shape(std::move(shape))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlowingSnake::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    // Only what the line covered or covers now is drawn again: the rest of the view stays
    // clear, and so does the island beneath it.
    const QRect before = frame().area;
    m_progress = progress;
    update(before | frame().area);
}

void GlowingSnake::setDelay(double delay)
{
    m_delay = delay;
    invalidateFrame();
    update();
}

void GlowingSnake::setLineWidth(double width)
{
    m_lineWidth = width;
    invalidateFrame();
    update();
}

void GlowingSnake::setBlurRadius(double radius)
{
    m_blurRadius = radius;
    invalidateFrame();
    update();
}

void GlowingSnake::resizeEvent(QResizeEvent *event)
{
    invalidateFrame();
    QWidget::resizeEvent(event);
}

void GlowingSnake::releaseFramePictures()
{
    m_canvas = QImage();
    m_glows = {};
    std::vector<QRgb>().swap(m_blurLine);
    m_shapePath = QPainterPath();
    m_shapeSize = QSize();
    m_frame = Frame{};
}

void GlowingSnake::invalidateFrame()
{
    m_frame.valid = false;
}

const GlowingSnake::Frame &GlowingSnake::frame() const
{
    const SnakeTrim t = trim();
    if (m_frame.valid && m_frame.trim == t && m_frame.size == size())
        return m_frame;
    if (m_shapeSize != size()) {
        m_shapeSize = size();
        m_shapePath = m_shape(QSizeF(size()));
    }
    m_frame = Frame{true, t, size(), {}, {}, {}};
    if (t.to > t.from)
        m_frame.visible = trimmedPath(m_shapePath, t.from, t.to);
    if (m_frame.visible.isEmpty())
        return m_frame;
    // In half-size pixels: the glows' stroke with its antialiased edge, and room for the
    // three box passes of the wider blur, so that a blur of this area alone gives what a blur
    // of the whole view would.
    const double reach = snakeStrokeReach(m_frame.visible, m_lineWidth) / kGlowShrink + 1
                         + 3 * std::max(snakeGlowRadius(m_blurRadius), snakeGlowRadius(m_blurRadius / 2)) + 1;
    const QRectF box = m_frame.visible.controlPointRect();
    const QRect glow(QPoint(qFloor(box.left() / kGlowShrink - reach), qFloor(box.top() / kGlowShrink - reach)),
                     QPoint(qCeil(box.right() / kGlowShrink + reach), qCeil(box.bottom() / kGlowShrink + reach)));
    m_frame.glowArea =
        glow & QRect(0, 0, qCeil(width() / double(kGlowShrink)) + 1, qCeil(height() / double(kGlowShrink)) + 1);
    m_frame.area = QRect(m_frame.glowArea.topLeft() * kGlowShrink, m_frame.glowArea.size() * kGlowShrink) & rect();
    return m_frame;
}

void GlowingSnake::drawFrame(const Frame &f) const
{
    // Into images kept from frame to frame, each touched only over the frame's area: the
    // frame allocates and frees nothing on the thread it is drawn on.
    clearArea(m_canvas, f.area);
    QPainter p(&m_canvas);
    p.setClipRect(f.area);
    p.setRenderHint(QPainter::Antialiasing);
    QPen core(m_fill, m_lineWidth / 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    core.setMiterLimit(kSnakeMiterLimit);
    p.setPen(core);
    p.setBrush(Qt::NoBrush);
    p.drawPath(f.visible);

    // Both glows blur the same stroke: it is drawn once, at half size, then blurred twice.
    clearArea(m_glows[0], f.glowArea);
    {
        QPainter s(&m_glows[0]);
        s.setClipRect(f.glowArea);
        s.setRenderHint(QPainter::Antialiasing);
        s.scale(1.0 / kGlowShrink, 1.0 / kGlowShrink);
        QPen pen(m_fill, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(kSnakeMiterLimit);
        s.setPen(pen);
        s.drawPath(f.visible);
    }
    for (int y = f.glowArea.top(); y <= f.glowArea.bottom(); ++y)
        std::memcpy(m_glows[1].scanLine(y) + f.glowArea.left() * sizeof(QRgb),
                    std::as_const(m_glows[0]).constScanLine(y) + f.glowArea.left() * sizeof(QRgb),
                    f.glowArea.width() * sizeof(QRgb));
    blurArea(m_glows[0], f.glowArea, snakeGlowRadius(m_blurRadius), m_blurLine);
    blurArea(m_glows[1], f.glowArea, snakeGlowRadius(m_blurRadius / 2), m_blurLine);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(kGlowShrink, kGlowShrink);
    for (const QImage &glow : m_glows)
        p.drawImage(f.glowArea.topLeft(), glow, f.glowArea);
}

void GlowingSnake::paintEvent(QPaintEvent *)
{
    const Frame &f = frame();
    if (f.visible.isEmpty() || f.area.isEmpty())
        return;
    const QSize glowSize(qCeil(width() / double(kGlowShrink)) + 1, qCeil(height() / double(kGlowShrink)) + 1);
    if (m_canvas.size() != size() || m_glows[0].size() != glowSize) {
        m_canvas = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        for (QImage &glow : m_glows)
            glow = QImage(glowSize, QImage::Format_ARGB32_Premultiplied);
        m_blurLine.reserve(std::max({width(), height(), glowSize.width(), glowSize.height()}));
    }
    // The toolkit spreads each large batch of an antialiased fill over its pooled threads,
    // waking several of them dozens of times a frame, unless the fill is drawn on one of them
    // already: the frame is drawn there, in one hand-over. With no pooled thread free it is
    // drawn here.
    QSemaphore done;
    if (QThreadPool::globalInstance()->tryStart([&] {
            drawFrame(f);
            done.release();
        }))
        done.acquire();
    else
        drawFrame(f);
    // Put on the view in bands too low for the toolkit to split over its threads.
    constexpr int kBand = 64;
    QPainter p(this);
    for (int y = f.area.top(); y <= f.area.bottom(); y += kBand)
        p.drawImage(QPoint(f.area.left(), y), m_canvas,
                    QRect(f.area.left(), y, f.area.width(), std::min(kBand, f.area.bottom() + 1 - y)));
}

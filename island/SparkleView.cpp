/*
 * Works out small fading sparkles purely from a clock reading and the view's size, so no particle
 * is carried over from one frame to the next. A cached set, keyed by that reading and size, serves
 * both the repaint region and the painting. Showing the view starts the frame timer, each frame
 * starts it again after asking for a repaint of the old and new squares, and hiding stops it.
 */
#include "island/SparkleView.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QPainter>
#include <QPluginLoader>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A number in [0, 1) from two integers, the same every time.
double noise(quint32 a, quint32 b)
{
    // Unsigned arithmetic wraps, so the overflowing products are well defined and repeatable.
    quint32 h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA6Bu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // Dividing by 2^32 keeps even the largest 32-bit value below 1.
    return double(h) / 4294967296.0;
}

} // namespace

QList<SparkleParticle> sparkleParticles(QSizeF size, double seconds)
{
    QList<SparkleParticle> particles;
    if (size.isEmpty())
        return particles;
    // About one sparkle per 900 square points, between 3 and 12.
    const int count = std::clamp(int(size.width() * size.height() / 900), 3, 12);
    particles.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Each sparkle has its own fixed life of 1.6 to 2.8 seconds. Noise inputs 1 and 2 are kept
        // for life and phase; the per-life values start at 3.
        const double life = 1.6 + 1.2 * noise(i, 1);
        const double shifted = seconds + life * noise(i, 2); // so they do not blink in step
        // Counts the lives already finished, with u the fraction of the present one. For life 2
        // and shifted 5, generation is 2 and u is 0.5, so side, x and y are drawn from noise
        // inputs 9, 10 and 11.
        const auto generation = quint32(std::floor(shifted / life));
        const double u = shifted / life - generation;
        SparkleParticle p;
        p.side = 5 + 7 * noise(i, generation * 3 + 3);
        const double x = noise(i, generation * 3 + 4) * size.width();
        const double y = noise(i, generation * 3 + 5) * size.height();
        p.centre = QPointF(x, y - 8 * u); // a slow rise over its life
        // Zero at the start of a life and 1 halfway, so the jump to a new place happens while the
        // sparkle is invisible.
        p.opacity = std::sin(std::numbers::pi * u);
        particles.append(p);
    }
    return particles;
}

void SparkleView::prepare()
{
    // Loaded only (its instance is made where the icon asks for it); a loaded plugin stays.
    QPluginLoader(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/iconengines/libqsvgicon.so")).load();
}

SparkleView::SparkleView(pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_frame(clock.createTimer(this)), m_origin(clock.now())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sparkle = QIcon(QStringLiteral(":/pelmora/symbols/sparkle.svg")).pixmap(24, 24);
    connect(m_frame.get(), &pelmora::Timer::timeout, this, &SparkleView::nextFrame);
}

void SparkleView::setOpacity(double opacity)
{
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    update();
}

void SparkleView::keepClearOf(QWidget *sibling)
{
    m_clearOf.append(sibling);
    // Invalidates the cached set, so the new sibling counts even if the clock has not moved.
    m_shownAt = std::chrono::milliseconds(-1);
}

const QList<SparkleView::Shown> &SparkleView::shown() const
{
    const std::chrono::milliseconds now = m_clock.now();
    if (now == m_shownAt && size() == m_shownSize)
        return m_shown;
    m_shownAt = now;
    m_shownSize = size();
    m_shown.clear();
    QList<QRect> clear;
    // Siblings that were destroyed or hidden are passed over. The rest are mapped through the
    // shared parent into this view's coordinates.
    for (const QPointer<QWidget> &w : m_clearOf)
        if (w && !w->isHidden() && parentWidget())
            clear.append(QRect(w->mapTo(parentWidget(), QPoint()) - pos(), w->size()));
    // Time runs from construction, not from showing, so a view shown again appears further along.
    const double seconds = std::chrono::duration<double>(now - m_origin).count();
    for (const SparkleParticle &s : sparkleParticles(QSizeF(size()), seconds)) {
        if (s.opacity <= 0)
            continue;
        const QRectF square(s.centre.x() - s.side / 2, s.centre.y() - s.side / 2, s.side, s.side);
        // The extra pixel leaves room for painting with a rounded side: 7.5 is drawn as 8, a
        // quarter pixel more at each edge.
        const QRect touched = square.toAlignedRect().adjusted(-1, -1, 1, 1);
        if (std::any_of(clear.begin(), clear.end(), [&](const QRect &r) { return r.intersects(touched); }))
            continue;
        m_shown.append({s, touched});
    }
    return m_shown;
}

QRegion SparkleView::sparkleRegion() const
{
    QRegion region;
    for (const Shown &s : shown())
        region += s.square;
    return region;
}

void SparkleView::nextFrame()
{
    // The squares left and the squares entered; nothing else of the view changes.
    const QRegion now = sparkleRegion();
    update(m_drawn | now);
    m_drawn = now;
    m_frame->start(frameInterval);
}

SparkleView::~SparkleView() = default;

bool SparkleView::isAnimating() const
{
    return m_frame->isActive();
}

void SparkleView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_drawn = sparkleRegion();
    m_frame->start(frameInterval);
}

void SparkleView::hideEvent(QHideEvent *event)
{
    m_frame->stop();
    QWidget::hideEvent(event);
}

void SparkleView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Shown &shownSparkle : shown()) {
        const SparkleParticle &s = shownSparkle.particle;
        if (s.opacity * m_opacity <= 0)
            continue;
        p.setOpacity(s.opacity * m_opacity);
        const int side = std::clamp(int(std::lround(s.side)), 1, int(m_scaled.size()) - 1);
        QPixmap &scaled = m_scaled[size_t(side)];
        if (scaled.isNull()) {
            const qreal dpr = devicePixelRatioF();
            // Scaled in device pixels, then tagged with the ratio: side 8 at ratio 2 is a 16-pixel
            // image drawn 8 wide.
            scaled = m_sparkle.scaled(QSize(side, side) * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(dpr);
        }
        p.drawPixmap(QPointF(s.centre.x() - side / 2.0, s.centre.y() - side / 2.0), scaled);
    }
}

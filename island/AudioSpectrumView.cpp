#include "island/AudioSpectrumView.h"

#include <QGraphicsEffect>
#include <QPainter>
#include <QPaintEvent>

namespace {

// The pixels the bars at these scales touch, antialiasing included.
QRect levelMeterBarsBounds(const std::array<double, AudioSpectrum::barCount> &scales)
{
    QRectF bounds;
    for (const QRectF &bar : audioSpectrumBars(scales))
        bounds |= bar;
    return bounds.toAlignedRect().adjusted(-1, -1, 1, 1);
}

} // namespace

AudioSpectrumView::AudioSpectrumView(pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_spectrum(clock)
{
    setFixedSize(16, 14);
    // The island is black where the meter stands: the meter paints its whole rectangle
    // itself (see paintsOpaque()), so that a frame repaints the meter alone and not the
    // island's shape beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Not on screen yet: no frames until shown.
    m_spectrum.setShown(false);
    connect(&m_spectrum, &AudioSpectrum::changed, this, &AudioSpectrumView::repaintBars);
}

void AudioSpectrumView::setFill(const QBrush &fill)
{
    m_fill = fill;
    update();
}

void AudioSpectrumView::setCovered(bool covered)
{
    if (m_covered == covered)
        return;
    m_covered = covered;
    followVisibility();
}

void AudioSpectrumView::followVisibility()
{
    m_spectrum.setShown(isVisible() && !m_covered);
}

bool AudioSpectrumView::paintsOpaque() const
{
    // Drawn through an ancestor's effect (the row fading), the meter's black would be faded
    // with the row while the toolkit leaves the island beneath it undrawn: then the island
    // is drawn under it as under any child.
    for (const QWidget *w = this; w; w = w->parentWidget())
        if (w->graphicsEffect() && w->graphicsEffect()->isEnabled())
            return false;
    return true;
}

void AudioSpectrumView::followOpacity()
{
    const bool opaque = paintsOpaque();
    if (opaque != testAttribute(Qt::WA_OpaquePaintEvent)) {
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
        update();
    }
}

void AudioSpectrumView::repaintBars()
{
    followOpacity();
    // Only where the bars were and are now: the rest of the meter stays as it is.
    update(m_drawnBars | levelMeterBarsBounds(m_spectrum.barScales()));
}

void AudioSpectrumView::showEvent(QShowEvent *event)
{
    followOpacity();
    QWidget::showEvent(event);
    followVisibility();
}

void AudioSpectrumView::hideEvent(QHideEvent *event)
{
    m_spectrum.setShown(false);
    QWidget::hideEvent(event);
}

void AudioSpectrumView::paintEvent(QPaintEvent *event)
{
    const auto scales = m_spectrum.barScales();
    m_drawnBars = levelMeterBarsBounds(scales);
    QPainter p(this);
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        p.fillRect(event->rect(), Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    for (const QRectF &bar : audioSpectrumBars(scales)) {
        // The bar's rounded rectangle scaled vertically about its centre, as one shape: its
        // corners' vertical radius scales with it.
        const double scale = bar.height() / 14;
        p.drawRoundedRect(QRectF(bar.center().x() - 1, bar.center().y() - 7 * scale, 2, 14 * scale), 1, scale);
    }
}

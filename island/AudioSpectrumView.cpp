#include "island/AudioSpectrumView.h"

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

void AudioSpectrumView::repaintBars()
{
    // Only where the bars were and are now: the rest of the meter (and what lies behind it
    // in a translucent window) stays as it is.
    update(m_drawnBars | levelMeterBarsBounds(m_spectrum.barScales()));
}

void AudioSpectrumView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followVisibility();
}

void AudioSpectrumView::hideEvent(QHideEvent *event)
{
    m_spectrum.setShown(false);
    QWidget::hideEvent(event);
}

void AudioSpectrumView::paintEvent(QPaintEvent *)
{
    const auto scales = m_spectrum.barScales();
    m_drawnBars = levelMeterBarsBounds(scales);
    QPainter p(this);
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

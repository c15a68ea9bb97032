#include "island/AudioSpectrumView.h"

#include <QPainter>

AudioSpectrumView::AudioSpectrumView(pelmora::Clock &clock, QWidget *parent)
    : QWidget(parent), m_spectrum(clock)
{
    setFixedSize(16, 14);
    // Not on screen yet: no frames until shown.
    m_spectrum.setShown(false);
    connect(&m_spectrum, &AudioSpectrum::changed, this, qOverload<>(&QWidget::update));
}

void AudioSpectrumView::setFill(const QBrush &fill)
{
    m_fill = fill;
    update();
}

void AudioSpectrumView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spectrum.setShown(true);
}

void AudioSpectrumView::hideEvent(QHideEvent *event)
{
    m_spectrum.setShown(false);
    QWidget::hideEvent(event);
}

void AudioSpectrumView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    for (const QRectF &bar : audioSpectrumBars(m_spectrum.barScales())) {
        // The bar's rounded rectangle scaled vertically about its centre, as one shape.
        const double scale = bar.height() / 14;
        p.save();
        p.translate(bar.center());
        p.scale(1, scale);
        p.drawRoundedRect(QRectF(-1, -7, 2, 14), 1, 1);
        p.restore();
    }
}

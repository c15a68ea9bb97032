#pragma once

#include "island/AudioSpectrum.h"

#include <QBrush>
#include <QWidget>

// The level meter as drawn: 16 by 14, the bars filled with a brush (white by default) on the
// island's black. The host shows it as the mask of a coloured fill by giving it that fill as
// the brush.
class AudioSpectrumView : public QWidget {
    Q_OBJECT
public:
    explicit AudioSpectrumView(pelmora::Clock &clock, QWidget *parent = nullptr);

    void setPlaying(bool playing) { m_spectrum.setPlaying(playing); }
    // Another window covers the meter though it is shown: no frames either.
    void setCovered(bool covered);
    bool isPlaying() const { return m_spectrum.isPlaying(); }
    void setFill(const QBrush &fill);
    QBrush fill() const { return m_fill; }
    const AudioSpectrum &spectrum() const { return m_spectrum; }
    AudioSpectrum &spectrum() { return m_spectrum; }

    QSize sizeHint() const override { return QSize(16, 14); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followVisibility();
    void repaintBars();
    // Whether the meter paints its rectangle black and whole, keeping the island beneath it
    // out of its frames: not while an effect draws it.
    bool paintsOpaque() const;
    void followOpacity();

    AudioSpectrum m_spectrum;
    bool m_covered = false;
    QRect m_drawnBars; // what the last paint covered
    QBrush m_fill = Qt::white;
};

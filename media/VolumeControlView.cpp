#include "media/VolumeControlView.h"

#include "core/Symbols.h"
#include "media/CustomSlider.h"
#include "media/MusicManager.h"
#include "media/PlayerViewMetrics.h"

#include <QAbstractButton>
#include <QPainter>

namespace {

// The speaker symbol at 14 points, white while the source takes a volume, gray otherwise.
class SpeakerButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QString symbol;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        constexpr int side = 16;
        const QColor color = isEnabled() ? QColor(Qt::white) : QColor(Qt::gray);
        p.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                    symbolImage(symbol, side, color, devicePixelRatioF()));
    }
};

} // namespace

VolumeControlView::VolumeControlView(MusicManager &music, pelmora::Clock &clock, QWidget *parent,
                                     std::chrono::milliseconds throttle)
    : QWidget(parent), m_music(music), m_clock(clock), m_throttle(throttle), m_button(new SpeakerButton(this)),
      m_slider(new CustomSlider(clock, this))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_slider->setRange(0, 1);
    m_slider->setColor(Qt::white);
    m_slider->hide();

    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_music.volumeControlSupported())
            setSliderVisible(!m_sliderVisible);
    });
    connect(m_slider, &CustomSlider::dragMoved, this, [this](double level) {
        m_volumeValue = level;
        static_cast<SpeakerButton *>(m_button)->symbol = symbolName();
        m_button->update();
        sendThrottled(level);
    });
    connect(m_slider, &CustomSlider::dragEnded, this, &VolumeControlView::send);
    connect(&m_music, &MusicManager::volumeChanged, this, &VolumeControlView::takeModelVolume);
    connect(&m_music, &MusicManager::volumeControlSupportedChanged, this, [this] {
        if (!m_music.volumeControlSupported())
            setSliderVisible(false);
        m_button->setEnabled(m_music.volumeControlSupported());
        static_cast<SpeakerButton *>(m_button)->symbol = symbolName();
        m_button->update();
    });
    m_button->setEnabled(m_music.volumeControlSupported());
    static_cast<SpeakerButton *>(m_button)->symbol = symbolName();
}

QString VolumeControlView::symbolName() const
{
    return volumeSymbolName(m_music.volumeControlSupported(), m_volumeValue);
}

QSize VolumeControlView::sizeHint() const
{
    const int width = buttonWidth + (m_sliderVisible ? spacing + sliderSize.width() : 0);
    return QSize(width, 30);
}

void VolumeControlView::takeModelVolume()
{
    if (m_slider->isDragging())
        return;
    m_volumeValue = m_music.volume();
    m_slider->setValue(m_volumeValue);
    static_cast<SpeakerButton *>(m_button)->symbol = symbolName();
    m_button->update();
}

void VolumeControlView::setSliderVisible(bool visible)
{
    if (m_sliderVisible == visible)
        return;
    m_sliderVisible = visible;
    m_slider->setVisible(visible);
    setFixedWidth(sizeHint().width());
    updateGeometry();
    if (visible)
        m_music.syncVolumeFromActiveApp();
}

void VolumeControlView::send(double level)
{
    // The model sends to the active source, and drops the level when there is none.
    m_music.setVolume(level);
}

void VolumeControlView::sendThrottled(double level)
{
    const auto now = m_clock.now();
    if (!volumeSendDue(m_lastUpdate, now, m_throttle))
        return;
    send(level);
    m_lastUpdate = now;
}

void VolumeControlView::showEvent(QShowEvent *)
{
    takeModelVolume();
    setFixedWidth(sizeHint().width());
}

void VolumeControlView::resizeEvent(QResizeEvent *)
{
    m_button->setGeometry(0, 0, buttonWidth, height());
    m_slider->setGeometry(buttonWidth + spacing, (height() - sliderSize.height()) / 2, sliderSize.width(),
                          sliderSize.height());
}

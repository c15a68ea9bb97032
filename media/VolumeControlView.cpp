/*
 * Shows a speaker button with a slider that slides out beside it, and carries the level between
 * that slider and the music model. A click flips m_sliderVisible and m_presence eases towards 0 or
 * 1; on the way the view's width follows it and a picture of the slider is painted, until the real
 * widget takes over at rest. Levels leave through dragMoved, throttled, and dragEnded,
 * unthrottled, and come in through volumeChanged unless a drag is going on. m_volumeValue holds
 * the level shown and feeds the choice of speaker symbol.
 */
#include "media/VolumeControlView.h"

#include "core/Symbols.h"
#include "core/EasedValue.h"
#include "media/CustomSlider.h"
#include "media/MusicManager.h"
#include "media/PlayerViewMetrics.h"

#include <QAbstractButton>
#include <QPainter>

#include <cmath>

namespace {

// The speaker symbol at 14 points, white while the source takes a volume, gray otherwise.
class SpeakerButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // Plain data without a setter: a change repaints nothing by itself, so the view calls update()
    // after setting it.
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
      m_slider(new CustomSlider(clock, this)), m_presence(new EasedValue(clock, 0, this))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_slider->setRange(0, 1);
    m_slider->setColor(Qt::white);
    m_slider->hide();

    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_music.volumeControlSupported())
            setSliderVisible(!m_sliderVisible, toggleDuration);
    });
    // The header knows m_button only as a QAbstractButton, but the constructor makes it a
    // SpeakerButton, which is what lets the casts here and below hold.
    connect(m_slider, &CustomSlider::dragMoved, this, [this](double level) {
        m_volumeValue = level;
        static_cast<SpeakerButton *>(m_button)->symbol = symbolName();
        m_button->update();
        sendThrottled(level);
    });
    // The last level skips the throttle: the final move may have come too soon after the one
    // before it and been dropped, and the source would then stay at an older level.
    connect(m_slider, &CustomSlider::dragEnded, this, &VolumeControlView::send);
    connect(&m_music, &MusicManager::volumeChanged, this, &VolumeControlView::takeModelVolume);
    connect(&m_music, &MusicManager::volumeControlSupportedChanged, this, [this] {
        if (!m_music.volumeControlSupported())
            setSliderVisible(false, lostSupportDuration);
        m_button->setEnabled(m_music.volumeControlSupported());
        static_cast<SpeakerButton *>(m_button)->symbol = symbolName();
        m_button->update();
    });
    connect(m_presence, &EasedValue::valueChanged, this, &VolumeControlView::presenceMoved);
    connect(m_presence, &EasedValue::finished, this, [this] {
        // At rest the real slider stands in for its picture, and takes the pointer again.
        m_sliderPicture = QPixmap();
        // The target is read when the motion ends, so a click that reversed it midway settles on
        // the latest wish.
        m_slider->setVisible(m_sliderVisible);
        update();
    });
    m_button->setEnabled(m_music.volumeControlSupported());
    static_cast<SpeakerButton *>(m_button)->symbol = symbolName();
}

double VolumeControlView::sliderPresence() const
{
    return m_presence->value();
}

bool VolumeControlView::isTransitionRunning() const
{
    return m_presence->isMoving();
}

QString VolumeControlView::symbolName() const
{
    return volumeSymbolName(m_music.volumeControlSupported(), m_volumeValue);
}

QSize VolumeControlView::sizeHint() const
{
    // Closed this is 24, open 24 + 52 = 76, and at half presence 24 + 26 = 50. Rounding up keeps
    // the last fraction of a pixel of the growing slider inside the view.
    const int width = buttonWidth + int(std::ceil((spacing + sliderSize.width()) * m_presence->value()));
    return QSize(width, 30);
}

void VolumeControlView::takeModelVolume()
{
    // During a drag the pointer decides the level; a volume reported by the model now would pull
    // the knob away from it.
    if (m_slider->isDragging())
        return;
    m_volumeValue = m_music.volume();
    m_slider->setValue(m_volumeValue);
    static_cast<SpeakerButton *>(m_button)->symbol = symbolName();
    m_button->update();
}

void VolumeControlView::setSliderVisible(bool visible, std::chrono::milliseconds duration)
{
    if (m_sliderVisible == visible)
        return;
    m_sliderVisible = visible;
    if (isVisible()) {
        // The picture is taken once; the frames in between only scale and fade it.
        if (m_sliderPicture.isNull())
            m_sliderPicture = m_slider->grab();
        m_slider->hide();
        m_presence->animateTo(visible ? 1 : 0, duration);
    } else {
        // An unseen view has nothing to animate and goes straight to its resting state; showEvent
        // sets the matching width later.
        m_presence->jumpTo(visible ? 1 : 0);
        m_slider->setVisible(visible);
    }
    if (visible)
        m_music.syncVolumeFromActiveApp();
}

void VolumeControlView::presenceMoved()
{
    // Several frames can round to the same width, and those skip the new layout and only repaint.
    const int width = sizeHint().width();
    if (width != this->width()) {
        setFixedWidth(width);
        updateGeometry();
    }
    update();
}

void VolumeControlView::paintEvent(QPaintEvent *)
{
    const double presence = m_presence->value();
    if (m_sliderPicture.isNull() || presence <= 0)
        return;
    // Scaled about its own centre and faded, centred in the room the view has made for it
    // beside the button so far, so it grows out of the button rather than being cut.
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    p.setOpacity(std::min(1.0, presence));
    const QRectF frame(buttonWidth + spacing, (height() - sliderSize.height()) / 2.0, sliderSize.width(),
                       sliderSize.height());
    // At presence 1 the centre lies at 24 + 28 = 52, exactly where the real slider's centre is, so
    // the swap at rest shows no jump. At 0.5 it lies at 38, and the half-size picture covers 26 to
    // 50, the right edge of the view at that moment.
    p.translate(buttonWidth + presence * (spacing + sliderSize.width() / 2.0), frame.center().y());
    p.scale(presence, presence);
    p.translate(-frame.center());
    p.drawPixmap(frame, m_sliderPicture, QRectF(m_sliderPicture.rect()));
}

void VolumeControlView::send(double level)
{
    // The model sends to the active source, and drops the level when there is none.
    m_music.setVolume(level);
}

void VolumeControlView::sendThrottled(double level)
{
    // A level that comes too soon is dropped, not queued: the next move or the end of the drag
    // brings a newer one. The time is noted only for levels that were sent.
    const auto now = m_clock.now();
    if (!volumeSendDue(m_lastUpdate, now, m_throttle))
        return;
    send(level);
    m_lastUpdate = now;
}

void VolumeControlView::showEvent(QShowEvent *)
{
    // Before the first volumeChanged, m_volumeValue is still its default of 0.5, so the model is
    // read here.
    takeModelVolume();
    setFixedWidth(sizeHint().width());
}

void VolumeControlView::resizeEvent(QResizeEvent *)
{
    m_button->setGeometry(0, 0, buttonWidth, height());
    // The slider keeps its full 48 by 10 even while the view is narrower, so its picture is
    // grabbed at full size and only scaled when painted.
    m_slider->setGeometry(buttonWidth + spacing, (height() - sliderSize.height()) / 2, sliderSize.width(),
                          sliderSize.height());
}

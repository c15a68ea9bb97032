/*
 * Drives a slider from the music model, turns a finished drag into a seek, and paints the elapsed
 * and total times. Position comes in through tick(), run by the ticker, by model changes and on
 * show; schedule() then decides whether the ticker goes on. The texts are made from the slider's
 * value, not the model's, so they follow a drag too. In the compact layout updateTexts() also
 * measures the label width that placeSlider() and both label rects rely on.
 */
#include "media/MusicSliderView.h"

#include "core/ColorHelpers.h"
#include "core/PreferenceKeys.h"
#include "core/TextStyle.h"
#include "media/CustomSlider.h"
#include "media/MusicManager.h"
#include "media/PlayerViewMetrics.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr int sliderTop = 5;
constexpr int labelGap = 6;

// Used for both measuring and painting: the compact label width fits only while the two share one
// font.
QFont captionFont()
{
    return islandFont(TextStyle::caption1, QFont::Medium);
}
} // namespace

MusicSliderView::MusicSliderView(MusicManager &music, pelmora::PreferenceStore &prefs, pelmora::Clock &clock,
                                 QWidget *parent)
    : QWidget(parent), m_music(music), m_prefs(prefs), m_clock(clock), m_slider(new CustomSlider(clock, this)),
      m_ticker(clock.createTimer(this))
{
    setFixedHeight(rowHeight);
    // The slider's range is the song duration itself, so its values go to seek() without
    // conversion.
    m_slider->setRange(0, m_music.songDuration());
    // Each timeout schedules again, so the interval is worked out anew from the current play state
    // and rate.
    connect(m_ticker.get(), &pelmora::Timer::timeout, this, [this] {
        tick(m_clock.currentDateTime());
        schedule();
    });
    connect(m_slider, &CustomSlider::dragMoved, this, &MusicSliderView::updateTexts);
    connect(m_slider, &CustomSlider::dragEnded, this, [this](double value) {
        m_music.seek(value);
        // A player that never confirms the seek gets its own position back, also while paused.
        m_clock.singleShot(std::chrono::milliseconds(seekConfirmationMs), this, [this] {
            tick(m_clock.currentDateTime());
        });
    });

    // A new reading moves a standing slider at once; the running one follows by its ticks.
    const auto reread = [this] {
        // The range goes first, so the new position is set against the new track's length.
        m_slider->setRange(0, m_music.songDuration());
        tick(m_clock.currentDateTime());
        schedule();
    };
    for (auto signal : {&MusicManager::elapsedTimeChanged, &MusicManager::timestampDateChanged,
                        &MusicManager::songDurationChanged, &MusicManager::isPlayingChanged,
                        &MusicManager::playbackRateChanged})
        connect(&m_music, signal, this, reread);
    connect(&m_music, &MusicManager::avgColorChanged, this, &MusicSliderView::updateColors);
    // Where the player cannot seek the bar only shows the position; its clicks go nowhere.
    const auto seekable = [this] { m_slider->setAttribute(Qt::WA_TransparentForMouseEvents, !m_music.canSeek()); };
    connect(&m_music, &MusicManager::canSeekChanged, this, seekable);
    // The connection reports only later changes, so the present state is applied by hand.
    seekable();
    m_prefs.observe(PreferenceKeys::sliderUseAlbumArtColor, this, [this](auto) { updateColors(); }, false);
    m_prefs.observe(PreferenceKeys::playerColorTinting, this, [this](auto) { updateColors(); }, false);
    m_prefs.observe(PreferenceKeys::useCustomAccentColor, this, [this](auto) { updateColors(); }, false);
    m_prefs.observe(PreferenceKeys::customAccentColorData, this, [this](auto) { updateColors(); }, false);
    updateColors();
    updateTexts();
}

MusicSliderView::~MusicSliderView() = default;

double MusicSliderView::sliderValue() const
{
    return m_slider->value();
}

QString MusicSliderView::elapsedText() const
{
    return m_elapsedText;
}

QString MusicSliderView::durationText() const
{
    return m_durationText;
}

QColor MusicSliderView::labelColor() const
{
    return tintedSecondaryColor(m_prefs.value(PreferenceKeys::playerColorTinting), m_music.avgColor());
}

bool MusicSliderView::isTicking() const
{
    return m_ticker->isActive();
}

void MusicSliderView::tick(const QDateTime &currentDate)
{
    // When the slider does not follow the model it keeps its own value, and the texts are still
    // refreshed from that.
    if (sliderFollowsModel(m_slider->isDragging(), m_music.timestampDate(), m_slider->lastDragged(), currentDate))
        m_slider->setValue(m_music.estimatedPlaybackPosition(currentDate));
    updateTexts();
}

void MusicSliderView::schedule()
{
    // Without an interval, or while hidden, nothing ticks; showEvent() takes up the position
    // again.
    const auto interval = sliderTickInterval(m_music.isPlaying(), m_music.playbackRate());
    if (interval && isVisible())
        m_ticker->start(*interval);
    else
        m_ticker->stop();
}

void MusicSliderView::updateColors()
{
    m_slider->setColor(sliderFillColor(m_prefs.value(PreferenceKeys::sliderUseAlbumArtColor), m_music.avgColor(),
                                       Color::effectiveAccent(m_prefs, palette())));
    update();
}

void MusicSliderView::updateTexts()
{
    // The labels change once a second at most; repaint them only then.
    QString elapsed = playbackTimeText(m_slider->value());
    // A stream without a length shows only the time it has run.
    QString duration = m_music.songDuration() > 0 ? playbackTimeText(m_music.songDuration()) : QString();
    // Leaving here also skips the measuring below, so a layout change has to get past this check;
    // see setCompact().
    if (elapsed == m_elapsedText && duration == m_durationText)
        return;
    m_elapsedText = std::move(elapsed);
    m_durationText = std::move(duration);
    if (m_compact) {
        // Beside the bar each time gets room for the widest time of the track's length, so
        // the bar keeps its length as the digits change.
        QString widest = m_durationText.size() >= m_elapsedText.size() ? m_durationText : m_elapsedText;
        // With "3:59" and "12:05" the longer text becomes "88:88", and its width serves both
        // sides. Without a duration the elapsed text is measured, so the bar shrinks when that
        // gains a digit.
        for (QChar &c : widest)
            if (c.isDigit())
                c = QLatin1Char('8');
        // Rounded up, so a fraction of a pixel is not cut from the text.
        const int labelWidth = int(std::ceil(QFontMetricsF(captionFont()).horizontalAdvance(widest)));
        if (labelWidth != m_labelWidth) {
            m_labelWidth = labelWidth;
            placeSlider();
        }
    }
    update(elapsedRect() | durationRect());
}

void MusicSliderView::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_labelWidth = 0;
    setFixedHeight(compact ? compactRowHeight : rowHeight);
    // Emptying the stored text makes updateTexts() see a change and measure the labels for the new
    // layout.
    m_elapsedText.clear();
    updateTexts();
    // Needed in the full layout, where updateTexts() does not place the slider.
    placeSlider();
    update();
}

void MusicSliderView::placeSlider()
{
    const int hit = int(sliderHitHeight);
    if (m_compact) {
        // The same room is kept on both sides: labels 30 wide in a row of 300 give a side of 36
        // and a bar of 228. A row too narrow for both gives a bar of width 0.
        const int side = m_labelWidth + labelGap;
        m_slider->setGeometry(side, (height() - hit) / 2, std::max(0, width() - 2 * side), hit);
    } else {
        m_slider->setGeometry(0, sliderTop, width(), hit);
    }
}

QRect MusicSliderView::elapsedRect() const
{
    if (m_compact)
        return QRect(0, 0, m_labelWidth, height());
    const int top = sliderTop + int(sliderHitHeight) + 2;
    return QRect(0, top, width(), height() - top);
}

QRect MusicSliderView::durationRect() const
{
    if (m_compact)
        return QRect(width() - m_labelWidth, 0, m_labelWidth, height());
    // Both times share one rect under the bar; the left and right alignment in paintEvent() keeps
    // them apart.
    return elapsedRect();
}

void MusicSliderView::resizeEvent(QResizeEvent *)
{
    placeSlider();
}

void MusicSliderView::showEvent(QShowEvent *)
{
    tick(m_clock.currentDateTime());
    schedule();
}

void MusicSliderView::hideEvent(QHideEvent *)
{
    m_ticker->stop();
}

void MusicSliderView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(captionFont());
    p.setPen(labelColor());
    p.drawText(elapsedRect(), Qt::AlignLeft | Qt::AlignVCenter, m_elapsedText);
    p.drawText(durationRect(), Qt::AlignRight | Qt::AlignVCenter, m_durationText);
}

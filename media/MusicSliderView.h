#pragma once

#include "media/PlayerViewMetrics.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QWidget>

#include <memory>

class CustomSlider;
class MusicManager;

namespace pelmora {
class PreferenceStore;
}

// The playback-position row of the player: a slider over the track's length with the elapsed
// and total times under it (or, compact, beside it). It follows the playing track without fighting the user's drag,
// and seeks when a drag ends. While the track runs it moves every 0.1 s; a paused track, or
// one at rate 0, stands still, so then only the model's changes move it.
class MusicSliderView : public QWidget {
    Q_OBJECT
public:
    MusicSliderView(MusicManager &music, pelmora::PreferenceStore &prefs, pelmora::Clock &clock,
                    QWidget *parent = nullptr);
    ~MusicSliderView() override;

    CustomSlider *slider() const { return m_slider; }
    double sliderValue() const;
    QString elapsedText() const;
    QString durationText() const;
    QColor labelColor() const;
    bool isTicking() const;

    // One timeline tick at `currentDate`: the slider takes the model's estimated position
    // unless a drag holds it.
    void tick(const QDateTime &currentDate);

    static constexpr int rowHeight = PlayerColumn::timeRowHeight;
    static constexpr int compactRowHeight = PlayerColumn::compactTimeRowHeight;
    // Compact, the times stand left and right of the bar in one short row.
    void setCompact(bool compact);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void schedule();
    void updateColors();
    void updateTexts();
    void placeSlider();
    QRect elapsedRect() const;
    QRect durationRect() const;

    MusicManager &m_music;
    pelmora::PreferenceStore &m_prefs;
    pelmora::Clock &m_clock;
    CustomSlider *m_slider;
    std::unique_ptr<pelmora::Timer> m_ticker;
    QString m_elapsedText;
    QString m_durationText;
    bool m_compact = false;
    int m_labelWidth = 0; // compact: the room each time takes beside the bar
};

#pragma once

#include "core/HoverButton.h"
#include "core/PreferenceEnums.h"
#include "platform/Clock.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class MarqueeText;
class MusicManager;
class MusicSliderView;
class Spring;

namespace pelmora {
class PreferenceStore;
}

// The heart of the control row: fills and turns red for a favourite track, and fades out
// (and takes no clicks) for a source that cannot mark favourites.
class FavoriteControlButton : public HoverButton {
    Q_OBJECT
public:
    FavoriteControlButton(MusicManager &music, pelmora::Clock &clock, QWidget *parent = nullptr);

private:
    void refresh();
    MusicManager &m_music;
};

// The player's column: the title, the artist, the lyric line (while lyrics are on), the
// playback slider with its times, and the row of control buttons the user configured.
class MusicControlsView : public QWidget {
    Q_OBJECT
public:
    // `cameraMirrorShown` answers whether the camera mirror is showing beside the player
    // (a camera is there and the island expanded it); the showMirror preference is read here.
    MusicControlsView(MusicManager &music, pelmora::PreferenceStore &prefs, pelmora::Clock &clock,
                      std::function<bool()> cameraMirrorShown, QWidget *parent = nullptr);
    ~MusicControlsView() override;

    QList<MusicControlButton> displayedSlots() const { return m_slots; }
    // One widget per displayed slot, in order (an empty slot is a blank spacer).
    QList<QWidget *> slotWidgets() const;
    MarqueeText *titleLine() const { return m_title; }
    MarqueeText *artistLine() const { return m_artist; }
    MarqueeText *lyricLine() const { return m_lyric; }
    MusicSliderView *sliderRow() const { return m_slider; }
    bool lyricsTicking() const;
    // How far the lyric line stands in while it enters or leaves, 0 to 1: its opacity and
    // the share of its height it takes; it comes down from the line above.
    double lyricPresence() const;
    bool isLyricMoving() const;
    // The lyric line's opacity from playing (1) to paused (0), on the playback spring.
    double lyricPlayingOpacity() const;

    static QColor red() { return QColor(255, 59, 48); }

public slots:
    // The mirror came or went: the row is worked out again.
    void mirrorStateChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildRow();
    void refreshButtons();
    void refreshAvailability();
    void refreshArtistColor();
    void refreshLyric();
    void scheduleLyric();
    void applyLyricColor();
    void layOut();

    MusicManager &m_music;
    pelmora::PreferenceStore &m_prefs;
    pelmora::Clock &m_clock;
    std::function<bool()> m_cameraMirrorShown;
    MarqueeText *m_title;
    MarqueeText *m_artist;
    MarqueeText *m_lyric;
    MusicSliderView *m_slider;
    QWidget *m_row;
    QList<MusicControlButton> m_slots;
    QList<QPointer<QWidget>> m_slotWidgets;
    std::unique_ptr<pelmora::Timer> m_lyricTicker;
    Spring *m_lyricPresence;
    Spring *m_lyricPlaying;
    QColor m_lyricColor;
};

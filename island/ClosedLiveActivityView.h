#pragma once

#include "island/ClosedLiveActivities.h"
#include "core/TextStyle.h"
#include "island/ViewSlot.h"

#include <QPixmap>
#include <QWidget>

#include <functional>

class AudioSpectrumView;
class IslandCoordinator;
class IslandViewModel;
class MarqueeText;
class MinimalFaceFeatures;
class NowPlayingSource;
class Spring;
class VisualizerAnimationContainer;
class VisualizerAnimationLoader;

namespace pelmora {
class Clock;
class PreferenceStore;
} // namespace pelmora

// The closed island's top row: the live activity that fills the island's sides (the
// battery, the inline HUD, the playing track with its artwork and level meter, or the idle
// face) and, below it, the indicator of a level change or the track's sneak peek.
class ClosedLiveActivityView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        pelmora::PreferenceStore *preferences = nullptr;
        IslandCoordinator *coordinator = nullptr;
        pelmora::Clock *clock = nullptr;
        NowPlayingSource *nowPlaying = nullptr;          // may be null: nothing plays
        VisualizerAnimationLoader *visualizers = nullptr; // may be null: the level meter only
        // The gesture's progress, read at each rebuild.
        std::function<double()> gestureProgress;
        // The battery's status text for the battery activity.
        std::function<QString()> batteryStatusText;
    };

    ClosedLiveActivityView(IslandViewModel *vm, Services services, QWidget *parent = nullptr);
    ~ClosedLiveActivityView() override;

    // Views the shell builds and hands in; this row adopts and places them.
    void setBatteryGlyph(QWidget *glyph);
    void setInlineHud(QWidget *hud);
    void setSystemEventIndicator(QWidget *indicator);

    ClosedRowInputs inputs() const;
    const ClosedRowLayout &currentLayout() const { return m_layout; }
    QSize sizeHint() const override;

    // Where the parts stand, for tests and for the island's matched moves.
    QRectF artworkRect() const;
    // While the island carries the artwork to or from the open player it draws it itself.
    void setArtworkHidden(bool hidden);
    // While the island opens the row fades out over it: it keeps what it showed closed
    // until it has gone.
    void setHoldsClosedContent(bool hold);
    // Moves the level meter sideways from its place, so that it keeps to the island's
    // trailing edge while the island grows or shrinks around the row.
    void setSpectrumShift(double dx);
    // Where the level meter (or the animated visualizer) stands, shift included; empty
    // while the row shows none.
    QRectF spectrumRect() const;
    AudioSpectrumView *spectrum() const { return m_spectrum; }
    MinimalFaceFeatures *face() const { return m_face; }
    MarqueeText *trackPeekText() const { return m_peekText; }
    // The inline HUD's fade in and out; null until a HUD is handed in.
    PresenceTransition *inlineHudTransition() const { return m_inlineHud.transition(); }
    // The playing track's activity on its way out of the row after the player went idle:
    // how much of it still shows (0 once it has gone, and at rest).
    double leavingMusicOpacity() const;
    bool isMusicLeaving() const { return !m_leavingMusic.isNull(); }

public slots:
    void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    double mainRowWidth() const;
    double indicatorHeight() const;

    IslandViewModel *m_vm;
    Services m_s;
    ClosedRowLayout m_layout;
    AudioSpectrumView *m_spectrum;
    MinimalFaceFeatures *m_face;
    MarqueeText *m_title;
    MarqueeText *m_peekText;
    VisualizerAnimationContainer *m_visualizer = nullptr;
    ViewSlot m_battery;
    ViewSlot m_inlineHud;
    ViewSlot m_indicator;
    bool m_artworkHidden = false;
    bool m_holdsClosedContent = false;
    double m_spectrumShift = 0;
    QRectF m_spectrumRect;
    // The music activity as it last showed, fading where it stood while the row beneath it
    // has already changed; null at rest.
    QPixmap m_leavingMusic;
    Spring *m_musicExit;
};

#pragma once

#include "platform/Clock.h"

#include <QWidget>

#include <functional>

class AlbumArtView;
class MusicControlsView;
class MusicManager;

namespace pelmora {
class PreferenceStore;
}

// What the player needs to know of the island it sits in. The island's view model is a
// floor above the media views, so the window's composition hands these answers in and calls
// MusicPlayerView::islandStateChanged() when they change.
struct PlayerIslandState {
    std::function<bool()> isOpen;             // the island is open
    std::function<bool()> isCameraMirrorShown; // a camera is there and the mirror is expanded
};

// The now-playing panel of the open island's home tab: the artwork at the left and the
// column with the texts, the slider and the controls beside it. They are laid out in the
// contents rect: margins give the artwork's glow and badge room to spread past it.
class MusicPlayerView : public QWidget {
    Q_OBJECT
public:
    MusicPlayerView(MusicManager &music, pelmora::PreferenceStore &prefs, pelmora::Clock &clock,
                    PlayerIslandState island, QWidget *parent = nullptr);

    AlbumArtView *albumArt() const { return m_albumArt; }
    MusicControlsView *controls() const { return m_controls; }

    static constexpr int spacing = 8;

public slots:
    void islandStateChanged();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    AlbumArtView *m_albumArt;
    MusicControlsView *m_controls;
};

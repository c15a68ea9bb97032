#include "media/MusicPlayerView.h"

#include "media/AlbumArtView.h"
#include "media/MusicControlsView.h"

MusicPlayerView::MusicPlayerView(MusicManager &music, pelmora::PreferenceStore &prefs, pelmora::Clock &clock,
                                 PlayerIslandState island, QWidget *parent)
    : QWidget(parent), m_albumArt(new AlbumArtView(music, prefs, clock, island.isOpen, this)),
      m_controls(new MusicControlsView(music, prefs, clock, island.isCameraMirrorShown, this))
{
}

void MusicPlayerView::islandStateChanged()
{
    m_albumArt->islandStateChanged();
    m_controls->mirrorStateChanged();
}

void MusicPlayerView::resizeEvent(QResizeEvent *)
{
    // The artwork is as tall as the row and square; the column takes the rest.
    const int side = std::min(height(), width());
    m_albumArt->setGeometry(0, (height() - side) / 2, side, side);
    m_controls->setGeometry(side + spacing, 0, std::max(0, width() - side - spacing), height());
}

#include "media/MusicPlayerView.h"

#include "media/AlbumArtView.h"
#include "media/MusicControlsView.h"

#include <QEvent>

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

bool MusicPlayerView::event(QEvent *event)
{
    if (event->type() == QEvent::ContentsRectChange)
        place();
    return QWidget::event(event);
}

void MusicPlayerView::resizeEvent(QResizeEvent *)
{
    place();
}

void MusicPlayerView::place()
{
    // The artwork is as tall as the row and square, but never wider than the column beside
    // it: on a tall, narrow island the text and the buttons keep half the width.
    const QRect area = contentsRect();
    const int side = std::max(0, std::min(area.height(), (area.width() - spacing) / 2));
    m_albumArt->setGeometry(area.x(), area.y() + (area.height() - side) / 2, side, side);
    m_controls->setGeometry(area.x() + side + spacing, area.y(), std::max(0, area.width() - side - spacing),
                            area.height());
}

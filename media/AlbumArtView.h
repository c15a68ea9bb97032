#pragma once

#include "media/PlayerViewMetrics.h"

#include <QImage>
#include <QWidget>

#include <functional>

class MusicManager;

namespace pelmora {
class PreferenceStore;
}

// A small, heavily blurred copy of the artwork for the glow behind it: blurring a few dozen
// pixels and letting the painter stretch them costs nothing next to blurring the full image.
QImage albumArtGlowImage(const QImage &artwork);

// The square artwork at the left of the open player: rounded corners, a coloured glow
// behind it while playing, a dark veil and a shrink while paused, and the badge of the
// playing application. A click opens that application.
class AlbumArtView : public QWidget {
    Q_OBJECT
public:
    // `islandOpen` answers whether the island is open (the badge shows only then).
    AlbumArtView(MusicManager &music, pelmora::PreferenceStore &prefs, std::function<bool()> islandOpen,
                 QWidget *parent = nullptr);

    AlbumArtLook look() const;
    // Where the artwork's square stands at full size, in this view's and in screen
    // coordinates: the frame the artwork moves from and to when the island opens and closes.
    QRectF artworkRect() const;
    QRect artworkGlobalRect() const;
    // Where the artwork is drawn now: its square shrunk about its centre while paused.
    QRectF drawnArtworkRect() const;
    // While the island carries the artwork between its closed row and this view, the
    // picture is drawn by the island, not here; the glow, the veil and the badge stay.
    void setArtworkHidden(bool hidden);
    bool isArtworkHidden() const { return m_artworkHidden; }

    static constexpr double inset = 5;
    static constexpr double badgeSide = 30;
    static constexpr double badgeOffset = 10;

public slots:
    // The island opened or closed.
    void islandStateChanged();

signals:
    void artworkGeometryChanged(const QRect &globalRect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void refreshArtwork();

    MusicManager &m_music;
    pelmora::PreferenceStore &m_prefs;
    std::function<bool()> m_islandOpen;
    QImage m_glow;
    // The playing application's icon, looked up when first drawn: the lookup loads the
    // applications module, which a start with the island closed never needs.
    QImage m_badge;
    bool m_badgeStale = true;
    bool m_watchingApplications = false;
    bool m_artworkHidden = false;
};

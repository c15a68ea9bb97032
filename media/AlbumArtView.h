#pragma once

#include "media/PlayerViewMetrics.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

class MusicManager;
class QPainter;
class Spring;

namespace pelmora {
class Clock;
class PreferenceStore;
}

// A soft image and where it stands, in the coordinates of the artwork's square.
struct AlbumArtSoftLayer {
    QImage image;
    QRectF frame;
};

// The glow behind a `side`-point artwork square at the origin: the artwork rounded by
// `cornerRadius`, stretched 1.3 x 1.4 and turned 92 degrees about its centre, then blurred
// with a radius of 40 points. Worked out small (a few dozen pixels) and stretched by the
// painter, so it costs nothing next to blurring the full image, and only when the artwork
// or its size changes.
AlbumArtSoftLayer albumArtGlowLayer(const QImage &artwork, double side, double cornerRadius);
// The paused veil over a `side`-point square: black, blurred with a radius of 50 points, so
// its soft edge reaches past the artwork (and its middle is no longer fully black). The
// painter applies the veil's opacity.
AlbumArtSoftLayer albumArtVeilLayer(double side);

// The square artwork at the left of the open player: rounded corners, a coloured glow
// behind it while playing, a dark veil and a shrink while paused, and the badge of the
// playing application. A click opens that application.
class AlbumArtView : public QWidget {
    Q_OBJECT
public:
    // `islandOpen` answers whether the island is open (the badge shows only then).
    AlbumArtView(MusicManager &music, pelmora::PreferenceStore &prefs, pelmora::Clock &clock,
                 std::function<bool()> islandOpen, QWidget *parent = nullptr);
    ~AlbumArtView() override;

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
    // How far the source badge stands in, 0 (gone) to about 1: its scale and opacity.
    double badgePresence() const;
    bool isBadgeMoving() const;
    // How far the view has gone over to its playing look: 1 playing, 0 paused, in
    // between (and a little past, the spring bounces) while it changes.
    double playingPresence() const;

    // Cuts the glow to `path`, given in the coordinates of `frame` (an ancestor): the outline
    // of what the player is shown in, so that the glow spreads up to it and no further. An
    // empty path (or no frame) cuts nothing.
    void setGlowClip(const QPainterPath &path, QWidget *frame);

    // The artwork stands `inset` inside the view; the badge reaches `badgeOffset` past the
    // artwork's corner, beyond the view: it is drawn by a sibling just above the view (or,
    // alone, by the view itself, as far as its bounds reach).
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
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class AlbumArtGlowView;
    friend class AlbumArtBadgeView;
    void refreshArtwork();
    void refreshBadgeTarget(bool animated);
    void redraw();
    // Repaints the badge and the veil, wherever they are drawn.
    void redrawBadge();
    void placeLayers();
    // The badge, `reach` points past the artwork's corner, and the veil over it, in this
    // view's coordinates.
    void paintBadgeAndVeil(QPainter &p, const AlbumArtLook &look, double reach);
    // The glow for the present artwork and size, worked out again only when either changed.
    const AlbumArtSoftLayer &glowLayer();

    MusicManager &m_music;
    pelmora::PreferenceStore &m_prefs;
    std::function<bool()> m_islandOpen;
    AlbumArtSoftLayer m_glow;
    bool m_glowStale = true;
    AlbumArtSoftLayer m_veil;
    Spring *m_badgePresence;
    Spring *m_playing;
    bool m_badgeTarget = false;
    // The glow spreads past this view's square, so it is drawn by a sibling just below it
    // (only when the view sits in a parent; alone, the view draws it within its own bounds).
    QPointer<QWidget> m_glowView;
    QPainterPath m_glowClip;
    QPointer<QWidget> m_glowClipFrame;
    // The badge reaches past the view too, so it and the veil over it are drawn by a sibling
    // just above it (again only in a parent).
    QPointer<QWidget> m_badgeView;
    // The playing application's icon, looked up when first drawn: the lookup loads the
    // applications module, which a start with the island closed never needs.
    QImage m_badge;
    bool m_badgeStale = true;
    bool m_watchingApplications = false;
    bool m_artworkHidden = false;
};

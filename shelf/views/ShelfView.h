#pragma once

#include "core/Spring.h"
#include "platform/PreviewWindow.h"
#include "shelf/views/ShelfItemView.h"

#include <QHash>
#include <QSet>
#include <chrono>
#include <QPointer>
#include <QRectF>
#include <QUuid>
#include <QWidget>

class QScrollArea;
class QuickLookService;

// Where the Shelf tab's parts stand in a view of `size`: the square share target at the
// leading side, 12 points from the dashed panel, which holds the tiles' strip (reaching
// `spacing` points into the panel's 16-point padding) or the empty state. Pure.
struct ShelfViewLayout {
    static constexpr double rowSpacing = 12;
    static constexpr double panelRadius = 16;
    static constexpr double panelLineWidth = 3;
    static constexpr double dash = 10;
    static constexpr double contentPadding = 16;
    static constexpr double emptySpacing = 10;

    QRectF shareTarget; // empty without a share target
    QRectF panel;
    QRectF strip;

    // `shareTargetWidth`: what the share target needs at the row's height (a square when less).
    static ShelfViewLayout compute(QSizeF size, bool hasShareTarget, double spacing = 8, double shareTargetWidth = 0);
    // Where the tiles stand in a strip of that height: centred, or on a strip too short for
    // them, with their pictures at its top.
    static int tileTop(int stripHeight);
};

// The open island's Shelf tab: the quick-share target beside a dashed panel of the shelf's
// tiles, or of a hint to drop files there. The island takes the drops on the panel; this
// view only shows whether a drag hovers it. A click on the panel outside any tile clears
// the selection; an open Quick Look preview follows the selection. While tiles are dragged
// out, the strip waits to follow the shelf until the drag is over, so that the tile that
// runs the drag stays.
//
// The strip is as long as the whole shelf, but tiles exist only for the items in view and a
// margin either side of it: a shelf of thousands opens, scrolls and grows as one of ten does.
//
// While the panel shows and a clock is given, its changes move on the island's spring: a tile
// that comes fades in at its place, one that goes fades out where it stood, the tiles after
// them slide to their new places, and the border's colour turns rather than switches. Only
// tiles that exist move, so a change to a long shelf costs what it costs to a short one.
class ShelfView : public QWidget {
    Q_OBJECT
public:
    using Services = ShelfItemView::Services;

    // A tile's Quick Look goes to the panel's own service, which previews in `previewWindows`'
    // windows (none: the session's state only), unless `services.quickLook` is given.
    explicit ShelfView(Services services, pelmora::PreviewWindowFactory previewWindows = {},
                       QWidget *parent = nullptr);
    ~ShelfView() override;

    // The quick-share target, shown at the leading side whether or not the shelf holds items.
    void setShareTarget(QWidget *target);
    // A drag hovers the panel: its border turns to the accent colour.
    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return m_targeted; }

    // The layout for the view's size and share target now (the share field's name is laid
    // out to find its width).
    ShelfViewLayout currentLayout() const;
    // The tiles made now, in shelf order: those of the items in view and of a margin around
    // them (every tile of a short shelf).
    QList<ShelfItemView *> tiles() const;
    // The shelf index of tiles().first(); 0 without tiles.
    qsizetype firstTileIndex() const { return m_firstTile; }
    // The border's colour now.
    QColor borderColor() const;

    static QString emptyText();

    // The island's own spring (0.4 s, bounce 0.3), which the tiles and the border move on.
    static constexpr Spring::Parameters motionSpring{0.4, 0.7};
    // Tiles fading out after their items left the shelf; they take no clicks.
    QList<ShelfItemView *> leavingTiles() const { return m_leaving; }
    // How opaque a tile is drawn now: below 1 while it comes or goes.
    double tileOpacity(const ShelfItemView *tile) const;
    // Tiles or the border are on their way; nothing runs once they are there.
    bool isMoving() const;

    // The strip's position bar shows while it moves and this long after.
    static constexpr std::chrono::milliseconds stripIndicatorRest{900};

    // The panel's Quick Look session, which its tiles show their items with.
    QuickLookService *quickLookService() const { return m_quickLook; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void syncTiles();
    // Places the tiles for a change of the shelf (or the strip brought to a new item): with
    // animation, moves start from where the tiles are drawn now, on screen when
    // `keepOnScreen` (the strip's scrolling is then not part of the change).
    void followChange(const std::function<void()> &place, bool animated, bool keepOnScreen);
    // Draws the moving tiles at the spring's progress; at rest, drops those that left.
    void stepTiles();
    void moveTile(ShelfItemView *tile, double toX, double toOpacity);
    // The part of the strip the view shows, in the strip's coordinates.
    QRect shownStrip() const;
    // Makes the tiles of the items in view (and its margin), drops the others and places them.
    void placeTiles(bool force = false);
    // The strip's length for the shelf, and its height the view's.
    void sizeStrip();
    // With the preview open, shows the selected files and links instead, in shelf order.
    void quickLookFollowSelection();
    void placeChildren();
    // Scrolls the strip, on the next turn, so that the tile of the item `id` shows whole.
    void scrollIntoView(const QUuid &id);
    int tileStride() const;

    // Tiles made beyond each side of the view: enough that a short shelf has them all and
    // a wheel notch or two never shows a gap.
    static constexpr qsizetype kMarginTiles = 24;

    Services m_s;
    double m_spacing = 8;
    // currentLayout() as the children were last placed: paints and presses read it.
    ShelfViewLayout m_layout;
    bool m_targeted = false;
    QPointer<QWidget> m_shareTarget;
    QuickLookService *m_quickLook;
    QScrollArea *m_scroll;
    QWidget *m_strip = nullptr;
    QHash<QUuid, ShelfItemView *> m_tiles;
    // The tiles made, in shelf order from m_firstTile.
    QList<ShelfItemView *> m_ordered;
    qsizetype m_firstTile = 0;
    // The shelf as last followed: to tell an item that came at its end.
    qsizetype m_knownCount = 0;
    QUuid m_knownLast;

    // Where a tile is drawn from and to while it moves, and how opaque.
    struct TileMotion {
        double fromX, toX;
        double fromOpacity, toOpacity;
    };
    // One spring carries every moving tile from 0 to 1; none without a clock.
    Spring *m_tileSpring = nullptr;
    QHash<ShelfItemView *, TileMotion> m_motions;
    QList<ShelfItemView *> m_leaving;
    // The tiles that began to fade in during the change being followed.
    QSet<ShelfItemView *> m_arrivedNow;
    // What the view showed as the change came: the tiles in it that go are seen going.
    QRect m_shownBefore;
    // Inside followChange with animation: tiles made or dropped now come and go visibly.
    bool m_following = false;
    // Items from this index on came at the shelf's end and fade in once their tiles are made
    // (also on the later turn that scrolls to them); -1 otherwise.
    qsizetype m_arrivalsFrom = -1;
    // 0 idle, 1 a drag hovers; none without a clock.
    Spring *m_borderSpring = nullptr;
};

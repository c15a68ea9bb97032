#pragma once

#include "platform/PreviewWindow.h"
#include "shelf/ShelfItemView.h"

#include <QHash>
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

    static ShelfViewLayout compute(QSizeF size, bool hasShareTarget, double spacing = 8);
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

    ShelfViewLayout currentLayout() const;
    // The tiles made now, in shelf order: those of the items in view and of a margin around
    // them (every tile of a short shelf).
    QList<ShelfItemView *> tiles() const;
    // The shelf index of tiles().first(); 0 without tiles.
    qsizetype firstTileIndex() const { return m_firstTile; }
    // The border's colour now.
    QColor borderColor() const;

    static QString emptyText();

    // The strip's position bar shows while it moves and this long after.
    static constexpr std::chrono::milliseconds stripIndicatorRest{900};

    // The panel's Quick Look session, which its tiles show their items with.
    QuickLookService *quickLookService() const { return m_quickLook; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void syncTiles();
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
};

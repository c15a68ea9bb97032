#pragma once

#include "platform/Clock.h"
#include "shelf/views/DraggableClickView.h"
#include "shelf/views/ShelfItemActions.h"
#include "shelf/views/ShelfItemViewModel.h"

#include <QImage>
#include <QList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The numbers of a shelf tile, in points: the picture over the name in a 105-point column,
// padded 10 above and below and 5 at the sides.
struct ShelfItemTileLayout {
    static constexpr double columnWidth = 105;
    static constexpr double pictureSide = 56;
    static constexpr double rowSpacing = 2;
    static constexpr double nameHeight = 30;
    static constexpr double paddingX = 5;
    static constexpr double paddingY = 10;
    static constexpr double cornerRadius = 12;
    static constexpr double nameLines = 2;

    static constexpr QSizeF size()
    {
        return {columnWidth + 2 * paddingX, pictureSide + rowSpacing + nameHeight + 2 * paddingY};
    }
    static constexpr QRectF pictureRect()
    {
        return {paddingX + (columnWidth - pictureSide) / 2, paddingY, pictureSide, pictureSide};
    }
    static constexpr QRectF nameRect()
    {
        return {paddingX, paddingY + pictureSide + rowSpacing, columnWidth, nameHeight};
    }
};

// One shelf tile: the item's thumbnail (or its icon) over its name, highlighted while
// selected, with the click and drag surface over all of it. The tile owns its item's model
// and keeps a drag image ready once it has been painted, so that a drag from a tile on
// screen starts without drawing anything.
class ShelfItemView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        ShelfItemServices items;
        // Shows the tile's menu and opens the selection; none: those clicks only select.
        ShelfItemActions *actions = nullptr;
        pelmora::PreferenceStore *preferences = nullptr; // may be null: the defaults
        DraggableClickView::DragRunner runDrag;          // none: a real drag
        // Shows Quick Look for these files and links; none: nothing is shown.
        std::function<void(const QList<QUrl> &urls)> quickLook;
        // Times the selection highlight's change; none: it changes at once.
        pelmora::Clock *clock = nullptr;
    };

    // How long the highlight takes to come or go, easing in and out.
    static constexpr std::chrono::milliseconds highlightDuration{100};

    ShelfItemView(const ShelfItem &item, Services services, QWidget *parent = nullptr);
    ~ShelfItemView() override;

    ShelfItemViewModel *viewModel() const { return m_viewModel; }
    DraggableClickView *clickSurface() const { return m_surface; }
    // The drag image made ahead of time: the picture and the name as DragPreviewView draws
    // them; none until the tile is first painted or dragged.
    QImage cachedPreviewImage() const { return m_cachedPreviewImage; }
    // The picture shown: the thumbnail, else the item's icon.
    QImage picture() const;
    // The name under the picture as drawn, line by line, and its font.
    QStringList nameLines() const;
    static QFont nameFont();
    // Long work runs on the item (an image action): the picture is dimmed under a spinner.
    bool showsBusy() const;
    // How far the selection highlight shows, from 0 (none) to 1 (selected), and whether it
    // is still on its way (nothing runs once it is there).
    double highlight() const { return m_highlight; }
    bool isHighlightMoving() const;

    void setItem(const ShelfItem &item);

    // The whole tile's opacity while it fades in or out on the strip (1: as it is). The
    // tile draws it itself: it may sit in a view that draws through an effect, inside which
    // Qt cannot draw another one.
    void setFadeOpacity(double opacity);
    double fadeOpacity() const { return m_fadeOpacity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The name the tile shows: the item's shown name, on one line where it fits.
    QString tileName() const;
    void paintTile(QPainter &p);
    void followSelection();
    void stepHighlight();
    void renderDragImage();
    // Draws the drag image again when one was drawn before.
    void refreshDragImage();

    ShelfItemViewModel *m_viewModel;
    DraggableClickView *m_surface;
    QImage m_cachedPreviewImage;
    // The item's icon, for a tile without a thumbnail, at m_iconScale.
    mutable std::optional<QImage> m_icon;
    mutable qreal m_iconScale = 0;
    bool m_shownOnce = false;
    pelmora::Clock *m_clock;
    std::unique_ptr<pelmora::Timer> m_highlightFrame;
    double m_fadeOpacity = 1;
    double m_highlight = 0;
    double m_highlightFrom = 0;
    bool m_highlightTarget = false;
    std::chrono::milliseconds m_highlightStart{0};
    // Turns the busy spinner while the item is busy.
    QTimer *m_spinner;
    int m_spinnerStep = 0;
};

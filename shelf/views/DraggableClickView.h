#pragma once

#include "shelf/items/ShelfItem.h"
#include "shelf/views/ShelfItemClick.h"

#include <QImage>
#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QDrag;
class ShelfSelectionModel;
class ShelfStateViewModel;

namespace pelmora {
class PreferenceStore;
}

// The transparent surface over a shelf tile that takes its presses and turns a press that
// moves more than ShelfDrag::threshold into a drag of the tile's item (or of the whole
// selection, when the tile is one of several selected). Presses reach the tile's model on
// the press itself, so a drag starts from the selection that press made.
class DraggableClickView : public QWidget {
    Q_OBJECT
public:
    // Runs the drag and answers what the receiver did; by default QDrag::exec, which returns
    // once the drop is over.
    using DragRunner = std::function<Qt::DropAction(QDrag &drag, Qt::DropActions offered)>;

    struct Services {
        ShelfStateViewModel *shelf = nullptr;
        ShelfSelectionModel *selection = nullptr;
        pelmora::PreferenceStore *preferences = nullptr; // may be null: the defaults
        DragRunner runDrag;
    };

    DraggableClickView(Services services, QWidget *parent = nullptr);
    ~DraggableClickView() override;

    std::optional<ShelfItem> item;
    // Shown under the pointer while dragging; without one, what `dragPreviewContent` draws
    // when the drag starts, else the item's icon.
    QImage dragPreviewImage;
    std::function<QImage()> dragPreviewContent;
    std::function<void(const ShelfItemClick &click)> onRightClick;
    std::function<void(const ShelfItemClick &click)> onClick;
    // The left button came up without the press having turned into a drag.
    std::function<void()> onRelease;
    double dragThreshold() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A press (1) or the press of a double click (2): the left button clicks, the right one
    // asks for the menu.
    void press(QMouseEvent *event, int clickCount);
    void startDrag();
    void dragEnded(Qt::DropAction action);

    Services m_s;
    // Where the last left press that has not turned into a drag was, in window coordinates.
    std::optional<QPointF> m_mouseDownAt;
    QList<ShelfItem> m_draggedItems;
};

#include "shelf/views/DraggableClickView.h"

#include "core/PreferenceKeys.h"
#include "platform/NativePath.h"
#include "platform/PreferenceStore.h"
#include "shelf/files/BookmarkHelpers.h"
#include "shelf/files/TemporaryFileStorageService.h"
#include "shelf/items/ShelfItemPresentation.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfDrag.h"

#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>

#include <unistd.h>

namespace {

ShelfItemClick clickOf(const QMouseEvent &event, int clickCount)
{
    return {event.modifiers(), clickCount, event.globalPosition().toPoint()};
}

} // namespace

DraggableClickView::DraggableClickView(Services services, QWidget *parent) : QWidget(parent), m_s(std::move(services))
{
    Q_ASSERT(m_s.shelf && m_s.selection);
    // Transparent: the tile below draws everything; the whole rectangle takes presses.
    setAttribute(Qt::WA_NoSystemBackground);
    // The right button's press opens the tile's own menu; the context-menu event that follows
    // must not travel on to the island, which would open its menu on top.
    setContextMenuPolicy(Qt::PreventContextMenu);
    if (!m_s.runDrag)
        m_s.runDrag = [](QDrag &drag, Qt::DropActions offered) { return drag.exec(offered, Qt::CopyAction); };
}

DraggableClickView::~DraggableClickView() = default;

double DraggableClickView::dragThreshold() const
{
    return ShelfDrag::threshold;
}

void DraggableClickView::mousePressEvent(QMouseEvent *event)
{
    press(event, 1);
}

void DraggableClickView::mouseDoubleClickEvent(QMouseEvent *event)
{
    press(event, 2);
}

void DraggableClickView::press(QMouseEvent *event, int clickCount)
{
    event->accept();
    if (event->button() == Qt::RightButton) {
        if (onRightClick)
            onRightClick(clickOf(*event, 1));
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_mouseDownAt = event->scenePosition();
    if (onClick)
        onClick(clickOf(*event, clickCount));
}

void DraggableClickView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_mouseDownAt || !(event->buttons() & Qt::LeftButton)
        || !ShelfDrag::exceedsThreshold(*m_mouseDownAt, event->scenePosition())) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // One press starts one drag at most.
    m_mouseDownAt.reset();
    startDrag();
}

void DraggableClickView::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that never moved far enough was just the click it already was; its release
    // may still narrow the selection to the tile.
    event->accept();
    if (event->button() != Qt::LeftButton || !std::exchange(m_mouseDownAt, std::nullopt))
        return;
    if (onRelease)
        onRelease();
}

void DraggableClickView::startDrag()
{
    if (!item)
        return;
    m_draggedItems = ShelfDrag::itemsToDrag(*item, *m_s.selection, m_s.shelf->items());
    const ShelfDrag::Contents contents = ShelfDrag::contentsFor(m_draggedItems, *m_s.shelf);

    const bool copyOnDrag = m_s.preferences && m_s.preferences->value(PreferenceKeys::copyOnDrag);
    const Qt::DropActions offered = ShelfDrag::offeredActions(copyOnDrag);

    auto *drag = new QDrag(this);
    drag->setMimeData(ShelfDrag::mimeData(contents));
    if (dragPreviewImage.isNull() && dragPreviewContent)
        dragPreviewImage = dragPreviewContent();
    const QImage image = dragPreviewImage.isNull() ? ShelfItemPresentation::icon(m_draggedItems.first(), m_s.shelf, devicePixelRatioF()) : dragPreviewImage;
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        // The image hangs from the pointer at its top centre, like the tile it came from.
        drag->setHotSpot(QPoint(qRound(image.deviceIndependentSize().width() / 2), 10));
    }

    m_s.selection->setDragging(true);
    QPointer<DraggableClickView> self(this);
    const Qt::DropAction action = m_s.runDrag(*drag, offered);
    // The drag is not deleted here: a receiver may still ask for its data after the drop,
    // and the platform deletes the drag once it has stopped answering for it.
    if (!self)
        return;
    dragEnded(action);
}

void DraggableClickView::dragEnded(Qt::DropAction action)
{
    m_s.selection->setDragging(false);

    const QList<ShelfItem> dragged = std::exchange(m_draggedItems, {});
    const bool autoRemove = m_s.preferences && m_s.preferences->value(PreferenceKeys::autoRemoveShelfItems);
    if (!autoRemove || action == Qt::IgnoreAction)
        return;

    QList<ShelfItem> remaining = m_s.shelf->items();
    for (const ShelfItem &draggedItem : dragged) {
        if (draggedItem.isTemporary && draggedItem.kind.bookmark()) {
            // The program's own files stay where it put them: a stat where the reference
            // says, no search on the GUI thread.
            if (auto resolved = BookmarkHelpers::resolveInPlace(*draggedItem.kind.bookmark())) {
                // A receiver that copies may still be reading the file after the drop has
                // ended; after a move the file is the receiver's to take, and ours to tidy.
                if (action == Qt::MoveAction) {
                    if (::access(pelmora::nativePath(resolved->path).constData(), F_OK) == 0)
                        TemporaryFileStorageService::deleteTempFile(resolved->path, m_s.shelf->keptFilesFolder());
                } else {
                    m_s.shelf->filesLeftForExit().add(resolved->path, m_s.shelf->keptFilesFolder());
                }
            }
        }
        remaining.removeIf([&](const ShelfItem &i) { return i.id == draggedItem.id; });
    }
    // Storing the list saves it.
    m_s.shelf->setItems(remaining);
}

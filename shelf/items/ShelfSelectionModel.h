#pragma once

#include "shelf/items/ShelfItem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

// Which shelf tiles are selected, and whether selected tiles are being dragged out. The
// composition root makes one and hands it to the shelf's views; used on the GUI thread. Ids of items that have left the shelf may stay
// selected: the selected items are always taken against the current list.
class ShelfSelectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSet<QUuid> selectedIDs READ selectedIDs NOTIFY selectedIDsChanged)
    Q_PROPERTY(bool isDragging READ isDragging WRITE setDragging NOTIFY isDraggingChanged)
public:
    explicit ShelfSelectionModel(QObject *parent = nullptr);
    ~ShelfSelectionModel() override;

    QSet<QUuid> selectedIDs() const { return m_selectedIDs; }
    bool isSelected(const QUuid &id) const { return m_selectedIDs.contains(id); }
    // The item a range selection extends from.
    std::optional<QUuid> lastAnchorID() const { return m_lastAnchorID; }

    bool isDragging() const { return m_isDragging; }
    void setDragging(bool dragging);

    // The selection becomes `id` alone, which becomes the anchor.
    void select(const QUuid &id);
    // Adds or removes `id`; either way it becomes the anchor.
    void toggle(const QUuid &id);
    // Selects the run of `items` between the anchor and `id`, both included; the anchor stays.
    // When either is not in `items`, the same as select(id).
    void rangeSelect(const QUuid &id, const QList<ShelfItem> &items);
    // Empties the selection and forgets the anchor.
    void clear();
    // Puts back a selection and its anchor as they were.
    void restore(QSet<QUuid> ids, std::optional<QUuid> anchor);

    // The items of `items` whose ids are selected, in list order.
    QList<ShelfItem> selectedItems(const QList<ShelfItem> &items) const;

signals:
    void selectedIDsChanged();
    void isDraggingChanged();

private:
    void setSelectedIDs(QSet<QUuid> ids);

    QSet<QUuid> m_selectedIDs;
    std::optional<QUuid> m_lastAnchorID;
    bool m_isDragging = false;
};

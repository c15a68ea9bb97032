/*
 * Holds the selected ids with an anchor for ranges. Every selection change goes through
 * setSelectedIDs, after any anchor change, so a listener to its signal already sees the new
 * anchor. Item lists are passed in per call and not kept.
 */
#include "shelf/items/ShelfSelectionModel.h"

ShelfSelectionModel::ShelfSelectionModel(QObject *parent) : QObject(parent) {}

ShelfSelectionModel::~ShelfSelectionModel()
{
}

void ShelfSelectionModel::setDragging(bool dragging)
{
    if (m_isDragging == dragging)
        return;
    m_isDragging = dragging;
    emit isDraggingChanged();
}

void ShelfSelectionModel::setSelectedIDs(QSet<QUuid> ids)
{
    if (m_selectedIDs == ids)
        return;
    m_selectedIDs = std::move(ids);
    emit selectedIDsChanged();
}

void ShelfSelectionModel::select(const QUuid &id)
{
    m_lastAnchorID = id;
    setSelectedIDs({id});
}

void ShelfSelectionModel::restore(QSet<QUuid> ids, std::optional<QUuid> anchor)
{
    m_lastAnchorID = anchor;
    setSelectedIDs(std::move(ids));
}

void ShelfSelectionModel::toggle(const QUuid &id)
{
    // Edited as a copy: setSelectedIDs compares with the current set, so a change made in place
    // would go unsignalled.
    QSet<QUuid> ids = m_selectedIDs;
    if (!ids.remove(id))
        ids.insert(id);
    m_lastAnchorID = id;
    setSelectedIDs(std::move(ids));
}

void ShelfSelectionModel::rangeSelect(const QUuid &id, const QList<ShelfItem> &items)
{
    QUuid anchor = id;
    // Without an anchor, a selected id stands in; a QSet is unordered, so which of several is
    // arbitrary.
    if (m_lastAnchorID)
        anchor = *m_lastAnchorID;
    else if (!m_selectedIDs.isEmpty())
        anchor = *m_selectedIDs.constBegin();

    const auto position = [&items](const QUuid &wanted) -> qsizetype {
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items[i].id == wanted)
                return i;
        }
        return -1;
    };
    const qsizetype from = position(anchor);
    const qsizetype to = position(id);
    if (from < 0 || to < 0) {
        select(id);
        return;
    }
    QSet<QUuid> ids;
    // Anchor at 4 and `id` at 1 select 1 to 4; a following range to 6 selects 4 to 6 instead.
    for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
        ids.insert(items[i].id);
    setSelectedIDs(std::move(ids));
}

void ShelfSelectionModel::clear()
{
    m_lastAnchorID.reset();
    setSelectedIDs({});
}

QList<ShelfItem> ShelfSelectionModel::selectedItems(const QList<ShelfItem> &items) const
{
    QList<ShelfItem> selected;
    // Walks the list because the set has no order to give.
    for (const ShelfItem &item : items) {
        if (m_selectedIDs.contains(item.id))
            selected.append(item);
    }
    return selected;
}

#pragma once

#include "shelf/items/ShelfItem.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <Qt>

class QMimeData;
class ShelfSelectionModel;
class ShelfStateViewModel;

// What a drag out of the shelf carries and offers, worked out without a drag.
namespace ShelfDrag {

// How far, in points, a press must move before it turns into a drag.
constexpr double threshold = 3.0;
// A move of more than `threshold` from the press (exactly 3.0 is still a click).
bool exceedsThreshold(QPointF press, QPointF now);

// The items a drag from `pressed` carries: the whole selection, in shelf order, when the
// pressed tile is one of several selected; otherwise the pressed tile alone.
QList<ShelfItem> itemsToDrag(const ShelfItem &pressed, const ShelfSelectionModel &selection,
                             const QList<ShelfItem> &shelfItems);

struct Contents {
    // text/uri-list: files by their file URLs and links, in order.
    QList<QUrl> urls;
    // text/plain: per item a file's path, a link's address, a text, or the name of a file
    // that cannot be found; one item per line.
    QStringList plainTexts;
};

// Resolves the files through the shelf (a stale reference is written back at once).
Contents contentsFor(const QList<ShelfItem> &items, ShelfStateViewModel &shelf);
QMimeData *mimeData(const Contents &contents);

// What a receiver may do with the dragged items: a copy only with copyOnDrag on, else a copy
// or a move (a file manager moves what it is given when the user asks it to). Whether the
// items then leave the shelf is autoRemoveShelfItems's; a temporary file is deleted only
// when no receiver may still be reading it.
Qt::DropActions offeredActions(bool copyOnDrag);

} // namespace ShelfDrag

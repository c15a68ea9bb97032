#pragma once

#include "shelf/ShelfItem.h"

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
    // The files whose access was started for the drag, to be stopped when it ends.
    QStringList accessedPaths;
};

// Resolves the files through the shelf (a stale reference is written back at once) and
// starts access to each one found.
Contents contentsFor(const QList<ShelfItem> &items, ShelfStateViewModel &shelf);
QMimeData *mimeData(const Contents &contents);

// What a receiver may do with the dragged items. A copy always. A move only when the items
// leave the shelf after a drop (autoRemoveShelfItems on, copyOnDrag off) and no file among
// them is the user's own: a receiver that moves a file takes it from where the user keeps
// it, and the shelf must never be the way a user's file disappears.
Qt::DropActions offeredActions(const QList<ShelfItem> &items, bool copyOnDrag, bool autoRemoveShelfItems);

} // namespace ShelfDrag

/*
 * Works out what a drag out of the shelf hands over, in free functions that keep no state of their
 * own. itemsToDrag picks the items, contentsFor turns them into URLs and lines of text, and
 * mimeData packs those for the receiver. Only contentsFor can change the shelf, because looking up
 * a file may rewrite its stored reference.
 */
#include "shelf/views/ShelfDrag.h"

#include "platform/NativePath.h"
#include "shelf/items/ShelfItemPresentation.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"

#include <QLineF>
#include <QMimeData>

#include <algorithm>

namespace ShelfDrag {

bool exceedsThreshold(QPointF press, QPointF now)
{
    // The straight-line distance counts: 2 across and 2 down (about 2.83) is still a click, 3
    // across and 1 down (about 3.16) is a drag.
    return QLineF(press, now).length() > threshold;
}

QList<ShelfItem> itemsToDrag(const ShelfItem &pressed, const ShelfSelectionModel &selection,
                             const QList<ShelfItem> &shelfItems)
{
    const QList<ShelfItem> selected = selection.selectedItems(shelfItems);
    const bool pressedIsSelected =
        std::any_of(selected.begin(), selected.end(), [&](const ShelfItem &i) { return i.id == pressed.id; });
    // A pressed tile outside the selection is dragged alone, and the selection itself is left as
    // it was.
    if (selected.size() > 1 && pressedIsSelected)
        return selected;
    return {pressed};
}

Contents contentsFor(const QList<ShelfItem> &items, ShelfStateViewModel &shelf)
{
    Contents contents;
    for (const ShelfItem &item : items) {
        switch (item.kind.tag()) {
        case ShelfItemKind::KindTag::link:
            contents.urls.append(*item.kind.link());
            contents.plainTexts.append(item.kind.link()->toString(QUrl::FullyEncoded));
            break;
        case ShelfItemKind::KindTag::text:
            contents.plainTexts.append(*item.kind.text());
            break;
        case ShelfItemKind::KindTag::file: {
            const std::optional<QString> path = shelf.resolvedURLUpdatingNow(item);
            // Such a file gives a line of text but no URL, as a text item does, so urls can be
            // shorter than plainTexts and the two must not be paired by index.
            if (!path) {
                contents.plainTexts.append(ShelfItemPresentation::displayName(item, &shelf));
                break;
            }
            contents.urls.append(pelmora::fileUrl(*path));
            contents.plainTexts.append(*path);
            break;
        }
        }
    }
    return contents;
}

QMimeData *mimeData(const Contents &contents)
{
    auto *data = new QMimeData;
    if (!contents.urls.isEmpty())
        data->setUrls(contents.urls);
    // setUrls writes the paths as text too; the text is set afterwards to be the items', a
    // path in the bytes the file system has.
    data->setData(QStringLiteral("text/plain"), pelmora::plainTextOfPaths(contents.plainTexts));
    return data;
}

Qt::DropActions offeredActions(bool copyOnDrag)
{
    return copyOnDrag ? Qt::DropActions(Qt::CopyAction) : Qt::CopyAction | Qt::MoveAction;
}

} // namespace ShelfDrag

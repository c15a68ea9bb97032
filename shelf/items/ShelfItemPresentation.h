#pragma once

#include "shelf/items/ShelfItem.h"

#include <QImage>
#include <QString>

class ShelfFileLocations;

// What a tile shows for an item. A file is found through `shelf` (its kept answer, never the
// disk); without one its reference is followed here.
namespace ShelfItemPresentation {

// What the shelf calls the item, worked out on each read: a text trimmed, a link without its
// web scheme, a file's name (a stored text block's title, a stored web location's title or
// address); empty for a file that cannot be found.
QString displayName(const ShelfItem &item, ShelfFileLocations *shelf);
// What the tile and its drag image show under the picture: the display name, and for a file
// that cannot be found the name it had where it was last seen, so that no tile is ever drawn
// without a name.
QString shownName(const ShelfItem &item, ShelfFileLocations *shelf);
// The item's picture where it has no thumbnail, at `devicePixelRatio`: a file's type icon
// from the icon theme (for a file that cannot be found, by its last known name; a null image
// for a reference this program cannot read), or a white card with a text or link symbol, 64
// by 80. Through `shelf` a refreshed reference is queued for storing; without one the
// reference is only resolved.
QImage icon(const ShelfItem &item, ShelfFileLocations *shelf, qreal devicePixelRatio = 1);

} // namespace ShelfItemPresentation

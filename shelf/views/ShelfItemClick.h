#pragma once

#include <QPoint>
#include <Qt>

// A click on a shelf tile, as the tile's mouse press gives it.
struct ShelfItemClick {
    Qt::KeyboardModifiers modifiers;
    // 2 for a double click.
    int clickCount = 1;
    // Where the pointer was, on the screen: a context menu opens there.
    QPoint globalPosition;
};

#pragma once

#include "shelf/views/ShelfItemClick.h"

class QWidget;
class ShelfItemViewModel;

// What a tile's clicks lead to beyond the selection: the tile's context menu and opening the
// selected items. Built with the menu and the file actions; the composition root hands the
// one the program uses to the tiles' views. Without one, those clicks only select.
class ShelfItemActions {
public:
    virtual ~ShelfItemActions() = default;

    // Builds the context menu of `model`'s tile and shows it at the click, over `view`.
    virtual void presentContextMenu(ShelfItemViewModel &model, const ShelfItemClick &click, QWidget *view) = 0;
    // Opens every selected item of the shelf (a double click on a tile).
    virtual void openSelection(ShelfItemViewModel &model) = 0;
};

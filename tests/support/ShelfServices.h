#pragma once

#include "shelf/images/ThumbnailService.h"
#include "shelf/items/ShelfPersistenceService.h"
#include "shelf/items/ShelfSelectionModel.h"
#include "shelf/model/ShelfStateViewModel.h"
#include "shelf/views/ShelfItemViewModel.h"

#include <QTemporaryDir>

// The shelf's model with its store in `folder`, and the services its tiles are handed.
struct ShelfServices {
    explicit ShelfServices(const QTemporaryDir &folder) : store(folder.filePath(QStringLiteral("store"))) {}

    // What the Shelf tab's tiles use.
    ShelfItemServices items() { return {&shelf, &selection, &thumbnails}; }

    ShelfPersistenceService store;
    ShelfStateViewModel shelf{store};
    ShelfSelectionModel selection;
    ThumbnailService thumbnails;
};

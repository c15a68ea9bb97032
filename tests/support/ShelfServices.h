#pragma once

#include "shelf/ShelfPersistenceService.h"
#include "shelf/ShelfSelectionModel.h"
#include "shelf/ShelfStateViewModel.h"
#include "shelf/ThumbnailService.h"

#include <QTemporaryDir>

// The shelf's model with its store in `folder`, and the services its views take as shared.
struct ShelfServices {
    explicit ShelfServices(const QTemporaryDir &folder) : store(folder.filePath(QStringLiteral("store")))
    {
        ShelfStateViewModel::setShared(&shelf);
        ShelfSelectionModel::setShared(&selection);
        ThumbnailService::setShared(&thumbnails);
    }
    ~ShelfServices()
    {
        ShelfStateViewModel::setShared(nullptr);
        ShelfSelectionModel::setShared(nullptr);
        ThumbnailService::setShared(nullptr);
    }

    ShelfPersistenceService store;
    ShelfStateViewModel shelf{store};
    ShelfSelectionModel selection;
    ThumbnailService thumbnails;
};

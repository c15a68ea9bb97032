#pragma once

#include "shelf/items/ShelfItem.h"

#include <QString>

// Deletes a temporary file item's file (and its folder when left empty), in T or in the
// shelf's `keptFolder`. Text, link and non-temporary file items keep everything; an
// unresolvable reference deletes nothing.
void cleanupTemporaryFile(const ShelfItem &item, const QString &keptFolder = {});

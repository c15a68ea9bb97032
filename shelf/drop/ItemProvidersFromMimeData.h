// A drop's data copied out into providers while the drop event lasts.
#pragma once

#include "shelf/drop/ItemProvider.h"

#include <QList>

#include <memory>

class QMimeData;
namespace pelmora {
class DropTransfer;
class FilePromises;
}

// The providers of one drop, copied out of its QMimeData during the drop event: one per
// entry of a text/uri-list with several entries, otherwise one holding every format. A drop
// that offers no file, URL or text but promises a file asks the source to write it into a
// folder of its own of kFilePromisesFolderName; a source that answers it saved the file
// gives a provider holding the promise (the file may come later); one that fails gives no
// provider (and one line), and nothing it wrote stays.
// Promised files are asked for through `promises`, their folders held in `inUse` (the shelf
// model's); without both a drop that only promises one gives no provider. Another program's
// formats are read through `transfer` under one bound for the whole drop; without it through
// the toolkit (which waits for each).
QList<std::shared_ptr<ItemProvider>> itemProvidersFromMimeData(const QMimeData &mimeData, pelmora::FilePromises *promises,
                                                               std::shared_ptr<PromiseFoldersInUse> inUse = {},
                                                               pelmora::DropTransfer *transfer = nullptr);

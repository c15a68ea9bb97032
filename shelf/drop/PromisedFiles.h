// The files that drags' sources promised to write for a drop: taken onto the shelf once
// written, and the folders earlier runs left behind.
#pragma once

#include "shelf/drop/ItemProvider.h"

#include <QList>
#include <QString>

#include <chrono>
#include <stop_token>

// How long a promised file is waited for: the source may write it well after the drop (an
// archive manager extracts once the drag is over). Given up when nothing in the promise's
// folder has changed for `idle`, or after `total` in all. A source that writes files under
// names of its own may write several: once they are taken, the folder is watched for `settle`
// more for another one.
struct PromiseWait {
    std::chrono::milliseconds idle{30'000};
    std::chrono::milliseconds total{600'000};
    std::chrono::milliseconds poll{50};
    std::chrono::milliseconds settle{1'000};
};

// What one promise may add. An archive manager's drag of a few hundred members fits; a
// source that writes more has the rest left out, counted on one line. Copies (a hard link the
// source made, a file on another file system) take no more bytes than `copiedBytes` in all.
struct PromiseLimits {
    qsizetype entries = 1000;
    qint64 copiedBytes = qint64(4) << 30;
};

// The files the provider's source wrote for its promise (ItemProvider::promisedFile, a path
// of the promises' folder, isFilePromise), each moved into a new temporary file
// (TemporaryFileStorageService::adoptTempFile) once its writer has closed it, never read
// through memory. The promised name alone is the one file promised; a source that writes
// under names of its own may write several (an archive manager extracting several members),
// and every one is taken. Each only as what it is there: a regular file of this user, not
// through a link; a folder, a link, a FIFO or anything else is refused, the rest still taken.
// The file written under the promised name, or else the only file, takes the provider's
// suggested name (unless another file taken has that name), and gives it its own when it has
// none; others keep their own names. At most `limits.entries` entries are handled (taken or
// refused); the rest are left out with one line. The promise's folder goes with everything in
// it, whatever happened. Each refusal, and a file that never comes, writes "The dragged file
// was not saved: <why>" once (the first few by name). Once `quit` stops, no file is waited
// for any more and a copy under way stops (what it copied goes). The new paths, in the order
// taken. Blocking file work: run it off the GUI thread.
QList<QString> takePromisedFiles(ItemProvider &provider, const PromiseWait &wait = {},
                                 const PromiseLimits &limits = {}, const std::stop_token &quit = {});

// Removes the promise folders that earlier runs left behind (a source that kept writing while
// its folder was removed): only folders of kFilePromisesFolderName in the private temporary
// folder, named as a drop names them, and none that `inUse` holds (a drop of this process
// still uses it). Walked without following links; cut short once `inUse`'s quit stops.
// Blocking file work: the start runs it on a worker thread. How many were removed.
int removeLeftoverFilePromises(const PromiseFoldersInUse &inUse);

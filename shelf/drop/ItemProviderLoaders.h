#pragma once

#include "shelf/drop/ItemProvider.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <variant>

// The only code that reads what a dropped provider holds. None of them throws: every
// failure answers none, and the failing step writes its own line. Each issues at most one
// load; they keep no state, so several may run at once on different providers. They are
// plain blocking calls: run them off the GUI thread.

// The URL-from-text rule: the text as a URL when the parser takes it (even without a
// scheme); else, when it begins with "/", a file URL for that path; else none.
std::optional<QUrl> urlFromText(const QString &text);

// A URL, a UTF-8 URL text, a bare absolute path or a file reference of ours. A load error
// writes "❌ Error loading item for type <type>: <description>".
std::optional<QUrl> loadFileURL(const ItemProvider &provider, TypeIdentifier type);
// As loadFileURL, but silent and without the file-reference attempt.
std::optional<QUrl> loadURL(const ItemProvider &provider, TypeIdentifier type);
// A string, or the bytes as valid UTF-8, when not empty; silent.
std::optional<QString> loadText(const ItemProvider &provider, TypeIdentifier type);

// The data representation. Writes the registered types on every call; a load error writes
// "Error loading data for type public.data: <description>". A URL is never data: a promised
// file is taken by takePromisedFiles, and any other dropped path is never read nor deleted.
std::optional<QByteArray> loadData(ItemProvider &provider);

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
// was not saved: <why>" once (the first few by name). The new paths, in the order taken.
QList<QString> takePromisedFiles(ItemProvider &provider, const PromiseWait &wait = {},
                                 const PromiseLimits &limits = {});
// The file URL, when the provider offers one.
std::optional<QUrl> loadFileURL(const ItemProvider &provider);
// The URL, when the provider offers one and it has a scheme.
std::optional<QUrl> loadURL(const ItemProvider &provider);
// UTF-8 plain text, else plain text; an empty one is none (a transfer that failed).
std::optional<QString> loadText(const ItemProvider &provider);

// A text longer than this in UTF-8 is kept as a file of its own, not in the shelf's list.
inline constexpr qsizetype largeTextBytes = 1 << 20;
// As loadText, but a text longer than largeTextBytes comes as its UTF-8 bytes, checked and
// never made a string (a string of 100 MB of text takes 200 MB more).
std::optional<std::variant<QString, QByteArray>> loadTextOrLargeText(const ItemProvider &provider);

#pragma once

#include <QString>

#include <expected>
#include <functional>

// Moves a file, folder or link to `destination` without ever replacing what is there: an
// existing destination (the source's own name included) fails the move and is left as it
// was. Within one file system the move is one atomic rename. Across file systems the item
// is copied (a folder with everything in it, links as links, modes and times kept) and the
// source removed only once the copy has been read back and found equal; a failed copy
// removes what it made and leaves the source alone. Of the source only what was copied and
// is still the same (inode, size, modification time) is removed: an entry that appeared
// or changed during the copy fails the move, removes the copy and keeps the source whole.
// The error is a description for a log line.
std::expected<void, QString> moveWithoutReplacing(const QString &source, const QString &destination);
// The same, running `copied` (when set) after a copy onto another file system and before
// the source is looked at again and removed.
std::expected<void, QString> moveWithoutReplacingObserved(const QString &source, const QString &destination,
                                                          const std::function<void()> &copied);

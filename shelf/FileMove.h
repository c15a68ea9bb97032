#pragma once

#include <QString>

#include <expected>

// Moves a file, folder or link to `destination` without ever replacing what is there: an
// existing destination (the source's own name included) fails the move and is left as it
// was. Within one file system the move is one atomic rename. Across file systems the item
// is copied (a folder with everything in it, links as links, modes and times kept) and the
// source removed only once the copy has been read back and found equal; a failed copy
// removes what it made and leaves the source alone. The error is a description for a log
// line.
std::expected<void, QString> moveWithoutReplacing(const QString &source, const QString &destination);

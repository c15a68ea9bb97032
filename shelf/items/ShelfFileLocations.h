#pragma once

#include "shelf/files/BookmarkHelpers.h"
#include "shelf/items/ShelfItem.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Where a file item's file was last found and what its tile shows for it. Worked out off the
// GUI thread (locateShelfFile); the shelf keeps the last answer per item, so that a paint, a
// drag image and a thumbnail request read it without touching the disk.
struct ShelfFileLocation {
    enum class State {
        unchecked, // not looked for yet: the check is on its way
        here,      // where its reference says
        moved,     // found elsewhere (refreshedBookmark names the new place)
        notFound,  // not where it was, nor anywhere the search looked
        unknown,   // out of reach (a volume away, a folder that cannot be read) or the search stopped short
    };
    State state = State::unchecked;
    QString path; // here, moved: where the file is
    QString name; // here, moved: its display name (a text block's or web location's title)
    // here, moved: its type's icons, and whether it is a folder
    QString iconName;
    QString genericIconName;
    bool isFolder = false;
    std::optional<QByteArray> refreshedBookmark;
    QString failure; // notFound, unknown: why, for the line that says it

    bool found() const { return state == State::here || state == State::moved; }
    friend bool operator==(const ShelfFileLocation &, const ShelfFileLocation &) = default;
};

// Follows a file reference (searching within `limits` for a file gone from its place) and
// works out the name and the type of the file it finds: disk work, for a worker thread.
ShelfFileLocation locateShelfFile(const QByteArray &bookmark, bool sayFailure, BookmarkSearchLimits limits = {});
// The name and the type of the file at `path`, found there (`state` here) or elsewhere (moved).
ShelfFileLocation describeShelfFile(const QString &path, ShelfFileLocation::State state);

// Where the shelf last found its file items' files, asked without touching the disk: what a
// tile shows reads it, so that the item itself knows nothing of the shelf that holds it.
class ShelfFileLocations {
public:
    virtual ShelfFileLocation location(const ShelfItem &item) = 0;

protected:
    ~ShelfFileLocations() = default;
};

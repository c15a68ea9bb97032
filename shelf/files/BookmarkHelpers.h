// File references kept as the path plus the file's device and inode, to find a moved file.
#pragma once

#include <QStringList>
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <expected>
#include <functional>
#include <limits>
#include <optional>

class QObject;

// Why a file reference could not be made or followed. All are errors of domain "Bookmark".
enum class BookmarkErrorCode {
    invalidFile = 1, // create: not a local file, or nothing exists at the path
    malformed,       // resolve: empty bytes, or bytes that are not a file reference of ours
    notFound,        // resolve: the file plainly does not exist any more
    unreachable,     // resolve: its volume is absent, or a folder on the way cannot be read
    platform,        // create: the file system refused to describe the file
    searchIncomplete, // resolve: not found, and the search for it stopped before it could look everywhere
};

struct BookmarkError {
    QString message; // the localized description
    BookmarkErrorCode code = BookmarkErrorCode::invalidFile;

    static QString domain() { return QStringLiteral("Bookmark"); }
};

struct ResolvedBookmark {
    QString path;         // the file's current absolute location
    bool isStale = false; // the reference no longer describes the file where it is now
    // A new reference made for the current location; only when stale and it could be made.
    std::optional<QByteArray> refreshedBookmark;
};

// How far resolving looks for a file that is gone from its place: at most this many folder
// entries and this much time. The defaults suit a home folder's usual neighbourhood and
// keep a resolve on the main thread short; tests make them small.
struct BookmarkSearchLimits {
    int entries = 20'000;
    qint64 milliseconds = 150;
};

// Persistent file references that survive renames and moves: the path plus the file's
// identity (device, inode, birth time where the file system keeps one). Reading a file
// needs no grant here: a resolved path is used as it is. Stateless; safe from any thread.
class BookmarkHelpers {
public:
    // A reference for an existing file or folder (absolute path, or a file URL).
    // Writes the success or failure line of creation; the invalid-input error logs nothing.
    static std::expected<QByteArray, BookmarkError> create(const QString &path);
    static std::expected<QByteArray, BookmarkError> create(const QUrl &url);

    // Follows a reference. Empty bytes fail without a line; any other failure writes
    // "❌ Failed to resolve bookmark: " + description. A stale reference that could be
    // refreshed writes "⚠️ Bookmark was stale for <path>, refreshed". Without `sayFailure`
    // the failure line is left to the caller (one that said it already for the same bytes).
    // `limits` bound the search for a file gone from its place.
    static std::expected<ResolvedBookmark, BookmarkError> resolve(const QByteArray &bookmark, bool sayFailure = true,
                                                                  BookmarkSearchLimits limits = {});
    // Only where the reference says, without looking anywhere else and without a line: the
    // path when the file there is the one it names (a few stats, no folder read).
    static std::optional<ResolvedBookmark> resolveInPlace(const QByteArray &bookmark);
    // The same for the check that forgets files, off the GUI thread: a file that left a folder
    // of home is looked for in the whole home folder (within kSearchToTheEndLimits), and
    // `notFound` means it is in none of the places it could have gone to. Where that cannot
    // be known (a file outside home, whose search would climb to "/" and keeps to
    // `outsideHome`; the bound met; `stop` set) the answer is `searchIncomplete`.
    static std::expected<ResolvedBookmark, BookmarkError>
    resolveSearchingToTheEnd(const QByteArray &bookmark, const std::atomic<bool> *stop = nullptr,
                             bool sayFailure = true, BookmarkSearchLimits outsideHome = {});

    // Whether `path` is a folder (symbolic links followed).
    static bool isFolder(const QString &path);

    // Resolves the reference on a later turn of `context`'s event loop (the application's
    // when none), and runs `action` with the current location. An unresolvable reference
    // runs nothing; a refreshed reference is dropped here.
    static void withCurrentLocation(const QByteArray &bookmark, std::function<void(const QString &path)> action,
                                         const QObject *context = nullptr);

    // The bound of resolveSearchingToTheEnd in the home folder: no cap on entries, only on
    // time, so that a search meets it only in a home far larger than any usual one.
    static constexpr BookmarkSearchLimits kSearchToTheEndLimits{std::numeric_limits<int>::max(), 60'000};
};

// The content of a file reference, as its bytes carry it. Exposed so that the bytes can be
// checked and built without a file (tests, tools); everything else treats them as opaque.
struct FileReference {
    static constexpr quint16 kVersion = 1;

    QString path; // absolute, cleaned
    quint32 deviceMajor = 0;
    quint32 deviceMinor = 0;
    quint64 inode = 0;
    std::optional<qint64> birthTimeNs; // only where the file system keeps a birth time
    quint64 size = 0;
    qint64 modificationTimeNs = 0;
    // What it was made for: a file item matches only a regular file, a folder item only a
    // folder. References written before the kind was kept match either.
    enum class Kind { unrecorded, regularFile, folder };
    Kind kind = Kind::unrecorded;

    friend bool operator==(const FileReference &, const FileReference &) = default;

    QByteArray encode() const;
    // Strict: the magic word, the version, every size and the path's encoding must be exact.
    static std::expected<FileReference, QString> decode(const QByteArray &bytes);
    // Describes the file at `path` as it is now (symbolic links followed).
    static std::expected<FileReference, BookmarkError> describe(const QString &path);
};

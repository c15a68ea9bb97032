#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// The shelf's archives, made in the temporary folder T of TemporaryFileStorageService.
namespace ZipArchive {

// A zip archive of local files or folders, made on a worker thread by /usr/bin/zip.
// Symbolic links are stored as links, never followed. One item E: T/zip_UUID/<E's name>.zip
// (the name shortened by whole characters to fit 255 bytes), a folder recursively. Several
// (or none): copies in a folder of their own inside T/zip_UUID, archived under a unique name
// that then becomes T/zip_UUID/<archiveName or "Archive.zip"> once the copies are removed.
// Items gone since are left out, and so are FIFOs and sockets, which hold nothing to read,
// and files and folders that cannot be read (a line says how many sockets, how many FIFOs
// and how many unreadable items); the rest is archived. A single item that cannot be read, or a run that
// leaves nothing but such items, fails. A failed run removes T/zip_UUID. The archive's
// path, or why there is none.
struct ZipFailure {
    enum Kind {
        nothingToPack, // every item was gone, a FIFO or a socket
        failed,        // said in its own line (unreadable items included)
    };
    // Why it failed, for the user.
    enum class Why {
        unknown,
        diskFull,   // no space was left for the archive
        cannotRead, // an item alone, or every one, cannot be read
        zipFailed,  // zip stopped: `said` is its first line
    };
    Kind kind = failed;
    Why why = Why::unknown;
    QString said;
    friend bool operator==(const ZipFailure &failure, Kind kind) { return failure.kind == kind; }
};
using ZipResult = std::expected<QString, ZipFailure>;
QFuture<ZipResult> createZip(const QStringList &paths, const std::optional<QString> &archiveName = std::nullopt);
ZipResult makeZip(const QStringList &paths, const std::optional<QString> &archiveName = std::nullopt);

} // namespace ZipArchive

#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <expected>
#include <optional>
#include <stop_token>
#include <variant>

// What to write into a temporary file.
struct TempFileType {
    struct Data {
        QByteArray bytes;
        // A name from outside (a drop): used only when it is a plain file name.
        std::optional<QString> suggestedName;
    };
    struct Text {
        QString text; // written as UTF-8
    };

    std::variant<Data, Text> value;

    static TempFileType data(QByteArray bytes, std::optional<QString> suggestedName = std::nullopt)
    {
        return {Data{std::move(bytes), std::move(suggestedName)}};
    }
    static TempFileType text(QString text) { return {Text{std::move(text)}}; }
};

// Files the shelf writes for things that are not files yet (dropped data, texts to share,
// converted images, archives). They live in the user's private temporary folder T
// (pelmora::privateTemporaryFolder(), 0700, checked for planted links), each in a folder of
// its own named by a new UUID (0700), the file itself 0600. Stateless, so plain functions:
// there is no instance to share. Never throws: a failure answers none or false and writes
// its own line to standard output.
namespace TemporaryFileStorageService {

// The private temporary folder T, or why it was refused (the refusal is logged).
std::optional<QString> temporaryBase();

// T/UUID/UUID.txt for a text; T/UUID/NAME for data, NAME being the suggested name's last
// path component, or T/UUID/.dat when that is missing or not a plain file name. The
// absolute path of the new file.
std::optional<QString> writeTempFile(const TempFileType &type);
// The same, done on a worker thread.
QFuture<std::optional<QString>> createTempFile(const TempFileType &type);

// writeTempFile into `keptFolder`, where the shelf keeps files of its own that must last as
// long as their items (a large dropped text), beside its store rather than in T, which a
// reboot may clear (ShelfStateViewModel::keptFilesFolder()). Made owner-only when missing;
// named as T's files are (UUID/NAME, owner-only), and deleted by deleteTempFile given the
// same folder. An empty folder writes into T.
std::optional<QString> writeKeptFile(const QString &keptFolder, const TempFileType &type);
// A large text kept as writeKeptFile keeps a file, UTF-8 `bytes` under `name`, in a folder
// named after the text's SHA-256 digest instead of a UUID: the same text dropped again is
// the file already kept (its path, nothing written), which the shelf then takes for a
// duplicate as it does a short text.
std::optional<QString> writeKeptText(const QString &keptFolder, const QByteArray &bytes, const QString &name);

// Deletes a file this service made, then its folder when that is left empty. Refused
// (with a line) unless the path lies strictly inside T or `keptFolder` (when given). The
// path is walked from that base one folder at a time without following links, and the
// entry itself goes: a link is removed as a link, never what it points to; the base itself
// is never removed.
void deleteTempFile(const QString &path, const QString &keptFolder = {});
// Removes a folder of T and everything in it, walked the same way: entries go as entries,
// a link inside is never followed, and folders nested however deep go too. Refused (with a
// line) outside T; silent when it is gone. A folder of more than a few thousand entries is
// left part-removed once `quit` stops (the sweep of the next start takes the rest). Whether it
// is gone now.
bool removeTempFolder(const QString &folder, const std::stop_token &quit = {});
// Takes the regular file open as `file`, whose entry is `entry` in the folder open as
// `folder`, into T/UUID/NAME as writeTempFile names it: the entry is renamed there; on
// another file system, or when the file has other names (hard links), it is copied from
// `file`, in bounded pieces that keep its holes, and the entry removed: a file with another
// name is never changed. Fails when the entry that arrives is not that file, and when `quit`
// stops during a copy (the partial copy goes). With `copyAllowance`, a copy may take
// no more than that many bytes of data (holes aside), which it then takes off the allowance;
// a larger one is refused before it starts. The new path.
enum class AdoptFailure {
    failed,      // said in its own line; the partial copy, if any, is gone
    tooLarge,    // a copy would pass the allowance
};
std::expected<QString, AdoptFailure> adoptTempFile(int folder, const QByteArray &entry, int file,
                                                   const std::optional<QString> &suggestedName,
                                                   qint64 *copyAllowance = nullptr,
                                                   const std::stop_token &quit = {});
// Renames a file this service wrote into T (T/UUID/NAME) to `name` in the same folder,
// taken as writeTempFile takes a suggested name; never over another entry. The new path,
// or `path` as it was when it cannot be renamed.
QString renameTempFile(const QString &path, const QString &name);

// A new folder only the user can enter (0700), made exclusively: an existing folder is not
// taken over. The temporary files' folders and the archive's working folders.
std::expected<void, QString> makePrivateFolder(const QString &path);
// A new UUID in the canonical form the shelf's items are named by (upper-case, hyphens):
// the names of the temporary files' folders.
QString newUuidText();

// True when `name` can be used as one file name as it is: not empty, not "." or "..",
// no "/", no NUL, at most 255 bytes of UTF-8.
bool isPlainFileName(const QString &name);

} // namespace TemporaryFileStorageService

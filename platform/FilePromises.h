#pragma once

#include <QMimeData>
#include <QString>

#include <optional>

namespace pelmora {

// Drags that promise a file instead of carrying it (archive managers, some browsers): the
// receiver says where it wants the file and the source writes it there. Only the drop
// itself can ask, while its data is still valid.
class FilePromises {
public:
    // What the source answered: it wrote the file; it could not, but offers the bytes
    // (application/octet-stream) instead; it failed; or it did not answer in time.
    enum class Answer { saved, fallBack, failed, noAnswer };

    virtual ~FilePromises() = default;

    // The drop format that marks a promise. Reading it as data is the request to write the
    // file, so nothing else may read it.
    static QString promiseFormat() { return QStringLiteral("XdndDirectSave0"); }
    static bool isPromise(const QMimeData &drop) { return drop.formats().contains(promiseFormat()); }

    // The file name the source suggests; none when it offers none.
    virtual std::optional<QString> promisedName(const QMimeData &drop) = 0;
    // Asks the source to write the promised file at the absolute `path` and waits for its
    // answer. Call it once, from the drop event.
    virtual Answer requestFile(const QMimeData &drop, const QString &path) = 0;
};

} // namespace pelmora

#pragma once

#include "platform/FilePromises.h"

namespace pelmora {

// X11's direct save: the source puts the suggested file name in the XdndDirectSave0
// property (text/plain) of its window; on the drop the receiver rewrites that property to
// a file URI with the host name, then converts the drag selection to XdndDirectSave0, and
// the source answers "S" (saved), "F" (take application/octet-stream instead) or "E".
// Works on the toolkit's own connection, so that the rewrite reaches the server before
// the toolkit's conversion request.
class X11FilePromises : public FilePromises {
public:
    std::optional<QString> promisedName(const QMimeData &drop) override;
    Answer requestFile(const QMimeData &drop, const QString &path) override;
};

} // namespace pelmora

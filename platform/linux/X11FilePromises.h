#pragma once

#include "platform/FilePromises.h"
#include "platform/linux/X11DropTransfer.h"

namespace pelmora {

// X11's direct save: the source puts the suggested file name in the XdndDirectSave0
// property (text/plain) of its window; on the drop the receiver rewrites that property to
// a file URI with the host name, then converts the drag selection to XdndDirectSave0, and
// the source answers "S" (saved), "F" (take application/octet-stream instead) or "E".
// The answer is asked for through `transfer` under the drop's bound when given (through the
// toolkit otherwise, which waits five seconds for a source that never answers).
class X11FilePromises : public FilePromises {
public:
    explicit X11FilePromises(X11DropTransfer *transfer = nullptr) : m_transfer(transfer) {}

    std::optional<QString> promisedName(const QMimeData &drop) override;
    Answer requestFile(const QMimeData &drop, const QString &path) override;

private:
    X11DropTransfer *m_transfer;
};

} // namespace pelmora

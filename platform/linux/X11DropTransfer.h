#pragma once

#include "platform/DropTransfer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace pelmora {

// Drops from other programs on X11, read on an X connection of our own instead of the
// toolkit's (which waits five seconds for each format that never comes, with the whole
// program stopped). It watches the toolkit's connection for the drag's enter message (its
// source and types) and its drop message (the drop's time stamp); on the drop it converts
// XdndSelection to each wanted target with that time stamp, one target at a time, on a
// thread of its own, INCR transfers included, while the program's event loop turns (input
// waits until the drop is read). Drops from this program itself are read through the
// toolkit, which has their data at hand.
class X11DropTransfer : public DropTransfer {
public:
    struct Limits {
        // For the whole drop, from its first read: answers and transfers alike.
        std::chrono::milliseconds bound{3000};
        // For the whole drop: a source that sends more has the format left out.
        qsizetype maxBytes = qsizetype(256) << 20;
    };

    // On the toolkit's X connection; inert without one.
    X11DropTransfer();
    explicit X11DropTransfer(Limits limits);
    ~X11DropTransfer() override;

    Read read(const QMimeData &drop, const QStringList &formats) override;

    // What one target of a drop brought, as the source sent it.
    struct Target {
        enum class Outcome { data, refused, unanswered, notOurs } outcome;
        QByteArray bytes;
    };
    // Converts the drop's selection to `target` (an atom name the drop offers) under the
    // drop's bound: `notOurs` when `drop` is not another program's drop under way, whose
    // data the toolkit then has at hand.
    Target readTarget(const QMimeData &drop, const QByteArray &target);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The toolkit's mapping of a drop's formats onto X targets, which the drop's QMimeData
// follows: the target read for `format` among the atom names a drop offers (none: not
// offered), and the bytes QMimeData::data gives for the target's `data`.
namespace x11drop {
std::optional<QByteArray> targetFor(const QString &format, const QList<QByteArray> &offered);
QByteArray formatBytes(const QString &format, const QByteArray &target, QByteArray data);
} // namespace x11drop

} // namespace pelmora

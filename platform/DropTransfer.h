#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class QMimeData;

namespace pelmora {

// Reading what another program drops. The source chooses how many formats it offers and
// whether it ever answers for them, so a drop is read under one bound for the whole drop:
// what has not come by then is left out, and the program goes on meanwhile.
class DropTransfer {
public:
    struct Read {
        // The formats that came, in the order asked, as QMimeData::data gives them.
        QList<std::pair<QString, QByteArray>> formats;
        // The formats the source did not answer for in time (or sent more of than a drop
        // may hold).
        QStringList unanswered;
    };

    virtual ~DropTransfer() = default;

    // The bytes of `formats` of `drop` (the data of a drop event, read during that event),
    // asked for one at a time in the order given. A format that the source refuses is left
    // out of both lists; one that the drop does not offer too.
    virtual Read read(const QMimeData &drop, const QStringList &formats) = 0;
};

} // namespace pelmora

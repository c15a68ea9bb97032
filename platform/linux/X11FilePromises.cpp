#include "platform/linux/X11FilePromises.h"

#include "platform/linux/X11Support.h"

#include <QStringDecoder>
#include <QUrl>

#include <unistd.h>

namespace pelmora {

namespace {

struct PromiseAtoms {
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t textPlain = XCB_ATOM_NONE;
};

PromiseAtoms promiseAtoms(xcb_connection_t *c)
{
    static constexpr const char *kNames[] = {"XdndSelection", "XdndDirectSave0", "text/plain"};
    const QList<xcb_atom_t> atoms = x11::internAtoms(c, kNames);
    return {atoms[0], atoms[1], atoms[2]};
}

// The window that holds the drag selection: the one the source names in its enter message,
// and the one that carries the promise property.
xcb_window_t dragSourceWindow(xcb_connection_t *c, const PromiseAtoms &atoms)
{
    const auto owner = x11::take(c, &xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atoms.selection));
    return owner ? owner->owner : XCB_NONE;
}

QString localHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

} // namespace

std::optional<QString> X11FilePromises::promisedName(const QMimeData &drop)
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c || !isPromise(drop))
        return std::nullopt;
    const PromiseAtoms atoms = promiseAtoms(c);
    const xcb_window_t source = dragSourceWindow(c, atoms);
    if (source == XCB_NONE)
        return std::nullopt;
    const auto reply =
        x11::take(c, &xcb_get_property_reply,
                  xcb_get_property(c, false, source, atoms.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                  x11::OnError::drop);
    if (!reply || reply->format != 8)
        return std::nullopt;
    QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply.get())),
                     xcb_get_property_value_length(reply.get()));
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return std::nullopt;
    // The protocol leaves the encoding open: UTF-8 when it is valid, else Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(bytes);
    if (utf8.hasError())
        name = QString::fromLatin1(bytes);
    return name;
}

FilePromises::Answer X11FilePromises::requestFile(const QMimeData &drop, const QString &path)
{
    xcb_connection_t *c = x11::qtConnection();
    if (!c || !isPromise(drop))
        return Answer::failed;
    const PromiseAtoms atoms = promiseAtoms(c);
    const xcb_window_t source = dragSourceWindow(c, atoms);
    if (source == XCB_NONE)
        return Answer::failed;
    const QByteArray uri = "file://" + QUrl::toPercentEncoding(localHostName()) + QUrl::toPercentEncoding(path, "/");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, source, atoms.property, atoms.textPlain, 8, uint32_t(uri.size()),
                        uri.constData());
    // Handled by the server before the conversion, whichever connection asks for it.
    x11::roundTrip(c);
    QByteArray answer;
    const X11DropTransfer::Target read =
        m_transfer ? m_transfer->readTarget(drop, promiseFormat().toLatin1())
                   : X11DropTransfer::Target{X11DropTransfer::Target::Outcome::notOurs, {}};
    switch (read.outcome) {
    case X11DropTransfer::Target::Outcome::data:
        answer = read.bytes;
        break;
    case X11DropTransfer::Target::Outcome::unanswered:
        return Answer::noAnswer;
    case X11DropTransfer::Target::Outcome::refused:
        return Answer::failed;
    case X11DropTransfer::Target::Outcome::notOurs:
        // The toolkit converts the drag selection to the promise's target with the drop's
        // time and waits (a few seconds at most) for the answer.
        answer = drop.data(promiseFormat());
        break;
    }
    if (answer.startsWith('S'))
        return Answer::saved;
    if (answer.startsWith('F'))
        return Answer::fallBack;
    return Answer::failed;
}

} // namespace pelmora

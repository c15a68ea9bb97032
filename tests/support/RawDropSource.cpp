/*
 * Plays the source's side of an XDND drag over plain xcb. The constructor makes an input-only
 * window, interns the atoms and starts a thread running serve(), which from then on reads the
 * connection's events. The test's thread steers it through client messages to that same window,
 * _TEST_GO from dropOn() and _TEST_QUIT from the destructor, and reads the results under a mutex.
 * After _TEST_GO the thread takes the selection, sends enter and position, drops when a status
 * accepts, and answers selection requests as each offer says.
 */
#include "tests/support/RawDropSource.h"

#include "platform/linux/X11Support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QString>

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kIncrPiece = 16 * 1024;

} // namespace

struct RawDropSource::Private {
    xcb_connection_t *c = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    QList<Offer> offers;
    std::map<QByteArray, xcb_atom_t> atoms;
    std::vector<xcb_atom_t> types;
    std::thread thread;

    // The fields from here to `at` are shared by the test's thread and the serving thread. The
    // mutex is not recursive, so log() must not be called while it is held.
    mutable std::mutex lock;
    QStringList events;
    bool finished = false;
    QByteArray promisedUri;
    xcb_window_t target = XCB_NONE;
    QPoint at;

    // Used by the serving thread alone, as is `incrs`. Nothing resets `dropped`, so one object
    // makes one drop and later statuses are ignored.
    bool dropped = false;
    xcb_timestamp_t dropTime = XCB_CURRENT_TIME;
    // INCR transfers under way: requestor and property -> the offer's bytes and how far.
    struct Incr {
        QByteArray bytes;
        qsizetype sent = 0;
        xcb_atom_t type = XCB_NONE;
        bool ended = false;
    };
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Incr> incrs;

    // Adds to the map on a miss, without a lock. Both threads call it, so a name used after the
    // constructor must be interned there first; then each lookup only reads.
    xcb_atom_t atom(const char *name)
    {
        auto found = atoms.find(name);
        if (found != atoms.end())
            return found->second;
        const xcb_atom_t a = pelmora::x11::internAtom(c, name);
        atoms[name] = a;
        return a;
    }

    void log(const QString &line)
    {
        std::lock_guard guard(lock);
        events.append(line);
    }

    // With a mask of 0 the server delivers the event to the client that created `to`. That is how
    // a message to our own window wakes serve().
    void sendMessage(xcb_window_t to, const char *type, std::array<uint32_t, 5> data, uint32_t mask = 0)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = to;
        message.type = atom(type);
        std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
        xcb_send_event(c, 0, to, mask, reinterpret_cast<const char *>(&message));
        xcb_flush(c);
    }

    // The server's time now, from a property change on our window.
    xcb_timestamp_t serverTime()
    {
        // Appending zero bytes leaves the property as it was but still raises a PropertyNotify,
        // which carries the server's timestamp. The window must have selected property changes, or
        // the loop below would wait for nothing.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c);
        for (;;) {
            pelmora::x11::Reply<xcb_generic_event_t> event(xcb_wait_for_event(c));
            if (!event)
                return XCB_CURRENT_TIME;
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
                if (notify->window == window && notify->atom == XCB_ATOM_WM_NAME)
                    return notify->time;
            }
        }
    }

    void sendPosition()
    {
        std::lock_guard guard(lock);
        // XDND packs the root position into one word, x in the high half: 100,50 becomes (100 <<
        // 16) | 50 = 6553650.
        sendMessage(target, "XdndPosition",
                    {window, 0, (uint32_t(at.x()) << 16) | uint32_t(at.y()), XCB_CURRENT_TIME, atom("XdndActionCopy")});
    }

    void start()
    {
        // The selection is owned before the target hears of the drag, since it may ask for data as
        // soon as it has the enter message.
        xcb_set_selection_owner(c, window, atom("XdndSelection"), XCB_CURRENT_TIME);
        xcb_window_t to;
        {
            std::lock_guard guard(lock);
            to = target;
        }
        const bool many = types.size() > 3;
        // The top byte is the protocol version, 5, and bit 0 says that the types must be read from
        // XdndTypeList. The message has room for three types: with two offers the word is
        // 0x05000000 and both atoms follow, with four it is 0x05000001 and the slots stay 0.
        std::array<uint32_t, 5> enter{window, (5u << 24) | (many ? 1u : 0u), 0, 0, 0};
        for (size_t i = 0; !many && i < types.size(); ++i)
            enter[2 + i] = types[i];
        sendMessage(to, "XdndEnter", enter);
        sendPosition();
    }

    void reply(const xcb_selection_request_event_t &request, bool given)
    {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        // A property of None tells the requestor that the conversion was refused.
        notify.property = given ? request.property : xcb_atom_t(XCB_NONE);
        xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
        xcb_flush(c);
    }

    QByteArray property(xcb_window_t on, xcb_atom_t name)
    {
        // The length counts 32-bit units, so at most 16384 bytes are read.
        const auto value = pelmora::x11::take(c, &xcb_get_property_reply,
                                              xcb_get_property(c, false, on, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096));
        return value ? QByteArray(static_cast<const char *>(xcb_get_property_value(value.get())),
                                  xcb_get_property_value_length(value.get()))
                     : QByteArray();
    }

    void answer(const xcb_selection_request_event_t &request)
    {
        // When two offers name the same target, the first one answers.
        const auto offer = std::find_if(offers.begin(), offers.end(),
                                        [&](const Offer &o) { return atom(o.target.constData()) == request.target; });
        log(QStringLiteral("request %1 %2")
                .arg(offer == offers.end() ? QStringLiteral("?") : QString::fromLatin1(offer->target))
                .arg(request.time));
        if (offer == offers.end()) {
            reply(request, false);
            return;
        }
        // Read before the answer is chosen, so the URI is kept even when the offer then refuses or
        // stays silent.
        if (offer->target == "XdndDirectSave0") {
            std::lock_guard guard(lock);
            promisedUri = property(window, atom("XdndDirectSave0"));
        }
        switch (offer->answer) {
        // The request is logged but gets no notify, so the requestor is left waiting.
        case Answer::never:
            return;
        case Answer::refuse:
            reply(request, false);
            return;
        case Answer::data:
            // The data is written before the notify is sent; the requestor may read the property
            // as soon as it is told.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                                uint32_t(offer->bytes.size()), offer->bytes.constData());
            reply(request, true);
            return;
        case Answer::incr: {
            // Told of the requestor's deletions, each of which asks for the next piece.
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Selected before the INCR property is written, otherwise the requestor's first
            // deletion could be missed and the transfer would never begin.
            xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
            incrs[{request.requestor, request.property}] = Incr{offer->bytes, 0, request.target};
            const auto size = uint32_t(offer->bytes.size());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, atom("INCR"), 32, 1,
                                &size);
            reply(request, true);
            return;
        }
        }
    }

    // Sends one piece for each deletion by the requestor. 40000 bytes go out as 16384, 16384 and
    // 7232, then an empty piece marks the end; the deletion of that one removes the entry. An
    // offer without bytes starts with the empty piece.
    void nextPiece(const xcb_property_notify_event_t &notify)
    {
        const auto found = incrs.find({notify.window, notify.atom});
        // Our own writes raise notifies here too, with the state NEW_VALUE; only a deletion asks
        // for more.
        if (found == incrs.end() || notify.state != XCB_PROPERTY_DELETE)
            return;
        Incr &incr = found->second;
        if (incr.ended) {
            incrs.erase(found);
            return;
        }
        const QByteArray piece = incr.bytes.mid(incr.sent, kIncrPiece);
        incr.sent += piece.size();
        incr.ended = piece.isEmpty();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify.window, notify.atom, incr.type, 8, uint32_t(piece.size()),
                            piece.constData());
        xcb_flush(c);
    }

    void serve()
    {
        while (xcb_generic_event_t *raw = xcb_wait_for_event(c)) {
            pelmora::x11::Reply<xcb_generic_event_t> event(raw);
            // The high bit marks events made by SendEvent, as client messages are: 161 & 0x7f
            // gives 33, XCB_CLIENT_MESSAGE.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                answer(*reinterpret_cast<xcb_selection_request_event_t *>(event.get()));
            } else if (type == XCB_PROPERTY_NOTIFY) {
                nextPiece(*reinterpret_cast<xcb_property_notify_event_t *>(event.get()));
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event.get());
                const uint32_t *data = message->data.data32;
                if (message->type == atom("_TEST_QUIT")) {
                    return;
                } else if (message->type == atom("_TEST_GO")) {
                    start();
                } else if (message->type == atom("XdndStatus") && !dropped) {
                    if (data[1] & 1) {
                        dropped = true;
                        dropTime = serverTime();
                        // Logged before the drop is sent, so it precedes the requests that the
                        // drop causes, and with the same time that the target receives.
                        log(QStringLiteral("drop %1").arg(dropTime));
                        sendMessage(target, "XdndDrop", {window, 0, dropTime, 0, 0});
                    } else {
                        // Not accepted yet: the position is sent again after a short pause, and
                        // the next status decides anew.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        sendPosition();
                    }
                } else if (message->type == atom("XdndFinished")) {
                    // Logged before the flag is set, so whoever sees isFinished() also finds the
                    // line in events().
                    log(QStringLiteral("finished"));
                    std::lock_guard guard(lock);
                    finished = true;
                }
            }
        }
    }
};

RawDropSource::RawDropSource(const QString &display, QList<Offer> offers) : d(std::make_unique<Private>())
{
    d->c = pelmora::x11::openConnection(display);
    // Without a connection no thread is started; ok() then returns false and the destructor has
    // nothing to undo.
    if (!d->c)
        return;
    d->offers = std::move(offers);
    d->root = xcb_setup_roots_iterator(xcb_get_setup(d->c)).data->root;
    d->window = xcb_generate_id(d->c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(d->c, XCB_COPY_FROM_PARENT, d->window, d->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    for (const Offer &offer : std::as_const(d->offers))
        d->types.push_back(d->atom(offer.target.constData()));
    for (const char *name : {"XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
                             "XdndActionCopy", "XdndDirectSave0", "INCR", "_TEST_GO",
                             "_TEST_QUIT"})
        d->atom(name);
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, d->window, d->atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                        uint32_t(d->types.size()), d->types.data());
    pelmora::x11::roundTrip(d->c);
    // Started last, because serve() uses the window, the offers and the atoms without waiting for
    // them.
    d->thread = std::thread([this] { d->serve(); });
}

RawDropSource::~RawDropSource()
{
    if (!d->c)
        return;
    // The message wakes the thread from its blocking wait. It must be joined before the connection
    // it reads is closed.
    d->sendMessage(d->window, "_TEST_QUIT", {0, 0, 0, 0, 0});
    d->thread.join();
    xcb_disconnect(d->c);
}

bool RawDropSource::ok() const
{
    return d->c && !xcb_connection_has_error(d->c);
}

// Needs ok() to hold. The target is stored before the message goes out, so that start() finds it.
void RawDropSource::dropOn(xcb_window_t target, QPoint rootPosition)
{
    {
        std::lock_guard guard(d->lock);
        d->target = target;
        d->at = rootPosition;
    }
    d->sendMessage(d->window, "_TEST_GO", {0, 0, 0, 0, 0});
}

QStringList RawDropSource::events() const
{
    std::lock_guard guard(d->lock);
    return d->events;
}

int RawDropSource::requests() const
{
    std::lock_guard guard(d->lock);
    return int(d->events.filter(QStringLiteral("request ")).size());
}

bool RawDropSource::isFinished() const
{
    std::lock_guard guard(d->lock);
    return d->finished;
}

// Runs this thread's event loop between checks, so a target window living on it can read the drop.
// The mutex is released each time, which lets the serving thread set the flag.
bool RawDropSource::waitUntilFinished() const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120'000) {
        {
            std::lock_guard guard(d->lock);
            if (d->finished)
                return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return false;
}

QByteArray RawDropSource::promisedUri() const
{
    std::lock_guard guard(d->lock);
    return d->promisedUri;
}

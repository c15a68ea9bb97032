#include "platform/linux/X11DropTransfer.h"

#include "platform/Diagnostics.h"
#include "platform/UniqueFd.h"
#include "platform/linux/X11Support.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace pelmora {

namespace x11drop {

std::optional<QByteArray> targetFor(const QString &format, const QList<QByteArray> &offered)
{
    const auto offers = [&](const char *name) { return offered.contains(QByteArray(name)); };
    if (format == u"text/plain") {
        for (const char *name : {"UTF8_STRING", "STRING", "TEXT"})
            if (offers(name))
                return QByteArray(name);
    }
    if (format == u"text/uri-list") {
        for (const char *name : {"text/uri-list", "text/x-moz-url"})
            if (offers(name))
                return QByteArray(name);
    }
    // Pixmaps (image/ppm) would have to be fetched from the server: not read.
    if (format == u"image/ppm")
        return std::nullopt;
    const QByteArray name = format.toLatin1();
    if (offered.contains(name))
        return name;
    return std::nullopt;
}

QByteArray formatBytes(const QString &format, const QByteArray &target, QByteArray data)
{
    if (format == u"text/plain") {
        if (data.endsWith('\0'))
            data.chop(1);
        if (target == "UTF8_STRING")
            return QString::fromUtf8(data).toUtf8();
        if (target == "STRING" || target == "TEXT")
            return QString::fromLatin1(data).toUtf8();
    }
    // Browsers send URLs and HTML as UTF-16, with or without a byte-order mark.
    if ((format == u"text/html" || format == u"text/uri-list") && data.size() > 1) {
        const auto byte0 = quint8(data.at(0));
        const auto byte1 = quint8(data.at(1));
        if ((byte0 == 0xff && byte1 == 0xfe) || (byte0 == 0xfe && byte1 == 0xff) || (byte0 != 0 && byte1 == 0)
            || (byte0 == 0 && byte1 != 0)) {
            const QString text =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), data.size() / 2);
            if (format == u"text/html")
                return text.toUtf8();
            QByteArray list;
            for (const QStringView line : QStringView(text).split(u'\n')) {
                const QUrl url(line.trimmed().toString());
                if (!url.isValid())
                    continue;
                // text/x-moz-url is a URL, then its title: the URL alone.
                if (target == "text/x-moz-url")
                    return url.toEncoded();
                list += url.toEncoded() + "\r\n";
            }
            return list;
        }
        if (data.endsWith('\0'))
            data.chop(1);
    }
    QByteArray name = target;
    if (target == "UTF8_STRING" || target == "STRING" || target == "TEXT")
        name = "text/plain";
    else if (target == "text/x-moz-url")
        name = "text/uri-list";
    return name == format.toLatin1() ? data : QByteArray();
}

} // namespace x11drop

namespace {

using SteadyClock = std::chrono::steady_clock;

enum class TargetOutcome { data, refused, unanswered, tooLarge };

// One drop's conversions, done on a thread and a connection of their own.
struct TransferJob {
    QByteArray display;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    QList<QByteArray> targets;
    SteadyClock::time_point deadline;
    qsizetype maxBytes = 0;

    std::vector<TargetOutcome> outcomes;
    std::vector<QByteArray> data;

    std::atomic<bool> cancelled{false};
    UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    void cancel()
    {
        cancelled = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
    }
};

class Transfers {
public:
    explicit Transfers(TransferJob &job) : m_job(job) {}
    ~Transfers()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    void run()
    {
        const qsizetype count = m_job.targets.size();
        m_job.outcomes.assign(size_t(count), TargetOutcome::unanswered);
        m_job.data.assign(size_t(count), QByteArray());
        if (!open())
            return;
        for (qsizetype i = 0; i < count && !m_job.cancelled; ++i) {
            const SteadyClock::time_point now = SteadyClock::now();
            if (now >= m_job.deadline)
                break;
            // Each target may wait its share of what is left for an answer: one that never
            // answers leaves time for those after it. Once it answers, its transfer may run
            // to the end of the bound.
            const auto share = (m_job.deadline - now) / (count - i);
            const SteadyClock::time_point answerBy = now + std::max<SteadyClock::duration>(share, std::chrono::milliseconds(250));
            m_job.outcomes[size_t(i)] = convert(m_atoms[i], std::min(answerBy, m_job.deadline), &m_job.data[size_t(i)]);
        }
    }

private:
    bool open()
    {
        int screenNumber = 0;
        m_c = x11::openConnection(QString::fromLocal8Bit(m_job.display), &screenNumber);
        if (!m_c)
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;
        std::vector<const char *> names{"XdndSelection", "INCR"};
        for (const QByteArray &target : std::as_const(m_job.targets))
            names.push_back(target.constData());
        const QList<xcb_atom_t> atoms = x11::internAtoms(m_c, names, false, x11::OnError::drop);
        m_selection = atoms[0];
        m_incr = atoms[1];
        m_atoms = atoms.mid(2);
        m_window = xcb_generate_id(m_c);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screens.data->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        return !xcb_connection_has_error(m_c);
    }

    // The next event that `matches`, waiting until `until`; none when the time is up, the
    // job is cancelled or the connection broke.
    template<class Matches>
    x11::Reply<xcb_generic_event_t> waitFor(SteadyClock::time_point until, Matches matches)
    {
        for (;;) {
            // xcb may hold events read while it waited for a reply: those first.
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                x11::Reply<xcb_generic_event_t> owned(event);
                if (matches(event))
                    return owned;
            }
            if (m_job.cancelled || xcb_connection_has_error(m_c))
                return nullptr;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count();
            if (left <= 0)
                return nullptr;
            pollfd fds[] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_job.wake.get(), POLLIN, 0}};
            ::poll(fds, 2, int(std::min<qint64>(left, 60'000)));
        }
    }

    bool isNewValue(const xcb_generic_event_t *event, xcb_atom_t property) const
    {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        return notify->window == m_window && notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
    }

    // The property's value, deleted once read whole; none when it holds more than `room`
    // bytes. Its type in `type`.
    std::optional<QByteArray> take(xcb_atom_t property, qsizetype room, xcb_atom_t *type)
    {
        const uint32_t words = uint32_t(std::clamp<qsizetype>(room / 4 + 1, 1, 0x3fffffff));
        const auto reply = x11::take(m_c, &xcb_get_property_reply,
                                     xcb_get_property(m_c, true, m_window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
                                     x11::OnError::drop);
        if (!reply)
            return std::nullopt;
        *type = reply->type;
        const qsizetype length = xcb_get_property_value_length(reply.get());
        if (reply->bytes_after > 0 || length > room) {
            xcb_delete_property(m_c, m_window, property);
            xcb_flush(m_c);
            return std::nullopt;
        }
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
    }

    TargetOutcome convert(xcb_atom_t target, SteadyClock::time_point answerBy, QByteArray *data)
    {
        // The target's own name is the property: a late answer for one target never lands
        // where the next is awaited.
        const xcb_atom_t property = target;
        xcb_delete_property(m_c, m_window, property);
        xcb_convert_selection(m_c, m_window, m_selection, target, property, m_job.time);
        xcb_flush(m_c);
        const auto answer = waitFor(answerBy, [&](const xcb_generic_event_t *event) {
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            return notify->requestor == m_window && notify->selection == m_selection && notify->target == target;
        });
        if (!answer)
            return TargetOutcome::unanswered;
        if (reinterpret_cast<const xcb_selection_notify_event_t *>(answer.get())->property == XCB_NONE)
            return TargetOutcome::refused;

        xcb_atom_t type = XCB_NONE;
        const qsizetype room = m_job.maxBytes - m_taken;
        std::optional<QByteArray> value = take(property, room, &type);
        if (!value)
            return TargetOutcome::tooLarge;
        if (type != m_incr) {
            m_taken += value->size();
            *data = std::move(*value);
            return TargetOutcome::data;
        }
        // INCR: the value was the size; deleting it asked for the first piece, and each piece
        // read (and so deleted) asks for the next, until an empty one.
        xcb_flush(m_c);
        QByteArray whole;
        for (;;) {
            if (!waitFor(m_job.deadline, [&](const xcb_generic_event_t *event) { return isNewValue(event, property); }))
                return TargetOutcome::unanswered;
            std::optional<QByteArray> piece = take(property, room - whole.size(), &type);
            if (!piece)
                return TargetOutcome::tooLarge;
            xcb_flush(m_c);
            if (piece->isEmpty())
                break;
            whole += *piece;
        }
        m_taken += whole.size();
        *data = std::move(whole);
        return TargetOutcome::data;
    }

    TransferJob &m_job;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    QList<xcb_atom_t> m_atoms;
    qsizetype m_taken = 0;
};

} // namespace

struct X11DropTransfer::Private : QAbstractNativeEventFilter {
    Limits limits;
    xcb_connection_t *c = nullptr;
    xcb_atom_t enterAtom = XCB_NONE;
    xcb_atom_t dropAtom = XCB_NONE;
    xcb_atom_t typeListAtom = XCB_NONE;

    // The drag that entered last: its source, and the types its enter message names (all of
    // them, or none when the source's XdndTypeList holds them).
    struct Enter {
        xcb_window_t source = XCB_NONE;
        bool typeList = false;
        QList<xcb_atom_t> types;
    };
    std::optional<Enter> enter;
    // The drop the toolkit is handing out at this moment: set by its message, gone with the
    // next event.
    struct Drop {
        Enter enter;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
    };
    std::optional<Drop> delivering;

    // The drop being read: its data object, the targets it offers, its bound and the bytes
    // it has brought.
    struct Session {
        const QMimeData *data = nullptr;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        QList<QByteArray> offered;
        SteadyClock::time_point deadline;
        qsizetype taken = 0;
    };
    std::optional<Session> session;
    bool reading = false;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        delivering.reset();
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *message32 = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (message32->format != 32)
            return false;
        const uint32_t *data = message32->data.data32;
        if (message32->type == enterAtom) {
            Enter e{data[0], (data[1] & 1) != 0, {}};
            if (!e.typeList)
                for (int i = 2; i < 5; ++i)
                    if (data[i] != XCB_NONE)
                        e.types.append(data[i]);
            enter = std::move(e);
        } else if (message32->type == dropAtom && enter && enter->source == data[0]) {
            delivering = Drop{*enter, data[2]};
        }
        return false;
    }

    // The atom names of `types`, asked for all at once.
    QList<QByteArray> namesOf(const QList<xcb_atom_t> &types) const
    {
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (const xcb_atom_t type : types)
            cookies.append(xcb_get_atom_name(c, type));
        QList<QByteArray> names;
        for (const xcb_get_atom_name_cookie_t cookie : std::as_const(cookies)) {
            const auto reply = x11::take(c, &xcb_get_atom_name_reply, cookie, x11::OnError::drop);
            if (reply)
                names.append(QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())));
        }
        return names;
    }

    // The session of `drop`: a new one when the toolkit is handing out another program's
    // drop right now, the one under way when `drop` is its data; none for a drop of this
    // program (the toolkit sends itself no messages for it).
    Session *sessionFor(const QMimeData &drop)
    {
        if (delivering) {
            Session s;
            s.data = &drop;
            s.time = delivering->time;
            s.deadline = SteadyClock::now() + limits.bound;
            QList<xcb_atom_t> types = delivering->enter.types;
            if (delivering->enter.typeList) {
                // The source's list: a request to the server, which answers at once.
                const auto reply = x11::take(c, &xcb_get_property_reply,
                                             xcb_get_property(c, false, delivering->enter.source, typeListAtom,
                                                              XCB_ATOM_ATOM, 0, 1024),
                                             x11::OnError::drop);
                if (reply && reply->format == 32) {
                    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
                    types = QList<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
                }
            }
            s.offered = namesOf(types);
            delivering.reset();
            session = std::move(s);
        }
        return session && session->data == &drop ? &*session : nullptr;
    }

    // Converts `targets` for the session, the event loop turning meanwhile (input held
    // back). A quit ends the wait at once.
    void transfer(Session &s, TransferJob &job)
    {
        job.display = qgetenv("DISPLAY");
        job.time = s.time;
        job.deadline = s.deadline;
        job.maxBytes = limits.maxBytes - s.taken;
        reading = true;
        QEventLoop loop;
        std::thread worker([&job, &loop] {
            Transfers(job).run();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // The worker ends by the bound on its own; this is only a backstop.
        QTimer backstop;
        backstop.setSingleShot(true);
        QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
        backstop.start(std::chrono::ceil<std::chrono::milliseconds>(s.deadline - SteadyClock::now())
                       + std::chrono::seconds(1));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        job.cancel();
        worker.join();
        reading = false;
        for (size_t i = 0; i < job.outcomes.size(); ++i)
            if (job.outcomes[i] == TargetOutcome::data)
                s.taken += job.data[i].size();
    }
};

X11DropTransfer::X11DropTransfer() : X11DropTransfer(Limits()) {}

X11DropTransfer::X11DropTransfer(Limits limits) : d(std::make_unique<Private>())
{
    d->limits = limits;
    d->c = x11::qtConnection();
    if (!d->c)
        return;
    static constexpr const char *kNames[] = {"XdndEnter", "XdndDrop", "XdndTypeList"};
    const QList<xcb_atom_t> atoms = x11::internAtoms(d->c, kNames);
    d->enterAtom = atoms[0];
    d->dropAtom = atoms[1];
    d->typeListAtom = atoms[2];
    QCoreApplication::instance()->installNativeEventFilter(d.get());
}

X11DropTransfer::~X11DropTransfer()
{
    if (d->c && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(d.get());
}

DropTransfer::Read X11DropTransfer::read(const QMimeData &drop, const QStringList &formats)
{
    Read read;
    Private::Session *s = d->c ? d->sessionFor(drop) : nullptr;
    if (!s) {
        for (const QString &format : formats)
            read.formats.append({format, drop.data(format)});
        return read;
    }
    // A drop that comes while another is read waits for nothing: it brings nothing.
    if (d->reading) {
        read.unanswered = formats;
        return read;
    }
    QStringList asked;
    TransferJob job;
    for (const QString &format : formats) {
        if (const std::optional<QByteArray> target = x11drop::targetFor(format, s->offered)) {
            asked.append(format);
            job.targets.append(*target);
        }
    }
    if (asked.isEmpty())
        return read;
    d->transfer(*s, job);
    bool tooLarge = false;
    for (qsizetype i = 0; i < asked.size(); ++i) {
        switch (job.outcomes[size_t(i)]) {
        case TargetOutcome::data:
            read.formats.append(
                {asked[i], x11drop::formatBytes(asked[i], job.targets[i], std::move(job.data[size_t(i)]))});
            break;
        case TargetOutcome::tooLarge:
            tooLarge = true;
            [[fallthrough]];
        case TargetOutcome::unanswered:
            read.unanswered.append(asked[i]);
            break;
        case TargetOutcome::refused:
            break;
        }
    }
    if (tooLarge)
        diag::warning(QStringLiteral("A drop brought more than %1 MiB: what did not fit was left out")
                          .arg(d->limits.maxBytes >> 20));
    return read;
}

X11DropTransfer::Target X11DropTransfer::readTarget(const QMimeData &drop, const QByteArray &target)
{
    Private::Session *s = d->c ? d->sessionFor(drop) : nullptr;
    if (!s)
        return {Target::Outcome::notOurs, {}};
    if (d->reading || !s->offered.contains(target))
        return {Target::Outcome::unanswered, {}};
    TransferJob job;
    job.targets = {target};
    d->transfer(*s, job);
    switch (job.outcomes.front()) {
    case TargetOutcome::data:
        return {Target::Outcome::data, std::move(job.data.front())};
    case TargetOutcome::refused:
        return {Target::Outcome::refused, {}};
    case TargetOutcome::unanswered:
    case TargetOutcome::tooLarge:
        break;
    }
    return {Target::Outcome::unanswered, {}};
}

} // namespace pelmora

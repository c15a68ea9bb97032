#include "platform/linux/X11DragMonitor.h"

#include "platform/Diagnostics.h"
#include "platform/linux/X11Support.h"

#include <QGuiApplication>
#include <QList>
#include <QPointF>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <optional>
#include <poll.h>

namespace pelmora {
namespace {

const QString kDragMonitorTag = QStringLiteral("DragMonitor");

// A drag source that has not answered by then is stuck; the pointer must not be.
constexpr auto kTargetsWait = std::chrono::milliseconds(200);
// While a drag is under way, the pointer is also looked at this often: a pointer that a
// program moves (a warp by a remote-control or automation tool) comes with no device motion.
constexpr auto kDragPollInterval = std::chrono::milliseconds(30);

// What a drag that the island accepts may carry: files and links, or text. A file that its
// source writes only once it is dropped (an archive manager's rows) comes as a promise alone.
constexpr const char *kDraggableTypes[] = {
    "text/uri-list", "text/x-moz-url", "_NETSCAPE_URL", "text/plain",     "text/plain;charset=utf-8",
    "UTF8_STRING",   "STRING",         "TEXT",          "XdndDirectSave0",
};

qreal primaryDevicePixelRatio()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 1;
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1;
}

uint8_t eventType(const xcb_generic_event_t *event)
{
    return event->response_type & 0x7f;
}

} // namespace

struct X11DragMonitor::Private {
    explicit Private(X11DragMonitor *monitor) : q(monitor) {}
    ~Private();

    bool connect(const QString &displayName);
    bool isAvailable() const { return connection && hasXfixes && hasXinput && !xcb_connection_has_error(connection); }
    void select(bool on);
    // The left button is always followed; the pointer's motion only while a drag is under way,
    // so that a pointer moving (or a button held) outside drags never wakes the program.
    void selectPointer(bool buttons, bool motion);
    void roundTrip();
    void readEvents();
    void handle(xcb_generic_event_t *event);
    void flushMotion();
    // Reports the pointer's place when it moved since the last report.
    void pollPointer();
    void refreshButtonMap();
    bool lostConnection();
    // Keeps an event that arrived while waiting for a reply, for the next turn.
    void defer(xcb_generic_event_t *event);
    // Round trips leave events in xcb's queue, where the socket notifier cannot see them.
    void deferQueuedEvents();

    bool hasDraggableContent();
    QList<xcb_atom_t> offeredTypes(xcb_window_t owner);
    std::optional<QList<xcb_atom_t>> waitForTargets();
    QList<xcb_atom_t> targetsReply(xcb_atom_t property);
    bool anyDraggable(const QList<xcb_atom_t> &types) const;

    X11DragMonitor *q;
    xcb_connection_t *connection = nullptr;
    QSocketNotifier *notifier = nullptr;
    xcb_window_t root = XCB_NONE;
    // Our own window: XFixes events are reported for it, and TARGETS are converted onto it.
    xcb_window_t window = XCB_NONE;
    uint8_t xfixesEvent = 0;
    uint8_t xinputOpcode = 0;
    bool hasXfixes = false;
    bool hasXinput = false;
    bool running = false;

    struct {
        xcb_atom_t xdndSelection = XCB_NONE;
        xcb_atom_t xdndTypeList = XCB_NONE;
        xcb_atom_t targets = XCB_NONE;
        // Conversions take turns, so that a late answer to the one before cannot
        // overwrite the answer to this one before it is read.
        xcb_atom_t properties[2] = {XCB_NONE, XCB_NONE};
        QList<xcb_atom_t> draggable;
    } atoms;

    // The logical button of each physical one: raw events report the physical button,
    // and a left-handed pointer map makes physical 3 the button that drags.
    QList<uint8_t> buttonMap;
    bool leftDown = false;
    bool motionPending = false;
    bool motionSelected = false;
    // Runs while the motion of a drag is followed.
    QTimer *dragPoll = nullptr;
    std::optional<QPoint> lastReported;

    int changeCount = 0;
    xcb_timestamp_t ownerTimestamp = XCB_CURRENT_TIME;

    // The answer for one drag. A TARGETS reply that comes after the wait gave up still
    // fills it in for the drag it was asked for (told apart by the request's time).
    int answeredCount = -1;
    bool answer = false;
    int conversionCount = -1;
    unsigned conversions = 0;
    xcb_timestamp_t conversionTime = XCB_CURRENT_TIME;

    std::deque<xcb_generic_event_t *> deferred;
    bool readScheduled = false;
};

X11DragMonitor::Private::~Private()
{
    for (xcb_generic_event_t *event : deferred)
        std::free(event);
    if (connection)
        xcb_disconnect(connection);
}

bool X11DragMonitor::Private::connect(const QString &displayName)
{
    int screenNumber = 0;
    connection = x11::openConnection(displayName, &screenNumber);
    if (!connection) {
        diag::failure(QStringLiteral("Cannot reach the X display %1; drags toward the island are not seen")
                          .arg(x11::displayNameForMessages(displayName)),
                      kDragMonitorTag);
        return false;
    }
    xcb_connection_t *c = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    root = screens.data->root;

    xcb_prefetch_extension_data(c, &xcb_xfixes_id);
    xcb_prefetch_extension_data(c, &xcb_input_id);

    constexpr size_t kOwnAtoms = 5;
    const char *names[kOwnAtoms + std::size(kDraggableTypes)] = {
        "XdndSelection", "XdndTypeList", "TARGETS", "_PELMORA_DRAG_TARGETS0", "_PELMORA_DRAG_TARGETS1"};
    std::copy(std::begin(kDraggableTypes), std::end(kDraggableTypes), names + kOwnAtoms);
    const QList<xcb_atom_t> interned = x11::internAtoms(c, names);
    atoms.xdndSelection = interned[0];
    atoms.xdndTypeList = interned[1];
    atoms.targets = interned[2];
    atoms.properties[0] = interned[3];
    atoms.properties[1] = interned[4];
    atoms.draggable = interned.sliced(kOwnAtoms);

    if (const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        xfixes && xfixes->present) {
        // XFixes answers nothing else until the client has told its version.
        const auto version = x11::take(c, &xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c, 5, 0));
        hasXfixes = version && version->major_version >= 1;
        xfixesEvent = xfixes->first_event;
    }
    if (const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(c, &xcb_input_id);
        xinput && xinput->present) {
        // 2.1 or later: raw events reach us even while a drag source grabs the pointer.
        const auto version = x11::take(c, &xcb_input_xi_query_version_reply, xcb_input_xi_query_version(c, 2, 2));
        hasXinput = version
            && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
        xinputOpcode = xinput->major_opcode;
    }
    if (!hasXfixes || !hasXinput)
        diag::failure(QStringLiteral("The X server lacks %1; drags toward the island are not seen")
                          .arg(hasXfixes ? QStringLiteral("XInput 2.1") : QStringLiteral("XFixes")),
                      kDragMonitorTag);

    window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    refreshButtonMap();
    xcb_flush(c);
    return true;
}

void X11DragMonitor::Private::select(bool on)
{
    xcb_xfixes_select_selection_input(connection, window, atoms.xdndSelection,
                                      on ? XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER : 0);
    selectPointer(on, false);
}

void X11DragMonitor::Private::selectPointer(bool buttons, bool motion)
{
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           (buttons ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE)
                    : 0u)
               | (motion ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0u)};
    xcb_input_xi_select_events(connection, root, 1, &mask.head);
    motionSelected = motion;
    if (motion) {
        lastReported.reset();
        dragPoll->start();
    } else {
        dragPoll->stop();
    }
    // Once this returns the server has the change: what follows is seen, or not.
    roundTrip();
}

void X11DragMonitor::Private::roundTrip()
{
    x11::roundTrip(connection);
    deferQueuedEvents();
}

void X11DragMonitor::Private::refreshButtonMap()
{
    const auto reply = x11::take(connection, &xcb_get_pointer_mapping_reply, xcb_get_pointer_mapping(connection));
    buttonMap.clear();
    if (reply) {
        const uint8_t *map = xcb_get_pointer_mapping_map(reply.get());
        buttonMap = QList<uint8_t>(map, map + xcb_get_pointer_mapping_map_length(reply.get()));
    }
}

bool X11DragMonitor::Private::lostConnection()
{
    if (!connection || !xcb_connection_has_error(connection))
        return false;
    if (notifier->isEnabled()) {
        // A dead connection stays readable; listening on would spin.
        notifier->setEnabled(false);
        dragPoll->stop();
        running = false;
        leftDown = false;
        diag::failure(QStringLiteral("Lost the X connection; drags toward the island are no longer seen"),
                      kDragMonitorTag);
    }
    return true;
}

void X11DragMonitor::Private::defer(xcb_generic_event_t *event)
{
    deferred.push_back(event);
    if (readScheduled)
        return;
    readScheduled = true;
    QMetaObject::invokeMethod(
        q,
        [this] {
            readScheduled = false;
            readEvents();
        },
        Qt::QueuedConnection);
}

void X11DragMonitor::Private::deferQueuedEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(connection))
        defer(event);
}

void X11DragMonitor::Private::readEvents()
{
    if (lostConnection())
        return;
    for (;;) {
        // Events a reply wait put aside come first, so that the order stays the server's.
        xcb_generic_event_t *event = nullptr;
        if (!deferred.empty()) {
            event = deferred.front();
            deferred.pop_front();
        } else {
            event = xcb_poll_for_event(connection);
        }
        if (!event) {
            if (!motionPending)
                break;
            // Its round trip may queue more events, which the socket no longer shows.
            flushMotion();
            continue;
        }
        handle(event);
        std::free(event);
    }
    lostConnection();
}

void X11DragMonitor::Private::flushMotion()
{
    motionPending = false;
    if (!running || !leftDown)
        return;
    // Raw events carry no position; one query stands for the motions read together.
    const auto pointer = x11::take(connection, &xcb_query_pointer_reply, xcb_query_pointer(connection, root));
    if (!pointer)
        return;
    const QPoint position = (QPointF(pointer->root_x, pointer->root_y) / primaryDevicePixelRatio()).toPoint();
    lastReported = position;
    emit q->leftMouseDragged(position);
}

void X11DragMonitor::Private::pollPointer()
{
    if (lostConnection() || !running || !leftDown || !motionSelected)
        return;
    const auto pointer = x11::take(connection, &xcb_query_pointer_reply, xcb_query_pointer(connection, root));
    // The reply's wait may have queued events, which the socket no longer shows.
    deferQueuedEvents();
    if (!pointer)
        return;
    const QPoint position = (QPointF(pointer->root_x, pointer->root_y) / primaryDevicePixelRatio()).toPoint();
    if (position == lastReported)
        return;
    lastReported = position;
    emit q->leftMouseDragged(position);
}

void X11DragMonitor::Private::handle(xcb_generic_event_t *event)
{
    const uint8_t type = eventType(event);
    if (hasXfixes && type == xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
        // A source takes the selection as its drag begins; giving it up starts nothing.
        if (running && notify->selection == atoms.xdndSelection && notify->owner != XCB_NONE) {
            ++changeCount;
            ownerTimestamp = notify->selection_timestamp;
            // A drag under the held button: from now on its motion counts. Where the pointer
            // went before the server took the new selection is asked once, after it.
            if (leftDown && !motionSelected) {
                selectPointer(true, true);
                motionPending = true;
            }
        }
        return;
    }
    switch (type) {
    case XCB_SELECTION_NOTIFY: {
        // A TARGETS answer that came after the wait gave up.
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        if (notify->requestor != window || notify->target != atoms.targets)
            return;
        const QList<xcb_atom_t> types =
            notify->property == XCB_NONE ? QList<xcb_atom_t>() : targetsReply(notify->property);
        if (conversionCount == changeCount && notify->time == conversionTime) {
            answeredCount = changeCount;
            answer = anyDraggable(types);
            conversionCount = -1;
        }
        return;
    }
    case XCB_MAPPING_NOTIFY:
        if (reinterpret_cast<xcb_mapping_notify_event_t *>(event)->request == XCB_MAPPING_POINTER)
            refreshButtonMap();
        return;
    case XCB_GE_GENERIC:
        break;
    default:
        return;
    }

    const auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
    if (!hasXinput || generic->extension != xinputOpcode || !running)
        return;
    switch (generic->event_type) {
    case XCB_INPUT_RAW_MOTION:
        if (leftDown)
            motionPending = true;
        return;
    case XCB_INPUT_RAW_BUTTON_PRESS:
    case XCB_INPUT_RAW_BUTTON_RELEASE: {
        const uint32_t physical = reinterpret_cast<xcb_input_raw_button_press_event_t *>(event)->detail;
        const uint32_t logical =
            physical >= 1 && physical <= uint32_t(buttonMap.size()) ? buttonMap[physical - 1] : physical;
        if (logical != 1)
            return;
        // The drag's last position goes out before the button changes.
        if (motionPending)
            flushMotion();
        if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            leftDown = true;
            emit q->leftMouseDown();
        } else if (leftDown) {
            leftDown = false;
            if (motionSelected)
                selectPointer(true, false);
            emit q->leftMouseUp();
        }
        return;
    }
    default:
        return;
    }
}

bool X11DragMonitor::Private::hasDraggableContent()
{
    if (!connection || xcb_connection_has_error(connection))
        return false;
    if (answeredCount == changeCount)
        return answer;
    answeredCount = changeCount;
    answer = false;

    const auto owner = x11::take(connection, &xcb_get_selection_owner_reply,
                                 xcb_get_selection_owner(connection, atoms.xdndSelection));
    QList<xcb_atom_t> types;
    if (owner && owner->owner != XCB_NONE) {
        // A source offering more than three types lists them all on its window.
        types = offeredTypes(owner->owner);
        if (types.isEmpty())
            types = waitForTargets().value_or(QList<xcb_atom_t>());
    }
    deferQueuedEvents();
    answer = anyDraggable(types);
    return answer;
}

QList<xcb_atom_t> X11DragMonitor::Private::offeredTypes(xcb_window_t owner)
{
    const auto reply = x11::take(connection, &xcb_get_property_reply,
                                 xcb_get_property(connection, 0, owner, atoms.xdndTypeList, XCB_ATOM_ATOM, 0, 1024));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return {};
    const auto *list = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    return QList<xcb_atom_t>(list, list + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<QList<xcb_atom_t>> X11DragMonitor::Private::waitForTargets()
{
    conversionCount = changeCount;
    conversionTime = ownerTimestamp;
    xcb_convert_selection(connection, window, atoms.xdndSelection, atoms.targets,
                          atoms.properties[conversions++ % 2], conversionTime);
    xcb_flush(connection);

    const auto deadline = std::chrono::steady_clock::now() + kTargetsWait;
    while (!xcb_connection_has_error(connection)) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
            if (eventType(event) != XCB_SELECTION_NOTIFY || notify->requestor != window
                || notify->target != atoms.targets || notify->time != conversionTime) {
                // Pointer events and the like keep their turn for the event loop.
                defer(event);
                continue;
            }
            const xcb_atom_t property = notify->property;
            std::free(event);
            conversionCount = -1;
            return property == XCB_NONE ? QList<xcb_atom_t>() : targetsReply(property);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) < 0 && errno != EINTR)
            break;
    }
    return std::nullopt;
}

QList<xcb_atom_t> X11DragMonitor::Private::targetsReply(xcb_atom_t property)
{
    const auto reply =
        x11::take(connection, &xcb_get_property_reply,
                  xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024));
    if (!reply || reply->format != 32)
        return {};
    const auto *list = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    return QList<xcb_atom_t>(list, list + xcb_get_property_value_length(reply.get()) / 4);
}

bool X11DragMonitor::Private::anyDraggable(const QList<xcb_atom_t> &types) const
{
    return std::any_of(types.begin(), types.end(),
                       [&](xcb_atom_t type) { return type != XCB_ATOM_NONE && atoms.draggable.contains(type); });
}

// ---------------------------------------------------------------------------------------

X11DragMonitor::X11DragMonitor(const QString &displayName, QObject *parent)
    : DragMonitor(parent), d(std::make_unique<Private>(this))
{
    if (!d->connect(displayName))
        return;
    d->notifier = new QSocketNotifier(xcb_get_file_descriptor(d->connection), QSocketNotifier::Read, this);
    QObject::connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->readEvents(); });
    d->dragPoll = new QTimer(this);
    d->dragPoll->setInterval(kDragPollInterval);
    QObject::connect(d->dragPoll, &QTimer::timeout, this, [this] { d->pollPointer(); });
}

X11DragMonitor::~X11DragMonitor() = default;

bool X11DragMonitor::isAvailable() const
{
    return d->isAvailable();
}

void X11DragMonitor::start()
{
    if (d->running || !d->isAvailable())
        return;
    d->running = true;
    d->leftDown = false;
    d->motionPending = false;
    // Nothing was counted while stopped, so an old answer could pass for a new drag.
    d->answeredCount = -1;
    d->select(true);
}

void X11DragMonitor::stop()
{
    if (!d->running)
        return;
    d->running = false;
    d->leftDown = false;
    d->motionPending = false;
    // Events sent before the server saw the change are dropped here, instead of
    // surfacing after a restart.
    d->select(false);
    d->readEvents();
}

bool X11DragMonitor::isRunning() const
{
    return d->running;
}

int X11DragMonitor::dragChangeCount() const
{
    return d->changeCount;
}

bool X11DragMonitor::hasDraggableContent() const
{
    return d->hasDraggableContent();
}

} // namespace pelmora

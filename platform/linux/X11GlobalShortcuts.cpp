/*
 * Takes keys for the whole X display by passive grabs on its root windows and reports presses as
 * signals. Shortcuts are grabbed with exact modifiers, once per state of the locks; keys are
 * grabbed with any modifiers, less an exception. Both go through grab(), which finds the key
 * codes, checks them against our own grabs and then asks the server. The connection is opened at
 * the first need, and the two maps hold entries only while it lives. Presses reach handle()
 * through readEvents(), which also has to be scheduled after round trips. A keyboard change sends
 * all grabs through regrabAll(), and names that cannot be kept are reported by lost().
 */
#include "platform/linux/X11GlobalShortcuts.h"

#include "platform/Diagnostics.h"
#include "platform/linux/X11Support.h"

#include <QKeySequence>
#include <QPointer>
#include <QSocketNotifier>

#include <xcb/xcb_keysyms.h>

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/XF86keysym.h>
#include <X11/keysymdef.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace pelmora {
namespace {

const QString kGlobalShortcutsTag = QStringLiteral("GlobalShortcuts");

// Gives the keysym a Qt key is looked up by. No value means that the key cannot be grabbed, which
// callers report as a refusal, or as absence in keyboardHasKey().
std::optional<uint32_t> keysymFor(int key)
{
    switch (key) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backtab: return XK_ISO_Left_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_SysReq: return XK_Sys_Req;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Page_Up;
    case Qt::Key_PageDown: return XK_Page_Down;
    case Qt::Key_Menu: return XK_Menu;
    case Qt::Key_VolumeDown: return XF86XK_AudioLowerVolume;
    case Qt::Key_VolumeMute: return XF86XK_AudioMute;
    case Qt::Key_VolumeUp: return XF86XK_AudioRaiseVolume;
    case Qt::Key_MicMute: return XF86XK_AudioMicMute;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause: return XF86XK_AudioPlay;
    case Qt::Key_MediaPause: return XF86XK_AudioPause;
    case Qt::Key_MediaStop: return XF86XK_AudioStop;
    case Qt::Key_MediaPrevious: return XF86XK_AudioPrev;
    case Qt::Key_MediaNext: return XF86XK_AudioNext;
    case Qt::Key_MonBrightnessUp: return XF86XK_MonBrightnessUp;
    case Qt::Key_MonBrightnessDown: return XF86XK_MonBrightnessDown;
    case Qt::Key_KeyboardLightOnOff: return XF86XK_KbdLightOnOff;
    case Qt::Key_KeyboardBrightnessUp: return XF86XK_KbdBrightnessUp;
    case Qt::Key_KeyboardBrightnessDown: return XF86XK_KbdBrightnessDown;
    default: break;
    }
    // Both ranges run without gaps, so the distance carries over: F5 is 4 past F1 in Qt and XK_F1
    // + 4 in X.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    // Printable keys: Qt names the upper-case character, the key carries the lower-case
    // keysym; Latin-1 keysyms are the code points, the rest of Unicode is offset.
    if (key >= 0x20 && key < 0x01000000) {
        // Qt::Key_A is 0x41 and becomes 0x61, the keysym of "a". The Cyrillic letter U+0416
        // becomes U+0436, which is beyond Latin-1 and so gives 0x01000436.
        const char32_t c = QChar::toLower(char32_t(key));
        return c <= 0xff ? uint32_t(c) : 0x01000000u | uint32_t(c);
    }
    return std::nullopt;
}

uint16_t modifierMask(Qt::KeyboardModifiers modifiers)
{
    // Alt is taken to be Mod1 and Meta to be Mod4, the same pairs as in heldModifiers(). Other Qt
    // modifiers, such as the keypad one, leave no trace in the mask.
    uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// What the user held, from the state of a key event. The locks are not modifiers, and
// Mod3 and Mod5 (level shifts) have no Qt modifier.
Qt::KeyboardModifiers heldModifiers(uint16_t state)
{
    Qt::KeyboardModifiers modifiers;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= Qt::ShiftModifier;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= Qt::ControlModifier;
    if (state & XCB_MOD_MASK_1)
        modifiers |= Qt::AltModifier;
    if (state & XCB_MOD_MASK_4)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

QString describe(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::PortableText);
}

} // namespace

X11GlobalShortcuts::X11GlobalShortcuts(const QString &displayName, QObject *parent)
    : GlobalShortcuts(parent), m_displayName(displayName)
{
}

bool X11GlobalShortcuts::connectToDisplay()
{
    // There is one attempt in the life of the object. After a failure, or after a connection lost
    // later, this answers false at once and no second connection is opened.
    if (std::exchange(m_triedToConnect, true))
        return m_connection != nullptr;
    m_connection = x11::openConnection(m_displayName);
    if (!m_connection) {
        diag::failure(QStringLiteral("Cannot reach the X display %1; global shortcuts are off")
                          .arg(x11::displayNameForMessages(m_displayName)),
                      kGlobalShortcutsTag);
        return false;
    }
    // The keyboard is shared by all screens of the display, and so is the shortcut.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); it.rem; xcb_screen_next(&it))
        m_roots.append(it.data->root);
    // Needed by readNumLockMask() on the next line, which looks up the Num Lock key in this table.
    m_keySymbols = xcb_key_symbols_alloc(m_connection);
    readNumLockMask();

    // Reports new bytes on the socket only. Events that xcb has read already are covered by
    // scheduleRead().
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalShortcuts::readEvents);
    return true;
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    // Closing the connection releases its grabs.
    delete m_notifier;
    // The table was made for this connection, so it is freed while the connection is still open.
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11GlobalShortcuts::registerShortcut(const QString &name, QKeyCombination keys)
{
    const auto refuse = [&](const QString &why) {
        diag::failure(QStringLiteral("Cannot register the shortcut \"%1\" (%2): %3").arg(name, describe(keys), why),
                      kGlobalShortcutsTag);
        return false;
    };

    // Registering the same keys again leaves the grab alone, so there is no moment in which
    // another program could take them.
    if (const auto it = m_shortcuts.constFind(name); it != m_shortcuts.cend() && it->keys == keys)
        return true;
    // The old keys of this name are given up before the new ones are tried. When the new ones are
    // refused, the name is left with no shortcut at all.
    unregisterShortcut(name);
    if (!connectToDisplay())
        return refuse(QStringLiteral("no X display"));

    // The server does not refuse a client that grabs its own combination twice, so a clash between
    // two of our names has to be found here.
    for (auto it = m_shortcuts.cbegin(); it != m_shortcuts.cend(); ++it) {
        if (it->keys == keys)
            return refuse(QStringLiteral("the keys already belong to \"%1\"").arg(it.key()));
    }

    const std::optional<uint32_t> keysym = keysymFor(keys.key());
    if (!keysym)
        return refuse(QStringLiteral("the key has no X keysym"));
    // Not held yet: grab() fills in the key codes, the last field. Only a successful grab is
    // stored, so an entry in m_shortcuts stands for keys we hold.
    Grab shortcut{keys, *keysym, modifierMask(keys.keyboardModifiers()), false, 0, {}};
    QString why;
    if (!grab(shortcut, &why))
        return refuse(why);
    m_shortcuts.insert(name, shortcut);
    return true;
}

void X11GlobalShortcuts::unregisterShortcut(const QString &name)
{
    const auto it = m_shortcuts.constFind(name);
    if (it == m_shortcuts.cend())
        return;
    // A stored entry implies an open connection, since readEvents() empties both maps when it is
    // lost. No check of m_connection is needed.
    ungrab(*it);
    m_shortcuts.erase(it);
    roundTrip();
}

bool X11GlobalShortcuts::grabKey(const QString &name, Qt::Key key, Qt::KeyboardModifiers except)
{
    // The key alone, for messages and comparison; modifiers play a part only through the
    // exception.
    const QKeyCombination keys(key);
    const uint16_t exceptMask = modifierMask(except);
    const auto refuse = [&](const QString &why) {
        diag::failure(QStringLiteral("Cannot grab the key \"%1\" (%2): %3").arg(name, describe(keys), why),
                      kGlobalShortcutsTag);
        return false;
    };

    // The same key with another exception is changed in place. Releasing and grabbing it again
    // would leave it free for a moment, and a refusal would then lose it.
    if (const auto it = m_keys.find(name); it != m_keys.end() && it->keys == keys) {
        if (it->except == exceptMask)
            return true;
        QString why;
        if (!changeException(*it, exceptMask, &why))
            return refuse(why + QStringLiteral("; it stays taken as it was"));
        return true;
    }
    // As with shortcuts, a name that moves to another key gives up the old one first, whatever
    // becomes of the new one.
    releaseKey(name);
    if (!connectToDisplay())
        return refuse(QStringLiteral("no X display"));

    const std::optional<uint32_t> keysym = keysymFor(key);
    if (!keysym)
        return refuse(QStringLiteral("the key has no X keysym"));
    // The exact modifiers stay 0 and unused, because the flag after them asks for any modifiers;
    // modifierCombinations() then looks at the exception alone.
    Grab grabbed{keys, *keysym, 0, true, exceptMask, {}};
    QString why;
    if (!grab(grabbed, &why))
        return refuse(why);
    m_keys.insert(name, grabbed);
    return true;
}

// Asks about the current layout and grabs nothing, though it may open the connection. False also
// covers a missing display and a key without a keysym.
bool X11GlobalShortcuts::keyboardHasKey(Qt::Key key)
{
    if (!connectToDisplay())
        return false;
    const std::optional<uint32_t> keysym = keysymFor(key);
    if (!keysym)
        return false;
    x11::Reply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(m_keySymbols, *keysym));
    // The lookup may have fetched the keyboard mapping from the server and queued events while it
    // waited.
    scheduleRead();
    // The list ends with XCB_NO_SYMBOL, so a list that starts with it is empty; a null list means
    // that nothing was found.
    return keycodes && *keycodes.get() != XCB_NO_SYMBOL;
}

void X11GlobalShortcuts::releaseKey(const QString &name)
{
    const auto it = m_keys.constFind(name);
    if (it == m_keys.cend())
        return;
    ungrab(*it);
    m_keys.erase(it);
    roundTrip();
}

void X11GlobalShortcuts::roundTrip()
{
    // Once the server has answered, the keys let go of are free for whoever wants them next.
    x11::roundTrip(m_connection);
    scheduleRead();
}

bool X11GlobalShortcuts::grab(Grab &grab, QString *why)
{
    // On a keyboard change the grab comes back with its keysym unchanged, while its key codes may
    // have moved, so they are looked up from scratch.
    grab.keycodes.clear();
    x11::Reply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(m_keySymbols, grab.keysym));
    // One keysym can sit on several key codes, and all of them are grabbed. Repeats are dropped,
    // as they would only send the same requests twice.
    for (const xcb_keycode_t *k = keycodes.get(); k && *k != XCB_NO_SYMBOL; ++k) {
        if (!grab.keycodes.contains(*k))
            grab.keycodes.append(*k);
    }
    scheduleRead();
    if (grab.keycodes.isEmpty()) {
        *why = QStringLiteral("the keyboard has no such key");
        return false;
    }
    // This has to be our own check: the server lets a client override its own grabs, so the
    // earlier holder would lose its key without an error.
    if (const QString holder = keycodeHolder(grab); !holder.isEmpty()) {
        // A grab that owns nothing must not list key codes, since keycodeHolder() and handle()
        // take listed codes for held ones.
        grab.keycodes.clear();
        *why = QStringLiteral("the key already belongs to \"%1\"").arg(holder);
        return false;
    }

    return grabCombinations(grab.keycodes, modifierCombinations(grab), why);
}

bool X11GlobalShortcuts::grabCombinations(const QList<uint8_t> &keycodes, const QList<uint16_t> &combinations,
                                          QString *why)
{
    // All requests go out first and are checked afterwards. A shortcut on one key code and one
    // root window makes up to four; a key with Shift as its exception makes 128. An empty list of
    // combinations sends nothing and succeeds.
    QList<xcb_void_cookie_t> cookies;
    for (const uint32_t root : std::as_const(m_roots)) {
        for (const uint8_t keycode : keycodes) {
            for (const uint16_t modifiers : combinations)
                cookies.append(xcb_grab_key_checked(m_connection, 1, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                                    XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    // Every cookie is checked, even after a refusal, so that no error is left to turn up later as
    // an event. The first refusal gives the reason.
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        x11::Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (error && !refused) {
            refused = true;
            *why = error->error_code == XCB_ACCESS ? QStringLiteral("another program holds the keys")
                                                   : QStringLiteral("the X server refused the grab (error %1)")
                                                         .arg(error->error_code);
        }
    }
    // All or nothing: the combinations that were granted are given back too, otherwise a shortcut
    // could work with Num Lock off and fail with it on.
    if (refused) {
        // Ungrabbing what another client holds does not touch its grab.
        ungrabCombinations(keycodes, combinations);
        roundTrip();
    }
    return !refused;
}

void X11GlobalShortcuts::ungrab(const Grab &grab)
{
    // A key's grabs go with AnyModifier, whatever combinations a change of its exception
    // left it with.
    ungrabCombinations(grab.keycodes,
                       grab.anyModifiers ? QList<uint16_t>{uint16_t(XCB_MOD_MASK_ANY)} : modifierCombinations(grab));
}

void X11GlobalShortcuts::ungrabCombinations(const QList<uint8_t> &keycodes, const QList<uint16_t> &combinations)
{
    // Sent without checking or waiting. Whoever needs the keys to be free at the server must
    // follow this with a round trip.
    for (const uint32_t root : std::as_const(m_roots)) {
        for (const uint8_t keycode : keycodes) {
            for (const uint16_t modifiers : combinations)
                xcb_ungrab_key(m_connection, keycode, root, modifiers);
        }
    }
}

// Moves a held key from one exception to another by its difference only. From Shift (1) to Control
// (4), the 64 combinations with Shift but without Control are added, and the 64 with Control but
// without Shift are dropped. The 64 with neither stay grabbed throughout.
bool X11GlobalShortcuts::changeException(Grab &grab, uint16_t except, QString *why)
{
    QList<uint16_t> added, dropped;
    // The counter is wider than the eight modifier bits on purpose: a uint8_t could never exceed
    // 0xff and the loop would not end.
    for (uint16_t modifiers = 0; modifiers <= 0xff; ++modifiers) {
        const bool had = !(modifiers & grab.except), has = !(modifiers & except);
        if (has && !had)
            added.append(modifiers);
        else if (had && !has)
            dropped.append(modifiers);
    }
    // What is added first, so that a refusal leaves the key as it was.
    if (!grabCombinations(grab.keycodes, added, why))
        return false;
    // The server cuts a combination let go of out of a grab made with AnyModifier too.
    ungrabCombinations(grab.keycodes, dropped);
    // Recorded only once the server has the new state, because the next change computes its
    // difference from this value.
    grab.except = except;
    roundTrip();
    return true;
}

// The modifier masks to ask the server for. For shortcuts the result depends on m_numLockMask, so
// it names the combinations held only as long as that mask is the one they were grabbed with.
QList<uint16_t> X11GlobalShortcuts::modifierCombinations(const Grab &grab) const
{
    // Without an exception one request with AnyModifier stands for all 256 combinations.
    if (grab.anyModifiers && !grab.except)
        return {uint16_t(XCB_MOD_MASK_ANY)};
    if (grab.anyModifiers) {
        // Every combination of the eight modifier bits that holds none of the exception.
        QList<uint16_t> combinations;
        // An exception cannot be expressed in one grab, so the rest is listed one by one. Shift
        // and Control together (mask 5) leave 64 of the 256.
        for (uint16_t modifiers = 0; modifiers <= 0xff; ++modifiers) {
            if (!(modifiers & grab.except))
                combinations.append(modifiers);
        }
        return combinations;
    }
    // Control is 4, so with Num Lock on Mod2 (16) the lock states 0, 2, 16 and 18 become 4, 6, 20
    // and 22.
    QList<uint16_t> combinations = lockCombinations();
    for (uint16_t &modifiers : combinations)
        modifiers |= grab.modifiers;
    return combinations;
}

QString X11GlobalShortcuts::keycodeHolder(const Grab &grab) const
{
    // After a keyboard change the grab being checked is itself in one of the maps, so it must not
    // count as its own rival. Entries not grabbed again yet have no key codes and match nothing.
    const auto shares = [&](const Grab &other) {
        return &other != &grab
               && std::any_of(other.keycodes.cbegin(), other.keycodes.cend(),
                              [&](uint8_t k) { return grab.keycodes.contains(k); });
    };
    // Shortcuts on one key code with different modifiers get along; a key grabbed with any
    // modifiers gets along with nothing else on its key code.
    for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
        if (shares(*it))
            return it.key();
    }
    if (grab.anyModifiers) {
        for (auto it = m_shortcuts.cbegin(); it != m_shortcuts.cend(); ++it) {
            if (shares(*it))
                return it.key();
        }
    }
    // An empty name tells grab() that no grab of ours is in the way; other programs show up only
    // when the server refuses.
    return {};
}

QList<uint16_t> X11GlobalShortcuts::lockCombinations() const
{
    // The server compares modifiers exactly, locks included. A shortcut grabbed without these
    // variants would stop working as soon as Caps Lock or Num Lock is on.
    QList<uint16_t> combinations{0, XCB_MOD_MASK_LOCK};
    // When Num Lock is on no modifier, or shares the bit of Caps Lock, its variants would only
    // repeat the first two.
    if (m_numLockMask && m_numLockMask != XCB_MOD_MASK_LOCK)
        combinations << m_numLockMask << uint16_t(m_numLockMask | XCB_MOD_MASK_LOCK);
    return combinations;
}

void X11GlobalShortcuts::readNumLockMask()
{
    // Stays 0 when either lookup below fails, and grabs are then made for the Caps Lock states
    // alone.
    m_numLockMask = 0;
    const auto mapping =
        x11::take(m_connection, &xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(m_connection));
    x11::Reply<xcb_keycode_t> numLock(xcb_key_symbols_get_keycode(m_keySymbols, XK_Num_Lock));
    scheduleRead();
    if (!mapping || !numLock)
        return;
    // The table has eight rows, Shift, Lock, Control and Mod1 to Mod5, each with the same number
    // of key codes. With four per row, Mod2 is row 4 and takes entries 16 to 19; a match there
    // sets bit 4, which is 16.
    const xcb_keycode_t *modifierKeys = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t key = modifierKeys[modifier * perModifier + i];
            // Unused places in a row hold key code 0 and are skipped.
            for (const xcb_keycode_t *k = numLock.get(); key && *k != XCB_NO_SYMBOL; ++k) {
                if (*k == key)
                    m_numLockMask |= uint16_t(1u << modifier);
            }
        }
    }
}

void X11GlobalShortcuts::scheduleRead()
{
    // Round trips leave events in xcb's queue, where the socket notifier cannot see them.
    if (m_readScheduled)
        return;
    // Keeps it to one queued call, however many round trips a single operation makes.
    m_readScheduled = true;
    // Queued and not called directly, so that signals come from the event loop and never from
    // inside a call such as registerShortcut(), whose caller may not expect them.
    QMetaObject::invokeMethod(this, &X11GlobalShortcuts::readEvents, Qt::QueuedConnection);
}

void X11GlobalShortcuts::readEvents()
{
    // Cleared before any event is handled, because a keyboard change handled below makes round
    // trips and must be able to schedule the next read.
    m_readScheduled = false;
    if (!m_connection)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        x11::Reply<xcb_generic_event_t> owned(event);
        // False means that a receiver has deleted this object. Nothing of it may be touched any
        // more, not even to look for a further event.
        if (!handle(event))
            return;
    }
    if (xcb_connection_has_error(m_connection)) {
        diag::failure(QStringLiteral("Lost the X connection; global shortcuts are off"), kGlobalShortcutsTag);
        // The names are taken before the maps are emptied. All state is torn down before the first
        // lost() goes out, so a receiver that calls back finds no entries and no connection
        // instead of half of each.
        const QStringList names = m_shortcuts.keys() + m_keys.keys();
        m_notifier->setEnabled(false);
        m_shortcuts.clear();
        m_keys.clear();
        xcb_key_symbols_free(m_keySymbols);
        m_keySymbols = nullptr;
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        emitLost(names);
    }
}

bool X11GlobalShortcuts::emitLost(const QStringList &names)
{
    // A receiver may delete this object in answer to the signal, and the pointer turns null when
    // it does. The result tells the caller whether its members can still be used.
    QPointer<X11GlobalShortcuts> self(this);
    for (const QString &name : names) {
        emit lost(name);
        if (self.isNull())
            return false;
    }
    return true;
}

bool X11GlobalShortcuts::handle(const void *data)
{
    // The event is only read here; readEvents() owns it. A false result has the same meaning as in
    // emitLost().
    const auto *event = static_cast<const xcb_generic_event_t *>(data);
    // A synthetic event (SendEvent) is never a key the user pressed.
    if (event->response_type & 0x80)
        return true;
    switch (event->response_type) {
    case XCB_KEY_RELEASE: {
        const auto *release = static_cast<const xcb_key_release_event_t *>(data);
        // Kept for the next press: a release alone does not tell whether the key was let go of or
        // is repeating.
        m_releasedKeycode = release->detail;
        m_releasedTime = release->time;
        return true;
    }
    case XCB_KEY_PRESS: {
        const auto *press = static_cast<const xcb_key_press_event_t *>(data);
        // For a held key the server sends a release and a press with the same time stamp. A
        // release of code 38 at 5000 followed by a press of 38 at 5000 is a repeat; a press at
        // 5120 is a new one.
        const bool autoRepeat = press->detail == m_releasedKeycode && press->time == m_releasedTime;
        // The name is copied: a receiver may release it, and the next receiver still reads it.
        QPointer<X11GlobalShortcuts> self(this);
        // Keys come before shortcuts. keycodeHolder() keeps the two from sharing a key code, so at
        // most one of them can match.
        for (auto it = m_keys.cbegin(); it != m_keys.cend(); ++it) {
            if (it->keycodes.contains(press->detail)) {
                const QString name = it.key();
                emit keyPressed(name, heldModifiers(press->state), autoRepeat);
                // Returns at once, since the signal may have changed the map that the loop walks
                // over.
                return !self.isNull();
            }
        }
        if (autoRepeat)
            return true; // a held shortcut is one key-down
        // The low eight bits are the modifiers; mouse buttons lie above them. Control with Num
        // Lock and the left button held is 4 + 16 + 256 = 276: the first mask leaves 20, and
        // taking out the locks (2 and 16) leaves 4, which equals the shortcut's mask.
        const uint16_t modifiers = press->state & 0xff & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
        for (auto it = m_shortcuts.cbegin(); it != m_shortcuts.cend(); ++it) {
            if (it->modifiers == modifiers && it->keycodes.contains(press->detail)) {
                const QString name = it.key();
                emit activated(name);
                return !self.isNull();
            }
        }
        return true;
    }
    case XCB_MAPPING_NOTIFY: {
        // A copy, because xcb_refresh_keyboard_mapping() wants a pointer it may write through and
        // the event is const here.
        auto mapping = *static_cast<const xcb_mapping_notify_event_t *>(data);
        if (mapping.request == XCB_MAPPING_POINTER)
            return true;
        // Must come before regrabAll(), which would otherwise look up the new key codes in the old
        // table.
        xcb_refresh_keyboard_mapping(m_keySymbols, &mapping);
        return emitLost(regrabAll());
    }
    default:
        return true;
    }
}

QStringList X11GlobalShortcuts::regrabAll()
{
    // Every grab is let go of first, so that a key moved to a code another of ours had is
    // not taken for a clash with where that one used to be.
    for (auto *grabs : {&m_shortcuts, &m_keys}) {
        for (Grab &grab : *grabs) {
            // Uses the key codes and the Num Lock mask that the grab was made with, so it has to
            // run before either is replaced.
            ungrab(grab);
            grab.keycodes.clear();
        }
    }
    // Num Lock may have moved to another modifier, and the new grabs are built from this mask.
    readNumLockMask();
    QStringList lostNames;
    // Shortcuts go first here as well. When the new layout puts a shortcut and a key on the same
    // code, the shortcut finds it free and the key is the one that is lost.
    for (auto *grabs : {&m_shortcuts, &m_keys}) {
        const QString what = grabs == &m_shortcuts ? QStringLiteral("shortcut") : QStringLiteral("key");
        for (auto it = grabs->begin(); it != grabs->end();) {
            QString why;
            if (grab(*it, &why)) {
                ++it;
                continue;
            }
            diag::failure(QStringLiteral("Lost the %1 \"%2\" (%3) after a keyboard change: %4")
                              .arg(what, it.key(), describe(it->keys), why),
                          kGlobalShortcutsTag);
            lostNames.append(it.key());
            // Erasing returns the next entry, which is why the loop header does not advance the
            // iterator itself.
            it = grabs->erase(it);
        }
    }
    // Returned and not emitted from here: the maps are settled by the time the caller sends
    // lost(), so a receiver may change them freely.
    return lostNames;
}

} // namespace pelmora

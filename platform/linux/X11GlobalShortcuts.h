#pragma once

#include "platform/GlobalShortcuts.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <cstdint>

class QSocketNotifier;
typedef struct xcb_connection_t xcb_connection_t;
typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace pelmora {

// Global shortcuts of an X11 session: passive key grabs on the root window, held on an X
// connection of our own so that they do not depend on the toolkit's platform plugin.
// - Meta is Super (Mod4), Alt is Mod1; every combination is grabbed with and without
//   CapsLock and NumLock, so a shortcut works whatever lock is on.
// - A grabbed key is one grab per key code with AnyModifier: the server then hands us the
//   key whatever is held, and refuses it when another client grabs it with any modifiers.
//   A key left to the desktop with some modifiers is one grab per combination of the other
//   seven modifier bits (locks and level shifts included), core grabs like the rest:
//   XInput 2 passive grabs would take such a set in one request, but the server never
//   weighs them against another client's core grabs, so a desktop holding the key would
//   not be seen.
// - The server's autorepeat sends a release and a press with the same timestamp: such a
//   press is not a new key-down for a shortcut, and is reported as a repeat for a key.
// - A change of the keyboard mapping (another layout) grabs the keys again at their new
//   key codes; what cannot be had there any more is lost.
// - A shortcut and a grabbed key never share a key code: ungrabbing one would cut a hole
//   into the other's grab.
class X11GlobalShortcuts final : public GlobalShortcuts {
    Q_OBJECT
public:
    // `displayName` empty: the DISPLAY of the environment. The display is reached when
    // something is first taken.
    explicit X11GlobalShortcuts(const QString &displayName = {}, QObject *parent = nullptr);
    ~X11GlobalShortcuts() override;

    // Whether the X server can be reached.
    bool isAvailable() { return connectToDisplay(); }

    // Releases what `name` had first: when the new keys cannot be had, the name is left
    // without a shortcut rather than with the keys the caller meant to replace.
    bool registerShortcut(const QString &name, QKeyCombination keys) override;
    void unregisterShortcut(const QString &name) override;
    bool grabKey(const QString &name, Qt::Key key, Qt::KeyboardModifiers except = {}) override;
    bool keyboardHasKey(Qt::Key key) override;
    void releaseKey(const QString &name) override;

private:
    // Opens the connection on the first call; false when the display cannot be reached.
    bool connectToDisplay();

    // A shortcut (its modifiers exactly, whatever lock is on) or a grabbed key (any modifiers
    // but those that hold one of `except`).
    struct Grab {
        QKeyCombination keys;
        uint32_t keysym = 0;
        uint16_t modifiers = 0;
        bool anyModifiers = false;
        uint16_t except = 0;
        QList<uint8_t> keycodes;
    };

    // Grabs every key code and modifier combination of `grab`; on refusal nothing stays
    // grabbed and the reason is returned.
    bool grab(Grab &grab, QString *why);
    void ungrab(const Grab &grab);
    // Grabs each of `combinations` on every key code of `keycodes`; on refusal what was
    // taken here is let go of again and the reason is returned.
    bool grabCombinations(const QList<uint8_t> &keycodes, const QList<uint16_t> &combinations, QString *why);
    void ungrabCombinations(const QList<uint8_t> &keycodes, const QList<uint16_t> &combinations);
    // Moves a grabbed key's exception to `except` in place: the key stays ours meanwhile.
    bool changeException(Grab &grab, uint16_t except, QString *why);
    QList<uint16_t> modifierCombinations(const Grab &grab) const;
    // The name of another grab of the other kind, or of another key, on one of `grab`'s key codes.
    QString keycodeHolder(const Grab &grab) const;
    QList<uint16_t> lockCombinations() const;
    void readNumLockMask();
    void readEvents();
    // False when a receiver of a signal deleted us.
    bool handle(const void *event);
    bool emitLost(const QStringList &names);
    // The names that could not be grabbed again, already removed.
    QStringList regrabAll();
    void scheduleRead();
    void roundTrip();

    QString m_displayName;
    bool m_triedToConnect = false;
    xcb_connection_t *m_connection = nullptr;
    xcb_key_symbols_t *m_keySymbols = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QList<uint32_t> m_roots;
    uint16_t m_numLockMask = 0;
    QHash<QString, Grab> m_shortcuts;
    QHash<QString, Grab> m_keys;
    bool m_readScheduled = false;

    // The last key release: a press of the same key with the same timestamp is autorepeat.
    uint8_t m_releasedKeycode = 0;
    uint32_t m_releasedTime = 0;
};

} // namespace pelmora

#pragma once

#include "platform/GlobalShortcuts.h"

#include <QHash>
#include <QList>

#include <cstdint>

class QSocketNotifier;
typedef struct xcb_connection_t xcb_connection_t;
typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace pelmora {

// Global shortcuts of an X11 session: passive key grabs on the root window, held on an X
// connection of our own so that they do not depend on the toolkit's platform plugin.
// - Meta is Super (Mod4), Alt is Mod1; every combination is grabbed with and without
//   CapsLock and NumLock, so a shortcut works whatever lock is on.
// - A held key fires once: the server's autorepeat sends a release and a press with the
//   same timestamp, and such a press is not a new key-down.
// - A change of the keyboard mapping (another layout) grabs the keys again at their new
//   key codes.
class X11GlobalShortcuts final : public GlobalShortcuts {
    Q_OBJECT
public:
    // `displayName` empty: the DISPLAY of the environment.
    explicit X11GlobalShortcuts(const QString &displayName = {}, QObject *parent = nullptr);
    ~X11GlobalShortcuts() override;

    // Whether the X server was reached.
    bool isAvailable() const { return m_connection != nullptr; }

    // Releases what `name` had first: when the new keys cannot be had, the name is left
    // without a shortcut rather than with the keys the caller meant to replace.
    bool registerShortcut(const QString &name, QKeyCombination keys) override;
    void unregisterShortcut(const QString &name) override;
    bool grabKey(const QString &name, Qt::Key key) override;
    void releaseKey(const QString &name) override;

private:
    struct Shortcut {
        QKeyCombination keys;
        uint32_t keysym = 0;
        uint16_t modifiers = 0;
        QList<uint8_t> keycodes;
    };

    // Grabs every key code and lock combination of `shortcut`; on refusal nothing stays
    // grabbed and the reason is returned.
    bool grab(Shortcut &shortcut, QString *why);
    void ungrab(const Shortcut &shortcut);
    QList<uint16_t> lockCombinations() const;
    void readNumLockMask();
    void readEvents();
    // False when a receiver of activated() deleted us.
    bool handle(const void *event);
    void regrabAll();
    void scheduleRead();
    void roundTrip();

    xcb_connection_t *m_connection = nullptr;
    xcb_key_symbols_t *m_keySymbols = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QList<uint32_t> m_roots;
    uint16_t m_numLockMask = 0;
    QHash<QString, Shortcut> m_shortcuts;
    bool m_readScheduled = false;

    // The last key release: a press of the same key with the same timestamp is autorepeat.
    uint8_t m_releasedKeycode = 0;
    uint32_t m_releasedTime = 0;
};

} // namespace pelmora

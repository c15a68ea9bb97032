#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QString>

namespace pelmora {

// System-wide keyboard shortcuts that work whatever application has the focus.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalShortcuts() override = default;

    // Registers `keys` under `name` (replacing what the name had). False, with a "❌ "
    // line, when the keys cannot be had (another client holds them).
    virtual bool registerShortcut(const QString &name, QKeyCombination keys) = 0;
    virtual void unregisterShortcut(const QString &name) = 0;

    // Takes `key` (a media key: volume, brightness, keyboard backlight) under `name` with
    // every combination of modifiers held but those holding one of `except`, so that the
    // program sees each press whatever the user holds with it, and the desktop keeps the
    // key with `except` (Meta: with Super). Unlike a shortcut, a held key repeats: every
    // auto-repeated press is reported too. False, with a "❌ " line, when the key cannot be
    // had (another client holds it with some modifiers taken here, the keyboard has no such
    // key). Asked again for the same key with another `except`, the key stays taken
    // throughout and only the difference changes hands; when what is added cannot be had,
    // the name keeps what it had (and false, with the line).
    virtual bool grabKey(const QString &name, Qt::Key key, Qt::KeyboardModifiers except = {}) = 0;
    virtual void releaseKey(const QString &name) = 0;
    // Whether the keyboard (its keymap as it is now) has `key` at all: a key it lacks can
    // never be grabbed, which is no conflict with another program.
    virtual bool keyboardHasKey(Qt::Key key) = 0;

signals:
    // Key-down of a registered shortcut, on the main thread. A held key fires once.
    void activated(const QString &name);
    // Key-down of a grabbed key, auto-repeats included, with the modifiers held (Meta is
    // the Super key), on the main thread.
    void keyPressed(const QString &name, Qt::KeyboardModifiers modifiers, bool autoRepeat);
    // A shortcut or grabbed key that the program no longer has: a keyboard change left it
    // without the key or another client had it first when it was taken again, or the
    // display went away. The name is unregistered (or released) by then.
    void lost(const QString &name);
};

} // namespace pelmora

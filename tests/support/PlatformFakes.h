#pragma once

// Fakes of the platform facilities for windows, global keys and the screen lock.

#include "platform/GlobalShortcuts.h"
#include "platform/ScreenLockMonitor.h"
#include "platform/WindowSystem.h"

#include <QHash>
#include <QSet>
#include <QWindow>

class FakeWindowSystem final : public pelmora::WindowSystem {
public:
    void applyIslandHints(QWindow *w) override { hinted.insert(w); }
    void clearIslandHints(QWindow *w) override { hinted.remove(w); }
    void setInputRegion(QWindow *w, const QRegion &r) override { inputRegions[w] = r; }
    bool translucencyAvailable(const QWindow *) const override { return composited; }
    // Whether a compositing manager runs.
    bool composited = true;
    QSet<QWindow *> hinted;
    QHash<QWindow *, QRegion> inputRegions;
};

class FakeGlobalShortcuts final : public pelmora::GlobalShortcuts {
public:
    bool registerShortcut(const QString &name, QKeyCombination keys) override
    {
        registered.insert(name, keys);
        return true;
    }
    void unregisterShortcut(const QString &name) override { registered.remove(name); }
    bool grabKey(const QString &name, Qt::Key key, Qt::KeyboardModifiers except = {}) override
    {
        if (refusedKeys.contains(key))
            return false;
        grabbed.insert(name, key);
        grabbedExcept.insert(name, except);
        return true;
    }
    void releaseKey(const QString &name) override
    {
        grabbed.remove(name);
        grabbedExcept.remove(name);
    }
    bool keyboardHasKey(Qt::Key key) override { return !missingKeys.contains(key); }
    void press(const QString &name) { emit activated(name); }
    void pressKey(const QString &name, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false)
    {
        emit keyPressed(name, modifiers, autoRepeat);
    }
    void lose(const QString &name)
    {
        grabbed.remove(name);
        grabbedExcept.remove(name);
        registered.remove(name);
        emit lost(name);
    }
    QHash<QString, QKeyCombination> registered;
    QHash<QString, Qt::Key> grabbed;
    // The modifiers each grabbed key is left to the desktop with.
    QHash<QString, Qt::KeyboardModifiers> grabbedExcept;
    QSet<Qt::Key> refusedKeys;
    QSet<Qt::Key> missingKeys;
};

class FakeScreenLockMonitor final : public pelmora::ScreenLockMonitor {
public:
    void lock() { emit locked(); }
    void unlock() { emit unlocked(); }
};

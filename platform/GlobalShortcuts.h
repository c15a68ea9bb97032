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

signals:
    // Key-down of a registered shortcut, on the main thread.
    void activated(const QString &name);
};

} // namespace pelmora

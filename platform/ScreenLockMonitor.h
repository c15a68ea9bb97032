#pragma once

#include <QObject>

namespace pelmora {

// Tells when the session's screen locks and unlocks.
class ScreenLockMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ScreenLockMonitor() override = default;

signals:
    void locked();
    void unlocked();
};

} // namespace pelmora

#pragma once

#include "platform/linux/SysfsPowerSupply.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace pelmora {

// udev's events of the power_supply subsystem, read on the event loop: a burst that arrives
// together is one changed(). Where udev cannot be reached (no netlink socket) it says so
// once and stays silent.
class UdevPowerSupplyMonitor final : public PowerSupplyMonitor {
    Q_OBJECT
public:
    explicit UdevPowerSupplyMonitor(QObject *parent = nullptr);
    ~UdevPowerSupplyMonitor() override;

    bool isActive() const { return m_monitor != nullptr; }

private:
    void drain();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace pelmora

#pragma once

#include "platform/UniqueFd.h"
#include "platform/linux/SysfsPowerSupply.h"

#include <QByteArrayView>

class QSocketNotifier;

namespace pelmora {

// The kernel's device events of the power_supply subsystem, read from its uevent netlink
// socket on the event loop: a burst that arrives together is one changed(). The socket is
// all there is to it, so no device library is loaded for a battery. Where the socket cannot
// be had it says so once and stays silent.
class UeventPowerSupplyMonitor final : public PowerSupplyMonitor {
    Q_OBJECT
public:
    explicit UeventPowerSupplyMonitor(QObject *parent = nullptr);
    ~UeventPowerSupplyMonitor() override;

    bool isActive() const { return m_fd.get() >= 0; }

    // Whether one kernel uevent message ("ACTION@DEVPATH" then NUL-separated KEY=VALUE
    // lines) is about a power supply.
    static bool isPowerSupplyEvent(QByteArrayView message);

private:
    void drain();

    UniqueFd m_fd{-1};
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace pelmora

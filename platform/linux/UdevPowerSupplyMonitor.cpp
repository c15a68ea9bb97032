#include "platform/linux/UdevPowerSupplyMonitor.h"

#include "platform/Diagnostics.h"

#include <QSocketNotifier>

#include <libudev.h>

namespace pelmora {

UdevPowerSupplyMonitor::UdevPowerSupplyMonitor(QObject *parent) : PowerSupplyMonitor(parent)
{
    m_udev = udev_new();
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor
        && (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "power_supply", nullptr) < 0
            || udev_monitor_enable_receiving(m_monitor) < 0)) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    if (!m_monitor) {
        diag::warning(QStringLiteral("Power supply changes are not followed: udev's monitor is unavailable"));
        return;
    }
    // The monitor's socket does not block, so a drain stops when the burst is read.
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevPowerSupplyMonitor::drain);
}

UdevPowerSupplyMonitor::~UdevPowerSupplyMonitor()
{
    delete m_notifier;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void UdevPowerSupplyMonitor::drain()
{
    bool any = false;
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        udev_device_unref(device);
        any = true;
    }
    if (any)
        emit changed();
}

} // namespace pelmora

#pragma once

#include "platform/PowerSupply.h"

#include <memory>

namespace pelmora {

// Says when the kernel's power supplies changed. The program's is the udev monitor; tests
// fire their own.
class PowerSupplyMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PowerSupplyMonitor() override = default;

signals:
    void changed();
};

// The power supplies as the kernel lists them, one folder each under `root`
// (/sys/class/power_supply on a running system). The battery is the first supply of type
// "Battery" in name order that powers the machine (a mouse's or a headset's battery, scope
// "Device", is not it); external power is any "Mains" or "USB" supply that is online.
class SysfsPowerSupply final : public PowerSupply {
    Q_OBJECT
public:
    static QString systemRoot();

    // Without a monitor, changed() never fires.
    SysfsPowerSupply(QString root, std::unique_ptr<PowerSupplyMonitor> monitor, QObject *parent = nullptr);
    ~SysfsPowerSupply() override;

    std::expected<PowerSupplyReading, PowerSupplyError> read() const override;

private:
    QString m_root;
    std::unique_ptr<PowerSupplyMonitor> m_monitor;
};

} // namespace pelmora

#pragma once

#include <QObject>
#include <QString>

#include <expected>

namespace pelmora {

// One reading of the machine's power: its battery and whether an external supply feeds it.
struct PowerSupplyReading {
    bool onExternalPower = false; // a mains or USB supply is online
    bool charging = false;        // the battery says it is charging
    float capacity = 0;           // the battery's level, percent
    float maxCapacity = 100;      // what the battery still holds of its design, percent
    qint64 minutesToFull = 0;     // 0 when nothing tells
    bool operator==(const PowerSupplyReading &) const = default;
};

// Why a reading failed.
struct PowerSupplyError {
    enum class Kind {
        unreadable,      // the supplies cannot be listed at all
        noBattery,       // no battery among them
        missingCapacity, // the battery gives no level
        missingStatus,   // the battery gives no charging state
    };
    Kind kind = Kind::unreadable;
    QString detail; // what was looked at, for the log
};

// The machine's power supplies. changed() says that something about them changed (a supply
// came, went or moved); read() says what they are now.
class PowerSupply : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PowerSupply() override = default;

    virtual std::expected<PowerSupplyReading, PowerSupplyError> read() const = 0;

signals:
    void changed();
};

// Whether the system runs its power-saving mode.
class LowPowerMode : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LowPowerMode() override = default;

    virtual bool isEnabled() const = 0;

signals:
    void changed(bool enabled);
};

} // namespace pelmora

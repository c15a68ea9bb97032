#pragma once


#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelmora {
class Clock;
class LowPowerMode;
class PowerSupply;
class Timer;
} // namespace pelmora

// One reading of the battery and the power source.
struct BatteryInfo {
    bool hasBattery = false; // false: the machine has no battery, and every other value is zero
    bool isPluggedIn = false;
    bool isCharging = false;
    float currentCapacity = 0; // percent
    float maxCapacity = 0;     // percent of the design capacity
    bool isInLowPowerMode = false;
    qint64 timeToFullCharge = 0; // minutes; 0 when unknown

    bool operator==(const BatteryInfo &) const = default;
};

// The one source of battery facts: compares each reading with the one before and hands
// every difference to its observers as an event, one event a second, oldest first, so that
// a burst of changes (plugging in changes the source and the charging state together)
// reaches the island as a short sequence. GUI thread only.
class BatteryActivityManager : public QObject {
    Q_OBJECT
public:
    struct BatteryEvent {
        enum class Kind {
            powerSourceChanged,      // flag: plugged in
            batteryLevelChanged,     // amount: percent
            lowPowerModeChanged,     // flag: on
            isChargingChanged,       // flag: charging
            timeToFullChargeChanged, // minutes
            maxCapacityChanged,      // amount: percent
            batteryPresenceChanged,  // flag: a battery is there
        };
        Kind kind = Kind::powerSourceChanged;
        bool flag = false;
        float amount = 0;
        qint64 minutes = 0;

        static BatteryEvent powerSourceChanged(bool v) { return {Kind::powerSourceChanged, v}; }
        static BatteryEvent batteryLevelChanged(float v) { return {Kind::batteryLevelChanged, false, v}; }
        static BatteryEvent lowPowerModeChanged(bool v) { return {Kind::lowPowerModeChanged, v}; }
        static BatteryEvent isChargingChanged(bool v) { return {Kind::isChargingChanged, v}; }
        static BatteryEvent timeToFullChargeChanged(qint64 v) { return {Kind::timeToFullChargeChanged, false, 0, v}; }
        static BatteryEvent maxCapacityChanged(float v) { return {Kind::maxCapacityChanged, false, v}; }
        static BatteryEvent batteryPresenceChanged(bool v) { return {Kind::batteryPresenceChanged, v}; }

        bool operator==(const BatteryEvent &) const = default;
    };

    // Why a reading failed; its text is the log line's.
    struct BatteryError {
        enum class Kind { batteryInfoUnavailable, batteryParameterMissing, powerSourceUnavailable };
        Kind kind = Kind::powerSourceUnavailable;
        QString detail; // the detail, or the name of the missing value
        QString text() const;
    };

    using Observer = std::function<void(const BatteryEvent &)>;

    struct Collaborators {
        pelmora::PowerSupply *supply = nullptr;
        pelmora::LowPowerMode *lowPowerMode = nullptr; // none: never on
        pelmora::Clock *clock = nullptr;
    };

    // Starts following the supply's and the low-power mode's changes.
    explicit BatteryActivityManager(Collaborators collaborators, QObject *parent = nullptr);
    ~BatteryActivityManager() override;

    // The power source now. A failed read writes its line and gives the all-zero reading.
    // A machine without a battery reads as the all-zero reading too (hasBattery false),
    // which is no failure: it is said once, in a plain line, when the battery is first
    // found missing.
    BatteryInfo getBatteryInfo() const;

    // Returns the observer's id, which stays its own until it is removed.
    int addObserver(Observer callback);
    // Removes the observer of that id; an unknown id changes nothing.
    void removeObserver(int id);

    // The reading the next check compares against; none until the first check or until a
    // client stores its own first reading here (then the first check reports only what
    // changed since).
    const std::optional<BatteryInfo> &previousBatteryInfo() const { return m_previousBatteryInfo; }
    void setPreviousBatteryInfo(std::optional<BatteryInfo> info) { m_previousBatteryInfo = std::move(info); }

    // Reads, compares and queues what changed. The supply's and the mode's changes call it.
    void checkBatteryStatus();

    // Events waiting, oldest first (the one on its way is not among them).
    bool isProcessingNotifications() const { return m_inFlight.has_value(); }

    static constexpr std::chrono::milliseconds deliverySpacing{1000};

private:
    std::optional<BatteryInfo> readBatteryInfo() const;
    mutable bool m_missingBatteryReported = false;
    void enqueue(const BatteryEvent &event);
    void processNotificationQueue();
    void deliver();

    Collaborators m_c;
    std::vector<std::pair<int, Observer>> m_observers;
    int m_nextObserverId = 0;
    std::optional<BatteryInfo> m_previousBatteryInfo;
    std::vector<BatteryEvent> m_notificationQueue;
    std::optional<BatteryEvent> m_inFlight;
    std::unique_ptr<pelmora::Timer> m_delivery;
};

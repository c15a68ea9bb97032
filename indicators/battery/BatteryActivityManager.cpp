/*
 * Turns power supply readings into a stream of single-value events for registered observers. A
 * change signal from the supply or the low power mode triggers a fresh reading, which is compared
 * field by field with the last good one. Each difference becomes an event in a first-in, first-out
 * queue, and a timer hands the events out one at a time. Observers therefore run from the timer,
 * not from inside the check that found the change. A failed reading queues nothing and leaves the
 * comparison base as it was.
 */
#include "indicators/battery/BatteryActivityManager.h"

#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/PowerSupply.h"

QString BatteryActivityManager::BatteryError::text() const
{
    switch (kind) {
    case Kind::batteryInfoUnavailable:
        return QStringLiteral("Error: Battery information unavailable - ") + detail;
    case Kind::batteryParameterMissing:
        return QStringLiteral("Error: Battery parameter missing - ") + detail;
    case Kind::powerSourceUnavailable:
        return QStringLiteral("Error: Power source information unavailable");
    }
    return {};
}

// The clock and the supply are used unconditionally here, so both must be non-null; only the low
// power mode may be absent. Members initialise in declaration order, so m_c has to be declared
// before m_delivery, which takes the clock from it.
BatteryActivityManager::BatteryActivityManager(Collaborators collaborators, QObject *parent)
    : QObject(parent), m_c(collaborators), m_delivery(m_c.clock->createTimer(this))
{
    connect(m_delivery.get(), &pelmora::Timer::timeout, this, &BatteryActivityManager::deliver);
    connect(m_c.supply, &pelmora::PowerSupply::changed, this, &BatteryActivityManager::checkBatteryStatus);
    if (m_c.lowPowerMode)
        connect(m_c.lowPowerMode, &pelmora::LowPowerMode::changed, this, &BatteryActivityManager::checkBatteryStatus);
}

BatteryActivityManager::~BatteryActivityManager() = default;

// Has three outcomes: a filled reading, a default BatteryInfo when there is no battery, and none
// when the read failed. checkBatteryStatus relies on the last two staying distinct, since a
// missing battery is compared like a reading and a failure is skipped.
std::optional<BatteryInfo> BatteryActivityManager::readBatteryInfo() const
{
    using Kind = pelmora::PowerSupplyError::Kind;
    const auto reading = m_c.supply->read();
    if (!reading && reading.error().kind == Kind::noBattery) {
        // Most desktop computers have none: a fact, not a failure, and worth one line.
        if (!m_missingBatteryReported)
            pelmora::diag::plain(QStringLiteral("No battery found: the battery indicator stays hidden"));
        m_missingBatteryReported = true;
        return BatteryInfo{};
    }
    if (!reading) {
        BatteryError error;
        switch (reading.error().kind) {
        case Kind::unreadable:
            error = {BatteryError::Kind::powerSourceUnavailable, {}};
            break;
        case Kind::noBattery: // read above
            break;
        case Kind::missingCapacity:
            error = {BatteryError::Kind::batteryParameterMissing, QStringLiteral("Current capacity")};
            break;
        case Kind::missingStatus:
            error = {BatteryError::Kind::batteryParameterMissing, QStringLiteral("Charging state")};
            break;
        }
        pelmora::diag::warning(error.text());
        return std::nullopt;
    }
    // A good reading rearms the message, so a battery that disappears later is reported once more.
    m_missingBatteryReported = false;
    BatteryInfo info;
    info.hasBattery = true;
    info.isPluggedIn = reading->onExternalPower;
    info.isCharging = reading->charging;
    info.currentCapacity = reading->capacity;
    info.maxCapacity = reading->maxCapacity;
    info.isInLowPowerMode = m_c.lowPowerMode && m_c.lowPowerMode->isEnabled();
    info.timeToFullCharge = reading->minutesToFull;
    return info;
}

// Reads the supply anew and flattens a failure into the default value, so a caller cannot tell it
// from a machine without a battery.
BatteryInfo BatteryActivityManager::getBatteryInfo() const
{
    return readBatteryInfo().value_or(BatteryInfo{});
}

int BatteryActivityManager::addObserver(Observer callback)
{
    // Ids come from a counter and are not handed out again after a removal, so a stale id cannot
    // remove a newer observer.
    const int id = m_nextObserverId++;
    m_observers.emplace_back(id, std::move(callback));
    return id;
}

void BatteryActivityManager::removeObserver(int id)
{
    std::erase_if(m_observers, [id](const auto &observer) { return observer.first == id; });
}

void BatteryActivityManager::checkBatteryStatus()
{
    // A failed read says nothing about the battery: comparing it as a reading of zeros
    // would report an unplugged, empty battery and then a plugged-in one again at the next
    // good read. The previous reading stays the one to compare with.
    const std::optional<BatteryInfo> info = readBatteryInfo();
    if (!info)
        return;
    const std::optional<BatteryInfo> &before = m_previousBatteryInfo;
    // With no earlier reading every field counts as different, so the first good check queues six
    // events, one per field below. Afterwards a drop from 80 to 79 alone queues just the level
    // event.
    const auto differs = [&](auto field) { return !before || (*before).*field != (*info).*field; };
    // First, so that the values that follow (all zero when the battery went) are read as
    // those of a battery that is there or not.
    if (before && differs(&BatteryInfo::hasBattery))
        enqueue(BatteryEvent::batteryPresenceChanged(info->hasBattery));
    if (differs(&BatteryInfo::isPluggedIn))
        enqueue(BatteryEvent::powerSourceChanged(info->isPluggedIn));
    if (differs(&BatteryInfo::currentCapacity))
        enqueue(BatteryEvent::batteryLevelChanged(info->currentCapacity));
    if (differs(&BatteryInfo::isCharging))
        enqueue(BatteryEvent::isChargingChanged(info->isCharging));
    if (differs(&BatteryInfo::isInLowPowerMode))
        enqueue(BatteryEvent::lowPowerModeChanged(info->isInLowPowerMode));
    if (differs(&BatteryInfo::timeToFullCharge))
        enqueue(BatteryEvent::timeToFullChargeChanged(info->timeToFullCharge));
    if (differs(&BatteryInfo::maxCapacity))
        enqueue(BatteryEvent::maxCapacityChanged(info->maxCapacity));
    m_previousBatteryInfo = info;
}

void BatteryActivityManager::enqueue(const BatteryEvent &event)
{
    m_notificationQueue.push_back(event);
    processNotificationQueue();
}

void BatteryActivityManager::processNotificationQueue()
{
    // One event is in flight at a time; later ones wait until deliver clears m_inFlight and calls
    // this again.
    if (m_inFlight || m_notificationQueue.empty())
        return;
    m_inFlight = m_notificationQueue.front();
    m_notificationQueue.erase(m_notificationQueue.begin());
    m_delivery->start(deliverySpacing);
}

void BatteryActivityManager::deliver()
{
    const BatteryEvent event = *m_inFlight;
    // A copy: an observer may add or remove observers while it is called.
    const auto observers = m_observers;
    for (const auto &[id, observer] : observers)
        observer(event);
    // Cleared only after the observers have run, so an event queued by one of them waits its turn
    // instead of restarting the timer mid-delivery.
    m_inFlight.reset();
    processNotificationQueue();
}

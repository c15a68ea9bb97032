#include "indicators/battery/BatteryStatusViewModel.h"

#include "core/SneakPeekPresenter.h"
#include "platform/Diagnostics.h"

#include <charconv>

QString batteryFloatText(float value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    QString text = QString::fromLatin1(buffer, end - buffer);
    const bool integral = std::all_of(buffer, end, [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    if (integral)
        text += QStringLiteral(".0");
    return text;
}

BatteryStatusViewModel::BatteryStatusViewModel(SneakPeekPresenter *coordinator, QObject *parent)
    : QObject(parent), m_coordinator(coordinator)
{
}

BatteryStatusViewModel::~BatteryStatusViewModel()
{
    if (!m_manager)
        return;
    pelmora::diag::plain(QStringLiteral("🔌 Cleaning up battery monitoring..."));
    if (m_managerBatteryId)
        m_manager->removeObserver(*m_managerBatteryId);
}

void BatteryStatusViewModel::start(BatteryActivityManager *manager)
{
    if (m_manager || !manager)
        return;
    m_manager = manager;
    const BatteryInfo info = manager->getBatteryInfo();
    // The manager's first check then reports only what changed after this reading.
    manager->setPreviousBatteryInfo(info);
    m_hasBattery = info.hasBattery;
    m_levelBattery = info.currentCapacity;
    m_isPluggedIn = info.isPluggedIn;
    m_isCharging = info.isCharging;
    m_isInLowPowerMode = info.isInLowPowerMode;
    m_timeToFullCharge = info.timeToFullCharge;
    m_maxCapacity = info.maxCapacity;
    m_statusText = info.isPluggedIn ? tr("Plugged In") : tr("Unplugged");
    emit changed();
    QPointer<BatteryStatusViewModel> self(this);
    m_managerBatteryId = manager->addObserver([self](const BatteryActivityManager::BatteryEvent &event) {
        if (self)
            self->handle(event);
    });
}

void BatteryStatusViewModel::handle(const BatteryActivityManager::BatteryEvent &event)
{
    using Kind = BatteryActivityManager::BatteryEvent::Kind;
    using pelmora::diag::plain;
    bool raise = false;
    switch (event.kind) {
    case Kind::powerSourceChanged:
        plain(QStringLiteral("🔌 Power source: ") + (event.flag ? QStringLiteral("Connected") : QStringLiteral("Disconnected")));
        m_isPluggedIn = event.flag;
        m_statusText = event.flag ? tr("Plugged In") : tr("Unplugged");
        raise = true;
        break;
    case Kind::batteryLevelChanged:
        plain(QStringLiteral("🔋 Battery level: %1%").arg(qint64(event.amount)));
        m_levelBattery = event.amount;
        break;
    case Kind::lowPowerModeChanged:
        plain(QStringLiteral("⚡ Low power mode: ") + (event.flag ? QStringLiteral("Enabled") : QStringLiteral("Disabled")));
        m_isInLowPowerMode = event.flag;
        m_statusText = m_isInLowPowerMode ? tr("Low Power: On") : tr("Low Power: Off");
        raise = true;
        break;
    case Kind::isChargingChanged:
        plain(QStringLiteral("🔌 Charging: ") + (event.flag ? QStringLiteral("Yes") : QStringLiteral("No")));
        plain(QStringLiteral("maxCapacity: ") + batteryFloatText(m_maxCapacity));
        plain(QStringLiteral("levelBattery: ") + batteryFloatText(m_levelBattery));
        m_isCharging = event.flag;
        if (event.flag)
            m_statusText = tr("Charging battery");
        else
            // The level is a share of what the battery holds now, so it is full at 100 whatever
            // its health (`maxCapacity`, its hold against its design: 85 when worn, 102 when new).
            // No health reading yet means no battery reading yet: nothing to call short of full.
            m_statusText = m_maxCapacity > 0 && m_levelBattery < 100 ? tr("Not charging") : tr("Full charge");
        raise = true;
        break;
    case Kind::timeToFullChargeChanged:
        plain(QStringLiteral("🕒 Time to full charge: %1 minutes").arg(event.minutes));
        m_timeToFullCharge = event.minutes;
        break;
    case Kind::maxCapacityChanged:
        plain(QStringLiteral("🔋 Max capacity: ") + batteryFloatText(event.amount));
        m_maxCapacity = event.amount;
        break;
    case Kind::batteryPresenceChanged:
        plain(event.flag ? QStringLiteral("🔋 Battery found") : QStringLiteral("🔋 Battery gone"));
        m_hasBattery = event.flag;
        break;
    }
    emit changed();
    if (raise)
        showBatteryExpandingView();
}

void BatteryStatusViewModel::showBatteryExpandingView()
{
    // A desktop computer's mains supply is no news, and there is no battery to show.
    if (!m_coordinator || !m_hasBattery)
        return;
    m_coordinator->toggleExpandingView(true, SneakContentType::battery);
    // Replaces a pending hide: the activity stays until 3.0 s after the latest raise.
    m_coordinator->hideExpandingViewAfterDelay(SneakContentType::battery, expandingViewDuration);
}

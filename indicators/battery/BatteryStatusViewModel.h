#pragma once

#include "indicators/battery/BatteryActivityManager.h"

#include <QObject>
#include <QPointer>

class SneakPeekPresenter;

// The island's battery state: one reading at start, then every event of the battery
// manager, each written as a diagnostic line. Changes of the power source, the charging
// state and low-power mode also raise the closed island's battery live activity, which
// hides 3.0 s after the last raise. Views read it and redraw on changed(). GUI thread only.
class BatteryStatusViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasBattery READ hasBattery NOTIFY changed)
    Q_PROPERTY(float levelBattery READ levelBattery NOTIFY changed)
    Q_PROPERTY(float maxCapacity READ maxCapacity NOTIFY changed)
    Q_PROPERTY(bool isPluggedIn READ isPluggedIn NOTIFY changed)
    Q_PROPERTY(bool isCharging READ isCharging NOTIFY changed)
    Q_PROPERTY(bool isInLowPowerMode READ isInLowPowerMode NOTIFY changed)
    Q_PROPERTY(qint64 timeToFullCharge READ timeToFullCharge NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
public:
    // Every value is zero, false or empty until start().
    explicit BatteryStatusViewModel(SneakPeekPresenter *coordinator, QObject *parent = nullptr);
    ~BatteryStatusViewModel() override;

    // The first reading and the subscription. Made apart from the constructor because the
    // manager's sources open the system bus and udev, which start-up leaves until after the
    // island's first paint; the views that read this model exist before.
    void start(BatteryActivityManager *manager);

    // False on a machine without a battery: then nothing battery-shaped shows, and no
    // battery live activity is raised.
    bool hasBattery() const { return m_hasBattery; }
    float levelBattery() const { return m_levelBattery; }
    float maxCapacity() const { return m_maxCapacity; }
    bool isPluggedIn() const { return m_isPluggedIn; }
    bool isCharging() const { return m_isCharging; }
    bool isInLowPowerMode() const { return m_isInLowPowerMode; }
    qint64 timeToFullCharge() const { return m_timeToFullCharge; }
    QString statusText() const { return m_statusText; }

    // Applies one event of the manager.
    void handle(const BatteryActivityManager::BatteryEvent &event);

    static constexpr double expandingViewDuration = 3.0;

signals:
    void changed();

private:
    void showBatteryExpandingView();

    SneakPeekPresenter *m_coordinator;
    bool m_hasBattery = false;
    float m_levelBattery = 0;
    float m_maxCapacity = 0;
    bool m_isPluggedIn = false;
    bool m_isCharging = false;
    bool m_isInLowPowerMode = false;
    qint64 m_timeToFullCharge = 0;
    QString m_statusText;
    QPointer<BatteryActivityManager> m_manager;
    std::optional<int> m_managerBatteryId;
};

// A float as the battery lines write it: its shortest form that reads back as the same
// value, always with a fraction ("100.0", "85.5").
QString batteryFloatText(float value);

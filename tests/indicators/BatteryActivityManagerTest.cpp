// The battery manager over a sysfs folder of the test's own, its udev changes fired through
// the monitor's seam and its delivery paced on the manual clock.
#include "indicators/battery/BatteryActivityManager.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/SysfsPowerFixture.h"

#include <gtest/gtest.h>

namespace BatteryActivityManagerTests {

using Event = BatteryActivityManager::BatteryEvent;

class FakeLowPowerMode final : public pelmora::LowPowerMode {
public:
    bool isEnabled() const override { return enabled; }
    void set(bool on)
    {
        enabled = on;
        emit changed(on);
    }
    bool enabled = false;
};

struct BatteryManager : ::testing::Test, SysfsSupplyFixture {
    FakeLowPowerMode lowPower;
    ManualClock clock;
    BatteryActivityManager manager{{&supply, &lowPower, &clock}};
    // Every delivery with the clock's time.
    QList<std::pair<qint64, Event>> delivered;

    void SetUp() override
    {
        sysfs.laptop(60, QStringLiteral("Discharging"), false);
        manager.addObserver([this](const Event &e) { delivered.append({clock.now().count(), e}); });
    }
    // What the program's view model does first: its own reading is the one compared with.
    void takeFirstReading() { manager.setPreviousBatteryInfo(manager.getBatteryInfo()); }
    void set(const char *supply, const char *attribute, const QString &value)
    {
        sysfs.set(QString::fromLatin1(supply), QString::fromLatin1(attribute), value);
    }
};

TEST_F(BatteryManager, PluggingInDeliversEachChangeASecondApartInItsOrder)
{
    takeFirstReading();
    set("AC", "online", "1");
    set("BAT0", "status", "Charging");
    set("BAT0", "time_to_full_now", "5700");
    udev->fire();

    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(delivered.isEmpty());
    clock.advance(std::chrono::seconds(5));
    const QList<std::pair<qint64, Event>> expected{{1000, Event::powerSourceChanged(true)},
                                                   {2000, Event::isChargingChanged(true)},
                                                   {3000, Event::timeToFullChargeChanged(95)}};
    EXPECT_EQ(delivered, expected);
    EXPECT_FALSE(manager.isProcessingNotifications());
}

TEST_F(BatteryManager, QueuesEveryChangeWithoutMergingAndNothingWhenNothingChanged)
{
    takeFirstReading();
    udev->fire();
    EXPECT_FALSE(manager.isProcessingNotifications());

    set("BAT0", "capacity", "51");
    udev->fire();
    set("BAT0", "capacity", "52");
    udev->fire();
    lowPower.set(true);
    clock.advance(std::chrono::seconds(10));
    const QList<std::pair<qint64, Event>> expected{{1000, Event::batteryLevelChanged(51)},
                                                   {2000, Event::batteryLevelChanged(52)},
                                                   {3000, Event::lowPowerModeChanged(true)}};
    EXPECT_EQ(delivered, expected);
}

TEST_F(BatteryManager, TheFirstCheckWithNoReadingBeforeReportsAllSixInTheFixedOrder)
{
    udev->fire();
    clock.advance(std::chrono::seconds(10));
    QList<Event> events;
    for (const auto &[at, e] : delivered)
        events.append(e);
    const QList<Event> expected{Event::powerSourceChanged(false),   Event::batteryLevelChanged(60),
                                Event::isChargingChanged(false),    Event::lowPowerModeChanged(false),
                                Event::timeToFullChargeChanged(0),  Event::maxCapacityChanged(100)};
    EXPECT_EQ(events, expected);
}

// A failed read is logged and otherwise ignored: it is no reading of zeros, so no false
// "unplugged" and "plugged in again" pair comes of a battery that could not be read once.
TEST_F(BatteryManager, AFailedReadIsLoggedAndComparedWithNothing)
{
    takeFirstReading();
    const BatteryInfo before = *manager.previousBatteryInfo();
    struct Case {
        const char *name;
        std::function<void()> fault;
        std::function<void()> mend;
        QString line;
    };
    const QList<Case> cases{
        {"no status", [&] { sysfs.remove("BAT0", "status"); }, [&] { set("BAT0", "status", "Discharging"); },
         QStringLiteral("⚠️ Error: Battery parameter missing - Charging state")},
        {"no level", [&] { sysfs.remove("BAT0", "capacity"); }, [&] { set("BAT0", "capacity", "60"); },
         QStringLiteral("⚠️ Error: Battery parameter missing - Current capacity")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsRecorder log;
        c.fault();
        udev->fire();
        EXPECT_EQ(log.lines, QStringList{c.line});
        EXPECT_EQ(manager.getBatteryInfo(), BatteryInfo{}) << "a direct read still gives the all-zero reading";
        c.mend();
        udev->fire();
        clock.advance(std::chrono::seconds(5));
        EXPECT_TRUE(delivered.isEmpty());
        EXPECT_EQ(manager.previousBatteryInfo(), before);
    }
}

// Most desktop computers have no battery: that reads as "no battery", said once in a plain
// line, never as an error per check nor as a battery at 0 %.
TEST(BatteryManagerSources, AMachineWithoutABatteryReadsAsNoneAndSaysSoOnce)
{
    SysfsPowerFixture sysfs;
    sysfs.set(QStringLiteral("AC"), QStringLiteral("type"), QStringLiteral("Mains"));
    sysfs.set(QStringLiteral("AC"), QStringLiteral("online"), QStringLiteral("1"));
    auto *udev = new FakePowerSupplyMonitor;
    pelmora::SysfsPowerSupply supply(sysfs.root(), std::unique_ptr<pelmora::PowerSupplyMonitor>(udev));
    ManualClock clock;
    BatteryActivityManager manager({&supply, nullptr, &clock});
    int delivered = 0;
    manager.addObserver([&](const Event &) { ++delivered; });

    DiagnosticsRecorder log;
    const BatteryInfo info = manager.getBatteryInfo();
    EXPECT_FALSE(info.hasBattery);
    EXPECT_EQ(info, BatteryInfo{});
    manager.setPreviousBatteryInfo(info);
    sysfs.set(QStringLiteral("AC"), QStringLiteral("online"), QStringLiteral("0"));
    udev->fire();
    udev->fire();
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("No battery found: the battery indicator stays hidden")});
}

// A battery that goes (a pack taken out on mains) or comes is announced before the values
// that change with it, so that they are read as those of a battery there or not.
TEST_F(BatteryManager, ABatteryThatGoesOrComesIsAnnouncedFirst)
{
    takeFirstReading();
    EXPECT_TRUE(manager.previousBatteryInfo()->hasBattery);
    set("BAT0", "type", "UPS");
    udev->fire();
    clock.advance(std::chrono::seconds(10));
    ASSERT_FALSE(delivered.isEmpty());
    EXPECT_EQ(delivered.first().second, Event::batteryPresenceChanged(false));
    EXPECT_FALSE(manager.previousBatteryInfo()->hasBattery);

    delivered.clear();
    set("BAT0", "type", "Battery");
    udev->fire();
    clock.advance(std::chrono::seconds(10));
    ASSERT_FALSE(delivered.isEmpty());
    EXPECT_EQ(delivered.first().second, Event::batteryPresenceChanged(true));
    EXPECT_EQ(*manager.previousBatteryInfo(), manager.getBatteryInfo());
}

TEST(BatteryManagerSources, AMissingSupplyFolderIsReportedAsNoPowerSource)
{
    pelmora::SysfsPowerSupply supply(QStringLiteral("/nonexistent/power_supply"), nullptr);
    ManualClock clock;
    BatteryActivityManager manager({&supply, nullptr, &clock});
    DiagnosticsRecorder log;
    EXPECT_EQ(manager.getBatteryInfo(), BatteryInfo{});
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("⚠️ Error: Power source information unavailable")});
}

TEST_F(BatteryManager, RemovesOnlyTheObserverItNames)
{
    int second = 0;
    const int id = manager.addObserver([&](const Event &) { ++second; });
    manager.removeObserver(-1);
    manager.removeObserver(id + 1);
    udev->fire();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(second, 1);
    manager.removeObserver(id);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(delivered.size(), 2);
}

} // namespace BatteryActivityManagerTests

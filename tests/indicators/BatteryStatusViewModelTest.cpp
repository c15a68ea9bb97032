// The battery view model over the real manager: its status line and diagnostic lines per
// event, and the live activity it asks the island for. How long the island shows it is
// checked with the island's coordinator in the island's tests.
#include "indicators/battery/BatteryStatusViewModel.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/ModelWorld.h"
#include "tests/support/SysfsPowerFixture.h"

#include <gtest/gtest.h>

namespace BatteryStatusViewModelTests {

using Event = BatteryActivityManager::BatteryEvent;

struct BatteryModel : ::testing::Test, SysfsSupplyFixture {
    ModelWorld world;
    std::unique_ptr<BatteryActivityManager> manager;
    std::unique_ptr<BatteryStatusViewModel> model;

    BatteryModel()
    {
        manager = std::make_unique<BatteryActivityManager>(BatteryActivityManager::Collaborators{&supply, nullptr, &world.clock});
        model = std::make_unique<BatteryStatusViewModel>(&world.island);
    }
    // The activity asked for once, to be hidden 3 s later.
    bool activityRaised() const
    {
        return world.island.expandings == QList<ExpandedItem>{{true, SneakContentType::battery}}
            && world.island.expandingHides
                   == QList<RecordingSneakPeekPresenter::ExpandingHide>{{SneakContentType::battery, 3.0}};
    }
};

TEST_F(BatteryModel, WithoutABatteryNothingIsRaised)
{
    model->start(manager.get()); // the folder is empty: no battery
    EXPECT_FALSE(model->hasBattery());
    EXPECT_EQ(model->levelBattery(), 0);
    EXPECT_EQ(model->maxCapacity(), 0);
    EXPECT_FALSE(model->isPluggedIn());
    EXPECT_EQ(model->statusText(), QStringLiteral("Unplugged"));
    // Even an event that raises the activity on a laptop raises nothing here.
    model->handle(Event::powerSourceChanged(true));
    ModelWorld::turn();
    EXPECT_FALSE(activityRaised());

    model->handle(Event::batteryPresenceChanged(true));
    EXPECT_TRUE(model->hasBattery());
    model->handle(Event::powerSourceChanged(false));
    EXPECT_TRUE(activityRaised());
}

TEST_F(BatteryModel, EachEventSetsItsValueStatusAndLines)
{
    struct Case {
        const char *name;
        QList<Event> before; // applied first, their lines not checked
        Event event;
        QString status;      // empty: as it was
        QStringList lines;
        bool raises;
    };
    const QList<Case> cases{
        {"plugged in", {}, Event::powerSourceChanged(true), "Plugged In", {"🔌 Power source: Connected"}, true},
        {"unplugged", {}, Event::powerSourceChanged(false), "Unplugged", {"🔌 Power source: Disconnected"}, true},
        {"level", {}, Event::batteryLevelChanged(80.6f), "", {"🔋 Battery level: 80%"}, false},
        {"low power on", {}, Event::lowPowerModeChanged(true), "Low Power: On", {"⚡ Low power mode: Enabled"}, true},
        {"low power off", {}, Event::lowPowerModeChanged(false), "Low Power: Off", {"⚡ Low power mode: Disabled"}, true},
        {"charging", {Event::maxCapacityChanged(100), Event::batteryLevelChanged(79.5f)}, Event::isChargingChanged(true),
         "Charging battery", {"🔌 Charging: Yes", "maxCapacity: 100.0", "levelBattery: 79.5"}, true},
        {"paused at 80", {Event::maxCapacityChanged(100), Event::batteryLevelChanged(80)}, Event::isChargingChanged(false),
         "Not charging", {"🔌 Charging: No", "maxCapacity: 100.0", "levelBattery: 80.0"}, true},
        {"full", {Event::maxCapacityChanged(100), Event::batteryLevelChanged(100)}, Event::isChargingChanged(false),
         "Full charge", {"🔌 Charging: No", "maxCapacity: 100.0", "levelBattery: 100.0"}, true},
        // Health and level are two scales: a worn battery at 90 % is not full, a new one at 100 % is.
        {"worn, stopped at 90", {Event::maxCapacityChanged(85), Event::batteryLevelChanged(90)},
         Event::isChargingChanged(false), "Not charging", {"🔌 Charging: No", "maxCapacity: 85.0", "levelBattery: 90.0"},
         true},
        {"worn, full", {Event::maxCapacityChanged(85), Event::batteryLevelChanged(100)}, Event::isChargingChanged(false),
         "Full charge", {"🔌 Charging: No", "maxCapacity: 85.0", "levelBattery: 100.0"}, true},
        {"new, full", {Event::maxCapacityChanged(102), Event::batteryLevelChanged(100)}, Event::isChargingChanged(false),
         "Full charge", {"🔌 Charging: No", "maxCapacity: 102.0", "levelBattery: 100.0"}, true},
        {"full with no capacity known", {Event::batteryLevelChanged(80)}, Event::isChargingChanged(false),
         "Full charge", {"🔌 Charging: No", "maxCapacity: 0.0", "levelBattery: 80.0"}, true},
        {"estimating", {}, Event::timeToFullChargeChanged(-1), "", {"🕒 Time to full charge: -1 minutes"}, false},
        {"health", {}, Event::maxCapacityChanged(85), "", {"🔋 Max capacity: 85.0"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatteryStatusViewModel vm(&world.island);
        vm.handle(Event::batteryPresenceChanged(true)); // a laptop's
        for (const Event &e : c.before)
            vm.handle(e);
        world.island.clear();
        const QString statusBefore = vm.statusText();
        DiagnosticsRecorder log;
        vm.handle(c.event);
        EXPECT_EQ(log.lines, c.lines);
        EXPECT_EQ(vm.statusText(), c.status.isEmpty() ? statusBefore : c.status);
        EXPECT_EQ(activityRaised(), c.raises);
    }
}

TEST(BatteryFloatText, WritesTheShortestFormWithAFraction)
{
    EXPECT_EQ(batteryFloatText(100), QStringLiteral("100.0"));
    EXPECT_EQ(batteryFloatText(85.5f), QStringLiteral("85.5"));
    EXPECT_EQ(batteryFloatText(0.1f), QStringLiteral("0.1"));
}

} // namespace BatteryStatusViewModelTests

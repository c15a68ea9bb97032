// The battery as the island windows show it: the glyph in the open header, whose popover
// holds the island open, and the closed island's battery activity raised by plugging in;
// on a machine without a battery, none of it.
#include "indicators/battery/BatteryStatusViewModel.h"
#include "indicators/battery/VantelBatteryView.h"
#include "island/ClosedLiveActivityView.h"
#include "island/IslandHeader.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "shell/IslandViews.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/SysfsPowerFixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace IslandBatteryViewsTests {

// The world and the supply fixture lend raw pointers to the manager, the model and the views.
// Members are destroyed in reverse order, so the view goes first, then its view model, the battery
// model and the manager, and the world last.
struct IslandBattery : ::testing::Test, SysfsSupplyFixture {
    IslandWorld world;
    std::unique_ptr<BatteryActivityManager> manager;
    std::unique_ptr<BatteryStatusViewModel> model;
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;

    // The machine's supplies before the program starts.
    virtual void machine() { sysfs.laptop(50, QStringLiteral("Discharging"), false); }

    void SetUp() override
    {
        // Called from SetUp() and not from a constructor, so a derived fixture's override takes
        // effect.
        machine();
        world.showContentView(vm, view);
        manager = std::make_unique<BatteryActivityManager>(
            BatteryActivityManager::Collaborators{&supply, nullptr, &world.clock});
        model = std::make_unique<BatteryStatusViewModel>(world.coordinator.get());
        IslandViewServices views{world.contentServices(), &world.shelf, &world.camera};
        views.battery = model.get();
        installIslandViews(view.get(), vm.get(), views);
        // Started once the views are installed on the model; the settle() after it lets two
        // simulated minutes pass, so that a test begins with a quiet island.
        model->start(manager.get());
        settle();
    }
    // Moves the simulated clock in steps of 50 ms with a turn after each, so that work caused by
    // one step can run before the next. settle(1000) makes 20 steps; less than 50 makes none.
    void settle(int ms = 120'000)
    {
        for (int i = 0; i < ms / 50; ++i) {
            world.clock.advance(std::chrono::milliseconds(50));
            IslandWorld::turn();
        }
    }
    // The closed row and the open header each have a glyph of their own, so the search starts from
    // the parent asked about; nullptr when it has none.
    VantelBatteryView *glyphIn(QWidget *parent) const
    {
        const auto glyphs = parent->findChildren<VantelBatteryView *>();
        return glyphs.isEmpty() ? nullptr : glyphs.first();
    }
};

TEST_F(IslandBattery, PluggingInWidensTheClosedIslandIntoTheBatteryActivity)
{
    auto *row = view->findChild<ClosedLiveActivityView *>();
    ASSERT_TRUE(row);
    VantelBatteryView *glyph = glyphIn(row);
    ASSERT_TRUE(glyph);
    EXPECT_FALSE(glyph->isVisible());

    // The new value is written before the event fires, so that whoever reads on the event finds
    // it.
    sysfs.set(QStringLiteral("AC"), QStringLiteral("online"), QStringLiteral("1"));
    udev->fire();
    settle(1000);
    EXPECT_EQ(row->currentLayout().main, ClosedRowLayout::Main::battery);
    EXPECT_TRUE(glyph->isVisible());
    EXPECT_EQ(glyph->glyphInputs().isPluggedIn, true);
    // A lower bound: the row must have room for the words and the glyph, whatever spacing it adds.
    EXPECT_GE(row->sizeHint().width(),
              QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Plugged In")) + glyph->sizeHint().width());
    // With the 1000 ms above, 4.5 simulated seconds after the plug the activity must have given
    // way.
    settle(3500);
    EXPECT_NE(row->currentLayout().main, ClosedRowLayout::Main::battery);
}

TEST_F(IslandBattery, TheOpenHeadersGlyphHoldsTheIslandOpenWhileItsPopoverShows)
{
    vm->open();
    settle();
    auto *header = view->findChild<IslandHeader *>();
    ASSERT_TRUE(header);
    VantelBatteryView *glyph = glyphIn(header);
    ASSERT_TRUE(glyph && glyph->isVisible());
    EXPECT_EQ(glyph->percentageText(), QStringLiteral("50%"));

    QTest::mouseClick(glyph, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(vm->isBatteryPopoverActive());
    // Closing the popover must clear the view model's flag as well, or the island would go on
    // being held open.
    glyph->setShowPopupMenu(false);
    EXPECT_FALSE(vm->isBatteryPopoverActive());
}

// A desktop computer: a mains supply and no battery.
struct IslandWithoutBattery : IslandBattery {
    void machine() override
    {
        sysfs.set(QStringLiteral("AC"), QStringLiteral("type"), QStringLiteral("Mains"));
        sysfs.set(QStringLiteral("AC"), QStringLiteral("online"), QStringLiteral("1"));
    }
};

TEST_F(IslandWithoutBattery, ShowsNothingBatteryShapedUntilABatteryComes)
{
    vm->open();
    settle();
    auto *header = view->findChild<IslandHeader *>();
    ASSERT_TRUE(header);
    VantelBatteryView *glyph = glyphIn(header);
    ASSERT_TRUE(glyph);
    EXPECT_FALSE(glyph->isVisible()) << "no glyph and no 0 % beside it";
    // Hidden is not enough: the layout must not keep a place for the battery among the buttons
    // either.
    const auto items = header->currentLayout().buttons;
    EXPECT_TRUE(std::none_of(items.cbegin(), items.cend(),
                             [](const auto &b) { return b.item == IslandHeaderLayout::Item::battery; }));
    // Asked for directly, since a hidden glyph cannot be clicked.
    glyph->setShowPopupMenu(true);
    EXPECT_FALSE(glyph->showPopupMenu()) << "the popover cannot be reached";
    EXPECT_FALSE(vm->isBatteryPopoverActive());

    // The mains supply going and coming is no news without a battery.
    vm->close();
    settle();
    auto *row = view->findChild<ClosedLiveActivityView *>();
    // The supply starts online, so "0" and then "1" are both real changes.
    for (const char *online : {"0", "1"}) {
        sysfs.set(QStringLiteral("AC"), QStringLiteral("online"), QString::fromLatin1(online));
        udev->fire();
        // Looks after each 50 ms step for 5 simulated seconds, so an activity that came and went
        // in between would still be caught.
        for (int i = 0; i < 100; ++i) {
            settle(50);
            EXPECT_NE(row->currentLayout().main, ClosedRowLayout::Main::battery);
        }
    }

    // A battery that comes later (a docked tablet, a hot-plugged pack) shows as on a laptop.
    sysfs.laptop(80, QStringLiteral("Discharging"), false);
    udev->fire();
    // Closed above, so it is opened again; the glyph found at the start is still the header's and
    // must now appear.
    vm->open();
    settle(10'000);
    EXPECT_TRUE(model->hasBattery());
    EXPECT_TRUE(glyph->isVisible());
    EXPECT_EQ(glyph->percentageText(), QStringLiteral("80%"));
}

} // namespace IslandBatteryViewsTests

// The battery popover under the pointer as a user moves it: the button and its popup
// window on Xvfb, driven through XTest. Each test runs itself again on the Xvfb display with
// the xcb platform (see XvfbServer.h); the hide delay runs on the manual clock.
#include "indicators/battery/BatteryMenuView.h"
#include "indicators/battery/BatteryStatusViewModel.h"
#include "indicators/battery/VantelBatteryView.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XServerSync.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

namespace BatteryPopoverPointerTests {

using namespace std::chrono_literals;

constexpr QPoint kAway(900, 700);

// The header's battery button alone in a window near the top of the screen.
struct PointerBattery {
    std::unique_ptr<pelmora::PreferenceStore> prefs =
        MemoryPreferenceBackend::makeStore(std::make_shared<MemoryPreferenceBackend::State>());
    ManualClock clock;
    BatteryStatusViewModel model{nullptr};
    XTestPointer pointer;
    QList<bool> flags;
    QWidget window;
    VantelBatteryView *button = nullptr;

    void show()
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(pointer.ok());
        pointer.moveTo(kAway);
        model.handle(BatteryActivityManager::BatteryEvent::batteryPresenceChanged(true));
        model.handle(BatteryActivityManager::BatteryEvent::batteryLevelChanged(64));
        button = new VantelBatteryView(&model, false,
                                       {prefs.get(), &clock, [this](bool active) { flags.append(active); }, {}},
                                       &window);
        button->move(10, 10);
        button->resize(button->sizeHint());
        window.setGeometry(400, 40, 120, 60);
        window.show();
        ASSERT_TRUE(pumpEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    }
    QPoint buttonCentre() const
    {
        return pointer.rootPosition(xcb_window_t(window.winId())) + button->mapTo(&window, button->rect().center());
    }
    QPoint popoverCentre() const
    {
        BatteryPopover *popover = button->popover();
        return pointer.rootPosition(xcb_window_t(popover->winId())) + popover->rect().center();
    }
    void click(QPoint at)
    {
        pointer.moveTo(at);
        pointer.press();
        pointer.release();
    }
    bool popoverShown() const { return button->popover() && button->popover()->isVisible(); }
};

TEST(BatteryPopoverPointer, ClosesAFractionAfterThePointerLeavesIt)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    PointerBattery b;
    ASSERT_NO_FATAL_FAILURE(b.show());
    b.click(b.buttonCentre());
    ASSERT_TRUE(pumpEventsUntil([&] { return b.popoverShown() && b.button->popover()->windowHandle()->isExposed(); }));

    b.pointer.moveTo(b.popoverCentre());
    ASSERT_TRUE(pumpEventsUntil([&] { return b.button->isHoveringPopover(); })) << "no enter reached the popover";
    b.pointer.moveTo(kAway);
    ASSERT_TRUE(pumpEventsUntil([&] { return !b.button->isHoveringPopover(); })) << "no leave reached the popover";
    b.clock.advance(349ms);
    EXPECT_TRUE(b.popoverShown());
    b.clock.advance(1ms);
    EXPECT_FALSE(b.popoverShown());
    EXPECT_EQ(b.flags, (QList<bool>{true, false}));
}

// The press on the button while the popover is up closes it, and the button does not take
// that press as a new click that opens it again.
TEST(BatteryPopoverPointer, TheButtonClosesItAndAClickElsewhereToo)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    PointerBattery b;
    ASSERT_NO_FATAL_FAILURE(b.show());
    b.click(b.buttonCentre());
    ASSERT_TRUE(pumpEventsUntil([&] { return b.popoverShown(); }));
    b.click(b.buttonCentre());
    ASSERT_TRUE(pumpEventsUntil([&] { return !b.popoverShown(); }));
    ASSERT_TRUE(syncWithXServer(b.window.windowHandle())); // the whole click handled
    EXPECT_FALSE(b.popoverShown()) << "the press reopened it";

    b.click(b.buttonCentre());
    ASSERT_TRUE(pumpEventsUntil([&] { return b.popoverShown(); }));
    b.click(kAway);
    ASSERT_TRUE(pumpEventsUntil([&] { return !b.popoverShown(); }));
    EXPECT_EQ(b.flags, (QList<bool>{true, false, true, false}));
}

} // namespace BatteryPopoverPointerTests

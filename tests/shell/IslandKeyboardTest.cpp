// The island never takes the keyboard unasked, but a click into one of its text fields (the
// System tab's search) lets the user type there: real clicks and keys through XTest on a
// private Xvfb with openbox.
#include "island/IslandContentView.h"
#include "island/IslandViewModel.h"
#include "platform/linux/X11WindowSystem.h"
#include "shell/IslandWindow.h"
#include "tests/support/IslandOnDisplay.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XServerSync.h"
#include "tests/support/XTestClient.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace IslandKeyboardTests {

using namespace std::chrono_literals;

TEST(IslandKeyboard, AClickIntoATextFieldLetsTheUserType)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb({.openbox = true});
        return;
    }

    IslandWorld world;
    world.screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"), 1280, 800)});
    world.build();
    IslandViewModel vm(world.viewModelServices(), displayUUID(world.screens.screens().first()));
    pelmora::X11WindowSystem windowSystem;
    IslandWindow window(&vm, world.contentServices(), &windowSystem, pelmora::X11WindowSystem::islandWindowFlags(),
                        QSize(510, 200));
    auto *field = new QLineEdit(window.contentView());
    field->setGeometry(150, 70, 200, 28);
    window.move((1280 - 510) / 2, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    vm.open();
    world.clock.advance(2s);
    IslandWorld::turn();
    field->show();
    field->raise();

    // Typing goes to another program's window first, as it would on a desktop.
    XTestClient keys(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(keys.ok());
    keys.focusOwnWindow();
    keys.tap({'a'});
    // The server has handled the key (the tap waits for that), and the island whatever the
    // server sent it before now.
    ASSERT_TRUE(syncIslandWithXServer(window));
    EXPECT_TRUE(field->text().isEmpty()) << "the island took the keyboard unasked";
    EXPECT_FALSE(window.takesKeyboard());

    XTestPointer pointer(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(pointer.ok());
    // Where the window manager has put the window by now.
    ASSERT_TRUE(pumpEventsUntil([&] { return window.geometry().topLeft() == QPoint((1280 - 510) / 2, 0); }, 120'000, DeferredDeletes::run))
        << window.geometry().x() << "," << window.geometry().y();
    const QPoint onField = window.geometry().topLeft() + field->mapTo(&window, QPoint(20, 14));
    pointer.moveTo(onField);
    // The press goes where the toolkit has seen the pointer arrive.
    ASSERT_TRUE(pumpEventsUntil([&] { return field->underMouse(); }, 120'000)) << "the pointer never reached the field";
    pointer.press();
    pointer.release();
    ASSERT_TRUE(pumpEventsUntil([&] { return window.takesKeyboard() && field->hasFocus(); }, 120'000, DeferredDeletes::run))
        << "pressed at " << onField.x() << "," << onField.y() << "; open " << (vm.notchState() == NotchState::open);
    // Keys go where the server has the focus: typed once the island window has it.
    const auto serverFocus = [&] {
        pelmora::x11::Reply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(keys.connection(), xcb_get_input_focus(keys.connection()), nullptr));
        return focus ? focus->focus : xcb_window_t(XCB_NONE);
    };
    ASSERT_TRUE(pumpEventsUntil([&] { return serverFocus() == xcb_window_t(window.winId()); }, 120'000, DeferredDeletes::run))
        << "the window manager kept the keyboard elsewhere";
    keys.tap({'s'});
    keys.tap({'u'});
    EXPECT_TRUE(pumpEventsUntil([&] { return field->text() == QStringLiteral("su"); }, 120'000, DeferredDeletes::run))
        << "typed into the field: " << field->text().toStdString();
}

} // namespace IslandKeyboardTests

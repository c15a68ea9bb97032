// The wheel over the settings, as a mouse gives it on a real X server: scrolling a pane
// over its sliders, spin boxes and pickers scrolls the page and changes no setting; a
// control takes the wheel once it has the focus.
#include "core/PreferenceKeys.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "tests/support/SettingsWorld.h"
#include "tests/support/PumpEvents.h"
#include "tests/support/XTestPointer.h"
#include "tests/support/XvfbServer.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace SettingsWheelOnX11Tests {

bool takesTheWheel(const QWidget *w)
{
    return qobject_cast<const QSlider *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QComboBox *>(w);
}

// What a control shows, to see that the wheel left it alone.
QString shown(const QWidget *w)
{
    if (auto *slider = qobject_cast<const QSlider *>(w))
        return QString::number(slider->value());
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
        return spin->text();
    if (auto *picker = qobject_cast<const QComboBox *>(w))
        return QString::number(picker->currentIndex());
    return {};
}

// One notch of the wheel with the pointer on the centre of `w`: down (button 5) or up (4).
void notch(XTestPointer &pointer, QWidget *w, int button)
{
    pointer.moveTo(w->mapToGlobal(w->rect().center()));
    // The wheel goes to what is under the pointer where the server has it.
    QWidget *under = QApplication::widgetAt(pointer.position());
    ASSERT_TRUE(under == w || w->isAncestorOf(under)) << "the pointer is not on it";
    pointer.press(button);
    pointer.release(button);
}

TEST(SettingsWheelOnX11, OverEveryControlOfEveryPaneTheWheelScrollsThePageUntilTheControlHasTheFocus)
{
    if (!isXcbTestChild()) {
        expectTheTestPassesOnXvfb();
        return;
    }
    SettingsWorld world;
    world.screens.setScreens({FakeScreenProvider::plainScreen(QStringLiteral("DP-1"))});
    // Every control shown: the custom heights' sliders too.
    world.prefs->setValue(PreferenceKeys::notchHeightMode, WindowHeightMode::custom);
    world.prefs->setValue(PreferenceKeys::nonNotchHeightMode, WindowHeightMode::custom);
    SettingsWindowController controller(world.collaborators());
    controller.showWindow();
    QWidget *window = controller.window();
    // Short enough that every pane with such controls scrolls.
    window->resize(700, 300);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 120'000));
    XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());

    QSignalSpy changes(world.prefs.get(), &pelmora::PreferenceStore::valueChanged);
    const QJsonObject stored = world.stored->stored;
    int tried = 0;
    for (const SettingsView::PaneEntry &entry : SettingsView::panes()) {
        controller.settingsView()->setSelectedTab(entry.tag);
        drainEventLoop();
        SettingsPane *pane = controller.settingsView()->currentPane();
        auto *page = pane->findChild<QScrollArea *>();
        ASSERT_TRUE(page);
        for (QWidget *control : pane->findChildren<QWidget *>()) {
            if (!takesTheWheel(control) || !control->isVisibleTo(pane))
                continue;
            SCOPED_TRACE((entry.tag + QLatin1Char(' ') + control->objectName()).toStdString());
            ++tried;
            page->ensureWidgetVisible(control);
            drainEventLoop();
            QScrollBar *bar = page->verticalScrollBar();
            ASSERT_GT(bar->maximum(), 0) << "the page does not scroll";
            const int before = bar->value();
            const QString value = shown(control);
            notch(pointer, control, before < bar->maximum() ? 5 : 4);
            EXPECT_TRUE(pumpEventsUntil([&] { return bar->value() != before; }, 120'000)) << "the page did not move";
            EXPECT_EQ(shown(control), value) << "the control took the wheel";
        }
    }
    EXPECT_GE(tried, 8) << "sliders, spin boxes and pickers of the General, Appearance, Media, Shelf and System panes";
    drainEventLoop();
    EXPECT_TRUE(changes.isEmpty()) << qPrintable(changes.value(0).value(0).toString());
    EXPECT_EQ(world.stored->stored, stored) << QJsonDocument(world.stored->stored).toJson().toStdString();

    // Given the focus (Tab), a control takes the wheel and stores what it shows.
    controller.settingsView()->setSelectedTab(QStringLiteral("General"));
    drainEventLoop();
    SettingsPane *general = controller.settingsView()->currentPane();
    auto *width = general->findChild<QWidget *>(PreferenceKeys::openNotchWidth.name())->findChild<QSlider *>();
    ASSERT_TRUE(width);
    general->findChild<QScrollArea *>()->ensureWidgetVisible(width);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 120'000));
    width->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pumpEventsUntil([&] { return width->hasFocus(); }, 120'000));
    const double before = world.prefs->value(PreferenceKeys::openNotchWidth);
    notch(pointer, width, 5);
    EXPECT_TRUE(pumpEventsUntil([&] { return world.prefs->value(PreferenceKeys::openNotchWidth) != before; }, 120'000))
        << "a focused slider keeps the wheel";
}

} // namespace SettingsWheelOnX11Tests

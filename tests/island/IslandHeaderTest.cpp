// The open island's header as drawn and clicked: its buttons in order from the trailing
// edge, what each does, and the HUD in their place.
#include "island/IslandHeader.h"

#include "core/PreferenceKeys.h"
#include "tests/support/IslandWorld.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace IslandHeaderTests {

using namespace std::chrono_literals;

using Item = IslandHeaderLayout::Item;

// The header is declared last and so destroyed first, before the view model it points to. The
// services it uses live in the IslandWorld base, which outlives the members here.
struct HeaderFixture : ::testing::Test, IslandWorld {
    std::unique_ptr<IslandViewModel> vm;
    std::unique_ptr<IslandContentView> view;
    std::unique_ptr<IslandHeader> header;

    HeaderFixture()
    {
        showContentView(vm, view);
        header = std::make_unique<IslandHeader>(
            vm.get(), IslandHeader::Services{prefs.get(), coordinator.get(), &clock, &shelf, &settings, cache.get()});
        // The geometry checks depend on this height: a child of height h is centred at (32 - h) /
        // 2, so a 30-pixel button is at y = 1 and a 20-pixel glyph at y = 6.
        header->resize(448, 32);
        header->show();
        vm->open();
        turn();
        // Lets the opening finish, so that tests start from a header at rest.
        clock.advance(1s);
    }

    std::vector<Item> shownItems() const
    {
        std::vector<Item> items;
        for (HeaderButton *b : header->buttons())
            items.push_back(b->look().item);
        return items;
    }

    // Returns null when the item is not among the shown buttons, so a button that has just been
    // enabled needs a turn() before it can be found.
    HeaderButton *button(Item item) const
    {
        for (HeaderButton *b : header->buttons())
            if (b->look().item == item)
                return b;
        return nullptr;
    }

    // A failed ASSERT returns from this helper only; the calling test carries on. The turn
    // delivers the click's queued effects and the second lets springs settle.
    void click(Item item)
    {
        HeaderButton *b = button(item);
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
        turn();
        clock.advance(1s);
    }
};

TEST_F(HeaderFixture, ButtonsStandAtTheTrailingEdgeInOrder)
{
    auto *battery = new QLabel(QStringLiteral("battery"));
    battery->setFixedSize(40, 20);
    header->setBatteryGlyph(battery);
    // The battery glyph is a separate widget and does not appear among the buttons.
    EXPECT_EQ(shownItems(), (std::vector<Item>{Item::pin, Item::systemHub, Item::settings}));
    // From the trailing edge: the battery glyph, then the buttons 4 apart.
    const int w = header->width();
    // Positions count back from the right edge w: the glyph starts at w - 40, settings at w - 40 -
    // 4 - 30 = w - 74, and each further button 34 more to the left, at w - 108 and w - 142.
    EXPECT_EQ(battery->geometry(), QRect(w - 40, 6, 40, 20));
    EXPECT_EQ(button(Item::settings)->geometry(), QRect(w - 74, 1, 30, 30));
    EXPECT_EQ(button(Item::systemHub)->geometry(), QRect(w - 108, 1, 30, 30));
    EXPECT_EQ(button(Item::pin)->geometry(), QRect(w - 142, 1, 30, 30));
    EXPECT_EQ(button(Item::pin)->toolTip(), QStringLiteral("固定灵动岛"));

    prefs->setValue(PreferenceKeys::showMirror, true);
    turn();
    EXPECT_EQ(shownItems(), (std::vector<Item>{Item::mirror, Item::pin, Item::systemHub, Item::settings}));
    // The mirror joins at the leading end, one more step of 34 along, so the other buttons need
    // not move.
    EXPECT_EQ(button(Item::mirror)->geometry().x(), w - 176);
}

TEST_F(HeaderFixture, WhatTheButtonsDo)
{
    // The pin turns upright as it pins, with a spring, and says so.
    EXPECT_EQ(button(Item::pin)->rotation(), 45);
    click(Item::pin);
    EXPECT_TRUE(coordinator->isNotchPinned());
    EXPECT_EQ(button(Item::pin)->look().icon, QStringLiteral("pin.fill"));
    // The rotation is driven by a spring, so it is compared with a tolerance after the second that
    // click() advances.
    EXPECT_NEAR(button(Item::pin)->rotation(), 0, 0.01);
    EXPECT_EQ(button(Item::pin)->toolTip(), QStringLiteral("取消固定（已固定）"));
    click(Item::pin);
    EXPECT_FALSE(coordinator->isNotchPinned());

    // System Hub from the shelf goes to the System tab, and from there home.
    coordinator->setCurrentView(NotchViews::shelf);
    click(Item::systemHub);
    EXPECT_EQ(coordinator->currentView(), NotchViews::system);
    click(Item::systemHub);
    EXPECT_EQ(coordinator->currentView(), NotchViews::home);

    // Settings: on the next turn, once.
    QTest::mouseClick(button(Item::settings), Qt::LeftButton);
    // Checked before the turn, which is why the click above does not use click(): that helper
    // drains the event loop itself.
    EXPECT_EQ(settings.shown, 0);
    turn();
    EXPECT_EQ(settings.shown, 1);

    prefs->setValue(PreferenceKeys::showMirror, true);
    turn();
    EXPECT_FALSE(vm->isCameraExpanded());
    click(Item::mirror);
    EXPECT_TRUE(vm->isCameraExpanded());
}

// Pinning moves the pin's capsule and icon colours to the pinned look on a spring, and
// back again unpinning; at rest they are the look's own. Only the pin's colours move so.
TEST_F(HeaderFixture, ThePinsColoursMoveOnASpring)
{
    HeaderButton *pin = button(Item::pin);
    ASSERT_TRUE(pin);
    // Tells whether a colour lies strictly between two others in alpha or in red. Either is
    // enough, because a pair may share one of them. With ends 0 and 0.5 a value must be above 0.01
    // and below 0.49; equal ends leave no room and give false.
    const auto between = [](const QColor &c, const QColor &a, const QColor &b) {
        const auto inside = [](double v, double x, double y) { return v > std::min(x, y) + 0.01 && v < std::max(x, y) - 0.01; };
        return inside(c.alphaF(), a.alphaF(), b.alphaF()) || inside(c.redF(), a.redF(), b.redF());
    };
    for (const bool pinning : {true, false}) {
        SCOPED_TRACE(pinning ? "pinning" : "unpinning");
        // A copy of the look, needed because the same button takes on its new look after the
        // click.
        const IslandHeaderLayout::Button before = pin->look();
        QTest::mouseClick(pin, Qt::LeftButton);
        turn();
        // Stops in the middle of the spring: the look has already switched to its target while the
        // drawn colours are still on their way.
        clock.advance(48ms);
        const IslandHeaderLayout::Button after = pin->look();
        // Without a difference between the two ends, the check for a colour in between could not
        // succeed.
        ASSERT_NE(after.fill, before.fill);
        EXPECT_TRUE(between(pin->drawnFill(), before.fill, after.fill)) << pin->drawnFill().name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(between(pin->drawnIconColor(), before.iconColor, after.iconColor));
        clock.advance(1s);
        EXPECT_EQ(pin->drawnFill(), after.fill);
        EXPECT_EQ(pin->drawnIconColor(), after.iconColor);
    }

    coordinator->setCurrentView(NotchViews::system);
    turn();
    // No clock step comes before this check: the hub's fill reaches its new look within the turn.
    EXPECT_EQ(button(Item::systemHub)->drawnFill(), button(Item::systemHub)->look().fill);
}

TEST_F(HeaderFixture, ALevelChangeShowsTheHudInPlaceOfTheButtons)
{
    auto *hud = new QLabel(QStringLiteral("hud"));
    hud->setFixedSize(120, 20);
    header->setHud(hud);
    EXPECT_FALSE(hud->isVisible());

    coordinator->setSneakPeek({true, SneakContentType::volume, 0.5, {}});
    turn();
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(hud->geometry(), QRect(header->width() - 120, 6, 120, 20));
    EXPECT_TRUE(header->buttons().isEmpty());
    // buttons() being empty does not prove that the widgets are hidden, so the child widgets are
    // checked as well.
    for (HeaderButton *b : header->findChildren<HeaderButton *>())
        EXPECT_FALSE(b->isVisible());

    coordinator->setSneakPeek({});
    turn();
    // Leaves time for the HUD's exit, during which it is still visible.
    clock.advance(2s);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(header->buttons().size(), 3);
}

// The HUD grows from 0.8 of its size while it fades in, and leaves the same way from where
// it stood; at rest it draws without an effect and nothing ticks.
TEST_F(HeaderFixture, TheHudGrowsInAndShrinksOutOverTheClock)
{
    auto *hud = new QWidget;
    hud->setFixedSize(120, 20);
    // An opaque white fill makes the pixels measurable: colour shows the HUD's opacity, and empty
    // pixels show where it has shrunk away.
    hud->setAutoFillBackground(true);
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    hud->setPalette(white);
    header->setHud(hud);
    const QRect at(header->width() - 120, 6, 120, 20);
    const auto drawn = [this] {
        QImage image(header->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the header's own background, so areas without a child stay
        // transparent.
        header->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };

    const struct {
        bool show;
        std::chrono::milliseconds after;
        double minOpacity, maxOpacity;
    } steps[] = {{true, 100ms, 0.2, 0.6}, {false, 100ms, 0.4, 0.8}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.show ? "in" : "out");
        coordinator->setSneakPeek(step.show ? SneakPeek{true, SneakContentType::volume, 0.5, {}} : SneakPeek{});
        turn();
        clock.advance(step.after);
        PresenceTransition *t = header->hudTransition();
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->isMoving());
        EXPECT_TRUE(hud->isVisible());
        EXPECT_EQ(hud->geometry(), at) << "it stays where it stands while it moves";
        EXPECT_GT(t->opacity(), step.minOpacity);
        EXPECT_LT(t->opacity(), step.maxOpacity);
        // Scale and opacity move together: at opacity 0.5 the scale is 0.8 + 0.2 * 0.5 = 0.9.
        EXPECT_NEAR(t->scale(), 0.8 + 0.2 * t->opacity(), 1e-9);
        const QImage image = drawn();
        // White over nothing going in, over the returning black buttons going out: the
        // (premultiplied) red is the HUD's share either way.
        EXPECT_NEAR(qRed(image.pixel(at.center())), 255 * t->opacity(), 12) << "drawn faded";
        // At a scale of 0.9 the 120-pixel HUD is drawn 108 wide, 6 in from either side, so a pixel
        // 2 in from the left is still empty.
        EXPECT_EQ(qAlpha(image.pixel(at.left() + 2, at.center().y())), 0) << "drawn shrunk about its centre";

        clock.advance(2s);
        EXPECT_FALSE(t->isMoving());
        EXPECT_EQ(hud->graphicsEffect(), nullptr);
        EXPECT_EQ(hud->isVisible(), step.show);
        if (step.show) {
            EXPECT_EQ(qAlpha(drawn().pixel(at.left() + 2, at.center().y())), 255) << "whole at rest";
        }
    }
}

TEST_F(HeaderFixture, TheTabBarFollowsTheShelf)
{
    auto *tabs = new QLabel(QStringLiteral("tabs"));
    tabs->setFixedSize(80, 26);
    header->setTabBar(tabs);
    EXPECT_TRUE(tabs->isVisible()) << "tabs are always shown by default";
    coordinator->setAlwaysShowTabs(false);
    turn();
    EXPECT_FALSE(tabs->isVisible()) << "an empty shelf has no tabs";
    shelf.items = true;
    // Setting the fake's field announces nothing, so the header has to be told to look at the
    // shelf again.
    header->refresh();
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_EQ(tabs->geometry(), QRect(0, 3, 80, 26));
    // The shelf still holds an item here, so it is the preference alone that hides the tabs.
    prefs->setValue(PreferenceKeys::vantelShelf, false);
    turn();
    EXPECT_FALSE(tabs->isVisible());
}

} // namespace IslandHeaderTests

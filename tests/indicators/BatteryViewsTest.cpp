// The battery glyph, its button and the popover: the glyph's numbers and pixels, the
// percentage, the menu's rows, the popover's opening, closing and the island's flag, and the
// press feedback.
#include "core/PreferenceKeys.h"
#include "indicators/battery/BatteryMenuView.h"
#include "indicators/battery/BatteryStatusViewModel.h"
#include "indicators/battery/BatteryView.h"
#include "indicators/battery/VantelBatteryView.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QEnterEvent>
#include <QTest>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace BatteryViewsTests {

using Event = BatteryActivityManager::BatteryEvent;
using Row = BatteryMenuView::Row;

// The fill is 24 units wide at 100 %, so its width is 24 × level / 100: 15 gives 3.6 and 55 gives
// 13.2. The left edge and height stay the same in each case, so only width, colour and icon depend
// on the inputs.
TEST(BatteryGlyph, FillFollowsTheLevelAndItsColourTheState)
{
    struct Case {
        const char *name;
        BatteryGlyphInputs in;
        double fillWidth;
        QColor colour;
        QString icon;
    };
    // The positional flags are plugged in, charging and low power. The last two default to a glyph
    // outside a live activity with the header's icons switched on, so only the rows about icons
    // have to pass them.
    const auto in = [](float level, bool plugged, bool charging, bool lowPower, bool notification = false,
                       bool icons = true) {
        return BatteryGlyphInputs{level, plugged, charging, lowPower, 30, notification, icons};
    };
    // The rows pin which state wins when several hold. Being plugged in turns a low 15 % from red
    // to green, and low-power mode turns a full battery from green to yellow. The bolt takes the
    // plug's place while charging, and 20 itself still counts as low.
    const QList<Case> cases{
        {"low, on battery", in(15, false, false, false), 3.6, BatteryGlyphLook::red, ""},
        {"low, plugged in", in(15, true, false, false), 3.6, BatteryGlyphLook::green, "plug"},
        {"plugged in, header without icons", in(15, true, false, false, false, false), 3.6, BatteryGlyphLook::green, ""},
        {"live activity shows the icon anyway", in(15, true, false, false, true, false), 3.6, BatteryGlyphLook::green, "plug"},
        {"full on battery", in(100, false, false, false), 24, BatteryGlyphLook::green, ""},
        {"full in low-power mode", in(100, false, false, true), 24, BatteryGlyphLook::yellow, ""},
        {"half", in(55, false, false, false), 13.2, Qt::white, ""},
        {"charging shows the bolt", in(55, true, true, false), 13.2, BatteryGlyphLook::green, "bolt"},
        {"exactly 20 is low", in(20, false, false, false), 4.8, BatteryGlyphLook::red, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BatteryGlyphLook look = batteryGlyphLook(c.in);
        // The level is a float, so the product with 24 is compared with a small tolerance rather
        // than exactly.
        EXPECT_NEAR(look.fill.width(), c.fillWidth, 1e-4);
        EXPECT_EQ(look.fill.left(), 2);
        EXPECT_DOUBLE_EQ(look.fill.height(), 9.25);
        EXPECT_EQ(look.fillColor, c.colour);
        EXPECT_EQ(look.powerIcon, c.icon);
    }
}

TEST(BatteryGlyph, PaintsTheFillOnlyAsFarAsTheLevel)
{
    BatteryGlyphInputs in;
    in.levelBattery = 15;
    const BatteryGlyphLook look = batteryGlyphLook(in);
    QImage image(look.size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the two black checks below need a known ground
    // where the glyph paints nothing.
    image.fill(Qt::black);
    {
        QPainter p(&image);
        paintBatteryGlyph(p, look);
    }
    // Half height runs through the middle of the fill, away from the outline's top and bottom
    // edges.
    const int y = image.height() / 2;
    // Red from x = 2 to 5.6; past it only the black inside the outline.
    EXPECT_EQ(image.pixelColor(4, y), BatteryGlyphLook::red);
    // At 15 % the fill ends at 2 + 3.6 = 5.6, so x = 10 lies just past it. x = 24 would be covered
    // only from about 92 % upwards, so it catches a fill painted at full width.
    EXPECT_EQ(image.pixelColor(10, y), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(24, y), QColor(Qt::black));
}

TEST(BatteryMenu, ListsARowPerConditionThatHolds)
{
    // The inputs stand in the order plugged in, charging, level, maximum capacity, minutes to full
    // and low power.
    struct Case {
        const char *name;
        BatteryMenuView::Inputs in;
        QList<Row> rows;
    };
    // Rows are compared as a list, so their order counts too: capacity first, then low power,
    // charging, plugged in, and last the hold or the time estimate.
    const Row maxFull{"Max Capacity: 100%", ""};
    const Row plugged{"Plugged In", "powerplug.fill"};
    const Row hold{"Charging on Hold: Desktop Mode", "desktopcomputer"};
    const Row charging{"Charging", "bolt.fill"};
    const Row lowPower{"Low Power Mode", "bolt.circle"};
    // The hold row needs mains power, no charging and a level of at least 80: 80 has it, 79 has
    // not, and 85 while charging has not. The time row appears for 95 minutes but for neither 0
    // nor -1. A capacity of 99.7 is cut to 99, not rounded to 100.
    const QList<Case> cases{
        {"on battery", {false, false, 55, 100, 0, false}, {maxFull}},
        {"no capacity known", {false, false, 55, 0, 0, false}, {{"Max Capacity: 0%", ""}}},
        {"held at 80", {true, false, 80, 100, 0, false}, {maxFull, plugged, hold}},
        {"plugged in at 79", {true, false, 79, 100, 0, false}, {maxFull, plugged}},
        {"charging", {true, true, 85, 99.7f, 0, false}, {{"Max Capacity: 99%", ""}, charging, plugged}},
        {"charging with an estimate", {true, true, 60, 100, 95, false},
         {maxFull, charging, plugged, {"Time to Full Charge: 95 min", "clock"}}},
        {"still estimating", {true, true, 60, 100, -1, false}, {maxFull, charging, plugged}},
        {"low power while charging", {true, true, 60, 100, 0, true}, {maxFull, lowPower, charging, plugged}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BatteryMenuView::content(c.in).rows, c.rows);
    }
    EXPECT_EQ(BatteryMenuView::content({false, false, 87.9f, 100, 0, false}).level, QStringLiteral("87%"));
}

// The button keeps pointers to the model, the preferences and the clock, and its callbacks write
// to the members here. It is declared last so that it is destroyed first, while all of those still
// exist.
struct BatteryButton : ::testing::Test {
    std::unique_ptr<pelmora::PreferenceStore> prefs =
        MemoryPreferenceBackend::makeStore(std::make_shared<MemoryPreferenceBackend::State>());
    ManualClock clock;
    BatteryStatusViewModel model{nullptr};
    QList<bool> popoverFlags;
    int settingsOpened = 0;
    bool settingsFound = true;
    std::unique_ptr<VantelBatteryView> button;

    BatteryButton()
    {
        // Presence and level are set before the button is built, so its fill starts at 87.9 % and
        // no test begins with a fill animation under way.
        model.handle(Event::batteryPresenceChanged(true));
        model.handle(Event::batteryLevelChanged(87.9f));
        button = std::make_unique<VantelBatteryView>(
            &model, false,
            VantelBatteryView::Services{prefs.get(), &clock, [this](bool active) { popoverFlags.append(active); },
                                        [this] {
                                            ++settingsOpened;
                                            // The result tells the button whether there were
                                            // settings to open; a test sets it to false to play
                                            // the failing case.
                                            return settingsFound;
                                        }});
        button->resize(button->sizeHint());
        button->show();
    }
    void advance(int ms) { clock.advance(std::chrono::milliseconds(ms)); }
    void click() { QTest::mouseClick(button.get(), Qt::LeftButton, {}, QPoint(5, 5)); }
    void pointerIntoPopover()
    {
        // The event is sent straight to the popover, so hovering needs no real pointer and is
        // handled before this call returns.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button->popover(), &enter);
    }
    void pointerOutOfPopover()
    {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button->popover(), &leave);
    }
};

TEST_F(BatteryButton, ShowsThePercentageWhileThePreferenceIsOn)
{
    // The text cuts 87.9 down to 87 rather than rounding it to 88.
    EXPECT_EQ(button->percentageText(), QStringLiteral("87%"));
    const int withText = button->sizeHint().width();
    prefs->setValue(PreferenceKeys::showBatteryPercentage, false);
    EXPECT_EQ(button->percentageText(), QString());
    // Without the text only the glyph's own width is left, so the size hint has to follow the
    // preference at once, without a new button.
    EXPECT_EQ(button->sizeHint().width(), 31);
    EXPECT_GT(withText, 31 + 8);
}

TEST_F(BatteryButton, TheFillMovesToANewLevel)
{
    model.handle(Event::batteryLevelChanged(20));
    // The drawn width is animated and the inputs are not: right after the event the fill still
    // measures 24 × 0.879, about 21.1, while the level already reads 20.
    EXPECT_NEAR(button->drawnFillWidth(), 24 * 0.879, 0.01) << "starts where it was";
    EXPECT_EQ(button->glyphInputs().levelBattery, 20) << "while the colour follows at once";
    advance(150);
    EXPECT_LT(button->drawnFillWidth(), 24 * 0.879);
    EXPECT_GT(button->drawnFillWidth(), 4.8);
    // Far longer than the animation, so the fill has come to rest at 24 × 0.2 = 4.8.
    advance(3000);
    EXPECT_NEAR(button->drawnFillWidth(), 4.8, 0.01);
}

// The popover opens below the battery with an arrow at its top whose tip points at the button.
TEST_F(BatteryButton, ThePopoversArrowPointsAtTheBattery)
{
    click();
    BatteryPopover *popover = button->popover();
    ASSERT_TRUE(popover && popover->isVisible());
    const int buttonCentre = button->mapToGlobal(QPoint(button->width() / 2, 0)).x();
    // The arrow's position is fractional and gets rounded to a pixel, hence the tolerance of one.
    EXPECT_NEAR(popover->mapToGlobal(QPoint(qRound(popover->arrowX()), 0)).x(), buttonCentre, 1);
    EXPECT_GT(popover->y(), button->mapToGlobal(QPoint(0, button->height())).y());
    EXPECT_GT(popover->menu()->y(), 0) << "the arrow stands above the panel";

    QImage image(popover->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without the DrawChildren flag the menu is left out, so the pixels checked below come from
    // the popover's own painting, arrow included.
    popover->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const int tip = qRound(popover->arrowX());
    EXPECT_GT(qAlpha(image.pixel(tip, 4)), 200) << "no arrow under its tip";
    EXPECT_EQ(qAlpha(image.pixel(tip - 9, 1)), 0) << "the arrow is no wider at its tip";
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "beside the arrow the popover is clear";
}

TEST_F(BatteryButton, ThePopoverClosesAFractionAfterThePointerLeftIt)
{
    click();
    ASSERT_TRUE(button->popover() && button->popover()->isVisible());
    EXPECT_EQ(popoverFlags, QList<bool>{true});

    pointerIntoPopover();
    pointerOutOfPopover();
    // Still inside the 350 ms delay. Entering again must cancel the pending close, or the next
    // 1000 ms would carry it out.
    advance(300);
    pointerIntoPopover(); // back in time: it stays
    advance(1000);
    EXPECT_TRUE(button->showPopupMenu());

    // A second leave starts the delay afresh: the popover is still up after 349 ms and gone at
    // 350.
    pointerOutOfPopover();
    advance(349);
    EXPECT_TRUE(button->popover()->isVisible());
    advance(1);
    EXPECT_FALSE(button->popover()->isVisible());
    // One pair only: the cancelled close reported nothing.
    EXPECT_EQ(popoverFlags, (QList<bool>{true, false}));
}

TEST_F(BatteryButton, ANeverHoveredPopoverStaysUntilTheButtonOrAClickElsewhere)
{
    click();
    // The hide delay starts when the pointer leaves, so a popover that was never entered has no
    // close pending even after a minute.
    advance(60000);
    EXPECT_TRUE(button->popover()->isVisible());
    click();
    EXPECT_FALSE(button->popover()->isVisible());

    click();
    button->popover()->close(); // what the system does on a click elsewhere
    // The popover was closed directly and not through the button, which still has to notice it,
    // clear its own state and report false to the island.
    EXPECT_FALSE(button->showPopupMenu());
    EXPECT_EQ(popoverFlags, (QList<bool>{true, false, true, false}));
}

TEST_F(BatteryButton, TheSettingsButtonClosesThePopoverOnceTheSettingsWereAskedFor)
{
    click();
    BatteryMenuView *menu = button->popover()->menu();
    // The rectangle is in the menu's own coordinates, so the click is sent to the menu and not to
    // the popover.
    const QPoint settings = menu->settingsRect().center().toPoint();
    settingsFound = false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, settings);
    // The callback ran although it found nothing; its result, not the click, decides whether the
    // popover closes.
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(button->popover()->isVisible()) << "nothing to open: the popover stays";
    settingsFound = true;
    QTest::mouseClick(menu, Qt::LeftButton, {}, settings);
    EXPECT_EQ(settingsOpened, 2);
    EXPECT_FALSE(button->popover()->isVisible());
}

TEST_F(BatteryButton, ThePressShrinksTheLabelAndTheReleaseRestoresIt)
{
    QTest::mousePress(button.get(), Qt::LeftButton, {}, QPoint(5, 5));
    // Partway through the shrinking, the scale lies strictly between its two ends, which shows
    // that it is animated and does not jump.
    advance(100);
    EXPECT_GT(button->labelScale(), 0.95);
    EXPECT_LT(button->labelScale(), 1.0);
    advance(200);
    // At 300 ms in all the scale rests at 0.95 and stays there for as long as the button is held.
    EXPECT_DOUBLE_EQ(button->labelScale(), 0.95);
    QTest::mouseRelease(button.get(), Qt::LeftButton, {}, QPoint(5, 5));
    advance(300);
    EXPECT_DOUBLE_EQ(button->labelScale(), 1.0);
}

} // namespace BatteryViewsTests

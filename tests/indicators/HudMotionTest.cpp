// The HUDs' symbols and the inline HUD's name change over the manual clock: stopped half-way
// both looks show, at rest only the new one, and nothing is left ticking.
#include "indicators/hud/HudLevelTargets.h"
#include "indicators/hud/InlineHUD.h"
#include "indicators/hud/OpenNotchHUD.h"
#include "indicators/hud/SystemEventIndicatorModifier.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <gtest/gtest.h>

#include <memory>

namespace HudMotionTests {

using namespace std::chrono_literals;
using T = SneakContentType;

// The leading `true` is what sets this apart from the `SneakPeek{}` fed at a peek's end. With no
// icon given, the HUD picks its own symbol from type and value.
SneakPeek shownPeek(T type, double value, const QString &icon = {})
{
    return {true, type, value, icon};
}

enum class Hud { indicator, inlineHud, open };

// The HUDs are handed these members when they are made, and live as locals or in a `unique_ptr`
// inside a test body, so they are gone before the fixture is. Both targets are empty actions
// because no test here drags a bar.
struct MotionFixture : ::testing::Test {
    std::unique_ptr<pelmora::PreferenceStore> prefs = MemoryPreferenceBackend::makeStore();
    ManualClock clock;
    HudLevelTargets targets{[](double) {}, [](double) {}};

    std::unique_ptr<LevelHud> make(Hud kind)
    {
        switch (kind) {
        case Hud::indicator:
            return std::make_unique<SystemEventIndicatorModifier>(*prefs, clock, [](double) {});
        case Hud::inlineHud:
            return std::make_unique<InlineHUD>(*prefs, clock, targets);
        case Hud::open:
            return std::make_unique<OpenNotchHUD>(*prefs, clock, targets);
        }
        // Not reached for the three enumerators; it gives the function a result after the switch.
        // A new `Hud` value without a case would end here, and the tests would then dereference
        // null.
        return nullptr;
    }

    // The tests hold a `LevelHud`, so the concrete type is found by trial to reach its
    // `setSneakPeek`. A HUD of a further type would fall through without a word, and its test
    // would see no symbol change.
    static void feed(LevelHud &hud, const SneakPeek &peek)
    {
        if (auto *h = dynamic_cast<SystemEventIndicatorModifier *>(&hud))
            h->setSneakPeek(peek);
        else if (auto *h = dynamic_cast<InlineHUD *>(&hud))
            h->setSneakPeek(peek);
        else if (auto *h = dynamic_cast<OpenNotchHUD *>(&hud))
            h->setSneakPeek(peek);
    }
};

TEST_F(MotionFixture, ALevelSymbolFadesIntoTheNextAndThenRests)
{
    // Each row ends on a symbol of another name, or there would be nothing to fade. Most rows
    // cross a level bound, as 0.5 to 0.7 does in the inline brightness (bound 0.6); the volume to
    // backlight row keeps 0.9 and changes only the kind.
    const struct {
        Hud hud;
        SneakPeek from, to;
        const char *before, *after;
    } cases[] = {
        {Hud::indicator, shownPeek(T::volume, 0.2), shownPeek(T::volume, 0.9), "speaker.wave.1", "speaker.wave.3"},
        {Hud::indicator, shownPeek(T::volume, 0.5), shownPeek(T::volume, 0), "speaker.wave.2", "speaker.slash"},
        {Hud::inlineHud, shownPeek(T::brightness, 0.5), shownPeek(T::brightness, 0.7), "sun.min", "sun.max"},
        {Hud::inlineHud, shownPeek(T::volume, 0.9), shownPeek(T::backlight, 0.9), "speaker.wave.3", "light.max"},
        {Hud::open, shownPeek(T::backlight, 0.4), shownPeek(T::backlight, 0.6), "light.min", "light.max"},
        {Hud::open, shownPeek(T::volume, 0.5), shownPeek(T::volume, 0.7), "speaker.wave.2", "speaker.wave.3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        auto hud = make(c.hud);
        hud->resize(hud->sizeHint());
        // The first peek goes in before `show()`, so it appears without a fade; the second comes
        // after it and starts the one under test.
        feed(*hud, c.from);
        hud->show();
        ASSERT_EQ(hud->drawnSymbols().size(), 1) << "fed while off screen, the symbol is there at once";
        EXPECT_EQ(hud->drawnSymbols().at(0).name, QString::fromLatin1(c.before));

        feed(*hud, c.to);
        clock.advance(100ms);
        const QList<HudSymbol> mid = hud->drawnSymbols();
        // Must be an ASSERT: the lines below index both entries, the outgoing symbol first and the
        // incoming one second.
        ASSERT_EQ(mid.size(), 2);
        EXPECT_EQ(mid.at(0).name, QString::fromLatin1(c.before));
        EXPECT_EQ(mid.at(1).name, QString::fromLatin1(c.after));
        // Loose bounds: they prove that the change is under way at 100 ms without tying the test
        // to an easing curve.
        EXPECT_GT(mid.at(0).opacity, 0.05);
        EXPECT_LT(mid.at(1).opacity, 0.95);
        EXPECT_NEAR(mid.at(0).opacity + mid.at(1).opacity, 1, 1e-9) << "one fades out as the other fades in";

        // Far past the end of the fade. The opacity must then be exactly 1, not merely close, and
        // no timer may be left to keep waking the program.
        clock.advance(2s);
        const QList<HudSymbol> rest = hud->drawnSymbols();
        ASSERT_EQ(rest.size(), 1);
        EXPECT_EQ(rest.at(0).name, QString::fromLatin1(c.after));
        EXPECT_EQ(rest.at(0).opacity, 1);
        EXPECT_FALSE(hud->isSymbolMoving());
        EXPECT_EQ(clock.pendingTimers(), 0) << "nothing ticks at rest";
    }
}

// A custom volume symbol stays one symbol: only its dimming and shrinking at silence move.
TEST_F(MotionFixture, ACustomSymbolDimsAndShrinksInPlace)
{
    // Both peeks carry the same icon, so there is no second name to fade to. The heard look is
    // opacity 1 and scale 1, the silent one 0.6 and 0.85; at 100 ms both values must lie strictly
    // between.
    auto hud = make(Hud::inlineHud);
    hud->resize(hud->sizeHint());
    feed(*hud, shownPeek(T::volume, 0.5, QStringLiteral("music.note")));
    hud->show();
    feed(*hud, shownPeek(T::volume, 0, QStringLiteral("music.note")));
    clock.advance(100ms);
    QList<HudSymbol> mid = hud->drawnSymbols();
    ASSERT_EQ(mid.size(), 1);
    EXPECT_GT(mid.at(0).opacity, 0.6);
    EXPECT_LT(mid.at(0).opacity, 1);
    EXPECT_GT(mid.at(0).scale, 0.85);
    EXPECT_LT(mid.at(0).scale, 1);
    clock.advance(2s);
    EXPECT_EQ(hud->drawnSymbols().at(0).opacity, 0.6);
    EXPECT_EQ(hud->drawnSymbols().at(0).scale, 0.85);
}

// The peek's end writes a hidden music peek; the HUD on its way out keeps its level.
TEST_F(MotionFixture, TheEndOfThePeekLeavesTheShownLevel)
{
    // The empty peek must change nothing: the whole earlier peek is compared, not just its level,
    // and no symbol may start to move. The brightness peek afterwards proves that the HUD ignores
    // only the hidden one and isn't stuck.
    for (const Hud kind : {Hud::indicator, Hud::inlineHud, Hud::open}) {
        auto hud = make(kind);
        hud->resize(hud->sizeHint());
        feed(*hud, shownPeek(T::volume, 0.5));
        hud->show();
        feed(*hud, SneakPeek{});
        EXPECT_EQ(hud->sneakPeek(), shownPeek(T::volume, 0.5));
        EXPECT_FALSE(hud->isSymbolMoving());
        feed(*hud, shownPeek(T::brightness, 0.2));
        EXPECT_EQ(hud->sneakPeek().type, T::brightness) << "the next peek shows";
    }
}

// Both peeks have the level 0.5, so only the kind differs. Offsets follow Qt's y axis, which grows
// downward: negative is above the resting place, positive below it.
TEST_F(MotionFixture, TheInlineNameRisesOutAsTheNextRisesIn)
{
    InlineHUD hud(*prefs, clock, targets);
    hud.setSneakPeek(shownPeek(T::volume, 0.5));
    hud.resize(hud.sizeHint());
    hud.show();

    hud.setSneakPeek(shownPeek(T::brightness, 0.5));
    clock.advance(100ms);
    const QList<InlineHUD::DrawnName> mid = hud.drawnNames();
    ASSERT_EQ(mid.size(), 2);
    EXPECT_EQ(mid.at(0).text, QStringLiteral("Volume"));
    EXPECT_LT(mid.at(0).offsetY, 0) << "the old name goes up";
    EXPECT_GT(mid.at(0).opacity, 0.05);
    EXPECT_EQ(mid.at(1).text, QStringLiteral("Brightness"));
    EXPECT_GT(mid.at(1).offsetY, 0) << "the new one comes from below";
    EXPECT_LT(mid.at(1).opacity, 0.95);

    clock.advance(2s);
    const QList<InlineHUD::DrawnName> rest = hud.drawnNames();
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest.at(0).text, QStringLiteral("Brightness"));
    EXPECT_EQ(rest.at(0).offsetY, 0);
    EXPECT_EQ(rest.at(0).opacity, 1);
    EXPECT_EQ(clock.pendingTimers(), 0);

    // A level change of the same kind leaves the name still.
    hud.setSneakPeek(shownPeek(T::brightness, 0.9));
    // Going from 0.5 to 0.9 passes the inline brightness bound of 0.6, so sun.min fades to sun.max
    // and holds the one timer; a second would mean that the name was animated too.
    EXPECT_EQ(hud.drawnNames().size(), 1);
    EXPECT_EQ(clock.pendingTimers(), 1) << "only the symbol moves";
}

} // namespace HudMotionTests

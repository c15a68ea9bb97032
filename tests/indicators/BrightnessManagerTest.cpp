// The brightness and keyboard-backlight models over a stand-in helper client: key steps
// and their clamping, failed reads and sets, publishing, and the sneak peek.
#include "indicators/BrightnessManager.h"
#include "core/PreferenceKeys.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/support/ModelWorld.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace BrightnessManagerTests {

struct LevelModels : ::testing::Test {
    ModelWorld world;
    FakeBrightnessClient client;

    HelperLevelManager::Collaborators collaborators() { return {&client, world.prefs.get(), &world.island}; }

    // Lets every answer, publish and refresh that is under way run to its end.
    static void settle() { drainEventLoop(); }
};

struct StepCase {
    const char *name;
    bool keyboard;
    std::optional<double> levelAtStart; // what the model's first read finds
    std::optional<double> levelAtStep;  // what the read of the key press finds
    bool settable;
    double delta;
    bool hudReplacement;
    QList<double> expectedSets;
    double expectedLevel;               // published when everything settled
    std::optional<double> expectedPeek; // none: no sneak peek
    int expectedReads;                  // the first read, the step's, and a refresh after a refused set
};

TEST_F(LevelModels, KeyStepsClampPublishAndPeek)
{
    const StepCase cases[] = {
        {"up past the top sets and shows 1", false, 0.97, 0.97, true, 0.0625, true, {1.0}, 1.0, 1.0, 2},
        {"down past the bottom sets and shows 0", true, 0.03, 0.03, true, -0.0625, true, {0.0}, 0.0, 0.0, 2},
        {"a fine step", true, 0.5, 0.5, true, 0.015625, true, {0.515625}, 0.515625, 0.515625, 2},
        {"the step starts from what the helper reads now", false, 0.2, 0.6, true, 0.0625, true, {0.6625}, 0.6625,
         0.6625, 2},
        {"helper unreachable: from the last level, refused, refreshed to nothing, peek shows the target", false, 0.5,
         std::nullopt, false, 0.0625, true, {0.5625}, 0.5, 0.5625, 3},
        {"a refused set falls back to what the helper reads", false, 0.2, 0.4, false, 0.0625, true, {0.4625}, 0.4,
         0.4625, 3},
        {"a first press before any read starts from 0", false, std::nullopt, std::nullopt, true, 0.0625, true,
         {0.0625}, 0.0625, 0.0625, 2},
        {"keyboard without a backlight: refused and refreshed, peek shows the target", true, std::nullopt,
         std::nullopt, false, 0.0625, true, {0.0625}, 0.0, 0.0625, 3},
        {"hudReplacement off: set and published, no peek", false, 0.5, 0.5, true, 0.0625, false, {0.5625}, 0.5625,
         std::nullopt, 2},
    };
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        client.screen = {};
        client.keyboard = {};
        world.prefs->setValue(PreferenceKeys::hudReplacement, c.hudReplacement);
        world.island.clear();
        FakeBrightnessClient::Device &device = c.keyboard ? client.keyboard : client.screen;
        FakeBrightnessClient::Device &other = c.keyboard ? client.screen : client.keyboard;

        device.level = c.levelAtStart;
        std::unique_ptr<HelperLevelManager> model;
        if (c.keyboard)
            model = std::make_unique<KeyboardBacklightManager>(collaborators());
        else
            model = std::make_unique<BrightnessManager>(collaborators());
        settle();
        ASSERT_EQ(model->rawBrightness(), c.levelAtStart.value_or(0));

        device.level = c.levelAtStep;
        device.settable = c.settable;
        model->adjust(c.delta);
        // A refused set's refresh is a longer chain than settle() runs: the last of it is the
        // read the case counts and the level that read publishes.
        pumpEventsUntil([&] { return device.reads == c.expectedReads && model->rawBrightness() == c.expectedLevel; });
        settle();

        EXPECT_EQ(device.sets, c.expectedSets);
        EXPECT_EQ(device.reads, c.expectedReads);
        EXPECT_EQ(model->rawBrightness(), c.expectedLevel);
        EXPECT_EQ(other.reads, 0);
        EXPECT_TRUE(other.sets.isEmpty());
        if (c.expectedPeek) {
            const SneakContentType type = c.keyboard ? SneakContentType::backlight : SneakContentType::brightness;
            EXPECT_EQ(world.island.peeks, (QList<RecordingSneakPeekPresenter::PeekRequest>{
                                              {SneakPeek{true, type, *c.expectedPeek, QString()}, 1.5}}));
            EXPECT_EQ(world.island.durations, QList<double>{1.5});
        } else {
            EXPECT_TRUE(world.island.peeks.isEmpty());
        }
    }
}

TEST_F(LevelModels, ALevelIsPublishedOneTurnLaterAndOnlyWhenItChanges)
{
    client.hold = true;
    client.screen.level = 0.3;
    BrightnessManager model(collaborators());
    QSignalSpy changes(&model, &BrightnessManager::rawBrightnessChanged);
    QCoreApplication::processEvents(); // the first read goes out
    ASSERT_EQ(client.held.size(), 1);

    client.releaseNext();
    EXPECT_EQ(model.rawBrightness(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rawBrightness(), 0.3);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toDouble(), 0.3);

    model.refresh();
    client.releaseNext();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.size(), 1);

    // Through the property system too, as the views bind it.
    EXPECT_EQ(model.property("rawBrightness").toDouble(), 0.3);
}

TEST_F(LevelModels, AnAbsoluteLevelIsSetWithoutAPeekAndARefusalRefreshes)
{
    world.prefs->setValue(PreferenceKeys::hudReplacement, true);
    client.screen.level = 0.3;
    BrightnessManager model(collaborators());
    settle();

    model.setBrightness(0.8);
    settle();
    EXPECT_EQ(client.screen.sets, QList<double>{0.8});
    EXPECT_EQ(model.rawBrightness(), 0.8);
    EXPECT_TRUE(world.island.peeks.isEmpty());

    // Refused: the model shows what the helper reports rather than what was asked.
    client.screen.settable = false;
    client.screen.level = 0.65;
    model.setBrightness(0.1);
    settle();
    EXPECT_EQ(client.screen.sets, (QList<double>{0.8, 0.1}));
    EXPECT_EQ(model.rawBrightness(), 0.65);
    EXPECT_TRUE(world.island.peeks.isEmpty());
}

// A click on a bar at 25 % of a screen of seven steps: the screen takes 2/7, and the bar that
// said 25 % shows 2/7 at once, as after a key press.
TEST_F(LevelModels, AnAbsoluteLevelOnAScreenOfFewStepsIsTheNearestStepAndShowsIt)
{
    world.prefs->setValue(PreferenceKeys::hudReplacement, true);
    client.screen.level = 3.0 / 7;
    client.screen.steps = 7;
    BrightnessManager model(collaborators());
    settle();

    model.setBrightness(0.25);
    settle();
    EXPECT_EQ(client.screen.sets, QList<double>{2.0 / 7});
    EXPECT_EQ(model.rawBrightness(), 2.0 / 7);
    EXPECT_EQ(world.island.peeks, (QList<RecordingSneakPeekPresenter::PeekRequest>{
                                      {SneakPeek{true, SneakContentType::brightness, 2.0 / 7, QString()}, 1.5}}));

    // A level the screen has needs no correction.
    world.island.clear();
    model.setBrightness(4.0 / 7);
    settle();
    EXPECT_EQ(model.rawBrightness(), 4.0 / 7);
    EXPECT_TRUE(world.island.peeks.isEmpty());
}

TEST_F(LevelModels, FastPressesAllCountOneAfterAnother)
{
    client.screen.level = 0.5;
    BrightnessManager model(collaborators());
    settle();
    client.hold = true;
    // Three presses before the helper answered any of them.
    model.adjust(0.0625);
    model.adjust(0.0625);
    model.adjust(-0.015625);
    EXPECT_EQ(client.held.size(), 1) << "the second step waits for the first";
    while (!client.held.isEmpty()) {
        client.releaseNext();
        settle();
    }
    EXPECT_EQ(client.screen.sets, (QList<double>{0.5625, 0.625, 0.609375}));
    EXPECT_EQ(model.rawBrightness(), 0.609375);
}

TEST_F(LevelModels, AStepBehindAnotherStartsFromWhatThatOneSet)
{
    client.screen.level = 0.5;
    BrightnessManager model(collaborators());
    settle();
    client.hold = true;
    model.adjust(0.0625);
    model.adjust(0.0625);
    client.releaseNext(); // the first read: 0.5
    settle();
    client.releaseNext(); // the first set lands ...
    settle();
    client.screen.level = 0.5; // ... but the helper still reports the old level
    client.releaseNext();
    settle();
    client.releaseNext();
    settle();
    EXPECT_EQ(client.screen.sets, (QList<double>{0.5625, 0.625}));

    // A refused step does not carry over: the next one starts from what the helper reads.
    client.screen.settable = false;
    model.adjust(0.0625);
    model.adjust(0.0625);
    while (!client.held.isEmpty()) {
        client.releaseNext();
        settle();
    }
    EXPECT_EQ(client.screen.sets.mid(2), (QList<double>{0.6875, 0.6875}));
}

} // namespace BrightnessManagerTests

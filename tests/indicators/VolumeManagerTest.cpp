// The volume model over a stand-in output: key steps and their mute rules, the software
// mute where there is no output device, publishing and the sneak peek. The same model over
// a real PulseAudio is in VolumeRoadTest.cpp.
#include "core/PreferenceKeys.h"
#include "indicators/volume/VolumeManager.h"
#include "platform/AudioOutput.h"
#include "tests/support/FakeIndicatorPeers.h"
#include "tests/support/ModelWorld.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace VolumeManagerTests {

// Drives the volume model over a fake output that logs each write as text, such as "volume 0.5625"
// or "mute", so that tests can check what was written and in which order. A test sets the fake's
// device, level and mute, makes a model, acts on it, then runs a turn of the event loop before
// reading the published level and the recorded peeks. The turn is needed because publishing is
// deferred to it. The fixture switches hudReplacement on, and tests that want it off do so before
// they build their model.
struct VolumeModel : ::testing::Test {
    ModelWorld world;
    FakeAudioOutput output;

    VolumeModel()
    {
        world.prefs->setValue(PreferenceKeys::hudReplacement, true);
    }

    // The model reads the output when it is created, so a test must set the fake's fields before
    // calling this. The turn lets anything queued by the creation finish, and clearing the log
    // leaves only the writes the test itself causes. The caller owns the model, which points into
    // the fixture and must not outlive it.
    std::unique_ptr<VolumeManager> make()
    {
        auto model = std::make_unique<VolumeManager>(
            VolumeManager::Collaborators{&output, world.prefs.get(), &world.island});
        ModelWorld::turn();
        output.writes.clear();
        return model;
    }

    SneakPeek peek() const { return world.island.lastPeek(); }
};

// The first fields are the state the model starts from, the last three what one key press must
// leave. The divisor shrinks the step of 1/16: with 4 it is 1/64, so 0.5 goes to 0.515625.
struct KeyCase {
    const char *name;
    bool device;
    float level;
    bool muted;
    enum { up, down, mute } key;
    float divisor;
    QStringList expectedWrites;
    float expectedRaw;
    double expectedPeek;
};

TEST_F(VolumeModel, KeysStepTheOutputWithItsMuteRules)
{
    // Order counts in the expected writes: a muted output is unmuted before its new level is
    // written, while a step that reaches 0 writes the level first and then mutes. Down at 0 writes
    // the level again but does not unmute. The mute key leaves the raw level at 0.5 and only the
    // peek shows 0. Steps of 1/16 and 1/64 are exact in binary, so the levels can be compared for
    // equality.
    const KeyCase cases[] = {
        {"up", true, 0.5f, false, KeyCase::up, 1, {"volume 0.5625"}, 0.5625f, 0.5625},
        {"fine up (Alt+Shift)", true, 0.5f, false, KeyCase::up, 4, {"volume 0.515625"}, 0.515625f, 0.515625},
        {"up at the top stays and still shows 1", true, 1.0f, false, KeyCase::up, 1, {"volume 1"}, 1.0f, 1.0},
        {"down that reaches 0 mutes", true, 0.0625f, false, KeyCase::down, 1, {"volume 0", "mute"}, 0.0f, 0.0},
        {"down at 0 on a muted output stays muted", true, 0.0f, true, KeyCase::down, 1, {"volume 0"}, 0.0f, 0.0},
        {"down on a muted output at 0.5 unmutes", true, 0.5f, true, KeyCase::down, 1, {"unmute", "volume 0.4375"},
         0.4375f, 0.4375},
        {"up on a muted output unmutes", true, 0.25f, true, KeyCase::up, 1, {"unmute", "volume 0.3125"}, 0.3125f,
         0.3125},
        {"mute shows 0", true, 0.5f, false, KeyCase::mute, 1, {"mute"}, 0.5f, 0.0},
        {"unmute shows the level", true, 0.5f, true, KeyCase::mute, 1, {"unmute"}, 0.5f, 0.5},
        {"no output: up publishes the target and writes nothing", false, 0, false, KeyCase::up, 1, {}, 0.0625f,
         0.0625},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        output.device = c.device;
        output.level = c.level;
        output.mute = c.muted;
        // Cleared before the model is made, so a peek caused by mere creation would show up as an
        // extra entry in the comparison below.
        world.island.clear();
        auto model = make();
        switch (c.key) {
        case KeyCase::up: model->increaseVolume(c.divisor); break;
        case KeyCase::down: model->decreaseVolume(c.divisor); break;
        case KeyCase::mute: model->toggleMute(); break;
        }
        ModelWorld::turn();
        EXPECT_EQ(output.writes, c.expectedWrites);
        EXPECT_EQ(model->rawVolume(), c.expectedRaw);
        // The whole list is compared, so a key press must ask for exactly one peek, at the top of
        // the range too.
        EXPECT_EQ(world.island.peeks, (QList<RecordingSneakPeekPresenter::PeekRequest>{
                                          {SneakPeek{true, SneakContentType::volume, c.expectedPeek, QString()}, 1.5}}));
        EXPECT_EQ(world.island.durations, QList<double>{1.5});
    }
}

TEST_F(VolumeModel, WithoutAnOutputTheMuteKeyKeepsAMuteOfItsOwn)
{
    // With no device there is nothing to mute, so the model itself has to remember the 0.6 and
    // publish 0 in its place.
    output.device = false;
    auto model = make();
    model->setAbsolute(0.6);
    ModelWorld::turn();

    model->toggleMute();
    ModelWorld::turn();
    EXPECT_TRUE(model->softwareMuted());
    EXPECT_EQ(model->rawVolume(), 0.0f);
    EXPECT_EQ(peek().value, 0.0);

    model->toggleMute();
    ModelWorld::turn();
    EXPECT_FALSE(model->softwareMuted());
    EXPECT_EQ(model->rawVolume(), 0.6f);
    // The level passes through a float, and 0.6 has no exact float form; the expected value is
    // therefore 0.6f widened to double, not 0.6.
    EXPECT_DOUBLE_EQ(peek().value, 0.6f) << "the indicator shows the restored level";

    // Muting at (almost) nothing keeps the level remembered before.
    model->setAbsolute(0.001);
    ModelWorld::turn();
    // The first press mutes at 0.001 and the second restores. The result is the 0.6 remembered
    // earlier, so a near-zero level does not replace it.
    model->toggleMute();
    model->toggleMute();
    ModelWorld::turn();
    EXPECT_EQ(model->rawVolume(), 0.6f);
    EXPECT_TRUE(output.writes.isEmpty());
}

TEST_F(VolumeModel, VolumeUpDuringASoftwareMuteStepsFromTheRestoredLevel)
{
    output.device = false;
    auto model = make();
    model->setAbsolute(0.5);
    ModelWorld::turn();
    model->toggleMute();
    ModelWorld::turn();
    // Created after the mute has been published, so it counts only what the volume key causes.
    QSignalSpy published(model.get(), &VolumeManager::rawVolumeChanged);

    model->increaseVolume(1);
    ModelWorld::turn();
    EXPECT_FALSE(model->softwareMuted());
    EXPECT_EQ(model->rawVolume(), 0.5625f) << "not one step up from silence";
    // Two signals: 0.5 as the mute is lifted, then 0.5 + 0.0625 = 0.5625. A step from the muted 0
    // would have ended at 0.0625. ASSERT guards the indexing that follows.
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published.at(0).at(0).toFloat(), 0.5f) << "the restored level first";
    EXPECT_EQ(peek().value, 0.5625);
}

TEST_F(VolumeModel, ABarLevelAndChangesMadeElsewhereArePublishedWithoutAPeek)
{
    auto model = make();
    EXPECT_EQ(model->rawVolume(), 0.5f) << "read at creation";

    model->setAbsolute(0.0);
    ModelWorld::turn();
    EXPECT_EQ(output.writes, (QStringList{"volume 0", "mute"})) << "a bar dragged to 0 mutes";
    // Above the range, so it is capped at 1. The output was muted by the drag to 0, hence the
    // unmute before the new level.
    model->setAbsolute(1.7);
    ModelWorld::turn();
    EXPECT_EQ(output.writes.mid(2), (QStringList{"unmute", "volume 1"}));
    EXPECT_TRUE(world.island.peeks.isEmpty());

    QSignalSpy published(model.get(), &VolumeManager::rawVolumeChanged);
    output.changeElsewhere(0.25f);
    // The fake has already changed, but the model still holds the 1.0 from before.
    EXPECT_EQ(model->rawVolume(), 1.0f) << "published on the next turn";
    ModelWorld::turn();
    EXPECT_EQ(model->rawVolume(), 0.25f);
    EXPECT_EQ(published.size(), 1);
}

TEST_F(VolumeModel, WithHudReplacementOffLevelsChangeWithoutAPeek)
{
    world.prefs->setValue(PreferenceKeys::hudReplacement, false);
    auto model = make();
    // Both calls fall in one turn, and each still reaches the output, in the order made.
    model->increaseVolume(1);
    model->toggleMute();
    ModelWorld::turn();
    EXPECT_EQ(output.writes, (QStringList{"volume 0.5625", "mute"}));
    EXPECT_TRUE(world.island.peeks.isEmpty());
}

// Made on demand, the output comes only with the media keys: not while hudReplacement is off,
// once when it is switched on (its level read then and followed), and kept after.
TEST_F(VolumeModel, AnOutputMadeOnDemandComesWithTheKeys)
{
    world.prefs->setValue(PreferenceKeys::hudReplacement, false);
    int made = 0;
    // Built by hand because make() passes an output at once. The factory counts its calls and
    // returns the fixture's own fake, which the fixture goes on owning.
    VolumeManager model(VolumeManager::Collaborators{.output = nullptr,
                                                     .preferences = world.prefs.get(),
                                                     .coordinator = &world.island,
                                                     .makeOutput = [&] {
                                                         ++made;
                                                         return &output;
                                                     }});
    ModelWorld::turn();
    EXPECT_EQ(made, 0) << "made with the keys off";
    EXPECT_EQ(model.rawVolume(), 0.0f);

    // Changed while the model has no output, so 0.75 can only come from a read made when the
    // preference is switched on.
    output.level = 0.75f;
    world.prefs->setValue(PreferenceKeys::hudReplacement, true);
    ModelWorld::turn();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(model.rawVolume(), 0.75f) << "read when made";
    output.changeElsewhere(0.25f);
    ModelWorld::turn();
    EXPECT_EQ(model.rawVolume(), 0.25f) << "followed once made";

    world.prefs->setValue(PreferenceKeys::hudReplacement, false);
    world.prefs->setValue(PreferenceKeys::hudReplacement, true);
    ModelWorld::turn();
    EXPECT_EQ(made, 1) << "made again";
    model.increaseVolume(1);
    ModelWorld::turn();
    // One step up from 0.25. The log was never cleared in this test, so this also shows that
    // making the output and following it wrote nothing.
    EXPECT_EQ(output.writes, (QStringList{"volume 0.3125"}));
}

} // namespace VolumeManagerTests

// The models below the island raising their indicators on the island's real coordinator:
// which one shows and for how long. What each model asks of the island is checked in its
// own folder's tests.
#include "indicators/battery/BatteryStatusViewModel.h"
#include "media/LyricsSearch.h"
#include "media/MprisPeerPlayers.h"
#include "media/MusicManager.h"
#include "platform/Network.h"
#include "platform/linux/SysfsPowerSupply.h"
#include "tests/support/FakeMediaController.h"
#include "tests/support/IslandWorld.h"
#include "tests/support/PngBytes.h"
#include "tests/support/SysfsPowerFixture.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QImage>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace ModelsOnTheIslandTests {

using namespace std::chrono_literals;

// ---- the music model ----------------------------------------------------------------------

QByteArray png(QColor colour) { return pngBytes(colour, 8); }

// Both states in each case below carry these same bytes, so artwork never differs between a pause
// and the resume that follows it.
const QByteArray redArt = png(Qt::red);

// Everything but the three arguments is constant, the timestamp included, so two calls with the
// same title and artwork differ only in isPlaying. That is how the test below expresses a resume.
PlaybackState track(const QString &title, std::optional<QByteArray> artwork = std::nullopt, bool playing = true)
{
    PlaybackState s;
    s.bundleIdentifier = QStringLiteral("org.example.Player");
    s.isPlaying = playing;
    s.title = title;
    s.artist = QStringLiteral("Artist");
    s.album = QStringLiteral("Album");
    s.duration = 210;
    s.lastUpdated = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    s.artwork = std::move(artwork);
    return s;
}

// The music model over one fake source, raising its sneak peeks on the coordinator; lyrics
// off and no session bus.
class MusicManagerTest : public ::testing::Test, public IslandWorld {
protected:
    void SetUp() override { build(); }

    // The model holds pointers and references to the other members, so it goes first, while they
    // are all still alive. The wait then lets jobs on the global pool finish, and the last turn
    // runs what they left on the event loop.
    void TearDown() override
    {
        manager.reset();
        QThreadPool::globalInstance()->waitForDone();
        turn();
    }

    // Call after build(), which SetUp does, and before apply(). The probe answers at once with
    // false, from inside the call, so nothing here waits on a real media service.
    void start()
    {
        manager = std::make_unique<MusicManager>(MusicManager::Services{
            .preferences = prefs.get(),
            .notifications = &notifications,
            .clock = clock,
            .coordinator = coordinator.get(),
            .probe = [](const QObject *, std::function<void(MusicManager::ProbeResult)> done) { done(false); },
            .createController = [this](MediaControllerType) -> std::shared_ptr<MediaControllerProtocol> {
                // Kept as well as returned, so that apply() publishes through the very object the
                // model was given. The type asked for is ignored.
                controller = std::make_shared<FakeMediaController>(QStringLiteral("1"));
                return controller;
            },
            .lyrics = lyrics,
            .peerPlayers = peerPlayers,
            .openApplication = [](const QString &) { return true; },
        });
        turn();
    }

    // The source publishes `state`; the model takes it on the next turn.
    void apply(const PlaybackState &state)
    {
        // `controller` is null until the model has asked its factory for one, so start() must come
        // first.
        controller->publish(state);
        turn();
    }

    // Declared ahead of `lyrics`, which takes its raw pointer: members are built in this order and
    // destroyed in the reverse one.
    std::unique_ptr<pelmora::HttpClient> network = pelmora::makeHttpClient();
    LyricsSearch lyrics{pelmora::Clock::system(), network.get(), QStringLiteral("127.0.0.1:1")};
    // Nothing here opens a connection under this name, so Qt hands back one that is not connected.
    // It must precede `peerPlayers`, which is built from it.
    QDBusConnection bus{QStringLiteral("models-on-the-island-test-no-bus")};
    MprisPeerPlayers peerPlayers{bus};
    std::shared_ptr<FakeMediaController> controller;
    std::unique_ptr<MusicManager> manager;
};

TEST_F(MusicManagerTest, SneakPeekFollowsTheStyleAndTheSwitch)
{
    // The switch and the style go in, and which of the two indicators shows comes out. They are
    // never both expected, and with the switch off neither is, whatever the style.
    struct Case {
        const char *name;
        bool enabled;
        SneakPeekStyle style;
        bool peek, expanding;
    };
    const QList<Case> cases{
        {"standard", true, SneakPeekStyle::standard, true, false},
        {"inline", true, SneakPeekStyle::inline_, false, true},
        {"off, standard", false, SneakPeekStyle::standard, false, false},
        {"off, inline", false, SneakPeekStyle::inline_, false, false},
    };
    start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves all the cases, so each begins by pausing and letting 5 s pass. That
        // outlasts the 1.5 s peek and the 3 s expanded item of the case before, and the two
        // asserts stop the test if either is still up.
        apply(track(QStringLiteral("Song"), redArt, false));
        clock.advance(5s);
        turn();
        ASSERT_FALSE(coordinator->sneakPeek().show);
        ASSERT_FALSE(coordinator->expandingView().show);

        // Changed between the pause and the resume, so the resume alone can raise something under
        // the new settings.
        prefs->setValue(PreferenceKeys::enableSneakPeek, c.enabled);
        prefs->setValue(PreferenceKeys::sneakPeekStyles, c.style);
        apply(track(QStringLiteral("Song"), redArt, true)); // resumes
        EXPECT_EQ(coordinator->sneakPeek().show, c.peek);
        EXPECT_EQ(coordinator->expandingView().show, c.expanding);
        if (c.peek) {
            EXPECT_EQ(coordinator->sneakPeek(), (SneakPeek{true, SneakContentType::music, 0, QString()}));
            EXPECT_EQ(coordinator->sneakPeekDuration(), 1.5);
        }
        if (c.expanding) {
            EXPECT_EQ(coordinator->expandingView(),
                      (ExpandedItem{true, SneakContentType::music, 0, BrowserType::chromium}));
            // The expanded item lasts exactly 3 s from the resume: still there after 2999 ms, gone
            // after one more.
            clock.advance(2999ms);
            turn();
            EXPECT_TRUE(coordinator->expandingView().show);
            clock.advance(1ms);
            turn();
            EXPECT_FALSE(coordinator->expandingView().show);
        }
    }
}

// ---- the battery ----------------------------------------------------------------------------

struct BatteryModel : ::testing::Test, SysfsSupplyFixture {
    // Declared first because the manager and the model point into it. Destruction runs the other
    // way: model, manager, world.
    IslandWorld world;
    std::unique_ptr<BatteryActivityManager> manager;
    std::unique_ptr<BatteryStatusViewModel> model;

    BatteryModel()
    {
        world.build();
        manager = std::make_unique<BatteryActivityManager>(BatteryActivityManager::Collaborators{&supply, nullptr, &world.clock});
        model = std::make_unique<BatteryStatusViewModel>(world.coordinator.get());
    }
    // The expanding view is shared, as the music model raises its own item there, so being shown
    // is not enough and the type has to match too.
    bool activityShown() const
    {
        const ExpandedItem &item = world.coordinator->expandingView();
        return item.show && item.type == SneakContentType::battery;
    }
    // Only moves the clock. A test that wants the coordinator's view up to date calls turn()
    // itself.
    void advance(int ms) { world.clock.advance(std::chrono::milliseconds(ms)); }
};

TEST_F(BatteryModel, PluggingInRaisesTheActivityUntilThreeSecondsAfterTheLastRaise)
{
    // The supply's files have to be in place before start(), since the checks right after it
    // expect their values.
    sysfs.laptop(50, QStringLiteral("Discharging"), false);
    model->start(manager.get());
    EXPECT_EQ(model->statusText(), QStringLiteral("Unplugged"));
    EXPECT_EQ(model->levelBattery(), 50);

    // Both files change before the single event is fired, yet the texts appear one at a time:
    // "Plugged In" after 1 s and "Charging battery" after 2 s.
    sysfs.set(QStringLiteral("AC"), QStringLiteral("online"), QStringLiteral("1"));
    sysfs.set(QStringLiteral("BAT0"), QStringLiteral("status"), QStringLiteral("Charging"));
    udev->fire();
    advance(1000);
    EXPECT_EQ(model->statusText(), QStringLiteral("Plugged In"));
    EXPECT_TRUE(model->isPluggedIn());
    EXPECT_TRUE(activityShown());
    advance(1000);
    EXPECT_TRUE(model->isCharging());
    EXPECT_EQ(model->statusText(), QStringLiteral("Charging battery"));
    // The charging text at 2000 ms raised the activity again, so it lasts until 5000 ms. Counted
    // from the first raise at 1000 ms it would have gone by 4000, well before this check at 4999.
    advance(2999);
    IslandWorld::turn();
    EXPECT_TRUE(activityShown());
    advance(1);
    IslandWorld::turn(); // the coordinator hides on the turn after its timer
    EXPECT_FALSE(activityShown());
}

} // namespace ModelsOnTheIslandTests

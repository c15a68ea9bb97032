/*
 * Drives an IslandCoordinator whose screens, clock, accessibility trust, media keys and shelf are
 * fakes, and checks its state, the preferences it writes and the requests it makes. Stored values
 * are seeded before the coordinator is built, because start-up reads them. Queued work runs when
 * the event loop is drained and timers move with the manual clock, so the timing tests make a
 * call, drain the loop, then step the clock to just before and exactly onto a deadline. The
 * accessibility tests answer trust requests by hand and watch which starts and stops reach the
 * media-key fake.
 */
#include "island/IslandCoordinator.h"
#include "platform/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "platform/ScreenUUIDCache.h"
#include "tests/support/DiagnosticsRecorder.h"
#include "tests/support/FakeScreenProvider.h"
#include "tests/support/IslandFakes.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryPreferenceBackend.h"
#include "tests/support/PumpEvents.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace IslandCoordinatorTests {

using namespace std::chrono_literals;

// The coordinator gets plain pointers to these members, so it has to be destroyed before them. The
// tests keep it in a local or a temporary, which ends before the fixture and before any restart().
struct CoordinatorFixture : ::testing::Test {
    std::shared_ptr<MemoryPreferenceBackend::State> stored = std::make_shared<MemoryPreferenceBackend::State>();
    std::unique_ptr<pelmora::PreferenceStore> prefs;
    pelmora::NotificationCenter notifications;
    FakeScreenProvider screens;
    std::unique_ptr<pelmora::ScreenUUIDCache> cache;
    ManualClock clock;
    FakeAccessibilityTrust trust;
    FakeMediaKeyControl mediaKeys;
    FakeShelfContents shelf;
    QObject observer;
    // Counts valueChanged signals for the preferred screen, not writes to the backend. The tests
    // drain the event loop before reading it.
    int preferredScreenWrites = 0;

    pelmora::ScreenInfo builtIn = FakeScreenProvider::plainScreen(QStringLiteral("eDP-1"));
    pelmora::ScreenInfo external = FakeScreenProvider::plainScreen(QStringLiteral("DP-2"));

    CoordinatorFixture()
    {
        // The model is what a legacy preferred_screen_name is matched against during migration.
        builtIn.model = QStringLiteral("Built-in Panel");
        external.model = QStringLiteral("Pelmora View 27");
        // The built-in panel is listed first, and the tests expect it wherever the main screen is
        // the fallback.
        screens.setScreens({builtIn, external});
    }

    // Reuses a store that is still open and builds one otherwise, so a test can seed values,
    // build, and after restart() build again from new ones.
    std::unique_ptr<IslandCoordinator> make()
    {
        if (!prefs) {
            prefs = MemoryPreferenceBackend::makeStore(stored);
            // Connected only when a store is created. Connecting on each call would count a single
            // change several times.
            QObject::connect(prefs.get(), &pelmora::PreferenceStore::valueChanged, &observer, [this](const QString &name) {
                if (name == PreferenceKeys::preferredScreenUUID.name())
                    ++preferredScreenWrites;
            });
        }
        // Replaces the cache on each call, so a coordinator from an earlier call must already be
        // gone: it still points to the old cache.
        cache = std::make_unique<pelmora::ScreenUUIDCache>(&screens);
        return std::make_unique<IslandCoordinator>(IslandCoordinator::Collaborators{
            prefs.get(), &notifications, cache.get(), &clock, &trust, &mediaKeys, &shelf});
    }

    // Goes straight into the backing state, past the store and its valueChanged signal. The tests
    // call it before make().
    void store(const QString &key, const QJsonValue &value) { stored->stored.insert(key, value); }
    // Ends the running store (which writes what it holds), so that the next make() starts
    // from the stored values the test then puts in place.
    void restart(QJsonObject values = {})
    {
        // With these two lines swapped, the closing write could overwrite the new values. The null
        // pointer also makes the next make() build a store and connect the counter again.
        prefs.reset();
        stored->stored = std::move(values);
    }
    static void turn() { drainEventLoop(); }
};

// Dereferences the result unchecked, so the screen passed in must have a display UUID.
QString uuidOf(const pelmora::ScreenInfo &s)
{
    return *displayUUID(s);
}

TEST_F(CoordinatorFixture, FirstStartStoresTheMainScreenOnce)
{
    auto c = make();
    EXPECT_EQ(c->preferredScreenUUID(), uuidOf(builtIn));
    EXPECT_EQ(c->selectedScreenUUID(), uuidOf(builtIn));
    EXPECT_FALSE(prefs->storedValue(QStringLiteral("preferred_screen_name")));
    EXPECT_EQ(c->currentView(), NotchViews::home);
    // The hello animation starts on the next turn and not during construction, hence the opposite
    // expectation after turn().
    EXPECT_FALSE(c->helloAnimationRunning());
    turn();
    EXPECT_EQ(preferredScreenWrites, 1);
    EXPECT_TRUE(c->helloAnimationRunning()) << "a first launch plays the hello animation";
    EXPECT_TRUE(trust.requests.isEmpty()) << "hudReplacement is off by default";
}

TEST_F(CoordinatorFixture, LegacyScreenNameIsMigratedOnce)
{
    struct Case {
        QString legacyName;
        QString expected;
    };
    // The first name equals the external screen's model; the second matches neither screen and
    // falls back to the built-in panel.
    const Case cases[] = {
        {QStringLiteral("Pelmora View 27"), uuidOf(external)},
        {QStringLiteral("Some Other Monitor"), uuidOf(builtIn)},
    };
    for (const Case &c : cases) {
        // Starts from the legacy name alone, since a stored UUID would suppress the migration. The
        // previous round's coordinator has already gone out of scope, so no one uses the store
        // that ends here.
        restart({{QStringLiteral("preferred_screen_name"), c.legacyName}});
        auto coordinator = make();
        EXPECT_EQ(coordinator->preferredScreenUUID(), c.expected) << c.legacyName.toStdString();
        EXPECT_EQ(coordinator->selectedScreenUUID(), c.expected);
        EXPECT_FALSE(prefs->storedValue(QStringLiteral("preferred_screen_name")));
    }
}

TEST_F(CoordinatorFixture, AStoredPreferredScreenIsKeptAsItIs)
{
    store(QStringLiteral("preferred_screen_uuid"), uuidOf(external));
    // Names the other screen, so a migration here would show up as the built-in panel being
    // selected.
    store(QStringLiteral("preferred_screen_name"), QStringLiteral("Built-in Panel"));
    auto c = make();
    EXPECT_EQ(c->selectedScreenUUID(), uuidOf(external));
    EXPECT_TRUE(prefs->storedValue(QStringLiteral("preferred_screen_name"))) << "only migrated when no UUID is stored";
    turn();
    EXPECT_EQ(preferredScreenWrites, 0);
}

TEST_F(CoordinatorFixture, NoScreenMeansNoSelectedScreen)
{
    screens.setScreens({});
    auto c = make();
    EXPECT_EQ(c->selectedScreenUUID(), QString());
    // The key stays absent; it is not filled with an empty text.
    EXPECT_FALSE(prefs->storedValue(QStringLiteral("preferred_screen_uuid")));
}

TEST_F(CoordinatorFixture, ClearingThePreferredScreenKeepsTheSelectionButIsStored)
{
    auto c = make();
    // Delivers the start-up change before the clearing one is made, which gives the count 1 + 1 =
    // 2 below.
    turn();
    c->setPreferredScreenUUID(std::nullopt);
    EXPECT_EQ(c->selectedScreenUUID(), uuidOf(builtIn));
    turn();
    EXPECT_EQ(preferredScreenWrites, 2);

    c->setPreferredScreenUUID(uuidOf(external));
    EXPECT_EQ(c->selectedScreenUUID(), uuidOf(external));
    // Stored by another writer than the coordinator, it is selected all the same.
    prefs->setValue(PreferenceKeys::preferredScreenUUID, uuidOf(builtIn));
    // Read without a turn in between: the selection follows the stored value synchronously.
    EXPECT_EQ(c->selectedScreenUUID(), uuidOf(builtIn));
}

TEST_F(CoordinatorFixture, LastTabIsRestoredAndStoredOnlyWhenAsked)
{
    store(QStringLiteral("lastNotchViewRaw"), QStringLiteral("system"));
    EXPECT_EQ(make()->currentView(), NotchViews::system);

    // The match is case-sensitive: "Shelf" is unknown, while the text stored for that tab is
    // "shelf".
    restart({{QStringLiteral("lastNotchViewRaw"), QStringLiteral("Shelf")}});
    EXPECT_EQ(make()->currentView(), NotchViews::home) << "an unknown text restores home";

    restart({{QStringLiteral("lastNotchViewRaw"), QStringLiteral("system")},
             {QStringLiteral("openLastTabByDefault"), false}});
    auto c = make();
    EXPECT_EQ(c->currentView(), NotchViews::home);
    // With the option off the view still changes, but the stored text keeps its old value
    // "system".
    c->setCurrentView(NotchViews::shelf);
    EXPECT_EQ(prefs->value(PreferenceKeys::lastNotchViewRaw), QStringLiteral("system"));

    c->setOpenLastTabByDefault(true);
    c->setCurrentView(NotchViews::shelf); // the same tab again still counts
    EXPECT_EQ(prefs->value(PreferenceKeys::lastNotchViewRaw), QStringLiteral("shelf"));
}

TEST_F(CoordinatorFixture, OpenLastTabAndAlwaysShowTabsGoTogether)
{
    store(QStringLiteral("alwaysShowTabs"), false);
    store(QStringLiteral("openLastTabByDefault"), false);
    auto c = make();
    // The two settings pull each other along: switching this one on also switches alwaysShowTabs
    // on, and switching alwaysShowTabs off below switches this one off.
    c->setOpenLastTabByDefault(true);
    EXPECT_TRUE(c->alwaysShowTabs());

    c->setCurrentView(NotchViews::shelf);
    c->setAlwaysShowTabs(false);
    EXPECT_FALSE(c->openLastTabByDefault());
    // The shelf is empty here, so hiding the tabs sends the view home.
    EXPECT_EQ(c->currentView(), NotchViews::home);

    // With shelf items and the shelf opening by default, the tab stays.
    c->setAlwaysShowTabs(true);
    c->setCurrentView(NotchViews::shelf);
    shelf.items = true;
    c->setAlwaysShowTabs(false);
    EXPECT_EQ(c->currentView(), NotchViews::shelf);
    prefs->setValue(PreferenceKeys::openShelfByDefault, false);
    // alwaysShowTabs is already false, so the view has to come home without that value changing.
    // Shelf items alone do not hold the tab once openShelfByDefault is off.
    c->setAlwaysShowTabs(false);
    EXPECT_EQ(c->currentView(), NotchViews::home);
}

// --- sneak peeks ------------------------------------------------------------

TEST_F(CoordinatorFixture, SneakPeekHidesAfterTheLastRequest)
{
    auto c = make();
    c->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.4);
    EXPECT_FALSE(c->sneakPeek().show) << "the record is written on the next turn";
    turn();
    EXPECT_EQ(c->sneakPeek(), (SneakPeek{true, SneakContentType::volume, 0.4, {}}));

    // The second request, made at 0.5 s, moves the deadline from 1.5 s to 0.5 + 1.5 = 2.0 s. The
    // peek still showing at 1.999 s proves that the first deadline no longer counts.
    clock.advance(500ms);
    c->toggleSneakPeek(true, SneakContentType::brightness, 1.5, 0.7);
    turn();
    EXPECT_EQ(c->sneakPeek(), (SneakPeek{true, SneakContentType::brightness, 0.7, {}}));

    clock.advance(1499ms); // 1.999 s
    turn();
    EXPECT_TRUE(c->sneakPeek().show);
    clock.advance(1ms); // 2.0 s
    turn();
    // Hiding resets the whole record, type and value included, while the last requested duration
    // stays readable.
    EXPECT_EQ(c->sneakPeek(), (SneakPeek{false, SneakContentType::music, 0, {}}));
    EXPECT_DOUBLE_EQ(c->sneakPeekDuration(), 1.5);
    EXPECT_FALSE(c->sneakPeekTimerActive());
}

TEST_F(CoordinatorFixture, ShortcutSneakPeekLastsThreeSecondsUnlessAStepShortensIt)
{
    auto c = make();
    // Derives the new state from the one showing, so the same call opens a peek or closes
    // whichever peek is up.
    const auto shortcut = [&] { c->toggleSneakPeek(!c->sneakPeek().show, SneakContentType::music, 3.0); };
    shortcut();
    turn();
    EXPECT_TRUE(c->sneakPeek().show);
    clock.advance(2999ms);
    turn();
    EXPECT_TRUE(c->sneakPeek().show);
    clock.advance(1ms);
    turn();
    EXPECT_FALSE(c->sneakPeek().show);

    shortcut();
    turn();
    clock.advance(1000ms);
    // Comes 1.0 s into a three-second peek. The newer request's duration wins even though it is
    // shorter: the peek ends at 1.0 + 1.5 = 2.5 s and not at 3.0 s.
    c->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.5);
    turn();
    clock.advance(1499ms); // 2.499 s
    turn();
    EXPECT_TRUE(c->sneakPeek().show);
    clock.advance(1ms);
    turn();
    EXPECT_FALSE(c->sneakPeek().show);
}

TEST_F(CoordinatorFixture, ShortcutWhileAVolumePeekShowsHidesItAtOnce)
{
    auto c = make();
    c->toggleSneakPeek(true, SneakContentType::volume, 1.5, 0.3);
    turn();
    // The volume peek is showing, so the first argument evaluates to false and this is a request
    // to hide, despite the different type.
    c->toggleSneakPeek(!c->sneakPeek().show, SneakContentType::music, 3.0);
    turn();
    EXPECT_EQ(c->sneakPeek(), (SneakPeek{false, SneakContentType::music, 0, {}}));
    EXPECT_FALSE(c->sneakPeekTimerActive());
    // The timer of the hidden peek must be cancelled, not left to fire later, when it could close
    // a newer peek.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(CoordinatorFixture, ExpandingViewHidesThreeSecondsAfterTheLastEventKeepingItsType)
{
    auto c = make();
    c->showExpandingView(SneakContentType::battery);
    turn();
    EXPECT_EQ(c->expandingView(), (ExpandedItem{true, SneakContentType::battery, 0, BrowserType::chromium}));
    clock.advance(2000ms);
    // The repeat at 2.0 s restarts the three seconds, so the view ends at 5.0 s instead of 3.0 s.
    c->showExpandingView(SneakContentType::battery);
    turn();
    clock.advance(2999ms); // 4.999 s
    turn();
    EXPECT_TRUE(c->expandingView().show);
    clock.advance(1ms);
    turn();
    // Unlike the sneak peek, which falls back to music, the hidden item keeps the type it last
    // showed.
    EXPECT_EQ(c->expandingView(), (ExpandedItem{false, SneakContentType::battery, 0, BrowserType::chromium}));

    c->showExpandingView(SneakContentType::music);
    turn();
    // Hides without the clock moving, and has to drop the running timer as well.
    c->hideExpandingViewNow(SneakContentType::music);
    turn();
    EXPECT_EQ(c->expandingView(), (ExpandedItem{false, SneakContentType::music, 0, BrowserType::chromium}));
    EXPECT_FALSE(c->expandingViewTimerActive());
}

// --- accessibility and the media-key interceptor -------------------------

TEST_F(CoordinatorFixture, HudReplacementAtStartAsksOnceWithThePrompt)
{
    store(QStringLiteral("hudReplacement"), true);
    auto c = make();
    // Checked before any turn: the request is made while the coordinator is being constructed.
    ASSERT_EQ(trust.requests.size(), 1);
    EXPECT_TRUE(trust.requests.first().ensure);
    EXPECT_TRUE(trust.requests.first().prompt);
    trust.answer(TrustAnswer::trusted);
    // One start, made with the argument false; the list holds the argument of each start.
    EXPECT_EQ(mediaKeys.starts, QList<bool>{false});
    turn();
    EXPECT_TRUE(trust.requests.isEmpty());
    EXPECT_TRUE(prefs->value(PreferenceKeys::hudReplacement));
}

TEST_F(CoordinatorFixture, NotTrustedSwitchesHudReplacementOff)
{
    store(QStringLiteral("hudReplacement"), true);
    auto c = make();
    trust.answer(TrustAnswer::notTrusted);
    // The refusal is written back to the preference as soon as the answer arrives, without a turn.
    EXPECT_FALSE(prefs->value(PreferenceKeys::hudReplacement));
    EXPECT_EQ(mediaKeys.stops, 1);
    EXPECT_TRUE(mediaKeys.starts.isEmpty());
}

TEST_F(CoordinatorFixture, AFailedCallKeepsTheSettingAndAsksAgainLater)
{
    store(QStringLiteral("hudReplacement"), true);
    DiagnosticsRecorder log;
    auto c = make();
    // A failed call is not a refusal: the preference stays on and the interceptor is not stopped,
    // where notTrusted does both.
    trust.answer(TrustAnswer::failed);
    EXPECT_TRUE(prefs->value(PreferenceKeys::hudReplacement));
    EXPECT_EQ(mediaKeys.stops, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ ")));
    EXPECT_TRUE(trust.requests.isEmpty());

    // The first retry comes after 5 s and the next after 10 s, which is why 9 s finds nothing
    // pending and one more second does.
    clock.advance(5s);
    ASSERT_EQ(trust.requests.size(), 1);
    EXPECT_FALSE(trust.requests.first().prompt) << "asking again never prompts";
    trust.answer(TrustAnswer::failed);
    clock.advance(9s);
    EXPECT_TRUE(trust.requests.isEmpty()) << "the wait grows after each failure";
    clock.advance(1s);
    ASSERT_EQ(trust.requests.size(), 1);
    trust.answer(TrustAnswer::trusted);
    EXPECT_EQ(mediaKeys.starts, QList<bool>{false});
}

TEST_F(CoordinatorFixture, SwitchingOnPromptsOnceAndALaterGrantRearmsOnlyWhileOn)
{
    auto c = make();
    prefs->setValue(PreferenceKeys::hudReplacement, true);
    ASSERT_EQ(trust.requests.size(), 1);
    EXPECT_TRUE(trust.requests.first().prompt);
    trust.answer(TrustAnswer::notTrusted);
    EXPECT_FALSE(prefs->value(PreferenceKeys::hudReplacement));

    // The preference was switched off by the refusal, so this grant must start nothing.
    notifications.post(NotificationNames::accessibilityAuthorizationChanged, {{QStringLiteral("granted"), true}});
    turn();
    EXPECT_TRUE(mediaKeys.starts.isEmpty()) << "a grant does not switch the preference back on";
    EXPECT_FALSE(prefs->value(PreferenceKeys::hudReplacement));

    prefs->setValue(PreferenceKeys::hudReplacement, true);
    trust.answer(TrustAnswer::trusted);
    notifications.post(NotificationNames::accessibilityAuthorizationChanged, {{QStringLiteral("granted"), true}});
    turn();
    // One start comes from the trusted answer and the second from the grant posted while the
    // preference is on.
    EXPECT_EQ(mediaKeys.starts, (QList<bool>{false, false}));
}

TEST_F(CoordinatorFixture, SwitchingOffWhileAskingIgnoresTheAnswer)
{
    auto c = make();
    // Taken as a baseline, so the check below measures just the stop caused by switching off.
    const int stopsBefore = mediaKeys.stops;
    prefs->setValue(PreferenceKeys::hudReplacement, true);
    prefs->setValue(PreferenceKeys::hudReplacement, false);
    EXPECT_EQ(mediaKeys.stops, stopsBefore + 1);
    // Answers the request made when the preference was on. A late answer must not start the
    // interceptor after the user's choice has changed.
    trust.answer(TrustAnswer::trusted);
    EXPECT_TRUE(mediaKeys.starts.isEmpty());
}

} // namespace IslandCoordinatorTests

// The first-run walk-through over the island's fakes: its pages in order, what each button
// does, when the first run counts as over, and the media source page's rows.
#include "settings/OnboardingPages.h"
#include "settings/OnboardingView.h"

#include "SettingsWorld.h"
#include "core/PreferenceKeys.h"
#include "island/IslandCoordinator.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace OnboardingTests {

class OnboardingTest : public ::testing::Test {
protected:
    // A walk-through whose permission requests wait until the test answers them.
    std::unique_ptr<OnboardingView> make(OnboardingStep start)
    {
        OnboardingServices services;
        services.preferences = world.prefs.get();
        services.notifications = &world.notifications;
        services.coordinator = world.coordinator.get();
        services.clock = &world.clock;
        services.requestCameraAccess = [this](std::function<void()> answered) {
            ++cameraRequests;
            pendingCamera = std::move(answered);
        };
        services.requestAccessibility = [this](std::function<void()> answered) {
            ++accessibilityRequests;
            pendingAccessibility = std::move(answered);
        };
        services.isNowPlayingDeprecated = [this] { return world.nowPlayingDeprecated; };
        return std::make_unique<OnboardingView>(start, services, [this] { ++finishes; }, [this] { ++settingsOpened; });
    }
    template<class Page>
    Page *page(const OnboardingView &view)
    {
        auto *shown = qobject_cast<Page *>(view.currentPage());
        EXPECT_NE(shown, nullptr);
        return shown;
    }

    SettingsWorld world;
    int cameraRequests = 0;
    int accessibilityRequests = 0;
    int finishes = 0;
    int settingsOpened = 0;
    std::function<void()> pendingCamera;
    std::function<void()> pendingAccessibility;
};

// Welcome, camera, accessibility, media source, finish: each request moves on once it is
// answered, whatever the answer; the first run ends with "继续" alone.
TEST_F(OnboardingTest, AFirstRunWalksThroughEveryPage)
{
    world.coordinator->setFirstLaunch(true);
    auto view = make(OnboardingStep::welcome);
    EXPECT_EQ(view->size(), QSize(400, 600));
    page<WelcomeView>(*view)->getStartedButton()->click();
    EXPECT_EQ(view->step(), OnboardingStep::cameraPermission);

    page<PermissionRequestView>(*view)->allowButton()->click();
    EXPECT_EQ(cameraRequests, 1);
    EXPECT_EQ(view->step(), OnboardingStep::cameraPermission) << "waits for the answer";
    pendingCamera();
    EXPECT_EQ(view->step(), OnboardingStep::accessibilityPermission);

    auto *card = page<PermissionRequestView>(*view);
    ASSERT_NE(card->privacyRow(), nullptr);
    card->allowButton()->click();
    EXPECT_EQ(accessibilityRequests, 1);
    pendingAccessibility();
    EXPECT_EQ(view->step(), OnboardingStep::musicPermission);
    EXPECT_TRUE(world.coordinator->firstLaunch()) << "not over before 继续";

    page<MusicControllerSelectionView>(*view)->continueButton()->click();
    EXPECT_EQ(view->step(), OnboardingStep::finished);
    EXPECT_FALSE(world.coordinator->firstLaunch());
    EXPECT_EQ(world.delivered(), QStringList{QStringLiteral("mediaControllerChanged")});

    // The finish page hands the window back and stays where it is; Return means 完成.
    auto *finish = page<OnboardingFinishView>(*view);
    finish->settingsButton()->click();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(finish->finishButton()->isDefault());
    finish->finishButton()->click();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(view->step(), OnboardingStep::finished);
}

// "暂不" moves on without asking; an answer that comes after the user has moved on never
// takes the flow back.
TEST_F(OnboardingTest, SkippingAsksNothingAndLateAnswersAreIgnored)
{
    auto view = make(OnboardingStep::cameraPermission);
    page<PermissionRequestView>(*view)->skipButton()->click();
    page<PermissionRequestView>(*view)->skipButton()->click();
    EXPECT_EQ(view->step(), OnboardingStep::musicPermission);
    EXPECT_EQ(cameraRequests + accessibilityRequests, 0);

    auto late = make(OnboardingStep::cameraPermission);
    page<PermissionRequestView>(*late)->allowButton()->click();
    page<PermissionRequestView>(*late)->skipButton()->click();
    page<PermissionRequestView>(*late)->allowButton()->click();
    pendingAccessibility();
    ASSERT_EQ(late->step(), OnboardingStep::musicPermission);
    pendingCamera(); // the camera's answer, long after
    EXPECT_EQ(late->step(), OnboardingStep::musicPermission);
}

// Four sources, or three where the system's now-playing source is unusable; "继续" stores
// the highlighted one and always announces it.
TEST_F(OnboardingTest, TheMediaSourcePage)
{
    const auto names = [](const MusicControllerSelectionView &page) {
        QStringList shown;
        for (const ControllerOptionView *row : page.rows())
            shown.append(ControllerOptionView::nameOf(row->controller()) + (row->isSelected() ? QStringLiteral("*") : QString()));
        return shown;
    };
    world.prefs->setValue(PreferenceKeys::mediaController, MediaControllerType::spotify);
    auto view = make(OnboardingStep::musicPermission);
    auto *sources = page<MusicControllerSelectionView>(*view);
    EXPECT_EQ(names(*sources), (QStringList{"正在播放", "音乐", "Spotify*", "YouTube Music"}));
    QTest::mouseClick(sources->rows()[1], Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(sources->rows()[1], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(names(*sources), (QStringList{"正在播放", "音乐*", "Spotify", "YouTube Music"}));
    EXPECT_EQ(world.prefs->value(PreferenceKeys::mediaController), MediaControllerType::spotify) << "nothing stored yet";
    sources->continueButton()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::mediaController), MediaControllerType::appleMusic);

    world.delivered();
    world.nowPlayingDeprecated = true;
    world.prefs->setValue(PreferenceKeys::mediaController, MediaControllerType::nowPlaying);
    auto again = make(OnboardingStep::musicPermission);
    auto *three = page<MusicControllerSelectionView>(*again);
    EXPECT_EQ(names(*three), (QStringList{"音乐", "Spotify", "YouTube Music"})) << "none highlighted";
    three->continueButton()->click();
    EXPECT_EQ(world.prefs->value(PreferenceKeys::mediaController), MediaControllerType::nowPlaying);
    EXPECT_EQ(world.delivered(), QStringList{QStringLiteral("mediaControllerChanged")}) << "announced though unchanged";
}

// A card without a privacy note has no lock row.
TEST(PermissionRequestView, TheLockRowOnlyWithANote)
{
    PermissionRequestView card(QStringLiteral("camera.fill"), QStringLiteral("t"), QStringLiteral("d"), std::nullopt, [] {},
                               [] {}, nullptr);
    EXPECT_EQ(card.privacyRow(), nullptr);
}

} // namespace OnboardingTests

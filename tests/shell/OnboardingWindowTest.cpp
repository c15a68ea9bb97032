// The first-run window: made once, 400 by 600 with its title and name; its finish page's
// buttons close it (and open the settings).
#include "shell/OnboardingWindow.h"

#include "settings/OnboardingPages.h"
#include "tests/support/IslandWorld.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace OnboardingWindowTests {

TEST(OnboardingWindow, MadeOnceAndClosedByItsFinishPage)
{
    IslandWorld world;
    world.build();
    int settingsShown = 0;
    OnboardingWindow onboarding(
        OnboardingServices{.preferences = world.prefs.get(), .notifications = &world.notifications,
                           .coordinator = world.coordinator.get(), .clock = &world.clock},
        [&] { ++settingsShown; });
    onboarding.showOnboardingWindow(OnboardingStep::musicPermission);
    QWidget *window = onboarding.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(400, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("欢迎使用 Pelmora Island"));
    EXPECT_EQ(window->objectName(), QStringLiteral("OnboardingWindow"));

    auto *sources = qobject_cast<MusicControllerSelectionView *>(onboarding.view()->currentPage());
    ASSERT_NE(sources, nullptr);
    sources->continueButton()->click();
    // A second call shows the same window on the page it is on.
    onboarding.showOnboardingWindow(OnboardingStep::welcome);
    EXPECT_EQ(onboarding.window(), window);
    EXPECT_EQ(onboarding.view()->step(), OnboardingStep::finished);

    auto *finish = qobject_cast<OnboardingFinishView *>(onboarding.view()->currentPage());
    ASSERT_NE(finish, nullptr);
    finish->settingsButton()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settingsShown, 1);
    onboarding.showOnboardingWindow(OnboardingStep::welcome);
    EXPECT_TRUE(window->isVisible());
    finish->finishButton()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settingsShown, 1);
}

} // namespace OnboardingWindowTests

// The island's side against the real helper: the client and the brightness model reach the
// tests' build of the helper, activated by a private bus on a fixture sysfs tree.
#include "indicators/BrightnessManager.h"
#include "indicators/XPCHelperClient.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceStore.h"
#include "core/NotificationNames.h"
#include "tests/support/HelperFixtures.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <QTest>

#include <gtest/gtest.h>

namespace HelperRoadTests {

constexpr int waitMs = 120'000;

template<typename T>
std::optional<T> await(const std::function<void(std::function<void(T)>)> &call)
{
    std::optional<T> result;
    call([&](T value) { result = std::move(value); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, waitMs))
        ADD_FAILURE() << "no answer";
    return result;
}

TEST(HelperRoad, TheClientAndTheBrightnessModelWorkThroughTheActivatedHelper)
{
    SysfsTree tree;
    tree.addBacklight(QStringLiteral("intel_backlight"), "raw", 1000, 500);
    // No display and no session type: the helper answers "not trusted", which is an answer.
    HelperOnPrivateBus helper(tree);
    ASSERT_TRUE(helper.isReady()) << qPrintable(helper.errorString());
    const QDBusConnection island = helper.island();

    pelmora::NotificationCenter notifications;
    QList<QVariantMap> posted;
    QObject context;
    notifications.observe(QStringLiteral("accessibilityAuthorizationChanged"), &context,
                          [&](const pelmora::Notification &n) { posted << n.userInfo; });
    XPCHelperClient client(island, &notifications, &pelmora::Clock::system());

    EXPECT_FALSE(helperRunning(island));
    const auto level = await<std::optional<double>>([&](auto done) { client.currentScreenBrightness(done); });
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(*level, 0.5);
    EXPECT_TRUE(helperRunning(island));

    const auto trust = await<TrustAnswer>([&](auto done) { client.isAccessibilityAuthorized(done); });
    EXPECT_EQ(trust, TrustAnswer::notTrusted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !posted.isEmpty(); }, waitMs));
    EXPECT_EQ(posted.value(0).value(QStringLiteral("granted")), QVariant(false));

    // A key step through the model: read 0.5, set 0.5625, the file holds 563.
    auto preferences = MemoryPreferenceBackend::makeStore();
    BrightnessManager brightness({&client, preferences.get(), nullptr});
    ASSERT_TRUE(QTest::qWaitFor([&] { return brightness.rawBrightness() == 0.5; }, waitMs));
    brightness.adjust(0.0625);
    ASSERT_TRUE(QTest::qWaitFor([&] { return brightness.rawBrightness() == 0.5625; }, waitMs));
    EXPECT_EQ(tree.brightness(QStringLiteral("backlight"), QStringLiteral("intel_backlight")), "563");

    // No keyboard backlight here: the helper answers none, and a set fails.
    const auto keyboard = await<std::optional<double>>([&](auto done) { client.currentKeyboardBrightness(done); });
    ASSERT_TRUE(keyboard.has_value());
    EXPECT_FALSE(keyboard->has_value());
    EXPECT_EQ(await<bool>([&](auto done) { client.setKeyboardBrightness(0.5, done); }), false);
}

} // namespace HelperRoadTests

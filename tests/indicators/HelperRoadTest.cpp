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
#include "tests/support/PumpEvents.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace HelperRoadTests {

constexpr int waitMs = 120'000;

template<typename T>
std::optional<T> await(const std::function<void(std::function<void(T)>)> &call)
{
    std::optional<T> result;
    call([&](T value) { result = std::move(value); });
    if (!pumpEventsUntil([&] { return result.has_value(); }, waitMs, DeferredDeletes::run))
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
    ASSERT_TRUE(pumpEventsUntil([&] { return !posted.isEmpty(); }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(posted.value(0).value(QStringLiteral("granted")), QVariant(false));

    // A key step through the model: read 0.5, set 0.5625, the file holds 563, and the model
    // shows what the device has.
    auto preferences = MemoryPreferenceBackend::makeStore();
    BrightnessManager brightness({&client, preferences.get(), nullptr});
    ASSERT_TRUE(pumpEventsUntil([&] { return brightness.rawBrightness() == 0.5; }, waitMs, DeferredDeletes::run));
    brightness.adjust(0.0625);
    ASSERT_TRUE(pumpEventsUntil([&] { return brightness.rawBrightness() == 0.563; }, waitMs, DeferredDeletes::run));
    EXPECT_EQ(tree.brightness(QStringLiteral("backlight"), QStringLiteral("intel_backlight")), "563");

    // No keyboard backlight here: the helper answers none, and a set fails.
    const auto keyboard = await<std::optional<double>>([&](auto done) { client.currentKeyboardBrightness(done); });
    ASSERT_TRUE(keyboard.has_value());
    EXPECT_FALSE(keyboard->has_value());
    EXPECT_EQ(await<bool>([&](auto done) { client.setKeyboardBrightness(0.5, done); }), false);
}

// Keyboard lights have 2 or 3 levels and some panels 7: a press moves the device at least one
// of them its way, and the model shows the level the device has.
TEST(HelperRoad, EveryKeyStepMovesADeviceOfFewLevelsByAtLeastOne)
{
    const QString keyboardLight = QStringLiteral("tpacpi::kbd_backlight");
    const QString screenLight = QStringLiteral("intel_backlight");
    const struct {
        bool keyboard;
        uint max;
        uint start;
        QList<uint> afterEachPress; // up, up, down, down, down
    } cases[] = {
        {true, 2, 0, {1, 2, 1, 0, 0}},
        {true, 3, 1, {2, 3, 2, 1, 0}},
        {false, 7, 3, {4, 5, 4, 3, 2}},
        {false, 100, 50, {56, 62, 56, 50, 44}},
    };
    const double presses[] = {0.0625, 0.0625, -0.0625, -0.0625, -0.0625};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.keyboard ? "keyboard" : "screen") << " of " << c.max);
        SysfsTree tree;
        if (c.keyboard)
            tree.addLed(keyboardLight, c.max, c.start);
        else
            tree.addBacklight(screenLight, "raw", c.max, c.start);
        HelperOnPrivateBus helper(tree);
        ASSERT_TRUE(helper.isReady()) << qPrintable(helper.errorString());
        XPCHelperClient client(helper.island(), nullptr, &pelmora::Clock::system());
        auto preferences = MemoryPreferenceBackend::makeStore();
        std::unique_ptr<HelperLevelManager> light;
        if (c.keyboard)
            light = std::make_unique<KeyboardBacklightManager>(HelperLevelManager::Collaborators{&client, preferences.get(), nullptr});
        else
            light = std::make_unique<BrightnessManager>(HelperLevelManager::Collaborators{&client, preferences.get(), nullptr});
        ASSERT_TRUE(pumpEventsUntil([&] { return light->rawBrightness() == double(c.start) / c.max; }, waitMs, DeferredDeletes::run));

        QList<uint> values;
        for (size_t i = 0; i < std::size(presses); ++i) {
            const double before = light->rawBrightness();
            light->adjust(presses[i]);
            const double expected = double(c.afterEachPress[qsizetype(i)]) / c.max;
            // The press is done once the model shows its level (or, at an end, has written it).
            ASSERT_TRUE(pumpEventsUntil([&] { return light->rawBrightness() == expected; }, waitMs, DeferredDeletes::run))
                << "press " << i << " from " << before << " shows " << light->rawBrightness();
            const QByteArray value = tree.brightness(c.keyboard ? QStringLiteral("leds") : QStringLiteral("backlight"),
                                                     c.keyboard ? keyboardLight : screenLight);
            values << value.toUInt();
            // The panel has taken the level: its actual brightness, which the helper reads, says so.
            if (!c.keyboard) {
                QFile actual(tree.path() + QStringLiteral("/class/backlight/") + screenLight
                             + QStringLiteral("/actual_brightness"));
                ASSERT_TRUE(actual.open(QIODevice::WriteOnly | QIODevice::Truncate));
                actual.write(value + '\n');
            }
        }
        EXPECT_EQ(values, c.afterEachPress);
    }
}

} // namespace HelperRoadTests

#include "core/SettingsEnums.h"
#include "core/PreferenceKeys.h"
#include "tests/support/MemoryPreferenceBackend.h"

#include <gtest/gtest.h>

using pelmora::fromRaw;
using pelmora::toRaw;

TEST(SettingsEnums, RawValuesAreTheChineseLabels)
{
    EXPECT_EQ(toRaw(WindowHeightMode::matchMenuBar), QStringLiteral("匹配菜单栏高度"));
    EXPECT_EQ(toRaw(WindowHeightMode::matchRealNotchSize), QStringLiteral("匹配实际刘海高度"));
    EXPECT_EQ(toRaw(WindowHeightMode::custom), QStringLiteral("自定义高度"));
    EXPECT_EQ(toRaw(MirrorShapeEnum::rectangle), QStringLiteral("矩形"));
    EXPECT_EQ(toRaw(MirrorShapeEnum::circle), QStringLiteral("圆形"));
    EXPECT_EQ(toRaw(SliderColorEnum::white), QStringLiteral("白色"));
    EXPECT_EQ(toRaw(SliderColorEnum::albumArt), QStringLiteral("匹配专辑封面"));
    EXPECT_EQ(toRaw(SliderColorEnum::accent), QStringLiteral("强调色"));
    EXPECT_EQ(pelmora::allCases<SliderColorEnum>(),
              (std::array{SliderColorEnum::white, SliderColorEnum::albumArt, SliderColorEnum::accent}));
}

TEST(SettingsEnums, ParsingIsExact)
{
    EXPECT_EQ(fromRaw<MirrorShapeEnum>(u"圆形"), MirrorShapeEnum::circle);
    EXPECT_EQ(fromRaw<MirrorShapeEnum>(u"circle"), std::nullopt);
    EXPECT_EQ(fromRaw<WindowHeightMode>(u"匹配菜单栏高度 "), std::nullopt);
    EXPECT_EQ(fromRaw<WindowHeightMode>(u"自定义高度"), WindowHeightMode::custom);
}

TEST(SettingsEnums, StoredAsTheirRawValueAndReadBack)
{
    auto state = std::make_shared<MemoryPreferenceBackend::State>();
    auto store = MemoryPreferenceBackend::makeStore(state);
    EXPECT_EQ(store->value(PreferenceKeys::notchHeightMode), WindowHeightMode::matchRealNotchSize);
    EXPECT_EQ(store->value(PreferenceKeys::nonNotchHeightMode), WindowHeightMode::matchMenuBar);
    EXPECT_EQ(store->value(PreferenceKeys::mirrorShape), MirrorShapeEnum::rectangle);
    EXPECT_EQ(store->value(PreferenceKeys::sliderUseAlbumArtColor), SliderColorEnum::albumArt);

    for (WindowHeightMode mode : pelmora::allCases<WindowHeightMode>()) {
        store->setValue(PreferenceKeys::notchHeightMode, mode);
        EXPECT_EQ(store->value(PreferenceKeys::notchHeightMode), mode);
        EXPECT_EQ(store->storedValue(PreferenceKeys::notchHeightMode.name()), QJsonValue(toRaw(mode)));
    }
    store->setStoredValue(PreferenceKeys::mirrorShape.name(), QStringLiteral("circle"));
    EXPECT_EQ(store->value(PreferenceKeys::mirrorShape), MirrorShapeEnum::rectangle);
}

#include "island/IslandStateTypes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace IslandStateTypesTests {

TEST(IslandStateTypes, ContentTypeFromRawTakesOnlyItsThreeValues)
{
    const std::pair<int, ContentType> known[] = {
        {0, ContentType::normal}, {1, ContentType::menu}, {2, ContentType::settings}};
    for (const auto &[raw, type] : known)
        EXPECT_EQ(contentTypeFromRaw(raw), type) << raw;
    for (int raw : {-1, 3, 100})
        EXPECT_EQ(contentTypeFromRaw(raw), std::nullopt) << raw;
}

TEST(IslandAnimations, NotifiesOncePerRealChange)
{
    IslandAnimations animations;
    EXPECT_EQ(animations.notchStyle(), Style::notch);

    QSignalSpy changed(&animations, &IslandAnimations::notchStyleChanged);
    animations.setNotchStyle(Style::notch);
    EXPECT_EQ(changed.count(), 0);
    animations.setNotchStyle(Style::floating);
    animations.setNotchStyle(Style::floating);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(animations.notchStyle(), Style::floating);

    // Through the property system too, as bindings would write it.
    EXPECT_TRUE(animations.setProperty("notchStyle", QVariant::fromValue(Style::notch)));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(animations.notchStyle(), Style::notch);
}

} // namespace IslandStateTypesTests

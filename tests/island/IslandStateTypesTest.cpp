#include "island/IslandStateTypes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace IslandStateTypesTests {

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

TEST(ContentType, IsStoredAsItsNumberAndOtherNumbersAreNone)
{
    for (const ContentType type : {ContentType::normal, ContentType::menu, ContentType::settings})
        EXPECT_EQ(contentTypeFromRaw(toRaw(type)), type);
    EXPECT_EQ(toRaw(ContentType::settings), 2);
    EXPECT_EQ(contentTypeFromRaw(3), std::nullopt);
    EXPECT_EQ(contentTypeFromRaw(-1), std::nullopt);
}

} // namespace IslandStateTypesTests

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

} // namespace IslandStateTypesTests

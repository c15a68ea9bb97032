#include "island/IslandStateTypes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(IslandStateTypes, ContentTypeRawValues)
{
    EXPECT_EQ(int(ContentType::normal), 0);
    EXPECT_EQ(int(ContentType::menu), 1);
    EXPECT_EQ(int(ContentType::settings), 2);
    for (int raw : {0, 1, 2})
        EXPECT_EQ(contentTypeFromRaw(raw), ContentType(raw));
    for (int raw : {-1, 3, 100})
        EXPECT_EQ(contentTypeFromRaw(raw), std::nullopt) << raw;
}

TEST(IslandStateTypes, NotchViewsRawValues)
{
    using pelmora::fromRaw;
    using pelmora::toRaw;
    EXPECT_EQ(toRaw(NotchViews::home), QStringLiteral("home"));
    EXPECT_EQ(toRaw(NotchViews::shelf), QStringLiteral("shelf"));
    EXPECT_EQ(toRaw(NotchViews::system), QStringLiteral("system"));
    EXPECT_EQ(fromRaw<NotchViews>(u"shelf"), NotchViews::shelf);
    EXPECT_EQ(fromRaw<NotchViews>(u"Shelf"), std::nullopt);
    EXPECT_EQ(pelmora::allCases<NotchViews>(), (std::array{NotchViews::home, NotchViews::shelf, NotchViews::system}));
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

} // namespace

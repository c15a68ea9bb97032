/*
 * Checks that the end of an instance clears the shared pointer only when that instance is the
 * registered one: other ends while kept is registered, then gone ends while registered itself.
 */
#include "platform/SharedInstance.h"

#include <gtest/gtest.h>

namespace SharedInstanceTests {

struct Registered : pelmora::SharedInstance<Registered> {};

TEST(SharedInstance, AnInstanceIsForgottenWhenItGoesAndOnlyThen)
{
    Registered kept;
    {
        Registered other;
        Registered::setShared(&kept);
        EXPECT_EQ(Registered::shared(), &kept);
    }
    EXPECT_EQ(Registered::shared(), &kept) << "another instance's end forgot the registered one";
    {
        Registered gone;
        Registered::setShared(&gone);
    }
    EXPECT_EQ(Registered::shared(), nullptr);
}

} // namespace SharedInstanceTests

#include "core/constants.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

using namespace zentavo::core;

TEST(ZoneSecret, EnvironmentOverridesBuildDefaultAndIsValidated) {
    unsetenv("ZENTAVOHQ_ZONE_SECRET");
    EXPECT_EQ(zone_secret().size(), ZONE_SECRET_LENGTH);

    setenv("ZENTAVOHQ_ZONE_SECRET", "abcdefghijklm", 1);
    EXPECT_EQ(zone_secret(), "abcdefghijklm");

    for (const char* bad : {"short", "abcdefghijklmn", "abcdefghijkl\xc3\xa9"}) {
        setenv("ZENTAVOHQ_ZONE_SECRET", bad, 1);
        EXPECT_THROW(zone_secret(), std::runtime_error) << bad;
    }
    unsetenv("ZENTAVOHQ_ZONE_SECRET");
}

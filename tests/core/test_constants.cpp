#include "core/constants.h"

#include <QByteArray>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace zentavo::core;

TEST(ZoneSecret, EnvironmentOverridesBuildDefaultAndIsValidated) {
    qunsetenv("ZENTAVOHQ_ZONE_SECRET");
    EXPECT_EQ(zone_secret().size(), ZONE_SECRET_LENGTH);

    qputenv("ZENTAVOHQ_ZONE_SECRET", QByteArray("abcdefghijklm"));
    EXPECT_EQ(zone_secret(), "abcdefghijklm");

    // The third value has 13 characters but 14 bytes.
    for (const char* bad : {"short", "abcdefghijklmn", "abcdefghijkl\xc3\xa9"}) {
        qputenv("ZENTAVOHQ_ZONE_SECRET", QByteArray(bad));
        EXPECT_THROW(zone_secret(), std::runtime_error) << bad;
    }
    qunsetenv("ZENTAVOHQ_ZONE_SECRET");
}

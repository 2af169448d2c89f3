/*
 * Lowers the soft limit of open files for this process, then checks that raising it reaches the
 * hard limit, leaves that one unchanged and can be repeated.
 */
#include "core/open_file_limit.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit of open files to raise";
#else
    rlimit before = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max <= 64)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit lowered = before;
    // A process may lower its soft limit without special rights and raise it again up to the hard
    // one.
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    zentavo::core::raise_open_file_limit();
    rlimit after = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);

    zentavo::core::raise_open_file_limit(); // already at the hard limit: nothing changes
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
#endif
}

} // namespace

/*
 * Pins down which texts count as a whole number, first on the parser itself and then through its
 * users: the rounding step, a new PC's default rate and a port from the environment. The same
 * kinds of text are tried at each place, so that a setting cannot be accepted by one reader and
 * refused by another.
 */
#include "core/errors.h"
#include "hub/common/environment.h"
#include "hub/common/whole_number.h"
#include "hub/sessions/session_pricing.h"
#include "hub/store/database.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace zentavo::hub {
namespace {

struct NumberCase {
    std::string text;
    // Empty when the text has to be refused.
    std::optional<std::int64_t> value;
};

constexpr std::int64_t LARGEST = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t SMALLEST = std::numeric_limits<std::int64_t>::min();

// At most one sign may stand directly before the digits. The limits are tried on both sides:
// 9223372036854775807 is read, and one more is refused rather than wrapped or clamped. The length
// given with "10\0" keeps the NUL in the text, so it must be refused and not read as 10.
const NumberCase NUMBER_CASES[] = {
    {"100", 100},
    {" 100 ", 100},
    {"100\f", 100},
    {"\t\n\r\v100", 100},
    {"0", 0},
    {"-5", -5},
    {"+5", 5},
    {" +5 ", 5},
    {"+-5", std::nullopt},
    {"-+5", std::nullopt},
    {"++5", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"", std::nullopt},
    {" \t ", std::nullopt},
    {"1e3", std::nullopt},
    {"12abc", std::nullopt},
    {"abc12", std::nullopt},
    {"1 2", std::nullopt},
    {"1.5", std::nullopt},
    {"0x10", std::nullopt},
    {"100\xc2\xa0", std::nullopt}, // a no-break space is no blank
    {std::string("10\0", 3), std::nullopt},
    {"9223372036854775807", LARGEST},
    {"9223372036854775808", std::nullopt},
    {"-9223372036854775808", SMALLEST},
    {"-9223372036854775809", std::nullopt},
    {"99999999999999999999", std::nullopt},
};

TEST(WholeNumber, ReadsADecimalNumberWithBlanksAroundAndNothingElse) {
    for (const NumberCase& c : NUMBER_CASES) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(whole_number_in(c.text), c.value);
        // The two forms differ only in how they refuse: whole_number_in returns an empty optional,
        // parse_whole_number throws.
        if (c.value)
            EXPECT_EQ(parse_whole_number(c.text), *c.value);
        else
            EXPECT_THROW(parse_whole_number(c.text), core::ValueError);
    }
}

// A setting the operator typed is read back by the engine's rounding and by the registry's rate
// for a new PC: both take what the parser takes, and the same number.
TEST(WholeNumber, TheRoundingStepAndTheDefaultRateReadASettingAlike) {
    const NumberCase cases[] = {
        {"100", 100},          {"100\f", 100},          {" 25\t", 25},      {"+7", 7},
        {"1e3", std::nullopt}, {"12abc", std::nullopt}, {"", std::nullopt},
    };
    testing::TempDir dir;
    Database db(dir.file_std("zentavohq-hub.sqlite"));
    int pcs = 0;
    for (const NumberCase& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        db.set_setting("rounding_step", c.text);
        db.set_setting("default_rate_pkr", c.text);
        // A fresh address for each case, ending in 10, 11 and so on, because the default rate is
        // read for a new PC and a known one would not show it.
        const std::string mac = "02:00:00:00:00:" + std::to_string(10 + pcs++);
        if (c.value) {
            EXPECT_EQ(read_rounding(db).step, *c.value);
            EXPECT_EQ(db.resolve_or_create(mac, "hw", "host").default_rate_pkr, *c.value);
        } else {
            // Storing bad text succeeds; the refusal comes when the setting is read.
            EXPECT_THROW(read_rounding(db), core::ValueError);
            EXPECT_THROW(db.resolve_or_create(mac, "hw", "host"), core::ValueError);
        }
    }
}

// A port from the environment is read by the same parser, then held to 0..65535.
TEST(WholeNumber, APortFromTheEnvironmentIsReadAlike) {
    // 65536 and -1 are proper whole numbers and fail only on the range, while 80a and 1e3 already
    // fail in the parser. Both kinds must throw.
    const NumberCase cases[] = {
        {"8080", 8080},        {" 8080\n", 8080},       {"+0", 0},
        {"65535", 65535},      {"65536", std::nullopt}, {"-1", std::nullopt},
        {"80a", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        const testing::ScopedEnv env("ZENTAVOHQ_TEST_PORT", c.text.c_str());
        if (c.value)
            EXPECT_EQ(port_from_environment("ZENTAVOHQ_TEST_PORT"), static_cast<int>(*c.value));
        else
            EXPECT_THROW(port_from_environment("ZENTAVOHQ_TEST_PORT"), std::runtime_error);
    }
}

} // namespace
} // namespace zentavo::hub

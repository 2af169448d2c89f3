#include "core/errors.h"
#include "core/formatting.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace zentavo::core;

namespace {

// Every test starts and ends with the start-up currency.
class Formatting : public ::testing::Test {
protected:
    void SetUp() override { set_currency(""); }
    void TearDown() override { set_currency(""); }
};

} // namespace

TEST_F(Formatting, FormatTimeTable) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},      {59.9, "00:59"},     {3599, "59:59"},         {3600, "1:00:00"},
        {3929, "1:05:29"}, {43200, "12:00:00"}, {90061, "25:01:01"},     {-5, "00:00"},
        {-0.4, "00:00"},   {309, "05:09"},      {std::nan(""), "00:00"},
    };
    // Fractions are cut off, so 59.9 stays below a minute. Hours don't wrap at a day: 90061 is 25
    // * 3600 + 61, hence 25:01:01. Negative and NaN input gives zero time.
    for (const auto& c : cases)
        EXPECT_EQ(format_time(c.seconds), c.text) << c.seconds;
    EXPECT_FALSE(format_time(std::numeric_limits<double>::infinity()).empty());
}

TEST_F(Formatting, FormatCostTable) {
    const struct {
        double amount;
        const char* symbol;
        const char* text;
    } cases[] = {
        {150, "", "Rs 150"}, {99.9, "", "Rs 99"},       {0, "", "Rs 0"},
        {-0.5, "", "Rs 0"},  {-42.7, "", "Rs -42"},     {1234567, "", "Rs 1234567"},
        {20, "$", "$ 20"},   {1500, "AED", "AED 1500"},
    };
    // Amounts are cut toward zero: -42.7 becomes -42, and -0.5 becomes 0 without a minus sign. An
    // empty symbol means the currency in force.
    for (const auto& c : cases)
        EXPECT_EQ(format_cost(c.amount, c.symbol), c.text) << c.amount << " " << c.symbol;
    EXPECT_THROW(format_cost(std::nan("")), ValueError);
}

TEST_F(Formatting, SetCurrencyChangesEveryLaterCost) {
    const struct {
        const char* code;
        const char* text;
    } cases[] = {
        {"usd", "$ 150"}, {"USD", "$ 150"},      {"XYZ", "XYZ 150"}, {"xyz", "xyz 150"},
        {"", "Rs 150"},   {"eur", "\u20ac 150"}, {"PKR", "Rs 150"},
    };
    for (const auto& c : cases) {
        // Known codes match in either case, while an unknown one serves as its own symbol exactly
        // as typed.
        set_currency(c.code);
        EXPECT_EQ(format_cost(150), c.text) << c.code;
        EXPECT_EQ(current_symbol(), currency_symbol(c.code));
    }
    // A symbol passed explicitly wins over the one in force.
    set_currency("GBP");
    EXPECT_EQ(format_cost(5, "Rp"), "Rp 5");
}

TEST_F(Formatting, CurrencyTableHasTheTwelveCodesInOrder) {
    ASSERT_EQ(CURRENCY_SYMBOLS.size(), 12u);
    EXPECT_EQ(CURRENCY_SYMBOLS.front().code, "PKR");
    EXPECT_EQ(CURRENCY_SYMBOLS.back().code, "PHP");
    EXPECT_EQ(currency_symbol("bdt"), "\u09f3");
    EXPECT_EQ(currency_symbol("Try"), "\u20ba");
    EXPECT_EQ(current_symbol(), "Rs");
}

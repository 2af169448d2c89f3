/*
 * Runs one table of strings through trimmed, trimmed_view and is_blank, which must agree on what
 * counts as a blank.
 */
#include "hub/common/text.h"

#include <gtest/gtest.h>
#include <string>

namespace zentavo::hub {
namespace {

TEST(Text, TrimsTheBlanksAroundAndKeepsThoseInside) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // The explicit length of 4 keeps the leading NUL, which would otherwise end the string at
    // once; NUL is no blank either.
    const Case cases[] = {
        {"Ali", "Ali"},
        {"  Ali  ", "Ali"},
        {"\t\n\r\f\vAli\v\f\r\n\t", "Ali"},
        {" Night shift ", "Night shift"},
        {"", ""},
        {" \t\f\v ", ""},
        {"\xc2\xa0"
         "Ali",
         "\xc2\xa0"
         "Ali"}, // a no-break space is text, not a blank
        {std::string("\0Ali", 4), std::string("\0Ali", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(trimmed(c.text), c.trimmed);
        EXPECT_EQ(trimmed_view(c.text), c.trimmed);
        EXPECT_EQ(is_blank(c.text), c.trimmed.empty());
    }
}

} // namespace
} // namespace zentavo::hub

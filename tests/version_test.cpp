/*
 * Checks that version text is read into three integers and that two parsed versions compare by
 * number. The parsing cases go through fields(), which turns a Version into a tuple so that one
 * comparison covers all three parts. The ordering cases dereference the parse result unchecked, so
 * each text in that table has to be one that parses.
 */
#include "launcher/version.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

std::tuple<int, int, int> fields(const Version& v)
{
    return {v.major, v.minor, v.patch};
}

TEST(ParseVersion, ReadsDottedFieldsLikeStoi)
{
    const struct {
        const char* text;
        std::tuple<int, int, int> expected;
    } cases[] = {
        {"1.2.3", {1, 2, 3}},
        {"01.2.3", {1, 2, 3}},
        {"1.2.3-beta", {1, 2, 3}},
        {"1.2.3.4", {1, 2, 3}},
        {"1. 2. 3", {1, 2, 3}},
        {" 1.2.3", {1, 2, 3}},
        {"+1.2.3", {1, 2, 3}},
        {"-1.0.0", {-1, 0, 0}},
        {"1.2.3\n", {1, 2, 3}},
        {"2147483647.0.0", {2147483647, 0, 0}},
        // Missing fields read as 0.
        {"1.2", {1, 2, 0}},
        {"1", {1, 0, 0}},
        {"1.3", {1, 3, 0}},
    };
    for (const auto& c : cases) {
        const auto version = parseVersion(c.text);
        ASSERT_TRUE(version.has_value()) << c.text;
        EXPECT_EQ(fields(*version), c.expected) << c.text;
    }
}

TEST(ParseVersion, RefusesEmptyNonNumericAndOutOfRangeFields)
{
    // An empty field is refused even at the end: "1.2." fails while "1.2" reads as 1, 2, 0.
    // 2147483648 and -2147483649 lie one step outside a 32-bit int.
    for (const char* text : {"", "1..3", "1.2.", ".1.2", "v1.2.3", "abc", "1.x.3", "1.2.beta", "99999999999.0.0",
                             "1.2147483648.0", "1.2.-2147483649"})
        EXPECT_FALSE(parseVersion(text).has_value()) << text;
}

TEST(IsOlderThan, OrdersNumericallyFieldByField)
{
    const struct {
        const char* a;
        const char* b;
        bool older;
    } cases[] = {
        {"1.9.9", "1.10.0", true}, {"1.10.0", "1.9.9", false},  {"1.99.99", "2.0.0", true},  {"1.4.1", "1.4.2", true},
        {"1.4.2", "1.4.2", false}, {"1.2.3.9", "1.2.3", false}, {"1.2.3", "1.2.3.9", false}, {"-1.0.0", "0.0.0", true},
        {"0.0.0", "1.4.2", true},  {"1.3.1", "1.3", false},     {"1.3", "1.3.1", true},      {"1.5.0", "1.4.2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOlderThan(*parseVersion(c.a), *parseVersion(c.b)), c.older) << c.a << " < " << c.b;
}

} // namespace

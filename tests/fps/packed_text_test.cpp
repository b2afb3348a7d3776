// Packed record fields: the split keeps empty pieces, and a field reads only
// when the whole of it is one number within range.

#include "fps/packed_text.h"

#include <cmath>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace BrackwenFrameWork {
namespace {

// One more piece comes out than there are bars, so a blank field keeps its place in the record:
// three bars in "1|2||3" give four pieces. Blanks around a number stay with their piece.
TEST(PackedText, SplitKeepsEveryPieceEmptyOnesIncluded) {
    struct Case {
        std::string_view name, text;
        std::vector<std::string_view> want;
    };
    const Case cases[] = {
        {"empty piece between two bars", "1|2||3", {"1", "2", "", "3"}},
        {"empty text is one empty piece", "", {""}},
        {"a lone bar gives two empty pieces", "|", {"", ""}},
        {"a trailing bar ends with an empty piece", "a|b|", {"a", "b", ""}},
        {"no bar is one piece", " 7 ", {" 7 "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitPackedText(c.text, '|'), c.want);
    }
}

// Leading blanks and a plus sign are taken while a trailing blank refuses the field. Hexadecimal
// and exponent forms count as floats, and 1e60 is refused for being beyond a float's range.
TEST(PackedText, FloatFieldsReadOnlyWhenWholeAndInRange) {
    struct Case {
        std::string_view field;
        bool found;
        float want;
    };
    const Case cases[] = {
        {"1.5", true, 1.5f},   {"-2", true, -2.0f},   {"3e2", true, 300.0f},     {" 7", true, 7.0f}, {"+1", true, 1.0f},
        {"0x10", true, 16.0f}, {"1e2", true, 100.0f}, {"-inf", true, -INFINITY}, {"7 ", false, 0},   {"7x", false, 0},
        {"", false, 0},        {"x", false, 0},       {"1e60", false, 0},        {"1.5|", false, 0}, {"\t", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // 42 is no row's expected number, so a refused field that still wrote its output would
        // show.
        float value = 42.0f;
        EXPECT_EQ(ParsePackedFloat(c.field, value), c.found);
        EXPECT_EQ(value, c.found ? c.want : 42.0f);
    }
    // NaN differs from itself, so the table's equality check cannot cover it.
    float nan = 0.0f;
    EXPECT_TRUE(ParsePackedFloat("nan", nan));
    EXPECT_TRUE(std::isnan(nan));
    // A view that stops before a following character must not read past it.
    const std::string_view text = "12|34";
    // The view ends at the bar, though the buffer goes on. Reading up to the terminator would meet
    // "12|34" and refuse it.
    float first = 0.0f;
    EXPECT_TRUE(ParsePackedFloat(text.substr(0, 2), first));
    EXPECT_EQ(first, 12.0f);
}

// Unlike the float reader, this one refuses "0x10". Both ends of the 64-bit range are read
// exactly, and one past the upper end is refused.
TEST(PackedText, IntegerFieldsAreDecimalWholeAndInRange) {
    struct Case {
        std::string_view field;
        bool found;
        int64_t want;
    };
    const Case cases[] = {
        {"12", true, 12},
        {" -3", true, -3},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"12.0", false, 0},
        {"0x10", false, 0},
        {"9223372036854775808", false, 0},
        {"12 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        int64_t value = 42;
        EXPECT_EQ(ParsePackedInt64(c.field, value), c.found);
        EXPECT_EQ(value, c.found ? c.want : 42);
    }
}

}  // namespace
}  // namespace BrackwenFrameWork

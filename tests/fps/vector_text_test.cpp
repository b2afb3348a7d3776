/*
 * Checks that three floats become bar-separated text with six decimals, and that such text is read
 * back in looser notations. A refused vector must leave the caller's value as it was. The
 * single-number reader is tried on padded text, on words such as inf, and on numbers outside a
 * float's range.
 */
#include "fps/vector_text.h"

#include <cmath>

#include <gtest/gtest.h>

namespace BrackwenFrameWork {
namespace {

TEST(VectorText, FormatsFixedSixDecimals) {
    EXPECT_EQ(FormatVec3Text(0.0f, 1.5f, -2.0f), "0.000000|1.500000|-2.000000");
    EXPECT_EQ(FormatVec3Text(1.0f, -0.5f, 1e6f), "1.000000|-0.500000|1000000.000000");
}

TEST(VectorText, ParsesThreeNumbersWithBlanksAndOtherNotations) {
    struct Case {
        const char* text;
        Vec3 want;
    };
    // Hexadecimal 0x10 reads as 16 and 1e2 as 100.
    const Case cases[] = {
        {" 1 | 2 |\t3 \n", {1, 2, 3}},
        {"+1|0x10|1e2", {1, 16, 100}},
        {"-0.5|0|2.25", {-0.5f, 0, 2.25f}},
    };
    for (const Case& c : cases) {
        Vec3 v{};
        ASSERT_TRUE(ParseVec3Text(c.text, v)) << c.text;
        EXPECT_EQ(v.x, c.want.x) << c.text;
        EXPECT_EQ(v.y, c.want.y) << c.text;
        EXPECT_EQ(v.z, c.want.z) << c.text;
    }
}

TEST(VectorText, RefusesMalformedTextAndLeavesTheOutputAlone) {
    for (const char* text : {"", "1|2", "1|2|", "|2|3", "1|2|3|4", "1e999|0|0", "1|x|3", "1 2|3|4", "1|2|3\v"}) {
        // Starts at values no accepted prefix would give, so a partial write of x shows.
        Vec3 v{7, 8, 9};
        EXPECT_FALSE(ParseVec3Text(text, v)) << text;
        EXPECT_EQ(v.x, 7.0f) << text;
    }
}

TEST(VectorText, TrimmedFloatAcceptsWordsAndRefusesRangeErrors) {
    float f = 0.0f;
    EXPECT_TRUE(ParseTrimmedFloat(" inf ", f));
    EXPECT_TRUE(std::isinf(f));
    EXPECT_TRUE(ParseTrimmedFloat("nan", f));
    EXPECT_TRUE(std::isnan(f));
    EXPECT_FALSE(ParseTrimmedFloat(" \t\r\n", f));
    // 1e-60 is far below the smallest float, about 1.4e-45, so it is refused rather than read as
    // zero.
    EXPECT_FALSE(ParseTrimmedFloat("1e-60", f));
    // Form feeds and vertical tabs are not trimmed, but the second reading
    // skips leading white space of every kind; trailing ones still refuse.
    EXPECT_TRUE(ParseTrimmedFloat("\f1", f));
    EXPECT_EQ(f, 1.0f);
    EXPECT_FALSE(ParseTrimmedFloat("1\v", f));
}

}  // namespace
}  // namespace BrackwenFrameWork

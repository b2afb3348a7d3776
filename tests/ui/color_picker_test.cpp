// The colour picker: channel text parsing, sliders and fields kept in step
// with the colour, the alpha carried along, the reports, and the layout.

#include "ui/color_picker.h"

#include <cmath>
#include <limits>
#include <string>

#include "tests/ui/ui_test_util.h"
#include "ui/slider.h"
#include "ui/stack_view.h"
#include "ui/text_input.h"

namespace vh::ui::test {
namespace {

using VYR::ParseChannelText;
using VYR::UIColorPicker;

using ColorPickerTest = UiTest;

// Reading stops at the first character that is not a digit and the number is clamped to 0..255,
// but a number outside int32 reads as 0 instead of being clamped: 2147483647 gives 255 while
// 2147483648 gives 0.
TEST(ChannelTextTest, ReadsAClampedDecimalByte) {
    struct Case {
        std::string_view name, text;
        // The expected channel before it is divided by 255.
        int byte;
    };
    const Case cases[] = {
        {"in range", "128", 128},
        {"above 255 is clamped", "300", 255},
        {"negative is clamped", "-5", 0},
        {"empty", "", 0},
        {"trailing letters ignored", "12abc", 12},
        {"leading blanks and a sign", "  +7", 7},
        {"no leading digits", "abc12", 0},
        {"beyond 32 bits", "1099511627776", 0},
        {"just beyond int32", "2147483648", 0},
        {"the int32 maximum is clamped", "2147483647", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(ParseChannelText(c.text), static_cast<float>(c.byte) / 255.0f);
    }
}

TEST_F(ColorPickerTest, FieldsAndSlidersFollowTheColour) {
    UIColorPicker picker;
    int reports = 0;
    VYR_Color reported{};
    picker.onColorChanged = [&](VYR_Color c) {
        ++reports;
        reported = c;
    };
    // Opaque white at first.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(picker.GetInput(i)->GetText(), "255");

    picker.SetColor({0.5f, 0, 1, 0.25f});
    EXPECT_EQ(reports, 0);  // silent
    // 0.5 * 255 = 127.5 is cut to 127, not rounded to 128.
    EXPECT_EQ(picker.GetInput(0)->GetText(), "127");
    EXPECT_FLOAT_EQ(picker.GetSlider(0)->GetValue(), 0.5f);
    EXPECT_TRUE(SameColor(picker.GetSwatchView()->GetBackgroundColor(), {0.5f, 0, 1, 0.25f}));

    // A slider edit reports once and keeps the alpha.
    picker.GetSlider(1)->SetValue(0.5f);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(picker.GetInput(1)->GetText(), "127");
    EXPECT_TRUE(SameColor(reported, {0.5f, 0.5f, 1, 0.25f}));

    // A field edit reports once, rewrites the field and keeps the alpha.
    struct Edit {
        std::string_view typed;
        std::string shown;
    };
    const Edit edits[] = {{"300", "255"}, {"-5", "0"}, {"", "0"}, {"12abc", "12"}, {"1099511627776", "0"}};
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::string(e.typed));
        // Counted from here because reports adds up over the edits. An edit reports even when the
        // colour stays put: "300" leaves blue at the 1 it already had.
        const int before = reports;
        picker.GetInput(2)->SetText(std::string(e.typed));
        EXPECT_EQ(reports, before + 1);
        EXPECT_EQ(picker.GetInput(2)->GetText(), e.shown);
        EXPECT_FLOAT_EQ(picker.GetSlider(2)->GetValue(), std::stof(e.shown) / 255.0f);
        EXPECT_FLOAT_EQ(picker.GetColor().a, 0.25f);
        EXPECT_EQ(picker.GetInput(0)->GetText(), "127");  // the others rewritten as they were
    }
}

// Since the field text is cut and not rounded, a byte whose v / 255 * 255 came out just under v
// would show as v - 1. The ASSERTs stop at the first such byte instead of listing up to 256
// failures.
TEST_F(ColorPickerTest, EveryByteSurvivesTheRoundTrip) {
    UIColorPicker picker;
    for (int v = 0; v <= 255; ++v) {
        picker.SetColor({static_cast<float>(v) / 255.0f, 0, 0, 1});
        ASSERT_EQ(picker.GetInput(0)->GetText(), std::to_string(v));
        picker.GetInput(0)->SetText(std::to_string(v));
        ASSERT_FLOAT_EQ(picker.GetColor().r, static_cast<float>(v) / 255.0f);
    }
}

TEST_F(ColorPickerTest, LayoutGivesSlidersTheRestOfTheWidth) {
    UIColorPicker picker;
    picker.SetFrame({0, 0, 300, 200});
    picker.LayoutSubviews();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The row uses 285 of the 300 pixels, as wide as the swatch: 285 - 20 - 5 - 5 - 50 = 205
        // is left for the slider.
        EXPECT_FLOAT_EQ(picker.GetSlider(i)->GetFrame().width, 205);
        EXPECT_FLOAT_EQ(picker.GetInput(i)->GetFrame().width, 50);
        EXPECT_FLOAT_EQ(picker.GetInput(i)->GetFrame().x, 235);  // 20 + 5 + 205 + 5
        // Swatch 40, then rows of 30 five apart.
        EXPECT_FLOAT_EQ(picker.GetRow(i)->GetFrame().y, 45 + 35 * static_cast<float>(i));
    }
    ExpectRect(picker.GetSwatchView()->GetFrame(), 0, 0, 285, 40);

    picker.SetFrame({0, 0, 50, 200});
    picker.LayoutSubviews();
    // At a width of 50 the same sum is negative, 35 - 80 = -45, and the slider is held at 0.
    EXPECT_FLOAT_EQ(picker.GetSlider(0)->GetFrame().width, 0);
}

}  // namespace
}  // namespace vh::ui::test

/*
 * Checks how labels break, place and colour their text and how buttons choose colours, size
 * themselves and lay out icon and title. The drawing tests set up a widget, draw it into the fake
 * device and read the recorded calls back by kind, while others look at frames and getters
 * directly. The recorded calls, the fake's text heights and the current theme are shared by
 * whatever a test creates. The record therefore has to be cleared before a draw whose calls are
 * counted, and the heights set before the draw that measures them.
 */
#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"
#include "ui/button.h"
#include "ui/image.h"
#include "ui/label.h"

namespace vh::ui::test {
namespace {

using VYR::UIButton;
using VYR::UILabel;
using VYR::UITheme;

// Gives the strings in the order they were drawn, so a comparison checks the sequence of lines as
// well as their content.
std::vector<std::string> DrawnTexts(const FakePlatform& fake) {
    std::vector<std::string> out;
    for (const DrawCall& c : fake.Of(CallKind::Text)) out.push_back(c.text);
    return out;
}

using LabelTest = UiTest;

// Each case is checked twice: once on the lines BreakLines returns, once on the strings that Draw
// sends to the device.
TEST_F(LabelTest, TextsToDrawnLines) {
    struct Case {
        const char* name;
        std::string text;
        bool wrap;
        float width;
        std::vector<std::string> lines;  // "" marks an empty line
    };
    // Empty lines depend on the mode. One between two line feeds survives with wrapping on or off,
    // but one after a final line feed survives only with wrapping off. When wrapping, a line made
    // of blanks disappears altogether, unlike a truly empty one.
    const Case cases[] = {
        {"two line feeds, wrap on", "a\n\nb", true, 200, {"a", "", "b"}},
        {"two line feeds, wrap off", "a\n\nb", false, 200, {"a", "", "b"}},
        {"final line feed, wrap off", "a\n", false, 200, {"a", ""}},
        {"final line feed, wrap on", "a\n", true, 200, {"a"}},
        // 8 px a byte, limit 60 - padding 10 = 50: "one two" is 56.
        {"words wrap to the width", "one two six", true, 60, {"one", "two", "six"}},
        {"runs of blanks are one separator", "ab \t cd", true, 200, {"ab cd"}},
        {"a long word stands alone, unbroken", "a verylongword b", true, 60, {"a", "verylongword", "b"}},
        // Limit 58 - 10 = 48: six bytes fit, seven do not.
        {"a line exactly at the limit stays whole", "ab cde", true, 58, {"ab cde"}},
        {"one byte past the limit wraps", "ab cdef", true, 58, {"ab", "cdef"}},
        {"blanks at either end are dropped", " ab cd ", true, 200, {"ab cd"}},
        {"a tab between words becomes a space", "ab\tcd", true, 200, {"ab cd"}},
        {"a line of white space emits nothing", "a\n  \t \nb", true, 200, {"a", "b"}},
        {"wrap off keeps the blanks", "a  b", false, 20, {"a  b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the text calls of the preceding case would be counted in this one.
        fake.Clear();
        UILabel label;
        label.SetFrame({0, 0, c.width, 100});
        label.SetFont(fake.Font());
        label.SetText(c.text);
        label.SetWordWrap(c.wrap);
        // The full width is passed in; BreakLines takes the padding of 10 off itself, which is why
        // the limits worked out above are 10 below the case widths.
        EXPECT_EQ(label.BreakLines(fake.Device(), label.GetFont(), c.width), c.lines);
        label.Draw(fake.Device());
        // An empty line is part of the broken text but causes no draw call, so the expected calls
        // are the lines without the empty ones.
        std::vector<std::string> nonEmpty;
        for (const std::string& l : c.lines)
            if (!l.empty()) nonEmpty.push_back(l);
        EXPECT_EQ(DrawnTexts(fake), nonEmpty);
    }
}

TEST_F(LabelTest, BaselinesAlignmentAndColour) {
    UILabel label;
    label.SetFrame({10, 100, 200, 100});  // centre y 150
    label.SetFont(fake.Font());
    label.SetText("a\nbb\nccc");
    label.SetWordWrap(false);
    label.SetTextColor({0.5f, 0.25f, 1, 1});
    label.SetAlignment(VYR::kTextAlignRight);
    fake.ayHeight = 20;  // line height 20: three lines start 30 above the centre
    label.Draw(fake.Device());
    const auto texts = fake.Of(CallKind::Text);
    ASSERT_EQ(texts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The block of three lines is 60 high, so it starts at 150 - 30 = 120 and the baselines
        // come to 132, 152 and 172.
        EXPECT_FLOAT_EQ(texts[i].from.y, 150 - 30 + 12 + 20 * i);  // + the "M" height
        // The right edge is 10 + 200 = 210 and a byte is 8 wide, so the lines start at 202, 194
        // and 186. Wrapping is off, and no padding is taken off the edge.
        EXPECT_FLOAT_EQ(texts[i].from.x, 210 - 8 * (i + 1));
        EXPECT_TRUE(SameColor(texts[i].color, {0.5f, 0.25f, 1, 1}));
    }
    fake.Clear();
    label.SetAlignment(VYR::kTextAlignCenter);
    label.Draw(fake.Device());
    // The longest line, "ccc", is 24 wide: half of the remaining 176 is 88, which puts it at x 98.
    EXPECT_FLOAT_EQ(fake.Of(CallKind::Text)[2].from.x, 10 + (200 - 24) / 2.0f);

    label.ApplyTheme();  // the colour set above is lost
    EXPECT_TRUE(SameColor(label.GetTextColor(), UITheme::Current()->text));
}

// One label is drawn again and again with a single thing changed in between, so any line breaks or
// measurements it keeps must be renewed for each kind of change.
TEST_F(LabelTest, RedrawsFollowTextWidthWrapAndFontChanges) {
    UILabel label;
    label.SetFrame({0, 0, 200, 40});
    label.SetFont(fake.Font());
    label.SetText("one two");
    auto draw = [&] {
        fake.Clear();
        label.Draw(fake.Device());
        return DrawnTexts(fake);
    };
    EXPECT_EQ(draw(), (std::vector<std::string>{"one two"}));
    EXPECT_EQ(draw(), (std::vector<std::string>{"one two"}));
    // Less the padding, 40 is left: "one two" needs 56 and breaks, while either word needs 24 and
    // fits.
    label.SetFrame({0, 0, 50, 40});
    EXPECT_EQ(draw(), (std::vector<std::string>{"one", "two"}));
    label.SetWordWrap(false);
    EXPECT_EQ(draw(), (std::vector<std::string>{"one two"}));
    label.SetText("three");
    EXPECT_EQ(draw(), (std::vector<std::string>{"three"}));
    const float before = fake.Of(CallKind::Text)[0].from.y;
    // The label is 40 high, so with a line height of 30 and an "M" of 12 the baseline becomes 20 -
    // 15 + 12 = 17. A height kept from the earlier font would leave it unmoved.
    fake.ayHeight = 30;  // another font measures otherwise
    label.SetFont(fake.Font());
    draw();
    EXPECT_NE(fake.Of(CallKind::Text)[0].from.y, before);
}

// A height of 0 stands for a measurement that gave nothing. Line height and baseline offset fall
// back separately, so one can be measured while the other is substituted.
TEST_F(LabelTest, LineHeightAndBaselineFallbacks) {
    struct Case {
        const char* name;
        float ay, m, other;
        float wantBaseline;  // one line in a label 100 high at y 0
    };
    // The baseline is the centre, 50, less half the line height, plus the baseline offset. With no
    // "M", for instance, the line height stays 16 and the offset is 10 * 0.8 = 8, giving 50; when
    // nothing measures, the offset is 20 * 0.75 = 15, giving 55.
    const Case cases[] = {
        {"measured", 16, 12, 16, 50 - 8 + 12},
        {"no Ay: the whole text's height", 0, 12, 10, 50 - 5 + 12},
        {"no M: the text's height times 0.8", 16, 0, 10, 50 - 8 + 8},
        {"nothing measures: 20 and 0.75", 0, 0, 0, 50 - 10 + 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Clear();
        fake.ayHeight = c.ay;
        fake.mHeight = c.m;
        fake.textHeight = c.other;
        UILabel label;
        label.SetFrame({0, 0, 100, 100});
        label.SetFont(fake.Font());
        label.SetText("x");
        label.Draw(fake.Device());
        const auto texts = fake.Of(CallKind::Text);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_FLOAT_EQ(texts[0].from.y, c.wantBaseline);
    }
}

TEST_F(LabelTest, WithoutAnyFontOnlyTheBackgroundAndBorderDraw) {
    UILabel label;
    label.SetFrame({0, 0, 100, 20});
    label.SetText("hello");
    label.SetBackgroundColor({1, 1, 1, 1});
    label.SetBorderWidth(1);
    label.SetBorderColor({1, 0, 0, 1});
    label.Draw(fake.Device());
    EXPECT_EQ(fake.Of(CallKind::Text).size(), 0u);
    EXPECT_EQ(fake.Of(CallKind::Fill).size(), 1u);
    // The border is recorded as four line calls, apart from the single background fill.
    EXPECT_EQ(fake.Of(CallKind::Line).size(), 4u);

    // The theme's default font is used when the label has none; a zero-sized
    // label draws no text.
    UITheme::Current()->defaultFont = fake.Font();
    fake.Clear();
    label.Draw(fake.Device());
    EXPECT_EQ(fake.Of(CallKind::Text).size(), 1u);
    fake.Clear();
    label.SetFrame({0, 0, 0, 20});
    label.Draw(fake.Device());
    EXPECT_EQ(fake.Of(CallKind::Text).size(), 0u);
}

using ButtonTest = UiTest;

// Without a title colour of its own, a button picks a readable one from the fill: black from a
// brightness of 0.6 upwards, the theme's text colour below. The fills are greys, so these cases do
// not show how unequal channels are weighed.
TEST_F(ButtonTest, TitleColourFollowsTheStateFill) {
    struct Case {
        const char* name;
        VYR_Color fill;
        bool ownColour;
        VYR_Color want;
    };
    const VYR_Color white = UITheme::Current()->text, black{0, 0, 0, 1}, red{1, 0, 0, 1};
    const Case cases[] = {
        {"dark fill: theme text", {0.2f, 0.2f, 0.2f, 1}, false, white},
        {"light fill: black", {0.9f, 0.9f, 0.9f, 1}, false, black},
        {"exactly 0.6: black", {0.6f, 0.6f, 0.6f, 1}, false, black},
        {"light fill with its own colour", {0.9f, 0.9f, 0.9f, 1}, true, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Clear();
        UIButton button;
        button.SetFrame({0, 0, 100, 30});
        button.SetFont(fake.Font());
        button.SetTitle("OK");
        button.SetBackgroundColorForState(c.fill, VYR::kControlStateNormal);
        if (c.ownColour) button.SetTitleColorForState(red, VYR::kControlStateNormal);
        button.Draw(fake.Device());
        ASSERT_EQ(fake.Of(CallKind::Fill).size(), 1u);
        EXPECT_TRUE(SameColor(fake.Of(CallKind::Fill)[0].color, c.fill));
        ASSERT_EQ(fake.Of(CallKind::Text).size(), 1u);
        EXPECT_TRUE(SameColor(fake.Of(CallKind::Text)[0].color, c.want));
    }

    // Disabling overrides both colours: the fill comes from the theme, and even a title colour set
    // for the disabled state gives way to the theme's disabled text.
    UIButton disabled;
    disabled.SetFrame({0, 0, 100, 30});
    disabled.SetFont(fake.Font());
    disabled.SetTitle("No");
    disabled.SetEnabled(false);
    disabled.SetTitleColorForState(red, VYR::kControlStateDisabled);  // disabled text wins
    fake.Clear();
    disabled.Draw(fake.Device());
    EXPECT_TRUE(SameColor(fake.Of(CallKind::Fill)[0].color, UITheme::Current()->buttonDisabled));
    EXPECT_TRUE(SameColor(fake.Of(CallKind::Text)[0].color, UITheme::Current()->disabledText));
}

TEST_F(ButtonTest, UnknownStatesAreIgnoredAndTheCurrentStateTakesItsColourAtOnce) {
    UIButton button;
    const VYR_Color before = button.GetBackgroundColorForState(0);
    for (int state : {5, -1}) {
        button.SetBackgroundColorForState({1, 0, 0, 1}, state);
        button.SetTitleColorForState({1, 0, 0, 1}, state);
    }
    // Red was the colour passed with the bad indexes, so finding it under any valid state would
    // mean the write had landed in the wrong place.
    for (int s = 0; s < VYR::kControlStateCount; ++s)
        EXPECT_FALSE(SameColor(button.GetBackgroundColorForState(s), {1, 0, 0, 1})) << s;
    EXPECT_TRUE(SameColor(button.GetBackgroundColorForState(0), before));
    EXPECT_TRUE(SameColor(button.GetTitleLabel()->GetTextColor(), UITheme::Current()->text));

    // The label is read without a draw in between, so the setter itself must pass the colour on
    // when it concerns the current state.
    button.SetTitleColorForState({0, 1, 0, 1}, VYR::kControlStateNormal);
    EXPECT_TRUE(SameColor(button.GetTitleLabel()->GetTextColor(), {0, 1, 0, 1}));
    button.SetTitleColorForState({0, 0, 1, 1}, VYR::kControlStateHovered);  // not current
    EXPECT_TRUE(SameColor(button.GetTitleLabel()->GetTextColor(), {0, 1, 0, 1}));
}

TEST_F(ButtonTest, SizeToFitAndIconLayouts) {
    UIButton ok;
    ok.SetFrame({5, 6, 10, 30});
    ok.SetTitle("OK");
    ok.SizeToFit();  // 20 loses to the minimum 32
    ExpectRect(ok.GetFrame(), 5, 6, 32, 30);
    ok.SetTitle("Cancel");
    ok.SetPadding(4);
    ok.SizeToFit();
    // "Cancel" is 48 wide and its label gets 60; the padding of 4 on both sides makes 68. Only the
    // width is fitted, the height stays 30.
    EXPECT_FLOAT_EQ(ok.GetFrame().width, 68);
    ExpectRect(ok.GetTitleLabel()->GetFrame(), 4, 0, 60, 30);

    // Icon and title: icon box 24 at the padding, title after a gap of 4.
    VYR_Texture* tex = fake.MakeTexture(40, 10);
    UIButton withTitle;
    withTitle.SetFrame({0, 0, 120, 40});
    withTitle.SetTitle("Save");
    withTitle.SetPadding(2);
    withTitle.SetImage(tex);
    // The icon box ignores the texture's 40 by 10 and is centred in the height: (40 - 24) / 2 = 8.
    ExpectRect(withTitle.GetIconImage()->GetFrame(), 2, 8, 24, 24);
    // The title starts at 2 + 24 + 4 = 30 and ends at the right padding, 118, which leaves 88.
    ExpectRect(withTitle.GetTitleLabel()->GetFrame(), 30, 0, 88, 40);
    withTitle.SizeToFit();
    EXPECT_FLOAT_EQ(withTitle.GetFrame().width, 4 + 24 + 4 + 40);

    // Icon alone: the texture's size, held to the button, centred.
    UIButton iconOnly;
    iconOnly.SetFrame({0, 0, 30, 20});
    iconOnly.SetImage(tex);
    // The width of 40 is cut to the button's 30 while the height stays 10, so the proportions are
    // not kept; y is (20 - 10) / 2 = 5.
    ExpectRect(iconOnly.GetIconImage()->GetFrame(), 0, 5, 30, 10);
    iconOnly.SizeToFit();
    EXPECT_FLOAT_EQ(iconOnly.GetFrame().width, 32);  // 24 loses to the minimum
    // A texture without size: the icon box.
    UIButton tiny;
    tiny.SetFrame({0, 0, 100, 100});
    // One zero dimension is enough to fall back to the box, centred at (100 - 24) / 2 = 38.
    tiny.SetImage(fake.MakeTexture(0, 5));
    ExpectRect(tiny.GetIconImage()->GetFrame(), 38, 38, 24, 24);

    // A null texture lays out as a button without icon.
    withTitle.SetImage(nullptr);
    ExpectRect(withTitle.GetTitleLabel()->GetFrame(), 2, 0, withTitle.GetFrame().width - 4, 40);

    // The icon takes the title colour as its tint.
    iconOnly.SetBackgroundColorForState({1, 1, 1, 1}, VYR::kControlStateNormal);
    // The white fill calls for a black title, and the icon must follow even though this button has
    // no title.
    iconOnly.Draw(fake.Device());
    const auto draws = fake.Of(CallKind::Texture);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(SameColor(draws[0].color, {0, 0, 0, 1}));
}

TEST_F(ButtonTest, ApplyThemeRestoresFontsAndColours) {
    VYR_Font* themeFont = fake.Font();
    UITheme::Current()->defaultFont = themeFont;
    UIButton button;
    // The button takes the theme's font when it is built, so the default has to be set before
    // that.
    EXPECT_EQ(button.GetTitleLabel()->GetFont(), themeFont);
    button.SetFont(fake.Font());
    button.SetBackgroundColorForState({1, 0, 0, 1}, VYR::kControlStateHovered);
    button.SetBackgroundColor({0, 1, 0, 1});

    UITheme light = UITheme::Light();
    light.defaultFont = fake.Font();
    light.ApplyAsCurrent();
    button.ApplyTheme();
    EXPECT_EQ(button.GetTitleLabel()->GetFont(), light.defaultFont);
    EXPECT_TRUE(SameColor(button.GetBackgroundColorForState(VYR::kControlStateHovered), light.buttonHover));
    // The theme has one colour for both: focused buttons use the hover fill.
    EXPECT_TRUE(SameColor(button.GetBackgroundColorForState(VYR::kControlStateFocused), light.buttonHover));
    EXPECT_TRUE(SameColor(button.GetBackgroundColor(), light.buttonNormal));
}

TEST_F(ButtonTest, PressCallsOnClickAndATitleLabelHandedBackIsLetGo) {
    UIButton button;
    button.SetFrame({0, 0, 50, 20});
    int clicks = 0;
    button.onClick = [&](VYR::UIControl*) { ++clicks; };
    // The point is the last whole pixel inside the 50 by 20 frame, and the press alone counts as a
    // click, with no release needed.
    EXPECT_TRUE(button.HandleEvent(MouseDown(49, 19)));
    EXPECT_EQ(clicks, 1);

    UILabel* label = button.GetTitleLabel();
    // Removing the label hands it to the caller, who deletes it. The button must drop its own
    // pointer, or the title, layout and draw calls below would reach a deleted label.
    button.RemoveSubview(label);
    delete label;
    EXPECT_EQ(button.GetTitleLabel(), nullptr);
    button.SetTitle("gone");
    button.SetFrame({0, 0, 60, 20});
    button.Draw(fake.Device());
    EXPECT_EQ(button.GetTitle(), "");
}

}  // namespace
}  // namespace vh::ui::test

/*
 * Sends mouse events to sliders, check boxes and an image, then checks their state, their change
 * callbacks and the calls a fake device recorded while they drew. Recorded calls pile up until
 * cleared, so a test that draws again clears them first when it cares only about the new frame.
 * One test also lets a slider be deleted by its own callback in the middle of a drag.
 */
#include "tests/ui/ui_test_util.h"
#include "ui/check_box.h"
#include "ui/image.h"
#include "ui/slider.h"

namespace vh::ui::test {
namespace {

using VYR::UICheckBox;
using VYR::UIControl;
using VYR::UIImage;
using VYR::UISlider;
using VYR::UITheme;

using SliderTest = UiTest;

TEST_F(SliderTest, PressDragAndRelease) {
    UISlider slider;
    slider.SetFrame({0, 0, 200, 20});
    int changes = 0;
    slider.onValueChanged = [&](UIControl*) { ++changes; };

    // The slider starts at 0.5, so the next check would notice if this press moved it. The left
    // press at x 50 of 200 then gives 50 / 200 = 0.25.
    EXPECT_FALSE(slider.HandleEvent(MouseDown(50, 10, 3)));  // right press: nothing
    EXPECT_FLOAT_EQ(slider.GetValue(), 0.5f);
    EXPECT_TRUE(slider.HandleEvent(MouseDown(50, 10)));
    EXPECT_FLOAT_EQ(slider.GetValue(), 0.25f);
    EXPECT_EQ(changes, 1);
    // During a drag, moves count wherever the pointer is: y 300 is far below the 20 pixel high
    // frame, and x 400 would be 2.0 without the clamp.
    EXPECT_TRUE(slider.HandleEvent(MouseMove(400, 300)));  // outside: clamped
    EXPECT_FLOAT_EQ(slider.GetValue(), 1.0f);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(slider.HandleEvent(MouseMove(500, 300)));  // still 1: no report
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(slider.HandleEvent(MouseUp(500, 300)));
    EXPECT_FALSE(slider.IsDragging());
    EXPECT_FALSE(slider.HandleEvent(MouseUp(500, 300)));
    EXPECT_FALSE(slider.HandleEvent(MouseMove(10, 300)));  // not dragging: only hover tracking
    EXPECT_FLOAT_EQ(slider.GetValue(), 1.0f);
}

TEST_F(SliderTest, RangesAndTheKnob) {
    UISlider slider;
    slider.SetFrame({10, 0, 200, 40});
    int changes = 0;
    slider.onValueChanged = [&](UIControl*) { ++changes; };
    // The old value 0.5 lies below the new range, so it is pulled up to 10, and that is reported
    // like any other change.
    slider.SetRange(10, 20);
    EXPECT_FLOAT_EQ(slider.GetValue(), 10);
    EXPECT_EQ(changes, 1);
    slider.SetValue(std::nanf(""));  // refused
    EXPECT_FLOAT_EQ(slider.GetValue(), 10);
    EXPECT_EQ(changes, 1);
    slider.SetValue(15);
    slider.Draw(fake.Device());
    auto fills = fake.Of(CallKind::Fill);
    ASSERT_EQ(fills.size(), 2u);
    // The track is centred: (40 - 4) / 2 = 18. Value 15 is halfway from 10 to 20, so the knob's
    // centre is at 10 + 0.5 * 200 = 110, and its left edge is half its width of 16 before that.
    ExpectRect(fills[0].rect, 10, 18, 200, 4);           // track
    ExpectRect(fills[1].rect, 10 + 100 - 8, 8, 16, 24);  // knob at the middle, 24 high
    EXPECT_TRUE(SameColor(fills[1].color, UITheme::Current()->buttonSelected));

    slider.SetRange(5, 5);  // no range: the knob sits at the left end
    fake.Clear();
    slider.Draw(fake.Device());
    EXPECT_FLOAT_EQ(fake.Of(CallKind::Fill)[1].rect.x, 10 - 8);

    slider.SetRange(8, 2);  // crossed ends: the minimum wins
    EXPECT_FLOAT_EQ(slider.GetValue(), 8);

    UISlider flat;  // no width: a press gives the minimum, never NaN
    flat.SetFrame({0, 0, 0, 10});
    EXPECT_TRUE(flat.HandleEvent(MouseDown(0, 5)));
    EXPECT_FLOAT_EQ(flat.GetValue(), 0);
}

// The handler deletes the control that is calling it, so neither the slider nor the parent passing
// the event down may touch the slider once the callback returns. The move still has to count as
// handled.
TEST_F(SliderTest, OnValueChangedMayDeleteTheSliderWhileDragging) {
    VYR::UIView root;
    auto* slider = new UISlider();
    slider->SetFrame({0, 0, 100, 10});
    root.AddSubview(slider);
    EXPECT_TRUE(root.HandleEvent(MouseDown(20, 5)));
    // Set only after the press, because the press itself changes the value from 0.5 to 0.2 and
    // would already have run the deletion. The move to x 60 gives 0.6 and fires it.
    slider->onValueChanged = [](UIControl* c) { delete c; };
    EXPECT_TRUE(root.HandleEvent(MouseMove(60, 5)));
    EXPECT_TRUE(root.GetSubviews().empty());
}

using CheckBoxTest = UiTest;

TEST_F(CheckBoxTest, ClickTogglesAndReportsAndSetCheckedWithTheSameStateIsSilent) {
    UICheckBox box;
    box.SetFrame({0, 0, 100, 20});
    int changes = 0;
    box.onValueChanged = [&](UIControl*) { ++changes; };
    EXPECT_TRUE(box.HandleEvent(MouseDown(5, 5)));
    EXPECT_TRUE(box.IsChecked());
    EXPECT_TRUE(box.HandleEvent(MouseDown(5, 5)));
    EXPECT_FALSE(box.IsChecked());
    EXPECT_EQ(changes, 2);
    box.SetChecked(false);
    EXPECT_EQ(changes, 2);
    box.SetChecked(true);
    EXPECT_EQ(changes, 3);
}

TEST_F(CheckBoxTest, TallBoxIsCentredAndTheLabelStartsPaddingRightOfIt) {
    UICheckBox box;
    box.SetFrame({10, 10, 150, 60});
    // The label's frame is relative to the check box: a 20 pixel box plus 10 of padding gives x
    // 30, which leaves 150 - 30 = 120 of width.
    ExpectRect(box.GetLabel()->GetFrame(), 30, 0, 120, 60);
    box.SetChecked(true);
    box.Draw(fake.Device());
    const auto fills = fake.Of(CallKind::Fill);
    ASSERT_EQ(fills.size(), 2u);
    ExpectRect(fills[0].rect, 10, 30, 20, 20);
    ExpectRect(fills[1].rect, 14, 34, 12, 12);  // the mark, inset 4
    EXPECT_TRUE(SameColor(fills[1].color, UITheme::Current()->accentFill));
    const auto outlines = fake.Of(CallKind::Outline);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_TRUE(SameColor(outlines[0].color, UITheme::Current()->border));

    box.HandleEvent(MouseMove(12, 40));  // hovered: the accent outline
    fake.Clear();
    box.Draw(fake.Device());
    EXPECT_TRUE(SameColor(fake.Of(CallKind::Outline)[0].color, UITheme::Current()->accentBorder));
}

using ImageTest = UiTest;

TEST_F(ImageTest, WholeTextureRegionAndNoTexture) {
    UIImage image;
    image.SetFrame({5, 5, 32, 16});
    image.SetBackgroundColor({1, 0, 0, 1});
    image.Draw(fake.Device());
    EXPECT_EQ(fake.history.size(), 1u);  // background only

    VYR_Texture* tex = fake.MakeTexture(64, 64);
    image.SetTexture(tex);
    image.SetTint({1, 1, 1, 0.5f});
    fake.Clear();
    image.Draw(fake.Device());
    ASSERT_EQ(fake.Of(CallKind::Texture).size(), 1u);
    ExpectRect(fake.Of(CallKind::Texture)[0].rect, 5, 5, 32, 16);
    EXPECT_FLOAT_EQ(fake.Of(CallKind::Texture)[0].color.a, 0.5f);

    // A source rectangle switches drawing to the region call. It picks only the part of the
    // texture to show: the destination stays the image's frame, so 16 by 8 is scaled up to 32 by
    // 16.
    image.SetSourceRect({16, 0, 16, 8});  // enough on its own
    fake.Clear();
    image.Draw(fake.Device());
    ASSERT_EQ(fake.Of(CallKind::TextureRegion).size(), 1u);
    EXPECT_EQ(fake.Of(CallKind::Texture).size(), 0u);
    ExpectRect(fake.Of(CallKind::TextureRegion)[0].source, 16, 0, 16, 8);
    ExpectRect(fake.Of(CallKind::TextureRegion)[0].rect, 5, 5, 32, 16);
}

}  // namespace
}  // namespace vh::ui::test

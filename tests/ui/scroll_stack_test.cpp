/*
 * Checks scroll views, the pixel clip helpers and stack views. Scroll views get offsets and mouse
 * events, and the tests read back the offset, the content view's frame and the calls that a fake
 * device recorded while drawing. The offset moves the content view the opposite way, so drawing
 * and hit tests of the children follow from its frame. Clip calls are compared in order, because a
 * scroll view must put back the clip it found. Stack tests add views of known size and compare the
 * frames they are given.
 */
#include "tests/ui/ui_test_util.h"
#include "ui/button.h"
#include "ui/scroll_view.h"
#include "ui/stack_view.h"

namespace vh::ui::test {
namespace {

using VYR::UIControl;
using VYR::UIScrollView;
using VYR::UIStackView;
using VYR::UITheme;
using VYR::UIView;

using ScrollTest = UiTest;

// Keeps the last pointer position offered to it; takes nothing.
class PointerProbe : public UIView {
public:
    int x = 0, y = 0, moves = 0;
    bool HandleEvent(const VYR_Event& e) override {
        // The comma expression keeps both assignments and the count under the one condition.
        // Returning false lets the event go on to other views.
        if (e.type == VYR_EVENT_MOUSE_MOVE) x = e.mouseMove.x, y = e.mouseMove.y, ++moves;
        return false;
    }
};

TEST_F(ScrollTest, OffsetRangeWheelAndThumb) {
    UIScrollView scroll;
    scroll.SetFrame({0, 0, 100, 100});
    scroll.SetContentSize(100, 300);
    // The largest offset is content minus view, 300 - 100 = 200; values beyond either end are held
    // at the limit.
    scroll.SetScrollOffset(0, 500);
    EXPECT_FLOAT_EQ(scroll.GetScrollY(), 200);
    scroll.SetScrollOffset(-5, -50);
    EXPECT_FLOAT_EQ(scroll.GetScrollY(), 0);
    EXPECT_FLOAT_EQ(scroll.GetScrollX(), 0);

    // One wheel step is 20 pixels, and the content view moves up by the offset, to y = -20.
    EXPECT_TRUE(scroll.HandleEvent(Wheel(50, 50, -1)));  // towards the user: down
    EXPECT_FLOAT_EQ(scroll.GetScrollY(), 20);
    ExpectRect(scroll.GetContentView()->GetFrame(), 0, -20, 100, 300);
    EXPECT_FALSE(scroll.HandleEvent(Wheel(150, 50, -1)));  // outside
    // Three steps up from 20 would give -40, which is held at 0. The event is still consumed.
    EXPECT_TRUE(scroll.HandleEvent(Wheel(50, 50, 3)));
    EXPECT_FLOAT_EQ(scroll.GetScrollY(), 0);

    // At the largest offset the thumb must touch the end of its track.
    scroll.SetScrollOffset(0, 200);
    scroll.Draw(fake.Device());
    // Fill, then (after the content) track fill, track outline, thumb fill, thumb outline.
    const auto fills = fake.Of(CallKind::Fill);
    const auto outlines = fake.Of(CallKind::Outline);
    // The counts are asserted first because the checks below index into these lists by drawing
    // order.
    ASSERT_EQ(fills.size(), 3u);
    ASSERT_EQ(outlines.size(), 2u);
    // The bar is 12 wide and sits inside the view, at 100 - 12 = 88.
    ExpectRect(fills[1].rect, 88, 0, 12, 100);
    EXPECT_FLOAT_EQ(fills[1].color.a, 0.25f);
    EXPECT_FLOAT_EQ(outlines[0].color.a, 0.8f);
    const float len = 100.0f / 300.0f * 100.0f;  // 33.3, above the minimum 18
    // The thumb's share of the track equals the visible share of the content. It is inset by 2 on
    // both sides of the bar, giving x = 90 and width 8, and ends at 100.
    ExpectRect(fills[2].rect, 90, 100 - len, 8, len);
    EXPECT_TRUE(SameColor(fills[2].color, UITheme::Current()->accentFill));
    EXPECT_FLOAT_EQ(outlines[1].color.a, 0.9f);
    // The visible area leaves the bar out.
    const auto clips = fake.Of(CallKind::Clip);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_TRUE(clips[0].clipOn);
    EXPECT_EQ(clips[0].clip.width, 88);
    EXPECT_FALSE(clips[1].clipOn);
}

TEST_F(ScrollTest, SmallerContentHasNoBarsAndStaysAtZero) {
    UIScrollView scroll;
    scroll.SetFrame({0, 0, 100, 100});
    scroll.SetContentSize(50, 60);
    // Content smaller than the view would make the largest offset negative, so it is held at zero.
    // The single fill below is the view's own, and the clip covers the full 100 by 100 since no
    // bar takes room.
    scroll.SetScrollOffset(30, 30);
    EXPECT_FLOAT_EQ(scroll.GetScrollX(), 0);
    EXPECT_FLOAT_EQ(scroll.GetScrollY(), 0);
    scroll.Draw(fake.Device());
    EXPECT_EQ(fake.Of(CallKind::Fill).size(), 1u);
    EXPECT_EQ(fake.Of(CallKind::Outline).size(), 0u);
    EXPECT_EQ(fake.Of(CallKind::Clip)[0].clip.width, 100);
    EXPECT_EQ(fake.Of(CallKind::Clip)[0].clip.height, 100);

    // A long thin view: the thumb keeps its minimum of 18.
    scroll.SetContentSize(1000, 60);
    // The calls of the first drawing are dropped so that the counts cover the second one alone.
    fake.Clear();
    scroll.Draw(fake.Device());
    ASSERT_EQ(fake.Of(CallKind::Fill).size(), 3u);
    // The visible share would give 100 / 1000 * 100 = 10, which is raised to 18. Content 60 high
    // fits, so just the horizontal bar is drawn, along the bottom.
    EXPECT_FLOAT_EQ(fake.Of(CallKind::Fill)[2].rect.width, 18);
    EXPECT_FLOAT_EQ(fake.Of(CallKind::Fill)[2].rect.y, 100 - 12 + 2);
}

TEST_F(ScrollTest, DragScrollsUntilTheButtonGoesUpEvenOutside) {
    UIScrollView scroll;
    scroll.SetFrame({0, 0, 100, 100});
    scroll.SetContentSize(400, 400);
    EXPECT_TRUE(scroll.HandleEvent(MouseDown(50, 50)));
    EXPECT_TRUE(scroll.IsDragging());
    // The pointer moves 10 left and 20 up, so the offset grows by 10 and 20. The next move adds
    // another 100 to both, even though it ends outside the view.
    EXPECT_TRUE(scroll.HandleEvent(MouseMove(40, 30)));  // content follows the pointer
    EXPECT_FLOAT_EQ(scroll.GetScrollX(), 10);
    EXPECT_FLOAT_EQ(scroll.GetScrollY(), 20);
    EXPECT_TRUE(scroll.HandleEvent(MouseMove(-60, -70)));  // outside the view
    EXPECT_FLOAT_EQ(scroll.GetScrollX(), 110);
    EXPECT_FLOAT_EQ(scroll.GetScrollY(), 120);
    // The release ends the drag but is not consumed, so other views can see it too. Later moves
    // leave the offset alone.
    EXPECT_FALSE(scroll.HandleEvent(MouseUp(-60, -70)));
    EXPECT_FALSE(scroll.IsDragging());
    EXPECT_FALSE(scroll.HandleEvent(MouseMove(0, 0)));
    EXPECT_FLOAT_EQ(scroll.GetScrollX(), 110);
    EXPECT_FALSE(scroll.HandleEvent(MouseDown(150, 50)));  // outside: no drag
}

TEST_F(ScrollTest, ChildControlsTakePressesAndLearnWhenThePointerLeaves) {
    UIScrollView scroll;
    scroll.SetFrame({100, 100, 100, 100});
    scroll.SetContentSize(100, 300);
    auto* button = new VYR::UIButton();
    // Given in content coordinates: on screen the button spans x 110 to 160 and y 110 to 130 until
    // the content is scrolled.
    button->SetFrame({10, 10, 50, 20});
    scroll.GetContentView()->AddSubview(button);
    int clicks = 0, leaves = 0;
    button->onClick = [&](UIControl*) { ++clicks; };
    button->onMouseLeave = [&](UIControl*) { ++leaves; };

    EXPECT_TRUE(scroll.HandleEvent(MouseDown(120, 120)));
    EXPECT_EQ(clicks, 1);
    // A press taken by a child control must not start a drag as well.
    EXPECT_FALSE(scroll.IsDragging());

    EXPECT_FALSE(scroll.HandleEvent(MouseMove(120, 120)));
    EXPECT_TRUE(button->IsHovered());
    auto* probe = new PointerProbe();
    scroll.GetContentView()->AddSubview(probe);
    // Children are not simply skipped when the pointer leaves the scroll view. They are offered a
    // move to a far away position, which makes a hovered control notice that the pointer has left;
    // the probe records that position.
    EXPECT_FALSE(scroll.HandleEvent(MouseMove(300, 120)));  // outside the scroll view
    EXPECT_FALSE(button->IsHovered());
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(probe->x, -99999);
    EXPECT_EQ(probe->y, -99999);

    // Scrolled content: hit tests follow the content view's offset.
    scroll.SetScrollOffset(0, 15);
    EXPECT_TRUE(scroll.HandleEvent(MouseDown(120, 100)));  // the button now spans y 95..115
    EXPECT_EQ(clicks, 2);
    // Scrolled by 15, the button ends at y = 115, so this press finds no control and starts a
    // drag.
    EXPECT_TRUE(scroll.HandleEvent(MouseDown(120, 150)));  // empty content: a drag
    EXPECT_TRUE(scroll.IsDragging());
}

TEST_F(ScrollTest, AControlMayDeleteItsScrollViewFromItsCallback) {
    // The press reaches onClick and the move onMouseEnter, so the scroll view is deleted from
    // inside both kinds of dispatch. Each event gets a new tree, as the previous one is destroyed.
    for (const VYR_Event& e : {MouseDown(20, 20), MouseMove(20, 20)}) {
        UIView root;
        auto* scroll = new UIScrollView();
        scroll->SetFrame({0, 0, 100, 100});
        scroll->SetContentSize(100, 300);
        auto* button = new VYR::UIButton();
        button->SetFrame({10, 10, 50, 20});
        scroll->GetContentView()->AddSubview(button);
        root.AddSubview(scroll);
        button->onClick = [&](UIControl*) { delete scroll; };
        button->onMouseEnter = [&](UIControl*) { delete scroll; };
        // The event goes through the root, which is in the middle of offering it to its subviews
        // when one of them disappears. Neither the root nor the scroll view may touch the deleted
        // view on the way back.
        root.HandleEvent(e);
        EXPECT_TRUE(root.GetSubviews().empty());
    }
}

TEST_F(ScrollTest, ClipIsSetAndRestoredAlsoInsideAClippedParentAndTruncated) {
    // No clip before: set, then switched off.
    UIScrollView scroll;
    scroll.SetFrame({10.7f, 20.2f, 50.9f, 40.5f});
    scroll.Draw(fake.Device());
    auto clips = fake.Of(CallKind::Clip);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].clip.x, 10);
    EXPECT_EQ(clips[0].clip.y, 20);
    EXPECT_EQ(clips[0].clip.width, 50);
    EXPECT_EQ(clips[0].clip.height, 40);
    EXPECT_FALSE(clips[1].clipOn);

    // Inside a clip already in force: the overlap, then the old clip back.
    fake.Clear();
    VYR_Rect outer{0, 0, 30, 30};
    // This call is recorded as well, which is why the scroll view's clip is at index 1 and the
    // restored one at index 2.
    vh::ui::SetClip(fake.Device(), &outer);
    scroll.Draw(fake.Device());
    clips = fake.Of(CallKind::Clip);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[1].clip.x, 10);
    EXPECT_EQ(clips[1].clip.y, 20);
    // The overlap is computed before the fractions are cut. Cutting first would give 30 - 10 = 20
    // here and 30 - 20 = 10 for the height.
    EXPECT_EQ(clips[1].clip.width, 19);  // 30 - 10.7 = 19.3
    EXPECT_EQ(clips[1].clip.height, 9);  // 30 - 20.2 = 9.8
    EXPECT_TRUE(clips[2].clipOn);
    EXPECT_EQ(clips[2].clip.width, 30);
    EXPECT_TRUE(fake.clipOn);

    // Nested scroll views: the inner clip lies within the outer one, and the
    // content drawn between sees the right clip.
    fake.Clear();
    // Switches off the clip left by the previous step; being recorded after the clear, it is the
    // first of the five calls below.
    vh::ui::SetClip(fake.Device(), nullptr);
    UIScrollView outerScroll;
    outerScroll.SetFrame({0, 0, 100, 100});
    auto* inner = new UIScrollView();
    // The inner view reaches to 150 but its parent ends at 100, so its clip is 50 wide.
    inner->SetFrame({50, 50, 100, 100});
    outerScroll.GetContentView()->AddSubview(inner);
    outerScroll.Draw(fake.Device());
    clips = fake.Of(CallKind::Clip);
    ASSERT_EQ(clips.size(), 5u);  // off -> outer, inner, outer, off
    EXPECT_EQ(clips[1].clip.width, 100);
    EXPECT_EQ(clips[2].clip.x, 50);
    EXPECT_EQ(clips[2].clip.width, 50);
    EXPECT_EQ(clips[3].clip.width, 100);
    EXPECT_FALSE(clips[4].clipOn);
}

TEST(ClipHelper, TruncatesTowardZeroAndSurvivesBadNumbers) {
    struct Case {
        const char* name;
        VYR_Rect in;
        VYR_IntRect want;
    };
    // Converting a NaN or an out-of-range float to an int is undefined in C++, so such values have
    // to be replaced before the cast: NaN becomes 0 and the others the nearest int limit.
    const float nan = std::nanf(""), inf = INFINITY;
    const Case cases[] = {
        {"fractions cut", {10.7f, 0.5f, 99.99f, 1.2f}, {10, 0, 99, 1}},
        {"negatives toward zero", {-10.7f, -0.5f, -3.9f, 2}, {-10, 0, -3, 2}},
        {"NaN and infinities held", {nan, inf, -inf, 5e12f}, {0, INT32_MAX, INT32_MIN, INT32_MAX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VYR_IntRect r = vh::ui::ToPixelClip(c.in);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.width, c.want.width);
        EXPECT_EQ(r.height, c.want.height);
    }
    const VYR_Rect back = vh::ui::FromPixelClip({3, 4, 5, 6});
    ExpectRect(back, 3, 4, 5, 6);
    // Rectangles that do not meet give an empty one at the larger of the two corners. The width
    // would be 10 - 20 = -10 and is held at 0.
    ExpectRect(vh::ui::Intersect({0, 0, 10, 10}, {20, 20, 5, 5}), 20, 20, 0, 0);
}

using StackTest = UiTest;

TEST_F(StackTest, EqualDistributionAndHiddenViews) {
    UIStackView stack;
    stack.SetFrame({0, 0, 80, 100});
    stack.SetSpacing(10);
    stack.SetDistribution(VYR::kStackDistributeEqually);
    UIView* views[3];
    for (UIView*& v : views) {
        v = new UIView();
        v->SetFrame({5, 5, 20, 20});
        stack.AddArrangedSubview(v);
    }
    // Two gaps of 10 leave 80 for three views, 26.667 each, so the second starts at 26.667 + 10 =
    // 36.667. The views' own frames are overwritten, and they are stretched to the full width of
    // 80.
    ExpectRect(views[0]->GetFrame(), 0, 0, 80, 26.667f);
    ExpectRect(views[1]->GetFrame(), 0, 36.667f, 80, 26.667f);
    ExpectRect(views[2]->GetFrame(), 0, 73.333f, 80, 26.667f);

    views[1]->SetVisible(false);  // takes no room, still counts
    stack.LayoutSubviews();
    // The third view moves up into the hidden one's place, but the height is still shared among
    // three, so it does not grow.
    EXPECT_NEAR(views[2]->GetFrame().y, 36.667f, 0.01f);
    EXPECT_NEAR(views[2]->GetFrame().height, 26.667f, 0.01f);

    // A view deleted or taken away stops being arranged.
    delete views[0];
    EXPECT_EQ(stack.GetArrangedSubviews().size(), 2u);
    // Removing also detaches the view from the stack as its parent, so the test has to delete it
    // itself. Removing null must have no effect.
    stack.RemoveArrangedSubview(views[2]);
    EXPECT_EQ(stack.GetArrangedSubviews().size(), 1u);
    EXPECT_EQ(views[2]->GetParent(), nullptr);
    delete views[2];
    stack.RemoveArrangedSubview(nullptr);
}

TEST_F(StackTest, AlignmentsAcrossTheAxis) {
    struct Case {
        const char* name;
        int axis, alignment;
        // Along the axis the second view starts after the first one and the spacing: 10 + 5 = 15
        // when vertical, 20 + 5 = 25 when horizontal. Across it, centring gives (100 - 20) / 2 =
        // 40 or (50 - 10) / 2 = 20, and trailing gives 80 or 40.
        VYR_Rect want;  // of the second view (20 x 10, spacing 5)
    };
    // Axis 1 is vertical, and both 0 and 2 lay out horizontally. An alignment outside 0 to 3
    // leaves the view's own position across the axis, here x = 3.
    const Case cases[] = {
        {"vertical fill", 1, 0, {0, 15, 100, 10}},         {"vertical leading", 1, 1, {0, 15, 20, 10}},
        {"vertical centre", 1, 2, {40, 15, 20, 10}},       {"vertical trailing", 1, 3, {80, 15, 20, 10}},
        {"vertical other keeps x", 1, 7, {3, 15, 20, 10}}, {"horizontal fill", 0, 0, {25, 0, 20, 50}},
        {"horizontal centre", 0, 2, {25, 20, 20, 10}},     {"horizontal trailing", 2, 3, {25, 40, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIStackView stack;
        stack.SetFrame({0, 0, 100, 50});
        stack.SetSpacing(5);
        stack.SetAxis(c.axis);
        stack.SetAlignment(c.alignment);
        UIView* second = nullptr;
        for (int i = 0; i < 2; ++i) {
            auto* v = new UIView();
            v->SetFrame({3, 4, 20, 10});
            stack.AddArrangedSubview(v);
            second = v;
        }
        ExpectRect(second->GetFrame(), c.want.x, c.want.y, c.want.width, c.want.height);
        // Arranging the views must not resize the stack itself.
        ExpectRect(stack.GetFrame(), 0, 0, 100, 50);
    }
}

}  // namespace
}  // namespace vh::ui::test

/*
 * Tests drawing, layout, tree ownership, control events and deletion in the middle of a walk, with
 * the fake device recording draw calls in history. A view owns its subviews: adding hands a view
 * over, removing hands it back, and deleting a view takes it out of its parent and its subviews
 * with it. Events go from the last subview to the first until one returns true, while updates
 * start at the first. Callbacks may delete views, including those the walk is passing through, so
 * the walks must notice this before they touch a view again.
 */
#include "ui/view.h"

#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"

namespace vh::ui::test {
namespace {

using VYR::UIControl;
using VYR::UIView;

// Counts the layout and resize calls a view receives.
class ProbeView : public UIView {
public:
    int layouts = 0;
    std::vector<std::pair<float, float>> resizes;
    void LayoutSubviews() override { ++layouts; }
    void ParentDidResize(float dw, float dh) override {
        resizes.emplace_back(dw, dh);
        // The base class applies the autoresizing mask here. Without this call the probes would
        // record the change but keep their frames.
        UIView::ParentDidResize(dw, dh);
    }
};

using ViewDraw = UiTest;

TEST_F(ViewDraw, FillThenTheFourCentredBorderLinesThenTheChildren) {
    UIView root;
    root.SetFrame({10, 20, 100, 50});
    root.SetBackgroundColor({1, 0, 0, 1});
    root.SetBorderWidth(2);
    root.SetBorderColor({0, 1, 0, 1});
    auto* child = new UIView();
    child->SetFrame({5, 5, 10, 10});
    child->SetBackgroundColor({0, 0, 1, 1});
    root.AddSubview(child);

    root.Draw(fake.Device());
    ASSERT_EQ(fake.history.size(), 6u);
    EXPECT_EQ(fake.history[0].kind, CallKind::Fill);
    ExpectRect(fake.history[0].rect, 10, 20, 100, 50);
    // From x, y and to x, y of the top, bottom, left and right line. They run along the frame's
    // edges themselves, 10 + 100 = 110 and 20 + 50 = 70, so half of the 2 pixel thickness falls
    // outside the frame.
    const float lines[4][4] = {{10, 20, 110, 20}, {10, 70, 110, 70}, {10, 20, 10, 70}, {110, 20, 110, 70}};
    for (int i = 0; i < 4; ++i) {
        const DrawCall& c = fake.history[1 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.kind, CallKind::Line);
        EXPECT_EQ(c.thickness, 2);
        EXPECT_EQ(c.from.x, lines[i][0]);
        EXPECT_EQ(c.from.y, lines[i][1]);
        EXPECT_EQ(c.to.x, lines[i][2]);
        EXPECT_EQ(c.to.y, lines[i][3]);
    }
    EXPECT_EQ(fake.history[5].kind, CallKind::Fill);
    ExpectRect(fake.history[5].rect, 15, 25, 10, 10);  // absolute
}

TEST_F(ViewDraw, TransparentBorderlessViewDrawsOnlyItsChildren) {
    UIView root;
    root.SetFrame({0, 0, 100, 100});
    root.SetBorderColor({1, 1, 1, 1});  // width 0: no lines
    auto* child = new UIView();
    child->SetFrame({1, 2, 3, 4});
    child->SetBackgroundColor({1, 1, 1, 1});
    root.AddSubview(child);
    root.Draw(fake.Device());
    ASSERT_EQ(fake.history.size(), 1u);
    ExpectRect(fake.history[0].rect, 1, 2, 3, 4);
}

// Counts updates and takes every event.
class Recorder : public UIView {
public:
    int updates = 0, events = 0;
    void Update(float dt) override {
        ++updates;
        UIView::Update(dt);
    }
    // Returns true wherever the event lies, so a false result from a parent proves that this view
    // was not asked.
    bool HandleEvent(const VYR_Event&) override {
        ++events;
        return true;
    }
};

TEST_F(ViewDraw, HiddenParentHidesItsSubtreeFromDrawingUpdatesAndEvents) {
    UIView root;
    auto* parent = new UIView();
    auto* child = new Recorder();
    child->SetBackgroundColor({1, 1, 1, 1});
    child->SetFrame({0, 0, 10, 10});
    parent->AddSubview(child);
    root.AddSubview(parent);
    parent->SetVisible(false);

    root.Draw(fake.Device());
    root.Update(0.1f);
    EXPECT_FALSE(root.HandleEvent(MouseDown(1, 1)));
    EXPECT_TRUE(fake.history.empty());
    EXPECT_EQ(child->updates, 0);
    EXPECT_EQ(child->events, 0);

    parent->SetVisible(true);
    root.Update(0.1f);
    EXPECT_TRUE(root.HandleEvent(MouseDown(1, 1)));
    EXPECT_EQ(child->updates, 1);
    EXPECT_EQ(child->events, 1);
}

using ViewLayout = UiTest;

TEST_F(ViewLayout, SameFrameDoesNothingAndAPureMoveLaysOutWithoutTellingTheChildren) {
    ProbeView root;
    auto* child = new ProbeView();
    root.AddSubview(child);
    root.SetFrame({0, 0, 100, 100});
    // One layout in total, so adding the child did not cause one; the size change from the initial
    // frame is told to the child once.
    ASSERT_EQ(root.layouts, 1);
    ASSERT_EQ(child->resizes.size(), 1u);

    root.SetFrame({0, 0, 100, 100});
    EXPECT_EQ(root.layouts, 1);
    EXPECT_EQ(child->resizes.size(), 1u);

    // The size stays, so the child has nothing to adapt to, but the view still lays out its
    // subviews for the new position.
    root.SetFrame({30, 40, 100, 100});
    EXPECT_EQ(root.layouts, 2);
    EXPECT_EQ(child->resizes.size(), 1u);

    // A NaN always counts as a change.
    const float nan = std::nanf("");
    root.SetFrame({nan, 40, 100, 100});
    EXPECT_EQ(root.layouts, 3);
    // NaN compares unequal even to itself, so repeating the same frame lays out again. Width and
    // height are ordinary numbers and unchanged, so the child hears nothing.
    root.SetFrame({nan, 40, 100, 100});
    EXPECT_EQ(root.layouts, 4);
    EXPECT_EQ(child->resizes.size(), 1u);
}

TEST_F(ViewLayout, AutoresizingMasksAgainstAGrowingAndAShrinkingParent) {
    struct Case {
        const char* name;
        uint8_t mask;
        float dw, dh;
        VYR_Rect want;
    };
    // The child starts at 10, 10 with size 40 by 20. Mask 15 puts the parent's change into the
    // size, 40 + 50 = 90 and 20 + 30 = 50; mask 10 puts it into the position, 10 + 50 = 60 and 10
    // + 30 = 40; mask 5 ignores it.
    const Case cases[] = {
        {"default 5 keeps its frame on growth", 5, 50, 30, {10, 10, 40, 20}},
        {"default 5 keeps its frame on shrink", 5, -50, -30, {10, 10, 40, 20}},
        {"15 grows with the parent", 15, 50, 30, {10, 10, 90, 50}},
        {"15 shrinks with the parent", 15, -20, -10, {10, 10, 20, 10}},
        {"10 moves with the parent", 10, 50, 30, {60, 40, 40, 20}},
        {"10 moves back on shrink", 10, -5, -8, {5, 2, 40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIView parent;
        parent.SetFrame({0, 0, 100, 100});
        auto* child = new ProbeView();
        child->SetFrame({10, 10, 40, 20});
        child->SetAutoresizingMask(c.mask);
        // Added after the child got its frame, so its list of resizes is empty until the parent
        // changes.
        auto* grandchild = new ProbeView();
        child->AddSubview(grandchild);
        parent.AddSubview(child);
        const int layoutsBefore = child->layouts;
        parent.SetFrame({0, 0, 100 + c.dw, 100 + c.dh});
        ExpectRect(child->GetFrame(), c.want.x, c.want.y, c.want.width, c.want.height);
        const bool changed = c.mask != 5;
        EXPECT_EQ(child->layouts, layoutsBefore + (changed ? 1 : 0));
        // The grandchild hears only of a size change of its own parent.
        const bool resized = c.mask == 15;
        EXPECT_EQ(grandchild->resizes.size(), (resized ? 1u : 0u));
    }
}

using ViewTree = UiTest;

TEST_F(ViewTree, AddSubviewKeepsOrMovesTheOrderAndRemovalHandsBack) {
    UIView root;
    auto* a = new UIView();
    auto* b = new UIView();
    root.AddSubview(a);
    root.AddSubview(b);
    root.AddSubview(b);  // already last: unchanged
    EXPECT_EQ(root.GetSubviews(), (std::vector<UIView*>{a, b}));
    root.AddSubview(a);  // earlier: moved to the end
    EXPECT_EQ(root.GetSubviews(), (std::vector<UIView*>{b, a}));
    root.BringSubviewToFront(b);
    EXPECT_EQ(root.GetSubviews(), (std::vector<UIView*>{a, b}));

    UIView other;
    // A view has one parent at a time; two owners would each delete it.
    other.AddSubview(a);  // leaves root
    EXPECT_EQ(root.GetSubviews(), (std::vector<UIView*>{b}));
    EXPECT_EQ(a->GetParent(), &other);
    root.RemoveSubview(a);  // not root's: nothing
    EXPECT_EQ(a->GetParent(), &other);
    root.AddSubview(nullptr);
    root.AddSubview(&root);  // itself: ignored
    other.AddSubview(&other);
    // Accepting this would close a loop in which each view owns the other, and walks down the tree
    // would not end.
    a->AddSubview(&other);  // an ancestor: ignored
    EXPECT_EQ(other.GetParent(), nullptr);
    EXPECT_EQ(a->GetSubviews().size(), 0u);
    root.RemoveSubview(nullptr);
    root.BringSubviewToFront(nullptr);

    b->RemoveFromSuperview();
    EXPECT_TRUE(root.GetSubviews().empty());
    EXPECT_EQ(b->GetParent(), nullptr);
    delete b;  // handed back: ours to delete

    a->SetFrame({1, 2, 3, 4});
    other.SetFrame({10, 20, 0, 0});
    // The parent's origin is added, 10 + 1 and 20 + 2, while the size is the view's own.
    ExpectRect(a->GetAbsoluteFrame(), 11, 22, 3, 4);
    EXPECT_EQ(a->GetWindow(), nullptr);
}

TEST_F(ViewTree, DeletingAChildTakesItOutOfItsParent) {
    UIView root;
    auto* a = new UIView();
    auto* b = new UIView();
    root.AddSubview(a);
    root.AddSubview(b);
    // The view leaves its parent's list as it dies; a stale pointer there would be deleted again
    // with root.
    delete a;
    EXPECT_EQ(root.GetSubviews(), (std::vector<UIView*>{b}));
}

using ControlEvents = UiTest;

TEST_F(ControlEvents, OfTwoOverlappingControlsOnlyTheLaterGetsThePress) {
    UIView root;
    root.SetFrame({0, 0, 200, 200});
    auto* first = new UIControl();
    auto* second = new UIControl();
    first->SetFrame({0, 0, 100, 100});
    second->SetFrame({50, 50, 100, 100});
    root.AddSubview(first);
    root.AddSubview(second);
    int firstClicks = 0, secondClicks = 0;
    first->onClick = [&](UIControl*) { ++firstClicks; };
    second->onClick = [&](UIControl* c) {
        EXPECT_EQ(c, second);
        ++secondClicks;
    };
    // The point lies in both controls. The later one is asked first and consumes the press, so the
    // first does not see it; at 10, 10 only the first is hit.
    EXPECT_TRUE(root.HandleEvent(MouseDown(75, 75)));
    EXPECT_EQ(firstClicks, 0);
    EXPECT_EQ(secondClicks, 1);
    EXPECT_TRUE(root.HandleEvent(MouseDown(10, 10)));
    EXPECT_EQ(firstClicks, 1);
}

TEST_F(ControlEvents, PressesOnTheEdgesWithAnyButton) {
    struct Case {
        const char* name;
        int x, y, button;
        bool inside;
    };
    // Both far edges belong to the control: 10 + 100 = 110 and 20 + 40 = 60 are still inside, 111
    // is not.
    const Case cases[] = {
        {"right edge", 110, 30, 1, true},     {"bottom edge", 50, 60, 1, true},
        {"top-left corner", 10, 20, 1, true}, {"one past the right", 111, 30, 1, false},
        {"right button", 50, 30, 3, true},    {"middle button", 50, 30, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIControl control;
        control.SetFrame({10, 20, 100, 40});
        int clicks = 0;
        control.onClick = [&](UIControl*) { ++clicks; };
        EXPECT_EQ(control.HandleEvent(MouseDown(c.x, c.y, c.button)), c.inside);
        EXPECT_EQ(clicks, c.inside ? 1 : 0);
        EXPECT_FALSE(control.HandleEvent(MouseUp(c.x, c.y, c.button)));  // mouse up is not looked at
    }
    UIControl silent;  // no onClick: the press is still consumed
    silent.SetFrame({0, 0, 10, 10});
    EXPECT_TRUE(silent.HandleEvent(MouseDown(5, 5)));
}

TEST_F(ControlEvents, HoverEnterAndLeaveFireOnceEach) {
    UIControl control;
    control.SetFrame({0, 0, 50, 50});
    int enters = 0, leaves = 0;
    control.onMouseEnter = [&](UIControl*) { ++enters; };
    control.onMouseLeave = [&](UIControl*) { ++leaves; };
    // Moves are reported as not handled even when they change the hover state, so the walk goes on
    // and other controls can notice the pointer leaving them.
    EXPECT_FALSE(control.HandleEvent(MouseMove(10, 10)));
    EXPECT_FALSE(control.HandleEvent(MouseMove(20, 20)));
    EXPECT_TRUE(control.IsHovered());
    EXPECT_EQ(control.GetControlState(), VYR::kControlStateHovered);
    EXPECT_FALSE(control.HandleEvent(MouseMove(80, 80)));
    EXPECT_FALSE(control.HandleEvent(MouseMove(90, 90)));
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(leaves, 1);
}

TEST_F(ControlEvents, StatesSelectionAndDisabledControls) {
    UIControl control;
    control.SetFrame({0, 0, 50, 50});
    int changes = 0;
    control.onValueChanged = [&](UIControl*) { ++changes; };
    control.SetSelected(true);
    control.SetSelected(true);
    EXPECT_EQ(changes, 1);
    control.SetSelected(false);
    EXPECT_EQ(changes, 2);

    struct Case {
        bool enabled, selected, hovered;
        // GetControlState values in the cases: 0 plain, 1 hovered, 2 disabled, 3 selected.
        int state;
    };
    // Disabled wins over selected, selected over hovered.
    const Case cases[] = {
        {false, true, true, 2}, {true, true, true, 3}, {true, false, true, 1}, {true, false, false, 0}};
    for (const Case& c : cases) {
        UIControl k;
        k.SetFrame({0, 0, 10, 10});
        k.SetEnabled(c.enabled);
        k.SetSelected(c.selected);
        if (c.hovered) {
            // The test reaches the hover state through a mouse move, so the control is enabled for
            // the move and then put back to the wanted state.
            k.SetEnabled(true);
            k.HandleEvent(MouseMove(1, 1));
            k.SetEnabled(c.enabled);
        }
        EXPECT_EQ(k.GetControlState(), c.state);
    }

    control.SetEnabled(false);
    int clicks = 0;
    control.onClick = [&](UIControl*) { ++clicks; };
    EXPECT_FALSE(control.HandleEvent(MouseDown(5, 5)));
    EXPECT_EQ(clicks, 0);
}

using ViewDeletion = UiTest;

TEST_F(ViewDeletion, CallbacksThatDeleteTheirOwnControlOrSiblingsOrTheParent) {
    // A control deleting itself on click.
    {
        UIView root;
        root.SetFrame({0, 0, 100, 100});
        auto* doomed = new UIControl();
        doomed->SetFrame({0, 0, 100, 100});
        // The control is gone when its callback returns, so its HandleEvent must report the press
        // as handled without reading a member.
        doomed->onClick = [](UIControl* c) { delete c; };
        root.AddSubview(doomed);
        EXPECT_TRUE(root.HandleEvent(MouseDown(5, 5)));
        EXPECT_TRUE(root.GetSubviews().empty());
    }
    // A hover callback deleting an earlier sibling that the walk has not
    // reached yet: the walk skips it.
    {
        UIView root;
        auto* earlier = new Recorder();
        auto* later = new UIControl();
        later->SetFrame({0, 0, 10, 10});
        root.AddSubview(earlier);
        root.AddSubview(later);
        later->onMouseEnter = [&](UIControl*) { delete earlier; };
        // The recorder would have accepted the move, so false shows that the deleted view was not
        // called.
        EXPECT_FALSE(root.HandleEvent(MouseMove(5, 5)));
        EXPECT_EQ(root.GetSubviews().size(), 1u);
    }
    // A child deleting the whole tree it sits in while the walk is inside it.
    {
        auto* root = new UIView();
        auto* parent = new UIControl();
        parent->SetFrame({0, 0, 50, 50});
        auto* child = new UIControl();
        child->SetFrame({0, 0, 10, 10});
        // Three HandleEvent calls are running when the tree goes: those of root, parent and child.
        // Each has to return without touching its own view, and since the callback has deleted
        // root, nothing is deleted at the end.
        child->onMouseEnter = [&](UIControl*) { delete root; };
        parent->AddSubview(child);
        root->AddSubview(parent);
        EXPECT_FALSE(root->HandleEvent(MouseMove(1, 1)));
    }
}

// Deletes a sibling during an update walk.
class Killer : public UIView {
public:
    UIView* victim = nullptr;
    void Update(float) override {
        UIView* v = victim;  // the victim may be an ancestor: this view dies with it
        // Cleared before the delete, since this view may no longer exist afterwards, and a second
        // update must not delete the same view again.
        victim = nullptr;
        delete v;
    }
};

TEST_F(ViewDeletion, UpdateWalkSkipsViewsDeletedOnTheWay) {
    UIView root;
    auto* killer = new Killer();
    auto* victim = new Recorder();
    root.AddSubview(killer);
    root.AddSubview(victim);
    // The victim comes after the killer in the list, so the walk would call a dead view if it did
    // not check before going on.
    killer->victim = victim;
    root.Update(0.016f);
    EXPECT_EQ(root.GetSubviews().size(), 1u);

    // A view deleting its own parent's parent mid-walk.
    auto* top = new UIView();
    auto* mid = new UIView();
    auto* k2 = new Killer();
    auto* after = new Recorder();
    mid->AddSubview(k2);
    mid->AddSubview(after);
    top->AddSubview(mid);
    // The top view owns mid, k2 and after, so this one delete ends them all while the updates of
    // top and mid are still running. The recorder is next in mid's list and must not be reached.
    k2->victim = top;
    top->Update(0.016f);  // must not touch anything of the dead tree
}

}  // namespace
}  // namespace vh::ui::test

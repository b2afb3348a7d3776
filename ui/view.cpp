/*
 * Keeps a tree of owned views consistent while callbacks edit it. Frame changes run downwards:
 * SetFrame stores the new rectangle, passes the size difference to the children, whose
 * ParentDidResize repeats the step, and then calls LayoutSubviews. Events are offered from the
 * front child to the back one, and a UIControl tries its own rectangle only after its children
 * declined. Two process-wide stacks, of guards and of snapshot entries, let such a walk notice
 * views that die under it; they depend on scopes closing in last-in, first-out order.
 */
#include "ui/view.h"

#include <algorithm>

#include "ui/platform_calls.h"

namespace VYR {
namespace {

// Open guards and snapshots. Both are stacks (guards and snapshots are scoped
// objects), so a scope ends by truncating; a dying view marks itself in both.
// Plain process-wide values (the toolkit runs on the main thread only) that
// are never destroyed, so views that die during static destruction still find
// them.
struct GuardRecord {
    const UIView* view;
    bool alive;
};
std::vector<GuardRecord>& Guards() {
    static auto* guards = new std::vector<GuardRecord>();
    return *guards;
}
std::vector<UIView*>& Snapshots() {
    static auto* snapshots = new std::vector<UIView*>();
    return *snapshots;
}

// Scans both stacks to the end, because nested dispatches may hold several records of the same
// view. Entries are cleared in place, not erased, so the indexes held by open guards and snapshots
// stay right.
void ForgetDyingView(const UIView* view) {
    for (GuardRecord& g : Guards())
        if (g.view == view) g.alive = false;
    for (UIView*& v : Snapshots())
        if (v == view) v = nullptr;
}

bool SameRect(const VYR_Rect& a, const VYR_Rect& b) {
    // Unordered: a NaN on either side counts as a difference.
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool SameSize(const VYR_Rect& a, const VYR_Rect& b) { return a.width == b.width && a.height == b.height; }

bool TracksParentSize(uint8_t mask) { return (mask & (kAutoresizeWidthTracks | kAutoresizeHeightTracks)) != 0; }

}  // namespace

// Neighbours share their common edge: at x 100 both a rectangle from 0 to 100 and one from 100 to
// 200 match. A negative width or height matches nothing.
bool RectContains(const VYR_Rect& r, int32_t x, int32_t y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return fx >= r.x && fx <= r.x + r.width && fy >= r.y && fy <= r.y + r.height;
}

// ---------------------------------------------------------------- guards

ViewGuard::ViewGuard(const UIView* view) : index_(Guards().size()) { Guards().push_back({view, view != nullptr}); }

ViewGuard::~ViewGuard() { Guards().resize(index_); }

bool ViewGuard::Alive() const { return Guards()[index_].alive; }

// With 4 entries already on the stack, a list of 3 children takes indexes 4 to 6, and the
// destructor cuts the stack back to 4. An index survives the reallocation a nested snapshot can
// cause; a pointer would not.
SubviewSnapshot::SubviewSnapshot(const std::vector<UIView*>& children)
    : begin_(Snapshots().size()), size_(children.size()) {
    Snapshots().insert(Snapshots().end(), children.begin(), children.end());
}

SubviewSnapshot::~SubviewSnapshot() { Snapshots().resize(begin_); }

UIView* SubviewSnapshot::operator[](size_t i) const { return Snapshots()[begin_ + i]; }

// ---------------------------------------------------------------- UIView

UIView::UIView() = default;

UIView::~UIView() {
    UIMarkDrawChanged();
    if (!Guards().empty() || !Snapshots().empty()) ForgetDyingView(this);
    if (heldBy_ && *heldBy_ == this) *heldBy_ = nullptr;
    RemoveFromSuperview();
    // The list leaves the view before any child dies, so no child's destructor
    // can edit a list that is being walked here.
    std::vector<UIView*> children = std::move(children_);
    children_.clear();
    // Without a parent pointer, a child's own destructor skips the detach step and does not call
    // back into this half-destroyed view.
    for (UIView* child : children) child->parent_ = nullptr;
    for (UIView* child : children) delete child;
}

void UIView::DetachChild(UIView* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    WillRemoveSubview(child);
    // The hook may have changed the list.
    it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) children_.erase(it);
    UIMarkDrawChanged();
    // If the hook already detached the child, its parent is null by now and the count went down
    // then; the test stops a second decrement.
    if (child->parent_ == this && TracksParentSize(child->autoresizingMask_)) --resizeTrackingChildren_;
    child->parent_ = nullptr;
}

void UIView::DetachSubviews(const std::vector<UIView*>& views) {
    size_t leaving = 0;
    for (UIView* v : views) {
        if (!v || v->parent_ != this) continue;
        if (TracksParentSize(v->autoresizingMask_)) --resizeTrackingChildren_;
        v->parent_ = nullptr;
        ++leaving;
    }
    if (!leaving) return;
    // The cleared parent pointers serve as the marks, which makes one pass over the list enough
    // however many views leave.
    std::erase_if(children_, [this](const UIView* c) { return c->parent_ != this; });
    UIMarkDrawChanged();
}

void UIView::SetAutoresizingMask(uint8_t mask) {
    // The parent's count has to follow the mask: going from 5 to 12 adds one, while going from 12
    // to 8 takes one off and puts it back.
    if (parent_) {
        if (TracksParentSize(autoresizingMask_)) --parent_->resizeTrackingChildren_;
        if (TracksParentSize(mask)) ++parent_->resizeTrackingChildren_;
    }
    autoresizingMask_ = mask;
}

void UIView::AddSubview(UIView* child) {
    if (!child) return;
    // A view inside itself would make the tree a loop that no walk or
    // destructor could leave.
    for (const UIView* v = this; v; v = v->parent_)
        if (v == child) return;
    if (child->parent_ == this) {
        BringSubviewToFront(child);
        return;
    }
    if (child->parent_) child->parent_->DetachChild(child);
    child->parent_ = this;
    children_.push_back(child);
    UIMarkDrawChanged();
    if (TracksParentSize(child->autoresizingMask_)) ++resizeTrackingChildren_;
}

void UIView::RemoveSubview(UIView* child) {
    if (!child || child->parent_ != this) return;
    DetachChild(child);
}

void UIView::RemoveFromSuperview() {
    if (parent_) parent_->DetachChild(this);
    parent_ = nullptr;
}

void UIView::BringSubviewToFront(UIView* child) {
    if (!child || child->parent_ != this) return;
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end() || it + 1 == children_.end()) return;  // already in front
    children_.erase(it);
    children_.push_back(child);
    UIMarkDrawChanged();
}

UIWindow* UIView::GetWindow() {
    for (UIView* v = this; v; v = v->parent_)
        if (UIWindow* w = v->AsWindow()) return w;
    return nullptr;
}

void UIView::SetFrame(const VYR_Rect& frame) {
    if (SameRect(frame, frame_)) return;
    const VYR_Rect old = frame_;
    // Stored before the children are told, so whatever they read from this view during the walk is
    // the new size.
    frame_ = frame;
    UIMarkDrawChanged();
    TellParentLayoutChanged();
    if (!SameSize(frame, old)) {
        // A child's reaction may delete this view, and LayoutSubviews below is a virtual call on
        // it.
        ViewGuard guard(this);
        NotifySubviewsOfResize(frame.width - old.width, frame.height - old.height);
        if (!guard.Alive()) return;
    }
    LayoutSubviews();
}

// Example for a parent that grows from 100 to 130 in width, so dw is 30: mask 12 widens a view of
// 50 to 80, mask 8 shifts it right by 30 and so keeps its distance to the right edge, and mask 5
// leaves it alone. An unchanged result ends the walk for this subtree.
void UIView::ParentDidResize(float dw, float dh) {
    VYR_Rect f = frame_;
    if (autoresizingMask_ & kAutoresizeWidthTracks) {
        if (autoresizingMask_ & kAutoresizeWidthGrows)
            f.width += dw;
        else
            f.x += dw;
    }
    if (autoresizingMask_ & kAutoresizeHeightTracks) {
        if (autoresizingMask_ & kAutoresizeHeightGrows)
            f.height += dh;
        else
            f.y += dh;
    }
    if (SameRect(f, frame_)) return;
    const VYR_Rect old = frame_;
    frame_ = f;
    UIMarkDrawChanged();
    TellParentLayoutChanged();
    if (!SameSize(f, old)) {
        ViewGuard guard(this);
        NotifySubviewsOfResize(f.width - old.width, f.height - old.height);
        if (!guard.Alive()) return;
    }
    LayoutSubviews();
}

void UIView::NotifySubviewsOfResize(float dw, float dh) {
    // Views added during the walk are not told; a view removed but not deleted still is.
    SubviewSnapshot children(children_);
    for (size_t i = 0; i < children.Size(); ++i)
        if (UIView* c = children[i]) c->ParentDidResize(dw, dh);
}

void UIView::DrawBackground(GraphicsDevice* device) {
    const bool fill = backgroundColor_.a > 0, border = borderWidth_ > 0 && borderColor_.a > 0;
    if (!fill && !border) return;  // most views inside others: nothing to draw
    const auto& p = vh::ui::Platform();
    const VYR_Rect a = GetAbsoluteFrame();
    if (fill) p.fillRect(device, &a, &backgroundColor_);
    if (border) {
        const float x0 = a.x, y0 = a.y, x1 = a.x + a.width, y1 = a.y + a.height;
        p.drawLine(device, {x0, y0}, {x1, y0}, borderWidth_, &borderColor_);  // top
        p.drawLine(device, {x0, y1}, {x1, y1}, borderWidth_, &borderColor_);  // bottom
        p.drawLine(device, {x0, y0}, {x0, y1}, borderWidth_, &borderColor_);  // left
        p.drawLine(device, {x1, y0}, {x1, y1}, borderWidth_, &borderColor_);  // right
    }
}

void UIView::DrawSubviews(GraphicsDevice* device) {
    // By index: drawing must not change the list, but if it does, nothing
    // outside the list is read.
    for (size_t i = 0; i < children_.size(); ++i) children_[i]->Draw(device);
}

void UIView::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    DrawBackground(device);
    DrawSubviews(device);
}

void UIView::Update(float dt) {
    if (!visible_ || children_.empty()) return;
    SubviewSnapshot children(children_);
    for (size_t i = 0; i < children.Size(); ++i)
        if (UIView* c = children[i]) c->Update(dt);
}

bool UIView::OfferToSubviews(const VYR_Event& e) {
    SubviewSnapshot children(children_);
    // The test comes before the decrement of the unsigned index, so 3 children are visited as 2,
    // 1, 0 and an empty list not at all.
    for (size_t i = children.Size(); i-- > 0;)
        if (UIView* c = children[i]; c && c->HandleEvent(e)) return true;
    return false;
}

bool UIView::HandleEvent(const VYR_Event& e) {
    if (!visible_) return false;
    return OfferToSubviews(e);
}

// ---------------------------------------------------------------- UIControl

int UIControl::GetControlState() const {
    // The first flag that holds wins: a control both selected and hovered reports 3, and a
    // disabled one reports 2 whatever else is set.
    if (!enabled_) return kControlStateDisabled;
    if (selected_) return kControlStateSelected;
    if (hovered_) return kControlStateHovered;
    if (focused_) return kControlStateFocused;
    return kControlStateNormal;
}

void UIControl::SetSelected(bool selected) {
    if (selected == selected_) return;
    // Stored before the callback runs, which then reads the new value and can set it again without
    // recursing.
    selected_ = selected;
    UIMarkDrawChanged();
    Fire(onValueChanged);
}

void UIControl::Fire(const Callback& callback) {
    if (!callback) return;
    Callback copy = callback;
    copy(this);
}

bool UIControl::HandleEvent(const VYR_Event& e) {
    if (!enabled_ || !visible_) return false;
    ViewGuard guard(this);
    if (OfferToSubviews(e)) return true;
    if (!guard.Alive()) return false;
    // Read after the children ran, as their callbacks may have moved this control.
    const VYR_Rect a = GetAbsoluteFrame();
    switch (e.type) {
        case VYR_EVENT_MOUSE_DOWN:
            if (!RectContains(a, e.mouseButton.x, e.mouseButton.y)) return false;
            Fire(onClick);
            return true;  // whether or not anyone listens
        case VYR_EVENT_MOUSE_MOVE:
            if (RectContains(a, e.mouseMove.x, e.mouseMove.y)) {
                if (hovered_) return false;
                // The flag changes before the callback, because the control may be gone once Fire
                // returns.
                hovered_ = true;
                UIMarkDrawChanged();
                Fire(onMouseEnter);
            } else if (hovered_) {
                hovered_ = false;
                UIMarkDrawChanged();
                Fire(onMouseLeave);
            }
            // Moves are not consumed, so siblings still see them and can end their own hover.
            return false;
        default:
            return false;
    }
}

}  // namespace VYR

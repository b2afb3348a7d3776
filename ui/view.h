#pragma once
// The base of every widget (UIView) and of every interactive one (UIControl).
//
// A view is a rectangle in its parent's coordinates that owns an ordered list
// of children: later children draw on top and are offered events first. It
// fills and outlines itself, passes update ticks and window events down, and
// lays its children out again when its size changes (autoresizing masks).
//
// Callbacks may add, remove, reorder or delete views, even the one that is
// dispatching: update, event and resize walks go over a snapshot of the child
// list in which deleted views read as null, and code that runs after a call
// that may delete its own view checks a ViewGuard first. Main thread only.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "platform/vyr_types.h"
#include "ui/draw_revision.h"

namespace VYR {

class UIWindow;

// Whether a value a view draws from would change: colours and rectangles
// field by field (a NaN always counts as a change).
inline bool SameDrawnValue(const VYR_Color& a, const VYR_Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
inline bool SameDrawnValue(const VYR_Rect& a, const VYR_Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
template <class T>
bool SameDrawnValue(const T& a, const T& b) {
    return a == b;
}

// Stores a value that a Draw reads. Only a real change marks the draw
// revision, so a script that sets the same value every frame still lets the
// last drawing stand. True when it changed.
template <class T>
bool SetDrawnValue(T& field, const std::type_identity_t<T>& value) {
    if (SameDrawnValue(field, value)) return false;
    field = value;
    UIMarkDrawChanged();
    return true;
}

// Autoresizing mask bits.
inline constexpr uint8_t kAutoresizeWidthTracks = 8;  // react to the parent's width
inline constexpr uint8_t kAutoresizeWidthGrows = 4;   // with 8: width grows, else x moves
inline constexpr uint8_t kAutoresizeHeightTracks = 2;
inline constexpr uint8_t kAutoresizeHeightGrows = 1;

// Edges included: x from the rectangle's x to x + width, both inclusive.
bool RectContains(const VYR_Rect& rect, int32_t x, int32_t y);

class UIView {
public:
    UIView();
    // Takes the view out of its parent, then deletes the children.
    virtual ~UIView();
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    virtual void Draw(GraphicsDevice* device);
    virtual void Update(float dt);
    // True when the event was consumed.
    virtual bool HandleEvent(const VYR_Event& e);
    virtual void LayoutSubviews() {}
    virtual void ApplyTheme() {}
    virtual void ParentDidResize(float dw, float dh);

    // Null, this view and its ancestors are ignored. A child that has a parent
    // leaves it first (adding a child again moves it to the end).
    void AddSubview(UIView* child);
    // Hands the child back to the caller, not deleted.
    void RemoveSubview(UIView* child);
    void RemoveFromSuperview();
    void BringSubviewToFront(UIView* child);

    VYR_Rect GetFrame() const { return frame_; }
    // Same rectangle: nothing. New size: the children follow their masks.
    // Any change (a NaN always counts as one): LayoutSubviews.
    void SetFrame(const VYR_Rect& frame);
    // The frame in window client pixels.
    VYR_Rect GetAbsoluteFrame() const {
        VYR_Rect r = frame_;
        for (const UIView* p = parent_; p; p = p->parent_) {
            r.x += p->frame_.x;
            r.y += p->frame_.y;
        }
        return r;
    }
    // This view or its nearest ancestor that is a window, else null.
    UIWindow* GetWindow();

    bool IsVisible() const { return visible_; }
    void SetVisible(bool visible) {
        if (visible == visible_) return;
        visible_ = visible;
        UIMarkDrawChanged();
        TellParentLayoutChanged();
    }
    VYR_Color GetBackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(VYR_Color color) { SetDrawnValue(backgroundColor_, color); }
    VYR_Color GetBorderColor() const { return borderColor_; }
    void SetBorderColor(VYR_Color color) { SetDrawnValue(borderColor_, color); }
    float GetBorderWidth() const { return borderWidth_; }
    void SetBorderWidth(float width) { SetDrawnValue(borderWidth_, width); }
    uint8_t GetAutoresizingMask() const { return autoresizingMask_; }
    void SetAutoresizingMask(uint8_t mask);

    UIView* GetParent() const { return parent_; }
    const std::vector<UIView*>& GetSubviews() const { return children_; }

protected:
    // A window answers itself; every other view null.
    virtual UIWindow* AsWindow() { return nullptr; }
    // Called on the parent just before a child leaves its list (removed, moved
    // to another parent or deleted), so views that keep a pointer to one of
    // their children can let go of it.
    virtual void WillRemoveSubview(UIView* /*child*/) {}
    // Called on the parent after a child's frame or visibility changed, so a
    // view that remembers where it put its children knows when that is stale.
    virtual void SubviewLayoutDidChange(UIView* /*child*/) {}
    void TellParentLayoutChanged() {
        if (parent_) parent_->SubviewLayoutDidChange(this);
    }
    // Takes the given children out of the list in one pass (any order; views
    // that are not children are ignored). WillRemoveSubview is not called:
    // for a view that drops many children it keeps its own records.
    void DetachSubviews(const std::vector<UIView*>& views);

    // Fill and border of the plain view drawing.
    void DrawBackground(GraphicsDevice* device);
    // The children in list order, over the live list.
    void DrawSubviews(GraphicsDevice* device);
    // Offers the event to the children, last first, over a snapshot; true when
    // one consumed it.
    bool OfferToSubviews(const VYR_Event& e);
    // ParentDidResize of every child, over a snapshot.
    void NotifySubviewsOfResize(float dw, float dh);
    // Whether any child's mask follows this view's width or height: when
    // none does, a change of size moves no child.
    bool HasResizeTrackingSubviews() const { return resizeTrackingChildren_ != 0; }

    VYR_Rect frame_{0, 0, 0, 0};
    VYR_Color backgroundColor_{0, 0, 0, 0};
    float borderWidth_ = 0;
    VYR_Color borderColor_{0, 0, 0, 0};
    bool visible_ = true;
    uint8_t autoresizingMask_ = 5;
    UIView* parent_ = nullptr;
    std::vector<UIView*> children_;

private:
    friend class UIViewController;
    void DetachChild(UIView* child);

    // The controller field that holds this view, cleared when the view dies
    // inside someone else's tree.
    UIView** heldBy_ = nullptr;
    // How many children react to this view's size (mask bit 8 or 2).
    uint32_t resizeTrackingChildren_ = 0;
};

// Tells whether a view is still alive after a call that may have deleted it.
// Guards nest (they are scoped objects); opening one is a push on a stack.
class ViewGuard {
public:
    explicit ViewGuard(const UIView* view);
    ~ViewGuard();
    ViewGuard(const ViewGuard&) = delete;
    ViewGuard& operator=(const ViewGuard&) = delete;
    bool Alive() const;

private:
    size_t index_;
};

// A copy of a view's child list taken now; an entry reads null once that view
// is deleted.
class SubviewSnapshot {
public:
    explicit SubviewSnapshot(const std::vector<UIView*>& children);
    ~SubviewSnapshot();
    SubviewSnapshot(const SubviewSnapshot&) = delete;
    SubviewSnapshot& operator=(const SubviewSnapshot&) = delete;
    size_t Size() const { return size_; }
    UIView* operator[](size_t i) const;

private:
    size_t begin_;
    size_t size_;
};

// Control states, the index of every per-state table.
inline constexpr int kControlStateNormal = 0;
inline constexpr int kControlStateHovered = 1;
inline constexpr int kControlStateDisabled = 2;
inline constexpr int kControlStateSelected = 3;
inline constexpr int kControlStateFocused = 4;
inline constexpr int kControlStateCount = 5;

class UIControl : public UIView {
public:
    using Callback = std::function<void(UIControl*)>;

    Callback onClick;         // a press (any button) inside
    Callback onMouseEnter;    // the pointer moved onto the control
    Callback onMouseLeave;    // the pointer left it
    Callback onValueChanged;  // the value or the selected flag changed

    UIControl() = default;

    // Children first; then a press inside calls onClick and is consumed;
    // moves track hovering. Disabled or hidden controls take nothing.
    bool HandleEvent(const VYR_Event& e) override;

    // Disabled 2, selected 3, hovered 1, focused 4, else normal 0.
    int GetControlState() const;
    bool IsEnabled() const { return enabled_; }
    void SetEnabled(bool enabled) { SetDrawnValue(enabled_, enabled); }
    bool IsSelected() const { return selected_; }
    // A change calls onValueChanged; the same value does nothing.
    void SetSelected(bool selected);
    bool IsHovered() const { return hovered_; }
    bool IsFocused() const { return focused_; }

protected:
    // Runs a callback on a copy of it, so the callback may delete this control.
    void Fire(const Callback& callback);

    bool enabled_ = true;
    bool selected_ = false;
    bool hovered_ = false;
    bool focused_ = false;
};

}  // namespace VYR

#pragma once
// Lines its arranged children up vertically or horizontally with a spacing,
// an alignment across the axis and an optional equal distribution along it.
// The stack never changes its own size.

#include <vector>

#include "ui/view.h"

namespace VYR {

inline constexpr int kStackAxisHorizontal = 0;
inline constexpr int kStackAxisVertical = 1;  // any value but 1 is horizontal

inline constexpr int kStackAlignFill = 0;
inline constexpr int kStackAlignLeading = 1;
inline constexpr int kStackAlignCenter = 2;
inline constexpr int kStackAlignTrailing = 3;  // other values keep the position

inline constexpr int kStackDistributeEqually = 1;  // other values keep each length

class UIStackView : public UIView {
public:
    UIStackView() = default;

    void LayoutSubviews() override;

    // Appends the view (null is ignored; a view already arranged moves to the
    // end), makes it a child and lays out.
    void AddArrangedSubview(UIView* view);
    // Out of the arranged list and the children, not deleted.
    void RemoveArrangedSubview(UIView* view);
    const std::vector<UIView*>& GetArrangedSubviews() const { return arrangedSubviews_; }

    void SetAxis(int axis);
    void SetSpacing(float spacing);
    void SetAlignment(int alignment);
    void SetDistribution(int distribution);
    int GetAxis() const { return axis_; }
    float GetSpacing() const { return spacing_; }
    int GetAlignment() const { return alignment_; }
    int GetDistribution() const { return distribution_; }

    // True when a full layout now would put every arranged view where it is:
    // the last one ran to the end, nothing was arranged, resized or hidden
    // since, and the stack's length across the axis is the same.
    bool IsLayoutCurrent() const;

protected:
    // A view that stops being a child stops being arranged.
    void WillRemoveSubview(UIView* child) override;
    void SubviewLayoutDidChange(UIView* child) override;
    // Every arranged view out of the list and the children, handed back to
    // the caller in order; no layout runs.
    std::vector<UIView*> TakeAllArrangedSubviews();

    std::vector<UIView*> arrangedSubviews_;
    int axis_ = kStackAxisVertical;
    float spacing_ = 0;
    int alignment_ = kStackAlignFill;
    int distribution_ = 0;

private:
    // Lays out the arranged views from index `first` on, the running position
    // starting at `pos`; remembers where the walk ended.
    void LayoutFrom(size_t first, float pos);

    // Where the last layout left off. Appending to a stack whose layout is
    // current places only the new view: a list of n items is built in O(n).
    bool layoutValid_ = false;
    size_t laidOut_ = 0;            // arranged views the last layout walked
    float nextPos_ = 0;             // the running position after them
    float laidAcross_ = 0;          // the stack's width (vertical) or height then
    float laidAlong_ = 0;           // and its length along the axis
    uint64_t arrangedVersion_ = 0;  // bumped by every change of the list
    UIView* placing_ = nullptr;     // the view the layout is setting a frame on
};

}  // namespace VYR

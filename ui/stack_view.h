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

protected:
    // A view that stops being a child stops being arranged.
    void WillRemoveSubview(UIView* child) override;

    std::vector<UIView*> arrangedSubviews_;
    int axis_ = kStackAxisVertical;
    float spacing_ = 0;
    int alignment_ = kStackAlignFill;
    int distribution_ = 0;
};

}  // namespace VYR

#pragma once
// The two thin bars a window places along its top and bottom edges: a
// toolbar (a horizontal row of items and separators with a line under it)
// and a status bar (a one-line status text, a right-hand area, a line above).
// Both take the theme colours current when they are built.

#include <string>

#include "ui/view.h"

namespace VYR {

class UILabel;
class UIStackView;

class UIToolbar : public UIView {
public:
    UIToolbar();

    void LayoutSubviews() override;

    // The toolbar owns the item from here on.
    void AddItem(UIView* item);
    // A thin upright line in the border colour.
    void AddSeparator();
    UIStackView* GetStack() const { return stack_; }
    UIView* GetBottomLine() const { return bottomLine_; }

protected:
    void WillRemoveSubview(UIView* child) override;

    UIStackView* stack_ = nullptr;
    UIView* bottomLine_ = nullptr;
};

class UIStatusBar : public UIView {
public:
    // Shows "Ready".
    UIStatusBar();

    void LayoutSubviews() override;

    void SetText(const std::string& text);
    UILabel* GetTextLabel() const { return textLabel_; }
    UILabel* GetRightLabel() const { return rightLabel_; }
    UIStackView* GetRightStack() const { return rightStack_; }
    UIView* GetTopLine() const { return topLine_; }

protected:
    void WillRemoveSubview(UIView* child) override;

    UILabel* textLabel_ = nullptr;
    UILabel* rightLabel_ = nullptr;
    UIStackView* rightStack_ = nullptr;
    UIView* topLine_ = nullptr;
};

}  // namespace VYR

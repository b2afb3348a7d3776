/*
 * Builds both bars from child views and places those children again each time layout runs. The
 * constructors hand their parts to the view tree and keep plain pointers to them;
 * WillRemoveSubview clears a pointer when its part leaves, so later methods test the pointers
 * before use. Layout places the edge line first and the stack after it, then lets the stack
 * arrange its own items inside the new frame.
 */
#include "ui/bars.h"

#include "ui/label.h"
#include "ui/stack_view.h"
#include "ui/theme.h"

namespace VYR {
namespace {

UIView* PlainLine(const VYR_Color& color) {
    auto* v = new UIView();
    v->SetBackgroundColor(color);
    return v;
}

}  // namespace

UIToolbar::UIToolbar() {
    const UITheme& t = *UITheme::Current();
    backgroundColor_ = t.barBackground;
    stack_ = new UIStackView();
    stack_->SetAxis(kStackAxisHorizontal);
    stack_->SetSpacing(t.toolbarSpacing);
    stack_->SetAlignment(kStackAlignCenter);
    AddSubview(stack_);
    bottomLine_ = PlainLine(t.border);
    AddSubview(bottomLine_);
}

void UIToolbar::WillRemoveSubview(UIView* child) {
    if (child == stack_) stack_ = nullptr;
    if (child == bottomLine_) bottomLine_ = nullptr;
}

void UIToolbar::AddItem(UIView* item) {
    if (stack_) stack_->AddArrangedSubview(item);
}

void UIToolbar::AddSeparator() {
    const UITheme& t = *UITheme::Current();
    UIView* separator = PlainLine(t.border);
    separator->SetFrame({0, 0, t.toolbarSeparatorWidth, t.toolbarSeparatorHeight});
    // The stack is what takes the line over, so without a stack the new view has no owner and is
    // freed here.
    if (stack_)
        stack_->AddArrangedSubview(separator);
    else
        delete separator;
}

void UIToolbar::LayoutSubviews() {
    const UITheme& t = *UITheme::Current();
    const float w = frame_.width, h = frame_.height, line = t.toolbarLineWidth, p = t.toolbarPadding;
    // SetFrame on a child may take out a part or end the bar itself, so the guard is asked before
    // members are read again.
    ViewGuard guard(this);
    if (bottomLine_) bottomLine_->SetFrame({0, h - line, w, line});
    if (!guard.Alive() || !stack_) return;
    stack_->SetFrame({p, p, w - 2 * p, h - 2 * p - line});
    if (guard.Alive() && stack_) stack_->LayoutSubviews();
}

UIStatusBar::UIStatusBar() {
    const UITheme& t = *UITheme::Current();
    backgroundColor_ = t.statusBarBackground;
    topLine_ = PlainLine(t.border);
    textLabel_ = new UILabel();
    textLabel_->SetText("Ready");
    textLabel_->SetTextColor(t.statusBarText);
    textLabel_->SetFont(t.smallFont);
    rightLabel_ = new UILabel();
    rightLabel_->SetTextColor(t.statusBarText);
    rightLabel_->SetFont(t.smallFont);
    rightStack_ = new UIStackView();
    rightStack_->SetAxis(kStackAxisHorizontal);
    rightStack_->SetSpacing(t.spacing);
    rightStack_->SetAlignment(kStackAlignCenter);
    rightStack_->AddArrangedSubview(rightLabel_);
    AddSubview(topLine_);
    AddSubview(textLabel_);
    AddSubview(rightStack_);
}

void UIStatusBar::WillRemoveSubview(UIView* child) {
    if (child == topLine_) topLine_ = nullptr;
    if (child == textLabel_) textLabel_ = nullptr;
    if (child == rightStack_) {
        rightStack_ = nullptr;
        rightLabel_ = nullptr;  // it goes with its stack
    }
}

void UIStatusBar::SetText(const std::string& text) {
    if (textLabel_) textLabel_->SetText(text);
}

void UIStatusBar::LayoutSubviews() {
    const float w = frame_.width, h = frame_.height, p = UITheme::Current()->statusBarPadding;
    ViewGuard guard(this);
    if (topLine_) topLine_->SetFrame({0, 0, w, 1});
    if (guard.Alive() && textLabel_) textLabel_->SetFrame({p, 0, w / 2, h});
    if (!guard.Alive() || !rightStack_) return;
    // The right area covers the second half less the padding: with w 400 and padding 6 it runs
    // from 200 to 394.
    rightStack_->SetFrame({w / 2, 0, w / 2 - p, h});
    if (guard.Alive() && rightStack_) rightStack_->LayoutSubviews();
}

}  // namespace VYR

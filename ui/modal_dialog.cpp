/*
 * Shows a modal dialog: a container that fills its parent, an overlay, and a centred window with a
 * message or another controller's view above a row of buttons. Loading creates the container, then
 * the overlay, then the window, which takes in the buttons added so far. LayoutDialog places
 * everything and runs again when a button is added or the container's size changes. A null view_
 * beside a set dialogWindow_ means the tree is gone, and the pointers into it must not be used.
 */
#include "ui/modal_dialog.h"

#include <algorithm>

#include "ui/button.h"
#include "ui/label.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace VYR {
namespace {

bool IsMouseEvent(const VYR_Event& e) {
    return e.type == VYR_EVENT_MOUSE_MOVE || e.type == VYR_EVENT_MOUSE_DOWN || e.type == VYR_EVENT_MOUSE_UP ||
           e.type == VYR_EVENT_MOUSE_WHEEL;
}

}  // namespace

// ---------------------------------------------------------------- container

void DialogContainerView::Draw(GraphicsDevice* device) {
    // The parent's size is compared at each draw, so a resize is followed without notice from the
    // parent. The frame is set before the callback because the layout reads it.
    if (parent_) {
        const VYR_Rect p = parent_->GetFrame();
        // Exact comparisons on purpose: any difference at all means the
        // parent changed size since the last frame.
        if (frame_.x != 0 || frame_.y != 0 || frame_.width != p.width || frame_.height != p.height) {
            SetFrame({0, 0, p.width, p.height});
            if (onLayout) {
                // Runs a copy, so a callback that replaces onLayout does not destroy the function
                // it is in.
                const auto layout = onLayout;
                layout();
            }
        }
    }
    UIView::Draw(device);
}

void DialogContainerView::LayoutSubviews() {
    if (onLayout) {
        const auto layout = onLayout;
        layout();
    }
}

bool DialogContainerView::HandleEvent(const VYR_Event& e) {
    // Children come first. A mouse event none of them takes still counts as handled, which keeps
    // it from views behind the dialog; other events pass on.
    if (OfferToSubviews(e)) return true;
    return IsMouseEvent(e);
}

// ---------------------------------------------------------------- controller

UIModelDialogController::UIModelDialogController(const std::string& title, const std::string& message)
    : title_(title), message_(message) {}

// The controller owns the content controller and deletes it in its destructor.
UIModelDialogController::UIModelDialogController(UIViewController* content) : contentController_(content) {}

UIModelDialogController::~UIModelDialogController() {
    contentView_ = nullptr;  // dies with the window's tree below
    delete contentController_;
    contentController_ = nullptr;
    // Buttons that were never shown belong to no tree; shown ones die with
    // the window. A tree that died elsewhere took its buttons along.
    const bool treeAlive = view_ != nullptr;
    // With the tree gone the button pointers are stale, so they are not even asked for their
    // parent.
    if (treeAlive || !dialogWindow_) {
        for (DialogButton& b : buttons_)
            if (b.button && !b.button->GetParent()) delete b.button;
    }
    buttons_.clear();
}

void UIModelDialogController::LoadView() {
    auto* container = new DialogContainerView();
    container->onLayout = [this] { LayoutDialog(); };
    view_ = container;
}

void UIModelDialogController::ViewDidLoad() {
    if (!view_) return;
    const UITheme& t = *UITheme::Current();
    overlayView_ = new UIView();
    // A provisional size; LayoutDialog replaces it with the container's.
    overlayView_->SetFrame({0, 0, t.overlayWidth, t.overlayHeight});
    overlayView_->SetBackgroundColor(t.modalOverlay);
    view_->AddSubview(overlayView_);
    BuildDialogWindow();
}

void UIModelDialogController::BuildDialogWindow() {
    const UITheme& t = *UITheme::Current();
    dialogWindow_ = new UIWindow();
    dialogWindow_->SetFrame({0, 0, t.dialogWidth, t.dialogHeight});
    dialogWindow_->SetBackgroundColor(t.dialogBackground);
    dialogWindow_->SetFrameBorderWidth(t.dialogBorderWidth);
    dialogWindow_->SetFrameBorderColor(t.dialogBorder);
    dialogWindow_->SetTitleBarColor(t.dialogBackground);
    dialogWindow_->SetTitleColor(t.text);
    dialogWindow_->SetTitleSeparatorColor(t.dialogBorder);
    dialogWindow_->SetTitleSeparatorWidth(t.dialogBorderWidth);
    if (font_) dialogWindow_->SetTitleFont(font_);
    if (!title_.empty()) dialogWindow_->SetTitle(title_);
    view_->AddSubview(dialogWindow_);

    if (contentController_) {
        // GetView has the view loaded before TakeView hands it to the dialog's tree. Content takes
        // precedence over a message.
        contentController_->GetView();
        contentView_ = contentController_->TakeView();
        if (contentView_) dialogWindow_->AddSubview(contentView_);
    } else if (!message_.empty()) {
        messageLabel_ = new UILabel();
        messageLabel_->SetText(message_);
        messageLabel_->SetAlignment(kTextAlignCenter);
        messageLabel_->SetTextColor(t.text);
        if (font_) messageLabel_->SetFont(font_);
        dialogWindow_->AddSubview(messageLabel_);
    }
    for (const DialogButton& b : buttons_) dialogWindow_->AddSubview(b.button);
    LayoutDialog();
}

void UIModelDialogController::LayoutDialog() {
    // Without its container the tree the pointers lead into is gone.
    if (!dialogWindow_ || !view_) return;
    const UITheme& t = *UITheme::Current();
    const float top = t.dialogContentTop, pad = t.dialogPadding, messageHeight = t.dialogMessageHeight;
    const float buttonHeight = t.dialogButtonHeight, gap = t.dialogButtonGap, margin = t.dialogButtonMargin;
    float width = t.dialogWidth;

    const VYR_Rect container = view_->GetFrame();
    if (overlayView_) overlayView_->SetFrame({0, 0, container.width, container.height});

    float y = top;
    if (contentView_) {
        const VYR_Rect c = contentView_->GetFrame();
        // Wider content widens the dialog and narrower content is stretched. Repeating this is
        // stable: content of 500 over a theme width of 400 stays at 500.
        width = std::max(c.width, width);
        contentView_->SetFrame({0, top, width, c.height});
        y = top + c.height;
    } else if (messageLabel_) {
        messageLabel_->SetFrame({pad, top + pad, width - 2 * pad, messageHeight});
        y = top + 2 * pad + messageHeight;
    }

    const size_t n = buttons_.size();
    if (n > 0) {
        y += margin;
        const float count = static_cast<float>(n);
        // The buttons share the row equally. A width of 400, margin 20, gap 10 and two buttons
        // give (400 - 40 - 10) / 2 = 175, at x 20 and 205, ending at 380.
        const float buttonWidth = (width - 2 * margin - (count - 1) * gap) / count;
        for (size_t i = 0; i < n; ++i) {
            const float x = margin + static_cast<float>(i) * (buttonWidth + gap);
            if (buttons_[i].button) buttons_[i].button->SetFrame({x, y, buttonWidth, buttonHeight});
        }
        y += buttonHeight + margin;
    }

    const VYR_Rect overlay = overlayView_ ? overlayView_->GetFrame() : container;
    // By now y is the dialog's height. A width of 400 and height of 210 in an overlay of 800 x 600
    // put it at (200, 195).
    dialogWindow_->SetFrame({(overlay.width - width) / 2, (overlay.height - y) / 2, width, y});
}

void UIModelDialogController::AddButton(const std::string& title, std::function<void()> action) {
    const UITheme& t = *UITheme::Current();
    auto* button = new UIButton();
    button->SetTitle(title);
    if (font_) button->SetFont(font_);
    button->SetBackgroundColorForState(t.buttonNormal, kControlStateNormal);
    button->SetBackgroundColorForState(t.buttonHover, kControlStateHovered);
    button->SetBackgroundColorForState(t.buttonSelected, kControlStateSelected);
    button->onClick = [action](UIControl*) {
        if (!action) return;
        const auto run = action;  // the action may end the dialog and its button
        run();
    };
    // The click handler has its own copy of the action, so this move leaves it intact.
    buttons_.push_back({button, std::move(action)});
    // Before loading, the button waits in buttons_ for BuildDialogWindow.
    if (IsViewLoaded() && dialogWindow_) {
        dialogWindow_->AddSubview(button);
        LayoutDialog();
    }
}

void UIModelDialogController::SetTitle(const std::string& title) {
    title_ = title;
    // Before loading, the title is only stored. view_ is tested too because dialogWindow_ stays
    // set after the tree has died.
    if (dialogWindow_ && view_) dialogWindow_->SetTitle(title);
}

void UIModelDialogController::SetFont(VYR_Font* font) {
    font_ = font;
    if (view_ && dialogWindow_) dialogWindow_->SetTitleFont(font);
    if (view_ && messageLabel_) messageLabel_->SetFont(font);
    // True before the window is built and while its tree lives, the times when the button pointers
    // are valid.
    if (view_ || !dialogWindow_) {
        for (const DialogButton& b : buttons_)
            if (b.button) b.button->SetFont(font);
    }
}

bool UIModelDialogController::HandleEvent(const VYR_Event& e) {
    if (UIViewController::HandleEvent(e)) return true;
    return IsMouseEvent(e);
}

void UIModelDialogController::Dismiss() {
    // The callback runs before the view leaves its superview; the controller has to outlive both
    // steps.
    if (onDismiss) {
        const auto dismiss = onDismiss;
        dismiss();
    }
    if (UIView* v = GetView()) v->RemoveFromSuperview();
}

}  // namespace VYR

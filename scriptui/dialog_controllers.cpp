/*
 * Holds what the script dialogs share, namely their fonts, keyboard answers and run loop, along
 * with the confirm, three-button and prompt controllers. RunController loads the dialog's view and
 * then gives each event first to the dialog and then to DialogKeys, which runs the action of the
 * first or last button. In the prompt, Finish passes the answer to the result callback before it
 * dismisses the dialog. The caller's done flag links the two sides: it is passed to the session's
 * loop, and once set it stops further key answers.
 */
#include "scriptui/dialog_controllers.h"

#include <algorithm>

#include "platform/input_devices.h"
#include "ui/button.h"
#include "ui/keys.h"
#include "ui/label.h"
#include "ui/retained_draw.h"
#include "ui/text_input.h"
#include "ui/window.h"

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {

// Must run after the base class's ViewDidLoad, since it works on the window, label and buttons
// that exist by then. A null font or missing part is skipped. The layout comes last so that it
// measures text in the final fonts.
void ApplyDialogFonts(VYR::UIModelDialogController& dialog, VYR_Font* titleFont, VYR_Font* bodyFont) {
    if (dialog.GetDialogWindow() && titleFont) dialog.GetDialogWindow()->SetTitleFont(titleFont);
    if (dialog.GetMessageLabel() && bodyFont) dialog.GetMessageLabel()->SetFont(bodyFont);
    if (bodyFont) {
        for (const auto& b : dialog.GetButtons())
            if (b.button) b.button->SetFont(bodyFont);
    }
    dialog.LayoutDialog();
}

// Reads the real key state at construction, so a key already down counts as held until its release
// arrives.
DialogKeys::DialogKeys(VYR::UIModelDialogController& dialog)
    : dialog_(dialog),
      enterHeld_(vh::platform::CurrentInputSource().IsKeyDown(VYR::kVirtualKeyEnter)),
      escapeHeld_(vh::platform::CurrentInputSource().IsKeyDown(VYR::kVirtualKeyEscape)) {}

void DialogKeys::HandleEvent(const VYR_Event& e, bool done) {
    if (e.type != VYR_EVENT_KEY_DOWN && e.type != VYR_EVENT_KEY_UP) return;
    const bool enter = e.key.key == VYR::kVirtualKeyEnter;
    if (!enter && e.key.key != VYR::kVirtualKeyEscape) return;
    // A reference, so the changes below land in the member for the key at hand and the two keys
    // are tracked separately.
    bool& held = enter ? enterHeld_ : escapeHeld_;
    // Releases are handled before the checks on done and modifiers, so a key let go with Ctrl down
    // is still cleared.
    if (e.type == VYR_EVENT_KEY_UP) {
        held = false;
        return;
    }
    // A repeat of a key held since before the dialog opened.
    if (held || done || (e.key.modifiers & (VYR_MOD_CTRL | VYR_MOD_ALT)) != 0) return;
    // Set before the action runs, so auto-repeats of this press cannot answer a second time.
    held = true;
    const auto& buttons = dialog_.GetButtons();
    if (buttons.empty()) {
        if (!enter) dialog_.Dismiss();
        return;
    }
    // A copy: the action may add or remove buttons.
    const std::function<void()> action = enter ? buttons.front().action : buttons.back().action;
    if (action) action();
}

// Blocks until the session's loop ends and returns how it ended. The handlers refer to locals of
// this function, which is sound because Run returns before they go out of scope.
DialogEnd RunController(DialogSession& session, Game::UILayer* layer, VYR::UIModelDialogController& dialog,
                        bool& done) {
    // The result is dropped: the call is there to have the view loaded before the dialog window is
    // asked for.
    dialog.GetView();
    if (VYR::UIWindow* window = dialog.GetDialogWindow()) VYR::UIWindow::SetActiveWindow(window);
    VYR::RetainedDrawing kept;  // the dialog's last frame, for frames in which nothing changed
    DialogKeys keys(dialog);
    return session.Run(layer, done,
                       {
                           .handleEvent =
                               [&dialog, &keys, &done](const VYR_Event& e) {
                                   (void)dialog.HandleEvent(e);
                                   // done is read after the dialog has handled the same event, so
                                   // a key that a widget has already turned into an answer does
                                   // not press a button as well.
                                   keys.HandleEvent(e, done);
                               },
                           .update = [&dialog](float dt) { dialog.Update(dt); },
                           .draw =
                               [&dialog, &kept](GraphicsDevice* device) {
                                   if (dialog.IsViewLoaded()) VYR::DrawRetained(*dialog.GetView(), device, kept);
                               },
                       });
}

// ---------------------------------------------------------------- confirm

ConfirmDialogController::ConfirmDialogController(const std::string& title, const std::string& message,
                                                 VYR_Font* titleFont, VYR_Font* bodyFont,
                                                 std::function<void(bool)> onResult)
    : UIModelDialogController(title, message),
      titleFont_(titleFont),
      bodyFont_(bodyFont),
      onResult_(std::move(onResult)) {}

// Runs before the base class's destructor, so nothing in the base's teardown can reach the
// callback.
ConfirmDialogController::~ConfirmDialogController() { onResult_ = nullptr; }

// The base goes first, as the fonts are applied to what it sets up.
void ConfirmDialogController::ViewDidLoad() {
    UIModelDialogController::ViewDidLoad();
    ApplyDialogFonts(*this, titleFont_, bodyFont_);
}

Confirm3DialogController::Confirm3DialogController(const std::string& title, const std::string& message,
                                                   VYR_Font* titleFont, VYR_Font* bodyFont,
                                                   std::function<void(int64_t)> onResult)
    : UIModelDialogController(title, message),
      titleFont_(titleFont),
      bodyFont_(bodyFont),
      onResult_(std::move(onResult)) {}

Confirm3DialogController::~Confirm3DialogController() { onResult_ = nullptr; }

void Confirm3DialogController::ViewDidLoad() {
    UIModelDialogController::ViewDidLoad();
    ApplyDialogFonts(*this, titleFont_, bodyFont_);
}

// ---------------------------------------------------------------- prompt

PromptContentController::PromptContentController(const std::string& label, const std::string& initialText,
                                                 VYR_Font* bodyFont)
    : label_(label), initialText_(initialText), bodyFont_(bodyFont) {}

PromptContentController::~PromptContentController() = default;

void PromptContentController::LoadView() {
    view_ = new VYR::UIView();
    view_->SetFrame({0, 0, 400, 120});
}

// Fills the view made by LoadView; without one, labelView_ and input_ stay null, which Finish
// allows for.
void PromptContentController::ViewDidLoad() {
    if (!view_) return;
    labelView_ = new VYR::UILabel();
    labelView_->SetText(label_);
    labelView_->SetAlignment(VYR::kTextAlignLeft);
    if (bodyFont_) labelView_->SetFont(bodyFont_);
    view_->AddSubview(labelView_);
    labelView_->ApplyTheme();

    input_ = new VYR::UITextInput();
    input_->SetText(initialText_);
    if (bodyFont_) input_->SetFont(bodyFont_);
    view_->AddSubview(input_);
    input_->ApplyTheme();

    const VYR_Rect f = view_->GetFrame();
    // A 16 margin on each side: 400 wide gives 368. The label covers 16 to 56 and the field 68 to
    // 104, which leaves 16 below it in the height of 120.
    const float width = std::max(f.width - 32, 0.0f);
    labelView_->SetFrame({16, 16, width, 40});
    input_->SetFrame({16, 68, width, 36});
    // Sets the height back to 120 whatever it was, and keeps the position and width.
    view_->SetFrame({f.x, f.y, f.width, 120});
}

PromptDialogController::PromptDialogController(const std::string& title, const std::string& label,
                                               const std::string& initialText, VYR_Font* titleFont, VYR_Font* bodyFont,
                                               float width, float height, Result onResult)
    : ContentDialogController(new PromptContentController(label, initialText, bodyFont), title, titleFont, bodyFont,
                              width, height, std::move(onResult)) {}

// An accepted prompt with no content or field still reports accepted, with an empty text.
void PromptDialogController::Finish(bool accepted) {
    std::string text;
    if (accepted) {
        if (auto* content = dynamic_cast<PromptContentController*>(contentController_); content && content->Input())
            text = content->Input()->GetText();
    }
    if (onResult_) {
        // Copied first, so the callback may cause onResult_ to change without destroying the
        // function that is running.
        const Result result = onResult_;
        result(accepted, text);
    }
    // Comes after the callback, so the answer is handed over before the dialog starts to close.
    Dismiss();
}

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal

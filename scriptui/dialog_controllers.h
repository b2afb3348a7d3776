#pragma once
// The controllers of the confirm, three-button and prompt dialogs. Each takes
// a title font and a body font (either may be null: the theme's fonts are
// used then) and a result callback, which the dialog's buttons call with the
// answer before they dismiss the dialog. Buttons are added before the view
// loads. Main thread only.

#include <functional>
#include <string>
#include <utility>

#include "scriptui/dialog_loop.h"
#include "ui/modal_dialog.h"

struct VYR_Font;

namespace VYR {
class UILabel;
class UITextInput;
}  // namespace VYR

namespace BrackwenFrameWork::ScriptUiModalDialogsInternal {

// Title and message with "OK" and "Cancel"; shown inside a full-screen host
// window, whose layout sizes its container.
class ConfirmDialogController : public VYR::UIModelDialogController {
public:
    ConfirmDialogController(const std::string& title, const std::string& message, VYR_Font* titleFont,
                            VYR_Font* bodyFont, std::function<void(bool)> onResult);
    ~ConfirmDialogController() override;
    void ViewDidLoad() override;

    const std::function<void(bool)>& OnResult() const { return onResult_; }

protected:
    VYR_Font* titleFont_ = nullptr;
    VYR_Font* bodyFont_ = nullptr;
    std::function<void(bool)> onResult_;
};

// Title and message with three buttons answering their index.
class Confirm3DialogController : public VYR::UIModelDialogController {
public:
    Confirm3DialogController(const std::string& title, const std::string& message, VYR_Font* titleFont,
                             VYR_Font* bodyFont, std::function<void(int64_t)> onResult);
    ~Confirm3DialogController() override;
    void ViewDidLoad() override;

    const std::function<void(int64_t)>& OnResult() const { return onResult_; }

protected:
    VYR_Font* titleFont_ = nullptr;
    VYR_Font* bodyFont_ = nullptr;
    std::function<void(int64_t)> onResult_;
};

// The shared end of every dialog controller's ViewDidLoad: the title font,
// the message font (when there is a message label), the button fonts, and
// the layout.
void ApplyDialogFonts(VYR::UIModelDialogController& dialog, VYR_Font* titleFont, VYR_Font* bodyFont);

// A dialog around a content controller, in a container of the given size
// (the screen's), with a title font, a body font and a result callback.
template <typename ResultFn>
class ContentDialogController : public VYR::UIModelDialogController {
public:
    using Result = ResultFn;

    ContentDialogController(VYR::UIViewController* content, const std::string& title, VYR_Font* titleFont,
                            VYR_Font* bodyFont, float width, float height, Result onResult)
        : UIModelDialogController(content),
          titleFont_(titleFont),
          bodyFont_(bodyFont),
          containerWidth_(width),
          containerHeight_(height),
          onResult_(std::move(onResult)) {
        SetTitle(title);
    }
    // A result callback never runs while the dialog is being destroyed.
    ~ContentDialogController() override { onResult_ = nullptr; }

    void LoadView() override {
        UIModelDialogController::LoadView();
        if (view_) view_->SetFrame({0, 0, containerWidth_, containerHeight_});
    }
    void ViewDidLoad() override {
        UIModelDialogController::ViewDidLoad();
        PlaceContent();
        ApplyDialogFonts(*this, titleFont_, bodyFont_);
    }

    const Result& OnResult() const { return onResult_; }

protected:
    // The dialog window may have resized the content view: a content with its
    // own layout places itself again here.
    virtual void PlaceContent() {}

    VYR_Font* titleFont_ = nullptr;
    VYR_Font* bodyFont_ = nullptr;
    float containerWidth_ = 0;
    float containerHeight_ = 0;
    Result onResult_;
};

// A label over one text field (400 x 120).
class PromptContentController : public VYR::UIViewController {
public:
    PromptContentController(const std::string& label, const std::string& initialText, VYR_Font* bodyFont);
    ~PromptContentController() override;
    void LoadView() override;
    // The field shows the initial text and is not focused.
    void ViewDidLoad() override;

    VYR::UILabel* LabelView() const { return labelView_; }
    VYR::UITextInput* Input() const { return input_; }

private:
    std::string label_;
    std::string initialText_;
    VYR_Font* bodyFont_ = nullptr;
    VYR::UILabel* labelView_ = nullptr;  // owned through the view
    VYR::UITextInput* input_ = nullptr;  // owned through the view
};

// The prompt: its content controller, full-screen container.
class PromptDialogController
    : public ContentDialogController<std::function<void(bool accepted, const std::string& text)>> {
public:
    PromptDialogController(const std::string& title, const std::string& label, const std::string& initialText,
                           VYR_Font* titleFont, VYR_Font* bodyFont, float width, float height, Result onResult);

    // Hands the field's text (only when accepted) to the result callback,
    // then dismisses the dialog.
    void Finish(bool accepted);
};

// The keyboard's answers to a dialog, beside its mouse: Enter presses the
// first button (the default answer: OK, Open, the first choice) and Esc the
// last (Cancel, or the last choice, which every script dialog also answers
// when its window is closed); without buttons Esc dismisses the dialog. The
// dialog's widgets see each key first, so a field that has the focus hands
// in what was typed before the dialog answers.
//
// A key answers only when it goes down while the dialog is open: one held
// since before the dialog (the Enter that opened it, and its auto-repeats)
// answers nothing until it has been let go. Chords with Ctrl or Alt are left
// alone. Nothing answers once the dialog is done.
class DialogKeys {
public:
    // Notes which of the two keys are held as the dialog opens.
    explicit DialogKeys(VYR::UIModelDialogController& dialog);
    void HandleEvent(const VYR_Event& e, bool done);

private:
    VYR::UIModelDialogController& dialog_;
    bool enterHeld_ = false;
    bool escapeHeld_ = false;
};

// Runs a dialog controller that owns its container: events to the
// controller, then to its DialogKeys; its update and draw at the end of each
// frame.
DialogEnd RunController(DialogSession& session, Game::UILayer* layer, VYR::UIModelDialogController& dialog, bool& done);

}  // namespace BrackwenFrameWork::ScriptUiModalDialogsInternal

/*
 * Shows a two-button confirmation, a three-button choice and a text prompt as calls that block
 * until the dialog ends. Each sets up its fallback, opens a DialogSession, and builds a controller
 * whose result callback writes the call's local variables and sets done. Frames then run until
 * done is set, the focus is given back and the dialog is destroyed. The confirmation builds its
 * own window and calls the session's Run itself, while the other two go through RunController. The
 * callbacks refer to locals, so no dialog may outlive its call.
 */
#include "scriptui/script_ui_dialogs.h"

#include <memory>

#include "scriptui/dialog_controllers.h"
#include "scriptui/dialog_loop.h"
#include "scriptui/script_ui_host.h"
#include "ui/retained_draw.h"
#include "ui/window.h"

namespace BrackwenFrameWork {
namespace {

using ScriptUiModalDialogsInternal::Confirm3DialogController;
using ScriptUiModalDialogsInternal::ConfirmDialogController;
using ScriptUiModalDialogsInternal::DialogEnd;
using ScriptUiModalDialogsInternal::DialogSession;
using ScriptUiModalDialogsInternal::PromptDialogController;
using ScriptUiModalDialogsInternal::RunController;

// The three-button dialog in a full-screen container of its own.
class Confirm3Controller : public Confirm3DialogController {
public:
    Confirm3Controller(const std::string& title, const std::string& message, VYR_Font* titleFont, VYR_Font* bodyFont,
                       float width, float height, std::function<void(int64_t)> onResult)
        : Confirm3DialogController(title, message, titleFont, bodyFont, std::move(onResult)),
          containerWidth_(width),
          containerHeight_(height) {}
    ~Confirm3Controller() override = default;

    // Passes over Confirm3DialogController and calls UIModelDialogController's version directly,
    // then gives the view the full screen size, if there is a view.
    void LoadView() override {
        UIModelDialogController::LoadView();
        if (view_) view_->SetFrame({0, 0, containerWidth_, containerHeight_});
    }
    void ViewDidLoad() override { Confirm3DialogController::ViewDidLoad(); }

private:
    float containerWidth_ = 0;
    float containerHeight_ = 0;
};

}  // namespace

bool ScriptUiConfirmModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host, std::string_view title,
                          std::string_view message) {
    // Set before the session is opened, so a refused session and a dialog that ends without a
    // button press both answer false.
    bool answer = false;
    DialogSession session(host);
    if (!session.Ready()) return answer;
    bool done = false;

    auto window = std::make_unique<VYR::UIWindow>();
    window->SetFrame({0, 0, session.ScreenWidth(), session.ScreenHeight()});
    // Fully transparent, so the game drawn earlier in the same frame stays visible around the
    // dialog although this window covers the screen.
    window->SetBackgroundColor({0, 0, 0, 0});
    window->SetFrameBorderWidth(0);
    window->MakeKeyAndVisible();

    auto* controller = new ConfirmDialogController(std::string(title), std::string(message), session.TitleFont(),
                                                   session.BodyFont(), [&done, &answer](bool result) {
                                                       done = true;
                                                       answer = result;
                                                   });
    // The result is reported before Dismiss, so done and answer are already written whatever
    // dismissing does to the controller. Every button has to report, as Dismiss is not given the
    // done flag.
    controller->AddButton("OK", [controller] {
        if (controller->OnResult()) controller->OnResult()(true);
        controller->Dismiss();
    });
    controller->AddButton("Cancel", [controller] {
        if (controller->OnResult()) controller->OnResult()(false);
        controller->Dismiss();
    });
    window->SetRootViewController(controller);  // the window owns it from here on

    VYR::UIWindow* hostWindow = window.get();
    VYR::RetainedDrawing kept;  // the window's last frame, for frames in which nothing changed
    ScriptUiModalDialogsInternal::DialogKeys keys(*controller);
    (void)session.Run(
        layer, done,
        {
            .handleEvent =
                [hostWindow, &keys, &done](const VYR_Event& e) {
                    (void)hostWindow->HandleEvent(e);
                    // The key helper gets each event after the window, even one the window has
                    // handled, because HandleEvent's result is ignored. It is handed done as well.
                    keys.HandleEvent(e, done);
                },
            .update = [hostWindow](float dt) { hostWindow->Update(dt); },
            .draw = [hostWindow, &kept](GraphicsDevice* device) { VYR::DrawRetained(*hostWindow, device, kept); },
        });
    // A quit or an ended pump leaves the answer false.
    session.RestorePreviousWindow();
    // Destroyed only after the focus was dealt with, so the change of active window happens while
    // the dialog's window still exists.
    window.reset();
    return answer;
}

int64_t ScriptUiConfirm3Modal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host, std::string_view title,
                              std::string_view message, std::string_view label0, std::string_view label1,
                              std::string_view label2) {
    // The fallback equals the third button's index, so a caller cannot tell a cancelled dialog
    // from a press on that button. Scripts should be given labels in an order where the last one
    // is harmless.
    int64_t index = 2;
    DialogSession session(host);
    if (!session.Ready()) return index;
    bool done = false;

    auto controller = std::make_unique<Confirm3Controller>(
        std::string(title), std::string(message), session.TitleFont(), session.BodyFont(), session.ScreenWidth(),
        session.ScreenHeight(), [&done, &index](int64_t result) {
            done = true;
            index = result;
        });
    Confirm3Controller* dialog = controller.get();
    const std::string_view labels[] = {label0, label1, label2};
    for (int64_t i = 0; i < 3; ++i) {
        // Captures i by value, so each button keeps its own number: the one made from label1
        // reports 1 long after the loop has ended. By reference, it would read a variable that no
        // longer exists.
        dialog->AddButton(std::string(labels[i]), [dialog, i] {
            if (dialog->OnResult()) dialog->OnResult()(i);
            dialog->Dismiss();
        });
    }
    (void)RunController(session, layer, *dialog, done);
    // A quit or an ended pump leaves the index at 2.
    session.RestorePreviousWindow();
    controller.reset();
    return index;
}

std::optional<std::string> ScriptUiPromptTextModal(Game::UILayer* layer, Game::Scripting::ScriptUiHost* host,
                                                   std::string_view title, std::string_view label,
                                                   std::string_view initialText) {
    bool accepted = false;
    std::string text;
    DialogSession session(host);
    if (!session.Ready()) return std::nullopt;
    bool done = false;

    // Owned here, as RunController only borrows the dialog. The callback copies the field's text
    // into a local, which therefore stays valid once the controller is gone.
    auto controller = std::make_unique<PromptDialogController>(
        std::string(title), std::string(label), std::string(initialText), session.TitleFont(), session.BodyFont(),
        session.ScreenWidth(), session.ScreenHeight(), [&done, &accepted, &text](bool ok, const std::string& value) {
            done = true;
            accepted = ok;
            text = value;
        });
    PromptDialogController* dialog = controller.get();
    dialog->AddButton("OK", [dialog] { dialog->Finish(true); });
    dialog->AddButton("Cancel", [dialog] { dialog->Finish(false); });
    const DialogEnd end = RunController(session, layer, *dialog, done);
    // Both early ends withdraw an OK that the callback may already have recorded. After a quit the
    // text may remain set, but it is not returned, since accepted is false.
    if (end == DialogEnd::PumpEnded) {
        accepted = false;
        text.clear();
    } else if (end == DialogEnd::Quit) {
        accepted = false;
    }
    session.RestorePreviousWindow();
    controller.reset();
    // The flag decides, not the text: OK on an empty field returns an empty string, which callers
    // can tell apart from the missing value of a cancelled prompt.
    if (!accepted) return std::nullopt;
    return text;
}

}  // namespace BrackwenFrameWork

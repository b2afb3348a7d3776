#pragma once
// The controller of every dialog: a window in the theme's dialog look,
// centred over a dim overlay that covers the whole parent, with a title, a
// message or the view of a content controller, and one row of buttons along
// the bottom. Its view is a DialogContainerView, which keeps itself as large
// as its parent and lets no mouse event through to what lies beneath.
//
// Presenting a dialog means adding GetView's result to a parent; a button's
// action records an answer and calls Dismiss, and the owner deletes the
// controller afterwards (never from inside Dismiss). Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "ui/view.h"
#include "ui/view_controller.h"

struct VYR_Font;

namespace VYR {

class UIButton;
class UILabel;
class UIWindow;

class DialogContainerView : public UIView {
public:
    std::function<void()> onLayout;

    // With a parent: first takes the parent's whole size when its frame
    // differs in any value (and then calls onLayout), so the first drawn frame
    // already shows a laid-out dialog.
    void Draw(GraphicsDevice* device) override;
    // Children first; mouse events nobody took are consumed all the same.
    bool HandleEvent(const VYR_Event& e) override;
    // Any change of frame lays the dialog out again (onLayout): a window that
    // sizes its root view itself leaves the draw-time test nothing to find.
    void LayoutSubviews() override;
};

// Spelled with Model: the name the engine has always used.
class UIModelDialogController : public UIViewController {
public:
    struct DialogButton {
        UIButton* button = nullptr;  // in the dialog window's tree once shown; not owned here
        std::function<void()> action;
    };

    std::function<void()> onDismiss;

    // A message dialog.
    UIModelDialogController(const std::string& title, const std::string& message);
    // A dialog around a content controller, which it owns from here on.
    explicit UIModelDialogController(UIViewController* content);
    // The content controller, then the container with everything in it.
    ~UIModelDialogController() override;

    void LoadView() override;
    // Builds an overlay and a dialog window at every run (a second run moves
    // the buttons into the newer window).
    void ViewDidLoad() override;
    // True for every mouse event; keys and text only when a widget took them.
    bool HandleEvent(const VYR_Event& e) override;

    // A button added while the dialog is shown is laid out at once.
    void AddButton(const std::string& title, std::function<void()> action);
    void SetTitle(const std::string& title);
    // Passed on to the title, the message and every button (null included).
    void SetFont(VYR_Font* font);
    // Places overlay, content or message, buttons and the centred window.
    void LayoutDialog();
    // Calls onDismiss (the dialog is still shown meanwhile), then takes the
    // view out of its parent, loading it first when it never was.
    void Dismiss();

    UIViewController* GetContentController() const { return contentController_; }
    UIView* GetContentView() const { return contentView_; }
    UIView* GetOverlayView() const { return overlayView_; }
    UIWindow* GetDialogWindow() const { return dialogWindow_; }
    UILabel* GetMessageLabel() const { return messageLabel_; }
    const std::vector<DialogButton>& GetButtons() const { return buttons_; }
    VYR_Font* GetFont() const { return font_; }
    const std::string& GetTitle() const { return title_; }
    const std::string& GetMessage() const { return message_; }

protected:
    void BuildDialogWindow();

    UIViewController* contentController_ = nullptr;  // owned
    UIView* contentView_ = nullptr;                  // owned by the window's tree
    UIView* overlayView_ = nullptr;
    UIWindow* dialogWindow_ = nullptr;
    UILabel* messageLabel_ = nullptr;
    std::vector<DialogButton> buttons_;
    VYR_Font* font_ = nullptr;
    std::string title_;
    std::string message_;
};

}  // namespace VYR

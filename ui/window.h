#pragma once
// The top of a view tree: a title bar, a frame (lines, or the theme's bitmap
// frame with its usable rectangle), optional menu bar, toolbar and status bar,
// and one root view controller whose view fills the rest.
//
// One window at a time is the active one: it draws its title bar at full
// colour, and a focused text input loses its focus when its window stops
// being active or when the user presses elsewhere in that window. A hidden
// window takes no presses and never becomes active by one. Main thread only.

#include <string>
#include <vector>

#include "ui/view.h"

struct VYR_Font;

namespace VYR {

class UIViewController;

// The owner of pop-up views shown on a window (a dropdown's list, a menu's
// panels). The owner keeps and deletes those views; while they are open they
// are also the window's children, so the window asks its open pop-ups to
// close before it deletes its children, and every view dies exactly once.
class UIPopupOwner {
public:
    // Takes the pop-up's views out of the window without deleting them.
    virtual void ClosePopup() = 0;

protected:
    ~UIPopupOwner() = default;
};

class UIWindow : public UIView {
public:
    UIWindow();
    // Deletes the root controller, and the window stops being the active one.
    ~UIWindow() override;

    void Draw(GraphicsDevice* device) override;
    void Update(float dt) override;
    bool HandleEvent(const VYR_Event& e) override;
    void LayoutSubviews() override;
    void ApplyTheme() override;

    const std::string& GetTitle() const { return title_; }
    void SetTitle(const std::string& title);
    VYR_Font* GetTitleFont() const { return titleFont_; }
    void SetTitleFont(VYR_Font* font) { SetDrawnValue(titleFont_, font); }
    float GetFrameBorderWidth() const { return frameBorderWidth_; }
    void SetFrameBorderWidth(float width) { SetDrawnValue(frameBorderWidth_, width); }
    VYR_Color GetFrameBorderColor() const { return frameBorderColor_; }
    void SetFrameBorderColor(VYR_Color color) { SetDrawnValue(frameBorderColor_, color); }
    float GetTitleBarHeight() const { return titleBarHeight_; }
    VYR_Color GetTitleBarColor() const { return titleBarColor_; }
    void SetTitleBarColor(VYR_Color color) { SetDrawnValue(titleBarColor_, color); }
    VYR_Color GetTitleColor() const { return titleColor_; }
    void SetTitleColor(VYR_Color color) { SetDrawnValue(titleColor_, color); }
    void SetTitleSeparatorColor(VYR_Color color) { SetDrawnValue(titleSeparatorColor_, color); }
    void SetTitleSeparatorWidth(float width) { SetDrawnValue(titleSeparatorWidth_, width); }

    // The same bar again does nothing. Otherwise the old bar leaves the
    // window (handed back to the caller, not deleted), the new one (null
    // allowed) becomes the last child and the window lays out.
    void SetMenuBar(UIView* bar);
    void SetToolbar(UIView* bar);
    void SetStatusBar(UIView* bar);
    UIView* GetMenuBar() const { return menuBar_; }
    UIView* GetToolbar() const { return toolbar_; }
    UIView* GetStatusBar() const { return statusBar_; }

    // The window owns the controller from here on; the previous one is deleted
    // with its view.
    void SetRootViewController(UIViewController* controller);
    UIViewController* GetRootViewController() const { return rootViewController_; }

    // Pop-ups open on this window; the same owner twice is listed once.
    void AddOpenPopup(UIPopupOwner* owner);
    void RemoveOpenPopup(UIPopupOwner* owner);

    // In the window's own coordinates; bars and title are not subtracted.
    VYR_Rect GetContentFrame() const;

    void MakeKeyAndVisible();
    // True while the window exists: lets code that held a window across calls
    // which may have deleted it (a script's frame, say) test it before use.
    static bool IsLive(const UIWindow* window);
    static UIWindow* GetActiveWindow();
    // Null allowed. A focused text input of another window loses its focus.
    static void SetActiveWindow(UIWindow* window);
    static void ClearActiveWindow();
    static void SetUseBitmapWindowFrames(bool on);
    static bool GetUseBitmapWindowFrames();

protected:
    UIWindow* AsWindow() override { return this; }
    void WillRemoveSubview(UIView* child) override;

    UIViewController* rootViewController_ = nullptr;
    float frameBorderWidth_ = 0;
    VYR_Color frameBorderColor_{};
    std::string title_;
    VYR_Font* titleFont_ = nullptr;
    float titleBarHeight_ = 0;
    VYR_Color titleBarColor_{};
    VYR_Color titleColor_{};
    VYR_Color titleSeparatorColor_{};
    float titleSeparatorWidth_ = 0;
    UIView* menuBar_ = nullptr;
    UIView* toolbar_ = nullptr;
    UIView* statusBar_ = nullptr;
    std::vector<UIPopupOwner*> openPopups_;

private:
    void ReadTheme();
    void ReplaceBar(UIView*& slot, UIView* bar);
    void DrawTitle(GraphicsDevice* device, const VYR_Rect& inner, bool bitmap);
};

// The text, or its longest byte prefix followed by "..." that fits maxWidth;
// empty when not even "..." fits. Unchanged without a device or font.
std::string TruncateTextToWidth(GraphicsDevice* device, VYR_Font* font, const std::string& text, float maxWidth);

}  // namespace VYR

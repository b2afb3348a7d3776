/*
 * Draws a top-level window and arranges what stands in it: a title, up to three bars and the view
 * of a root controller that the window owns. Bars and root view are ordinary children; installing
 * a new one runs LayoutSubviews, which divides the content frame among them. A press inside the
 * window first settles focus and activation and then goes to the children. The active window, the
 * bitmap frame switch and the set of live windows are shared by all windows, while look and bar
 * heights come from the current theme.
 */
#include "ui/window.h"

#include <algorithm>
#include <unordered_set>

#include "ui/label.h"
#include "ui/platform_calls.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/view_controller.h"

namespace VYR {
namespace {

UIWindow* gActiveWindow = nullptr;
bool gUseBitmapFrames = false;

// Holds addresses for lookup only: IsLive compares the pointer it is given and does not follow it,
// so it can be asked about a window that is gone.
std::unordered_set<const UIWindow*>& LiveWindows() {
    static std::unordered_set<const UIWindow*> live;
    return live;
}

// The usable rectangle of the theme's bitmap frame, scaled to w x h.
VYR_Rect UsableRect(const UITheme& t, float w, float h) {
    // The four numbers are fractions of the size: left, top, right, bottom. With w 1000, a left of
    // 0.1 and a right of 0.9 give x 100 and width 800; a right edge before the left one gives
    // width 0, not a negative one.
    const float u0 = std::clamp(t.windowFrameUsableRect[0], 0.0f, 1.0f);
    const float v0 = std::clamp(t.windowFrameUsableRect[1], 0.0f, 1.0f);
    const float u1 = std::clamp(t.windowFrameUsableRect[2], 0.0f, 1.0f);
    const float v1 = std::clamp(t.windowFrameUsableRect[3], 0.0f, 1.0f);
    return {w * u0, h * v0, w * std::max(u1 - u0, 0.0f), h * std::max(v1 - v0, 0.0f)};
}

// UTF-8 marks each byte after a character's first as 10xxxxxx. With a three-byte character at 6 to
// 8, a cut at 7 steps back to 6 and leaves the character out whole.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string TruncateTextToWidth(GraphicsDevice* device, VYR_Font* font, const std::string& text, float maxWidth) {
    if (!device || !font) return text;
    if (!(maxWidth > 0)) return {};
    if (MeasureText(device, font, text.c_str()).x <= maxWidth) return text;
    if (MeasureText(device, font, "...").x > maxWidth) return {};
    // The first lo bytes plus the dots are known to fit, which the test above showed for lo 0; hi
    // is the longest prefix still in question. The middle rounds up: with lo 4 and hi 5 it tries
    // 5, while rounding down would try 4 and leave lo unchanged for ever.
    size_t lo = 0, hi = text.size();
    std::string candidate;
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        candidate.assign(text, 0, mid);
        candidate += "...";
        if (MeasureText(device, font, candidate.c_str()).x <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A cut inside a multi-byte character would draw a broken glyph; the
    // shorter prefix fits as well.
    while (lo > 0 && lo < text.size() && IsContinuationByte(text[lo])) --lo;
    return text.substr(0, lo) + "...";
}

UIWindow::UIWindow() {
    LiveWindows().insert(this);
    ReadTheme();
    frame_ = {0, 0, 1280, 720};
}

UIWindow::~UIWindow() {
    // Closing may open nothing new, but each close edits the list: take one
    // at a time.
    while (!openPopups_.empty()) {
        UIPopupOwner* owner = openPopups_.back();
        // Popped before the call, so the list shrinks even if ClosePopup does not unregister, and
        // a RemoveOpenPopup from inside it finds nothing to do.
        openPopups_.pop_back();
        owner->ClosePopup();
    }
    UIViewController* controller = rootViewController_;
    rootViewController_ = nullptr;
    // Deleting the controller deletes the view it holds, which detaches itself from this window
    // and so runs WillRemoveSubview. That override needs the window's own fields, which are gone
    // by the time the base destructor runs.
    delete controller;
    if (gActiveWindow == this) gActiveWindow = nullptr;  // the base destructor marks the drawing
    LiveWindows().erase(this);
}

void UIWindow::ReadTheme() {
    const UITheme& t = *UITheme::Current();
    SetDrawnValue(frameBorderWidth_, t.borderWidth);
    SetDrawnValue(frameBorderColor_, t.border);
    SetDrawnValue(titleBarHeight_, t.titleBarHeight);
    SetDrawnValue(titleBarColor_, t.barBackground);
    SetDrawnValue(titleColor_, t.text);
    SetDrawnValue(titleSeparatorColor_, t.border);
    SetDrawnValue(titleSeparatorWidth_, t.borderWidth);
    SetDrawnValue(backgroundColor_, t.windowBackground);
}

void UIWindow::ApplyTheme() {
    ReadTheme();
    const UITheme& t = *UITheme::Current();
    if (!titleFont_) SetTitleFont(t.headerFont ? t.headerFont : t.defaultFont);
    SubviewSnapshot children(children_);
    for (size_t i = 0; i < children.Size(); ++i)
        if (UIView* c = children[i]) c->ApplyTheme();
}

void UIWindow::SetTitle(const std::string& title) {
    SetDrawnValue(title_, title);
    LayoutSubviews();
}

void UIWindow::WillRemoveSubview(UIView* child) {
    if (child == menuBar_) menuBar_ = nullptr;
    if (child == toolbar_) toolbar_ = nullptr;
    if (child == statusBar_) statusBar_ = nullptr;
}

void UIWindow::ReplaceBar(UIView*& slot, UIView* bar) {
    if (bar == slot) return;
    if (slot) RemoveSubview(slot);  // clears the slot through WillRemoveSubview
    slot = nullptr;
    if (bar) {
        AddSubview(bar);
        // A view that could not become a child (this window or one of its
        // ancestors) is not held as a bar.
        if (bar->GetParent() == this) slot = bar;
    }
    LayoutSubviews();
}

void UIWindow::SetMenuBar(UIView* bar) { ReplaceBar(menuBar_, bar); }
void UIWindow::SetToolbar(UIView* bar) { ReplaceBar(toolbar_, bar); }
void UIWindow::SetStatusBar(UIView* bar) { ReplaceBar(statusBar_, bar); }

void UIWindow::SetRootViewController(UIViewController* controller) {
    if (controller == rootViewController_) return;
    if (UIViewController* old = rootViewController_) {
        rootViewController_ = nullptr;
        if (old->IsViewLoaded()) {
            UIView* v = old->GetView();
            if (v->GetParent() == this) RemoveSubview(v);
        }
        delete old;
    }
    rootViewController_ = controller;
    if (!controller) return;
    if (UIView* v = controller->GetView()) AddSubview(v);
    LayoutSubviews();
}

VYR_Rect UIWindow::GetContentFrame() const {
    const UITheme& t = *UITheme::Current();
    if (gUseBitmapFrames && t.borderWidth > 0 && t.windowFrameTexture)
        return UsableRect(t, frame_.width, frame_.height);
    return {0, 0, frame_.width, frame_.height};
}

void UIWindow::LayoutSubviews() {
    const UITheme& t = *UITheme::Current();
    const VYR_Rect c = GetContentFrame();
    // top moves down as parts are placed. Take a 1280 x 720 window with a title bar of 30, menu
    // bar 25, toolbar 40 and status bar 20: the status bar stands at y 700, the menu bar at 30,
    // the toolbar at 55, and the root view starts at 95 with height 720 - 95 - 20 = 605.
    float top = c.y + (title_.empty() ? 0 : titleBarHeight_);
    float reserve = 0;
    // Each bar's layout may run callbacks; the window may not survive them.
    ViewGuard guard(this);
    if (statusBar_) {
        const float s = t.statusBarHeight;
        statusBar_->SetFrame({c.x, c.y + c.height - s, c.width, s});
        if (!guard.Alive()) return;
        // SetFrame returns early for an unchanged rectangle, so the bar is laid out explicitly as
        // well. The field is read again because a callback may have removed the bar.
        if (statusBar_) statusBar_->LayoutSubviews();
        if (!guard.Alive()) return;
        reserve = s;
    }
    if (menuBar_) {
        menuBar_->SetFrame({c.x, top, c.width, t.menuBarHeight});
        if (!guard.Alive()) return;
        if (menuBar_) menuBar_->LayoutSubviews();
        if (!guard.Alive()) return;
        top += t.menuBarHeight;
    }
    if (toolbar_) {
        toolbar_->SetFrame({c.x, top, c.width, t.toolbarHeight});
        if (!guard.Alive()) return;
        if (toolbar_) toolbar_->LayoutSubviews();
        if (!guard.Alive()) return;
        top += t.toolbarHeight;
    }
    if (rootViewController_ && rootViewController_->IsViewLoaded()) {
        UIView* v = rootViewController_->GetView();
        v->SetFrame({c.x, top, c.width, std::max(c.y + c.height - top - reserve, 0.0f)});
    }
}

void UIWindow::MakeKeyAndVisible() {
    SetActiveWindow(this);
    SetDrawnValue(visible_, true);
}

void UIWindow::AddOpenPopup(UIPopupOwner* owner) {
    // The list does not own its entries: an owner that dies while its popup is open has to call
    // RemoveOpenPopup first, or the window's destructor would call ClosePopup on a dead object.
    if (owner && std::find(openPopups_.begin(), openPopups_.end(), owner) == openPopups_.end())
        openPopups_.push_back(owner);
}

void UIWindow::RemoveOpenPopup(UIPopupOwner* owner) {
    openPopups_.erase(std::remove(openPopups_.begin(), openPopups_.end(), owner), openPopups_.end());
}

bool UIWindow::IsLive(const UIWindow* window) { return window && LiveWindows().count(window) != 0; }

UIWindow* UIWindow::GetActiveWindow() { return gActiveWindow; }

void UIWindow::SetActiveWindow(UIWindow* window) {
    SetDrawnValue(gActiveWindow, window);  // title bars dim or light up
    UITextInput* focused = UITextInput::GetFocused();
    // With a null window, an input that stands in no window keeps the focus here;
    // ClearActiveWindow drops the focus regardless.
    if (focused && focused->GetWindow() != window) UITextInput::ClearFocus();
}

void UIWindow::ClearActiveWindow() {
    SetDrawnValue(gActiveWindow, nullptr);
    UITextInput::ClearFocus();
}

// Lays nothing out: bars and root views keep their places until their window's next
// LayoutSubviews.
void UIWindow::SetUseBitmapWindowFrames(bool on) { SetDrawnValue(gUseBitmapFrames, on); }
bool UIWindow::GetUseBitmapWindowFrames() { return gUseBitmapFrames; }

void UIWindow::Update(float dt) {
    // The controller passes the update on to its own view, so the walk below
    // leaves that view out: it would otherwise tick twice a frame.
    UIView* rootView = nullptr;
    ViewGuard guard(this);
    if (UIViewController* c = rootViewController_) {
        if (c->IsViewLoaded()) rootView = c->GetView();
        // Comes before the visibility test, so the controller is ticked while the window is hidden
        // too.
        c->Update(dt);
        if (!guard.Alive()) return;
    }
    if (!visible_ || children_.empty()) return;
    SubviewSnapshot children(children_);
    for (size_t i = 0; i < children.Size(); ++i)
        if (UIView* v = children[i]; v && v != rootView) v->Update(dt);
}

bool UIWindow::HandleEvent(const VYR_Event& e) {
    // Hidden windows take nothing: a hidden window that took presses would
    // steal activation and focus from every window under it.
    if (!visible_) return false;
    if (e.type != VYR_EVENT_MOUSE_DOWN) return UIView::HandleEvent(e);
    const int32_t x = e.mouseButton.x, y = e.mouseButton.y;
    if (RectContains(GetAbsoluteFrame(), x, y)) {
        // Focus and activation are settled before the children see the press, so an input that
        // takes the focus because of it does not lose it again.
        UITextInput* focused = UITextInput::GetFocused();
        if (focused && focused->GetWindow() == this && !RectContains(focused->GetAbsoluteFrame(), x, y))
            UITextInput::ClearFocus();
        // Only a change of window takes the focus from an input elsewhere.
        if (gActiveWindow != this) SetActiveWindow(this);
        // The result is ignored, and no member is used afterwards because a child's callback may
        // have deleted the window.
        OfferToSubviews(e);
        return true;  // a press inside a window never reaches what lies under it
    }
    if (gActiveWindow == this) {
        UITextInput* focused = UITextInput::GetFocused();
        if (focused && focused->GetWindow() == this) UITextInput::ClearFocus();
    }
    return OfferToSubviews(e);
}

void UIWindow::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    const auto& p = vh::ui::Platform();
    const UITheme& t = *UITheme::Current();
    const VYR_Rect a = GetAbsoluteFrame();
    const bool bitmap = gUseBitmapFrames && frameBorderWidth_ > 0 && t.windowFrameTexture;
    VYR_Rect inner = a;
    if (bitmap) {
        const VYR_Rect u = UsableRect(t, a.width, a.height);
        inner = {a.x + u.x, a.y + u.y, u.width, u.height};
    }
    if (backgroundColor_.a > 0) p.fillRect(device, &inner, &backgroundColor_);
    if (bitmap) p.drawTexture(device, t.windowFrameTexture, &a, &frameBorderColor_);

    if (!title_.empty() && inner.width > 0 && titleBarHeight_ > 0) DrawTitle(device, inner, bitmap);

    if (!bitmap && frameBorderWidth_ > 0) {
        const float x0 = a.x, y0 = a.y, x1 = a.x + a.width, y1 = a.y + a.height;
        p.drawLine(device, {x0, y0}, {x1, y0}, frameBorderWidth_, &frameBorderColor_);
        p.drawLine(device, {x1, y0}, {x1, y1}, frameBorderWidth_, &frameBorderColor_);
        p.drawLine(device, {x1, y1}, {x0, y1}, frameBorderWidth_, &frameBorderColor_);
        p.drawLine(device, {x0, y1}, {x0, y0}, frameBorderWidth_, &frameBorderColor_);
    }

    vh::ui::ClipScope clip(device, inner);
    DrawSubviews(device);
}

void UIWindow::DrawTitle(GraphicsDevice* device, const VYR_Rect& inner, bool bitmap) {
    const auto& p = vh::ui::Platform();
    const UITheme& t = *UITheme::Current();
    const VYR_Rect bar{inner.x, inner.y, inner.width, titleBarHeight_};
    VYR_Color barColor = titleBarColor_;
    if (gActiveWindow != this) {
        // Only the colour is scaled: the bar keeps its alpha, and the title text is not dimmed.
        barColor.r *= t.inactiveTitleDim;
        barColor.g *= t.inactiveTitleDim;
        barColor.b *= t.inactiveTitleDim;
    }
    if (!bitmap && barColor.a > 0) p.fillRect(device, &bar, &barColor);

    VYR_Font* font = titleFont_ ? titleFont_ : (t.headerFont ? t.headerFont : t.defaultFont);
    if (font) {
        const float lineHeight = MeasureText(device, font, "Ay").y;
        float ascent = MeasureText(device, font, "M").y;
        if (!(ascent > 0)) ascent = lineHeight * t.ascentRatio;
        const float pad = t.titlePadding;
        const std::string text = TruncateTextToWidth(device, font, title_, std::max(inner.width - 2 * pad, 0.0f));
        vh::ui::ClipScope clip(device, bar);
        // The ascent leads from the top of the line to its baseline: a bar of 30, a line height of
        // 20 and an ascent of 14 put the text at (30 - 20) / 2 + 14 = 19 below the bar's top.
        if (!clip.IsEmpty() && !text.empty())
            p.drawText(device, font, {bar.x + pad, bar.y + (titleBarHeight_ - lineHeight) / 2 + ascent}, text.c_str(),
                       &titleColor_);
    }
    // The bar's clip ended with the block above, so it does not cut the line on the bar's bottom
    // edge.
    if (titleSeparatorWidth_ > 0) {
        const float y = bar.y + titleBarHeight_;
        p.drawLine(device, {bar.x, y}, {bar.x + bar.width, y}, titleSeparatorWidth_, &titleSeparatorColor_);
    }
}

}  // namespace VYR

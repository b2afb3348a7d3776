/*
 * Edits a single line of UTF-8 text that is stored in a child label. The caret and the selection
 * anchor are byte offsets into it, and the selection is the range between them, empty when they
 * are equal. HandleEvent passes input to HandleInput and the key handlers; an edit changes a copy
 * of the text and the offsets, then stores the copy through SetText, which reports the change. One
 * pointer shared by all inputs names the one with the keyboard. Update blinks the caret, and Draw
 * keeps the device that turning a mouse position into an offset needs for measuring.
 */
#include "ui/text_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/label.h"
#include "ui/platform_calls.h"
#include "ui/theme.h"
#include "ui/window.h"

namespace VYR {
namespace {

// Must agree with the focused_ flag of the input it points to; Focus, Blur and ClearFocus change
// both together.
UITextInput* gFocused = nullptr;

constexpr float kBlinkSeconds = 0.5f;
constexpr VYR_Color kSelectionFill{0, 0, 0, 1};
constexpr VYR_Color kSelectedText{1, 1, 1, 1};

// UTF-8 continuation bytes have the top bits 10. In the two bytes C3 A9 of "é", A9 & C0 is 80 and
// matches, while C3 & C0 is C0 and does not.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back over a whole character: in "aé", 3 bytes long, offset 3 goes past the continuation
// byte at 2 and gives 1.
size_t PreviousCharStart(const std::string& text, size_t offset) {
    if (offset == 0) return 0;
    size_t i = offset - 1;
    while (i > 0 && IsContinuationByte(text[i])) --i;
    return i;
}

size_t NextCharStart(const std::string& text, size_t offset) {
    if (offset >= text.size()) return text.size();
    size_t i = offset + 1;
    while (i < text.size() && IsContinuationByte(text[i])) ++i;
    return i;
}

}  // namespace

// Makes any offset usable as a caret position: in the 3 bytes of "aé", 2 becomes 1 and 9 becomes
// 3. The end of the text is a valid result.
size_t ClampToCharStart(const std::string& text, size_t offset) {
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && IsContinuationByte(text[offset])) --offset;
    return offset;
}

UITextInput::UITextInput() {
    const UITheme& t = *UITheme::Current();
    textLabel_ = new UILabel();
    textLabel_->SetAlignment(kTextAlignLeft);
    // Caret and selection are placed by the width of the text before them, which holds for one
    // line only.
    textLabel_->SetWordWrap(false);
    textLabel_->SetTextColor(t.text);
    AddSubview(textLabel_);
    backgroundColor_ = t.inputBackground;
    borderWidth_ = t.borderWidth;
    borderColor_ = t.border;
    onClick = [](UIControl* c) { static_cast<UITextInput*>(c)->Focus(); };
}

UITextInput::~UITextInput() {
    // Without this the shared pointer would outlive the input and the next Focus would write
    // through it.
    if (gFocused == this) gFocused = nullptr;
}

void UITextInput::WillRemoveSubview(UIView* child) {
    if (child == textLabel_) textLabel_ = nullptr;
}

std::string UITextInput::GetText() const { return textLabel_ ? textLabel_->GetText() : std::string(); }

// While focused, the caret keeps its place as far as the new text allows, so edits set it before
// calling this. Without focus it goes to the end. The callback fires even when the text is the
// same.
void UITextInput::SetText(const std::string& text) {
    if (textLabel_) textLabel_->SetText(text);
    if (focused_) {
        caret_ = ClampToCharStart(text, caret_);
        selectionAnchor_ = ClampToCharStart(text, selectionAnchor_);
    } else {
        caret_ = selectionAnchor_ = text.size();
    }
    Fire(onValueChanged);
}

void UITextInput::SetFont(VYR_Font* font) {
    if (textLabel_) textLabel_->SetFont(font);
}

void UITextInput::SetAlignment(int alignment) {
    if (textLabel_) textLabel_->SetAlignment(alignment);
}

void UITextInput::ApplyTheme() {
    const UITheme& t = *UITheme::Current();
    if (textLabel_) textLabel_->SetTextColor(t.text);
    SetBackgroundColor(t.inputBackground);
    SetBorderWidth(t.borderWidth);
    SetBorderColor(t.border);
}

// Takes the keyboard from the previous input by clearing its flags directly, without Blur and its
// change of the active window. The caret goes to the end even if this input already had the focus,
// so a mouse press places it afterwards.
void UITextInput::Focus() {
    if (gFocused && gFocused != this) {
        gFocused->focused_ = false;
        gFocused->caretVisible_ = false;
        gFocused->mouseSelecting_ = false;
    }
    gFocused = this;
    focused_ = true;
    caretVisible_ = true;
    UIMarkDrawChanged();
    blinkTimer_ = 0;
    mouseSelecting_ = false;
    caret_ = selectionAnchor_ = GetText().size();
}

void UITextInput::ClearFocus() {
    if (!gFocused) return;
    UIMarkDrawChanged();
    gFocused->focused_ = false;
    gFocused->caretVisible_ = false;
    gFocused->mouseSelecting_ = false;
    gFocused = nullptr;
}

UITextInput* UITextInput::GetFocused() { return gFocused; }

// Collapses the selection onto the caret and makes the input's own window the active one, which
// ClearFocus does not do.
void UITextInput::Blur() {
    selectionAnchor_ = caret_;
    focused_ = false;
    mouseSelecting_ = false;
    UIMarkDrawChanged();
    if (gFocused == this) gFocused = nullptr;
    if (UIWindow* w = GetWindow()) UIWindow::SetActiveWindow(w);
}

VYR_Font* UITextInput::DrawFont() const {
    VYR_Font* font = textLabel_ ? textLabel_->GetFont() : nullptr;
    return font ? font : UITheme::Current()->defaultFont;
}

float UITextInput::PrefixWidth(const std::string& text, size_t bytes) const {
    // Returns before measuring, so offset 0 needs neither a device nor a font.
    if (bytes == 0) return 0;
    const std::string prefix = text.substr(0, bytes);
    return MeasureText(lastDevice_, DrawFont(), prefix.c_str()).x;
}

// Finds the character boundary nearest to x, measured from the start of the text. With prefix
// widths 0, 10 and 20, an x of 14 gives the second boundary, and 15 is a tie that the later one
// wins through <=. The search ends once a prefix reaches past x without coming closer. Before the
// first Draw there is no device, and the end of the text is returned.
size_t UITextInput::CaretIndexFromX(float x) const {
    const std::string text = GetText();
    if (!lastDevice_ || !DrawFont()) return text.size();
    if (text.empty() || !(x > 0)) return 0;
    size_t best = 0;
    float bestDistance = INFINITY;
    for (size_t i = 0;; i = NextCharStart(text, i)) {
        const float d = PrefixWidth(text, i);
        const float distance = std::fabs(x - d);
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        } else if (d > x) {
            break;
        }
        if (i >= text.size()) break;
    }
    return best;
}

// Brings both offsets back inside the current text and tells whether a selection remains. The
// edits need this first, because std::string throws when erase, insert or substr starts beyond the
// end.
bool UITextInput::Normalise() {
    const std::string text = GetText();
    caret_ = ClampToCharStart(text, caret_);
    selectionAnchor_ = ClampToCharStart(text, selectionAnchor_);
    return caret_ != selectionAnchor_;
}

// Changes only the caller's copy, which still has to go through SetText. In "hello" with the caret
// at 4 and the anchor at 1, "ho" is left and both offsets become 1.
void UITextInput::DeleteSelection(std::string& text) {
    const size_t s = std::min(caret_, selectionAnchor_), e = std::max(caret_, selectionAnchor_);
    text.erase(s, e - s);
    caret_ = selectionAnchor_ = s;
}

void UITextInput::InsertAtCaret(std::string& text, const std::string& insert) {
    text.insert(caret_, insert);
    caret_ = selectionAnchor_ = ClampToCharStart(text, caret_ + insert.size());
}

bool UITextInput::HandleEvent(const VYR_Event& e) {
    // The caret, the selection and the focus move in many places below; one
    // comparison here marks the drawing when any of them did.
    const size_t caret = caret_, anchor = selectionAnchor_;
    const bool focused = focused_;
    ViewGuard guard(this);
    const bool taken = HandleInput(e);
    if (guard.Alive() && (caret_ != caret || selectionAnchor_ != anchor || focused_ != focused)) UIMarkDrawChanged();
    return taken;
}

bool UITextInput::HandleInput(const VYR_Event& e) {
    if (!enabled_ || !visible_) return false;
    const VYR_Rect a = GetAbsoluteFrame();
    switch (e.type) {
        case VYR_EVENT_MOUSE_DOWN: {
            if (!RectContains(a, e.mouseButton.x, e.mouseButton.y)) {
                // A press elsewhere ends the edit but is not consumed, so it can still reach what
                // was pressed.
                if (focused_) Blur();
                return false;
            }
            Focus();
            if (e.mouseButton.button != 1) return true;
            const uint32_t now = static_cast<uint32_t>(vh::ui::Platform().getTicks());
            // The flag keeps the first press from being compared with a time never set. The
            // unsigned difference stays right when the tick count wraps.
            const bool doubleClick = hasLastClick_ && now - lastClickTime_ <= kDoubleClickMs;
            lastClickTime_ = now;
            hasLastClick_ = true;
            if (doubleClick) {
                selectionAnchor_ = 0;
                caret_ = GetText().size();
                mouseSelecting_ = false;
            } else {
                caret_ = selectionAnchor_ = CaretIndexFromX(static_cast<float>(e.mouseButton.x) - a.x - kTextInset);
                mouseSelecting_ = true;
            }
            return true;
        }
        case VYR_EVENT_MOUSE_MOVE:
            if (mouseSelecting_) {
                // Only the caret follows the mouse; the anchor stays at the press. Left of the
                // text this gives offset 0, far to the right its end.
                caret_ = CaretIndexFromX(static_cast<float>(e.mouseMove.x) - a.x - kTextInset);
                return true;
            }
            break;
        case VYR_EVENT_MOUSE_UP:
            if (mouseSelecting_) {
                mouseSelecting_ = false;
                return focused_;
            }
            break;
        default:
            break;
    }
    if (!focused_) return UIControl::HandleEvent(e);

    if (e.type == VYR_EVENT_KEY_DOWN) {
        // The chord as it stood at this key, not the keyboard as it is now.
        if (e.key.modifiers & VYR_MOD_CTRL) return HandleKeyWithControl(e.key.key);
        return HandleKey(e.key.key);
    }
    if (e.type == VYR_EVENT_TEXT) {
        std::string text = GetText();
        if (Normalise()) DeleteSelection(text);
        // The length is bounded by the array, so a buffer filled without a terminating zero is not
        // read past its end.
        InsertAtCaret(text, std::string(e.text.text, strnlen(e.text.text, sizeof(e.text.text))));
        SetText(text);
        return true;
    }
    if (e.type == VYR_EVENT_KEY_UP) return true;
    return UIControl::HandleEvent(e);
}

bool UITextInput::HandleKeyWithControl(int key) {
    const auto& p = vh::ui::Platform();
    std::string text = GetText();
    const bool hasSelection = Normalise();
    const size_t s = std::min(caret_, selectionAnchor_), e = std::max(caret_, selectionAnchor_);
    switch (key) {
        case 'A':
            selectionAnchor_ = 0;
            caret_ = text.size();
            break;
        case 'C':
            // With nothing selected the clipboard keeps what it had.
            if (hasSelection) p.setClipboardText(text.substr(s, e - s).c_str());
            break;
        case 'X':
            // The text goes only once the clipboard holds it: a refused copy
            // must not lose the user's text.
            if (hasSelection && p.setClipboardText(text.substr(s, e - s).c_str())) {
                DeleteSelection(text);
                SetText(text);
            }
            break;
        case 'V': {
            std::string paste = p.getClipboardText();
            // Line breaks are dropped to keep the text on one line: "a\r\nb" becomes "ab". If
            // nothing is left, the selection stays as it was.
            paste.erase(std::remove_if(paste.begin(), paste.end(), [](char c) { return c == '\r' || c == '\n'; }),
                        paste.end());
            if (paste.empty()) break;
            if (hasSelection) DeleteSelection(text);
            InsertAtCaret(text, paste);
            SetText(text);
            break;
        }
        default:
            break;
    }
    return true;
}

bool UITextInput::HandleKey(int key) {
    std::string text = GetText();
    const bool hasSelection = Normalise();
    const size_t s = std::min(caret_, selectionAnchor_), e = std::max(caret_, selectionAnchor_);
    switch (key) {
        case kVirtualKeyBackspace:
            if (hasSelection) {
                DeleteSelection(text);
                SetText(text);
            } else if (caret_ > 0) {
                // Removes all bytes of the character before the caret: at the end of "aé" the
                // start is 1 and two bytes go.
                const size_t start = PreviousCharStart(text, caret_);
                text.erase(start, caret_ - start);
                caret_ = selectionAnchor_ = start;
                SetText(text);
            }
            return true;
        case kVirtualKeyLeft:
            // With a selection, the arrow only collapses it to the near end and does not step a
            // character further.
            caret_ = selectionAnchor_ = hasSelection ? s : PreviousCharStart(text, caret_);
            return true;
        case kVirtualKeyRight:
            caret_ = selectionAnchor_ = hasSelection ? e : NextCharStart(text, caret_);
            return true;
        case kVirtualKeyEnter: {
            ViewGuard guard(this);
            if (onSubmit) {
                // A copy, so that the callback may replace onSubmit or destroy the input while it
                // runs.
                auto callback = onSubmit;
                callback(this);
            }
            // If the callback moved the focus elsewhere, focused_ is already false and the new
            // holder keeps the keyboard.
            if (guard.Alive() && focused_) Blur();
            return true;
        }
        case kVirtualKeyEscape:
            if (focused_) Blur();
            return true;
        case kVirtualKeyTab:
            if (focused_) Blur();
            // Not consumed, unlike the other keys here, so the caller can still act on Tab.
            return false;
        default:
            return true;
    }
}

void UITextInput::Update(float dt) {
    UIView::Update(dt);
    if (!focused_) {
        caretVisible_ = false;
        return;
    }
    if (gFocused != this) {
        focused_ = false;
        caretVisible_ = false;
        UIMarkDrawChanged();
        return;
    }
    blinkTimer_ += dt;
    // The excess is dropped, not carried over: with frames of 0.2 s the caret flips at every third
    // one, at 0.6 s.
    if (blinkTimer_ >= kBlinkSeconds) {
        blinkTimer_ = 0;
        caretVisible_ = !caretVisible_;
        UIMarkDrawChanged();  // only the flip shows, not the ticks between
    }
}

void UITextInput::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    lastDevice_ = device;
    const auto& p = vh::ui::Platform();
    const UITheme& t = *UITheme::Current();
    const VYR_Rect a = GetAbsoluteFrame();
    p.fillRect(device, &a, &backgroundColor_);

    const float b = t.borderWidth;
    const VYR_Color& border = focused_ ? t.accentBorder : t.border;
    const VYR_Rect edges[4] = {{a.x, a.y, a.width, b},
                               {a.x, a.y + a.height - b, a.width, b},
                               {a.x, a.y, b, a.height},
                               {a.x + a.width - b, a.y, b, a.height}};
    for (const VYR_Rect& r : edges) p.fillRect(device, &r, &border);

    if (!textLabel_) return;
    textLabel_->SetFrame({kTextInset, 0, a.width - 2 * kTextInset, a.height});
    const std::string text = GetText();
    if (!text.empty() || placeholder_.empty() || focused_) {
        textLabel_->SetTextColor(t.text);
        bool boxFilled = false;
        VYR_Rect box{};
        if (focused_ && Normalise()) {
            const size_t s = std::min(caret_, selectionAnchor_), e = std::max(caret_, selectionAnchor_);
            const float xs = PrefixWidth(text, s), xe = PrefixWidth(text, e);
            // Spans the text between both offsets: prefix widths of 12 and 40 give a box 28 wide,
            // starting 12 after the inset.
            box = {a.x + kTextInset + xs, a.y + kTextInset, std::max(xe - xs, 0.0f), a.height - 2 * kTextInset};
            if (box.width > 0 && box.height > 0) {
                p.fillRect(device, &box, &kSelectionFill);
                boxFilled = true;
            }
        }
        // Comes after the black fill so that the glyphs lie on top of it.
        textLabel_->Draw(device);
        if (boxFilled) {
            // The selected part again in white, clipped to the box.
            vh::ui::ClipScope clip(device, box);
            if (!clip.IsEmpty()) {
                // Set and put back within this draw: nothing to mark.
                textLabel_->textColor_ = kSelectedText;
                textLabel_->Draw(device);
                textLabel_->textColor_ = t.text;
            }
        }
    } else {
        // Shown through the label and taken back within this draw, so a
        // placeholder costs no mark (and no new drawing) at every frame.
        textLabel_->text_ = placeholder_;
        textLabel_->textColor_ = t.disabledText;
        textLabel_->Draw(device);
        textLabel_->text_.clear();
        textLabel_->textColor_ = t.text;
    }

    if (focused_ && caretVisible_) {
        caret_ = ClampToCharStart(text, caret_);
        const VYR_Rect caret{a.x + kTextInset + PrefixWidth(text, caret_), a.y + kTextInset, 2,
                             a.height - 2 * kTextInset};
        p.fillRect(device, &caret, &t.text);
    }
}

}  // namespace VYR

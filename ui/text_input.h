#pragma once
// The editable one-line text field: a box with a label child that shows the
// text (or a placeholder), a caret and a selection held as byte offsets on
// UTF-8 character starts, placement and drag selection with the mouse, a
// double click that selects everything, Backspace, Left, Right, Enter, Escape
// and Tab, and Ctrl+A, C, X and V with the system clipboard.
//
// At most one text input in the process has keyboard focus. The text is not
// scrolled: a text wider than the box runs past its right edge. Main thread
// only.

#include <cstdint>
#include <functional>
#include <string>

#include "ui/keys.h"
#include "ui/view.h"

struct VYR_Font;

namespace VYR {

class UILabel;

class UITextInput : public UIControl {
public:
    // Two presses this close (milliseconds) make a double click.
    static constexpr uint32_t kDoubleClickMs = 500;
    // Space between the box's left edge and the text.
    static constexpr float kTextInset = 5;

    std::function<void(UITextInput*)> onSubmit;  // Enter while focused

    UITextInput();
    // Stops being the focused input.
    ~UITextInput() override;

    void Draw(GraphicsDevice* device) override;
    void Update(float dt) override;
    bool HandleEvent(const VYR_Event& e) override;
    void ApplyTheme() override;

    std::string GetText() const;
    // Focused: caret and selection are kept (moved onto the new text); not
    // focused: both go to the end. onValueChanged runs even for the same text.
    void SetText(const std::string& text);
    const std::string& GetPlaceholder() const { return placeholder_; }
    void SetPlaceholder(const std::string& placeholder) { SetDrawnValue(placeholder_, placeholder); }
    void SetFont(VYR_Font* font);
    // Caret and selection are placed for left alignment whatever this is.
    void SetAlignment(int alignment);
    UILabel* GetTextLabel() const { return textLabel_; }

    // Takes the focus from any other input; caret and selection at the end.
    void Focus();
    static void ClearFocus();
    static UITextInput* GetFocused();

    size_t GetCaret() const { return caret_; }
    size_t GetSelectionAnchor() const { return selectionAnchor_; }
    // Both are repaired (clamped, moved onto a character start) before use.
    void SetCaret(size_t caret, size_t anchor) {
        SetDrawnValue(caret_, caret);
        SetDrawnValue(selectionAnchor_, anchor);
    }
    bool IsCaretVisible() const { return caretVisible_; }
    bool IsMouseSelecting() const { return mouseSelecting_; }

    // The character start nearest to x, measured from the text's left edge;
    // the end of the text before the first draw.
    size_t CaretIndexFromX(float x) const;

protected:
    void WillRemoveSubview(UIView* child) override;

    UILabel* textLabel_ = nullptr;
    std::string placeholder_;
    float blinkTimer_ = 0;
    bool caretVisible_ = false;
    size_t caret_ = 0;
    size_t selectionAnchor_ = 0;
    bool mouseSelecting_ = false;
    GraphicsDevice* lastDevice_ = nullptr;
    uint32_t lastClickTime_ = 0;
    bool hasLastClick_ = false;

private:
    VYR_Font* DrawFont() const;
    float PrefixWidth(const std::string& text, size_t bytes) const;
    // Caret and anchor repaired; true when they differ.
    bool Normalise();
    bool HandleInput(const VYR_Event& e);
    // Removes the selection; the caret lands at its start.
    void DeleteSelection(std::string& text);
    // Inserts at the caret; both offsets move behind the inserted bytes.
    void InsertAtCaret(std::string& text, const std::string& insert);
    void Blur();
    bool HandleKeyWithControl(int key);
    bool HandleKey(int key);
};

// Offsets on character starts: clamped to the text's length, then moved back
// while they point at a continuation byte (0x80 to 0xBF).
size_t ClampToCharStart(const std::string& text, size_t offset);

}  // namespace VYR

#pragma once
// A read-only, multi-line, scrolling text area: one text word-wrapped into
// lines that fit the view's width, only the visible lines drawn, optionally
// keeping the last line in view as the text changes. The text is drawn by the
// view itself; the content size only sets the scroll range. Main thread only.

#include <string>
#include <vector>

#include "ui/scroll_view.h"

struct VYR_Font;

namespace VYR {

class UITextView : public UIScrollView {
public:
    UITextView();

    void Draw(GraphicsDevice* device) override;
    // Any size change wraps again at the next draw.
    void LayoutSubviews() override { needsWrap_ = true; }

    const std::string& GetText() const { return fullText_; }
    // The same text changes nothing (and does not scroll).
    void SetText(const std::string& text);
    void SetFont(VYR_Font* font);
    void SetTextColor(VYR_Color color) { SetDrawnValue(textColor_, color); }
    void SetAutoScrollToBottom(bool on);

    // Cuts the text into lines at line feeds and, between words, where the
    // next word would pass the width; a word wider than the view stays whole.
    void WrapText(GraphicsDevice* device);
    const std::vector<std::string>& GetLines() const { return lines_; }
    float GetLineHeight() const { return lineHeight_; }
    bool NeedsWrap() const { return needsWrap_; }

protected:
    std::string fullText_;
    VYR_Font* font_ = nullptr;
    VYR_Color textColor_{1, 1, 1, 1};
    std::vector<std::string> lines_;
    float lineHeight_ = 20;
    bool autoScrollToBottom_ = false;
    bool scrollToBottomPending_ = false;
    bool needsWrap_ = false;
};

}  // namespace VYR

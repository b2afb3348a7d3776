#pragma once
// A text in a rectangle: lines split at line feeds, optionally wrapped at
// blanks to the label's width, each aligned left, centred or right, the block
// centred vertically. The text is not clipped to the label.

#include <string>
#include <vector>

#include "ui/view.h"

struct VYR_Font;

namespace VYR {

inline constexpr int kTextAlignLeft = 0;
inline constexpr int kTextAlignCenter = 1;
inline constexpr int kTextAlignRight = 2;

class UILabel : public UIView {
public:
    UILabel();

    void Draw(GraphicsDevice* device) override;
    // The text colour becomes the theme's again.
    void ApplyTheme() override;

    std::string GetText() const { return text_; }
    void SetText(const std::string& text) {
        if (SetDrawnValue(text_, text)) layout_.valid = false;
    }
    // Null: the theme's default font at draw time.
    VYR_Font* GetFont() const { return font_; }
    void SetFont(VYR_Font* font) { SetDrawnValue(font_, font); }
    VYR_Color GetTextColor() const { return textColor_; }
    void SetTextColor(VYR_Color color) { SetDrawnValue(textColor_, color); }
    int GetAlignment() const { return alignment_; }
    void SetAlignment(int alignment) { SetDrawnValue(alignment_, alignment); }
    bool GetWordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wrap) {
        if (SetDrawnValue(wordWrap_, wrap)) layout_.valid = false;
    }

    // The lines the label draws at the given width (wrapping measures with the
    // device and font); empty lines keep their place.
    std::vector<std::string> BreakLines(GraphicsDevice* device, VYR_Font* font, float width) const;

protected:
    // A text input draws its placeholder and its selected run through its
    // label for the length of one draw, then puts the label back: nothing
    // the next draw reads has changed, so these swaps mark nothing.
    friend class UITextInput;

    // As above; widths gets each line's measured width where wrapping already
    // measured that very line, else NaN.
    std::vector<std::string> BreakLines(GraphicsDevice* device, VYR_Font* font, float width,
                                        std::vector<float>* widths) const;
    // The measured lines of the last draw, kept while everything they depend
    // on stays the same (fonts never change once loaded). Measuring is the
    // costly part of a frame.
    struct TextLayout {
        bool valid = false;
        std::string text;
        bool wordWrap = true;
        GraphicsDevice* device = nullptr;
        VYR_Font* font = nullptr;
        const void* measure = nullptr;
        float width = 0;
        float padding = 0, fallbackLineHeight = 0, ascentRatio = 0, textAscentRatio = 0;
        std::vector<std::string> lines;
        std::vector<float> widths;
        float lineHeight = 0;
        float ascent = 0;
    };
    const TextLayout& Layout(GraphicsDevice* device, VYR_Font* font, float width);

    TextLayout layout_;
    std::string text_;
    VYR_Font* font_ = nullptr;
    VYR_Color textColor_;
    int alignment_ = kTextAlignLeft;
    bool wordWrap_ = true;
};

// Width and height of a text as the platform measures it; 0 x 0 when it
// measures nothing.
VYR_Vec2 MeasureText(GraphicsDevice* device, VYR_Font* font, const char* text);

}  // namespace VYR

/*
 * Draws text centred vertically in its frame, one platform call per non-empty line. Draw picks the
 * label's font or the theme's default and asks Layout for lines, widths and metrics. Layout keeps
 * its last result and rebuilds it only when something that affects measuring has changed; colour
 * and alignment are applied while drawing and do not cause a rebuild. BreakLines does the
 * splitting, and may pass on widths it already knows so that Layout need not measure those lines
 * again.
 */
#include "ui/label.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "ui/platform_calls.h"
#include "ui/theme.h"

namespace VYR {
namespace {

// No line feed here: the text is split at those before blanks are looked at.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Words one space apart with no blank at either end: wrapping rebuilds such a
// line byte for byte when it keeps it whole.
bool WordsOneSpaceApart(std::string_view line) {
    if (line.empty() || IsBlank(line.front()) || IsBlank(line.back())) return false;
    // Reading line[i + 1] stays in range because the last character is known not to be blank. "a
    // b" passes; "a  b" and a tab between words do not.
    for (size_t i = 0; i < line.size(); ++i)
        if (IsBlank(line[i]) && (line[i] != ' ' || IsBlank(line[i + 1]))) return false;
    return true;
}

}  // namespace

VYR_Vec2 MeasureText(GraphicsDevice* device, VYR_Font* font, const char* text) {
    // Starting from 0 lets Layout fall back when the platform call leaves the sizes unwritten.
    float w = 0, h = 0;
    vh::ui::Platform().measureText(device, font, text, &w, &h);
    return {w, h};
}

UILabel::UILabel() : textColor_(UITheme::Current()->text) { backgroundColor_ = {0, 0, 0, 0}; }

// Replaces a colour set earlier through SetTextColor.
void UILabel::ApplyTheme() { SetTextColor(UITheme::Current()->text); }

std::vector<std::string> UILabel::BreakLines(GraphicsDevice* device, VYR_Font* font, float width) const {
    return BreakLines(device, font, width, nullptr);
}

std::vector<std::string> UILabel::BreakLines(GraphicsDevice* device, VYR_Font* font, float width,
                                             std::vector<float>* widths) const {
    // Not-a-number marks a line whose width is still unknown; Layout measures those afterwards.
    constexpr float kUnmeasured = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::string> lines;
    const auto add = [&](std::string_view line, float measured) {
        lines.emplace_back(line);
        if (widths) widths->push_back(measured);
    };
    if (widths) widths->clear();
    const std::string_view text = text_;
    if (!wordWrap_) {
        // Each line feed starts a new line here, even a final one: "a\n" gives "a" and an empty
        // line.
        size_t start = 0;
        for (;;) {
            const size_t feed = text.find('\n', start);
            add(text.substr(start, feed == std::string_view::npos ? feed : feed - start), kUnmeasured);
            if (feed == std::string_view::npos) break;
            start = feed + 1;
        }
        return lines;
    }
    const float limit = width - UITheme::Current()->padding;
    size_t start = 0;
    std::string current, candidate;
    while (start < text.size()) {
        size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) feed = text.size();
        const std::string_view line = text.substr(start, feed - start);
        start = feed + 1;  // a final line feed adds no empty line
        if (line.empty()) {
            add({}, kUnmeasured);
            continue;
        }
        // Most labels fit on one line. Adding glyphs never narrows a text, so
        // when the whole line fits, every word-by-word candidate fits too and
        // the loop below would give the line itself: one measure does.
        if (WordsOneSpaceApart(line)) {
            candidate.assign(line);
            const float whole = MeasureText(device, font, candidate.c_str()).x;
            // Written as a negation to agree with the test in the word loop: a width equal to the
            // limit fits, and so does one that is not a number.
            if (!(whole > limit)) {
                add(line, whole);
                continue;
            }
        }
        // With a limit of 50 and 10 per character, "ab cd ef" grows to "ab cd" (50, fits); adding
        // "ef" makes 80, so "ab cd" is emitted and "ef" starts the next line.
        current.clear();
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && IsBlank(line[i])) ++i;
            const size_t wordStart = i;
            while (i < line.size() && !IsBlank(line[i])) ++i;
            // Only trailing blanks were left, so there is no further word.
            if (i == wordStart) break;
            const std::string_view word = line.substr(wordStart, i - wordStart);
            candidate = current;
            if (!candidate.empty()) candidate += ' ';
            candidate += word;
            if (MeasureText(device, font, candidate.c_str()).x > limit) {
                if (current.empty()) {
                    add(word, kUnmeasured);  // too wide alone: it stands unbroken
                } else {
                    add(current, kUnmeasured);
                    // The word is not measured alone here. If it is too wide by itself, the next
                    // candidate overflows as well and it is still emitted whole.
                    current.assign(word);
                }
            } else {
                current.swap(candidate);
            }
        }
        if (!current.empty()) add(current, kUnmeasured);
    }
    return lines;
}

const UILabel::TextLayout& UILabel::Layout(GraphicsDevice* device, VYR_Font* font, float width) {
    const UITheme& theme = *UITheme::Current();
    // Part of the cache key, since another measuring function could give other sizes for the same
    // font and text.
    const void* measure = reinterpret_cast<const void*>(vh::ui::Platform().measureText);
    TextLayout& l = layout_;
    if (l.valid && l.wordWrap == wordWrap_ && l.device == device && l.font == font && l.measure == measure &&
        l.width == width && l.padding == theme.padding && l.fallbackLineHeight == theme.fallbackLineHeight &&
        l.ascentRatio == theme.ascentRatio && l.textAscentRatio == theme.textAscentRatio && l.text == text_)
        return l;
    l.valid = true;
    l.text = text_;
    l.wordWrap = wordWrap_;
    l.device = device;
    l.font = font;
    l.measure = measure;
    l.width = width;
    l.padding = theme.padding;
    l.fallbackLineHeight = theme.fallbackLineHeight;
    l.ascentRatio = theme.ascentRatio;
    l.textAscentRatio = theme.textAscentRatio;

    // Each metric falls back until it is positive. If everything measures 0, with a fallback
    // height of 20 and an ascentRatio of 0.8, the line height is 20 and the ascent 16.
    l.lineHeight = MeasureText(device, font, "Ay").y;
    if (!(l.lineHeight > 0)) l.lineHeight = MeasureText(device, font, text_.c_str()).y;
    if (!(l.lineHeight > 0)) l.lineHeight = theme.fallbackLineHeight;
    l.ascent = MeasureText(device, font, "M").y;
    if (!(l.ascent > 0)) l.ascent = MeasureText(device, font, text_.c_str()).y * theme.textAscentRatio;
    if (!(l.ascent > 0)) l.ascent = l.lineHeight * theme.ascentRatio;
    l.lines = BreakLines(device, font, width, &l.widths);
    for (size_t i = 0; i < l.lines.size(); ++i)
        if (std::isnan(l.widths[i]))
            l.widths[i] = l.lines[i].empty() ? 0 : MeasureText(device, font, l.lines[i].c_str()).x;
    return l;
}

void UILabel::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    DrawBackground(device);
    DrawSubviews(device);

    VYR_Font* font = font_ ? font_ : UITheme::Current()->defaultFont;
    if (!font || text_.empty()) return;
    const VYR_Rect a = GetAbsoluteFrame();
    // The negated test also turns away sizes that are not numbers.
    if (!(a.width > 0 && a.height > 0)) return;

    const TextLayout& l = Layout(device, font, a.width);
    const float n = static_cast<float>(l.lines.size());
    // The block of lines is centred, then moved down to the first baseline. For y 100, height 60,
    // two lines of 20 and ascent 15: 100 + 30 - 20 + 15 = 125, and the second baseline is 145.
    float baseline = a.y + a.height / 2 - n * l.lineHeight / 2 + l.ascent;
    const auto& p = vh::ui::Platform();
    for (size_t i = 0; i < l.lines.size(); ++i) {
        if (!l.lines[i].empty()) {
            float x = a.x;
            // Alignment uses the full frame width, without the padding that wrapping subtracts: a
            // line of 40 in a frame of 100 starts 30 in when centred, 60 in when right-aligned.
            if (alignment_ == kTextAlignCenter)
                x = a.x + (a.width - l.widths[i]) / 2;
            else if (alignment_ == kTextAlignRight)
                x = a.x + a.width - l.widths[i];
            p.drawText(device, font, {x, baseline}, l.lines[i].c_str(), &textColor_);
        }
        // Empty lines draw nothing but still take up their height.
        baseline += l.lineHeight;
    }
}

}  // namespace VYR

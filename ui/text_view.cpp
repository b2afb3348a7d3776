/*
 * Word-wraps one text and draws the lines that fall inside the scrolled frame. The setters only
 * store values and raise flags, because measuring text needs the device that Draw receives. Draw
 * must wrap first, since wrapping sets the content height from which the pending scroll to the
 * bottom is worked out. The lines are then painted over the base scroll view, and the scroll
 * indicators come last.
 */
#include "ui/text_view.h"

#include <algorithm>
#include <cmath>

#include "ui/label.h"
#include "ui/platform_calls.h"

namespace VYR {
namespace {

constexpr float kTextInset = 10;
constexpr VYR_Color kIndicator{0.6f, 0.6f, 0.6f, 0.8f};

}  // namespace

UITextView::UITextView() { backgroundColor_ = {0.1f, 0.1f, 0.1f, 1}; }

void UITextView::SetText(const std::string& text) {
    if (text == fullText_) return;
    fullText_ = text;
    needsWrap_ = true;
    UIMarkDrawChanged();
    if (autoScrollToBottom_) scrollToBottomPending_ = true;
}

void UITextView::SetFont(VYR_Font* font) {
    if (font == font_) return;
    font_ = font;
    needsWrap_ = true;
    UIMarkDrawChanged();
}

void UITextView::SetAutoScrollToBottom(bool on) {
    // Turning it on scrolls at the next draw.
    if (on != autoScrollToBottom_ || (on && !scrollToBottomPending_)) UIMarkDrawChanged();
    autoScrollToBottom_ = on;
    if (on) scrollToBottomPending_ = true;
}

void UITextView::WrapText(GraphicsDevice* device) {
    lines_.clear();
    const float w = frame_.width;
    if (!font_ || fullText_.empty()) {
        SetContentSize(w, 0);
        return;  // tried again at the next draw
    }
    const float measured = MeasureText(device, font_, "Ay").y;
    // Kept above zero because Draw divides by it.
    lineHeight_ = measured > 0 ? measured : 20;
    // With a width of 200 a line may measure 170: it starts at 10 and ends by 180, clear of the
    // vertical bar at 194.
    const float maxWidth = std::max(10.0f, w - 30);

    const std::string& text = fullText_;
    std::string cur, candidate;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t stop = text.find_first_of(" \n", pos);
        if (stop != std::string::npos && text[stop] == '\n') {
            cur.append(text, pos, stop - pos);
            // Pushed even when empty, so "a\n\nb" gives "a", "" and "b".
            lines_.push_back(std::move(cur));
            // A moved-from string has unspecified content, so it is cleared before reuse.
            cur.clear();
            pos = stop + 1;
            continue;
        }
        // The token keeps its blank; the last one runs to the end.
        const size_t end = stop == std::string::npos ? text.size() : stop + 1;
        candidate = cur;
        candidate.append(text, pos, end - pos);
        if (MeasureText(device, font_, candidate.c_str()).x <= maxWidth) {
            cur.swap(candidate);
        } else if (!cur.empty()) {
            lines_.push_back(std::move(cur));
            cur.assign(text, pos, end - pos);
        } else {
            // The token is too wide even alone and becomes its own line; cur stays empty for the
            // next one.
            lines_.emplace_back(text, pos, end - pos);
        }
        pos = end;
    }
    // A closing line feed adds an empty last line: "a\n" gives "a" and "".
    if (!cur.empty())
        lines_.push_back(std::move(cur));
    else if (text.back() == '\n')
        lines_.emplace_back();

    SetContentSize(w, static_cast<float>(lines_.size()) * lineHeight_ + 20);
    needsWrap_ = false;
}

void UITextView::Draw(GraphicsDevice* device) {
    if (!visible_) return;
    if (needsWrap_) WrapText(device);
    if (scrollToBottomPending_ && autoScrollToBottom_) {
        // Content of 500 in a frame of 200 scrolls to 300; content shorter than the frame stays at
        // 0.
        SetScrollOffset(scrollX_, std::max(contentHeight_ - frame_.height, 0.0f));
        scrollToBottomPending_ = false;
    }
    UIScrollView::Draw(device);
    if (lines_.empty()) return;

    const auto& p = vh::ui::Platform();
    const VYR_Rect a = GetAbsoluteFrame();
    {
        // Inside the clip in force (a window or scroll view around this one),
        // which comes back afterwards.
        vh::ui::ClipScope clip(device, a);
        if (!clip.IsEmpty()) {
            const float m = MeasureText(device, font_, "M").y;
            const float ascent = m > 0 ? m : 0.75f * lineHeight_;
            // Raised to 0 before the cast, as converting a negative float to size_t is undefined.
            const size_t first = static_cast<size_t>(std::max(0.0f, std::floor(scrollY_ / lineHeight_)));
            const size_t visibleLines = static_cast<size_t>(std::max(0.0f, std::floor(frame_.height / lineHeight_)));
            const size_t end = std::min(lines_.size(), visibleLines + first + 2);
            for (size_t i = first; i < end; ++i) {
                if (lines_[i].empty()) continue;
                const VYR_Vec2 pen{a.x + kTextInset - scrollX_,
                                   a.y + kTextInset - scrollY_ + static_cast<float>(i) * lineHeight_ + ascent};
                p.drawText(device, font_, pen, lines_[i].c_str(), &textColor_);
            }
        }
    }

    if (contentHeight_ > frame_.height) {
        // Position and length are the same fractions as in the content: height 400, frame 100 and
        // scroll 100 give a bar 25 long, 25 down.
        const VYR_Rect bar{a.x + a.width - 6, a.y + scrollY_ / contentHeight_ * a.height, 4,
                           a.height / contentHeight_ * a.height};
        p.fillRect(device, &bar, &kIndicator);
    }
    if (contentWidth_ > frame_.width) {
        const VYR_Rect bar{a.x + scrollX_ / contentWidth_ * a.width, a.y + a.height - 6,
                           a.width / contentWidth_ * a.width, 4};
        p.fillRect(device, &bar, &kIndicator);
    }
}

}  // namespace VYR

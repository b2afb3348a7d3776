/*
 * Keeps the table of function pointers that drawing, measuring, loading and clipboard calls go
 * through, and converts clips between float rectangles and whole pixels. SetPlatformCalls
 * completes a caller's table from the defaults before installing it, so a call through gCalls
 * needs no null test. ClipScope builds on GetClip, Intersect and SetClip: it reads the clip in
 * force, narrows it for its lifetime and puts the earlier one back. Scopes must therefore end in
 * the reverse order of their creation.
 */
#include "ui/platform_calls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/clipboard.h"
#include "platform/vyr_platform.h"
#include "ui/draw_revision.h"

namespace vh::ui {
namespace {

const PlatformCalls kDefault{
    .fillRect = &VYR_FillRect,
    .drawRect = &VYR_DrawRect,
    .drawLine = &VYR_DrawLine,
    .drawText = &VYR_DrawText,
    .measureText = &VYR_MeasureText,
    .drawTexture = &VYR_DrawTexture,
    .drawTextureRegion = &VYR_DrawTextureRegion,
    .getTextureSize = &VYR_GetTextureSize,
    .setClipRect = &VYR_SetClipRect,
    .getClipRect = &VYR_GetClipRect,
    .loadFont = &VYR_LoadFont,
    .unloadFont = &VYR_UnloadFont,
    .loadTexture = &VYR_LoadTexture,
    .destroyTexture = &VYR_DestroyTexture,
    .getTicks = &VYR_GetTicks,
    .getScreenMetric = &VYR_GetScreenMetric,
    .setClipboardText = &VYR_SetClipboardText,
    .getClipboardText = &VYR_GetClipboardText,
};

template <typename F>
void Fill(F& entry, F fallback) {
    if (!entry) entry = fallback;
}

int32_t TruncateToInt(float v) {
    if (std::isnan(v)) return 0;
    // Casting a float outside the int range is undefined in C++, so both ends are handled before
    // the cast. The step between floats here is 128, so kMax itself already yields 2147483647.
    constexpr float kMax = 2147483520.0f;  // the largest float below 2^31
    if (v >= kMax) return std::numeric_limits<int32_t>::max();
    if (v <= -kMax) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);  // toward zero
}

}  // namespace

namespace detail {
PlatformCalls gCalls = kDefault;
}  // namespace detail

using detail::gCalls;

const PlatformCalls& DefaultPlatformCalls() { return kDefault; }

void SetPlatformCalls(const PlatformCalls* calls) {
    // Every drawing and measure goes through the table.
    VYR::UIMarkDrawChanged();
    if (!calls) {
        gCalls = kDefault;
        return;
    }
    // The gaps are filled in a local copy and gCalls is assigned last, so the table in use never
    // holds a null entry. The caller's table stays unchanged and need not outlive the call.
    PlatformCalls c = *calls;
    Fill(c.fillRect, kDefault.fillRect);
    Fill(c.drawRect, kDefault.drawRect);
    Fill(c.drawLine, kDefault.drawLine);
    Fill(c.drawText, kDefault.drawText);
    Fill(c.measureText, kDefault.measureText);
    Fill(c.drawTexture, kDefault.drawTexture);
    Fill(c.drawTextureRegion, kDefault.drawTextureRegion);
    Fill(c.getTextureSize, kDefault.getTextureSize);
    Fill(c.setClipRect, kDefault.setClipRect);
    Fill(c.getClipRect, kDefault.getClipRect);
    Fill(c.loadFont, kDefault.loadFont);
    Fill(c.unloadFont, kDefault.unloadFont);
    Fill(c.loadTexture, kDefault.loadTexture);
    Fill(c.destroyTexture, kDefault.destroyTexture);
    Fill(c.getTicks, kDefault.getTicks);
    Fill(c.getScreenMetric, kDefault.getScreenMetric);
    Fill(c.setClipboardText, kDefault.setClipboardText);
    Fill(c.getClipboardText, kDefault.getClipboardText);
    gCalls = c;
}

// Each field is cut on its own: {-0.5, 1.9, 10.7, 4} becomes {0, 1, 10, 4}.
VYR_IntRect ToPixelClip(const VYR_Rect& r) {
    return {TruncateToInt(r.x), TruncateToInt(r.y), TruncateToInt(r.width), TruncateToInt(r.height)};
}

VYR_Rect FromPixelClip(const VYR_IntRect& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
            static_cast<float>(r.height)};
}

bool GetClip(GraphicsDevice* device, VYR_Rect* out) {
    VYR_IntRect r{};
    if (!out || !gCalls.getClipRect(device, &r)) return false;
    *out = FromPixelClip(r);
    return true;
}

void SetClip(GraphicsDevice* device, const VYR_Rect* rect) {
    if (!rect) {
        gCalls.setClipRect(device, nullptr);
        return;
    }
    const VYR_IntRect r = ToPixelClip(*rect);
    gCalls.setClipRect(device, &r);
}

VYR_Rect Intersect(const VYR_Rect& a, const VYR_Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    // Rectangles that do not meet give a negative difference, which is held at 0: x spans 0 to 10
    // and 20 to 30 give x0 = 20, x1 = 10 and width 0.
    const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

ClipScope::ClipScope(GraphicsDevice* device, const VYR_Rect& area) : device_(device), area_(area) {
    // The old clip must be read before SetClip replaces it. With clipping off there is nothing to
    // cut by, and area_ stays the whole requested area.
    hadPrevious_ = GetClip(device, &previous_);
    if (hadPrevious_) area_ = Intersect(area, previous_);
    SetClip(device, &area_);
}

ClipScope::~ClipScope() { SetClip(device_, hadPrevious_ ? &previous_ : nullptr); }

}  // namespace vh::ui

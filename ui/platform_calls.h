#pragma once
// The table of platform calls the UI toolkit goes through. By default every
// entry is the platform's own VYR_ function; tests install a recording table
// (the way the platform's clock and input seams take theirs), so layouts and
// draw orders can be checked without a window. Main thread only.
//
// Clips: the platform takes whole pixels (VYR_IntRect); the toolkit computes
// clips in floats and converts them here, in one place: ToPixelClip cuts x,
// y, width and height each toward zero, and a clip read back becomes floats.

#include <cstdint>
#include <string>

#include "platform/vyr_types.h"

struct VYR_Font;

namespace vh::ui {

struct PlatformCalls {
    void (*fillRect)(GraphicsDevice* device, const VYR_Rect* rect, const VYR_Color* color);
    void (*drawRect)(GraphicsDevice* device, const VYR_Rect* rect, const VYR_Color* color);
    void (*drawLine)(GraphicsDevice* device, VYR_Vec2 from, VYR_Vec2 to, float thickness, const VYR_Color* color);
    void (*drawText)(GraphicsDevice* device, VYR_Font* font, VYR_Vec2 pen, const char* text, const VYR_Color* color);
    void (*measureText)(GraphicsDevice* device, VYR_Font* font, const char* text, float* width, float* height);
    void (*drawTexture)(GraphicsDevice* device, VYR_Texture* texture, const VYR_Rect* dst, const VYR_Color* tint);
    void (*drawTextureRegion)(GraphicsDevice* device, VYR_Texture* texture, const VYR_Rect* src, const VYR_Rect* dst,
                              float rotationDegrees, VYR_Vec2 pivot, int flipFlags, const VYR_Color* tint);
    void (*getTextureSize)(const VYR_Texture* texture, int* width, int* height);
    void (*setClipRect)(GraphicsDevice* device, const VYR_IntRect* rect);
    bool (*getClipRect)(GraphicsDevice* device, VYR_IntRect* out);
    VYR_Font* (*loadFont)(GraphicsDevice* device, const char* path, float pixelSize, int firstChar, int charCount);
    void (*unloadFont)(VYR_Font* font);
    VYR_Texture* (*loadTexture)(GraphicsDevice* device, const char* path, int* width, int* height);
    void (*destroyTexture)(VYR_Texture* texture);
    int64_t (*getTicks)();
    int (*getScreenMetric)(int which);
    // UTF-8 text; a refused set reports false, an unreadable clipboard is empty.
    bool (*setClipboardText)(const char* text);
    std::string (*getClipboardText)();
};

// The VYR_ functions themselves.
const PlatformCalls& DefaultPlatformCalls();
namespace detail {
extern PlatformCalls gCalls;
}  // namespace detail

// The table in use.
inline const PlatformCalls& Platform() { return detail::gCalls; }
// Installs a copy of the table; null restores the default. An entry left
// null falls back to the default function, so a partial table is safe.
void SetPlatformCalls(const PlatformCalls* calls);

// x, y, width and height each truncated toward zero; NaN becomes 0 and values
// beyond the int range are held at its ends.
VYR_IntRect ToPixelClip(const VYR_Rect& rect);
VYR_Rect FromPixelClip(const VYR_IntRect& rect);

// The clip in force as floats: false (out untouched) when clipping is off.
bool GetClip(GraphicsDevice* device, VYR_Rect* out);
// Null switches clipping off.
void SetClip(GraphicsDevice* device, const VYR_Rect* rect);

// The overlap of two rectangles; width and height are never below 0.
VYR_Rect Intersect(const VYR_Rect& a, const VYR_Rect& b);

// Clips drawing to an area, cut by the clip already in force, for the scope's
// lifetime; the previous clip (or none) comes back at the end.
class ClipScope {
public:
    ClipScope(GraphicsDevice* device, const VYR_Rect& area);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

    // The clip now in force.
    const VYR_Rect& Area() const { return area_; }
    // True when the area has no pixels: nothing drawn inside would show.
    bool IsEmpty() const { return !(area_.width > 0 && area_.height > 0); }

private:
    GraphicsDevice* device_;
    VYR_Rect area_{};
    VYR_Rect previous_{};
    bool hadPrevious_ = false;
};

}  // namespace vh::ui

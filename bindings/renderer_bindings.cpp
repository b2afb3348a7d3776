// Renderer members 0 to 30: immediate 2D drawing, script textures, fonts and
// text, the 2D camera and clip rectangle, full-window backgrounds and the
// texture statistics. Members validate, look up and forward to the platform;
// they reach the device through the shell and all other state through the
// renderer's registries, whose release the binder hands the device teardown.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/engine_window.h"
#include "app/settings.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "platform/assets/asset_paths.h"
#include "platform/vyr_platform.h"

namespace Renderer {
namespace {

using Game::Scripting::HostApiRenderer;

// Stands in for the device's own limit when CreateTexture gets a value below 1 from it.
constexpr int kFallbackMaxTextureSize = 8192;
// Caps only the width and height of a clip rectangle; its origin is saturated to the 32-bit range
// instead.
constexpr std::int64_t kClipExtentLimit = 1000000;
constexpr float kMaxCameraZoom = 64.0f;

// Maps 0 to 255 onto 0 to 1 per channel: 255 gives exactly 1, 128 gives about 0.502.
VYR_Color ColorFromBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// Saturates instead of wrapping: 5,000,000,000 becomes 2,147,483,647, where a plain cast would
// give 705,032,704.
std::int32_t ToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The area scripts draw in: the screen in full-screen modes, the configured
// window otherwise.
void WindowArea(float& width, float& height) {
    const Game::Settings& settings = Game::GetSettings();
    int w = settings.windowWidth;
    int h = settings.windowHeight;
    // Any nonzero mode takes the screen size, and the configured size is then ignored altogether.
    if (settings.videoMode != 0) {
        w = VYR_GetScreenMetric(0);
        h = VYR_GetScreenMetric(1);
    }
    // A negative size becomes 0, which the callers treat as an area where nothing can be drawn.
    width = static_cast<float>(std::max(w, 0));
    height = static_cast<float>(std::max(h, 0));
}

// Caller holds engineMutex.
TextureEntry* FindTexture(std::int64_t id) {
    // The result points into the registry, so it must not be used after the lock is released:
    // DestroyTexture erases entries under the same lock.
    auto it = textures.find(id);
    return it == textures.end() ? nullptr : &it->second;
}

// Returns the font handle itself, not a pointer into the map. It stays usable until UnloadFont is
// called for that id; an unknown id gives null, which the text members turn into false or -1.
VYR_Font* FindFont(std::int64_t id) {
    auto it = fonts.find(id);
    return it == fonts.end() ? nullptr : it->second;
}

// Caller holds engineMutex. The whole rectangles are in pixels; no rotation,
// no flip, white tint, so the current blend mode decides the look.
void DrawRegion(VYR_Texture* texture, const VYR_Rect& src, const VYR_Rect& dst) {
    VYR_DrawTextureRegion(graphicsDevice, texture, &src, &dst, 0.0f, VYR_Vec2{0, 0}, 0, &kWhite);
}

// Draws part of a registered texture at any destination size. The source rectangle must lie wholly
// inside the texture and is refused, not trimmed, when it does not; the destination may lie
// anywhere, negative coordinates included. drawTextureRegion ends up here too, with the source
// size as its destination size.
bool DrawTextureRegionScaled(std::int64_t texture, std::int64_t sourceX, std::int64_t sourceY, std::int64_t sourceWidth,
                             std::int64_t sourceHeight, std::int64_t x, std::int64_t y, std::int64_t width,
                             std::int64_t height) {
    if (!graphicsDevice || sourceWidth < 1 || sourceHeight < 1 || sourceX < 0 || sourceY < 0 || width < 1 ||
        height < 1) {
        return false;
    }
    // Held through the draw, so DestroyTexture cannot free the texture between the lookup and its
    // use.
    std::lock_guard lock(engineMutex);
    const TextureEntry* entry = FindTexture(texture);
    // Compared as "extent left after the origin" so huge values cannot overflow.
    if (!entry || sourceX > entry->width || sourceWidth > entry->width - sourceX || sourceY > entry->height ||
        sourceHeight > entry->height - sourceY) {
        return false;
    }
    // The checks above ran on the 64-bit values; conversion to float comes last, so rounding
    // cannot let an out-of-range source through.
    DrawRegion(entry->texture, VYR_Rect{float(sourceX), float(sourceY), float(sourceWidth), float(sourceHeight)},
               VYR_Rect{float(x), float(y), float(width), float(height)});
    return true;
}

// Makes a device texture and registers it under a new id, the only name scripts have for it. Every
// failure answers -1 and leaves the registry untouched.
std::int64_t CreateTexture(std::int64_t width, std::int64_t height, std::int64_t kind) {
    if (!graphicsDevice) return -1;
    int max = VYR_GetMaxTextureSize(graphicsDevice);
    if (max < 1) max = kFallbackMaxTextureSize;
    // Both sizes are at most max, itself an int, so the narrowing casts below lose nothing.
    if (width < 1 || width > max || height < 1 || height > max || kind < 0 || kind > 2) return -1;
    VYR_Texture* texture = VYR_CreateTexture(graphicsDevice, int(width), int(height), int(kind));
    if (!texture) return -1;
    // Creation needs no registry access, so the lock covers only the id and the insertion.
    std::lock_guard lock(engineMutex);
    // Taken after creation succeeded, so a failed call uses up no id. DestroyTexture does not hand
    // ids back, which keeps a stale id from naming a newer texture.
    const std::int64_t id = nextTextureId++;
    textures[id] = TextureEntry{texture, std::int32_t(width), std::int32_t(height)};
    return id;
}

// Unregisters and destroys a texture under one hold of the lock, so members that look textures up
// under it see the texture either alive or gone. A second call with the same id finds nothing and
// answers false.
bool DestroyTexture(std::int64_t id) {
    if (id < 1) return false;
    std::lock_guard lock(engineMutex);
    auto it = textures.find(id);
    if (it == textures.end()) return false;
    // A destroyed render target must never be drawn into again: fall back to
    // the back buffer before the texture goes.
    if (currentRenderTarget == it->second.texture) {
        VYR_SetRenderTarget(graphicsDevice, nullptr);
        currentRenderTarget = nullptr;
    }
    // Must run while the handle is still alive, before the destroy call below. The registry entry
    // goes last because both calls read the handle through its iterator.
    ForgetRegisteredTexture(it->second.texture);
    VYR_DestroyTexture(it->second.texture);
    textures.erase(it);
    return true;
}

// Replaces the whole texture; there is no partial update. The text must hold exactly four bytes
// per pixel with no row padding: a 16 x 8 texture takes 512 bytes, in rows of 64.
bool UpdateTextureRgba(std::int64_t id, std::string_view pixels) {
    if (!graphicsDevice) return false;
    std::lock_guard lock(engineMutex);
    const TextureEntry* entry = FindTexture(id);
    if (!entry || pixels.size() != std::size_t(entry->width) * std::size_t(entry->height) * 4) return false;
    VYR_UpdateTexture(graphicsDevice, entry->texture, reinterpret_cast<const std::uint8_t*>(pixels.data()),
                      entry->width * 4);
    return true;
}

// Cuts a rectangle out of a larger RGBA image and uploads it as the whole content of a texture.
// Atlas rows are longer than the rectangle's rows, so these are first packed back to back in a
// scratch buffer, which gives the upload a simple row pitch.
bool UpdateTextureRgbaFromAtlas(std::int64_t id, std::int64_t atlasWidth, std::int64_t atlasHeight,
                                std::int64_t sourceX, std::int64_t sourceY, std::int64_t width, std::int64_t height,
                                std::string_view atlasPixels) {
    // With the origins known to be nonnegative, subtracting them from the atlas size cannot
    // overflow, while adding the rectangle's size to its origin could.
    if (!graphicsDevice || id <= 0 || atlasWidth <= 0 || atlasHeight <= 0 || width <= 0 || height <= 0 || sourceX < 0 ||
        sourceY < 0 || width > atlasWidth - sourceX || height > atlasHeight - sourceY) {
        return false;
    }
    // atlasWidth * atlasHeight * 4 only when it cannot overflow.
    if (atlasWidth > std::numeric_limits<std::int64_t>::max() / 4 / atlasHeight ||
        std::uint64_t(atlasWidth * atlasHeight * 4) != atlasPixels.size()) {
        return false;
    }
    // One buffer per thread that only grows: same-sized updates allocate nothing.
    thread_local std::vector<std::uint8_t> scratch;
    std::lock_guard lock(engineMutex);
    const TextureEntry* entry = FindTexture(id);
    // The rectangle must have the texture's exact size, since the upload replaces all of it.
    if (!entry || entry->width != width || entry->height != height) return false;
    const std::size_t rowBytes = std::size_t(width) * 4;
    // After a larger update the buffer may be longer than needed; the row pitch and the texture's
    // height decide how much of it counts.
    if (scratch.size() < rowBytes * std::size_t(height)) scratch.resize(rowBytes * std::size_t(height));
    for (std::int64_t row = 0; row < height; ++row) {
        // Byte offset of the row's first pixel. In an atlas 100 wide with the source at (10, 2),
        // row 0 starts at (2 x 100 + 10) x 4 = 840 and row 1 at 1240.
        const std::size_t from = std::size_t(((sourceY + row) * atlasWidth + sourceX) * 4);
        std::copy_n(atlasPixels.data() + from, rowBytes, scratch.data() + std::size_t(row) * rowBytes);
    }
    VYR_UpdateTexture(graphicsDevice, entry->texture, scratch.data(), int(rowBytes));
    return true;
}

// Sends later drawing into a texture, or back to the back buffer for an id of 0 or less.
// currentRenderTarget must change along with the device's target, because DestroyTexture compares
// against it to decide whether to unbind.
bool SetRenderTarget(std::int64_t id) {
    if (!graphicsDevice) return false;
    if (id <= 0) {
        VYR_SetRenderTarget(graphicsDevice, nullptr);
        currentRenderTarget = nullptr;
        return true;
    }
    std::lock_guard lock(engineMutex);
    const TextureEntry* entry = FindTexture(id);
    // An unknown id leaves the previous target in place.
    if (!entry) return false;
    VYR_SetRenderTarget(graphicsDevice, entry->texture);
    currentRenderTarget = entry->texture;
    return true;
}

// Draws a white rectangle cut to the script area, answering false when nothing of it is left. The
// rectangle itself is shrunk before the draw, in the coordinates given, without regard to the
// camera.
bool DrawRectClamped(float x, float y, float width, float height) {
    float areaWidth = 0, areaHeight = 0;
    WindowArea(areaWidth, areaHeight);
    const float left = std::max(x, 0.0f);
    // The right edge comes from the original x, not the clamped one: x = -10 with width 30 gives
    // left 0 and right 20, so 20 pixels remain. A negative width counts as 0 and ends in false.
    const float right = std::min(x + std::max(width, 0.0f), areaWidth);
    const float clippedWidth = std::max(right - left, 0.0f);
    if (clippedWidth == 0.0f) return false;
    const float top = std::max(y, 0.0f);
    const float bottom = std::min(y + std::max(height, 0.0f), areaHeight);
    const float clippedHeight = std::max(bottom - top, 0.0f);
    if (clippedHeight == 0.0f) return false;
    const VYR_Rect rect{left, top, clippedWidth, clippedHeight};
    VYR_DrawRect(graphicsDevice, &rect, &kWhite);
    return true;
}

// Stretches an image over the whole script area, loading it on first use and keeping it in
// backgroundCache afterwards.
bool DrawBackground(std::string_view path) {
    if (!graphicsDevice) return false;
    // Serves both as the cache key and as the path to load. It is worked out before the lock is
    // taken, to keep the hold shorter.
    const std::string resolved = BackgroundCacheKey(path);
    // Held through the draw: the background release job may otherwise destroy
    // the texture on the worker thread between lookup and draw.
    std::lock_guard lock(engineMutex);
    VYR_Texture* texture = nullptr;
    // A null entry counts as a miss, and a successful load then overwrites it.
    if (auto it = backgroundCache.find(resolved); it != backgroundCache.end() && it->second) {
        texture = it->second;
    } else {
        int loadedWidth = 0, loadedHeight = 0;
        texture = VYR_LoadTexture(graphicsDevice, resolved.c_str(), &loadedWidth, &loadedHeight);
        // A failed load is not remembered, so the next call tries the file again.
        if (!texture) return false;
        backgroundCache[resolved] = texture;
    }
    float areaWidth = 0, areaHeight = 0;
    WindowArea(areaWidth, areaHeight);
    int imageWidth = 0, imageHeight = 0;
    VYR_GetTextureSize(texture, &imageWidth, &imageHeight);
    // The texture stays cached even when there is nothing to draw, so a later call with a usable
    // area needs no load.
    if (imageWidth < 1 || imageHeight < 1 || areaWidth == 0.0f || areaHeight == 0.0f) return false;
    // Width and height scale separately, so the aspect ratio is not kept: 1600 x 900 on a 1024 x
    // 768 area scales by 0.64 across and about 0.85 down.
    DrawRegion(texture, VYR_Rect{0, 0, float(imageWidth), float(imageHeight)}, VYR_Rect{0, 0, areaWidth, areaHeight});
    return true;
}

// An estimate of four bytes per pixel, whatever the texture's real format: 1024 x 512 counts as
// 2,097,152 bytes.
std::uint64_t TextureBytes(const VYR_Texture* texture) {
    int width = 0, height = 0;
    VYR_GetTextureSize(texture, &width, &height);
    return width < 1 || height < 1 ? 0 : std::uint64_t(width) * std::uint64_t(height) * 4;
}

// 2,097,152 bytes reads "2.00 MiB". Even the largest 64-bit count has only 14 digits before the
// point, so the buffer is ample.
std::string Mebibytes(std::uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f MiB", double(bytes) / 1048576.0);
    return text;
}

// A texture reachable through several registries is counted once, under the
// first registry that names it.
std::string TextureCacheStats() {
    // One hold covers all three walks, so the counts and sizes describe the same moment.
    std::lock_guard lock(engineMutex);
    std::unordered_set<const VYR_Texture*> seen;
    std::uint64_t backgroundBytes = 0, scriptBytes = 0, sheetBytes = 0;
    long long textureRefs = 0;
    // The order of the walks decides who is charged: backgrounds first, then script textures, then
    // sprite sheets.
    for (const auto& [path, texture] : backgroundCache) {
        if (texture && seen.insert(texture).second) backgroundBytes += TextureBytes(texture);
    }
    for (const auto& [id, entry] : textures) {
        // The insertion comes first, so an entry without a usable size still counts as unique but
        // adds no bytes.
        if (seen.insert(entry.texture).second && entry.width >= 1 && entry.height >= 1) {
            scriptBytes += std::uint64_t(entry.width) * std::uint64_t(entry.height) * 4;
        }
    }
    // Every filled slot of every sheet is a reference; a texture's bytes count
    // once, under the first registry that names it.
    for (const auto& [id, sheet] : spriteSheets) {
        if (!sheet || !sheet->textures) continue;
        for (int32_t i = 0; i < sheet->textureCount; ++i) {
            const VYR_Texture* texture = sheet->textures[i];
            if (!texture) continue;
            // Counted before the duplicate check: two sheets sharing the same four textures give
            // eight references, but their bytes are added once.
            ++textureRefs;
            if (seen.insert(texture).second) sheetBytes += TextureBytes(texture);
        }
    }
    const std::uint64_t total = backgroundBytes + scriptBytes + sheetBytes;
    char text[512];
    // The first count in the text is the number of map entries, null ones included, while "unique"
    // counts only real textures.
    std::snprintf(text, sizeof text,
                  "TextureStats: bgCache=%zu (%s), script=%zu (%s), spriteSheets=%zu sheets/%lld texRefs (%s), "
                  "unique=%zu, total=%s",
                  backgroundCache.size(), Mebibytes(backgroundBytes).c_str(), textures.size(),
                  Mebibytes(scriptBytes).c_str(), spriteSheets.size(), textureRefs, Mebibytes(sheetBytes).c_str(),
                  seen.size(), Mebibytes(total).c_str());
    return text;
}

// Loads a font at a pixel size, where 0 or less means 16. An id is taken only after the load
// succeeded.
std::int64_t LoadFont(std::string_view path, std::int64_t size) {
    if (!graphicsDevice) return -1;
    const std::string resolved = Assets::ResolvePath(path);
    const float pixelSize = size <= 0 ? 16.0f : float(size);
    VYR_Font* font = VYR_LoadFont(graphicsDevice, resolved.c_str(), pixelSize, 32, 96);
    if (!font) return -1;
    const std::int64_t id = nextFontId++;
    fonts[id] = font;
    return id;
}

// Once erased, the id finds nothing, so later draws with it answer false and measurements answer
// -1.
bool UnloadFont(std::int64_t id) {
    auto it = fonts.find(id);
    if (it == fonts.end()) return false;
    VYR_UnloadFont(it->second);
    fonts.erase(it);
    return true;
}

bool DrawText(std::int64_t id, float x, float y, const VYR_Color& color, std::string_view text) {
    if (!graphicsDevice) return false;
    VYR_Font* font = FindFont(id);
    if (!font) return false;
    // A string view need not end in a zero byte and the platform takes a C string, hence the copy.
    // Text after an embedded zero byte is not drawn.
    const std::string terminated(text);
    VYR_DrawText(graphicsDevice, font, VYR_Vec2{x, y}, terminated.c_str(), &color);
    return true;
}

// Width (or height) rounded half away from zero; a negative extent is 0.
std::int64_t Measure(std::int64_t id, std::string_view text, bool wantHeight) {
    // -1 marks a missing device or font, which keeps failure apart from a real extent of 0.
    if (!graphicsDevice) return -1;
    VYR_Font* font = FindFont(id);
    if (!font) return -1;
    const std::string terminated(text);
    float width = 0, height = 0;
    VYR_MeasureText(graphicsDevice, font, terminated.c_str(), &width, &height);
    const float extent = wantHeight ? height : width;
    // 12.5 gives 13 and 12.4 gives 12.
    return extent < 0 ? 0 : std::int64_t(std::lround(extent));
}

// The flag says whether this call should take engineMutex, not whether the caller already holds
// it. The zoom members pass true, the plain top-left member false.
bool SetCamera(std::int64_t x, std::int64_t y, float zoom, bool locked) {
    if (!graphicsDevice) return false;
    const VYR_Vec2 topLeft{float(x), float(y)};
    if (locked) {
        std::lock_guard lock(engineMutex);
        VYR_SetCamera(graphicsDevice, topLeft, zoom, 0.0f);
    } else {
        VYR_SetCamera(graphicsDevice, topLeft, zoom, 0.0f);
    }
    return true;
}

bool SetClipRect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    // An empty or negative size is refused and the previous clip stays in force; only
    // resetClipRect removes it.
    if (!graphicsDevice || width <= 0 || height <= 0) return false;
    // The extents are capped before narrowing: a width of 5,000,000 becomes 1,000,000.
    const VYR_IntRect rect{ToInt32(x), ToInt32(y), ToInt32(std::min(width, kClipExtentLimit)),
                           ToInt32(std::min(height, kClipExtentLimit))};
    VYR_SetClipRect(graphicsDevice, &rect);
    return true;
}

}  // namespace

// Fills the script-facing table with functions that capture nothing; what they share lives in the
// renderer's registries and the device pointer. The release function is registered first, and the
// sprite members are added at the end by their own attach function.
void AttachHostApi(HostApiRenderer& api) {
    SetDeviceResourceRelease(&ReleaseDeviceResources);
    // Only stores the colour. clearRGBA is the member that clears at once, and it leaves this
    // stored colour alone.
    api.setClearColor = [](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        clearColor = ColorFromBytes(r, g, b, a);
    };
    api.drawRectRGBA = [](float x, float y, float w, float h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          std::uint8_t a) {
        // Passed on as given, without the clamping to the script area that drawRect does.
        const VYR_Rect rect{x, y, w, h};
        const VYR_Color color = ColorFromBytes(r, g, b, a);
        VYR_DrawRect(graphicsDevice, &rect, &color);
    };
    api.drawFilledRectRGBA = [](float x, float y, float w, float h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                std::uint8_t a) {
        const VYR_Rect rect{x, y, w, h};
        const VYR_Color color = ColorFromBytes(r, g, b, a);
        VYR_FillRect(graphicsDevice, &rect, &color);
    };
    api.drawFilledCircleRGBA = [](float cx, float cy, float radius, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                  std::uint8_t a) {
        const VYR_Color color = ColorFromBytes(r, g, b, a);
        VYR_FillCircle(graphicsDevice, VYR_Vec2{cx, cy}, radius, &color);
    };
    api.drawCircleRGBA = [](float cx, float cy, float radius, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                            std::uint8_t a) {
        const VYR_Color color = ColorFromBytes(r, g, b, a);
        VYR_DrawCircle(graphicsDevice, VYR_Vec2{cx, cy}, radius, &color);
    };
    api.drawRect = DrawRectClamped;
    api.drawBackground = DrawBackground;
    api.textureCacheStats = TextureCacheStats;
    // Answers 0 without a device and otherwise the device's value unchanged, without the fallback
    // CreateTexture applies.
    api.getMaxTextureSize2D = []() -> std::int64_t {
        return graphicsDevice ? VYR_GetMaxTextureSize(graphicsDevice) : 0;
    };
    api.createTexture = CreateTexture;
    api.destroyTexture = DestroyTexture;
    api.updateTextureRgba = UpdateTextureRgba;
    api.updateTextureRgbaFromAtlas = UpdateTextureRgbaFromAtlas;
    api.setRenderTarget = SetRenderTarget;
    api.clearRGBA = [](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        if (!graphicsDevice) return false;
        const VYR_Color color = ColorFromBytes(r, g, b, a);
        VYR_Clear(graphicsDevice, &color);
        return true;
    };
    api.setBlendMode = [](std::int64_t mode) {
        if (!graphicsDevice) return false;
        // Out-of-range values stay out of range (the platform draws them as
        // alpha) instead of wrapping onto a valid mode.
        VYR_SetBlendMode(graphicsDevice, ToInt32(mode));
        return true;
    };
    // Stretches the whole texture over the destination, so unlike the region members it needs no
    // source checks.
    api.drawTexture = [](std::int64_t texture, std::int64_t x, std::int64_t y, std::int64_t width,
                         std::int64_t height) {
        if (!graphicsDevice || width < 1 || height < 1) return false;
        std::lock_guard lock(engineMutex);
        const TextureEntry* entry = FindTexture(texture);
        if (!entry) return false;
        DrawRegion(entry->texture, VYR_Rect{0, 0, float(entry->width), float(entry->height)},
                   VYR_Rect{float(x), float(y), float(width), float(height)});
        return true;
    };
    api.drawTextureRegion = [](std::int64_t texture, std::int64_t sourceX, std::int64_t sourceY,
                               std::int64_t sourceWidth, std::int64_t sourceHeight, std::int64_t x, std::int64_t y) {
        // The source size doubles as the destination size, so texels map one to one onto pixels.
        return DrawTextureRegionScaled(texture, sourceX, sourceY, sourceWidth, sourceHeight, x, y, sourceWidth,
                                       sourceHeight);
    };
    api.drawTextureRegionScaled = DrawTextureRegionScaled;
    api.loadFont = LoadFont;
    api.unloadFont = UnloadFont;
    api.drawText = [](std::int64_t font, float x, float y, std::string_view text) {
        return DrawText(font, x, y, kWhite, text);
    };
    api.drawTextRGBA = [](std::int64_t font, float x, float y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                          std::uint8_t a,
                          std::string_view text) { return DrawText(font, x, y, ColorFromBytes(r, g, b, a), text); };
    api.measureText = [](std::int64_t font, std::string_view text) { return Measure(font, text, false); };
    api.measureTextHeight = [](std::int64_t font, std::string_view text) { return Measure(font, text, true); };
    api.setCameraTopLeft = [](std::int64_t x, std::int64_t y) { return SetCamera(x, y, 1.0f, false); };
    api.setCameraTopLeftZoom = [](std::int64_t x, std::int64_t y, std::int64_t zoom) {
        // A zoom of 0 or below becomes 1 and 100 becomes 64, so this member can only enlarge.
        return SetCamera(x, y, std::clamp(float(zoom), 1.0f, kMaxCameraZoom), true);
    };
    // The 2D camera has one zoom, so zoomY has nothing to drive.
    api.setCameraTopLeftZoomXY = [](std::int64_t x, std::int64_t y, double zoomX, double /*zoomY*/) {
        // The lower bound of 0.01 lets this member shrink the view, so 0.5 passes unchanged, while
        // keeping zero and negative zooms from the camera.
        return SetCamera(x, y, std::clamp(float(zoomX), 0.01f, kMaxCameraZoom), true);
    };
    api.resetCamera = []() {
        if (!graphicsDevice) return false;
        VYR_ResetCamera(graphicsDevice);
        return true;
    };
    api.setClipRect = SetClipRect;
    api.resetClipRect = []() {
        if (!graphicsDevice) return false;
        // A null rectangle turns clipping off.
        VYR_SetClipRect(graphicsDevice, nullptr);
        return true;
    };
    AttachHostApiSprites(api);
}

}  // namespace Renderer

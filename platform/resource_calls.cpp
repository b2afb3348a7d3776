// The flat interface's texture and font loads and releases. They go through
// the caches (resource_cache), which call the uncached makers below them
// (texture, texture_files, font); those know nothing of the caches.
#include <vector>

#include "platform/font.h"
#include "platform/graphics_device.h"
#include "platform/resource_cache.h"
#include "platform/texture.h"
#include "platform/texture_files.h"
#include "platform/upload_queue.h"
#include "platform/vyr_platform.h"

namespace {

using namespace vh::platform;

// Builds a texture on the main thread, whichever thread asks.
template <typename Make>
VYR_Texture* MakeOnMainThread(Make&& make) {
    VYR_Texture* tex = nullptr;
    if (!RunOnMainThread([&] { tex = make(); })) return nullptr;
    return tex;
}

}  // namespace

VYR_Texture* VYR_LoadTexture(GraphicsDevice* device, const char* path, int* width, int* height) {
    if (!device || !path) return nullptr;
    VYR_Texture* tex = nullptr;
    if (IsVhtexPath(path)) {
        if (!VYR_LoadVhtexTexture(device, path, nullptr, nullptr, &tex)) return nullptr;
    } else {
        tex = AcquireImageTexture(device, path);
        if (!tex) return nullptr;
    }
    if (width) *width = tex->width;
    if (height) *height = tex->height;
    return tex;
}

bool VYR_LoadVhtexTexture(GraphicsDevice* device, const char* path, int* width, int* height, VYR_Texture** out) {
    if (!device || !path || !out) return false;
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file)) return false;
    VhtexImage image;
    if (!ParseVhtex(file, device->MaxTextureSize(), VhtexCrcCheckEnabled(), &image)) return false;
    VYR_Texture* tex = MakeOnMainThread([&] {
        return CreateMipmappedTexture(device, image.pixels.data(), static_cast<int>(image.width),
                                      static_cast<int>(image.height));
    });
    if (!tex) return false;
    TrackUncachedTexture(tex);
    if (width) *width = static_cast<int>(image.width);
    if (height) *height = static_cast<int>(image.height);
    *out = tex;
    return true;
}

VYR_Texture* VYR_LoadTextureColorKeyed(GraphicsDevice* device, const char* path, const VYR_Color* key, int tolerance,
                                       int* width, int* height) {
    if (!device || !path || !key) return nullptr;
    DecodedImage image;
    if (!DecodeImageFile(path, device->MaxTextureSize(), &image)) return nullptr;
    ApplyColorKey(image, *key, tolerance);
    if (width) *width = image.width;
    if (height) *height = image.height;
    VYR_Texture* tex = MakeOnMainThread([&] { return CreateImageTexture(device, image); });
    if (tex) TrackUncachedTexture(tex);
    return tex;
}

VYR_Texture* VYR_CreateTexture(GraphicsDevice* device, int width, int height, int kind) {
    VYR_Texture* texture = vh::platform::CreateGlTexture(device, width, height, kind);
    // No cache holds it: the release registry frees it once, at its destroy.
    if (texture) vh::platform::TrackUncachedTexture(texture);
    return texture;
}

// Cached textures count down; uncached ones are freed at once.
void VYR_DestroyTexture(VYR_Texture* texture) { vh::platform::ReleaseTextureHandle(texture); }

VYR_Font* VYR_LoadFont(GraphicsDevice* device, const char* path, float pixelSize, int firstChar, int charCount) {
    if (!device || !path) return nullptr;
    return vh::platform::AcquireFont(device, path, pixelSize, firstChar, charCount);
}

void VYR_UnloadFont(VYR_Font* font) { vh::platform::ReleaseFontHandle(font); }

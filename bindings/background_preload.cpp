// Filling and emptying the background image cache from the job worker.

#include <mutex>
#include <string>

#include "app/engine_window.h"
#include "bindings/renderer_state.h"
#include "platform/assets/asset_paths.h"
#include "platform/vyr_platform.h"

namespace Renderer {

std::string BackgroundCacheKey(std::string_view path) { return Assets::ResolvePath(path); }

bool PreloadBackgroundTexture(const char* path) {
    GraphicsDevice* device = graphicsDevice;
    if (!device) return false;
    const std::string key = BackgroundCacheKey(path ? path : "");
    {
        std::lock_guard lock(engineMutex);
        if (backgroundCache.contains(key)) return true;
    }
    // Loaded without engineMutex: the upload runs on the main thread, which may
    // be waiting for engineMutex in a draw.
    int width = 0, height = 0;
    VYR_Texture* texture = VYR_LoadTexture(device, key.c_str(), &width, &height);
    if (!texture) return false;
    {
        std::lock_guard lock(engineMutex);
        if (backgroundCache.try_emplace(key, texture).second) return true;
    }
    // A draw or another preload stored the key meanwhile: keep theirs.
    VYR_DestroyTexture(texture);
    return true;
}

bool ReleaseBackgroundTexture(const char* path) {
    const std::string key = BackgroundCacheKey(path ? path : "");
    VYR_Texture* texture = nullptr;
    {
        std::lock_guard lock(engineMutex);
        auto it = backgroundCache.find(key);
        if (it == backgroundCache.end()) return false;
        texture = it->second;
        backgroundCache.erase(it);
    }
    if (texture) VYR_DestroyTexture(texture);
    return true;
}

}  // namespace Renderer

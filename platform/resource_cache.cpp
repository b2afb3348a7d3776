#include "platform/resource_cache.h"

#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "platform/font.h"
#include "platform/graphics_device.h"
#include "platform/texture.h"
#include "platform/texture_files.h"
#include "platform/upload_queue.h"

namespace vh::platform {
namespace {

enum class Released { Kept, Free, Unknown };

// One cache: key text -> handle and reference count, under its own lock.
// Loaders run outside the lock (see the header).
template <typename Handle>
class Cache {
public:
    Handle* Hit(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) return nullptr;
        ++it->second.count;
        return it->second.handle;
    }

    // Inserts a freshly loaded handle with count 1. When another thread cached
    // the key meanwhile, counts one more on its handle and returns that one;
    // *lost then tells the caller to free its own copy.
    Handle* Insert(const std::string& key, Handle* loaded, bool* lost) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = entries_.try_emplace(key, Entry{loaded, 1});
        *lost = !inserted;
        if (!inserted) ++it->second.count;
        return it->second.handle;
    }

    // Walks the entries because the handle does not carry its key.
    Released Release(Handle* handle) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.handle != handle) continue;
            if (--it->second.count > 0) return Released::Kept;
            entries_.erase(it);
            return Released::Free;
        }
        return Released::Unknown;
    }

    std::vector<Handle*> TakeAll() {
        std::lock_guard lock(mutex_);
        std::vector<Handle*> all;
        all.reserve(entries_.size());
        for (auto& [key, entry] : entries_) all.push_back(entry.handle);
        entries_.clear();
        return all;
    }

    int RefCount(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(key);
        return it == entries_.end() ? 0 : it->second.count;
    }

    int Size() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(entries_.size());
    }

private:
    struct Entry {
        Handle* handle;
        int32_t count;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

Cache<VYR_Texture>& Textures() {
    static Cache<VYR_Texture> cache;
    return cache;
}

Cache<VYR_Font>& Fonts() {
    static Cache<VYR_Font> cache;
    return cache;
}

// Live textures that no cache holds.
struct UncachedRegistry {
    std::mutex mutex;
    std::unordered_set<VYR_Texture*> live;
};

UncachedRegistry& Uncached() {
    static UncachedRegistry registry;
    return registry;
}

// GL objects are freed by the main thread; a worker's release is queued.
void FreeTexture(VYR_Texture* texture) {
    PostToMainThread([texture] { ReleaseTexture(texture); });
}

// Device teardown gives back everything cached.
[[maybe_unused]] const int gTeardownHook = AddDeviceTeardownHook(&ReleaseAllCachedResources);

}  // namespace

VYR_Texture* AcquireImageTexture(GraphicsDevice* device, const char* path) {
    if (!device || !path) return nullptr;
    const std::string key(path);
    if (VYR_Texture* hit = Textures().Hit(key)) return hit;

    DecodedImage image;
    if (!DecodeImageFile(path, device->MaxTextureSize(), &image)) return nullptr;
    VYR_Texture* loaded = nullptr;
    if (!RunOnMainThread([&] { loaded = CreateImageTexture(device, image); }) || !loaded) return nullptr;

    bool lost = false;
    VYR_Texture* cached = Textures().Insert(key, loaded, &lost);
    if (lost) FreeTexture(loaded);
    return cached;
}

void TrackUncachedTexture(VYR_Texture* texture) {
    if (!texture) return;
    UncachedRegistry& reg = Uncached();
    std::lock_guard lock(reg.mutex);
    reg.live.insert(texture);
}

void ReleaseTextureHandle(VYR_Texture* texture) {
    if (!texture) return;
    switch (Textures().Release(texture)) {
        case Released::Kept:
            return;
        case Released::Free:
            FreeTexture(texture);
            return;
        case Released::Unknown:
            break;
    }
    bool live = false;
    {
        UncachedRegistry& reg = Uncached();
        std::lock_guard lock(reg.mutex);
        live = reg.live.erase(texture) > 0;
    }
    if (live)
        FreeTexture(texture);
    else
        VYR_LogError("VYR_DestroyTexture: %p is not a live texture (already released?)", static_cast<void*>(texture));
}

std::string FontCacheKey(const char* path, float pixelSize, int firstChar, int charCount) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, ":%f:%d:%d", static_cast<double>(pixelSize), firstChar, charCount);
    return std::string(path ? path : "") + numbers;
}

VYR_Font* AcquireFont(GraphicsDevice* device, const char* path, float pixelSize, int firstChar, int charCount) {
    if (!device || !path) return nullptr;
    const std::string key = FontCacheKey(path, pixelSize, firstChar, charCount);
    if (VYR_Font* hit = Fonts().Hit(key)) return hit;

    VYR_Font* loaded = LoadFontUncached(device, path, pixelSize, charCount);
    if (!loaded) return nullptr;
    bool lost = false;
    VYR_Font* cached = Fonts().Insert(key, loaded, &lost);
    if (lost) FreeFont(loaded);
    return cached;
}

void ReleaseFontHandle(VYR_Font* font) {
    if (!font) return;
    switch (Fonts().Release(font)) {
        case Released::Kept:
            return;
        case Released::Free:
            FreeFont(font);
            return;
        case Released::Unknown:
            // Every font comes from the cache, so an unknown one is already gone.
            VYR_LogError("VYR_UnloadFont: %p is not a live font (already released?)", static_cast<void*>(font));
            return;
    }
}

void ReleaseAllCachedResources() {
    // Frees a worker queued are done while the device is still there.
    if (OnGlThread()) DrainMainThreadUploads();
    for (VYR_Texture* texture : Textures().TakeAll()) FreeTexture(texture);
    for (VYR_Font* font : Fonts().TakeAll()) FreeFont(font);
}

int CachedTextureRefCount(const std::string& key) { return Textures().RefCount(key); }
int CachedFontRefCount(const std::string& key) { return Fonts().RefCount(key); }
int CachedTextureCount() { return Textures().Size(); }
int CachedFontCount() { return Fonts().Size(); }

}  // namespace vh::platform

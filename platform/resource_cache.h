#pragma once
// Reference-counted caches of image textures (keyed by the path as passed) and
// fonts (keyed "path:size:firstChar:charCount", size with six decimals), and
// the registry of live uncached textures (".vhtex", colour-keyed, created).
// Sounds and music have caches of their own in the audio engine.
//
// Each cache takes its own lock and never holds it while a loader runs or
// while the main thread uploads, so the job worker may load and release
// alongside the main thread. Two threads missing the same key at once may
// both load it; the second to finish gives its copy back and shares the
// first one's entry.
//
// Device teardown releases everything cached: handles obtained before that
// are gone, and releasing one again is a logged no-op rather than a second
// free.

#include <string>

#include "platform/vyr_types.h"

struct VYR_Font;

namespace vh::platform {

// Textures. Acquire decodes the image on a miss (on the calling thread) and
// uploads it on the main thread. Null for a null device or path, or a failed
// load, which caches nothing.
VYR_Texture* AcquireImageTexture(GraphicsDevice* device, const char* path);
// Marks a texture that no cache holds as live, so its release frees it once.
void TrackUncachedTexture(VYR_Texture* texture);
// The texture release: cached textures count down and are freed at zero;
// tracked uncached ones are freed at once; anything else is logged and left.
void ReleaseTextureHandle(VYR_Texture* texture);

// Fonts.
std::string FontCacheKey(const char* path, float pixelSize, int firstChar, int charCount);
VYR_Font* AcquireFont(GraphicsDevice* device, const char* path, float pixelSize, int firstChar, int charCount);
void ReleaseFontHandle(VYR_Font* font);

// Frees every cached texture, then every cached font, and empties both
// caches. Registered as a device teardown hook.
void ReleaseAllCachedResources();

// Test seams: the reference count of a key (0 when absent) and entry counts.
int CachedTextureRefCount(const std::string& key);
int CachedFontRefCount(const std::string& key);
int CachedTextureCount();
int CachedFontCount();

}  // namespace vh::platform

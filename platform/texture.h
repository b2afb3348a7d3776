#pragma once
// The engine's one texture handle: sprites, tiles, UI images, video frames,
// font atlases and render targets. Always RGBA8, rows top to bottom (texture
// coordinate v = 0 is the top row); render targets are drawn into with the
// same top-left origin, so they come out upright when drawn as sprites.

#include <cstdint>

#include "platform/vyr_types.h"

struct VYR_Texture {
    unsigned int texture = 0;      // GL texture name (what shaders sample)
    unsigned int framebuffer = 0;  // render targets only: the FBO drawing into it
    int32_t width = 0;
    int32_t height = 0;
    int32_t kind = VYR_TEXTURE_STATIC;
    int32_t mipLevels = 1;
    GraphicsDevice* device = nullptr;  // null once the device is gone
};

namespace vh::platform {

// An empty texture of the kind (any kind but 1 and 2 is static), null when the
// size is not positive, above the device limit, or GL refuses it. mipLevels
// above 1 allocate the full chain for textures whose mips get generated.
VYR_Texture* CreateGlTexture(GraphicsDevice* device, int width, int height, int kind, int mipLevels = 1);
// Replaces all pixels of level 0; pitch is the source row length in bytes
// (at least width * 4). False for bad arguments.
bool UploadTexturePixels(VYR_Texture* texture, const uint8_t* rgba, int pitch);
// Frees the GL objects and the record at once. The device stops using it
// first (pending sprites are drawn; a current render target reverts to the
// back buffer).
void ReleaseTexture(VYR_Texture* texture);

}  // namespace vh::platform

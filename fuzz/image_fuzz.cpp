// Image files: decoded to RGBA8 under the engine's texture edge limit as
// textures and backgrounds are, and the engine's own ".vhtex" format parsed
// with its CRC check.

#include <cstdint>
#include <span>

#include "platform/texture_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    vh::platform::DecodedImage image;
    if (vh::platform::DecodeImageBytes(bytes, 16384, &image)) {
        if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) __builtin_trap();
    }
    vh::platform::VhtexImage vhtex;
    (void)vh::platform::ParseVhtex(bytes, 16384, true, &vhtex);
    return 0;
}

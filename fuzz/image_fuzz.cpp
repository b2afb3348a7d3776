// Image files: decoded to RGBA8 under the engine's texture edge limit as
// textures and backgrounds are, and the engine's own ".vhtex" format parsed
// with its CRC check. Traps when a decode holds more than the image memory
// budget at once, when an image over the budget comes out, and when a file
// of a format that is never read (PNM, PSD, HDR, PIC by their first bytes)
// or a BMP that is not plain rows decodes at all.

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/image_memory.h"
#include "platform/texture_files.h"

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

bool NeverRead(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return true;
    if (StartsWith(bytes, "8BPS") || StartsWith(bytes, "#?") || StartsWith(bytes, "\x53\x80\xF6\x34")) return true;
    // A BMP whose compression field asks for anything but plain or masked rows.
    if (StartsWith(bytes, "BM") && bytes.size() >= 34) {
        std::uint32_t headerSize = 0, compression = 0;
        std::memcpy(&headerSize, bytes.data() + 14, 4);
        std::memcpy(&compression, bytes.data() + 30, 4);
        if (headerSize != 12 && compression != 0 && compression != 3) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (vh::fuzz::QuietLog(), true);
    (void)quiet;
    const std::span<const std::uint8_t> bytes(data, size);
    vh::platform::DecodedImage image;
    (void)vh::platform::TakeImageMemoryStats();
    const bool decoded = vh::platform::DecodeImageBytes(bytes, 16384, &image);
    const vh::platform::ImageMemoryStats memory = vh::platform::TakeImageMemoryStats();
    if (memory.peakHeld > vh::platform::ImageMemoryBudget()) __builtin_trap();
    if (decoded) {
        if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) __builtin_trap();
        if (image.rgba.size() > vh::platform::ImageMemoryBudget()) __builtin_trap();
        if (NeverRead(bytes)) __builtin_trap();
    }
    vh::platform::VhtexImage vhtex;
    (void)vh::platform::ParseVhtex(bytes, 16384, true, &vhtex);
    return 0;
}

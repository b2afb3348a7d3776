// The sprite-document image reader of the script UI (tab icons, tilesets,
// toolbar icons): the first input byte is the length of the image name (up
// to 15 bytes) that follows it, and the rest is the document, read from a
// file as the UI reads it. An image that comes out must be width x height
// RGBA; a failure leaves the outputs empty.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scriptui/sprite_document_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t nameLength = std::min<std::size_t>(data[0] & 15u, size - 1);
    const std::string_view name(reinterpret_cast<const char*>(data + 1), nameLength);
    const std::size_t skip = 1 + nameLength;
    const std::string path = vh::fuzz::WriteScratchFile("ui/icons.vhsp", data + skip, size - skip);
    std::uint32_t width = 7, height = 7;
    std::vector<std::uint8_t> rgba(3);
    if (Game::Scripting::loadSpDocRgba(path, name, &width, &height, &rgba)) {
        if (rgba.size() != std::uint64_t{width} * height * 4) __builtin_trap();
    } else if (width != 0 || height != 0 || !rgba.empty()) {
        __builtin_trap();
    }
    return 0;
}

// Font files: the CPU half of a font load (glyph lookup, packing and the
// atlas pixels), as `renderer.loadFont` and the UI fonts run it, on a small
// atlas so that each input stays quick.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (vh::fuzz::QuietLog(), true);
    (void)quiet;
    const std::string path = vh::fuzz::WriteScratchFile("font.ttf", data, size);
    vh::platform::FontAtlasImage atlas;
    (void)vh::platform::BuildFontAtlas(path.c_str(), 8.0f, 512, &atlas);
    return 0;
}

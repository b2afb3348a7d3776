// Sprite documents ("VHSP", versions 1 to 3): the first image, an image by a
// name taken from the document's own bytes, and a composited version-3
// document, as the image bindings read them.

#include <cstdint>
#include <string_view>

#include "framework2d/sprite_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    (void)SpriteDocument::FirstImage(file);
    for (const std::string_view name :
         {std::string_view(), SpriteDocument::kVersion1Name, std::string_view("sprite"), std::string_view("a")}) {
        (void)SpriteDocument::NamedImage(file, name);
        if (auto image = SpriteDocument::CompositeDocument(file, name)) {
            if (image->pixels.size() != std::size_t{image->width} * image->height * 4) __builtin_trap();
        }
    }
    if (auto image = SpriteDocument::FirstImage(file)) {
        if (image->pixels.size() != std::size_t{image->width} * image->height * 4) __builtin_trap();
    }
    return 0;
}

/*
 * Reads a whole file into memory, takes one named image out of the sprite document in it and hands
 * its size and pixels to the caller.
 */
#include "scriptui/sprite_document_image.h"

#include <filesystem>
#include <string>

#include "core/file_io.h"
#include "framework2d/sprite_document.h"

namespace Game::Scripting {

bool loadSpDocRgba(std::string_view path, std::string_view name, uint32_t* width, uint32_t* height,
                   std::vector<uint8_t>* rgba) {
    if (!width || !height || !rgba) return false;
    // Emptied before anything further can fail, so a buffer reused from an earlier call never
    // shows the old image after a false return.
    rgba->clear();
    *width = 0;
    *height = 0;
    const auto bytes = vh::core::ReadFileBytes(std::filesystem::path(std::string(path)), {.regularFileOnly = true});
    if (!bytes || bytes->empty()) return false;
    const std::string_view file(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto image = SpriteDocument::LayeredImage(file, name);
    if (!image) return false;
    *width = image->width;
    *height = image->height;
    *rgba = std::move(image->pixels);
    return true;
}

}  // namespace Game::Scripting

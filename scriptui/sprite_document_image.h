#pragma once
// Images taken out of VHSP sprite documents for widgets (tab close icons,
// tilesets, toolbar icons). The document rules live with the format in
// framework2d/sprite_document.h; this reads the file.

#include <cstdint>
#include <string_view>
#include <vector>

namespace Game::Scripting {

// Opens the path as given (callers resolve asset paths first) and takes the
// named image: width, height and width * height * 4 RGBA bytes, rows top
// first. False, with the outputs empty and zero, for a missing output, an
// unreadable, empty, damaged or truncated file, or no usable image of that
// name. Never logs.
[[nodiscard]] bool loadSpDocRgba(std::string_view path, std::string_view name, uint32_t* width, uint32_t* height,
                                 std::vector<uint8_t>* rgba);

}  // namespace Game::Scripting

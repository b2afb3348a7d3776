#pragma once
// PNG decode and encode behind the "image" module. Paths are used unchanged
// (no asset resolution).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Image {

// The file as a packed RGBA image (8-byte size header, then RGBA rows); empty
// on every failure.
std::optional<std::string> LoadPngRgbaPacked(std::string_view path);
// Writes width x height RGBA pixels as a PNG; false on every failure.
bool SavePngRgba(std::string_view path, std::int64_t width, std::int64_t height, std::string_view pixels);

}  // namespace Image

#include "bindings/image_png.h"

// The codec lands with the image module; until then every call fails the way
// a failing decode or encode does.
namespace Image {

std::optional<std::string> LoadPngRgbaPacked(std::string_view /*path*/) { return std::nullopt; }

bool SavePngRgba(std::string_view /*path*/, std::int64_t /*width*/, std::int64_t /*height*/,
                 std::string_view /*pixels*/) {
    return false;
}

}  // namespace Image

#include "bindings/host_api_binder.h"
#include "bindings/image_png.h"

namespace BrackwenFrameWork {

// The codec checks its own arguments; these members only forward.
void AttachHostApiImage(Game::Scripting::HostApi& api) {
    api.image.loadPngRgbaPacked = [](std::string_view path) { return Image::LoadPngRgbaPacked(path); };
    api.image.savePngRgba = [](std::string_view path, std::int64_t width, std::int64_t height,
                               std::string_view pixels) { return Image::SavePngRgba(path, width, height, pixels); };
}

}  // namespace BrackwenFrameWork

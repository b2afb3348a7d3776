#include "bindings/image_png.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/file_io.h"
#include "framework2d/sprite_document.h"
#include "platform/texture_files.h"

// Both directions work on the disk directly: scripts name files relative to
// the game's folder, never assets inside packs.
namespace Image {

namespace {

// Paths in game data may use "\" between folders.
std::string DiskPath(std::string_view path) {
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// The PNG encoder buffers the filtered rows ((width * 4 + 1) * height bytes)
// and its output in int-sized arrays; this keeps both far from overflowing.
constexpr std::int64_t kMaxFilteredBytes = std::int64_t{1} << 30;

// Whether pixels is exactly width x height RGBA within that limit; no product
// is formed before it is known to fit.
bool SizesFit(std::int64_t width, std::int64_t height, std::string_view pixels) {
    if (width <= 0 || height <= 0) return false;
    if (width > (kMaxFilteredBytes - 1) / 4) return false;
    const std::int64_t filteredRow = width * 4 + 1;
    if (height > kMaxFilteredBytes / filteredRow) return false;
    return static_cast<std::uint64_t>(width * height * 4) == pixels.size();
}

constexpr int kMaxPackedEdge = 16384;

}  // namespace

std::optional<std::string> LoadPngRgbaPacked(std::string_view path) {
    if (path.empty()) return std::nullopt;
    const auto bytes = vh::core::ReadFileBytes(DiskPath(path), {.regularFileOnly = true});
    if (!bytes || bytes->empty()) return std::nullopt;
    // The image never becomes a texture, so no device limit applies; this one
    // keeps the packed text within what a script string can hold.
    vh::platform::DecodedImage image;
    if (!vh::platform::DecodeImageBytes(*bytes, kMaxPackedEdge, &image, path)) return std::nullopt;
    const std::string_view rgba(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size());
    return Game::PackRgbaImage(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), rgba);
}

bool SavePngRgba(std::string_view path, std::int64_t width, std::int64_t height, std::string_view pixels) {
    // The system would stop reading a path at a zero byte and make folders
    // the caller never named.
    if (path.empty() || path.find('\0') != std::string_view::npos || !SizesFit(width, height, pixels)) return false;
    const std::string target = DiskPath(path);
    const std::size_t slash = target.find_last_of('/');
    // A path naming a folder has no file to write.
    if (slash == target.size() - 1) return false;
    if (slash != std::string::npos) {
        std::string folder = target.substr(0, slash);
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) return false;
        }
    }
    std::vector<std::uint8_t> png;
    if (!vh::platform::EncodePng(reinterpret_cast<const std::uint8_t*>(pixels.data()), static_cast<int>(width),
                                 static_cast<int>(height), &png))
        return false;
    // Written beside the target and renamed over it: a failure leaves an
    // existing file as it was and no partial file behind.
    return vh::core::WriteFileAtomic(target, std::span<const std::uint8_t>(png)).ok();
}

}  // namespace Image

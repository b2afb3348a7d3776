// The "game" module (also reached as "engine" for log, quit, getFps, platform
// and isSource): log lines, quitting, the frame rate, whole-file reads and
// writes, asset packs, and single RGBA images held in sprite documents.

#include <cstdio>
#include <fstream>
#include <string>

#include "app/app_core.h"
#include "bindings/host_api_binder.h"
#include "core/file_io.h"
#include "core/log.h"
#include "framework2d/sprite_document.h"
#include "platform/assets/asset_packs.h"

namespace Game {
namespace {

// Files are read as raw bytes, relative paths from the current folder, with no
// asset resolution. Devices and pipes are refused: their end may never come.
constexpr vh::core::FileReadOptions kDiskFile{.regularFileOnly = true};

std::optional<std::string> Packed(const std::optional<SpriteDocument::ImageView>& image) {
    if (!image) return std::nullopt;
    return PackRgbaImage(image->width, image->height, image->pixels);
}

bool SaveSpriteRgba(std::string_view path, std::int64_t width, std::int64_t height, std::string_view rgba) {
    if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX) return false;
    // Checked before anything is opened, so a bad call never truncates the file.
    const auto file =
        SpriteDocument::EncodeSingleImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
    if (!file) return false;
    std::ofstream out(std::string(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(file->data(), static_cast<std::streamsize>(file->size()));
    out.flush();
    return !out.fail();
}

}  // namespace

void AttachHostApi(Scripting::HostApiGame& api) {
    api.log = [](std::string_view text) { VYR_Log("%.*s", static_cast<int>(text.size()), text.data()); };
    api.quit = []() { GetAppState().running = false; };
    api.getFps = []() -> std::int64_t { return GetAppState().framesPerSecond; };
    api.platform = []() -> std::int64_t { return 0; };
    api.readTextFile = [](std::string_view path) { return vh::core::ReadFileText(path, kDiskFile); };
    api.writeTextFile = [](std::string_view path, std::string_view text) {
        std::ofstream out(std::string(path), std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        return !out.fail();
    };
    api.mountAssetPack = [](std::string_view path) {
        std::string error;
        if (Assets::MountAssetPack(path, &error)) return true;
        VYR_LogError("mountAssetPack '%.*s' failed: %s", static_cast<int>(path.size()), path.data(), error.c_str());
        return false;
    };
    api.readAssetBytes = [](std::string_view path) { return Assets::ReadAssetBytes(path, nullptr); };
    api.loadSpriteRgbaPacked = [](std::string_view path) -> std::optional<std::string> {
        const auto file = vh::core::ReadFileText(path, kDiskFile);
        if (!file) return std::nullopt;
        return Packed(SpriteDocument::FirstImage(*file));
    };
    api.loadSpriteRgbaPackedDoc = [](std::string_view path, std::string_view name) -> std::optional<std::string> {
        const auto file = vh::core::ReadFileText(path, kDiskFile);
        if (!file) return std::nullopt;
        return Packed(SpriteDocument::NamedImage(*file, name));
    };
    api.saveSpriteRgba = SaveSpriteRgba;
}

}  // namespace Game

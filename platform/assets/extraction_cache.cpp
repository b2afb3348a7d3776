/*
 * Copies assets out of the mounted packs into real files and remembers the copies made. A request
 * tries the loose files first, then goes under the mount mutex through pack lookup, extraction
 * record, containment check and write. The record lives in the shared asset layer state and gains
 * a key only after a successful write, so a failed one is tried again. ExtractPackedAsset expects
 * the mutex to be held; the other public functions lock it themselves and, as it is not recursive,
 * must be called without it.
 */
#include "platform/assets/extraction_cache.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "platform/assets/asset_archive.h"
#include "platform/assets/asset_layer_state.h"
#include "platform/assets/asset_packs.h"
#include "platform/assets/asset_paths.h"
#include "platform/assets/disk_files.h"

namespace fs = std::filesystem;

namespace Assets {
namespace {

void SetError(std::string* error, const char* message) {
    if (error) *error = message;
}

// Only text is folded, so suffix must be passed in lower case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(tail[i]);
        const unsigned char lower = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
        if (lower != static_cast<unsigned char>(suffix[i])) return false;
    }
    return true;
}

// The entry path as a relative file path that stays inside its pack's folder,
// or nothing. Entry paths come from pack files: "..", a root, or a path that
// folds to the pack folder itself must not decide where a file is written.
std::optional<fs::path> ContainedEntryPath(std::string_view entryPath) {
    // Normalising first moves any surviving ".." to the front, so checking the first component is
    // enough: "a/../../x" becomes "../x" and is refused, while "a/../x" becomes "x" and passes.
    const fs::path relative = fs::path(std::string(entryPath)).lexically_normal();
    // "a/b/.." folds to "a/", which names a folder and has no file name to write to.
    if (relative.empty() || relative.has_root_path() || !relative.has_filename()) return std::nullopt;
    const fs::path first = *relative.begin();
    if (first == ".." || first == ".") return std::nullopt;
    return relative;
}

bool WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes, std::string* error) {
    FileHandle out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        SetError(error, "failed to open extracted file for write");
        return false;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so its result counts as part of the
    // write. release() keeps the handle from being closed twice; after a short write it is not
    // reached and the handle closes itself.
    if (!written || std::fclose(out.release()) != 0) {
        SetError(error, "failed to write extracted file");
        return false;
    }
    return true;
}

}  // namespace

std::string ResolvePathOrExtract(std::string_view path) {
    std::string resolved = ResolvePath(path);
    // ResolvePath hands back its input when it finds nothing, so only a disk check tells a hit
    // from a miss.
    if (!resolved.empty() && ExistsOnDisk(ContentPathToFsPath(resolved))) return resolved;
    if (std::optional<std::string> extracted = FindAndExtractPackedAsset(path, nullptr)) return *extracted;
    return resolved;
}

std::optional<std::string> FindAndExtractPackedAsset(std::string_view path, std::string* error) {
    if (error) error->clear();
    if (path.empty()) return std::nullopt;
    const std::string normalised = AssetArchive::NormalizePath(path);
    if (normalised.empty()) return std::nullopt;
    std::lock_guard lock(AssetMountMutex());
    return ExtractPackedAsset(normalised, error);
}

std::optional<std::string> ExtractPackedAsset(std::string_view normalisedPath, std::string* error) {
    // The lookup comes before the record because only it tells which pack answers now; a pack
    // mounted later may take over the same path.
    std::optional<PackedAsset> asset = LookupInMountedPacks(normalisedPath, nullptr);
    if (!asset) {
        SetError(error, "asset not found in mounted packs");
        return std::nullopt;
    }

    auto& record = detail::State().extractionRecord;
    // The pack id keeps entries of the same name in different packs apart.
    const std::string key = asset->packId + "|" + asset->entryPath;
    // A recorded copy that was deleted meanwhile is written again rather than
    // handing the caller a path to nothing.
    if (auto it = record.find(key); it != record.end() && ExistsOnDisk(it->second)) return it->second;

    const std::optional<fs::path> relative = ContainedEntryPath(asset->entryPath);
    if (!relative) {
        SetError(error, "entry path leaves the extraction folder");
        return std::nullopt;
    }
    const fs::path file = fs::path(kExtractionCacheFolder) / asset->packId / *relative;

    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        SetError(error, "failed to create extraction directory");
        return std::nullopt;
    }
    if (!WriteFile(file, asset->bytes, error)) return std::nullopt;

    std::string result = file.lexically_normal().string();
    record[key] = result;

    // A level's loader looks for its meta and navigation sidecars beside it.
    constexpr std::string_view kLevelExtension = ".vhbsp";
    // For "maps/a.vhbsp" this tries "maps/a.vhbsp.json", "maps/a.json", "maps/a.vhbsp.vhnav" and
    // "maps/a.vhnav". None of these ends in ".vhbsp", so the recursion stops after one step. A
    // missing sidecar is ignored and does not fail the level.
    if (EndsWithIgnoringCase(asset->entryPath, kLevelExtension)) {
        const std::string& level = asset->entryPath;
        const std::string stem = level.substr(0, level.size() - kLevelExtension.size());
        const std::array<std::string, 4> sidecars{level + ".json", stem + ".json", level + ".vhnav", stem + ".vhnav"};
        for (const std::string& sidecar : sidecars) (void)ExtractPackedAsset(sidecar, nullptr);
    }
    return result;
}

void RemoveExtractionCache() {
    // Held through the removal, so no extraction can write into the folder while it is being
    // deleted. Paths handed out earlier stop being valid here.
    std::lock_guard lock(AssetMountMutex());
    detail::State().extractionRecord.clear();
    if (!ExistsOnDisk(kExtractionCacheFolder)) return;
    std::error_code ec;
    const std::uintmax_t removed = fs::remove_all(kExtractionCacheFolder, ec);
    if (ec)
        VYR_Log("Assets: extraction cache cleanup incomplete (%s)", ec.message().c_str());
    else
        VYR_Log("Assets: extraction cache removed (%llu entries)", static_cast<unsigned long long>(removed));
}

}  // namespace Assets

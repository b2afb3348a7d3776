/*
 * Serves asset bytes by path from mounted archives, then from loose files around those archives,
 * then from the plain disk path. MountAssetPack opens an archive, appends it to the mount list
 * and, the first time, installs PackReadHook, which answers file reads through ReadAsset.
 * ReadAsset normalises the path and hands it to LookupInMountedPacks, which tries the newest mount
 * first. The mounts, the extraction record and the hook flag share one State() guarded by
 * AssetMountMutex; the lookup does not lock, so its caller must hold the mutex.
 */
#include "platform/assets/asset_packs.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <type_traits>

#include "core/file_io.h"
#include "core/file_read_hook.h"
#include "core/log.h"
#include "platform/assets/asset_layer_state.h"
#include "platform/assets/asset_layer_testing.h"
#include "platform/assets/asset_paths.h"
#include "platform/assets/disk_files.h"
#include "platform/assets/extraction_cache.h"

namespace fs = std::filesystem;

static_assert(std::is_same_v<std::size_t, std::uint64_t>,
              "the pack read hook hands its size to the platform hook as is");

namespace Assets {

namespace detail {
AssetLayerState& State() {
    static AssetLayerState state;
    return state;
}
}  // namespace detail

namespace {

using detail::State;

bool IsPackIdByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Folders and other non-regular objects cannot be read as assets.
constexpr vh::core::FileReadOptions kAssetFile{.regularFileOnly = true};

// An exact miss gets one more try ignoring letter case.
std::optional<std::vector<std::uint8_t>> ReadDiskFile(const fs::path& file) {
    if (auto bytes = vh::core::ReadFileBytes(file, kAssetFile)) return bytes;
    // A file present under the exact spelling that could not be read is a failure, not a spelling
    // miss, so no file differing in case stands in for it.
    if (ExistsOnDisk(file)) return std::nullopt;
    if (auto match = FindIgnoringCase(file)) return vh::core::ReadFileBytes(*match, kAssetFile);
    return std::nullopt;
}

}  // namespace

std::mutex& AssetMountMutex() {
    static std::mutex mutex;
    return mutex;
}

// Joins the cleaned file name, size and write time, so rewriting the archive yields a new id. A
// missing "my pack.bin" gives "my_pack.bin_0_0", since both queries fail and fall back to 0.
std::string MakePackId(const fs::path& archivePath) {
    std::string name = archivePath.filename().string();
    for (char& c : name) {
        if (!IsPackIdByte(static_cast<unsigned char>(c))) c = '_';
    }
    if (name.empty()) name = "pack";

    // Opening an archive tolerates a different letter case, so size and time are taken from the
    // spelling found on disk; the path as given could make both read as 0.
    const fs::path onDisk = FindOnDisk(archivePath).value_or(archivePath);
    std::error_code ec;
    std::uintmax_t size = fs::file_size(onDisk, ec);
    if (ec) size = 0;
    // Only needs to change when the archive is rewritten: nanoseconds since
    // 1970 do (the file clock's own epoch would make them negative).
    const fs::file_time_type written = fs::last_write_time(onDisk, ec);
    const long long ticks = ec ? 0
                               : static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                            std::chrono::file_clock::to_sys(written).time_since_epoch())
                                                            .count());
    return name + "_" + std::to_string(size) + "_" + std::to_string(ticks);
}

// Gives the archive's folder as a prefix relative to the working directory, or empty for none.
// With working directory /game, "/game/assets/packs/a.vhads" gives "assets/packs", while
// "/data/a.vhads" gives "../data", which is refused.
std::string MakeVirtualRoot(std::string_view archivePath) {
    const fs::path folder = ContentPathToFsPath(archivePath).parent_path();
    if (folder.empty()) return {};
    std::string d = folder.string();

    const bool absolute = d[0] == '/' || (d.size() >= 2 && d[1] == ':');
    if (absolute) {
        std::error_code folderError;
        std::error_code cwdError;
        const fs::path canonicalFolder = fs::weakly_canonical(folder, folderError);
        const fs::path canonicalCwd = fs::weakly_canonical(fs::current_path(cwdError), cwdError);
        if (!folderError && !cwdError) {
            const fs::path relative = canonicalFolder.lexically_relative(canonicalCwd);
            if (!relative.empty()) d = relative.generic_string();
        }
    }
    d = AssetArchive::NormalizePath(d);
    if (d.empty()) return {};
    if (d.size() >= 3 && d.compare(0, 3, "../") == 0) return {};
    // The path is still absolute here when canonicalising failed or no relative form exists.
    if (d[0] == '/' || d[0] == '\\' || (d.size() >= 2 && d[1] == ':')) return {};
    return d;
}

bool MountAssetPack(std::string_view archivePath, std::string* error) {
    {
        // Archive paths are compared exactly as given; a repeat counts as success and leaves the
        // list and *error alone.
        std::lock_guard lock(AssetMountMutex());
        const auto& mounts = State().mounts;
        if (std::any_of(mounts.begin(), mounts.end(),
                        [&](const AssetMount& m) { return m.archivePath == archivePath; }))
            return true;
    }
    if (archivePath.empty()) {
        if (error) *error = "empty archive path";
        return false;
    }

    // Opened without the lock: verifying a large directory must not stall reads.
    std::string openError;
    std::optional<AssetArchive> archive = AssetArchive::Open(
        archivePath, &openError, {.verifyDirectoryCrc = true, .footerScanLimit = AssetArchive::kMountFooterScanLimit});
    if (!archive) {
        if (error) *error = std::move(openError);
        return false;
    }
    AssetMount mount{.archivePath = std::string(archivePath),
                     .packId = MakePackId(ContentPathToFsPath(archivePath)),
                     .virtualRoot = MakeVirtualRoot(archivePath),
                     .archive = std::move(*archive)};
    // Copied because the mount is moved into the list before the log line needs its root.
    const std::string virtualRoot = mount.virtualRoot;

    bool installedHook = false;
    {
        std::lock_guard lock(AssetMountMutex());
        // The mount goes in before the hook, under the same lock, so a read arriving through the
        // new hook waits and then finds it.
        State().mounts.push_back(std::move(mount));
        if (!State().hookInstalled) {
            // A cache left by an earlier run belongs to archives that may have
            // changed since; this run starts from an empty one.
            std::error_code ignored;
            if (ExistsOnDisk(kExtractionCacheFolder)) fs::remove_all(kExtractionCacheFolder, ignored);
            VYR_SetFileReadHook(&PackReadHook, &PackReadHookFree, nullptr);
            State().hookInstalled = true;
            installedHook = true;
        }
    }
    if (installedHook) VYR_Log("Assets: pack read hook installed");
    VYR_Log("Assets: mounted VHADS '%.*s'", static_cast<int>(archivePath.size()), archivePath.data());
    if (!virtualRoot.empty()) VYR_Log("Assets: mount base virtual root '%s'", virtualRoot.c_str());
    return true;
}

// For each mount, tries the path as given, then the path under its virtual root: with root
// "assets/packs", "ui/a.png" is followed by "assets/packs/ui/a.png". Each candidate is sought in
// the archive, then as a loose file, so a newer mount's loose file wins over an older archive's
// entry.
std::optional<PackedAsset> LookupInMountedPacks(std::string_view normalisedPath, std::string* error) {
    const std::string n(normalisedPath);
    const auto& mounts = State().mounts;
    for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount) {
        std::vector<std::string> candidates{n};
        if (!mount->virtualRoot.empty()) {
            std::string prefixed = AssetArchive::NormalizePath(mount->virtualRoot + "/" + n);
            // A root of "." normalises back to the same path, which need not be tried twice.
            if (!prefixed.empty() && prefixed != n) candidates.push_back(std::move(prefixed));
        }
        for (std::string& candidate : candidates) {
            // An empty result covers missing, tombstoned and unreadable entries alike; the search
            // then goes on to the loose file.
            std::optional<std::vector<std::uint8_t>> bytes = mount->archive.ReadEntry(candidate, nullptr);
            if (!bytes) bytes = ReadLooseFile(*mount, candidate);
            if (bytes)
                return PackedAsset{
                    .packId = mount->packId, .entryPath = std::move(candidate), .bytes = std::move(*bytes)};
        }
    }
    if (error) *error = "asset not found in mounted packs";
    return std::nullopt;
}

// For archive "assets/packs/a.vhads" and candidate "ui/b.png", tries "assets/packs/ui/b.png", then
// "assets/ui/b.png". An archive path without a folder has no places to search.
std::optional<std::vector<std::uint8_t>> ReadLooseFile(const AssetMount& mount, std::string_view candidate) {
    if (candidate.empty()) return std::nullopt;
    const fs::path folder = ContentPathToFsPath(mount.archivePath).parent_path();
    if (folder.empty()) return std::nullopt;
    const fs::path relative = ContentPathToFsPath(candidate);

    // From the archive's folder up to the root (or the first component of a
    // relative archive path); exact spellings first over the whole walk.
    std::vector<fs::path> places;
    for (fs::path current = folder; !current.empty(); current = current.parent_path()) {
        places.push_back(current / relative);
        // The parent of a root is the root itself, so without this break the walk would never end.
        if (current == current.root_path()) break;
    }
    for (const fs::path& place : places) {
        if (auto bytes = vh::core::ReadFileBytes(place, kAssetFile)) return bytes;
    }
    // Runs only after every exact spelling failed, so a near file in another case cannot hide an
    // exact match higher up.
    for (const fs::path& place : places) {
        if (ExistsOnDisk(place)) continue;
        if (auto match = FindIgnoringCase(place)) {
            if (auto bytes = vh::core::ReadFileBytes(*match, kAssetFile)) return bytes;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ReadAsset(std::string_view path, std::string* error) {
    if (path.empty()) {
        if (error) *error = "empty path";
        return std::nullopt;
    }
    {
        // The lock spans the whole pack lookup, including reading and inflating, and is released
        // before the disk fallback.
        std::lock_guard lock(AssetMountMutex());
        const std::string n = AssetArchive::NormalizePath(path);
        if (!n.empty()) {
            if (std::optional<PackedAsset> packed = LookupInMountedPacks(n, nullptr)) return std::move(packed->bytes);
        }
    }
    // Uses the path as passed, not the normalised one; a path of only blanks or slashes skips the
    // packs but still comes here.
    if (auto bytes = ReadDiskFile(ContentPathToFsPath(path))) return bytes;
    if (error) *error = "asset not found";
    return std::nullopt;
}

std::optional<std::string> ReadAssetBytes(std::string_view path, std::string* error) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadAsset(path, error);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Returns 1 with a malloc'ed buffer that PackReadHookFree must release, or 0 with both outputs
// untouched.
int PackReadHook(const char* path, void* /*userData*/, void** buffer, std::size_t* size) {
    if (!path || !*path || !buffer || !size) return 0;
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');

    std::optional<std::vector<std::uint8_t>> bytes = ReadAsset(p, nullptr);
    if (!bytes && p.size() >= 7) {
        // An absolute or longer path with an "assets/" folder in it: retry it as a
        // path relative to the working directory.
        const std::size_t at = p.find("assets/");
        // "/game/data/assets/ui/a.png" matches at 11 and is retried as "assets/ui/a.png"; a match
        // at 0 would only repeat the first attempt.
        if (at != std::string::npos && at != 0) bytes = ReadAsset(std::string_view(p).substr(at), nullptr);
    }
    if (!bytes) return 0;

    // malloc(0) may return null, which would look like a failure, so an empty asset gets one byte
    // and reports size 0.
    void* copy = std::malloc(std::max<std::size_t>(bytes->size(), 1));
    if (!copy) return 0;
    if (!bytes->empty()) std::memcpy(copy, bytes->data(), bytes->size());
    *buffer = copy;
    *size = bytes->size();
    return 1;
}

void PackReadHookFree(void* /*userData*/, void* buffer) { std::free(buffer); }

// The hook and its flag stay set, so a later mount neither reinstalls the hook nor empties the
// cache folder again. Until then ReadAsset goes straight to disk.
void UnmountAllAssetPacks() {
    std::lock_guard lock(AssetMountMutex());
    State().mounts.clear();
    State().extractionRecord.clear();
}

void ResetAssetLayerForTesting() {
    {
        std::lock_guard lock(AssetMountMutex());
        // Also clears hookInstalled, so the next mount installs the hook afresh.
        State() = {};
    }
    ClearBaseDirectory();
    VYR_SetFileReadHook(nullptr, nullptr, nullptr);
}

}  // namespace Assets

#pragma once
// Mounted asset packs: a process-wide table of open archives, newest last.
// Reads ask the packs newest first (each pack its entry, then a loose file
// beside its archive), then the loose file below the working directory. The
// first mount installs the engine file-read hook, so the platform's loaders
// see packed files too.
//
// One mutex (not recursive) guards the mount table and the extraction record;
// functions documented as "caller holds the mount mutex" take nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_archive.h"

struct AssetMount {
    std::string archivePath;  // exactly as passed to MountAssetPack
    std::string packId;       // names the pack's extraction folder
    std::string virtualRoot;  // empty, or the archive's folder relative to the working directory
    AssetArchive archive;
};

namespace Assets {

struct PackedAsset {
    std::string packId;     // of the pack that answered
    std::string entryPath;  // the candidate under which it answered
    std::vector<std::uint8_t> bytes;
};

// True when the archive is mounted afterwards (also when it already was);
// false with a message in *error otherwise.
[[nodiscard]] bool MountAssetPack(std::string_view archivePath, std::string* error);

// Packs first, newest first, then the loose file by the path as passed.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadAsset(std::string_view path, std::string* error);
[[nodiscard]] std::optional<std::string> ReadAssetBytes(std::string_view path, std::string* error);

// Caller holds the mount mutex; normalisedPath comes from AssetArchive::NormalizePath.
[[nodiscard]] std::optional<PackedAsset> LookupInMountedPacks(std::string_view normalisedPath, std::string* error);

// Caller holds the mount mutex. A loose file that stands in for the mount's
// entry: candidate below the archive's folder or any folder above it.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadLooseFile(const AssetMount& mount,
                                                                     std::string_view candidate);

// Sanitised file name, size and last-write time: a rewritten archive gets a
// new id and so a new extraction folder.
[[nodiscard]] std::string MakePackId(const std::filesystem::path& archivePath);
// The archive's folder relative to the working directory, "/"-separated; empty
// when the archive lies outside it or is named without a folder.
[[nodiscard]] std::string MakeVirtualRoot(std::string_view archivePath);

// The engine file-read hook's callbacks (buffers from std::malloc).
int PackReadHook(const char* path, void* userData, void** buffer, std::size_t* size);
void PackReadHookFree(void* userData, void* buffer);

// Drops every mount and the extraction record; the hook stays installed and
// keeps answering from loose files.
void UnmountAllAssetPacks();

// The lock behind the mount table and the extraction record.
std::mutex& AssetMountMutex();

}  // namespace Assets

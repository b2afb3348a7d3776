#pragma once
// Level asset references as authors write them (relative to the META
// document, under an "assets" or "vhassets" root, with "\" or "/", or as bare
// names from an import tool) turned into files that exist, plus the texture
// candidate names tried for one reference.
//
// "\" in a reference is a separator. Existence tests go through the asset
// layer's lookup, so a reference may differ in letter case from the disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The first existing file or folder for reference (see the .cpp for the
// order); nothing when none exists. useFallbacks adds the import folders and
// Assets::ResolvePath after the base-relative steps. base is the META
// document's path (its folder is searched), may be empty.
[[nodiscard]] std::optional<std::filesystem::path> ResolveBspAssetPath(const std::filesystem::path& base,
                                                                       std::string_view reference, bool useFallbacks);

// A reference inside a material sidecar, relative to the sidecar's folder;
// "vhads://" references come back untouched. Always '/'-separated; empty for
// an empty reference; the best guess when nothing exists.
[[nodiscard]] std::string ResolveMaterialReference(const std::filesystem::path& sidecarPath, std::string_view raw);

// Whether a file or folder exists at path, through the asset layer's lookup
// (so letter case may differ); false for an empty path.
[[nodiscard]] bool BspAssetExists(const std::filesystem::path& path);

// Every '\' turned into '/'.
[[nodiscard]] std::string NormalizeSlashes(std::string text);

// The engine mesh that stands for a source model: ".gltf"/".glb" replaced by
// ".vhmesh", ".vhmesh" appended to a name without extension, others as is.
[[nodiscard]] std::filesystem::path MeshPathFromSourceModel(std::string_view reference);

// The ordered, duplicate-free file names tried for a texture reference:
// itself, the name without its quality suffix, its "_src" form, its ".vhtex"
// form and the map-kind folder form. '/'-separated.
[[nodiscard]] std::vector<std::string> BuildTextureCandidates(std::string_view raw);

// A path from level content as it lies on disk: "\" separates folders and
// letter case is matched once when the spelling as written is missing.
// Nothing for an empty path or one that does not exist.
[[nodiscard]] std::optional<std::filesystem::path> FindContentPath(const std::filesystem::path& path);

// Empty for an empty path; the path (as found on disk) when it exists; else
// Assets::ResolvePath's answer when that exists; else empty.
[[nodiscard]] std::filesystem::path ResolveExistingPath(const std::filesystem::path& path);

// The whole file; empty when the path is empty, missing, not a readable
// regular file, empty, or the read fails.
[[nodiscard]] std::vector<uint8_t> ReadFileBytesIfExists(const std::filesystem::path& path);

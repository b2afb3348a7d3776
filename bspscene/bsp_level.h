#pragma once
// BspLevel: one loaded level file with its sidecars (META document,
// navigation graph, sectors) and its collision tree, as the scene and the
// `bsp` script module hold it.
//
// A level is opened by its ".vhbsp" path or through a selected ".json" level
// document whose "vhbsp" names the level file (that document is then the
// level's META document). Missing or broken sidecars never fail the load:
// they are logged and left empty. `view` points into `bytes`, so a level is
// moved, never copied.
//
// Paths from level content may be written with "\" and in another letter
// case than on disk: every existence test and open goes through the asset
// layer's lookup (the spelling as written, then one case-insensitive match).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bspscene/bsp_collision_bvh.h"
#include "bspscene/bsp_level_file.h"
#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_sectors.h"
#include "core/vec3.h"

struct BspLevel {
    std::filesystem::path path;  // the level file read (or to be read); empty before a load
    std::optional<std::filesystem::path> metaPath;
    std::optional<std::filesystem::path> navPath;
    std::optional<std::filesystem::path> sectorsPath;
    std::vector<uint8_t> bytes;  // the whole level file
    BspLevelView view;           // into bytes
    std::optional<BspSceneMeta> meta;
    std::optional<BspNavSidecar> nav;  // only when bound to this level file
    std::optional<BspSectorsSidecar> sectors;
    BspCollisionBvh bvh;  // root -1 until RebuildCollisionBvh

    BspLevel() = default;
    BspLevel(BspLevel&&) = default;
    BspLevel& operator=(BspLevel&&) = default;
    BspLevel(const BspLevel&) = delete;
    BspLevel& operator=(const BspLevel&) = delete;

    // Resets, reads and validates the level file, then probes the sidecars.
    // True when the level file was read and parsed, whatever the sidecars
    // gave. *error (when given) receives the failure's text; after a success
    // it may still hold the last sidecar's failure.
    bool LoadFromFile(const std::filesystem::path& levelPath, std::string* error = nullptr);

    // Back to empty: every member cleared (the buffers keep their capacity),
    // view invalid, root -1.
    void Reset();

    // Rebuilds the tree from view; false (and no tree) when no level is loaded.
    bool RebuildCollisionBvh(BvhBuildParams params);

    // The stored normal of the face's plane, or fallback when the face or its
    // plane is not in the level.
    [[nodiscard]] Vec3 GetFaceNormal(uint32_t faceIndex, Vec3 fallback) const;

    // The pos of the first META entity of type 1, offsets not applied.
    [[nodiscard]] std::optional<Vec3> FindPlayerStart() const;

    bool ProbeMetaSidecar(std::string* error = nullptr);
    bool ProbeNavSidecar(std::string* error = nullptr);
    bool ProbeSectorsSidecar(std::string* error = nullptr);

    // Parses one navigation sidecar and binds it when its stored level CRC is
    // 0 (any level) or levelCrc32.
    bool LoadNavSidecar(std::span<const uint8_t> sidecar, const std::filesystem::path& sidecarPath, uint32_t levelCrc32,
                        std::string* error = nullptr);
};

// Reads one sectors candidate into level.sectors and sets level.sectorsPath.
// False with error untouched when the file is missing or empty (the caller
// tries its next candidate); false with a message when it exists but is
// broken, leaving the level's sectors as they were.
bool ParseSectorsSidecar(BspLevel& level, const std::filesystem::path& candidate, std::string& error);

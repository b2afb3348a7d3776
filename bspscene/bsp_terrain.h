#pragma once
// Terrain of a level: a JSON manifest ("VHTERRAIN_META1") listing square
// chunks on a grid, an optional heights sidecar giving chunks a square grid of
// samples, and the mesh of one chunk as the renderer draws it. Nothing here
// writes terrain files.
//
// Both files are outside input. Values of the wrong JSON kind for a key the
// reader converts (a string for "worldSizeMeters", a number for
// "collisionEnabled", a non-string "format") fail the manifest with the JSON
// reader's message; in the heights sidecar they count as a broken sidecar, and
// the chunks are then flat. Grid ids and resolutions saturate to 32 bits.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_world_geometry.h"
#include "core/vec3.h"

struct VYR_Texture;

// One manifest chunk, sizes already multiplied by the entity scale.
struct TerrainChunk {
    int32_t gx = 0;  // grid column: x from gx * s to (gx + 1) * s, s = max(worldSize, 0.25)
    int32_t gz = 0;  // grid row along the second horizontal axis (z when Y is up, y when Z is up)
    float worldSize = 64.0f;
    float heightScale = 1.0f;
    bool collisionEnabled = true;
    bool hasHeightRange = false;  // minHeight and maxHeight came from samples
    float minHeight = 0.0f;       // lowest sample times heightScale
    float maxHeight = 0.0f;
    int32_t resolution = 0;      // samples per row and column; 0 without heights
    std::vector<float> heights;  // raw samples, row by row
    std::string albedoPath;      // empty when none
    std::string normalPath;
};

struct TerrainHeightsEntry {
    int32_t resolution = 0;
    std::vector<float> samples;
};

// Keyed by MakeGridKey(id x, id y).
using TerrainHeightsMap = std::unordered_map<std::string, TerrainHeightsEntry>;

// A drawable chunk; the textures belong to the scene's terrain texture cache.
struct TerrainRenderChunk {
    VYR_Texture* albedoTexture = nullptr;
    VYR_Texture* normalTexture = nullptr;
    std::vector<BspWorldVertexNT> vertices;
    std::vector<uint32_t> indices;
    Vec3 boundsMin{};
    Vec3 boundsMax{};
};

// Empties chunks and *error, then reads the manifest and its heights sidecar.
// On failure *error says why and chunks holds what was read so far.
[[nodiscard]] bool LoadTerrainManifest(const std::filesystem::path& manifestPath, float entityScale,
                                       std::vector<TerrainChunk>& chunks, std::string* error = nullptr);

// The heights sidecar of a manifest: "<manifest without .json>.vhterrain.heights.json",
// then "__editor/heights.json" beside it. No sidecar succeeds with an empty map.
[[nodiscard]] bool LoadTerrainHeights(const std::filesystem::path& manifestPath, TerrainHeightsMap& heights,
                                      std::string* error = nullptr);

// The chunk as a height grid (resolution above 1 with exactly resolution^2
// samples) or as a flat quad, placed at origin. The texture repeats every 8
// world units on a grid. True when the output has vertices and indices.
bool BuildTerrainChunkMesh(const TerrainChunk& chunk, bool zUp, Vec3 origin, TerrainRenderChunk& out);

// The invisible collision box prop of one chunk, placed at origin: the chunk's
// square (at least 0.25 half wide) and its height range (at least 0.5 half
// high; the height scale stands in without a range). The box stands for the
// chunk in the prop list; what rays meet is the chunk's surface below.
[[nodiscard]] BspMetaEntity MakeTerrainCollisionProp(const TerrainChunk& chunk, bool zUp, Vec3 origin);

// The source of a terrain chunk's box prop, made by the scene load.
inline constexpr const char* kTerrainPropSource = "runtime_terrain";

// The ground of one collidable chunk as rays meet it: the triangles its mesh
// is drawn from (the height grid, or the flat quad), kept as the grid's
// heights. Both sides of the surface stop a ray.
struct TerrainSurface {
    bool zUp = false;
    Vec3 origin{};    // the terrain origin
    float x0 = 0.0f;  // the chunk's first corner along x and the second axis, before origin
    float r0 = 0.0f;
    float spacing = 0.0f;        // between neighbouring samples
    uint32_t resolution = 2;     // samples per row and column
    std::vector<float> heights;  // resolution^2 heights above origin, row by row
    Vec3 boundsMin{};            // a box around every triangle, for a quick reject
    Vec3 boundsMax{};
};

[[nodiscard]] TerrainSurface MakeTerrainSurface(const TerrainChunk& chunk, bool zUp, Vec3 origin);

struct TerrainRayHit {
    bool hit = false;
    float distance = 0.0f;
    Vec3 normal{};  // of the triangle, on the side above the ground
};

// The nearest triangle of the surface the ray meets farther than 1e-4 and
// no farther than maxDistance (in units of the direction's length). Only the
// cells under the ray's path are tested.
[[nodiscard]] TerrainRayHit RaycastTerrainSurface(const TerrainSurface& surface, Vec3 origin, Vec3 direction,
                                                  float maxDistance);

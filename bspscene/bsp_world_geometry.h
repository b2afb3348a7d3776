#pragma once
// The world geometry a scene builds from its level at load, step by step in
// the order the load runs them: the face-to-sector lookup, the two vertex
// lists and the index list, the sector light, smooth normals with tangents,
// the world box with its vertical axis, the collision tree and the triangles
// grouped by material. Out-of-range numbers in the level or its sectors
// sidecar are skipped one by one; a missing table skips its step.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "bspscene/bsp_level_file.h"
#include "bspscene/bsp_sectors.h"
#include "core/vec3.h"

struct BspLevel;

// The vertex layout of the plain world draw.
struct BspWorldVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float u = 0.0f, v = 0.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

// The vertex layout of the lit world draw; tw is the tangent's handedness.
struct BspWorldVertexNT {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 1.0f, nz = 0.0f;
    float tx = 1.0f, ty = 0.0f, tz = 0.0f, tw = 1.0f;
    float u = 0.0f, v = 0.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

struct BspWorldBatch {
    uint32_t materialId = 0;
    std::vector<uint32_t> indices;  // the index ranges of its faces, in face order
};

// The box of the world with what is derived from it.
struct BspWorldBox {
    Vec3 min{};
    Vec3 max{};
    Vec3 center{};
    float radius = 10.0f;
    bool zUp = false;
};

// -1 per face, then each mapping's faces set to its sector (later mappings
// win); sectorsById keyed by id, a later definition replacing an earlier one.
void BuildFaceSectorLookup(const BspLevelView& view, const std::optional<BspSectorsSidecar>& sectors,
                           std::vector<int32_t>& faceSectorIds, std::unordered_map<int32_t, BspSectorDef>& sectorsById);

// One vertex of each layout per level vertex, colours in 0..1, and a copy of
// the index table.
void BuildWorldBuffers(const BspLevelView& view, std::vector<BspWorldVertex>& vertices,
                       std::vector<BspWorldVertexNT>& verticesNT, std::vector<uint32_t>& indices);

// Darkens each vertex to the lowest light level (clamped to 0..1) of the
// sectors whose faces use it; alpha is kept.
void ApplySectorLight(const BspLevelView& view, const std::optional<BspSectorsSidecar>& sectors,
                      const std::unordered_map<int32_t, BspSectorDef>& sectorsById,
                      std::vector<BspWorldVertex>& vertices, std::vector<BspWorldVertexNT>& verticesNT);

// Smooth normals from the face planes and tangents from the texture
// coordinates, with the handedness in tw.
void BuildWorldNormals(const BspLevelView& view, const std::vector<uint32_t>& indices,
                       std::vector<BspWorldVertexNT>& verticesNT);

// The box around every vertex and every leaf box; nothing when the view is
// invalid or has neither.
[[nodiscard]] std::optional<BspWorldBox> ComputeWorldBox(const BspLevelView& view,
                                                         const std::vector<BspWorldVertex>& vertices);

// The collision tree: tree leaves of up to 8 level leaves, leaves without
// faces left out.
bool BuildWorldCollisionTree(BspLevel& level);

// The triangles grouped by material id, ascending.
[[nodiscard]] std::vector<BspWorldBatch> BuildWorldBatches(const BspLevelView& view);

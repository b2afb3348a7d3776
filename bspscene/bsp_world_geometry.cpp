/*
 * Builds the draw buffers and lookups of a level from its view, through free functions that share
 * nothing but the containers the caller passes along. BuildWorldBuffers has to run before the
 * steps that edit its output: ApplySectorLight darkens the colours, BuildWorldNormals fills in
 * normals and tangents. ApplySectorLight also needs the sector map from BuildFaceSectorLookup.
 * Steps that walk faces first check each face's index range against the index table and pass over
 * the face when it does not fit.
 */
#include "bspscene/bsp_world_geometry.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/profiler.h"
#include "bspscene/bsp_level.h"
#include "core/vec3_math.h"

namespace {

// The face's index range when it lies within the index table. The sum is
// taken in 64 bits so that crafted counts cannot wrap into range.
bool FaceRangeInside(const BspFace& face, const BspLevelView& view) {
    // A firstIndex of 4294967295 with 2 indices sums to 4294967297 and is refused; in 32 bits it
    // would wrap to 1 and pass. A range ending exactly at indexCount is inside.
    return static_cast<uint64_t>(face.firstIndex) + face.indexCount <= view.indexCount;
}

// The faces a mapping covers, clipped to the face table; empty when it starts
// beyond it.
std::pair<uint32_t, uint32_t> MappedFaces(const BspSectorObjectMapping& mapping, uint32_t faceCount) {
    if (mapping.firstFace >= faceCount) return {0, 0};
    // The end is exclusive. With 100 faces, a mapping of 20 faces from 90 gives min(110, 100), so
    // the pair is {90, 100}.
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(mapping.firstFace) + mapping.numFaces, faceCount);
    return {mapping.firstFace, static_cast<uint32_t>(end)};
}

using vh::core::Add;
using vh::core::Cross;
using vh::core::Dot;
using vh::core::Scale;
using vh::core::Sub;

// Unit length, or zero when the squared length is 1e-12 or less.
Vec3 Normalise(Vec3 v) {
    const float lengthSq = Dot(v, v);
    // The negated comparison also sends a NaN length to zero. Callers recognise a failed result by
    // its zero squared length.
    if (!(lengthSq > 1e-12f)) return {};
    return Scale(v, 1.0f / std::sqrt(lengthSq));
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

void BuildFaceSectorLookup(const BspLevelView& view, const std::optional<BspSectorsSidecar>& sectors,
                           std::vector<int32_t>& faceSectorIds,
                           std::unordered_map<int32_t, BspSectorDef>& sectorsById) {
    faceSectorIds.clear();
    sectorsById.clear();
    // Done before the sidecar check, so a level without sectors still gets one -1 per face. An
    // invalid view leaves the table empty, and every mapping below then clips to nothing.
    if (view.valid && view.faceCount > 0) faceSectorIds.assign(view.faceCount, -1);
    if (!sectors) return;
    for (const BspSectorDef& sector : sectors->sectors) sectorsById.insert_or_assign(sector.id, sector);
    const auto faceCount = static_cast<uint32_t>(faceSectorIds.size());
    for (const BspSectorObjectMapping& mapping : sectors->objectMappings) {
        // A negative id would look like the "no sector" mark and could erase what an earlier
        // mapping set.
        if (mapping.numFaces == 0 || mapping.sectorId < 0) continue;
        const auto [first, end] = MappedFaces(mapping, faceCount);
        // The id is not checked against sectorsById, so a face can carry an id that has no
        // definition.
        for (uint32_t f = first; f < end; ++f) faceSectorIds[f] = mapping.sectorId;
    }
}

void BuildWorldBuffers(const BspLevelView& view, std::vector<BspWorldVertex>& vertices,
                       std::vector<BspWorldVertexNT>& verticesNT, std::vector<uint32_t>& indices) {
    ProfileScope scope("BspScene.Load.BuildWorldBuffers");
    vertices.clear();
    verticesNT.clear();
    indices.clear();
    // The lists are already cleared here, and the light and normal steps return early on empty
    // lists.
    if (!view.valid) return;
    vertices.reserve(view.vertexCount);
    verticesNT.reserve(view.vertexCount);
    for (uint32_t i = 0; i < view.vertexCount; ++i) {
        const BspVertex in = view.VertexAt(i);
        BspWorldVertex v;
        v.x = in.position.x;
        v.y = in.position.y;
        v.z = in.position.z;
        v.u = in.u;
        v.v = in.v;
        v.r = in.color[0] / 255.0f;
        v.g = in.color[1] / 255.0f;
        v.b = in.color[2] / 255.0f;
        v.a = in.color[3] / 255.0f;
        vertices.push_back(v);
        // Normal and tangent keep the struct's defaults until BuildWorldNormals runs. Entry i of
        // both lists is the same level vertex, which ApplySectorLight relies on.
        BspWorldVertexNT nt;
        nt.x = v.x;
        nt.y = v.y;
        nt.z = v.z;
        nt.u = v.u;
        nt.v = v.v;
        nt.r = v.r;
        nt.g = v.g;
        nt.b = v.b;
        nt.a = v.a;
        verticesNT.push_back(nt);
    }
    indices.reserve(view.indexCount);
    // Values are copied unchecked, so code that reaches vertices through this list tests the range
    // itself, as BuildWorldNormals does.
    for (uint32_t i = 0; i < view.indexCount; ++i) indices.push_back(view.IndexAt(i));
}

void ApplySectorLight(const BspLevelView& view, const std::optional<BspSectorsSidecar>& sectors,
                      const std::unordered_map<int32_t, BspSectorDef>& sectorsById,
                      std::vector<BspWorldVertex>& vertices, std::vector<BspWorldVertexNT>& verticesNT) {
    if (vertices.empty() || !sectors || !view.valid || view.faceCount == 0 || view.indexCount == 0) return;
    // The lowest level is gathered per vertex first and multiplied in once at the end. A vertex
    // shared by sectors at 0.8 and 0.5 is scaled by 0.5, not by 0.4, and red 0.6 becomes 0.3.
    std::vector<float> factor(vertices.size(), 1.0f);
    for (const BspSectorObjectMapping& mapping : sectors->objectMappings) {
        if (mapping.numFaces == 0) continue;
        // An unknown sector or a non-finite level counts as full light, which leaves the minimum
        // below unchanged.
        float level = 1.0f;
        if (const auto it = sectorsById.find(mapping.sectorId);
            it != sectorsById.end() && std::isfinite(it->second.lightLevel))
            level = it->second.lightLevel;
        level = Clamp01(level);
        const auto [first, end] = MappedFaces(mapping, view.faceCount);
        for (uint32_t f = first; f < end; ++f) {
            const BspFace face = view.FaceAt(f);
            if (face.indexCount == 0 || !FaceRangeInside(face, view)) continue;
            for (uint32_t k = 0; k < face.indexCount; ++k) {
                const uint32_t vi = view.IndexAt(static_cast<std::size_t>(face.firstIndex) + k);
                if (vi < factor.size()) factor[vi] = std::min(factor[vi], level);
            }
        }
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const float f = Clamp01(factor[i]);
        BspWorldVertex& v = vertices[i];
        // The colour is scaled in place, so a second run would darken it again.
        v.r = Clamp01(v.r * f);
        v.g = Clamp01(v.g * f);
        v.b = Clamp01(v.b * f);
        // Copying the result, not scaling again, keeps both lists equal.
        if (i < verticesNT.size()) {
            verticesNT[i].r = v.r;
            verticesNT[i].g = v.g;
            verticesNT[i].b = v.b;
        }
    }
}

void BuildWorldNormals(const BspLevelView& view, const std::vector<uint32_t>& indices,
                       std::vector<BspWorldVertexNT>& verticesNT) {
    ProfileScope scope("BspScene.Load.BuildWorldNormals");
    if (verticesNT.empty() || !view.valid || view.planeCount == 0 || view.faceCount == 0 || view.indexCount == 0 ||
        view.vertexCount == 0)
        return;
    const std::size_t count = std::min<std::size_t>(verticesNT.size(), view.vertexCount);
    std::vector<Vec3> sumN(count), sumT(count), sumB(count);

    for (uint32_t f = 0; f < view.faceCount; ++f) {
        const BspFace face = view.FaceAt(f);
        if (face.planeIndex >= view.planeCount) continue;
        // Unit length first, so the stored length of a plane's normal does not change its weight.
        const Vec3 n = Normalise(view.PlaneAt(face.planeIndex).normal);
        if (!(Dot(n, n) > 1e-12f) || !FaceRangeInside(face, view)) continue;
        for (uint32_t k = 0; k < face.indexCount; ++k) {
            const uint32_t vi = view.IndexAt(static_cast<std::size_t>(face.firstIndex) + k);
            // The normal is added once per index, so a corner used by two triangles of a face
            // weighs twice. One use each by faces with normals (1,0,0) and (0,1,0) averages to
            // about (0.707, 0.707, 0).
            if (vi < count) sumN[vi] = Add(sumN[vi], n);
        }
    }

    for (std::size_t k = 0; k + 2 < indices.size(); k += 3) {
        const uint32_t i0 = indices[k], i1 = indices[k + 1], i2 = indices[k + 2];
        if (i0 >= count || i1 >= count || i2 >= count) continue;
        const BspVertex v0 = view.VertexAt(i0), v1 = view.VertexAt(i1), v2 = view.VertexAt(i2);
        const Vec3 e1 = Sub(v1.position, v0.position);
        const Vec3 e2 = Sub(v2.position, v0.position);
        const float du1 = v1.u - v0.u, dv1 = v1.v - v0.v;
        const float du2 = v2.u - v0.u, dv2 = v2.v - v0.v;
        const float d = du1 * dv2 - du2 * dv1;
        // The determinant is near zero when the texture coordinates of the corners coincide or lie
        // on a line. Such a triangle has no tangent direction, and dividing would blow up.
        if (!(std::fabs(d) > 1e-12f)) continue;
        const float r = 1.0f / d;
        // Solves e1 = du1*t + dv1*b and e2 = du2*t + dv2*b. With e1 = (2,0,0) at uv step (1,0) and
        // e2 = (0,0,2) at (0,1), d is 1, t is (2,0,0) and b is (0,0,2).
        const Vec3 t = Scale(Sub(Scale(e1, dv2), Scale(e2, dv1)), r);
        const Vec3 b = Scale(Sub(Scale(e2, du1), Scale(e1, du2)), r);
        for (const uint32_t vi : {i0, i1, i2}) {
            sumT[vi] = Add(sumT[vi], t);
            sumB[vi] = Add(sumB[vi], b);
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        Vec3 n = Normalise(sumN[i]);
        // Vertices without a usable face, or whose face normals cancel out, point along +Y.
        if (!(Dot(n, n) > 1e-12f)) n = {0.0f, 1.0f, 0.0f};
        // Removing the part along n makes the tangent perpendicular to the normal.
        Vec3 t = Normalise(Sub(sumT[i], Scale(n, Dot(n, sumT[i]))));
        if (!(Dot(t, t) > 1e-12f)) {
            // The helper axis must not be nearly parallel to n, or the cross product would vanish.
            // For n = (0,1,0) it is the x axis and the tangent becomes (0,0,1).
            const Vec3 a = std::fabs(n.y) < 0.9f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
            t = Normalise(Cross(a, n));
        }
        BspWorldVertexNT& out = verticesNT[i];
        out.nx = n.x;
        out.ny = n.y;
        out.nz = n.z;
        out.tx = t.x;
        out.ty = t.y;
        out.tz = t.z;
        // The sign tells mirrored texture mapping apart. With n = (0,1,0), t = (1,0,0) and summed
        // b = (0,0,2), Cross(n, t) is (0,0,-1), the dot is -2 and tw is -1. A zero sum gives 1.
        out.tw = Dot(Cross(n, t), sumB[i]) < 0.0f ? -1.0f : 1.0f;
    }
}

std::optional<BspWorldBox> ComputeWorldBox(const BspLevelView& view, const std::vector<BspWorldVertex>& vertices) {
    if (!view.valid) return std::nullopt;
    bool any = false;
    Vec3 lo{}, hi{};
    const auto grow = [&](Vec3 p) {
        // The first point sets both corners; growing from the zero defaults would pull the origin
        // into every box.
        if (!any) {
            lo = hi = p;
            any = true;
            return;
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    };
    for (const BspWorldVertex& v : vertices) grow({v.x, v.y, v.z});
    for (uint32_t i = 0; i < view.leafCount; ++i) {
        const BspLeaf leaf = view.LeafAt(i);
        grow(leaf.boundsMin);
        grow(leaf.boundsMax);
    }
    if (!any) return std::nullopt;
    BspWorldBox box;
    box.min = lo;
    box.max = hi;
    box.center = Scale(Add(lo, hi), 0.5f);
    const Vec3 extent{std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y), std::fabs(hi.z - lo.z)};
    // Half the longest side, not half the diagonal, and at least 1. Extents of 200, 100 and 40
    // give 100.
    box.radius = std::max({extent.x * 0.5f, extent.y * 0.5f, extent.z * 0.5f, 1.0f});
    // Z counts as up only when it is strictly the shortest side; a cube stays Y up.
    box.zUp = extent.y > extent.z && extent.x > extent.z;
    return box;
}

bool BuildWorldCollisionTree(BspLevel& level) {
    ProfileScope scope("BspScene.Load.BuildRaycastAccel");
    BvhBuildParams params;
    params.maxLeafSize = 8;
    params.onlyLeavesWithFaces = true;
    return level.RebuildCollisionBvh(params);
}

std::vector<BspWorldBatch> BuildWorldBatches(const BspLevelView& view) {
    std::map<uint32_t, std::vector<uint32_t>> byMaterial;
    if (view.valid) {
        for (uint32_t f = 0; f < view.faceCount; ++f) {
            const BspFace face = view.FaceAt(f);
            if (!FaceRangeInside(face, view)) continue;
            // The entry is made before the indices are read, so a material whose faces have no
            // indices still yields an empty batch.
            std::vector<uint32_t>& list = byMaterial[face.materialIndex];
            for (uint32_t k = 0; k < face.indexCount; ++k)
                list.push_back(view.IndexAt(static_cast<std::size_t>(face.firstIndex) + k));
        }
    }
    std::vector<BspWorldBatch> batches;
    batches.reserve(byMaterial.size());
    // The binding is non-const so that each list is moved out of the map, not copied.
    for (auto& [material, indices] : byMaterial) batches.push_back({material, std::move(indices)});
    return batches;
}

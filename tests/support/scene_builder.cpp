/*
 * Fills BspScene objects in memory with small, known geometry. The box room goes the long way:
 * SetSceneLevel serialises its file, parses it back and derives the batches from the parsed view.
 * Props, terrain and nested rooms are pushed straight into the scene's lists, several of which run
 * in parallel and must grow together. AddPropBatch has to come before AddBoxProp, which takes the
 * index it returns.
 */
#include "tests/support/scene_builder.h"

#include <algorithm>
#include <sstream>

#include "bspscene/bsp_world_geometry.h"

namespace VantaHollow::Testing {

namespace {

// One quad face: 4 vertices and 6 indices appended.
void AddQuadFace(Bsp1File& f, Vec3 a, Vec3 b, Vec3 c, Vec3 d, uint32_t material) {
    // Both counts are taken before anything is appended, so the indices refer to the whole file's
    // vertex list: the third quad has base 8 and first 12 and adds 8, 9, 10, 8, 10, 11.
    const uint32_t base = static_cast<uint32_t>(f.vertices.size());
    const uint32_t first = static_cast<uint32_t>(f.indices.size());
    for (const Vec3& p : {a, b, c, d}) f.vertices.push_back({.position = p});
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) f.indices.push_back(base + i);
    f.faces.push_back({material, first, 6, 0});
}

BspLeafRecord LeafAround(const Bsp1File& f, uint32_t face) {
    const BspFaceRecord& fr = f.faces[face];
    // The inverted box lets the first corner set every bound. No margin is added, so the leaf of
    // an axis-aligned quad is flat: the floor's has no height.
    Vec3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
    for (uint32_t i = fr.firstIndex; i < fr.firstIndex + fr.indexCount; ++i) {
        const Vec3 p = f.vertices[f.indices[i]].position;
        mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
        mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
    }
    return {mn, mx, face, 1};
}

// A child of 0 or more is a node index; a negative one is leaf -1 - child, so -1 is leaf 0 and -3
// is leaf 2. ids must name every leaf below the node, because the box is made from them alone.
BspNodeRecord NodeOver(const std::vector<BspLeafRecord>& leaves, std::initializer_list<uint32_t> ids, int32_t front,
                       int32_t back) {
    Vec3 mn{1e30f, 1e30f, 1e30f}, mx{-1e30f, -1e30f, -1e30f};
    for (uint32_t i : ids) {
        const auto& l = leaves[i];
        mn = {std::min(mn.x, l.boundsMin.x), std::min(mn.y, l.boundsMin.y), std::min(mn.z, l.boundsMin.z)};
        mx = {std::max(mx.x, l.boundsMax.x), std::max(mx.y, l.boundsMax.y), std::max(mx.z, l.boundsMax.z)};
    }
    return {0, front, back, mn, mx};
}

}  // namespace

bool SetSceneLevel(BspScene& scene, const Bsp1File& file) {
    scene.level.bytes = file.Build();
    std::ostringstream errors;
    // Parsed from the bytes the scene holds, not from a temporary, so the view may refer to them.
    // On failure the bytes and view are already replaced, while the indices and batches keep their
    // former values.
    scene.level.view = ParseBsp1(scene.level.bytes, errors);
    if (!scene.level.view.valid) return false;
    scene.worldIndices = file.indices;
    scene.worldBatches = BuildWorldBatches(scene.level.view);
    return true;
}

Bsp1File BoxRoomFile(float h, float height) {
    Bsp1File f = Bsp1File::Empty();
    f.planes = {{{0, 1, 0}, 0}};
    // All five quads are wound to face into the room. For the floor, (b - a) x (c - a) is (0, 0,
    // 2h) x (2h, 0, 2h) = (0, 4h * h, 0), which points up.
    AddQuadFace(f, {-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}, 1);
    AddQuadFace(f, {h, 0, -h}, {h, 0, h}, {h, height, h}, {h, height, -h}, 2);
    AddQuadFace(f, {-h, 0, h}, {-h, 0, -h}, {-h, height, -h}, {-h, height, h}, 2);
    AddQuadFace(f, {h, 0, h}, {-h, 0, h}, {-h, height, h}, {h, height, h}, 2);
    AddQuadFace(f, {-h, 0, -h}, {h, 0, -h}, {h, height, -h}, {-h, height, -h}, 2);
    for (uint32_t i = 0; i < 5; ++i) f.leaves.push_back(LeafAround(f, i));
    // The nodes come last, since NodeOver reads the leaves, which LeafAround made from the faces.
    f.nodes = {NodeOver(f.leaves, {0, 1, 2, 3, 4}, 1, 2), NodeOver(f.leaves, {0, 1}, -1, -2),
               NodeOver(f.leaves, {2, 3, 4}, -3, 3), NodeOver(f.leaves, {3, 4}, -4, -5)};
    return f;
}

void BuildBoxRoom(BspScene& scene, float half, float height) {
    SetSceneLevel(scene, BoxRoomFile(half, height));
    scene.worldMin = {-half, 0, -half};
    scene.worldMax = {half, height, half};
    scene.worldCenter = {0, height * 0.5f, 0};
}

uint32_t AddPropBatch(BspScene& scene, VYR_Texture* texture, bool plainVertices, bool ntVertices) {
    PropDrawGroup g;
    g.texture = texture;
    // Vertex lists grow with the props; the flags say which layouts the batch keeps.
    if (plainVertices) g.vertices.reserve(8);
    if (ntVertices) g.verticesNT.reserve(8);
    // Moved, not copied: the reserved capacity is what AddBoxProp reads as the layout flag, and a
    // copied vector need not keep it.
    scene.propDrawGroups.push_back(std::move(g));
    scene.propDrawItems.emplace_back();
    return static_cast<uint32_t>(scene.propDrawGroups.size() - 1);
}

uint32_t AddBoxProp(BspScene& scene, uint32_t batch, Vec3 min, Vec3 max, const std::string& kind, bool withCollider) {
    BspMetaEntity prop;
    prop.kind = kind;
    prop.assetPath = "props/box.vhmesh";
    // The origin is the middle of the box's bottom face: a box from (0, 0, 0) to (2, 4, 2) is
    // placed at (1, 0, 1).
    prop.pos = {(min.x + max.x) * 0.5f, min.y, (min.z + max.z) * 0.5f};
    const uint32_t propIndex = static_cast<uint32_t>(scene.props.size());
    scene.props.push_back(prop);
    scene.propEntityIndex.push_back(-1);
    // A prop without a collider keeps -1, which is still pushed to propColliderIndex so that list
    // has one entry per prop.
    int32_t collider = -1;
    if (withCollider) {
        collider = static_cast<int32_t>(scene.propColliders.size());
        scene.propColliders.push_back({min, max});
        scene.propColliderOwner.push_back(static_cast<int32_t>(propIndex));
    }
    scene.propColliderIndex.push_back(collider);

    PropDrawGroup& g = scene.propDrawGroups[batch];
    const bool plain = g.vertices.capacity() > 0 || !g.vertices.empty();
    const bool nt = g.verticesNT.capacity() > 0 || !g.verticesNT.empty();
    // A layout the batch does not keep has size 0, so the larger count is the number of vertices
    // present: 8 for the second box.
    const uint32_t base = static_cast<uint32_t>(std::max(g.vertices.size(), g.verticesNT.size()));
    // The bits of i choose the corner, 1 for x, 2 for y and 4 for z: corner 5 is (max.x, min.y,
    // max.z).
    for (int i = 0; i < 8; ++i) {
        const Vec3 p{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
        if (plain) g.vertices.push_back({p.x, p.y, p.z, 0, 0, 1, 1, 1, 1});
        if (nt) g.verticesNT.push_back({p.x, p.y, p.z, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1});
    }
    PropDrawItem item;
    item.group = batch;
    item.firstIndex = static_cast<uint32_t>(g.indices.size());
    item.indexCount = 36;
    item.baseVertex = base;
    item.meshVertexCount = 8;
    item.propIndex = propIndex;
    item.colliderIndex = collider;
    item.bounds = {min.x, min.y, min.z, max.x, max.y, max.z};
    static const uint32_t kBox[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                      2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    for (uint32_t i : kBox) g.indices.push_back(base + i);
    scene.propDrawItems[batch].push_back(item);
    return propIndex;
}

void AddTerrainChunk(BspScene& scene, Vec3 min, Vec3 max) {
    TerrainRenderChunk c;
    for (int i = 0; i < 4; ++i) {
        BspWorldVertexNT v;
        v.x = (i & 1) ? max.x : min.x;
        v.y = min.y;
        v.z = (i & 2) ? max.z : min.z;
        c.vertices.push_back(v);
    }
    // Both triangles face up. The patch lies flat at min.y, while the chunk's bounds still reach
    // max.y.
    c.indices = {0, 2, 3, 0, 3, 1};
    c.boundsMin = min;
    c.boundsMax = max;
    scene.terrainChunks.push_back(std::move(c));
}

void AddNestedInstance(BspScene& scene, Vec3 offset) {
    BspLevelInstance inst;
    inst.entity.kind = "level_instance";
    inst.scene = std::make_unique<BspScene>();
    BuildBoxRoom(*inst.scene, 2.0f, 2.0f);
    // Elements 12 to 14 hold the translation. The nested room is 4 x 4 and 2 high, so an offset of
    // (10, 0, 0) puts it at x from 8 to 12.
    inst.transform[12] = offset.x;
    inst.transform[13] = offset.y;
    inst.transform[14] = offset.z;
    scene.instances.push_back(std::move(inst));
}

BspSceneMeta AtmosphereMeta() {
    BspSceneMeta meta;
    BspMetaFog fog;
    fog.mode = "exponential";
    fog.color = Vec3{0.5f, 0.6f, 0.7f};
    fog.end = 80.0f;
    meta.fog = fog;

    BspMetaEntity plainVolume;
    plainVolume.kind = "fog_volume";
    plainVolume.pos = {0, 1, 20};
    plainVolume.halfExtents = Vec3{2, 2, 2};
    meta.entities.push_back(plainVolume);

    // Copied so that kind and halfExtents carry over; only this second volume gets a fogOverride.
    BspMetaEntity ownFog = plainVolume;
    ownFog.pos = {0, 1, -20};
    ownFog.feather = 4.0f;
    BspMetaFog volumeFog;
    volumeFog.mode = "distance";
    volumeFog.start = 5.0f;
    volumeFog.end = 30.0f;
    ownFog.fogOverride = volumeFog;
    meta.entities.push_back(ownFog);

    BspMetaLight point;
    point.kind = "point";
    point.pos = {1, 2, 3};
    point.range = 8;
    meta.lights.push_back(point);
    BspMetaLight spot;
    spot.kind = "spot";
    spot.pos = {0, 3, 0};
    spot.yawDeg = 90;
    meta.lights.push_back(spot);
    BspMetaLight sun;
    sun.kind = "sun";
    meta.lights.push_back(sun);

    BspMetaShadows shadows;
    shadows.mapSize = 2048;
    shadows.orthoHalfSize = 20.0f;
    meta.shadows = shadows;
    return meta;
}

}  // namespace VantaHollow::Testing

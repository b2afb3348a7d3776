/*
 * Decides which map entities become static props and loads their meshes. AddPropFromMetaEntity
 * takes a copy of a meta entity, lets ApplyPickupDefaultAsset fill in a model, and appends the
 * copy if IsPropEntity accepts it. LoadPropMesh looks in propMeshCache first, and on a miss reads
 * the file and fills both vertex layouts through one of two parsers. Failures are cached as empty
 * meshes, so a bad file is not read again while its entry stays.
 */
#include "bspscene/bsp_props.h"

#include <atomic>
#include <optional>
#include <sstream>

#include "bspscene/bsp_asset_paths.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "platform/assets/disk_files.h"
#include "render3d/mesh_files.h"

namespace fs = std::filesystem;

namespace {

// Raised on a cache miss before the file is opened, so failed reads count and cache hits do not.
std::atomic<uint64_t> g_propMeshReads{0};

// Compares exactly, so the caller has to lower-case the kind first.
bool IsCollisionKind(std::string_view lowerKind) {
    return lowerKind == "collision_aabb" || lowerKind == "collision_bsp";
}

// Colour goes from 0..255 to 0..1, so 51 becomes 0.2. Both layouts are written from the same input
// vertex, which lets one index list serve either of them.
void CopyVertex(const MeshVertex& in, PropVertex& out, PropVertexNT& nt) {
    const float r = in.color[0] / 255.0f, g = in.color[1] / 255.0f, b = in.color[2] / 255.0f, a = in.color[3] / 255.0f;
    out = {in.position[0], in.position[1], in.position[2], in.uv[0], in.uv[1], r, g, b, a};
    nt = {in.position[0],
          in.position[1],
          in.position[2],
          in.normal[0],
          in.normal[1],
          in.normal[2],
          in.tangent[0],
          in.tangent[1],
          in.tangent[2],
          in.tangent[3],
          in.uv[0],
          in.uv[1],
          r,
          g,
          b,
          a};
}

// Bit 0 of the flags fixes the orientation, and the default flip is its opposite: flags of 3 give
// fixed and no flip, flags of 2 give not fixed and a flip by default.
void SetOrientation(PropMesh& mesh, uint32_t headerFlags) {
    mesh.uvOrientationFixed = (headerFlags & 1u) != 0;
    mesh.flipVByDefault = !mesh.uvOrientationFixed;
}

bool FillFromMesh2(PropMesh& mesh, std::span<const uint8_t> bytes, std::ostream& errors) {
    const Mesh2Data data = ParseMesh2(bytes, errors);
    if (!data.ok) return false;
    mesh.vertices.resize(data.vertexCount);
    mesh.verticesNT.resize(data.vertexCount);
    for (std::size_t i = 0; i < data.vertexCount; ++i)
        CopyVertex(data.VertexAt(i), mesh.vertices[i], mesh.verticesNT[i]);
    mesh.indices.resize(data.indexCount);
    for (std::size_t i = 0; i < data.indexCount; ++i) mesh.indices[i] = data.IndexAt(i);
    for (std::size_t i = 0; i < data.submeshCount; ++i) {
        const Mesh2Submesh s = data.SubmeshAt(i);
        // Empty ranges are dropped here and in the two loops below, so a position in these lists
        // can differ from the position in the file.
        if (s.indexCount != 0) mesh.submeshRanges.push_back({s.firstIndex, s.indexCount});
    }
    for (std::size_t i = 0; i < data.lodRangeCount; ++i) {
        const Mesh2LodRange l = data.LodRangeAt(i);
        if (l.indexCount != 0) mesh.lodRanges.push_back({l.firstIndex, l.indexCount, LodSwitchDistance(l)});
    }
    for (std::size_t i = 0; i < data.clusterRangeCount; ++i) {
        const Mesh2ClusterRange c = data.ClusterRangeAt(i);
        if (c.indexCount != 0) mesh.clusterRanges.push_back({c.firstIndex, c.indexCount, c.submeshIndex});
    }
    SetOrientation(mesh, data.headerFlags);
    return true;
}

// Fills no submesh, LOD or cluster ranges, so code using the mesh must cope with those lists being
// empty.
bool FillFromMesh1(PropMesh& mesh, std::span<const uint8_t> bytes, std::ostream& errors) {
    const MeshData data = ParseMesh1(bytes, errors);
    if (!data.ok) return false;
    mesh.vertices.resize(data.vertices.size());
    mesh.verticesNT.resize(data.vertices.size());
    for (std::size_t i = 0; i < data.vertices.size(); ++i)
        CopyVertex(data.vertices[i], mesh.vertices[i], mesh.verticesNT[i]);
    mesh.indices = data.indices;
    SetOrientation(mesh, data.headerFlags);
    return true;
}

}  // namespace

// An explicit assetKind wins, lower-cased and otherwise unchecked. Only when it is empty does the
// path's suffix decide: "crate.materials.json" gives "vhmesh", and an unlisted suffix gives an
// empty string.
std::string AssetKindOf(const BspMetaEntity& entity) {
    if (!entity.assetKind.empty()) return ToLowerAscii(entity.assetKind);
    const std::string& p = entity.assetPath;
    static constexpr std::pair<const char*, const char*> kSuffixes[] = {
        {".vhbsp", "vhbsp"},  {".vhskmesh", "vhskmesh"}, {".vhmesh", "vhmesh"},        {".materials.json", "vhmesh"},
        {".pfx.json", "pfx"}, {".vhter", "terrain"},     {".terrain.json", "terrain"}, {".vhterrain.json", "terrain"}};
    for (const auto& [suffix, kind] : kSuffixes)
        if (EndsWithNoCase(p, suffix)) return kind;
    return {};
}

// Compares squared distances to avoid a square root: a distance of 0.01 becomes a limit of 0.0001,
// and a point exactly on the limit counts. The entity's own index is skipped so it cannot find
// itself, and lowerKind must already be lower case.
bool HasNearbyAssetEntity(std::span<const BspMetaEntity> metaEntities, std::size_t entityIndex, Vec3 pos,
                          std::string_view lowerKind, float distance) {
    const float limit = distance * distance;
    for (std::size_t i = 0; i < metaEntities.size(); ++i) {
        if (i == entityIndex) continue;
        const BspMetaEntity& other = metaEntities[i];
        if (other.assetPath.empty() || ToLowerAscii(other.kind) != lowerKind) continue;
        const float dx = other.pos.x - pos.x, dy = other.pos.y - pos.y, dz = other.pos.z - pos.z;
        if (dx * dx + dy * dy + dz * dz <= limit) return true;
    }
    return false;
}

// Reads assetKind as a model name: a weapon_pickup with assetKind "Rocket" tries
// assets/models/rocket/rocket.materials.json. The entity is changed only if that file resolves;
// each false return leaves it untouched.
bool ApplyPickupDefaultAsset(BspMetaEntity& entity, std::size_t entityIndex,
                             std::span<const BspMetaEntity> metaEntities, const fs::path& base) {
    if (!entity.assetPath.empty()) return false;
    const std::string kind = ToLowerAscii(entity.kind);
    if (kind != "weapon_pickup" && kind != "powerup_pickup") return false;
    // A pickup of the same kind on this spot already brings a model, and a default here would draw
    // a second one over it.
    if (HasNearbyAssetEntity(metaEntities, entityIndex, entity.pos, kind, 0.01f)) return false;
    const std::string n = ToLowerAscii(entity.assetKind);
    // These words name a format or a category rather than a model, so no path can be built from
    // them.
    if (n.empty() || n == "vhmesh" || n == "vhmesh2" || n == "vhskmesh" || n == "weapon" || n == "powerup")
        return false;
    std::string candidate = "assets/models/" + n + "/" + n + ".materials.json";
    if (!ResolveBspAssetPath(base, candidate, true)) return false;
    entity.assetPath = std::move(candidate);
    // The model name has to go: AssetKindOf returns an explicit kind as it stands, so IsPropEntity
    // would otherwise turn the entity down.
    entity.assetKind = "vhmesh";
    return true;
}

bool IsPropEntity(const BspMetaEntity& entity) {
    const std::string kind = ToLowerAscii(entity.kind);
    // Accepted before the asset is looked at, so a collision entity needs no mesh to become a
    // prop.
    if (IsCollisionKind(kind)) return true;
    const std::string assetKind = AssetKindOf(entity);
    if (assetKind == "vhbsp") return false;
    // The entity's own kind counts as well, so a terrain entity is refused even when its asset is
    // a vhmesh.
    if (assetKind == "terrain" || assetKind == "vhterrain" || kind == "terrain" || kind == "vhterrain") return false;
    return assetKind == "vhmesh" || assetKind == "vhskmesh";
}

uint64_t PropMeshReadCountForTesting() { return g_propMeshReads.load(); }

// The two lists are parallel: propEntityIndex[i] belongs to props[i], so they must grow together.
void BspScene::AppendProp(BspMetaEntity entity, int32_t entityIndex) {
    props.push_back(std::move(entity));
    propEntityIndex.push_back(entityIndex);
}

bool BspScene::AddPropFromMetaEntity(std::size_t metaIndex) {
    if (metaIndex >= metaEntities.size()) return false;
    BspMetaEntity entity = metaEntities[metaIndex];
    // Changes the local copy alone. The nearby check therefore sees metaEntities as they stand,
    // without defaults handed to earlier props.
    ApplyPickupDefaultAsset(entity, metaIndex, metaEntities, metaPath.value_or(fs::path{}));
    if (!IsPropEntity(entity)) return false;
    AppendProp(std::move(entity), static_cast<int32_t>(metaIndex));
    return true;
}

// Returns a reference to the cache entry itself, so it must not be used after that entry is
// removed. Failure shows as a mesh with empty lists, not as an error.
const PropMesh& BspScene::LoadPropMesh(const fs::path& meshPath) {
    const std::string key = NormalizeSlashes(meshPath.string());
    if (const auto it = propMeshCache.find(key); it != propMeshCache.end()) return it->second;

    ++g_propMeshReads;
    // Through the content-path lookup, so a path written with '\' or in
    // another letter case than on disk still reads.
    const std::optional<fs::path> onDisk = Assets::FindOnDisk(Assets::ContentPathToFsPath(key));
    const std::vector<uint8_t> bytes = ReadFileBytes(onDisk ? *onDisk : meshPath);
    PropMesh mesh;
    // An empty file is treated like a failed read, and the empty mesh is stored under the key
    // either way.
    if (bytes.empty()) {
        AppendTextureLog("[VHBSP] prop mesh read failed: '" + key + "'");
        return propMeshCache.emplace(key, std::move(mesh)).first->second;
    }

    std::ostringstream errors2;
    bool ok = false;
    // The contents are checked as well as the name, so a newer-format file under another extension
    // still reaches the right parser.
    if (EndsWithNoCase(key, ".vhmesh2") || IsMesh2Data(bytes)) {
        ok = FillFromMesh2(mesh, bytes, errors2);
        // Discards anything partly filled in, so the older parser starts from an empty mesh.
        if (!ok) mesh = PropMesh{};
    }
    std::ostringstream errors1;
    if (!ok) {
        ok = FillFromMesh1(mesh, bytes, errors1);
        if (!ok) mesh = PropMesh{};
    }
    if (!ok) {
        std::string e = errors1.str();
        const std::string e2 = errors2.str();
        // The older parser's message leads and the newer one's is appended; if the older parser
        // said nothing, the newer one's stands alone.
        if (e.empty())
            e = e2;
        else if (!e2.empty())
            e += " | vhmesh2='" + e2 + "'";
        AppendTextureLog("[VHBSP] prop mesh parse failed: '" + key + "' err='" + e + "'");
    }
    return propMeshCache.emplace(key, std::move(mesh)).first->second;
}

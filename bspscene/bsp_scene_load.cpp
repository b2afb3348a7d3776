// BspScene::Load: the level with its sidecars, the world geometry, then the
// META entities taken apart into props, particle entities, nested level
// instances and terrain, and finally the prop draw groups.
//
// Sections: load chain and paths; entity dispatch (nested instances,
// terrain); Load. The prop rules themselves live in bsp_props.
//
// Entity problems never fail a load: each is written to the texture log and
// the entity is dropped.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/profiler.h"
#include "bspscene/bsp_asset_paths.h"
#include "bspscene/bsp_prop_placement.h"
#include "bspscene/bsp_props.h"
#include "bspscene/bsp_scene.h"
#include "bspscene/bsp_scene_helpers.h"
#include "bspscene/bsp_terrain.h"
#include "core/log.h"
#include "platform/assets/asset_paths.h"
#include "platform/texture_files.h"

namespace fs = std::filesystem;

namespace {

// ---- Load chain and paths ---------------------------------------------------

// The weakly canonical paths of the levels whose entities are being
// dispatched, outermost first. A nested level already on the chain would load
// itself again without end (A places B, B places A), so it is refused. Loads
// run on the main thread only, and nest only through this file.
std::vector<fs::path>& LoadChain() {
    static std::vector<fs::path> chain;
    return chain;
}

class LoadChainEntry {
public:
    explicit LoadChainEntry(const fs::path& canonical) : pushed_(!canonical.empty()) {
        if (pushed_) LoadChain().push_back(canonical);
    }
    ~LoadChainEntry() {
        if (pushed_) LoadChain().pop_back();
    }
    LoadChainEntry(const LoadChainEntry&) = delete;
    LoadChainEntry& operator=(const LoadChainEntry&) = delete;

private:
    bool pushed_;
};

// Empty when it cannot be formed; an empty path never matches.
fs::path WeaklyCanonical(const fs::path& path) {
    if (path.empty()) return {};
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    return ec ? fs::path{} : canonical;
}

bool OnLoadChain(const fs::path& canonical) {
    if (canonical.empty()) return false;
    const std::vector<fs::path>& chain = LoadChain();
    return std::find(chain.begin(), chain.end(), canonical) != chain.end();
}

// ---- Entity dispatch ----------------------------------------------------------

// The load's state while its entities are dispatched.
struct Dispatch {
    BspScene& scene;
    GraphicsDevice* device;
    fs::path base;         // the META document: relative references start in its folder
    fs::path levelFolder;  // the asset base directory of this load
};

void LoadNestedInstance(const Dispatch& d, const BspMetaEntity& e) {
    if (e.assetPath.empty()) return;
    const std::optional<fs::path> resolved = ResolveBspAssetPath(d.base, e.assetPath, true);
    if (!resolved) {
        BspScene::AppendTextureLog("[VHBSP] vhbsp instance missing: raw='" + e.assetPath + "'");
        return;
    }
    const std::string path = resolved->string();
    if (OnLoadChain(WeaklyCanonical(*resolved))) {
        BspScene::AppendTextureLog("[VHBSP] vhbsp instance ignored (self-reference): '" + path + "'");
        return;
    }

    auto nested = std::make_unique<BspScene>();
    std::string error;
    const bool ok = nested->Load(d.device, *resolved, &error);
    // The nested load pointed the process-wide asset base directory at its own
    // folder; this level's later lookups (its props, its material textures)
    // must search this level's folder first again.
    Assets::SetBaseDirectory(d.levelFolder);
    if (!ok) {
        BspScene::AppendTextureLog("[VHBSP] vhbsp instance load failed: '" + path + "' err='" + error + "'");
        return;
    }
    VYR_Log("[VHBSP] vhbsp inst: '%s' -> '%s' pos=(%.1f,%.1f,%.1f) scale=%.3f yaw=%.1f subR=%.1f", e.assetPath.c_str(),
            path.c_str(), e.pos.x, e.pos.y, e.pos.z, e.scale, e.yawDeg, nested->worldRadius);
    VYR_Log("[VHBSP] vhbsp inst: subCenter=(%.1f,%.1f,%.1f)", nested->worldCenter.x, nested->worldCenter.y,
            nested->worldCenter.z);
    BspLevelInstance& instance = d.scene.instances.emplace_back();
    instance.entity = e;
    instance.scene = std::move(nested);
    instance.transform = EntityTransform(d.scene, e);
}

// A chunk texture from the scene's terrain cache, loaded on first use; a null
// result is cached too, so a missing file is tried once per load.
VYR_Texture* TerrainTexture(const Dispatch& d, const std::string& path) {
    if (path.empty()) return nullptr;
    auto& cache = d.scene.terrainTextureCache;
    if (const auto it = cache.find(path); it != cache.end()) return it->second;
    VYR_Texture* texture = VYR_LoadTexture(d.device, path.c_str(), nullptr, nullptr);
    cache.emplace(path, texture);
    return texture;
}

void LoadTerrain(const Dispatch& d, const BspMetaEntity& e) {
    if (e.assetPath.empty()) return;
    const std::optional<fs::path> resolved = ResolveBspAssetPath(d.base, e.assetPath, true);
    if (!resolved) {
        BspScene::AppendTextureLog("[VHBSP] terrain entity missing manifest: raw='" + e.assetPath + "'");
        return;
    }
    std::vector<TerrainChunk> chunks;
    std::string error;
    if (!LoadTerrainManifest(*resolved, e.scale, chunks, &error)) {
        BspScene::AppendTextureLog("[VHBSP] terrain manifest load failed: '" + resolved->string() + "' err='" + error +
                                   "'");
        return;
    }

    BspScene& scene = d.scene;
    Vec3 origin{e.pos.x + e.offset.x, e.pos.y + e.offset.y, e.pos.z + e.offset.z};
    (scene.zUp ? origin.z : origin.y) += e.yOffset;
    uint32_t renderChunks = 0, collisionChunks = 0;
    for (const TerrainChunk& chunk : chunks) {
        if (e.visible) {
            TerrainRenderChunk render;
            if (BuildTerrainChunkMesh(chunk, scene.zUp, origin, render)) {
                render.albedoTexture = TerrainTexture(d, chunk.albedoPath);
                render.normalTexture = TerrainTexture(d, chunk.normalPath);
                scene.terrainChunks.push_back(std::move(render));
                ++renderChunks;
            }
        }
        if (e.collidable && chunk.collisionEnabled) {
            scene.AppendProp(MakeTerrainCollisionProp(chunk, scene.zUp, origin), -1);
            scene.terrainSurfaces.push_back(MakeTerrainSurface(chunk, scene.zUp, origin));
            ++collisionChunks;
        }
    }
    if (collisionChunks > 0)
        BspScene::AppendTextureLog("[VHBSP] terrain collision chunks injected: " + std::to_string(collisionChunks));
    if (renderChunks > 0)
        BspScene::AppendTextureLog("[VHBSP] terrain render chunks built: " + std::to_string(renderChunks));
}

void DispatchEntity(const Dispatch& d, BspMetaEntity e, std::size_t index) {
    BspScene& scene = d.scene;
    const std::string kind = ToLowerAscii(e.kind);
    (void)ApplyPickupDefaultAsset(e, index, scene.metaEntities, d.base);
    const std::string assetKind = AssetKindOf(e);
    const int32_t entityIndex = static_cast<int32_t>(index);

    if (kind == "collision_aabb" || kind == "collision_bsp") {
        scene.AppendProp(std::move(e), entityIndex);
    } else if (assetKind == "vhbsp") {
        LoadNestedInstance(d, e);
    } else if (assetKind == "terrain" || assetKind == "vhterrain" || kind == "terrain" || kind == "vhterrain") {
        LoadTerrain(d, e);
    } else if (assetKind == "vhmesh" || assetKind == "vhskmesh") {
        scene.AppendProp(std::move(e), entityIndex);
    } else if (assetKind == "pfx") {
        scene.pfxMetaIndices.push_back(entityIndex);
        scene.pfxEntities.push_back(std::move(e));
    }
}

}  // namespace

// ---- Load -------------------------------------------------------------------------

bool BspScene::Load(GraphicsDevice* device, const fs::path& levelPath, std::string* error) {
    ProfileScope loadScope("BspScene.Load");
    Unload(device);
    {
        ProfileScope levelScope("BspScene.Load.Level");
        std::string levelError;
        if (!level.LoadFromFile(levelPath, &levelError)) {
            if (error) *error = levelError;
            return false;
        }
    }
    if (!level.view.valid) {
        if (error) *error = "VHBSP load succeeded but view is missing";
        return false;
    }

    const fs::path levelFolder = levelPath.parent_path();
    Assets::SetBaseDirectory(levelFolder);
    if (level.meta) meta = level.meta;
    if (level.metaPath) metaPath = level.metaPath;

    BuildFaceSectorLookup(level.view, level.sectors, faceSectorIds, sectorsById);
    BuildWorldBuffers(level.view, worldVertices, worldVerticesNT, worldIndices);
    ApplySectorLight(level.view, level.sectors, sectorsById, worldVertices, worldVerticesNT);
    const BspLevelView& view = level.view;
    if (!worldVerticesNT.empty() && view.planeCount > 0 && view.faceCount > 0 && view.indexCount > 0 &&
        view.vertexCount > 0)
        BuildWorldNormals(view, worldIndices, worldVerticesNT);
    ComputeWorldBounds();
    (void)BuildWorldCollisionTree(level);
    worldBatches = BuildWorldBatches(level.view);

    if (meta) {
        ProfileScope metaScope("BspScene.Load.BuildMetaEntities");
        metaEntities = meta->entities;
        props.clear();
        propEntityIndex.clear();
        instances.clear();
        pfxEntities.clear();
        pfxMetaIndices.clear();
        metaPfxEmitters.reset();

        const Dispatch dispatch{*this, device, metaPath.value_or(fs::path{}), levelFolder};
        const LoadChainEntry chainEntry(WeaklyCanonical(levelPath));
        for (std::size_t i = 0; i < metaEntities.size(); ++i) DispatchEntity(dispatch, metaEntities[i], i);
    }
    if (!props.empty()) RebuildPropDrawGroups(device, false, 0, nullptr);
    return true;
}

/*
 * Keeps a scene's life cycle and its material textures: emptying it, finding its bounds, drawing
 * skinned props, and loading and caching albedo and normal maps. A material request goes through
 * the cache, then the path its META material gives, then conventional file names, and the outcome
 * is cached even when it is null. Path lookups start at metaPath and also use the process-wide
 * asset base directory, which Unload clears, so Load has to set that directory again before
 * textures are requested. The release counter and the set of logged lines are shared by all scenes
 * of the process.
 */
#include "bspscene/bsp_scene.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <unordered_set>

#include "bspscene/bsp_asset_paths.h"
#include "bspscene/bsp_scene_helpers.h"
#include "platform/assets/asset_paths.h"
#include "platform/assets/disk_files.h"
#include "platform/texture_files.h"
#include "platform/vyr_platform.h"
#include "render3d/device3d.h"
#include "render3d/skinned_mesh_file.h"

namespace fs = std::filesystem;

namespace {

// Counts real handles only: null cache entries return before the increment.
uint64_t g_textureReleases = 0;

// Built on first use, so a log call made during static initialisation elsewhere still finds a
// constructed set.
std::unordered_set<std::string>& WrittenLogLines() {
    static std::unordered_set<std::string> lines;
    return lines;
}

// The cache is emptied in both cases; the device only decides whether its textures are destroyed
// first. Null entries are remembered failures and pass through harmlessly.
template <typename Map>
void ReleaseAndClear(Map& cache, GraphicsDevice* device) {
    if (device)
        for (auto& entry : cache) ReleaseBspSceneTexture(entry.second);
    cache.clear();
}

bool ExistsOnDiskOrCase(const fs::path& path) { return !path.empty() && Assets::FindOnDisk(path).has_value(); }

// The id in decimal, zero-padded to at least four digits.
std::string PaddedId(uint32_t id) {
    // 7 becomes "0007", while 12345 keeps its five digits.
    std::string digits = std::to_string(id);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return digits;
}

}  // namespace

void ReleaseBspSceneTexture(VYR_Texture* texture) {
    if (!texture) return;
    ++g_textureReleases;
    VYR_DestroyTexture(texture);
}

BspScene::BspScene() = default;
BspScene::~BspScene() = default;

void BspScene::Unload(GraphicsDevice* device) {
    level.Reset();
    // The base directory is process-wide, so unloading a nested scene clears it for the parent
    // too; a caller that goes on resolving assets must set it again, as the load of a nested
    // instance does.
    Assets::ClearBaseDirectory();
    worldVertices.clear();
    worldVerticesNT.clear();
    worldIndices.clear();
    worldBatches.clear();
    worldRenderCache.reset();
    ReleaseAndClear(materialAlbedoCache, device);
    ReleaseAndClear(materialNormalCache, device);
    meta.reset();
    metaPath.reset();
    zUp = false;
    worldMin = {};
    worldMax = {};
    worldCenter = {};
    // Not zero: a level without any box keeps this radius, because ComputeWorldBounds then returns
    // without writing.
    worldRadius = 10.0f;
    faceSectorIds.clear();
    sectorsById.clear();
    ResetPropsAndDraw(device);
}

void BspScene::ResetPropsAndDraw(GraphicsDevice* device) {
    props.clear();
    propRestPoses.clear();
    metaEntities.clear();
    propEntityIndex.clear();
    // Nested scenes hold textures of their own: with a device they are
    // unloaded first, or every reload of a level with instances would leak
    // them.
    if (device)
        for (BspLevelInstance& instance : instances)
            if (instance.scene) instance.scene->Unload(device);
    instances.clear();
    propColliderIndex.clear();
    pfxEntities.clear();
    pfxMetaIndices.clear();
    metaPfxEmitters.reset();
    propDrawGroups.clear();
    terrainChunks.clear();
    terrainSurfaces.clear();
    propMeshCache.clear();
    propColliders.clear();
    propColliderOwner.clear();
    propLodIndex.clear();
    propLodLogTimeMs.clear();
    // A fresh state has valid false, so the picks made for the old props do not count as a recent
    // refresh.
    propLodCache = PropLodCacheState{};
    propDrawItems.clear();
    propDrawItemsOfRebuild.clear();
    skinnedProps.clear();
    movementControllerStates.clear();
    movementControllerIndexById.clear();
    propStats = PropDrawStats{};
    ReleaseAndClear(propTextureCache, device);
    ReleaseAndClear(terrainTextureCache, device);
}

// Has to run after the world vertices are built and before entities are dispatched, since terrain
// placement reads zUp to choose its vertical axis.
void BspScene::ComputeWorldBounds() {
    const std::optional<BspWorldBox> box = ComputeWorldBox(level.view, worldVertices);
    if (!box) return;
    worldMin = box->min;
    worldMax = box->max;
    worldCenter = box->center;
    worldRadius = box->radius;
    zUp = box->zUp;
}

void BspScene::DrawSkinnedProps(GraphicsDevice* device, uint8_t pass) {
    if (!device || skinnedProps.empty()) return;
    // Set once for the whole loop: opaque drawing with depth testing, whatever state the previous
    // draw left behind.
    VYR3D_SetWorldMode(device, 1);
    VYR3D_SetDepthTest(device, 1);
    VYR3D_SetWorldAlphaBlend(device, 0);
    VYR3D_SetAlphaTest(device, 0);
    for (SkinnedProp& prop : skinnedProps)
        if (prop.mesh) prop.mesh->Draw(device, prop.model.data(), pass != 0, false);
}

VYR_Texture* BspScene::LoadMaterialAlbedo(GraphicsDevice* device, uint32_t materialId) {
    return LoadMaterialTexture(device, materialId, false);
}

VYR_Texture* BspScene::LoadMaterialNormal(GraphicsDevice* device, uint32_t materialId) {
    return LoadMaterialTexture(device, materialId, true);
}

// Shared path of both map kinds; normalMap selects the cache, the META field, the log wording and
// the fallback extensions.
VYR_Texture* BspScene::LoadMaterialTexture(GraphicsDevice* device, uint32_t materialId, bool normalMap) {
    if (!device) return nullptr;
    auto& cache = normalMap ? materialNormalCache : materialAlbedoCache;
    // A null entry is a hit as well, which keeps a missing texture from searching the disk on
    // every request. It is tried again only after Unload empties the cache.
    if (const auto it = cache.find(materialId); it != cache.end()) return it->second;

    const std::string prefix = "[VHBSP] material " + std::to_string(materialId);
    VYR_Texture* texture = nullptr;
    const BspMetaMaterial* material = nullptr;
    // With duplicate ids the first material in the META list wins.
    if (meta)
        for (const BspMetaMaterial& m : meta->materials)
            if (m.id == materialId) {
                material = &m;
                break;
            }
    // Stays empty without a META document, a matching material or a path in it; the lookup then
    // moves on to the conventional names without logging.
    const std::string raw = material ? (normalMap ? material->normalPath : material->albedoPath) : std::string{};
    if (!raw.empty()) {
        const std::optional<fs::path> path = ResolveTexturePath(metaPath, raw);
        if (!path) {
            AppendTextureLog(prefix + (normalMap ? " normal missing: raw='" : " texture missing: raw='") + raw + "'");
        } else {
            const std::string text = NormalizeSlashes(path->generic_string());
            int width = 0, height = 0;
            texture = VYR_LoadTexture(device, text.c_str(), &width, &height);
            if (texture)
                AppendTextureLog(prefix + (normalMap ? " loaded normal " : " loaded texture ") + std::to_string(width) +
                                 "x" + std::to_string(height) + ": '" + text + "'");
            else
                AppendTextureLog(prefix + (normalMap ? " failed to load normal: '" : " failed to load texture: '") +
                                 text + "'");
        }
    }
    // Reached also when the META path was given but could not be resolved or loaded. Material 7
    // tries "assets/materials/Mat_0007_albedo.vhtex", or for normals "Mat_0007_normal." with png,
    // bmp and tga in that order. Failures here are not logged.
    if (!texture) {
        static constexpr const char* kAlbedoExtensions[] = {"vhtex"};
        static constexpr const char* kNormalExtensions[] = {"png", "bmp", "tga"};
        const std::string stem = "assets/materials/Mat_" + PaddedId(materialId) + (normalMap ? "_normal." : "_albedo.");
        const auto tryNames = [&](const auto& extensions) {
            for (const char* extension : extensions) {
                const std::optional<fs::path> path = ResolveTexturePath(metaPath, stem + extension);
                if (!path) continue;
                const std::string text = NormalizeSlashes(path->generic_string());
                // A file that exists but does not load leaves texture null, and the next extension
                // gets its turn.
                if ((texture = VYR_LoadTexture(device, text.c_str(), nullptr, nullptr))) return;
            }
        };
        if (normalMap)
            tryNames(kNormalExtensions);
        else
            tryNames(kAlbedoExtensions);
    }
    cache.emplace(materialId, texture);
    return texture;
}

// Each candidate goes through all its lookups before the next one starts, so an earlier name found
// in a later place beats a later name found beside the META document.
std::optional<fs::path> BspScene::ResolveTexturePath(const std::optional<fs::path>& base, std::string_view raw) {
    for (const std::string& candidate : BuildTextureCandidates(raw)) {
        if (candidate.empty()) continue;
        const fs::path path = Assets::ContentPathToFsPath(candidate);
        // A miss here is not final: the same candidate still goes through the lookups below.
        if (path.is_absolute())
            if (const auto found = Assets::FindOnDisk(path)) return found;
        if (base)
            if (auto found = ResolveBspAssetPath(*base, candidate, true)) return found;
        // The resolver's answer is only accepted once the file is confirmed on disk; otherwise the
        // next candidate is tried.
        const std::string resolved = Assets::ResolvePath(candidate);
        if (!resolved.empty() && ExistsOnDiskOrCase(Assets::ContentPathToFsPath(resolved)))
            return Assets::ContentPathToFsPath(resolved);
    }
    return std::nullopt;
}

void BspScene::AppendTextureLog(std::string_view line, const fs::path& logPath) {
    // The key is the text alone, without logPath, so a line already written to one log is not
    // written to another. The set keeps its own copy, as the view may not outlive the call.
    if (!WrittenLogLines().emplace(line).second) return;
    // Written by length because a string_view need not end in a null character.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    AppendLineToTextFile(logPath, line);
}

// Only the memory of written lines is cleared; text already in the log file stays, and a repeated
// line is appended again.
void ResetBspTextureLogForTesting() { WrittenLogLines().clear(); }

uint64_t BspSceneTextureReleaseCountForTesting() { return g_textureReleases; }

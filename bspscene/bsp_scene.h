#pragma once
// BspScene: a loaded level as the rest of the engine sees it: the level file
// with its sidecars and collision tree, the world geometry built from it, the
// entity lists of its META document, props, material and terrain textures,
// nested level instances (each a scene of its own), movers, skinned props and
// particle emitters. Main thread only; it takes no locks.
//
// The scene owns the textures in its four caches. They are released only by
// Unload with a device; unloading without one, and destruction, forget them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bspscene/bsp_level.h"
#include "bspscene/bsp_meta.h"
#include "bspscene/bsp_scene_parts.h"
#include "bspscene/bsp_world_geometry.h"
#include "physics/physics_math.h"

class GraphicsDevice;
struct VYR_Texture;
class BspScene;

// The texture diagnostic log, relative to the current folder.
inline constexpr const char* kBspTextureLogFile = "vhbsp_textures.log";

// A world-space axis-aligned box.
struct ColliderBox {
    Vec3 min{};
    Vec3 max{};
};

struct WorldRaycastHit {
    bool hit = false;
    float distance = 0.0f;
    Vec3 point{};
    Vec3 normal{};
    int32_t faceIndex = 0;
    int32_t propIndex = -1;
};

// One nested level placed by a META entity.
struct BspLevelInstance {
    BspMetaEntity entity;
    std::unique_ptr<BspScene> scene;
    // Nested level to parent coordinates, row-vector convention.
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The gate of the level-of-detail refresh.
struct PropLodCacheState {
    bool valid = false;
    std::array<float, 3> point{};
    int64_t timeMs = -1;
};

// Counts of the last prop draw group rebuild.
struct PropDrawStats {
    std::array<uint32_t, 6> counters{};
};

class BspScene {
public:
    BspLevel level;
    std::vector<BspWorldVertex> worldVertices;
    std::vector<BspWorldVertexNT> worldVerticesNT;
    std::vector<uint32_t> worldIndices;
    std::vector<BspWorldBatch> worldBatches;
    // What the level draw keeps for the world vertices above (their GPU copy),
    // released with the scene. Unload drops it; code that rewrites the world
    // vertices in place must reset it too.
    std::shared_ptr<void> worldRenderCache;
    std::unordered_map<uint32_t, VYR_Texture*> materialAlbedoCache;  // null: nothing could be loaded
    std::unordered_map<uint32_t, VYR_Texture*> materialNormalCache;
    std::optional<BspSceneMeta> meta;
    std::optional<std::filesystem::path> metaPath;  // its folder is the base of relative asset references
    bool zUp = false;                               // the level's vertical axis is Z
    Vec3 worldMin{};
    Vec3 worldMax{};
    float worldRadius = 10.0f;
    Vec3 worldCenter{};
    std::vector<BspMetaEntity> props;
    std::vector<PropRestPose> propRestPoses;
    std::vector<BspMetaEntity> metaEntities;
    std::vector<int32_t> propEntityIndex;  // -1: a terrain collision box
    std::vector<BspLevelInstance> instances;
    std::vector<int32_t> propColliderIndex;  // per prop; -1 or out of range: no box
    std::vector<int32_t> propColliderOwner;
    std::vector<BspMetaEntity> pfxEntities;
    std::vector<int32_t> pfxMetaIndices;
    std::unique_ptr<std::vector<MetaPfxEmitter>> metaPfxEmitters;
    std::unordered_map<std::string, PropMesh> propMeshCache;
    std::unordered_map<std::string, VYR_Texture*> propTextureCache;
    std::unordered_map<std::string, VYR_Texture*> terrainTextureCache;
    std::vector<PropDrawGroup> propDrawGroups;
    std::vector<TerrainRenderChunk> terrainChunks;
    // The ground of each collidable terrain chunk, met by every world raycast
    // (props included or not); the chunk's box prop is no collider.
    std::vector<TerrainSurface> terrainSurfaces;
    std::vector<ColliderBox> propColliders;
    std::vector<int32_t> propLodIndex;
    std::vector<int64_t> propLodLogTimeMs;
    PropLodCacheState propLodCache;
    std::vector<int32_t> faceSectorIds;
    std::unordered_map<int32_t, BspSectorDef> sectorsById;
    std::vector<std::vector<PropDrawItem>> propDrawItems;
    std::vector<SkinnedProp> skinnedProps;
    std::vector<MovementControllerState> movementControllerStates;
    std::unordered_map<int32_t, std::size_t> movementControllerIndexById;
    PropDrawStats propStats;

    BspScene();
    ~BspScene();
    BspScene(const BspScene&) = delete;
    BspScene& operator=(const BspScene&) = delete;

    // Unloads, then loads the level with its sidecars, builds the world and
    // takes the META entities apart (props, particle entities, nested levels,
    // terrain). False only when the level file cannot be loaded (*error then
    // says why); entity problems go to the texture log. device may be null:
    // terrain textures are then cached as null.
    bool Load(GraphicsDevice* device, const std::filesystem::path& levelPath, std::string* error = nullptr);

    // Back to the empty state; cached textures (this scene's and its nested
    // scenes') are released only when a device is given.
    void Unload(GraphicsDevice* device);
    // The last step of Unload: props, instances, draw lists and the prop and
    // terrain texture caches.
    void ResetPropsAndDraw(GraphicsDevice* device);

    // The world box, centre, radius and vertical axis from the world vertices
    // and the level's leaves; unchanged when there are neither.
    void ComputeWorldBounds();

    // Draws the skinned props with the pass value as the base-texture flag.
    void DrawSkinnedProps(GraphicsDevice* device, uint8_t pass);

    // The material's texture, loaded on first use (META material first, then
    // the conventional names); a failure is cached as null and not retried.
    // Null without a device, and then nothing is cached.
    VYR_Texture* LoadMaterialAlbedo(GraphicsDevice* device, uint32_t materialId);
    VYR_Texture* LoadMaterialNormal(GraphicsDevice* device, uint32_t materialId);

    // The first candidate name of raw that resolves to an existing file.
    [[nodiscard]] static std::optional<std::filesystem::path> ResolveTexturePath(
        const std::optional<std::filesystem::path>& base, std::string_view raw);

    // Each distinct line once per run: echoed to standard output and appended
    // to the log file with "\r\n".
    static void AppendTextureLog(std::string_view line, const std::filesystem::path& logPath = kBspTextureLogFile);

    // The first surface a ray hits: prop colliders (when includeProps), the
    // level's triangles, the terrain's ground and the nested instances, within
    // maxDistance in units of the direction's length. A terrain hit has
    // faceIndex and propIndex -1; a miss has faceIndex 0 and propIndex -1.
    WorldRaycastHit RaycastWorld(Vec3 origin, Vec3 direction, float maxDistance, bool includeProps) const;

    // Props (bsp_props.cpp, bsp_prop_draw_groups.cpp).
    // Appends a prop and its META entity index (-1: made by the load).
    void AppendProp(BspMetaEntity entity, int32_t entityIndex);
    // Runs the prop rules on a copy of metaEntities[metaIndex] (the pickup
    // default model first); appends it when it is a prop and says so.
    bool AddPropFromMetaEntity(std::size_t metaIndex);
    // The cached mesh of a resolved mesh file, read and parsed on the first
    // request; a file that cannot be read or parsed is an empty mesh, kept so
    // it is not read again. Valid until the cache is emptied by Unload.
    const PropMesh& LoadPropMesh(const std::filesystem::path& meshPath);
    // Rebuilds colliders, skinned props, draw groups and items from props.
    // Without a device, META document or props only the reset happens. A
    // camera with finite coordinates replaces worldCenter as the LOD
    // reference; highlight draws prop highlightIndex in magenta.
    void RebuildPropDrawGroups(GraphicsDevice* device, bool highlight = false, uint32_t highlightIndex = 0,
                               const Vec3* camera = nullptr);

    // Movers (bsp_movers.cpp).
    // Advances every movement controller by dt and poses the props that name
    // them: their draw-group vertices, collider boxes and skinned model
    // matrices follow. dt not above 0 or not finite changes nothing.
    void UpdateMovementControllers(float dt);

    // Meta particle emitters and skinned props (bsp_meta_pfx.cpp).
    // Loads each emitter's effect once, fires start bursts and steps the
    // continuous emission. Nothing happens without a device.
    void StepMetaPfx(GraphicsDevice* device, float dt);
    // Advances the clip clock of every skinned prop with a mesh; dt not above
    // 0 or not finite moves nothing.
    void UpdateSkinnedProps(float dt);

    // Prop level of detail (bsp_prop_lod.cpp).
    // The draw items as the last rebuild made them, kept by the first refresh
    // after it: every refresh re-emits from these, so an item dropped while
    // its prop was far is drawn again when the prop comes near.
    std::vector<std::vector<PropDrawItem>> propDrawItemsOfRebuild;
    // Picks each prop's LOD range for the camera (null or not finite: the
    // world centre) and re-emits the group index lists when a pick changed.
    // Skipped while the camera stays within 0.15 of the last refresh for up to
    // 119 ms; does nothing while distance LOD is off.
    void RefreshPropDrawItemsLodOnly(const Vec3* camera);

private:
    VYR_Texture* LoadMaterialTexture(GraphicsDevice* device, uint32_t materialId, bool normalMap);
};

// Releases one texture handle of a scene cache (null is ignored), counted
// for the tests below.
void ReleaseBspSceneTexture(VYR_Texture* texture);

// Test-only: forgets the lines the texture log has written this run.
void ResetBspTextureLogForTesting();
// Test-only: texture releases the scenes have made this run.
[[nodiscard]] uint64_t BspSceneTextureReleaseCountForTesting();

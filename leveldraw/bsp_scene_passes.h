#pragma once
// The draw of one level for the current camera, in fixed passes: shadow
// casters into the shadow map, the world, terrain, blob shadows, props,
// skinned props, then each nested level with its own model matrix. Every pass
// is timed under its own profile scope. All device calls go through
// LevelDevice3D(). Main thread only, inside one 3D pass.

#include <cstddef>
#include <cstdint>

#include "core/vec3.h"

class BspScene;
struct BlobShadowCaster;
class GraphicsDevice;

// What one draw counted. Culled counts are the level's totals minus what was
// drawn (never below 0) and stay 0 while nothing is frustum-culled.
struct BspSceneFrameStats {
    bool frustumCulling = false;
    bool occlusionCulling = false;
    bool cpuOcclusion = false;
    bool gpuOcclusion = false;
    bool gpuQueriesEnabled = false;
    bool gpuFallback = false;  // GPU occlusion asked for but unavailable: CPU culling ran
    bool queriesProbed = false;
    bool queriesSupported = false;
    bool drawBatches = false;

    uint32_t nodeCount = 0;  // level view sizes (0 when the view is not valid)
    uint32_t leafCount = 0;
    uint32_t faceCount = 0;
    uint32_t indexCount = 0;

    uint32_t nodesVisited = 0;
    uint32_t nodesCulled = 0;
    uint32_t leavesTested = 0;
    uint32_t leavesCulled = 0;
    uint32_t leavesVisible = 0;  // after occlusion
    uint32_t leavesOccluded = 0;

    uint64_t facesDrawn = 0;
    uint64_t facesCulled = 0;
    uint64_t indicesDrawn = 0;
    uint64_t indicesCulled = 0;

    uint32_t worldDrawCalls = 0;  // world and terrain
    uint32_t propDrawCalls = 0;
    uint32_t propsWithAsset = 0;
    uint32_t propItemsConsidered = 0;
    uint32_t propItemsCulled = 0;
    uint32_t propItemsDrawn = 0;
    uint32_t propOcclusionTests = 0;
    uint32_t propOcclusionCulled = 0;

    uint32_t queriesIssued = 0;
    uint32_t queryResultsAvailable = 0;
    uint32_t queryResultsPending = 0;
    uint32_t queryResultsVisible = 0;
    uint32_t queryResultsZero = 0;

    uint64_t propIndicesTotal = 0;
    uint64_t propIndicesCulled = 0;
    uint64_t propIndicesDrawn = 0;
    uint64_t propIndicesOccluded = 0;
};

struct BspOcclusionParams {
    bool enabled = false;
    float minScreenArea = 0.0f;  // fraction of the screen an occluder must cover
    float depthBias = 0.0f;
};

struct BspSceneDrawParams {
    bool useTextures = true;  // material and terrain textures; prop batches always bind theirs
    bool drawBatches = true;  // the world per material batch
    bool depthTest = true;    // also gates the world shadow prepass
    bool shadowsActive = false;
    bool isTopLevel = true;  // false for nested levels
    bool propAlphaTest = false;
    bool drawSkinnedProps = true;
    bool frustumCullWorld = false;
    bool frustumCullProps = false;
    const float* viewProj = nullptr;  // culling needs it
    BspOcclusionParams worldOcclusion{false, 0.12f, 0.03f};
    BspOcclusionParams propOcclusion{false, 0.08f, 0.03f};
    int32_t preferGpuOcclusion = 1;
    bool gpuQueriesEnabled = true;
    bool queriesProbed = false;
    bool queriesSupported = false;
    const Vec3* cameraPosition = nullptr;
    bool blobShadows = true;
    bool propBlobShadows = true;
    float propBlobShadowRadiusScale = 0.8f;
    float propBlobShadowOpacity = 0.45f;
    float blobShadowLift = 0.02f;
    const BlobShadowCaster* casters = nullptr;  // the player's, from the frame
    size_t casterCount = 0;
    BspSceneFrameStats* stats = nullptr;  // may be null
};

// Profile scope names, outermost first, then the passes in draw order.
inline constexpr const char* kSceneDrawScope = "RenderBspScene3D";
inline constexpr const char* kWorldShadowPrepassScope = "RenderBspScene3D.WorldShadowPrepass";
inline constexpr const char* kPropShadowPrepassScope = "RenderBspScene3D.PropShadowPrepass";
inline constexpr const char* kWorldDrawScope = "RenderBspScene3D.WorldDraw";
inline constexpr const char* kTerrainDrawScope = "RenderBspScene3D.TerrainDraw";
inline constexpr const char* kBlobShadowsScope = "RenderBspScene3D.BlobShadows";
inline constexpr const char* kPropDrawScope = "RenderBspScene3D.PropDraw";
inline constexpr const char* kSkinnedPropsScope = "RenderBspScene3D.SkinnedProps";
inline constexpr const char* kInstancesScope = "RenderBspScene3D.Instances";

// Draws the scene. Leaves depth test as params.depthTest (on when skinned
// props were drawn), world alpha blend, alpha test and shadow-only off, cast
// shadows on, and after a top-level call the model matrix at identity. A null
// device or scene draws nothing.
void RenderBspScene3D(GraphicsDevice* device, BspScene* scene, const BspSceneDrawParams& params);

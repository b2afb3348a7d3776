/*
 * Draws one BSP scene through the level device in a fixed sequence: shadow-only passes for world
 * and props, then world, terrain, blob shadows, props, skinned props and finally nested scene
 * instances. A SceneDraw object lives for one call of RenderBspScene3D; its Run first settles
 * frustum planes and culling modes, which the passes then read. Device flags such as shadow
 * casting and alpha testing carry over from pass to pass, so the sequence matters. Draw and cull
 * counts gather in members and are copied to the caller's statistics at the end. Instances recurse
 * into RenderBspScene3D with adjusted parameters.
 */
#include "leveldraw/bsp_scene_passes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "app/profiler.h"
#include "app/settings.h"
#include "bspscene/bsp_scene.h"
#include "leveldraw/bsp_blob_shadows.h"
#include "leveldraw/bsp_culling.h"
#include "leveldraw/bsp_draw_order.h"
#include "leveldraw/level_device_calls.h"

// The scene keeps its vertices in its own records; the device reads them as
// its vertex layouts, which must stay byte for byte the same.
static_assert(sizeof(BspWorldVertex) == sizeof(VYR3D_Vertex));
// These checks compare sizes only. Swapping two fields of equal size would still compile, so the
// field order has to be kept in step by hand for the reinterpret_casts below to hold.
static_assert(sizeof(BspWorldVertexNT) == sizeof(VYR3D_VertexNT));
static_assert(sizeof(PropVertex) == sizeof(VYR3D_Vertex));
static_assert(sizeof(PropVertexNT) == sizeof(VYR3D_VertexNT));

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Saturates where a plain cast would wrap: 4294967301 becomes 4294967295, not 5, so a huge counter
// never shows up as a small one.
uint32_t Narrow(uint64_t v) {
    return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
}

// The draw calls are given int counts. Clamping keeps a size above 2147483647 from turning
// negative in the conversion.
int Count(size_t n) { return static_cast<int>(std::min<size_t>(n, std::numeric_limits<int>::max())); }

// Takes 64-bit arguments so that two 32-bit fields can be added without wrapping. For a size of
// 12, first 6 with count 6 passes, first 7 with count 6 fails, and a count of 0 is refused, so no
// empty draw comes of it.
bool RangeInside(uint64_t first, uint64_t count, size_t size) { return count > 0 && first + count <= size; }

// One level draw: the scene, the device, the parameters and what the passes share.
class SceneDraw {
public:
    // Scene and parameters are held by reference and must outlive the object. The counters start
    // at zero and are not reset, so one object serves one Run.
    SceneDraw(GraphicsDevice* device, BspScene& scene, const BspSceneDrawParams& params)
        : device_(device), scene_(scene), params_(params), calls_(LevelDevice3D()) {}

    void Run();

private:
    void SetUpVisibility();
    void FillStatsHead();
    void DrawWorld(VYR_Texture* albedo, VYR_Texture* normal, const std::vector<uint32_t>& indices);
    void DrawWorldShape(bool textured, bool counted);
    const std::vector<uint32_t>& VisibleLeaves();
    void WorldShadowPrepass();
    void PropShadowPrepass();
    void WorldPass();
    void TerrainPass();
    void BlobShadowPass();
    void PropPass();
    void DrawPropList(const PropDrawGroup& group, const uint32_t* indices, size_t count);
    void SkinnedPropPass();
    void InstancePass();

    GraphicsDevice* device_;
    BspScene& scene_;
    const BspSceneDrawParams& params_;
    LevelDeviceCalls& calls_;
    // Stays null when the caller wants no statistics, so writes through it are guarded.
    BspSceneFrameStats* stats_ = nullptr;

    // Both are filled by SetUpVisibility and have to be in place before the first pass runs.
    FrustumPlanes planes_;
    CullingModes modes_;
    // Chooses between the scene's two world vertex arrays; set in Run before either world pass
    // draws.
    bool worldNT_ = false;
    bool worldHasVertices_ = false;
    std::optional<std::vector<uint32_t>> visibleLeaves_;  // walked once, shared by both world passes
    LeafCullCounters leafCounters_;
    uint64_t leavesOccluded_ = 0;
    PropCullStats propStats_;
    uint64_t propDrawCalls_ = 0;
    // Includes terrain chunks as well as world draws; the shadow prepass is not counted.
    uint64_t worldDrawCalls_ = 0;
};

void SceneDraw::Run() {
    // A nested scene must not do this: InstancePass has already set the instance's transform, and
    // identity here would draw it at the origin.
    if (params_.isTopLevel) calls_.SetModelMatrix(device_, kIdentity);
    // Before anything counts or draws the prop items: the refresh may swap
    // their index lists for the camera's level of detail.
    if (Game::GetSettings().textureDistanceLodEnabled) scene_.RefreshPropDrawItemsLodOnly(params_.cameraPosition);
    // Comes before FillStatsHead, which copies the chosen modes into the statistics.
    SetUpVisibility();
    if (params_.stats) {
        // The caller's record is wiped first, so figures from an earlier frame cannot survive in
        // fields this frame does not write.
        stats_ = params_.stats;
        *stats_ = BspSceneFrameStats{};
        FillStatsHead();
    }
    calls_.SetDepthTest(device_, params_.depthTest ? 1 : 0);
    calls_.SetWorldAlphaBlend(device_, 0);

    worldNT_ = !scene_.worldVerticesNT.empty();
    worldHasVertices_ = worldNT_ || !scene_.worldVertices.empty();

    // Shadow casters go in ahead of the visible draws that receive the shadows. The world's
    // prepass is left out when depth testing is off, while the one for props does not depend on
    // it.
    if (params_.shadowsActive && worldHasVertices_ && params_.depthTest) {
        ProfileScope scope(kWorldShadowPrepassScope);
        WorldShadowPrepass();
    }
    // Needs modes_, and runs before PropPass, where the occlusion-tested draws are made.
    UpkeepOcclusionQueryCache(device_, &scene_, modes_.gpuOcclusion);
    if (params_.shadowsActive && !scene_.propDrawGroups.empty()) {
        ProfileScope scope(kPropShadowPrepassScope);
        PropShadowPrepass();
    }
    // From here the world and terrain only receive shadows.
    calls_.SetCastShadows(device_, 0);
    if (worldHasVertices_) {
        ProfileScope scope(kWorldDrawScope);
        WorldPass();
    }
    if (!scene_.terrainChunks.empty()) {
        ProfileScope scope(kTerrainDrawScope);
        TerrainPass();
    }
    if (params_.blobShadows) {
        ProfileScope scope(kBlobShadowsScope);
        BlobShadowPass();
    }
    if (!scene_.propDrawGroups.empty()) {
        ProfileScope scope(kPropDrawScope);
        PropPass();
    }
    // PropPass switches casting on and off per list and leaves it as the last list needed, so it
    // is set again here for the skinned props and instances.
    calls_.SetCastShadows(device_, 1);
    if (params_.drawSkinnedProps && !scene_.skinnedProps.empty()) {
        ProfileScope scope(kSkinnedPropsScope);
        SkinnedPropPass();
    }
    {
        ProfileScope scope(kInstancesScope);
        InstancePass();
    }

    // Done last because passes up to PropPass still add to these counters. Instances contribute
    // nothing, as they run with their own SceneDraw and without a statistics record.
    if (stats_) {
        BspSceneFrameStats& s = *stats_;
        s.worldDrawCalls = Narrow(worldDrawCalls_);
        s.propDrawCalls = Narrow(propDrawCalls_);
        s.propItemsConsidered = Narrow(propStats_.propItemsConsidered);
        s.propItemsCulled = Narrow(propStats_.propItemsCulled);
        s.propItemsDrawn = Narrow(propStats_.propItemsDrawn);
        s.propOcclusionTests = Narrow(propStats_.propOcclusionTests);
        s.propOcclusionCulled = Narrow(propStats_.propOcclusionCulled);
        s.queriesIssued = Narrow(propStats_.queriesIssued);
        s.queryResultsAvailable = Narrow(propStats_.queryResultsAvailable);
        s.queryResultsPending = Narrow(propStats_.queryResultsPending);
        s.queryResultsVisible = Narrow(propStats_.queryResultsVisible);
        s.queryResultsZero = Narrow(propStats_.queryResultsZero);
        s.propIndicesCulled = propStats_.propIndicesCulled;
        s.propIndicesDrawn = propStats_.propIndicesDrawn;
        s.propIndicesOccluded = propStats_.propIndicesOccluded;
        // DrawWorldShape stores total minus drawn as culled. Without frustum culling such a
        // difference has other causes, for example faces whose material has no batch, so it is
        // taken back.
        if (!s.frustumCulling) {
            s.facesCulled = 0;
            s.indicesCulled = 0;
        }
    }
}

void SceneDraw::SetUpVisibility() {
    const bool anyCull = params_.frustumCullWorld || params_.frustumCullProps;
    // Planes can only be derived from a view-projection matrix. Without one planes_ keeps its
    // initial value, and the mode choice below is told so through hasViewProj.
    if (anyCull && params_.viewProj) planes_ = ExtractFrustumPlanes(params_.viewProj);
    const BspLevelView& view = scene_.level.view;
    CullingInputs in;
    in.frustumCullWorld = params_.frustumCullWorld;
    in.frustumCullProps = params_.frustumCullProps;
    in.hasViewProj = params_.viewProj != nullptr;
    in.hasCameraPosition = params_.cameraPosition != nullptr;
    in.gpuQueriesEnabled = params_.gpuQueriesEnabled;
    // Support counts only once it has been probed; until then the queries are reported as not
    // ready.
    in.queriesReady = params_.queriesProbed && params_.queriesSupported;
    in.preferGpuOcclusion = params_.preferGpuOcclusion == 1;
    in.worldOcclusionEnabled = params_.worldOcclusion.enabled;
    in.propOcclusionEnabled = params_.propOcclusion.enabled;
    // The leaf path reads from leaf to face to index, so the tree counts as available only when
    // all three tables are present.
    in.levelTreeAvailable = view.valid && view.leaves && view.leafCount > 0 && view.faces && view.faceCount > 0 &&
                            view.indices && view.indexCount > 0;
    modes_ = ChooseCullingModes(in);
}

void SceneDraw::FillStatsHead() {
    BspSceneFrameStats& s = *stats_;
    s.frustumCulling = (params_.frustumCullWorld || params_.frustumCullProps) && params_.viewProj;
    s.occlusionCulling = modes_.occlusionCulling;
    s.cpuOcclusion = modes_.statCpuOcclusion;
    s.gpuOcclusion = modes_.statGpuOcclusion;
    s.gpuFallback = modes_.gpuFallback;
    s.gpuQueriesEnabled = params_.gpuQueriesEnabled;
    s.queriesProbed = params_.queriesProbed;
    s.queriesSupported = params_.queriesSupported;
    s.drawBatches = params_.drawBatches;
    const BspLevelView& view = scene_.level.view;
    // These totals are what DrawWorldShape later subtracts from to get its culled figures, so they
    // must be filled before the world pass.
    if (view.valid) {
        s.nodeCount = view.nodeCount;
        s.leafCount = view.leafCount;
        s.faceCount = view.faceCount;
        s.indexCount = view.indexCount;
    }
    for (const BspMetaEntity& prop : scene_.props) s.propsWithAsset += prop.assetPath.empty() ? 0 : 1;
    // Sums the item lists after the level-of-detail refresh in Run, so the total matches the lists
    // that are actually drawn.
    for (const auto& items : scene_.propDrawItems)
        for (const PropDrawItem& item : items) s.propIndicesTotal += item.indexCount;
}

// The indices refer to whichever world vertex array worldNT_ selects. A mesh kept by the device
// layer is tried first; only when that call returns false are the scene's own vertices handed
// over.
void SceneDraw::DrawWorld(VYR_Texture* albedo, VYR_Texture* normal, const std::vector<uint32_t>& indices) {
    if (indices.empty()) return;
    if (calls_.DrawWorldFromKeptMesh(scene_, device_, albedo, normal, indices.data(), Count(indices.size()))) return;
    if (worldNT_) {
        calls_.DrawIndexedTrianglesNT(device_, albedo, normal,
                                      reinterpret_cast<const VYR3D_VertexNT*>(scene_.worldVerticesNT.data()),
                                      Count(scene_.worldVerticesNT.size()), indices.data(), Count(indices.size()));
    } else {
        calls_.DrawIndexedTriangles(device_, albedo, reinterpret_cast<const VYR3D_Vertex*>(scene_.worldVertices.data()),
                                    Count(scene_.worldVertices.size()), indices.data(), Count(indices.size()));
    }
}

// The first caller does the walk, which may be the shadow prepass. Keeping the result saves a
// second walk and also keeps leafCounters_ from being added up twice. planes_ must be set by then.
const std::vector<uint32_t>& SceneDraw::VisibleLeaves() {
    if (!visibleLeaves_) {
        visibleLeaves_.emplace();
        CullBspLeaves(scene_.level.view, planes_, *visibleLeaves_, &leafCounters_);
    }
    return *visibleLeaves_;
}

// The world in the shape the flags ask for: the faces of the visible leaves
// or the whole index list, as one list or one per material batch.
void SceneDraw::DrawWorldShape(bool textured, bool counted) {
    const BspLevelView& view = scene_.level.view;
    const std::span<const uint32_t> table(scene_.worldIndices);
    // Stays local, so the shadow prepass and the world pass cannot add to each other's figures.
    FaceDrawCounts counts;
    auto drawBatch = [&](uint32_t materialId, const std::vector<uint32_t>& indices) {
        // Tested before the textures are loaded, so a batch with nothing visible triggers no
        // material load.
        if (indices.empty()) return;
        VYR_Texture* albedo = nullptr;
        VYR_Texture* normal = nullptr;
        if (textured && params_.useTextures) {
            albedo = scene_.LoadMaterialAlbedo(device_, materialId);
            normal = scene_.LoadMaterialNormal(device_, materialId);
        }
        DrawWorld(albedo, normal, indices);
        if (counted) ++worldDrawCalls_;
    };

    if (modes_.levelTreeWalk) {
        // A copy, because the occlusion step below is handed this list to change, while the cached
        // one has to remain the plain frustum result.
        std::vector<uint32_t> leaves = VisibleLeaves();
        // Only the visible pass, the one with counted set, removes occluded leaves. A leaf hidden
        // from the camera can still throw a shadow into view, so the shadow prepass keeps it.
        if (counted && modes_.cpuWorldOcclusion && !leaves.empty() && params_.cameraPosition)
            OccludeWorldLeaves(view, params_.viewProj, *params_.cameraPosition, leaves,
                               params_.worldOcclusion.minScreenArea, params_.worldOcclusion.depthBias,
                               &leavesOccluded_);
        if (!params_.drawBatches) {
            // Reused from frame to frame: a large level's list would otherwise
            // be fresh memory (and page faults) every frame. The 3D layer
            // copies what it keeps before this returns.
            thread_local std::vector<uint32_t> indices;
            // The list is shared by all scenes drawn on this thread. That works because instances
            // recurse only after WorldPass has returned, so no two users overlap.
            CollectLeafFaceIndices(view, table, leaves, indices, counted ? &counts : nullptr);
            if (!indices.empty()) {
                DrawWorld(nullptr, nullptr, indices);
                if (counted) ++worldDrawCalls_;
            }
        } else {
            thread_local std::vector<std::vector<uint32_t>> lists;  // reused, as above
            CollectMaterialBatchIndices(view, table, scene_.worldBatches, leaves, lists, counted ? &counts : nullptr);
            // List i was filled for worldBatches[i], so the same position gives the material. Both
            // passes go through the batches in stored order.
            for (size_t i = 0; i < lists.size(); ++i) drawBatch(scene_.worldBatches[i].materialId, lists[i]);
        }
        if (counted && stats_) {
            stats_->leavesVisible = Narrow(leaves.size());
            stats_->leavesOccluded = Narrow(leavesOccluded_);
        }
    } else {
        if (!params_.drawBatches) {
            if (!scene_.worldIndices.empty()) {
                DrawWorld(nullptr, nullptr, scene_.worldIndices);
                if (counted) ++worldDrawCalls_;
            }
        } else {
            for (const BspWorldBatch& batch : scene_.worldBatches) drawBatch(batch.materialId, batch.indices);
        }
        // Without the tree walk no faces are collected one by one, so the level's totals stand for
        // what was drawn and the culled figures below come out as 0.
        if (stats_) {
            counts.facesDrawn = stats_->faceCount;
            counts.indicesDrawn = stats_->indexCount;
        }
    }

    // leafCounters_ may have been filled during the uncounted shadow prepass; it is reported here,
    // once, by the counted pass.
    if (counted && stats_) {
        BspSceneFrameStats& s = *stats_;
        s.nodesVisited = Narrow(leafCounters_.nodesVisited);
        s.nodesCulled = Narrow(leafCounters_.nodesCulled);
        s.leavesTested = Narrow(leafCounters_.leavesTested);
        s.leavesCulled = Narrow(leafCounters_.leavesCulled);
        if (!modes_.levelTreeWalk) s.leavesVisible = 0;
        s.facesDrawn = counts.facesDrawn;
        s.indicesDrawn = counts.indicesDrawn;
        // A face listed by two leaves is counted twice, so drawn can exceed the total. With 100
        // faces and 120 drawn this gives 0, where the bare unsigned difference would wrap to a
        // huge number.
        s.facesCulled = s.faceCount > counts.facesDrawn ? s.faceCount - counts.facesDrawn : 0;
        s.indicesCulled = s.indexCount > counts.indicesDrawn ? s.indexCount - counts.indicesDrawn : 0;
    }
}

// Textures are left out, as only depth matters here, and nothing is counted. The shadow-only flag
// must be cleared again at the end, or the visible passes would run with it set.
void SceneDraw::WorldShadowPrepass() {
    calls_.SetCastShadows(device_, 1);
    calls_.SetShadowOnlyPass(device_, 1);
    DrawWorldShape(false, false);
    calls_.SetShadowOnlyPass(device_, 0);
}

void SceneDraw::PropShadowPrepass() {
    calls_.SetCastShadows(device_, 1);
    calls_.SetShadowOnlyPass(device_, 1);
    // With alpha testing on, the group's texture decides which texels cast, which is why the draw
    // below passes a texture although it is a shadow pass.
    if (params_.propAlphaTest) calls_.SetAlphaTest(device_, 1);
    std::vector<uint32_t> gathered;
    // Groups and item lists are paired by position; a group without an item list is not drawn.
    for (size_t b = 0; b < scene_.propDrawGroups.size() && b < scene_.propDrawItems.size(); ++b) {
        const PropDrawGroup& group = scene_.propDrawGroups[b];
        if (group.vertices.empty() || group.indices.empty()) continue;
        gathered.clear();
        for (const PropDrawItem& item : scene_.propDrawItems[b]) {
            if (!RangeInside(item.firstIndex, item.indexCount, group.indices.size())) continue;
            // Same caster rule as SplitPropDrawLists: an item without a prop entry casts.
            const bool casts = item.propIndex >= scene_.props.size() || scene_.props[item.propIndex].castShadow;
            if (!casts || !PropItemPassesFrustum(scene_, item, modes_.cullProps, planes_)) continue;
            const auto first = group.indices.begin() + item.firstIndex;
            // Copies the surviving ranges into one list, so a group costs a single draw however
            // many items it holds. Items 0..6 and 18..24 give 12 indices in one call.
            gathered.insert(gathered.end(), first, first + item.indexCount);
        }
        if (gathered.empty()) continue;
        calls_.DrawIndexedTriangles(device_, group.texture,
                                    reinterpret_cast<const VYR3D_Vertex*>(group.vertices.data()),
                                    Count(group.vertices.size()), gathered.data(), Count(gathered.size()));
    }
    if (params_.propAlphaTest) calls_.SetAlphaTest(device_, 0);
    calls_.SetShadowOnlyPass(device_, 0);
}

// Textured and counted, unlike the prepass: this is the call whose figures reach the statistics.
void SceneDraw::WorldPass() { DrawWorldShape(true, true); }

void SceneDraw::TerrainPass() {
    for (const TerrainRenderChunk& chunk : scene_.terrainChunks) {
        if (chunk.vertices.empty() || chunk.indices.empty()) continue;
        if (params_.frustumCullWorld && !AabbInFrustum(chunk.boundsMin, chunk.boundsMax, planes_)) continue;
        // A null texture pointer stands for drawing without textures, the same convention
        // DrawWorldShape uses.
        VYR_Texture* albedo = params_.useTextures ? chunk.albedoTexture : nullptr;
        VYR_Texture* normal = params_.useTextures ? chunk.normalTexture : nullptr;
        calls_.DrawIndexedTrianglesNT(device_, albedo, normal,
                                      reinterpret_cast<const VYR3D_VertexNT*>(chunk.vertices.data()),
                                      Count(chunk.vertices.size()), chunk.indices.data(), Count(chunk.indices.size()));
        ++worldDrawCalls_;
    }
}

void SceneDraw::BlobShadowPass() {
    BlobShadowPassParams blob;
    // Copied into the pass's own list; a null caster pointer leaves that list empty and
    // casterCount is not looked at.
    if (params_.casters) blob.casters.assign(params_.casters, params_.casters + params_.casterCount);
    blob.propBlobShadows = params_.propBlobShadows;
    blob.cullProps = modes_.cullProps;
    // Points at this object's member, which stays alive for the whole call below.
    blob.planes = &planes_;
    // The pass reads these three from the settings record; the parameters hold them here.
    Game::Settings settings;
    settings.propBlobShadowRadiusScale = params_.propBlobShadowRadiusScale;
    settings.propBlobShadowOpacity = params_.propBlobShadowOpacity;
    settings.blobShadowLift = params_.blobShadowLift;
    DrawBlobShadows(device_, scene_, blob, settings);
}

// One index list serves either vertex array, so a group that has both must store its vertices in
// the same order in each. Each call adds exactly one to the prop draw count.
void SceneDraw::DrawPropList(const PropDrawGroup& group, const uint32_t* indices, size_t count) {
    if (!group.verticesNT.empty()) {
        calls_.DrawIndexedTrianglesNT(device_, group.texture, nullptr,
                                      reinterpret_cast<const VYR3D_VertexNT*>(group.verticesNT.data()),
                                      Count(group.verticesNT.size()), indices, Count(count));
    } else {
        calls_.DrawIndexedTriangles(device_, group.texture,
                                    reinterpret_cast<const VYR3D_Vertex*>(group.vertices.data()),
                                    Count(group.vertices.size()), indices, Count(count));
    }
    ++propDrawCalls_;
}

void SceneDraw::PropPass() {
    // Holds positions and not groups, so b still pairs a group with its item list after the
    // reordering.
    const std::vector<uint32_t> order = OrderPropBatches(scene_.propDrawGroups);
    if (params_.propAlphaTest) calls_.SetAlphaTest(device_, 1);
    PropCullParams cull;
    // Fixed to true because this record is used only in the branch where modes_.cullProps already
    // holds.
    cull.cullProps = true;
    cull.cpuPropOcclusion = modes_.cpuPropOcclusion;
    cull.planes = &planes_;
    cull.viewProj = params_.viewProj;
    cull.camera = params_.cameraPosition;
    cull.minScreenArea = params_.propOcclusion.minScreenArea;
    cull.depthBias = params_.propOcclusion.depthBias;
    cull.propAlphaTest = params_.propAlphaTest;

    // Points into scene_.propDrawItems, so those lists must not change while a group is being
    // drawn. The three vectors live outside the loop to reuse their memory from group to group.
    std::vector<const PropDrawItem*> kept;
    std::vector<uint32_t> casting, nonCasting;
    for (const uint32_t b : order) {
        if (b >= scene_.propDrawItems.size()) continue;
        const PropDrawGroup& group = scene_.propDrawGroups[b];
        if (group.vertices.empty() || group.indices.empty()) continue;
        kept.clear();
        // An occlusion query covers whole draws, so items cannot be merged into one list here. The
        // group is finished inside this branch and skips the caster split below.
        if (modes_.cullProps && modes_.gpuOcclusion) {
            // Each kept item is a draw of its own (counted by DrawPropList).
            DrawPropBatchGpuOccluded(device_, scene_, b, planes_, propStats_, [&](const PropDrawItem& item) {
                DrawPropList(group, group.indices.data() + item.firstIndex, item.indexCount);
            });
            continue;
        }
        if (modes_.cullProps) {
            CullPropBatch(scene_, b, cull, propStats_, kept);
        } else {
            // Without culling, the range check and the drawn counters that CullPropBatch is
            // otherwise passed the statistics for are handled here.
            for (const PropDrawItem& item : scene_.propDrawItems[b]) {
                if (!RangeInside(item.firstIndex, item.indexCount, group.indices.size())) continue;
                kept.push_back(&item);
                ++propStats_.propItemsDrawn;
                propStats_.propIndicesDrawn += item.indexCount;
            }
        }
        // Casting is a device flag that holds for a whole draw, so a group needs at most two
        // draws: three kept items of which two cast give one draw for the two and one for the
        // third.
        SplitPropDrawLists(scene_.props, group, kept, casting, nonCasting);
        if (!casting.empty()) {
            calls_.SetCastShadows(device_, 1);
            DrawPropList(group, casting.data(), casting.size());
        }
        if (!nonCasting.empty()) {
            calls_.SetCastShadows(device_, 0);
            DrawPropList(group, nonCasting.data(), nonCasting.size());
        }
    }
    if (params_.propAlphaTest) calls_.SetAlphaTest(device_, 0);
}

void SceneDraw::SkinnedPropPass() {
    calls_.SetAlphaTest(device_, 0);
    calls_.DrawSkinnedProps(scene_, device_, params_.useTextures ? 1 : 0);
}

// Runs last in Run, because each nested draw changes the model matrix and sets device flags of its
// own.
void SceneDraw::InstancePass() {
    if (scene_.instances.empty()) return;
    BspSceneDrawParams child = params_;
    // The child's Run would otherwise replace the instance's matrix with identity.
    child.isTopLevel = false;
    // Run wipes the record it is given, so passing the parent's would erase the figures gathered
    // so far.
    child.stats = nullptr;
    for (BspLevelInstance& instance : scene_.instances) {
        if (!instance.entity.visible || !instance.scene) continue;
        const float* m = instance.transform.data();
        if (params_.frustumCullWorld && params_.viewProj) {
            const Vec3 c = instance.scene->worldCenter;
            // The translation sits in m[12] to m[14]. With no rotation or scale and a translation
            // of (10,0,0), a centre at (1,2,3) moves to (11,2,3).
            const Vec3 centre{c.x * m[0] + c.y * m[4] + c.z * m[8] + m[12],
                              c.x * m[1] + c.y * m[5] + c.z * m[9] + m[13],
                              c.x * m[2] + c.y * m[6] + c.z * m[10] + m[14]};
            float axis = 0.0f;
            // Takes the longest of the three transformed axes, so the scaled radius covers an
            // unevenly stretched instance. Axis lengths 2, 1 and 1 with a radius of 50 give 100.
            for (int row = 0; row < 3; ++row)
                axis = std::max(axis, std::sqrt(m[row * 4] * m[row * 4] + m[row * 4 + 1] * m[row * 4 + 1] +
                                                m[row * 4 + 2] * m[row * 4 + 2]));
            // A scale of nearly zero would shrink the bounds to a point, so it is treated as 1;
            // the radius is likewise never taken below 1 before scaling.
            if (axis <= 1e-6f) axis = 1.0f;
            const float r = axis * std::max(instance.scene->worldRadius, 1.0f);
            // The cube around the sphere is tested, which is larger than the sphere itself. An
            // instance just outside the view may therefore still be drawn.
            if (!AabbInFrustum({centre.x - r, centre.y - r, centre.z - r}, {centre.x + r, centre.y + r, centre.z + r},
                               planes_))
                continue;
        }
        calls_.SetModelMatrix(device_, m);
        // The nested scene goes through the whole sequence again, including its own instances.
        RenderBspScene3D(device_, instance.scene.get(), child);
    }
    // Puts the matrix back, so whatever is drawn next is not placed by the last instance's
    // transform.
    calls_.SetModelMatrix(device_, kIdentity);
}

}  // namespace

// A null device or scene draws nothing. The scene is taken as non-const because drawing may
// refresh its prop index lists and load material textures. A fresh SceneDraw per call keeps a
// nested scene's planes, leaves and counters apart from its parent's.
void RenderBspScene3D(GraphicsDevice* device, BspScene* scene, const BspSceneDrawParams& params) {
    ProfileScope scope(kSceneDrawScope);
    if (!device || !scene) return;
    SceneDraw(device, *scene, params).Run();
}

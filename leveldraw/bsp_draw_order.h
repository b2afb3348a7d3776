#pragma once
// How level drawing groups its faces and prop draw items into few draws, and
// the fixed orders it draws them in. Every range read from level data is
// checked with 64-bit sums, so a huge first value cannot wrap past a check.

#include <cstdint>
#include <span>
#include <vector>

#include "bspscene/bsp_level_file.h"
#include "bspscene/bsp_scene.h"
#include "core/vec3.h"

struct FaceDrawCounts {
    uint64_t facesDrawn = 0;
    uint64_t indicesDrawn = 0;
};

// The index-table entries of every face of the given leaves, in order. A leaf
// whose face range runs past the face table gives nothing; a face whose index
// range runs past the index table is skipped alone.
void CollectLeafFaceIndices(const BspLevelView& view, std::span<const uint32_t> indexTable,
                            std::span<const uint32_t> leaves, std::vector<uint32_t>& out,
                            FaceDrawCounts* counts = nullptr);

// One index list per world material batch (in batch order) from the faces of
// the given leaves; a face whose material has no batch is left out. When two
// batches share a material, the later one gets its faces. `lists` is resized
// to the batch count and each list emptied first (their room is kept, so a
// list reused from frame to frame costs no fresh memory).
void CollectMaterialBatchIndices(const BspLevelView& view, std::span<const uint32_t> indexTable,
                                 const std::vector<BspWorldBatch>& batches, std::span<const uint32_t> leaves,
                                 std::vector<std::vector<uint32_t>>& lists, FaceDrawCounts* counts = nullptr);

// Nearest leaf box centre first; equal distances keep the smaller leaf index
// first. Leaves past the leaf table keep their place at the end.
void SortLeavesFrontToBack(const BspLevelView& view, std::vector<uint32_t>& leaves, Vec3 camera);

// Batch positions in draw order: equal textures next to each other, a batch
// without normal-mapped vertices before one with, then stored order.
[[nodiscard]] std::vector<uint32_t> OrderPropBatches(const std::vector<PropDrawGroup>& batches);

// Nearest bounds centre first (stable); items without bounds go last; without
// a camera the order stays.
void SortDrawItemsByDistance(const std::vector<ColliderBox>& propBounds, std::vector<const PropDrawItem*>& items,
                             const Vec3* camera);

// The kept items' index ranges split into shadow casters and the rest.
void SplitPropDrawLists(const std::vector<BspMetaEntity>& props, const PropDrawGroup& batch,
                        std::span<const PropDrawItem* const> items, std::vector<uint32_t>& casting,
                        std::vector<uint32_t>& nonCasting);

// Face gathering and draw order on small in-memory levels, including level
// data whose ranges run past their tables.
#include "leveldraw/bsp_draw_order.h"

#include <cmath>

#include <gtest/gtest.h>

#include "tests/support/scene_builder.h"

namespace {

using namespace VantaHollow::Testing;

TEST(BspDrawOrder, LeavesSortFrontToBackAndEqualDistancesKeepLeafIndexOrder) {
    Bsp1File f = BoxRoomFile();
    f.nodes.clear();
    // Leaves 1..4 sit at the same distance from the origin; leaf 0 nearer.
    f.leaves = {{{-1, -1, -1}, {1, 1, 1}, 0, 1},
                {{4, 0, 0}, {6, 0, 0}, 0, 1},
                {{-6, 0, 0}, {-4, 0, 0}, 0, 1},
                {{0, 0, 4}, {0, 0, 6}, 0, 1},
                {{0, 0, -6}, {0, 0, -4}, 0, 1}};
    BspScene scene;
    ASSERT_TRUE(SetSceneLevel(scene, f));
    std::vector<uint32_t> leaves{4, 2, 3, 1, 0, 99};
    SortLeavesFrontToBack(scene.level.view, leaves, {0, 0, 0});
    EXPECT_EQ(leaves, (std::vector<uint32_t>{0, 1, 2, 3, 4, 99}));
    leaves = {4, 2, 3, 1, 0};
    SortLeavesFrontToBack(scene.level.view, leaves, {5, 0, 0});
    EXPECT_EQ(leaves, (std::vector<uint32_t>{1, 0, 3, 4, 2}));
}

TEST(BspDrawOrder, PropBatchesGroupTexturesAndPutPlainBatchesFirst) {
    auto* texA = reinterpret_cast<VYR_Texture*>(uintptr_t{0x100});
    auto* texB = reinterpret_cast<VYR_Texture*>(uintptr_t{0x200});
    BspScene scene;
    AddPropBatch(scene, texB, true, true);   // 0
    AddPropBatch(scene, texA, true, true);   // 1: normal-mapped
    AddPropBatch(scene, texA, true, false);  // 2: no normal-mapped vertices
    AddPropBatch(scene, texB, true, true);   // 3
    AddPropBatch(scene, texA, false, true);  // 4: only normal-mapped vertices
    for (uint32_t b = 0; b < 5; ++b) AddBoxProp(scene, b, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(OrderPropBatches(scene.propDrawGroups), (std::vector<uint32_t>{2, 1, 4, 0, 3}));
}

// Leaves: 0 floor (material 1), 1..4 walls (material 2), one face each.
class FaceGathering : public ::testing::Test {
protected:
    void Load(const Bsp1File& f) { ASSERT_TRUE(SetSceneLevel(scene, f)); }
    std::vector<uint32_t> FacesOf(std::vector<uint32_t> leaves, FaceDrawCounts* counts = nullptr) {
        std::vector<uint32_t> out;
        CollectLeafFaceIndices(scene.level.view, scene.worldIndices, leaves, out, counts);
        return out;
    }
    // Into one set of lists kept across calls, as the world draw keeps it.
    const std::vector<std::vector<uint32_t>>& BatchesOf(const std::vector<BspWorldBatch>& batches,
                                                        std::vector<uint32_t> leaves,
                                                        FaceDrawCounts* counts = nullptr) {
        CollectMaterialBatchIndices(scene.level.view, scene.worldIndices, batches, leaves, lists, counts);
        return lists;
    }
    BspScene scene;
    std::vector<std::vector<uint32_t>> lists;
};

TEST_F(FaceGathering, FacesOfLeavesInOrderWithCounts) {
    Load(BoxRoomFile());
    FaceDrawCounts counts;
    const auto out = FacesOf({2, 0, 77}, &counts);
    const std::vector<uint32_t> want{8, 9, 10, 8, 10, 11, 0, 1, 2, 0, 2, 3};
    EXPECT_EQ(out, want);
    EXPECT_EQ(counts.facesDrawn, 2u);
    EXPECT_EQ(counts.indicesDrawn, 12u);
}

// Faces next to each other in the index table are copied as one run: the
// result is still every face's own range, leaf by leaf, repeats included.
TEST_F(FaceGathering, NeighbouringFacesGiveTheSameListAsFaceByFace) {
    Load(BoxRoomFile());
    const std::vector<uint32_t>& table = scene.worldIndices;
    std::vector<uint32_t> want;
    for (uint32_t leaf : {1u, 2u, 0u, 1u, 3u, 4u})
        want.insert(want.end(), table.begin() + 6 * leaf, table.begin() + 6 * leaf + 6);
    EXPECT_EQ(FacesOf({1, 2, 0, 1, 3, 4}), want);
}

// Per-material lists join runs the same way, but a run ends where the
// material changes, and lists kept from an earlier call start empty.
TEST_F(FaceGathering, MaterialListsJoinRunsOnlyWithinAMaterial) {
    Load(BoxRoomFile());
    const std::vector<uint32_t>& table = scene.worldIndices;
    auto rangesOf = [&](std::initializer_list<uint32_t> leaves) {
        std::vector<uint32_t> out;
        for (uint32_t leaf : leaves) out.insert(out.end(), table.begin() + 6 * leaf, table.begin() + 6 * leaf + 6);
        return out;
    };
    std::vector<BspWorldBatch> batches = scene.worldBatches;
    ASSERT_EQ(batches.size(), 2u);
    std::vector<BspWorldBatch> three = batches;
    three.push_back({.materialId = 9, .indices = {}});
    FaceDrawCounts counts;
    ASSERT_EQ(BatchesOf(three, {0, 1, 2, 3, 4}).size(), 3u);
    const auto& lists = BatchesOf(batches, {1, 2, 0, 1, 3, 4}, &counts);
    ASSERT_EQ(lists.size(), 2u);
    const size_t floor = batches[0].materialId == 1 ? 0 : 1;
    EXPECT_EQ(lists[floor], rangesOf({0}));
    EXPECT_EQ(lists[1 - floor], rangesOf({1, 2, 1, 3, 4}));
    EXPECT_EQ(counts.facesDrawn, 6u);
    EXPECT_EQ(counts.indicesDrawn, 36u);
}

TEST_F(FaceGathering, RangesPastTheirTablesAreSkippedWithoutWrapping) {
    Bsp1File f = BoxRoomFile();
    // Leaf 0 lists faces 0 and 1; face 1 runs past the index table, by a
    // first index whose 32-bit sum with its count would wrap below the size.
    f.leaves[0].faceCount = 2;
    f.faces[1].firstIndex = 0xFFFFFFFEu;
    f.faces[1].indexCount = 6;
    // Leaf 2's range runs past the face table; leaf 3's wraps in 32 bits.
    f.leaves[2].faceCount = 9;
    f.leaves[3].firstFace = 0xFFFFFFFFu;
    f.leaves[3].faceCount = 2;
    Load(f);
    FaceDrawCounts counts;
    EXPECT_EQ(FacesOf({0}, &counts), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(counts.facesDrawn, 1u);
    EXPECT_TRUE(FacesOf({2}).empty());
    EXPECT_TRUE(FacesOf({3}).empty());
    size_t total = 0;
    for (const auto& list : BatchesOf(scene.worldBatches, {0, 2, 3})) total += list.size();
    EXPECT_EQ(total, 6u);
}

TEST_F(FaceGathering, AFaceWithoutAMaterialBatchIsOnlyInTheUnbatchedDraw) {
    Load(BoxRoomFile());
    // Drop the walls' batch (material 2); keep the floor's.
    std::vector<BspWorldBatch> batches;
    for (const auto& b : scene.worldBatches)
        if (b.materialId == 1) batches.push_back(b);
    ASSERT_EQ(batches.size(), 1u);
    const std::vector<uint32_t> leaves{0, 1};
    FaceDrawCounts counts;
    const auto& lists = BatchesOf(batches, leaves, &counts);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(counts.facesDrawn, 1u);
    EXPECT_EQ(FacesOf(leaves).size(), 12u);

    // Two batches of one material: the later one gets the faces.
    batches.push_back(batches[0]);
    const auto& twice = BatchesOf(batches, leaves);
    EXPECT_TRUE(twice[0].empty());
    EXPECT_EQ(twice[1].size(), 6u);
}

TEST(BspDrawOrder, ItemsSortByDistanceAndSplitByShadowCasting) {
    BspScene scene;
    const uint32_t b = AddPropBatch(scene, nullptr);
    AddBoxProp(scene, b, {9, 0, 0}, {10, 1, 1});
    AddBoxProp(scene, b, {1, 0, 0}, {2, 1, 1});
    AddBoxProp(scene, b, {4, 0, 0}, {5, 1, 1}, "prop", false);
    scene.propDrawItems[b][2].bounds[0] = NAN;  // no usable bounds: last
    AddBoxProp(scene, b, {3, 0, 0}, {4, 1, 1});
    scene.props[3].castShadow = false;
    std::vector<const PropDrawItem*> items;
    for (const auto& item : scene.propDrawItems[b]) items.push_back(&item);

    auto order = items;
    SortDrawItemsByDistance(scene.propColliders, order, nullptr);
    EXPECT_EQ(order, items);
    const Vec3 camera{0, 0, 0};
    SortDrawItemsByDistance(scene.propColliders, order, &camera);
    EXPECT_EQ(order, (std::vector<const PropDrawItem*>{items[1], items[3], items[0], items[2]}));

    std::vector<uint32_t> casting, nonCasting;
    SplitPropDrawLists(scene.props, scene.propDrawGroups[b], order, casting, nonCasting);
    EXPECT_EQ(casting.size(), 3u * 36u);
    ASSERT_EQ(nonCasting.size(), 36u);
    EXPECT_EQ(nonCasting[0], scene.propDrawGroups[b].indices[items[3]->firstIndex]);
}

}  // namespace

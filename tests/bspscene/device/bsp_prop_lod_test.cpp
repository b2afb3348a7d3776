// The per-frame LOD refresh of the prop draw items, on a test clock.

#include "bspscene/bsp_prop_lod.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/bspscene/device/prop_rebuild_fixture.h"

namespace VantaHollow::Testing {
namespace {

int64_t g_nowMs = 0;
int64_t FakeNow() { return g_nowMs; }

// Distance LOD on, a test clock, no debug lines unless a test asks. lod.vhmesh2
// holds three box copies with LOD ranges of 108, 72 and 36 indices switching
// at 0, 20 and 40, so an item's index count tells the range drawn.
class PropLodRefreshTest : public PropRebuildTest {
protected:
    void SetUp() override {
        PropRebuildTest::SetUp();
        g_nowMs = 1000;
        SetPropLodClockForTesting(&FakeNow);
        ResetPropLodProfileLineForTesting();
        Game::Settings& settings = Game::GetSettings();
        settings.textureDistanceLodEnabled = true;
        settings.propMeshLodHysteresis = 0.75f;
        settings.propMeshLodDebug = false;
        settings.propMeshLodDebugMinIntervalSeconds = 1.0f;
        BoxMesh lod;
        lod.copies = 3;
        lod.lods = {{.firstIndex = 0, .indexCount = 108, .switchDistance = 0},
                    {.firstIndex = 36, .indexCount = 72, .switchDistance = 20},
                    {.firstIndex = 72, .indexCount = 36, .switchDistance = 40}};
        Write("maps/lod.vhmesh2", lod.Mesh2().Build());
        Write("maps/plain.vhmesh2", BoxMesh{}.Mesh2().Build());
    }
    void TearDown() override {
        SetPropLodClockForTesting(nullptr);
        ResetPropLodProfileLineForTesting();
        PropRebuildTest::TearDown();
    }

    // The rebuild grounds a prop placed at y = 3 to rest at y = 0.5; the
    // refresh measures from the entity position (y = 3).
    void Rebuild(float cameraX) {
        const Vec3 camera{cameraX, 0.5f, 0};
        scene_.RebuildPropDrawGroups(device, false, 0, &camera);
    }
    void Refresh(Vec3 camera, int64_t atMs) {
        g_nowMs = atMs;
        scene_.RefreshPropDrawItemsLodOnly(&camera);
    }
    std::vector<uint32_t> Counts(std::size_t group = 0) const {
        std::vector<uint32_t> counts;
        for (const PropDrawItem& item : scene_.propDrawItems.at(group)) counts.push_back(item.indexCount);
        return counts;
    }
    std::vector<std::string> ProfileReasons(const std::string& text) const {
        std::vector<std::string> reasons;
        const std::string key = "[prof] lod_refresh reason=";
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const std::size_t from = at + key.size();
            reasons.push_back(text.substr(from, text.find(' ', from) - from));
        }
        return reasons;
    }
};

TEST_F(PropLodRefreshTest, PicksTheBandWithHysteresis) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        float hysteresis;
        float rebuildAt;  // camera distance of the rebuild: 0 gives range 0, 25 range 1
        Vec3 camera;
        int32_t want;
        uint32_t wantCount;
    } cases[] = {
        {"held below the switch", 0.75f, 0, {20.5f, 3, 0}, 0, 108},
        {"past the hysteresis", 0.75f, 0, {21, 3, 0}, 1, 72},
        {"held above the switch", 0.75f, 25, {19.5f, 3, 0}, 1, 72},
        {"back below", 0.75f, 25, {19, 3, 0}, 0, 108},
        {"negative hysteresis counts as 0", -2, 0, {20.5f, 3, 0}, 1, 72},
        {"NaN hysteresis counts as 0", nan, 25, {19.9f, 3, 0}, 0, 108},
        {"from the entity position, not the grounded one", 0.75f, 0, {0, -18, 0}, 1, 72},
        {"a NaN camera takes the world centre", 0.75f, 25, {nan, 3, 0}, 0, 108},
        {"far range", 0.75f, 0, {0, 3, 45}, 2, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Game::GetSettings().propMeshLodHysteresis = c.hysteresis;
        scene_.props.clear();
        scene_.propEntityIndex.clear();
        scene_.propLodIndex.clear();
        AddProp("static", "lod.vhmesh2", {0, 3, 0});
        Rebuild(c.rebuildAt);
        ASSERT_EQ(scene_.propLodIndex, (std::vector<int32_t>{c.rebuildAt > 0 ? 1 : 0}));
        Refresh(c.camera, 1000);
        EXPECT_EQ(scene_.propLodIndex, (std::vector<int32_t>{c.want}));
        EXPECT_EQ(Counts(), (std::vector<uint32_t>{c.wantCount}));
        EXPECT_TRUE(scene_.propLodCache.valid);
    }
}

TEST_F(PropLodRefreshTest, NothingWithTheSettingOff) {
    AddProp("static", "lod.vhmesh2", {0, 3, 0});
    Game::GetSettings().textureDistanceLodEnabled = false;
    Rebuild(45);
    EXPECT_EQ(scene_.propLodIndex, (std::vector<int32_t>{0}));
    Refresh({45, 3, 0}, 1000);
    EXPECT_EQ(scene_.propLodIndex, (std::vector<int32_t>{0}));
    EXPECT_EQ(Counts(), (std::vector<uint32_t>{108}));
    EXPECT_FALSE(scene_.propLodCache.valid);
}

// The gate skips for 119 ms after the last real refresh while the camera
// stays within 0.15, however often it is asked; the profile line says why.
TEST_F(PropLodRefreshTest, CacheGateAndProfileLine) {
    AddProp("static", "lod.vhmesh2", {0, 3, 0});
    AddProp("static", "plain.vhmesh2", {0, 3, 5});
    Rebuild(0);
    Game::GetSettings().propMeshLodDebug = true;
    Game::GetSettings().propMeshLodDebugMinIntervalSeconds = 0.0f;
    const struct {
        const char* name;
        Vec3 camera;
        int64_t atMs;
        const char* line;
    } steps[] = {
        {"range change",
         {25, 3, 0},
         1000,
         "reason=lod_changed changed=1 changedEntities=1 prepassItems=2 rebuildItems=2 emittedItems=2 props=2 "
         "groups=1"},
        {"50 ms later at the same point",
         {25, 3, 0},
         1050,
         "reason=cache_skip changed=0 changedEntities=0 prepassItems=0 rebuildItems=0 emittedItems=0"},
        {"moved 0.1 at 119 ms", {25.1f, 3, 0}, 1119, "reason=cache_skip"},
        {"120 ms after the last real refresh",
         {25, 3, 0},
         1120,
         "reason=no_lod_change changed=0 changedEntities=0 prepassItems=2 rebuildItems=0 emittedItems=0"},
        {"moved 0.2 at once", {25.2f, 3, 0}, 1121, "reason=no_lod_change"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const std::string before = LogText();
        Refresh(s.camera, s.atMs);
        const std::string lines = LogText().substr(before.size());
        EXPECT_EQ(Count(lines, "[prof] lod_refresh "), 1u) << lines;
        EXPECT_EQ(Count(lines, std::string("[prof] lod_refresh ") + s.line), 1u) << lines;
        EXPECT_EQ(scene_.propLodIndex, (std::vector<int32_t>{1, -1}));
        EXPECT_EQ(Counts(), (std::vector<uint32_t>{72, 36}));
    }
    EXPECT_EQ(scene_.propLodCache.timeMs, 1121);

    // With an interval of 1 s, one line per second whatever happened in
    // between; none without the debug setting.
    Game::GetSettings().propMeshLodDebugMinIntervalSeconds = 1.0f;
    const std::string before = LogText();
    Refresh({0, 3, 0}, 2200);
    Refresh({25, 3, 0}, 2700);
    Refresh({0, 3, 0}, 3200);
    EXPECT_EQ(ProfileReasons(LogText().substr(before.size())),
              (std::vector<std::string>{"lod_changed", "lod_changed"}));
    Game::GetSettings().propMeshLodDebug = false;
    const std::string quiet = LogText();
    Refresh({25, 3, 0}, 9000);
    EXPECT_EQ(Count(LogText().substr(quiet.size()), "[prof]"), 0u);
}

TEST_F(PropLodRefreshTest, MeshWithoutRangesKeepsItsItems) {
    AddProp("static", "lod.vhmesh2", {0, 3, 0});
    AddProp("static", "plain.vhmesh2", {0, 3, 5});
    Rebuild(0);
    Game::GetSettings().propMeshLodDebug = true;
    Game::GetSettings().propMeshLodDebugMinIntervalSeconds = 0.0f;
    const std::vector<uint32_t> plainIndices(scene_.propDrawGroups[0].indices.begin() + 108,
                                             scene_.propDrawGroups[0].indices.end());
    int64_t at = 1000;
    for (const float x : {45.0f, 25.0f, 0.0f, 45.0f}) {
        SCOPED_TRACE(x);
        Refresh({x, 3, 0}, at += 200);
        ASSERT_EQ(scene_.propDrawItems[0].size(), 2u);
        const PropDrawItem& plain = scene_.propDrawItems[0][1];
        EXPECT_EQ(plain.propIndex, 1u);
        EXPECT_EQ(scene_.propLodIndex[1], -1);
        EXPECT_EQ(std::vector<uint32_t>(scene_.propDrawGroups[0].indices.begin() + plain.firstIndex,
                                        scene_.propDrawGroups[0].indices.begin() + plain.firstIndex + plain.indexCount),
                  plainIndices);
    }

    // A stale pick on a mesh without ranges is cleared as a change that no
    // prop counts.
    scene_.propLodIndex[1] = 2;
    const std::string before = LogText();
    Refresh({45, 3, 0}, at += 200);
    EXPECT_EQ(scene_.propLodIndex[1], -1);
    EXPECT_EQ(Count(LogText().substr(before.size()), "reason=lod_changed changed=1 changedEntities=0 "), 1u);
}

// With an interval of 1 s a prop flipping range twice within a second is
// logged once; the next flip after the second has passed is logged again.
TEST_F(PropLodRefreshTest, OneChangeLinePerInterval) {
    AddProp("static", "lod.vhmesh2", {0, 3, 0});
    Rebuild(0);
    Game::GetSettings().propMeshLodDebug = true;
    const std::string before = LogText();
    Refresh({25, 3, 0}, 1000);
    Refresh({0, 3, 0}, 1500);
    Refresh({25, 3, 0}, 2000);
    const std::string lines = LogText().substr(before.size());
    EXPECT_EQ(Count(lines, "[VHBSP] prop LOD change: ent=0 "), 2u) << lines;
    EXPECT_EQ(Count(lines, "[VHBSP] prop LOD change: ent=0 prev=0 next=1 dist=25 mesh='"), 2u) << lines;
    EXPECT_EQ(scene_.propLodLogTimeMs, (std::vector<int64_t>{2000}));
}

// A prop of two submeshes whose far range leaves out one of them, or both:
// going far drops those items from the drawn lists, and coming back brings
// every item of the rebuild back with the same indices.
TEST_F(PropLodRefreshTest, ItemsDroppedWhileFarComeBack) {
    const struct {
        const char* name;
        uint32_t copies;
        IndexRangeRecord farRange;  // switches at 20
        std::vector<uint32_t> farCounts;
    } cases[] = {
        {"far range covers one submesh", 2, {.firstIndex = 0, .indexCount = 36, .switchDistance = 20}, {36}},
        {"far range covers neither", 3, {.firstIndex = 72, .indexCount = 36, .switchDistance = 20}, {}},
    };
    int64_t at = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxMesh mesh;
        mesh.copies = c.copies;
        mesh.submeshes = {{.firstIndex = 0, .indexCount = 36}, {.firstIndex = 36, .indexCount = 36}};
        mesh.lods = {{.firstIndex = 0, .indexCount = 72, .switchDistance = 0}, c.farRange};
        const std::string file = std::string("maps/two_parts_") + std::to_string(c.copies) + ".vhmesh2";
        Write(file, mesh.Mesh2().Build());
        scene_.props.clear();
        scene_.propEntityIndex.clear();
        scene_.propLodIndex.clear();
        AddProp("static", file.substr(5), {0, 3, 0});
        Rebuild(0);
        ASSERT_EQ(Counts(), (std::vector<uint32_t>{36, 36}));
        const std::vector<PropDrawItem> built = scene_.propDrawItems[0];
        const std::vector<uint32_t> builtIndices = scene_.propDrawGroups[0].indices;

        Refresh({30, 3, 0}, at += 200);
        EXPECT_EQ(scene_.propLodIndex, (std::vector<int32_t>{1}));
        EXPECT_EQ(Counts(), c.farCounts);
        Refresh({30, 3, 0.5f}, at += 200);  // still far: nothing changes
        EXPECT_EQ(Counts(), c.farCounts);

        Refresh({0, 3, 0}, at += 200);
        EXPECT_EQ(scene_.propLodIndex, (std::vector<int32_t>{0}));
        ASSERT_EQ(scene_.propDrawItems[0].size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            const PropDrawItem& item = scene_.propDrawItems[0][k];
            EXPECT_EQ(item.firstIndex, built[k].firstIndex);
            EXPECT_EQ(item.indexCount, 36u);
            EXPECT_EQ(item.rangeFirst, built[k].rangeFirst);
            EXPECT_EQ(item.baseVertex, built[k].baseVertex);
        }
        EXPECT_EQ(scene_.propDrawGroups[0].indices, builtIndices);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing

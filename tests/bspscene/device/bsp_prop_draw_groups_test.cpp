/*
 * Runs whole-scene prop rebuilds against small mesh files and checks what comes out: colliders,
 * draw groups with their items, skinned props, LOD picks, counters and log lines. A test writes
 * its meshes and adds its props first, then calls RebuildPropDrawGroups, which reads both, and
 * compares the fixture's shared scene_ with hand-computed values. The results are linked by index:
 * propDrawItems[g] belongs to propDrawGroups[g], and propColliderIndex has one entry per prop, in
 * the order the props were added. Later rebuilds in the same test start from the state the earlier
 * ones left, so the order of calls matters.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_world_raycast.h"
#include "platform/resource_cache.h"
#include "tests/bspscene/device/prop_rebuild_fixture.h"
#include "tests/support/vec3_expect.h"

namespace VantaHollow::Testing {
namespace {

using vh::platform::CachedTextureRefCount;

// Ten props cover the ways a prop gets, loses or never has a collider. The number at the end of a
// prop's line is its index, which the expected vectors and log lines below rely on, so a new prop
// belongs at the end.
TEST_F(PropRebuildTest, CollidersPerKindAndTheirSuppression) {
    Write("maps/props/crate.vhmesh2", BoxMesh{}.Mesh2().Build());
    AddProp("collision_aabb", "", {0, 5, 0});                              // 0: no extents: built, no collider
    AddProp("collision_aabb", "", {5, 1, 5}).halfExtents = Vec3{1, 1, 1};  // 1
    BspMetaEntity& hidden = AddProp("collision_aabb", "", {9, 1, 9});      // 2: skipped
    hidden.halfExtents = Vec3{1, 1, 1};
    hidden.visible = false;
    AddProp("collision_bsp", "", {-5, 1, -5}).halfExtents = Vec3{1, 1, 1};      // 3: suppresses
    // The crate is one unit wide, so it spans z -4 to -3, and the box of prop 3 spans z -6 to -4.
    // They share only the face at z = -4, and that is enough to leave this crate without a
    // collider of its own.
    AddProp("static", "props/crate.vhmesh2", {-5, 3, -3.5f});                   // 4: touches 3
    AddProp("static", "props/crate.vhmesh2", {5, 3, -5});                       // 5
    AddProp("static", "props/crate.vhmesh2", {15, 3, -5}).collidable = false;   // 6
    BspMetaEntity& door = AddProp("static", "props/crate.vhmesh2", {0, 3, 8});  // 7
    door.collisionUseOverride = true;
    door.collisionHalfExtents = Vec3{2, 1, 1};
    // At 90 degrees the x and z half extents swap: {2, 1, 1} covers 1 in x and 2 in z around (0,
    // 3, 8).
    door.yawDeg = 90;
    AddProp("static", "", {0, 0, 0});                    // 8: no asset, not counted
    AddProp("static", "props/none.vhmesh2", {0, 0, 0});  // 9: skipped

    scene_.RebuildPropDrawGroups(device);
    ExpectColliderPairs();
    // Collider numbers are dense and follow prop order: props 1, 5 and 7 get 0, 1 and 2, and -1
    // marks a prop without one.
    EXPECT_EQ(scene_.propColliderIndex, (std::vector<int32_t>{-1, 0, -1, -1, -1, 1, -1, 2, -1, -1}));
    ASSERT_EQ(scene_.propColliders.size(), 3u);
    // Prop 1 sits at (5, 1, 5) with half extents 1, so its lower corner is (4, 0, 4), and the
    // collider is 0.01 larger on each side.
    ExpectVec3Near(scene_.propColliders[0].min, {3.99f, -0.01f, 3.99f}, 1e-4f);
    // The crate grounded onto the floor: its baked box, widened.
    ExpectVec3Near(scene_.propColliders[1].min, {4.49f, -0.01f, -5.51f}, 1e-4f);
    ExpectVec3Near(scene_.propColliders[1].max, {5.51f, 1.01f, -4.49f}, 1e-4f);
    // The door is not grounded; its override box turns with the yaw.
    ExpectVec3Near(scene_.propColliders[2].min, {-1.01f, 1.99f, 5.99f}, 1e-4f);
    ExpectVec3Near(scene_.propColliders[2].max, {1.01f, 4.01f, 10.01f}, 1e-4f);
    // The first entry counts built props (0, 1, 3, 4, 5, 6 and 7), the second skipped ones (2 and
    // 9). Prop 8 is in neither. The last equals the three colliders.
    EXPECT_EQ(scene_.propStats.counters, (std::array<uint32_t, 6>{7, 2, 1, 1, 0, 3}));
    const std::string log = TextureLog();
    EXPECT_EQ(Count(log, "[VHBSP] door prop: ent=7 collidable=1 override=1 colliderIndex=2 mesh='" +
                             At("maps/props/crate.vhmesh2") + "'\r\n"),
              1u)
        << log;
    EXPECT_EQ(Count(log, "[VHBSP] prop collider count=3\r\n"), 1u);

    // The world raycast meets the colliders.
    const WorldRaycastHit hit = scene_.RaycastWorld({5, 10, -5}, {0, -1, 0}, 100, true);
    // The ray drops straight onto prop 5. Its crate top is at y = 1, so the hit lies on the
    // widened collider at 1.01.
    EXPECT_EQ(hit.propIndex, 5);
    EXPECT_NEAR(hit.point.y, 1.01f, 1e-4f);
    // With the last argument false the same ray ignores prop colliders, so no prop is reported.
    EXPECT_EQ(scene_.RaycastWorld({5, 10, -5}, {0, -1, 0}, 100, false).propIndex, -1);

    // Without a device only the reset: groups, items and colliders go, the
    // counters stay.
    scene_.RebuildPropDrawGroups(nullptr);
    EXPECT_TRUE(scene_.propDrawGroups.empty() && scene_.propDrawItems.empty() && scene_.propColliders.empty());
    ExpectColliderPairs();
    EXPECT_EQ(scene_.propStats.counters, (std::array<uint32_t, 6>{7, 2, 1, 1, 0, 3}));
}

// Six props from five mesh sources must collapse into two groups, because props are grouped by
// texture and not by mesh. Prop order decides the group order and the item order, which the index
// arithmetic below depends on.
TEST_F(PropRebuildTest, GroupsItemsTextureTintAndFlip) {
    Write("maps/a/crate.vhmesh2", BoxMesh{}.Mesh2().Build());
    Png("maps/a/baseColor.png", 4, 2);
    BoxMesh split;
    // One box is 24 vertices and 36 indices, so each submesh range covers exactly one copy.
    split.copies = 2;
    split.submeshes = {{.firstIndex = 0, .indexCount = 36}, {.firstIndex = 36, .indexCount = 36}};
    Write("maps/b/split.vhmesh2", split.Mesh2().Build());
    BoxMesh clustered = split;
    // The mesh keeps the two submeshes copied from split, yet only this cluster range may turn
    // into an item.
    clustered.clusters = {{.firstIndex = 6, .indexCount = 12}};
    BoxMesh fixedUv;
    fixedUv.uvOrientationFixed = true;
    Write("maps/b/fixed.vhmesh2", fixedUv.Mesh2().Build());
    Write("maps/b/clustered.vhmesh2", clustered.Mesh2().Build());
    // The mesh path is relative to the sidecar's own folder. The test writes no bark.png, so the
    // prop ends up in the untextured group and only the colour factor shows.
    Write(
        "maps/c/tinted.materials.json",
        R"({"vhmesh":"../b/split.vhmesh2","materials":[{"baseColorFile":"bark.png","baseColorFactor":[0.5,0.5,0.5,1]}],"flipV":false})");

    AddProp("static", "a/crate.vhmesh2", {0, 3, 0});                // 0
    AddProp("static", "a/crate.vhmesh2", {4, 3, 0}).yawDeg = 90;    // 1: same group
    AddProp("static", "b/split.vhmesh2", {8, 3, 0});                // 2: untextured, two items
    AddProp("static", "b/clustered.vhmesh2", {12, 3, 0});           // 3: clusters only
    AddProp("static", "c/tinted.materials.json", {16, 3, 0});       // 4: tint, sidecar says no flip
    AddProp("static", "b/fixed.vhmesh2", {20, 3, 0}).flipV = true;  // 5: the bit wins

    scene_.RebuildPropDrawGroups(device);
    ExpectColliderPairs();
    ASSERT_EQ(scene_.propDrawGroups.size(), 2u);
    ASSERT_EQ(scene_.propDrawItems.size(), 2u);
    const PropDrawGroup& textured = scene_.propDrawGroups[0];
    const PropDrawGroup& plain = scene_.propDrawGroups[1];
    EXPECT_NE(textured.texture, nullptr);
    EXPECT_EQ(plain.texture, nullptr);
    const std::string png = At("maps/a/baseColor.png");
    // Both crates share one cached texture, and the scene holds a single reference to it, not one
    // per prop.
    EXPECT_EQ(CachedTextureRefCount(png), 1);
    ASSERT_EQ(scene_.propTextureCache.count(png), 1u);

    // Two props, one group: the second prop's vertices follow the first's.
    const std::vector<PropDrawItem>& items0 = scene_.propDrawItems[0];
    ASSERT_EQ(items0.size(), 2u);
    EXPECT_EQ(items0[0].baseVertex, 0u);
    EXPECT_EQ(items0[1].baseVertex, 24u);
    // firstIndex is a position in the group's index buffer, after the first crate's 36 indices.
    // rangeFirst and rangeCount instead describe the range within the mesh itself.
    EXPECT_EQ(items0[1].firstIndex, 36u);
    EXPECT_EQ(items0[1].rangeCount, 36u);
    EXPECT_EQ(items0[1].meshPath, At("maps/a/crate.vhmesh2"));
    EXPECT_EQ(items0[1].uvFlipped, 1);
    EXPECT_EQ(textured.vertices.size(), 48u);
    EXPECT_EQ(textured.indices.size(), 72u);
    // Indices are rebased when a mesh is appended: the second crate's first index is the mesh's
    // own first index plus 24. Without that it would draw the first crate's vertices.
    EXPECT_EQ(textured.indices[36], 24u + textured.indices[0] - items0[0].baseVertex);
    // Grounded to y 0..1, and the yawed crate's normals turned: the +x face
    // now faces +z.
    EXPECT_EQ(items0[1].bounds, (std::array<float, 6>{3.5f, 0, -0.5f, 4.5f, 1, 0.5f}));
    EXPECT_NEAR(textured.verticesNT[24].nz, 1.0f, 1e-5f);
    EXPECT_NEAR(textured.verticesNT[24].nx, 0.0f, 1e-5f);
    // The file's default flip: v becomes 1 - v.
    EXPECT_EQ(textured.vertices[2].v, 0.0f);

    // The untextured group: submesh items, cluster items, the tinted prop and
    // the fixed one.
    const std::vector<PropDrawItem>& items1 = scene_.propDrawItems[1];
    // Split gives two items, clustered one, tinted two because it reuses the split mesh, and fixed
    // one. Item 3 is therefore the first of prop 4, and item 5 belongs to prop 5.
    ASSERT_EQ(items1.size(), 2u + 1u + 2u + 1u);
    EXPECT_EQ(items1[0].propIndex, 2u);
    EXPECT_EQ(items1[0].rangeFirst, 0u);
    EXPECT_EQ(items1[1].rangeFirst, 36u);
    // Submeshes of one prop share its vertices, which are appended once, so both items have the
    // same base.
    EXPECT_EQ(items1[0].baseVertex, items1[1].baseVertex);
    EXPECT_EQ(items1[2].propIndex, 3u);
    EXPECT_EQ(items1[2].rangeFirst, 6u);
    EXPECT_EQ(items1[2].indexCount, 12u);
    EXPECT_EQ(items1[3].propIndex, 4u);
    EXPECT_EQ(items1[3].uvFlipped, 0);
    EXPECT_FLOAT_EQ(plain.vertices[items1[3].baseVertex].r, 0.5f);
    EXPECT_FLOAT_EQ(plain.verticesNT[items1[3].baseVertex].a, 1.0f);
    EXPECT_EQ(items1[5].propIndex, 5u);
    EXPECT_EQ(items1[5].uvFlipped, 0);
    // The same box corner that reads 0 in the flipped crate above keeps its stored v of 1 here.
    EXPECT_EQ(plain.vertices[items1[5].baseVertex + 2].v, 1.0f);

    const std::string log = TextureLog();
    EXPECT_EQ(Count(log, "[VHBSP] prop loaded texture 4x2: '" + png + "'\r\n"), 1u);
    for (int prop : {2, 3, 4, 5})
        EXPECT_EQ(Count(log, "[VHBSP] prop untextured group: ent=" + std::to_string(prop) + " mesh='"), 1u) << prop;
    EXPECT_EQ(scene_.propStats.counters, (std::array<uint32_t, 6>{6, 0, 2, 4, 1, 6}));

    // A highlighted rebuild: that prop's vertices are magenta, the texture is
    // released and loaded again.
    const uint64_t releases = BspSceneTextureReleaseCountForTesting();
    scene_.RebuildPropDrawGroups(device, true, 1);
    ExpectColliderPairs();
    EXPECT_EQ(BspSceneTextureReleaseCountForTesting() - releases, 1u);
    EXPECT_EQ(CachedTextureRefCount(png), 1);
    // Vertex 24 is the first one of prop 1, the highlighted prop. Prop 0 in the same group must
    // keep its green of 1, which magenta would turn to 0.
    const PropVertex& magenta = scene_.propDrawGroups[0].vertices[24];
    EXPECT_EQ((std::array<float, 4>{magenta.r, magenta.g, magenta.b, magenta.a}), (std::array<float, 4>{1, 0, 1, 1}));
    EXPECT_EQ(scene_.propDrawGroups[0].vertices[0].g, 1.0f);
}

// A prop can fail after its mesh has loaded and its collider has been made. The collider must then
// be taken back, or the numbers of later props would shift and a ghost box would stay in the
// world.
TEST_F(PropRebuildTest, AssemblyFailureRollsBackItsCollider) {
    Write("maps/crate.vhmesh2", BoxMesh{}.Mesh2().Build());
    Mesh1File broken;  // two of its three indices name vertices it has
    broken.indices = {0, 1, 9};
    Write("maps/broken.vhmesh", broken.Build());
    // A range past the index table fails the file's parse: an empty mesh,
    // skipped, no collider.
    BoxMesh past;
    past.submeshes = {{.firstIndex = 1000, .indexCount = 36}};
    Write("maps/past.vhmesh2", past.Mesh2().Build());
    AddProp("static", "crate.vhmesh2", {0, 3, 0});
    AddProp("static", "broken.vhmesh", {5, 3, 0});
    // This crate after the broken prop reveals the rollback: it must get collider 1, where a
    // leftover from prop 1 would push it to 2.
    AddProp("static", "crate.vhmesh2", {10, 3, 0});
    AddProp("static", "past.vhmesh2", {15, 3, 0});
    AddProp("static", "crate.vhmesh2", {20, 3, 0});
    scene_.RebuildPropDrawGroups(device);
    ExpectColliderPairs();
    EXPECT_EQ(scene_.propColliderIndex, (std::vector<int32_t>{0, -1, 1, -1, 2}));
    EXPECT_EQ(scene_.propStats.counters[0], 3u);
    // Both kinds of failure count as skipped: the broken mesh at assembly and the one that does
    // not parse.
    EXPECT_EQ(scene_.propStats.counters[1], 2u);
    ASSERT_EQ(scene_.propDrawItems.size(), 1u);
    ASSERT_EQ(scene_.propDrawItems[0].size(), 3u);
    EXPECT_EQ(scene_.propDrawItems[0][2].propIndex, 4u);
    EXPECT_EQ(scene_.propDrawItems[0][2].colliderIndex, 2);
    EXPECT_EQ(Count(TextureLog(), "[VHBSP] prop mesh parse failed: '" + At("maps/past.vhmesh2") + "'"), 1u);
    for (const PropDrawItem& item : scene_.propDrawItems[0]) EXPECT_NE(item.propIndex, 1u);
    EXPECT_EQ(scene_.propDrawItems[0][1].colliderIndex, 1);
    EXPECT_EQ(Count(LogText(), "[ERROR] [VHBSP] prop draw assembly failed: ent=1 mesh='" + At("maps/broken.vhmesh") +
                                   "' idx=3 lodFirst=0 lodCount=3"),
              1u)
        << LogText();
}

// Skinned props go to skinnedProps and not to the draw groups, and their colliders come from the
// bounds stored in the mesh file.
TEST_F(PropRebuildTest, SkinnedPropsAreGroundedAndGetBoundsColliders) {
    SkinnedMesh1File guy;
    guy.boundsMin = {-1, -1, -1};
    guy.boundsMax = {1, 1, 1};
    Write("maps/guy.vhskmesh", guy.Build());
    Write("maps/bad.vhskmesh", "not a skinned mesh");
    AddProp("npc", "guy.vhskmesh", {2, 5, 3});    // grounded: y = 1
    AddProp("door", "guy.vhskmesh", {0, 5, 10});  // a door: not grounded
    AddProp("npc", "bad.vhskmesh", {0, 5, 0});    // fails to load
    scene_.RebuildPropDrawGroups(device);
    ASSERT_EQ(scene_.skinnedProps.size(), 2u);
    const SkinnedProp& first = scene_.skinnedProps[0];
    EXPECT_EQ(first.propIndex, 0u);
    // Elements 12 and 13 of the matrix are the x and y translation. With bounds from -1 to 1 the
    // origin rests 1 above the floor, so y drops from 5 to 1.
    EXPECT_EQ(first.model[12], 2.0f);
    EXPECT_NEAR(first.model[13], 1.0f, 1e-5f);
    EXPECT_EQ(first.colliderIndex, 0);
    // The position (2, 1, 3) minus the half size of 1 gives (1, 0, 2), less the 0.01 widening.
    ExpectVec3Near(scene_.propColliders[0].min, {0.99f, -0.01f, 1.99f}, 1e-4f);
    EXPECT_EQ(scene_.skinnedProps[1].model[13], 5.0f);
    ExpectColliderPairs();
    EXPECT_EQ(scene_.propStats.counters[0], 2u);
    EXPECT_EQ(scene_.propStats.counters[1], 1u);
    EXPECT_TRUE(scene_.propDrawGroups.empty());
    EXPECT_EQ(Count(LogText(),
                    "[VHBSP] skinned prop ent=0 worldT=(2.000, 1.000, 3.000) mesh='" + At("maps/guy.vhskmesh") + "'"),
              1u);
    EXPECT_EQ(Count(TextureLog(), "[VHBSP] door skinned prop: ent=1 collidable=1 override=0 colliderIndex=1 mesh='"),
              1u);
}

// Three LOD ranges over one box mesh: range 0 all three copies (108
// indices), range 1 the last two (72), range 2 the last one (36), switching
// at 0, 20 and 40. The item's index count tells the range drawn.
class PropLodTest : public PropRebuildTest {
protected:
    // The base SetUp has to run first, since Write and the scene come from that fixture. The plain
    // mesh has no LOD ranges and serves as the counterpart.
    void SetUp() override {
        PropRebuildTest::SetUp();
        BoxMesh lod;
        lod.copies = 3;
        lod.lods = {{.firstIndex = 0, .indexCount = 108, .switchDistance = 0},
                    {.firstIndex = 36, .indexCount = 72, .switchDistance = 20},
                    {.firstIndex = 72, .indexCount = 36, .switchDistance = 40}};
        Write("maps/lod.vhmesh2", lod.Mesh2().Build());
        Write("maps/plain.vhmesh2", BoxMesh{}.Mesh2().Build());
    }
};

// Each case seeds the previous pick, rebuilds once and checks the new pick, the drawn index count
// and the change line. Prop and camera mostly share y and z, so the distance is just the
// difference in x.
TEST_F(PropLodTest, PickedAtRebuild) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        bool enabled;
        // A switch at 20 with 0.75 moves outward only past 20.75 and back only below 19.25, so
        // 20.5 and 19.5 hold the previous range while 21 and 19 change it. A negative value acts
        // as 0.
        float hysteresis;
        int32_t previous;
        float x;         // the prop rests at (x, 0.5, 0)
        Vec3 camera;     // NaN x: no camera
        bool cameraNaN;  // a camera with one NaN coordinate
        int32_t want;
        uint32_t wantCount;
        // The trailing space in the expected text ends the number, so "dist=25 " cannot match a
        // longer value such as 25.5.
        const char* line;  // expected change line, "" for none
    } cases[] = {
        {"first pick", true, 0.75f, -1, 25, {0, 0.5f, 0}, false, 1, 72, "prev=-1 next=1 dist=25 "},
        {"held below the switch", true, 0.75f, 0, 20.5f, {0, 0.5f, 0}, false, 0, 108, ""},
        {"past the hysteresis", true, 0.75f, 0, 21, {0, 0.5f, 0}, false, 1, 72, "prev=0 next=1 dist=21 "},
        {"held above the switch", true, 0.75f, 1, 19.5f, {0, 0.5f, 0}, false, 1, 72, ""},
        {"back below", true, 0.75f, 1, 19, {0, 0.5f, 0}, false, 0, 108, "prev=1 next=0 dist=19 "},
        {"no hysteresis", true, -3, 0, 20.5f, {0, 0.5f, 0}, false, 1, 72, "prev=0 next=1 dist=20.5 "},
        {"camera near the prop", true, 0.75f, -1, 45, {45, 0.5f, 0}, false, 0, 108, "prev=-1 next=0 dist=0 "},
        {"no camera: the world centre", true, 0.75f, -1, 45, {nan, 0, 0}, false, 2, 36, "prev=-1 next=2 dist=45.0111 "},
        {"NaN camera: the world centre", true, 0.75f, -1, 45, {45, nan, 0}, true, 2, 36, "prev=-1 next=2 dist="},
        {"setting off", false, 0.75f, 2, 45, {45, 0.5f, 0}, false, 0, 108, "prev=2 next=0 dist=-1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetBspTextureLogForTesting();
        Game::Settings& settings = Game::GetSettings();
        settings.textureDistanceLodEnabled = c.enabled;
        settings.propMeshLodHysteresis = c.hysteresis;
        settings.propMeshLodDebug = true;
        settings.propMeshLodDebugMinIntervalSeconds = 1.0f;
        scene_.props.clear();
        scene_.propEntityIndex.clear();
        AddProp("static", "lod.vhmesh2", {c.x, 3, 0});
        scene_.propLodIndex = {c.previous};
        // A time of -1 means nothing was logged yet. A time left by the previous case could
        // suppress this case's line, as the interval is one second.
        scene_.propLodLogTimeMs = {-1};
        const std::string before = LogText();
        // Only a NaN in x stands for a missing camera. The case with NaN in y passes a real
        // pointer, so the rebuild itself has to reject the coordinate.
        const bool noCamera = std::isnan(c.camera.x);
        scene_.RebuildPropDrawGroups(device, false, 0, noCamera ? nullptr : &c.camera);
        ExpectColliderPairs();
        EXPECT_EQ(scene_.propLodIndex, (std::vector<int32_t>{c.want}));
        ASSERT_EQ(scene_.propDrawItems.size(), 1u);
        ASSERT_EQ(scene_.propDrawItems[0].size(), 1u);
        const PropDrawItem& item = scene_.propDrawItems[0][0];
        EXPECT_EQ(item.indexCount, c.wantCount);
        // The item's range stays that of the full mesh whichever LOD is drawn; only indexCount
        // follows the pick.
        EXPECT_EQ(item.rangeFirst, 0u);
        EXPECT_EQ(item.rangeCount, 108u);
        const std::string lines = LogText().substr(before.size());
        if (c.line[0] == '\0') {
            EXPECT_EQ(Count(lines, "prop LOD change"), 0u) << lines;
        } else {
            EXPECT_EQ(Count(lines, std::string("[VHBSP] prop LOD change: ent=0 ") + c.line), 1u) << lines;
            EXPECT_EQ(Count(lines, "prop LOD change"), 1u) << lines;
        }
    }

    // Without the debug setting no line; a mesh without ranges: -1 and the
    // whole mesh.
    Game::GetSettings().propMeshLodDebug = false;
    Game::GetSettings().textureDistanceLodEnabled = true;
    scene_.props.clear();
    scene_.propEntityIndex.clear();
    AddProp("static", "lod.vhmesh2", {25, 3, 0});
    AddProp("static", "plain.vhmesh2", {25, 3, 5});
    scene_.propLodIndex.clear();
    const std::string before = LogText();
    const Vec3 camera{0, 0.5f, 0};
    scene_.RebuildPropDrawGroups(device, false, 0, &camera);
    EXPECT_EQ(scene_.propLodIndex, (std::vector<int32_t>{1, -1}));
    EXPECT_EQ(scene_.propDrawItems[0][1].indexCount, 36u);
    EXPECT_EQ(scene_.propDrawItems[0][1].rangeCount, 36u);
    EXPECT_EQ(Count(LogText().substr(before.size()), "prop LOD change"), 0u);

    // The prop is on range 1: near keeps it, far and near again flip it
    // twice, logged once within the interval and every time without one.
    Game::GetSettings().propMeshLodDebug = true;
    const Vec3 near{25, 0.5f, 0}, far{0, 0.5f, 0};
    // The order of the intervals matters. In the first pass the picks go 1 to 0, 1 and 0, three
    // changes of which one is logged. The second pass starts on range 0, so the first near rebuild
    // changes nothing and the other two give two lines.
    for (const float interval : {1.0f, 0.0f}) {
        Game::GetSettings().propMeshLodDebugMinIntervalSeconds = interval;
        scene_.propLodLogTimeMs.assign(2, -1);
        const std::string start = LogText();
        scene_.RebuildPropDrawGroups(device, false, 0, &near);
        scene_.RebuildPropDrawGroups(device, false, 0, &far);
        scene_.RebuildPropDrawGroups(device, false, 0, &near);
        EXPECT_EQ(Count(LogText().substr(start.size()), "prop LOD change: ent=0"), interval > 0 ? 1u : 2u);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing

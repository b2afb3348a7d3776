/*
 * Checks where props end up in a level and what collision boxes they get. The placement tests
 * build a small level, load it into a BspScene and compare the translation from PlaceProp with a
 * value worked out by hand, for both up axes. PlaceProp lifts a prop so that its lowest vertex
 * meets its position, then drops it onto the surface below, unless the entity opts out. The
 * remaining tests need no level and cover the entity matrix, the box made from authored extents,
 * the overlap test and the registering of prop colliders.
 */
#include "bspscene/bsp_prop_placement.h"

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/bspscene/level_test_support.h"
#include "tests/bspscene/prop_scene_support.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/vec3_expect.h"

namespace VantaHollow::Testing {
namespace {

// Hovers at height 3 with scale 2. A lowest vertex of -0.5 therefore counts as -1, the lift is 1,
// and on a floor at 0 the origin comes to rest at height 1.
BspMetaEntity Crate() {
    BspMetaEntity e;
    e.kind = "static";
    e.pos = {0, 3, 0};
    e.scale = 2;
    return e;
}

class PropPlacementTest : public LevelFilesTest {};

TEST_F(PropPlacementTest, GroundingAndFloorSnap) {
    BspScene scene;
    LevelBuilder level;
    level.AddBox({-10, -1, -10}, {10, 0, 10});      // the floor, top at y = 0
    level.AddRamp({20, 0, -2}, 2.0f, 4.0f, 60.0f);  // a 60 degree slope
    level.AddBox({-10, -1, 30}, {10, 40, 31});      // makes the world tall
    LoadSceneLevel(scene, root_ / "maps/room.vhbsp", level);

    // Returns a changed copy of the standard crate, so a row states just what differs from it.
    const auto with = [](auto change) {
        BspMetaEntity e = Crate();
        change(e);
        return e;
    };
    // lowest is the mesh's lowest vertex before scaling, or empty when it is not known; want is
    // the final translation.
    const struct {
        const char* name;
        BspMetaEntity prop;
        std::optional<float> lowest;
        Vec3 want;
    } cases[] = {
        {"crate: lifted by 1, dropped onto the floor", Crate(), -0.5f, {0, 1, 0}},
        {"yOffset: neither lift nor snap", with([](auto& e) { e.yOffset = 0.2f; }), -0.5f, {0, 3.2f, 0}},
        {"offset up: neither",
         with([](auto& e) {
             // An upward offset counts as a deliberate height: the result is plain pos plus
             // offset, 3 + 0.5, with no lift or drop.
             e.offset = {1, 0.5f, 0};
         }),
         -0.5f,
         {1, 3.5f, 0}},
        {"horizontal offset: grounded there",
         with([](auto& e) {
             // A sideways offset does not switch grounding off; the floor is looked up at the
             // shifted place.
             e.offset = {1, 0, 2};
         }),
         -0.5f,
         {1, 1, 2}},
        {"mover", with([](auto& e) { e.movementControllerId = 3; }), -0.5f, {0, 3, 0}},
        {"mover list", with([](auto& e) { e.movementControllerIds = {1}; }), -0.5f, {0, 3, 0}},
        {"door", with([](auto& e) { e.kind = "Door"; }), -0.5f, {0, 3, 0}},
        {"door tag", with([](auto& e) { e.doorTag = 2; }), -0.5f, {0, 3, 0}},
        {"editor", with([](auto& e) { e.source = "Editor"; }), -0.5f, {0, 3, 0}},
        {"no vertex minimum: snap only", Crate(), std::nullopt, {0, 0, 0}},
        {"non-finite minimum: snap only", Crate(), std::nanf(""), {0, 0, 0}},
        {"steep floor: lifted, not snapped",
         with([](auto& e) {
             // Above the 60 degree ramp. The surface is too steep to land on, so the lift to 3 + 1
             // is what remains.
             e.pos = {21, 3, 0};
         }),
         -0.5f,
         {21, 4, 0}},
        {"nothing below: lifted only",
         with([](auto& e) {
             // Outside the level's boxes there is no floor to find, and the prop keeps its lifted
             // height instead of falling.
             e.pos = {50, 3, 50};
         }),
         -0.5f,
         {50, 4, 50}},
        {"scale 0 counts as 1", with([](auto& e) { e.scale = 0; }), -0.5f, {0, 0.5f, 0}},
        {"scale NaN counts as 1", with([](auto& e) { e.scale = std::nanf(""); }), -0.5f, {0, 0.5f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PropPlacement place = PlaceProp(scene, c.prop, c.lowest);
        ExpectVec3Near(place.translation, c.want, 1e-4f);
        // The matrix and the separate translation must agree exactly, as they describe the same
        // placement.
        EXPECT_EQ(place.model[12], place.translation.x);
        EXPECT_EQ(place.model[13], place.translation.y);
        EXPECT_EQ(place.model[14], place.translation.z);
        EXPECT_EQ(place.model[15], 1.0f);
    }

    // Without a level nothing is snapped.
    BspScene empty;
    // The lift depends on the prop alone and still applies, 3 + 1; the drop needs level geometry.
    ExpectVec3Near(PlaceProp(empty, Crate(), -0.5f).translation, {0, 4, 0}, 1e-4f);
}

TEST_F(PropPlacementTest, ZUpLevelsGroundOnZ) {
    BspScene scene;
    LevelBuilder level;
    // The boxes are written with y up and exchanged when the level is built, so the floor's top is
    // at z = 0.
    level.exchangeYZ = true;
    level.AddBox({-10, -1, -10}, {10, 0, 10});
    level.AddBox({-10, 0, -10}, {-9, 0.5f, 10});
    LoadSceneLevel(scene, root_ / "maps/flat.vhbsp", level);
    // The scene works out its up axis on loading. The expected position makes sense for z up
    // alone, so the test stops if that failed.
    ASSERT_TRUE(scene.zUp);
    BspMetaEntity crate = Crate();
    crate.pos = {0, 0, 3};
    // The height is now in z: 3 is lifted to 4 and dropped to 1, while x and y stay.
    ExpectVec3Near(PlaceProp(scene, crate, -0.5f).translation, {0, 0, 1}, 1e-4f);
}

TEST_F(PropPlacementTest, AClosedRoomsRoofDoesNotCatchTheSnap) {
    // The room's ceiling is the top of the world box; a prop inside lands on
    // the floor below it, in either frame.
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        BspScene scene;
        LevelBuilder room = RoomLevel();
        room.exchangeYZ = zUp;
        LoadSceneLevel(scene, root_ / "maps/room.vhbsp", room);
        ASSERT_EQ(scene.zUp, zUp);
        BspMetaEntity crate = Crate();
        // The same spot in either frame, at height 1. With a scaled lowest point of -1 the crate
        // already stands on the floor, so the expected result equals the start; a snap to the roof
        // would raise it.
        crate.pos = zUp ? Vec3{2, -3, 1} : Vec3{2, 1, -3};
        ExpectVec3Near(PlaceProp(scene, crate, -0.5f).translation, zUp ? Vec3{2, -3, 1} : Vec3{2, 1, -3}, 1e-4f);
    }
}

TEST_F(PropPlacementTest, PropsLandOnTheFirstSurfaceBelowWhereTheyWereAuthored) {
    // The positions are written y up and exchanged for the Z-up level.
    const LevelBuilder level = RoofAndBalconyLevel();
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        BspScene scene;
        // A copy, because exchangeYZ changes from pass to pass while the shared level stays y up.
        LevelBuilder built = level;
        built.exchangeYZ = zUp;
        LoadSceneLevel(scene, root_ / (zUp ? "maps/zup.vhbsp" : "maps/yup.vhbsp"), built);
        ASSERT_EQ(scene.zUp, zUp);
        // Swaps y and z, converting both the authored place and the expected one.
        const auto frame = [zUp](Vec3 p) { return zUp ? Vec3{p.x, p.z, p.y} : p; };
        // The crate's centre stands its half size (0.25) above its floor.
        for (const FloorBelowPlace& c : RoofAndBalconyFloors()) {
            SCOPED_TRACE(c.name);
            BspMetaEntity crate;
            crate.kind = "dynamic_crate";
            crate.pos = frame(c.place);
            ExpectVec3Near(PlaceProp(scene, crate, -0.25f).translation,
                           frame({c.place.x, c.floorUp + 0.25f, c.place.z}), 1e-4f);
        }
    }
}

TEST(EntityTransform, RowsForBothUpAxes) {
    BspScene scene;
    BspMetaEntity e;
    e.pos = {1, 2, 3};
    e.offset = {0.5f, 0, 0};
    e.yOffset = 1;
    e.yawDeg = 90;
    e.scale = 2;
    // Scale comes first, then yaw, then the translation pos + offset + yOffset along the up axis,
    // here (1.5, 3, 3). Adding the turned (0, 0, 2) gives (1.5, 3, 5).
    const std::array<float, 16> m = EntityTransform(scene, e);
    // (1, 0, 0) turns to (0, 0, 2) about y.
    ExpectVec3Near(TransformPoint(m, {1, 0, 0}), {1.5f, 3, 5}, 1e-4f);
    ExpectVec3Near(TransformPoint(m, {0, 1, 0}), {1.5f, 5, 3}, 1e-4f);
    scene.zUp = true;
    // With z up, yOffset goes to z and the translation is (1.5, 2, 4); yaw now turns x into y.
    const std::array<float, 16> z = EntityTransform(scene, e);
    ExpectVec3Near(TransformPoint(z, {1, 0, 0}), {1.5f, 4, 4}, 1e-4f);
    ExpectVec3Near(TransformPoint(z, {0, 0, 1}), {1.5f, 2, 6}, 1e-4f);
    e.scale = -3;
    // Element 10 is the scale along z, which a yaw about z leaves alone. A negative scale is
    // replaced by 1.
    EXPECT_NEAR(EntityTransform(scene, e)[10], 1.0f, 1e-6f);
}

TEST(EntityCollisionBox, ExtentsScaleAndYaw) {
    BspScene scene;
    const auto box = [&](auto change) {
        BspMetaEntity e;
        e.pos = {10, 0, 0};
        change(e);
        return EntityCollisionBox(scene, e);
    };
    // An entity without authored extents yields no box rather than an empty one.
    EXPECT_FALSE(box([](BspMetaEntity&) {}));
    std::optional<ColliderBox> b = box([](auto& e) {
        e.halfExtents = Vec3{1, 2, 3};
        e.yawDeg = 90;
    });
    ASSERT_TRUE(b);
    // A yaw of 90 degrees exchanges the x and z half sizes, so 1, 2, 3 becomes 3, 2, 1 around x
    // 10.
    ExpectVec3Near(b->min, {7, -2, -1}, 1e-4f);
    ExpectVec3Near(b->max, {13, 2, 1}, 1e-4f);
    // Negative extents flatten; yOffset moves the centre up.
    b = box([](auto& e) {
        e.collisionHalfExtents = Vec3{1, -2, 1};
        e.yOffset = 0.5f;
    });
    ASSERT_TRUE(b);
    // The negative half height becomes 0, so top and bottom coincide at the raised centre, 0.5.
    ExpectVec3Near(b->min, {9, 0.5f, -1}, 1e-4f);
    ExpectVec3Near(b->max, {11, 0.5f, 1}, 1e-4f);
    // collisionHalfExtents wins; editor-placed entities keep their extents
    // unscaled, halfExtents always scale.
    b = box([](auto& e) {
        e.collisionHalfExtents = Vec3{1, 1, 1};
        e.halfExtents = Vec3{5, 5, 5};
        e.scale = 2;
        e.source = "EDITOR";
    });
    // 10 + 1, neither the 5 of halfExtents nor 1 scaled by 2. The source is matched without regard
    // to case.
    ExpectVec3Near(b->max, {11, 1, 1}, 1e-4f);
    b = box([](auto& e) {
        e.halfExtents = Vec3{1, 1, 1};
        e.scale = 2;
        e.source = "editor";
    });
    // Here the extents come from halfExtents, so scale 2 applies despite the editor source: 10 +
    // 2.
    ExpectVec3Near(b->max, {12, 2, 2}, 1e-4f);
    b = box([](auto& e) {
        e.halfExtents = Vec3{1, 1, 1};
        e.scale = std::nanf("");
    });
    // A NaN scale counts as 1 and does not spread into the box.
    ExpectVec3Near(b->max, {11, 1, 1}, 1e-4f);

    const ColliderBox unit{{0, 0, 0}, {1, 1, 1}};
    EXPECT_FALSE(BoxOverlapsAny(unit, {}));
    // Sharing a face counts as overlapping.
    const std::vector<ColliderBox> touching{{{1, 0, 0}, {2, 1, 1}}};
    EXPECT_TRUE(BoxOverlapsAny(unit, touching));
    // A gap on a single axis is enough to keep boxes apart: 0.001 in x for the first, 1 in y for
    // the second.
    const std::vector<ColliderBox> apart{{{1.001f, 0, 0}, {2, 1, 1}}, {{0, 2, 0}, {1, 3, 1}}};
    EXPECT_FALSE(BoxOverlapsAny(unit, apart));
}

TEST(AddPropCollider, WidensAndIsSuppressedByCollisionBspBoxes) {
    BspScene scene;
    // One slot per prop, with -1 for no collider. The vector is sized before the calls, which
    // write to it by prop index.
    scene.propColliderIndex.assign(3, -1);
    const std::vector<ColliderBox> bsp{{{2.005f, 0, 0}, {3, 1, 1}}};
    // The widened box ends at x 1.01, well short of 2.005, so it is stored, and the return value
    // is its index in propColliders.
    EXPECT_EQ(AddPropCollider(scene, 2, {{0, 0, 0}, {1, 1, 1}}, bsp), 0);
    EXPECT_EQ(scene.propColliders[0].min.x, -0.01f);
    EXPECT_EQ(scene.propColliders[0].max.y, 1.01f);
    // Widened by 0.01, it reaches the collision-BSP box at 2.005.
    EXPECT_EQ(AddPropCollider(scene, 1, {{1, 0, 0}, {2, 1, 1}}, bsp), -1);
    // The suppressed prop 1 keeps its -1, and prop 2 points at collider 0.
    EXPECT_EQ(scene.propColliderIndex, (std::vector<int32_t>{-1, -1, 0}));
    // The reverse link from collider to prop. It gains no entry for the suppressed box, so it
    // stays in step with propColliders.
    EXPECT_EQ(scene.propColliderOwner, (std::vector<int32_t>{2}));
}

}  // namespace
}  // namespace VantaHollow::Testing

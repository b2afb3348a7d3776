// Movement controllers on a scene built by hand: path timing, the path
// shapes, the props they never move, and the vertices, boxes and skinned
// matrices that follow a moved prop.

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bspscene/bsp_scene.h"
#include "tests/support/vec3_expect.h"

namespace {

using VantaHollow::Testing::ExpectVec3Near;

// Sets the path, duration and looping and leaves mode, speed, rotations and scales at the struct's
// defaults; tests that need other values change the returned copy.
BspMetaMovementController Lerp(int32_t id, Vec3 from, Vec3 to, float duration = 2.0f, bool loop = false) {
    BspMetaMovementController c;
    c.id = id;
    c.startPos = from;
    c.endPos = to;
    c.durationSeconds = duration;
    c.loop = loop;
    return c;
}

// The controller id refers to a controller's id field, not to its position in the list. A negative
// id, as used for the idle prop below, attaches none.
BspMetaEntity Prop(const char* kind, Vec3 pos, int32_t controller) {
    BspMetaEntity e;
    e.kind = kind;
    e.pos = pos;
    e.movementControllerId = controller;
    return e;
}

// Holds one scene per test. Use sets up controllers and props, Run advances time, and the tests
// then read the scene's members directly. Draw data, colliders and skinned props are filled in by
// the tests that need them.
class Movers : public ::testing::Test {
protected:
    // Both caches have to be emptied along with the new props. The update adds its offsets to the
    // remembered rest poses, so poses kept from an earlier setup would place the new props
    // wrongly. This matters where a test calls Use twice on the same scene.
    void Use(std::vector<BspMetaMovementController> controllers, std::vector<BspMetaEntity> props) {
        scene_.meta = BspSceneMeta{};
        scene_.meta->movementControllers = std::move(controllers);
        scene_.props = std::move(props);
        scene_.movementControllerStates.clear();  // as after a load
        scene_.propRestPoses.clear();
    }
    // Splits the time into equal steps, so Run(2, 0.5f) advances one second in two updates and
    // also covers the accumulation of time.
    void Run(int steps, float dt) {
        for (int i = 0; i < steps; ++i) scene_.UpdateMovementControllers(dt);
    }
    Vec3 PosOf(std::size_t prop) const { return scene_.props[prop].pos; }

    BspScene scene_;
};

TEST_F(Movers, PathsStopAtTheEndOrLoopAndBadTimingsRunAtOne) {
    BspMetaMovementController zeroSpeed = Lerp(3, {}, {4, 0, 0});
    zeroSpeed.speed = 0.0f;
    BspMetaMovementController badDuration = Lerp(4, {}, {4, 0, 0}, -1.0f);
    // The four props rest at x 10 and share a path of length 4, so a prop's x reads as 10 plus the
    // distance travelled by its controller.
    Use({Lerp(1, {}, {4, 0, 0}), Lerp(2, {}, {4, 0, 0}, 2.0f, true), zeroSpeed, badDuration},
        {Prop("crate", {10, 0, 0}, 1), Prop("crate", {10, 0, 0}, 2), Prop("crate", {10, 0, 0}, 3),
         Prop("crate", {10, 0, 0}, 4)});
    // After 1 s the zero-speed controller is halfway through its 2 s, giving 10 + 2. The one with
    // duration -1 is treated as lasting 1 s and has already arrived at 10 + 4.
    Run(2, 0.5f);
    ExpectVec3Near(PosOf(2), {12, 0, 0}, 1e-4f);  // speed 0 runs at 1
    ExpectVec3Near(PosOf(3), {14, 0, 0}, 1e-4f);  // duration 1
    // At 2 s the plain path reaches its end exactly, while the looping one is at the seam and
    // counts as the start.
    Run(2, 0.5f);
    ExpectVec3Near(PosOf(0), {14, 0, 0}, 1e-4f);
    ExpectVec3Near(PosOf(1), {10, 0, 0}, 1e-4f);  // wrapped back to the start
    Run(2, 0.5f);
    ExpectVec3Near(PosOf(0), {14, 0, 0}, 1e-4f);  // stays at the end
    ExpectVec3Near(PosOf(1), {12, 0, 0}, 1e-4f);  // the midpoint after 3 s
    // The clock of a path that does not loop stops at its duration, although 3 s have gone by. The
    // states are in the order of the controllers list.
    EXPECT_FLOAT_EQ(scene_.movementControllerStates[0].time, 2.0f);
    EXPECT_FLOAT_EQ(scene_.movementControllerStates[1].progress, 0.5f);
}

TEST_F(Movers, InvalidStepTimesChangeNothing) {
    Use({Lerp(1, {}, {4, 0, 0})}, {Prop("crate", {10, 0, 0}, 1)});
    // Before a first valid step, rejected times must not even create states or record rest poses.
    for (float dt : {0.0f, -1.0f, std::nanf(""), INFINITY}) scene_.UpdateMovementControllers(dt);
    EXPECT_TRUE(scene_.movementControllerStates.empty());
    EXPECT_TRUE(scene_.propRestPoses.empty());
    Run(1, 0.5f);
    // Once running, the same values must leave both the clock and the pose alone: 0.5 s of 2 s is
    // a quarter of 4, so x stays at 10 + 1.
    for (float dt : {0.0f, -1.0f, std::nanf(""), INFINITY}) scene_.UpdateMovementControllers(dt);
    EXPECT_FLOAT_EQ(scene_.movementControllerStates[0].time, 0.5f);
    ExpectVec3Near(PosOf(0), {11, 0, 0}, 1e-4f);
}

// Kinds are compared without regard to case. "gateway" is held still as well, so gate also matches
// within a longer kind, while "doors" is not taken for door and moves.
TEST_F(Movers, DoorsGatesAndElevatorsNeverMove) {
    Use({Lerp(1, {}, {4, 0, 0})},
        {Prop("DOOR", {0, 0, 0}, 1), Prop("Gate", {0, 0, 0}, 1), Prop("gateway", {0, 0, 0}, 1),
         Prop("Elevator", {0, 0, 0}, 1), Prop("doors", {0, 0, 0}, 1)});
    Run(1, 1.0f);
    for (std::size_t i = 0; i < 4; ++i) ExpectVec3Near(PosOf(i), {0, 0, 0}, 1e-4f);
    // The last prop moves, which shows that the controller itself runs: 1 s of 2 s along a path of
    // 4 gives x 2.
    ExpectVec3Near(PosOf(4), {2, 0, 0}, 1e-4f);
}

TEST_F(Movers, TwoControllersAddOffsetsAndTurnsAndMultiplyScales) {
    // The path starts at (1, 1, 1), away from the origin, to show that the travel from the start
    // is what gets added, not the path point. Halfway that is (1, 0, 0).
    BspMetaMovementController a = Lerp(3, {1, 1, 1}, {3, 1, 1});
    // Controller rotations are in radians, whereas the yawDeg of a prop is in degrees. Going from
    // 0 to 6 turns backwards by 6 - 2 pi.
    a.endRot = {6.0f, 0, 0};  // the short way round is -0.283
    a.startScale = 2.0f;
    a.endScale = 4.0f;
    BspMetaMovementController b = Lerp(4, {}, {0, 0, 8});
    b.startRot = {0.5f, 0, 0};
    b.endRot = {1.0f, 0, 0};
    b.endScale = 3.0f;
    // When the id list is filled, the single id is not used as well. Controller 9 would otherwise
    // add 50 to x at the halfway point.
    BspMetaEntity prop = Prop("crate", {10, 0, 0}, 9);  // ignored beside the list
    prop.movementControllerIds = {3, 4};
    prop.yawDeg = 10.0f;
    prop.scale = 0.5f;
    Use({a, b, Lerp(9, {}, {100, 0, 0})}, {prop});
    Run(1, 1.0f);  // halfway
    ExpectVec3Near(PosOf(0), {11, 0, 4}, 1e-4f);
    // Halfway, the first controller adds about -0.1416 rad and the second 0.25 rad; their sum is
    // about 6.21 degrees on top of the resting 10.
    EXPECT_NEAR(scene_.props[0].yawDeg, 10.0f + (0.5f * (6.0f - 6.2831855f) + 0.25f) * 57.295776f, 1e-3f);
    // Each controller contributes its current scale relative to its start scale: 3 / 2 from the
    // first and 2 / 1 from the second, so 0.5 becomes 1.5.
    EXPECT_NEAR(scene_.props[0].scale, 0.5f * 1.5f * 2.0f, 1e-5f);
    Run(1, 1.0f);
    // At the end the turns are about -0.2832 and 0.5 rad. Turning the long way round would give 6
    // rad in place of the first.
    EXPECT_NEAR(scene_.props[0].yawDeg - 10.0f - 0.5f * 57.295776f, -0.2831855f * 57.295776f, 1e-3f);
}

TEST_F(Movers, BezierAndSlerpPaths) {
    BspMetaMovementController bezier = Lerp(1, {0, 0, 0}, {4, 0, 0});
    bezier.mode = "bezier";
    bezier.controlA = {0, 4, 0};
    bezier.controlB = {4, 4, 0};
    // Both ends lie 5 from the origin, so a slerp swings around the origin at that radius instead
    // of cutting across.
    BspMetaMovementController arc = Lerp(2, {5, 0, 0}, {0, 5, 0});
    arc.mode = "slerp";
    // A start at the origin has no direction to turn from; the path is then a straight line.
    BspMetaMovementController fromOrigin = Lerp(3, {0, 0, 0}, {0, 6, 0});
    fromOrigin.mode = "slerp";
    BspMetaMovementController upper = Lerp(4, {0, 0, 0}, {4, 0, 0});
    // Mode names are case-sensitive, unlike prop kinds, and an unknown one moves linearly with the
    // control points unused.
    upper.mode = "Bezier";  // not a known shape: linear
    upper.controlA = {0, 4, 0};
    Use({bezier, arc, fromOrigin, upper}, {Prop("a", {}, 1), Prop("b", {}, 2), Prop("c", {}, 3), Prop("d", {}, 4)});
    Run(1, 1.0f);
    // At t = 0.5 the cubic weights are 1/8, 3/8, 3/8, 1/8: x is 4 * 3/8 + 4 * 1/8 = 2 and y is 4 *
    // 3/8 * 2 = 3.
    ExpectVec3Near(PosOf(0), {2, 3, 0}, 1e-4f);
    const Vec3 onArc{PosOf(1).x + 5, PosOf(1).y, PosOf(1).z};  // the path point
    // A straight line between the ends would pass about 3.54 from the origin at its middle, so the
    // radius tells an arc from a chord.
    EXPECT_NEAR(std::hypot(onArc.x, onArc.y), 5.0f, 1e-4f);
    ExpectVec3Near(onArc, {5 * 0.70710678f, 5 * 0.70710678f, 0}, 1e-4f);
    ExpectVec3Near(PosOf(2), {0, 3, 0}, 1e-4f);
    ExpectVec3Near(PosOf(3), {2, 0, 0}, 1e-4f);
}

TEST_F(Movers, PropsWhoseIdsAllMissAreWrittenBackAtRest) {
    Use({Lerp(1, {}, {4, 0, 0})}, {Prop("crate", {7, 0, 0}, 5)});
    // This first step records the rest pose even though no controller has id 5; the second step
    // then has something to restore.
    Run(1, 0.5f);
    // Simulates other code moving the prop between updates. The next step overwrites the position
    // and yaw with the rest pose, so a lasting move of such a prop does not survive through these
    // fields alone.
    scene_.props[0].pos = {99, 99, 99};
    scene_.props[0].yawDeg = 45.0f;
    Run(1, 0.5f);
    ExpectVec3Near(PosOf(0), {7, 0, 0}, 1e-4f);
    EXPECT_EQ(scene_.props[0].yawDeg, 0.0f);
}

// Stands in for a skinned model and supplies just its bounds. The box is uneven, 0 to 2 in y but
// -1 to 1 in x and z, so that a wrong turn or a wrong up axis shows in the resulting collider.
class BoxMesh final : public SkinnedMesh {
public:
    bool GetBounds(Vec3* min, Vec3* max) const override {
        *min = {-1, 0, -1};
        *max = {1, 2, 1};
        return true;
    }
};

TEST_F(Movers, VerticesCollidersAndSkinnedMatricesFollowThePose) {
    // The same scene is reused for both frames. Use resets props and mover state; the draw and
    // collider data are assigned afresh in the body.
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        BspMetaEntity moved = Prop("crate", {0, 0, 0}, 1);
        moved.yawDeg = 90.0f;
        moved.offset = zUp ? Vec3{0, 1, 0} : Vec3{0, 0, 1};  // horizontal
        moved.yOffset = 0.5f;
        BspMetaEntity boxed = Prop("crate", {0, 0, 0}, 1);
        boxed.collisionUseOverride = true;
        boxed.collisionHalfExtents = Vec3{1, 2, 3};
        BspMetaEntity idle = Prop("crate", {0, 0, 0}, -1);
        // The list order fixes the prop indices used below: 0 is moved, 1 has the override box, 2
        // stays idle.
        Use({Lerp(1, {}, {2, 0, 0}, 1.0f)}, {moved, boxed, idle});
        scene_.zUp = zUp;

        // The mesh vertices are the unposed source. Posed vertices are computed from them, not
        // from the previous contents of the draw group, so error does not build up over updates.
        scene_.propMeshCache["m"].vertices = {{.x = 1, .y = 0, .z = 0, .u = 0.25f, .v = 0.25f, .r = 0.5f},
                                              {.x = 0, .y = 1, .z = 0, .u = 0.75f, .v = 1.0f}};
        scene_.propDrawGroups.assign(1, PropDrawGroup{});
        // The x of -5 marks vertices that have not been written; the untouched ranges are
        // recognised by it later.
        scene_.propDrawGroups[0].vertices.assign(7, PropVertex{.x = -5});
        scene_.propDrawItems.assign(1, {});
        // The second item claims 5 vertices but its mesh has 2, so vertices 3 and 4 are written
        // and 5 and 6 are not. The last item would need vertex 7 in a group that ends at 6, so it
        // is skipped along with its collider.
        scene_.propDrawItems[0] = {
            {.baseVertex = 1,
             .meshVertexCount = 2,
             .propIndex = 0,
             .colliderIndex = 0,
             .meshPath = "m",
             .uvFlipped = 1},
            {.baseVertex = 3, .meshVertexCount = 5, .propIndex = 1, .colliderIndex = 1, .meshPath = "m"},
            {.baseVertex = 5, .meshVertexCount = 2, .propIndex = 2, .colliderIndex = 2, .meshPath = "m"},
            {.baseVertex = 6, .meshVertexCount = 2, .propIndex = 0, .colliderIndex = 3, .meshPath = "m"},  // too short
        };
        // Four boxes for the draw items and a fifth for the skinned prop, with values that no pose
        // here produces.
        scene_.propColliders.assign(5, ColliderBox{{-9, -9, -9}, {-8, -8, -8}});
        scene_.skinnedProps.clear();
        scene_.skinnedProps.emplace_back();
        scene_.skinnedProps[0].propIndex = 0;
        scene_.skinnedProps[0].mesh = std::make_unique<BoxMesh>();
        scene_.skinnedProps[0].colliderIndex = 4;
        scene_.skinnedProps.emplace_back();
        scene_.skinnedProps[1].propIndex = 2;  // not moved

        Run(1, 0.5f);  // the props are at x 1
        const auto& v = scene_.propDrawGroups[0].vertices;
        // Yaw 90: x turns into the horizontal axis beside it; the offset and
        // the vertical offset go on top.
        const Vec3 first = zUp ? Vec3{1, 2, 0.5f} : Vec3{1, 0.5f, 2};
        // The mesh point (0, 1, 0) lies on the axis of the turn when y is up and keeps its place.
        // When z is up it turns to (-1, 0, 0) before the prop's x of 1 is added.
        const Vec3 second = zUp ? Vec3{0, 1, 0.5f} : Vec3{1, 1.5f, 1};
        ExpectVec3Near({v[1].x, v[1].y, v[1].z}, first, 1e-4f);
        ExpectVec3Near({v[2].x, v[2].y, v[2].z}, second, 1e-4f);
        // uvFlipped makes the written coordinate 1 - v: 0.25 gives 0.75 and 1 gives 0. The u and
        // colour values are carried over unchanged.
        EXPECT_FLOAT_EQ(v[1].v, 0.75f);
        EXPECT_FLOAT_EQ(v[2].v, 0.0f);
        EXPECT_FLOAT_EQ(v[1].u, 0.25f);
        EXPECT_FLOAT_EQ(v[1].r, 0.5f);
        // The collider is the bounding box of the posed vertices, widened by 0.01 on each side.
        ExpectVec3Near(scene_.propColliders[0].min,
                       {std::min(first.x, second.x) - 0.01f, std::min(first.y, second.y) - 0.01f,
                        std::min(first.z, second.z) - 0.01f},
                       1e-4f);
        // The override box at the new pose.
        const Vec3 half{1.01f, 2.01f, 3.01f};
        // The override replaces the bounds of the vertices: half sizes 1, 2, 3 plus 0.01, centred
        // on the prop at x 1.
        ExpectVec3Near(scene_.propColliders[1].min, {1 - half.x, -half.y, -half.z}, 1e-4f);
        ExpectVec3Near(scene_.propColliders[1].max, {1 + half.x, half.y, half.z}, 1e-4f);
        EXPECT_EQ(v[3].x, 1.0f + 1.0f);  // its vertices still follow
        // Unmoved props and short groups are left alone.
        EXPECT_EQ(v[5].x, -5.0f);
        EXPECT_EQ(v[6].x, -5.0f);
        EXPECT_EQ(scene_.propColliders[2].min.x, -9.0f);
        EXPECT_EQ(scene_.propColliders[3].min.x, -9.0f);
        EXPECT_EQ(scene_.skinnedProps[1].model[12], 0.0f);

        const auto& m = scene_.skinnedProps[0].model;
        // Elements 12 to 14 hold the translation. The x is the mover's, the other two come from
        // offset and yOffset, which swap places with the up axis.
        EXPECT_NEAR(m[12], 1.0f, 1e-5f);
        EXPECT_NEAR(zUp ? m[13] : m[14], 1.0f, 1e-5f);  // the offset
        EXPECT_NEAR(zUp ? m[14] : m[13], 0.5f, 1e-5f);  // the vertical offset
        // The mesh box (-1..1, 0..2, -1..1) turned by 90 degrees and moved.
        const ColliderBox& box = scene_.propColliders[4];
        if (zUp) {
            // With z up, the mesh's y range 0..2 becomes -2..0 in x and its x range -1..1 lands in
            // y. Adding the translation (1, 1, 0.5) and the margin gives the box.
            ExpectVec3Near(box.min, {1 - 2 - 0.01f, 1 - 1 - 0.01f, 0.5f - 1 - 0.01f}, 1e-4f);
            ExpectVec3Near(box.max, {1 + 0 + 0.01f, 1 + 1 + 0.01f, 0.5f + 1 + 0.01f}, 1e-4f);
        } else {
            // With y up the turn exchanges x and z, which have equal ranges, so the height 0..2 is
            // just raised by 0.5.
            ExpectVec3Near(box.min, {1 - 1 - 0.01f, 0.5f - 0.01f, 1 - 1 - 0.01f}, 1e-4f);
            ExpectVec3Near(box.max, {1 + 1 + 0.01f, 2.5f + 0.01f, 1 + 1 + 0.01f}, 1e-4f);
        }
    }
}

// The lit layout is the one the scene draws when a mesh has it, and the
// item's box is what culling tests: both must follow the mover, with the
// tint and uv baked at load kept.
TEST_F(Movers, TheDrawnLitVerticesAndTheCullingBoxFollowToo) {
    BspMetaEntity moved = Prop("crate", {0, 0, 0}, 1);
    moved.yawDeg = 90.0f;
    Use({Lerp(1, {}, {2, 0, 0}, 1.0f)}, {moved});
    PropMesh& mesh = scene_.propMeshCache["m"];
    // The mesh carries both layouts, since the lit vertices are posed from verticesNT and need
    // normals and tangents beside the positions.
    mesh.vertices = {{.x = 1, .y = 0, .z = 0}, {.x = 0, .y = 1, .z = 0}};
    mesh.verticesNT = {{.x = 1, .y = 0, .z = 0, .nx = 1, .ny = 0, .nz = 0, .tx = 0, .ty = 1, .tz = 0},
                       {.x = 0, .y = 1, .z = 0, .nx = 1, .ny = 0, .nz = 0, .tx = 0, .ty = 1, .tz = 0}};
    scene_.propDrawGroups.assign(1, PropDrawGroup{});
    PropDrawGroup& group = scene_.propDrawGroups[0];
    group.vertices.assign(2, PropVertex{.x = -5});
    // The u and r values exist in the draw group alone and not in the mesh, so finding them later
    // proves that they were not overwritten from the mesh.
    group.verticesNT.assign(2, PropVertexNT{.x = -5, .u = 0.5f, .r = 0.25f});
    group.indices = {0, 1};
    scene_.propDrawItems.assign(1, {{.indexCount = 2, .meshVertexCount = 2, .propIndex = 0, .meshPath = "m"}});
    // The order is minimum x, y, z, then maximum x, y, z. The starting values are outside the
    // moved prop, so stale bounds would be noticed.
    scene_.propDrawItems[0][0].bounds = {-5, -5, -5, -5, -5, -5};

    Run(1, 0.5f);  // at x 1, turned a quarter about y: +x becomes +z
    const PropVertexNT& lit = group.verticesNT[0];
    ExpectVec3Near({lit.x, lit.y, lit.z}, {1, 0, 1}, 1e-4f);
    // Normals and tangents turn with the prop but are not shifted by its position. The tangent
    // runs along the turning axis and therefore stays as it was.
    ExpectVec3Near({lit.nx, lit.ny, lit.nz}, {0, 0, 1}, 1e-4f);
    ExpectVec3Near({lit.tx, lit.ty, lit.tz}, {0, 1, 0}, 1e-4f);
    EXPECT_EQ(lit.u, 0.5f);
    EXPECT_EQ(lit.r, 0.25f);
    ExpectVec3Near({group.verticesNT[1].x, group.verticesNT[1].y, group.verticesNT[1].z}, {1, 1, 0}, 1e-4f);
    // The bounds of the two posed points, (1, 0, 1) and (1, 1, 0). Unlike a collider, this box
    // gets no 0.01 margin.
    const std::array<float, 6>& box = scene_.propDrawItems[0][0].bounds;
    ExpectVec3Near({box[0], box[1], box[2]}, {1, 0, 0}, 1e-4f);
    ExpectVec3Near({box[3], box[4], box[5]}, {1, 1, 1}, 1e-4f);
}

}  // namespace

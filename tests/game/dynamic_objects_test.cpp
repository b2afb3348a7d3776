// The level's props as bodies of the real physics world: a synthetic scene
// synchronised frame by frame, the bodies made afresh for another level, and
// the contact notifications.
#include "game/dynamic_objects.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/notification_hub.h"
#include "tests/app/services_test_util.h"
#include "tests/support/vec3_expect.h"

namespace {

namespace fs = std::filesystem;
using namespace VantaHollow;
using VantaHollow::Testing::ExpectVec3Near;

// Leaves out the collider, which the scene keeps in separate lists. The extension of the asset
// path decides whether the prop gets a body.
BspMetaEntity Prop(std::string assetPath, Vec3 pos = {}) {
    BspMetaEntity prop;
    prop.kind = "prop";
    prop.assetPath = std::move(assetPath);
    prop.pos = pos;
    return prop;
}

// A synthetic scene, the real registry and world, and the layer's lists.
class DynamicObjectsSync : public ::testing::Test {
protected:
    // The sidecar cache is not part of the fixture and outlives it, so it is emptied on both sides
    // of a test. What one test read then cannot reach the next.
    void SetUp() override { clearDynamicSidecarCache(); }
    void TearDown() override { clearDynamicSidecarCache(); }

    // Adds a prop with the collider box min..max; its index.
    size_t AddBoxed(const std::string& asset, Vec3 min, Vec3 max) {
        scene_.props.push_back(Prop(asset));
        // The box index is taken before the box is pushed, and the owner after the prop is pushed.
        // propColliderIndex runs parallel to props and propColliderOwner parallel to the boxes, so
        // a change to this order would link the wrong pair.
        scene_.propColliderIndex.push_back(static_cast<int32_t>(scene_.propColliders.size()));
        scene_.propColliderOwner.push_back(static_cast<int32_t>(scene_.props.size() - 1));
        scene_.propColliders.push_back(ColliderBox{min, max});
        return scene_.props.size() - 1;
    }
    size_t AddUnboxed(BspMetaEntity prop) {
        scene_.props.push_back(std::move(prop));
        scene_.propColliderIndex.push_back(-1);
        return scene_.props.size() - 1;
    }
    // Writes only the JSON and returns the path of a mesh that does not exist, as these tests need
    // no more than its name. A second call with the same stem overwrites the file.
    std::string Sidecar(std::string_view stem, std::string_view json) {
        const std::string mesh = (dir_.path / stem).generic_string() + ".vhmesh";
        vh::test::WriteFile((dir_.path / stem).generic_string() + ".dynamic.json", std::string(json));
        return mesh;
    }

    // Built anew for each call: the loaded flag and the unload count are copied in, so a test
    // changes the member and the next Sync sees it. The lists go in as pointers and are updated in
    // place.
    DynamicPropWorld World() {
        return DynamicPropWorld{
            .physics = &physics_,
            .entities = &entities_,
            .scene = &scene_,
            .levelLoaded = levelLoaded_,
            .unloadCount = unloadCount_,
            .propEntityIds = &ids_,
            .movableProps = &movable_,
            .syncedUnloadCount = &syncedUnloadCount_,
            .poses = &poses_,
        };
    }
    void Sync() { syncDynamicPropBodies(World()); }
    EntityId Entity(size_t prop) const { return EntityIdFromU64(static_cast<uint64_t>(ids_.at(prop))); }
    // Returns a copy, so a test can alter it and hand it back through SetBodyDesc. If the body is
    // missing the test fails here but carries on with a default description.
    DynamicBodyDesc Desc(size_t prop) const {
        const std::optional<DynamicBodyDesc> desc = physics_.GetBodyDesc(Entity(prop));
        EXPECT_TRUE(desc);
        return desc.value_or(DynamicBodyDesc{});
    }
    // A dead entity gives a place no test uses, so the comparison that follows fails instead of
    // matching by chance.
    Vec3 Position(size_t prop) const { return entities_.GetPosition(Entity(prop)).value_or(Vec3{-99, -99, -99}); }

    vh::test::TempDir dir_;
    BspScene scene_;
    EntityRegistry entities_;
    // Holds a pointer to entities_, so it has to stay declared after it: built later, destroyed
    // earlier.
    DynamicPhysics physics_{&entities_};
    bool levelLoaded_ = true;
    uint64_t unloadCount_ = 0;
    // The unload count the last synchronisation saw. When it differs from unloadCount_, the bodies
    // belong to another level and are made afresh.
    uint64_t syncedUnloadCount_ = 0;
    // One entry for each prop, in the same order, with -1 where a prop has no body. Check for -1
    // before turning an entry into an entity.
    std::vector<int64_t> ids_;
    std::vector<bool> movable_;
    std::vector<DynamicPropPose> poses_;
};

// Allows a difference of only a few units in the last place, which suits sums and halves. Rotated
// values go through ExpectVec3Near with a tolerance instead.
void ExpectVec(Vec3 got, Vec3 want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

// The extension alone selects a prop, in upper or lower case, and the picture gets no body but
// still takes a place in ids_. Without a sidecar the body is made to stay put: a mass of a
// million, no gravity, asleep, and not listed as movable.
TEST_F(DynamicObjectsSync, MeshPropsWithoutSidecarsBecomeHeavySleepingBodies) {
    AddBoxed("props/a.vhmesh", {0, 0, 0}, {2, 2, 2});
    AddBoxed("props/b.VHMESH2", {4, 0, 0}, {5, 1, 1});
    AddBoxed("chars/c.vhskmesh", {-3, 0, -3}, {-1, 4, -1});
    AddBoxed("sprites/d.png", {8, 0, 8}, {9, 1, 9});
    Sync();
    ASSERT_EQ(ids_.size(), 4u);
    EXPECT_EQ(ids_[3], -1);
    EXPECT_EQ(physics_.ListBodyIds().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DynamicBodyDesc d = Desc(i);
        EXPECT_EQ(d.colliderKind, ColliderKind::MeshProxyBox);
        EXPECT_EQ(d.mass, 1000000.0f);
        EXPECT_EQ(d.gravityScale, 0.0f);
        EXPECT_TRUE(d.sleeping);
        EXPECT_EQ(d.collisionLayer, 1u);
        // 6 is the bits 2 and 4. It leaves out bit 1, the layer these bodies are on, and includes
        // 4, the layer of the movable ones.
        EXPECT_EQ(d.collisionMask, 6u);
        EXPECT_EQ(d.linearDamping, 1.0f);
        EXPECT_EQ(d.objectWeight, 0.0f);
        EXPECT_FALSE(d.pickupEnabled);
        EXPECT_EQ(d.throwMultiplier, 0.0f);
        EXPECT_FALSE(movable_[i]);
    }
    ExpectVec(Position(0), {1, 1, 1});
    // The box runs from -3 to -1, 0 to 4 and -3 to -1, so the halves are 1, 2 and 1.
    ExpectVec(Desc(2).halfExtents, {1, 2, 1});
    // A second frame changes nothing and keeps the same entities.
    const std::vector<int64_t> before = ids_;
    Sync();
    EXPECT_EQ(ids_, before);
}

TEST_F(DynamicObjectsSync, PlacementFollowsTheBoxOrThePropsPositionOnTheUpAxis) {
    BspMetaEntity loose = Prop("x.vhmesh", {1, 2, 3});
    loose.offset = {0.5f, 0.25f, -1};
    loose.yOffset = 2;
    struct Case {
        std::string_view name;
        bool boxed;
        bool zUp;
        ColliderBox box;
        Vec3 centre;
        Vec3 half;
    };
    // The first two take the centre from the box and ignore the prop's position. The thin box is
    // 0.02 high: its half of 0.01 is raised to 0.05 while the centre stays at 0.01. Without a box
    // the centre is position plus offset, with yOffset added on the up axis: 2 + 0.25 + 2 = 4.25
    // for Y up, 3 - 1 + 2 = 4 for Z up.
    const Case cases[] = {
        {"box", true, false, {{0, 0, 0}, {2, 4, 6}}, {1, 2, 3}, {1, 2, 3}},
        {"thin box", true, false, {{0, 0, 0}, {2, 0.02f, 6}}, {1, 0.01f, 3}, {1, 0.05f, 3}},
        {"no box, Y up", false, false, {}, {1.5f, 4.25f, 2}, {0.5f, 0.5f, 0.5f}},
        {"no box, Z up", false, true, {}, {1.5f, 2.25f, 4}, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BspScene scene;
        scene.zUp = c.zUp;
        scene.props.push_back(loose);
        scene.propColliderIndex.push_back(c.boxed ? 0 : -1);
        if (c.boxed) scene.propColliders.push_back(c.box);
        const DynamicPropPlacement p = dynamicPropPlacement(scene, 0);
        ExpectVec(p.centre, c.centre);
        ExpectVec(p.halfExtents, c.half);
    }
    // An index past the box list counts as no box.
    BspScene scene;
    scene.props.push_back(loose);
    // The box list is empty here, so the 3 has to be checked against its size and not only against
    // -1.
    scene.propColliderIndex.push_back(3);
    ExpectVec(dynamicPropPlacement(scene, 0).halfExtents, {0.5f, 0.5f, 0.5f});
}

TEST_F(DynamicObjectsSync, EnabledPropIsMovablePlacedOnceThenLeftToTheWorld) {
    // The sidecar's presence is what makes the prop movable; an empty object does it as well, as
    // other tests show. The mass comes from the file.
    const std::string mesh = Sidecar("crate", R"({"mass":3})");
    const size_t i = AddBoxed(mesh, {0, 2, 0}, {1, 3, 1});
    Sync();
    const DynamicBodyDesc d = Desc(i);
    EXPECT_EQ(d.collisionLayer, 4u);
    EXPECT_EQ(d.collisionMask, 7u);
    EXPECT_EQ(d.mass, 3.0f);
    EXPECT_EQ(d.gravityScale, 1.0f);
    EXPECT_FALSE(d.sleeping);
    EXPECT_TRUE(movable_[i]);
    ExpectVec(Position(i), {0.5f, 2.5f, 0.5f});
    for (int frame = 0; frame < 10; ++frame) {
        // Stepping before synchronising means each step's fall has to survive the sync that
        // follows. This world has no static raycast set, so nothing holds the crate up.
        physics_.Step(1.0f / 60.0f);
        Sync();
    }
    // It fell; the syncs did not put it back.
    EXPECT_LT(Position(i).y, 2.4f);
}

// A 2 x 1 x 1 mesh prop baked as the load does: lifted onto its position
// (10, 0, 0), so its box runs from (9, 0, -0.5) to (11, 1, 0.5).
class DynamicPropPosing : public DynamicObjectsSync {
protected:
    size_t AddDrawnCrate() {
        const std::string asset = Sidecar("long_crate", "{}");
        PropMesh mesh;
        // Two opposite corners are enough: they span the full 2 x 1 x 1 box around the origin, and
        // their turned positions can be worked out by hand.
        mesh.vertices = {PropVertex{.x = -1, .y = -0.5f, .z = -0.5f}, PropVertex{.x = 1, .y = 0.5f, .z = 0.5f}};
        mesh.verticesNT = {PropVertexNT{.x = -1, .y = -0.5f, .z = -0.5f, .nx = 1, .ny = 0, .nz = 0},
                           PropVertexNT{.x = 1, .y = 0.5f, .z = 0.5f, .nx = 1, .ny = 0, .nz = 0}};
        mesh.indices = {0, 1};
        // The key has to equal meshPath of the draw item below; it is not the prop's asset path.
        scene_.propMeshCache["long_crate"] = mesh;
        const size_t i = AddBoxed(asset, {9, 0, -0.5f}, {11, 1, 0.5f});
        scene_.props[i].pos = {10, 0, 0};
        PropDrawGroup group;
        for (size_t v = 0; v < 2; ++v) {
            PropVertex baked = mesh.vertices[v];
            PropVertexNT bakedNT = mesh.verticesNT[v];
            // Lifts the mesh by half its height, so that its bottom, at -0.5, sits on the prop's y
            // of 0. The body's centre is then at (10, 0.5, 0), the middle of the collider box.
            baked.y += 0.5f, bakedNT.y += 0.5f;
            baked.x += 10, bakedNT.x += 10;
            // Set on the drawn copy and not on the cached mesh. Posing that copied whole vertices
            // from the cache would lose it.
            bakedNT.r = 0.25f;  // a tint from the load
            group.vertices.push_back(baked);
            group.verticesNT.push_back(bakedNT);
        }
        group.indices = {0, 1};
        scene_.propDrawGroups.push_back(group);
        scene_.propDrawItems.push_back({PropDrawItem{.group = 0,
                                                     .indexCount = 2,
                                                     .meshVertexCount = 2,
                                                     .propIndex = static_cast<uint32_t>(i),
                                                     .colliderIndex = scene_.propColliderIndex[i],
                                                     .meshPath = "long_crate"}});
        return i;
    }
    // Call after Sync, since posing needs the bodies and the ids that Sync makes.
    void Pose() { poseDynamicProps(World(), scene_); }
    // The scene keeps each vertex in two lists, with and without normals. Both have to be posed
    // alike, so they are compared before one is returned.
    Vec3 Drawn(size_t v) const {
        const PropVertexNT& nt = scene_.propDrawGroups[0].verticesNT[v];
        const PropVertex& plain = scene_.propDrawGroups[0].vertices[v];
        ExpectVec({plain.x, plain.y, plain.z}, {nt.x, nt.y, nt.z});
        return {nt.x, nt.y, nt.z};
    }
};

TEST_F(DynamicPropPosing, VerticesBoxAndColliderFollowTheBodysMoveAndQuarterTurn) {
    const size_t i = AddDrawnCrate();
    Sync();
    ExpectVec(Position(i), {10, 0.5f, 0});
    // At rest nothing is rewritten.
    scene_.propDrawGroups[0].verticesNT[0].x = 123.0f;
    Pose();
    EXPECT_EQ(scene_.propDrawGroups[0].verticesNT[0].x, 123.0f);

    // Five along z and a quarter turn about the up axis: +x becomes -z.
    const float quarter = 1.5707964f;
    ASSERT_TRUE(entities_.SetPosition(Entity(i), {10, 0.5f, 5}));
    ASSERT_TRUE(physics_.SetRotation(Entity(i), QuatFromAxisAngle({0, 1, 0}, quarter)));
    Pose();
    // The turn takes (x, y, z) to (z, y, -x). Corner (-1, -0.5, -0.5) becomes (-0.5, -0.5, 1), and
    // adding the body's centre (10, 0.5, 5) gives (9.5, 0, 6).
    ExpectVec3Near(Drawn(0), {9.5f, 0, 6}, 1e-5f);
    ExpectVec3Near(Drawn(1), {10.5f, 1, 4}, 1e-5f);
    const PropVertexNT& nt = scene_.propDrawGroups[0].verticesNT[0];
    // The normal is turned but not moved: (1, 0, 0) becomes (0, 0, -1).
    ExpectVec3Near({nt.nx, nt.ny, nt.nz}, {0, 0, -1}, 1e-5f);
    EXPECT_EQ(nt.r, 0.25f);
    const PropDrawItem& item = scene_.propDrawItems[0][0];
    // The lowest z comes from the second corner and the highest from the first, so the bounds have
    // to be gathered again from the turned vertices.
    ExpectVec3Near({item.bounds[0], item.bounds[1], item.bounds[2]}, {9.5f, 0, 4}, 1e-5f);
    ExpectVec3Near({item.bounds[3], item.bounds[4], item.bounds[5]}, {10.5f, 1, 6}, 1e-5f);
    const ColliderBox box = scene_.propColliders[static_cast<size_t>(scene_.propColliderIndex[i])];
    // The drawn bounds widened by 0.01 on each side.
    ExpectVec3Near(box.min, {9.49f, -0.01f, 3.99f}, 1e-5f);
    ExpectVec3Near(box.max, {10.51f, 1.01f, 6.01f}, 1e-5f);

    // The turned collider neither moves the body back nor reshapes it.
    Sync();
    ExpectVec(Position(i), {10, 0.5f, 5});
    ExpectVec(Desc(i).halfExtents, {1, 0.5f, 0.5f});
}

// The shape comes from the collider box: 1 x 2 x 1 gives halves of 0.5, 1 and 0.5, and the
// sidecar's sphere and its extents of 3 are ignored. Only the radius is taken over.
TEST_F(DynamicObjectsSync, SidecarCannotChangeTheShapeButKeepsItsRadius) {
    const std::string mesh =
        Sidecar("ball", R"({"colliderType":"sphere","colliderExtents":[3,3,3],"colliderRadius":0.75})");
    const size_t i = AddBoxed(mesh, {0, 0, 0}, {1, 2, 1});
    Sync();
    const DynamicBodyDesc d = Desc(i);
    EXPECT_EQ(d.colliderKind, ColliderKind::MeshProxyBox);
    ExpectVec(d.halfExtents, {0.5f, 1, 0.5f});
    EXPECT_EQ(d.radius, 0.75f);
}

TEST_F(DynamicObjectsSync, DescriptionDriftIsBroughtBack) {
    const size_t movable = AddBoxed(Sidecar("crate", "{}"), {0, 2, 0}, {1, 3, 1});
    const size_t fixed = AddBoxed("rock.vhmesh", {4, 0, 0}, {5, 1, 1});
    Sync();
    // The world puts the movable body to sleep (which it keeps); something
    // else widens and lightens the static one, within and beyond the
    // tolerance.
    DynamicBodyDesc asleep = Desc(movable);
    asleep.sleeping = true;
    ASSERT_TRUE(physics_.SetBodyDesc(Entity(movable), asleep));
    DynamicBodyDesc drifted = Desc(fixed);
    drifted.mass = 5.0f;
    // x is off by 0.00005 and y by 0.2. The y difference is what triggers the correction, which
    // then restores all three, so x is expected to be back at 0.5 as well.
    drifted.halfExtents = {0.50005f, 0.7f, 0.5f};
    drifted.colliderKind = ColliderKind::Sphere;
    ASSERT_TRUE(physics_.SetBodyDesc(Entity(fixed), drifted));
    Sync();
    // Sleep belongs to the world for a movable body; waking it each frame would keep it from ever
    // resting.
    EXPECT_TRUE(Desc(movable).sleeping);
    const DynamicBodyDesc back = Desc(fixed);
    EXPECT_EQ(back.mass, 1000000.0f);
    EXPECT_EQ(back.colliderKind, ColliderKind::MeshProxyBox);
    ExpectVec(back.halfExtents, {0.5f, 0.5f, 0.5f});
}

TEST_F(DynamicObjectsSync, StaticBodiesFollowTheirPropsAndSurplusBodiesGo) {
    const size_t moved = AddBoxed("a.vhmesh", {0, 0, 0}, {1, 1, 1});
    AddBoxed("b.vhmesh", {2, 0, 0}, {3, 1, 1});
    AddBoxed("c.vhmesh", {4, 0, 0}, {5, 1, 1});
    Sync();
    // Taken now because the next Sync shortens ids_, after which entries 1 and 2 can no longer be
    // looked up.
    const EntityId gone1 = Entity(1), gone2 = Entity(2);
    scene_.propColliders[0] = ColliderBox{{10, 0, 0}, {11, 1, 1}};
    // props and propColliderIndex are parallel and have to shrink together. The two boxes left
    // over in propColliders have no prop pointing at them and get no body.
    scene_.props.resize(1);
    scene_.propColliderIndex.resize(1);
    Sync();
    ExpectVec(Position(moved), {10.5f, 0.5f, 0.5f});
    EXPECT_EQ(ids_.size(), 1u);
    EXPECT_EQ(physics_.ListBodyIds().size(), 1u);
    // The entity has to go along with its body, or each level change would leave dead props in the
    // registry.
    EXPECT_FALSE(entities_.IsAlive(gone1));
    EXPECT_FALSE(entities_.IsAlive(gone2));
    // A prop that stops being a mesh loses its body.
    scene_.props[0].assetPath = "a.png";
    Sync();
    // The prop is still in the scene, so its entry stays and becomes -1, unlike the removed props,
    // whose entries vanish.
    EXPECT_EQ(ids_[0], -1);
    EXPECT_TRUE(physics_.ListBodyIds().empty());
}

TEST_F(DynamicObjectsSync, FailedAddIsTriedAgainNextFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One NaN corner makes the centre NaN too, and the body is refused.
    const size_t i = AddBoxed("a.vhmesh", {nan, 0, 0}, {1, 1, 1});
    Sync();
    EXPECT_EQ(ids_[i], -1);
    EXPECT_TRUE(physics_.ListBodyIds().empty());
    // The entity made for the failed add was destroyed: the next one reuses
    // its slot with a new generation.
    scene_.propColliders[0] = ColliderBox{{0, 0, 0}, {1, 1, 1}};
    Sync();
    // Stops here if there is no body, because -1 cast to an unsigned id would name a meaningless
    // entity.
    ASSERT_GE(ids_[i], 0);
    EXPECT_TRUE(physics_.HasBody(Entity(i)));
    // Index 1 is the first slot given out. Had the entity of the failed add been kept, the new one
    // would have got a higher index.
    EXPECT_EQ(Entity(i).index, 1u);
    EXPECT_GT(Entity(i).generation, 1u);
}

TEST_F(DynamicObjectsSync, UnloadRemovesPropBodiesButNotOthers) {
    // A body a script made through the first-person module.
    const EntityId scripted = entities_.CreateEntity();
    ASSERT_TRUE(physics_.AddBody(scripted, DynamicBodyDesc{}));
    AddBoxed(Sidecar("crate", "{}"), {0, 2, 0}, {1, 3, 1});
    AddBoxed("rock.vhmesh", {4, 0, 0}, {5, 1, 1});
    Sync();
    const EntityId crate = Entity(0), rock = Entity(1);
    // Two entries for one file: that the rock has no sidecar is remembered as well.
    EXPECT_EQ(dynamicSidecarCacheSize(), 2u);
    levelLoaded_ = false;
    Sync();
    EXPECT_TRUE(ids_.empty());
    EXPECT_TRUE(movable_.empty());
    EXPECT_EQ(dynamicSidecarCacheSize(), 0u);
    EXPECT_FALSE(entities_.IsAlive(crate) || entities_.IsAlive(rock));
    // The scripted body is not in ids_, and removal goes by that list and not by what the physics
    // world holds.
    EXPECT_EQ(physics_.ListBodyIds(), std::vector<EntityId>{scripted});
    EXPECT_TRUE(entities_.IsAlive(scripted));
}

TEST_F(DynamicObjectsSync, AnotherLevelGetsFreshBodiesAReloadKeepsThem) {
    const std::string mesh = Sidecar("crate", R"({"mass":2})");
    const size_t i = AddBoxed(mesh, {0, 2, 0}, {1, 3, 1});
    Sync();
    for (int frame = 0; frame < 10; ++frame) {
        physics_.Step(1.0f / 60.0f);
        Sync();
    }
    const EntityId first = Entity(i);
    const float fallen = Position(i).y;
    ASSERT_LT(fallen, 2.4f);

    // A reload: the count stays, and so do the bodies and where they went.
    Sync();
    EXPECT_EQ(Entity(i), first);
    EXPECT_EQ(Position(i).y, fallen);

    // Another level between two frames: its prop of the same index sits
    // elsewhere and its sidecar changed on disk.
    Sidecar("crate", R"({"mass":5})");
    scene_.propColliders[0] = ColliderBox{{6, 4, 6}, {7, 5, 7}};
    // This alone marks the change of level: the level stays loaded and the prop keeps its index
    // and asset path, so nothing else would tell the two apart.
    ++unloadCount_;
    Sync();
    EXPECT_NE(Entity(i), first);
    EXPECT_FALSE(entities_.IsAlive(first));
    ExpectVec(Position(i), {6.5f, 4.5f, 6.5f});
    EXPECT_EQ(Desc(i).mass, 5.0f);
    EXPECT_EQ(physics_.ListBodyIds().size(), 1u);
}

// The payload leaves out the phase, which only the notification's name carries. Numbers are
// written with six decimals and without an exponent, so 1e6 becomes 1000000.000000.
TEST(DynamicCollisionNotifications, PayloadAndNames) {
    DynamicContactEvent event;
    event.phase = 1;
    event.self = EntityIdFromU64(5);
    event.other = EntityIdFromU64(9);
    event.normal = {0, 1, 0};
    event.position = {1.5f, -2.25f, 1e6f};
    event.relativeSpeed = 0;
    EXPECT_EQ(dynamicCollisionPayload(event),
              "selfId=5;otherId=9;normal=0.000000,1.000000,0.000000;position=1.500000,-2.250000,1000000.000000;"
              "relativeSpeed=0.000000");
    // A generation makes the id large; it stays a signed decimal.
    event.self = EntityId{3, 2};
    EXPECT_EQ(dynamicCollisionPayload(event).rfind("selfId=8589934595;", 0), 0u);

    // Phases 0 to 2 have names of their own; a value beyond them, up to the largest, falls back to
    // the common name.
    const std::pair<uint32_t, std::string_view> names[] = {
        {0, "dynamic.collision.enter"}, {1, "dynamic.collision.stay"}, {2, "dynamic.collision.exit"},
        {3, "dynamic.collision"},       {~0u, "dynamic.collision"},
    };
    for (const auto& [phase, name] : names) EXPECT_EQ(dynamicCollisionName(phase), name) << phase;
}

TEST(DynamicCollisionNotifications, EachEventPostsThePhaseThenTheCommonName) {
    // The hub is shared by the whole process, so notifications left by other tests are pumped out
    // before the observer is added.
    auto& hub = BrackwenFrameWork::NotificationHub::Instance();
    (void)hub.Pump(1 << 20);
    std::vector<BrackwenFrameWork::Notification> seen;
    // The empty name subscribes to all notifications, so the count below would also reveal an
    // extra one.
    const int64_t observer = hub.AddObserver("", [&](const BrackwenFrameWork::Notification& n) { seen.push_back(n); });
    DynamicContactEvent event;
    event.phase = 1;
    event.self = EntityIdFromU64(5);
    event.other = EntityIdFromU64(9);
    event.normal = {0, 1, 0};
    postDynamicCollision(event);
    (void)hub.Pump(16);
    // The callback refers to the local list, and the hub outlives this test, so the observer must
    // be removed before the list goes away.
    hub.RemoveObserver(observer);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "dynamic.collision.stay");
    EXPECT_EQ(seen[1].name, "dynamic.collision");
    for (const auto& n : seen) {
        // The sender is the id of the event's own body in decimal, the same number as selfId in
        // the payload.
        EXPECT_EQ(n.sender, "5");
        EXPECT_EQ(n.payload, dynamicCollisionPayload(event));
    }
}

}  // namespace

// Bodies dropped into a real level, loaded as a scene by the first-person
// session and seen through the static raycast the game layer installs (the
// scene's world raycast, skin 0.06), come to rest on its floor and fall
// asleep, in the Y-up room and in its Z-up twin.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fps/bsp_fps_session.h"
#include "game/dynamic_objects.h"
#include "physics/body_shape.h"
#include "tests/app/services_test_util.h"
#include "tests/support/level_fixtures.h"

namespace {

using namespace VantaHollow;

constexpr float kLevelStep = 1.0f / 60.0f;
constexpr float kLevelSkin = 0.06f;

struct RoomDrop {
    ColliderKind kind = ColliderKind::Box;
    float a = 0, b = 0, height = 2;  // across the floor, and the centre's height
    bool tilted = false;
};

// The drops: four lone bodies, a stack of three unit boxes put down touching,
// and ten bodies apart.
std::vector<RoomDrop> RoomDrops() {
    std::vector<RoomDrop> drops = {
        {ColliderKind::Sphere, -6, -6},
        {ColliderKind::Box, -3, -6},
        {ColliderKind::Box, 0, -6, 2, true},
        {ColliderKind::Cylinder, 3, -6},
    };
    for (int level = 0; level < 3; ++level) drops.push_back({ColliderKind::Box, 6, -6, 0.5f + level});
    const ColliderKind kinds[] = {ColliderKind::Box, ColliderKind::Sphere, ColliderKind::Cylinder};
    for (int i = 0; i < 10; ++i)
        drops.push_back({kinds[i % 3], -7.5f + 1.6f * i, 3.0f + 1.5f * (i % 2), 1.0f + 0.3f * i});
    return drops;
}
constexpr size_t kLoneBodies = 4;
constexpr size_t kStackFirst = 4;

class LevelResting : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        zUp_ = GetParam();
        Testing::LevelBuilder room = Testing::RoomLevel();
        room.exchangeYZ = zUp_;
        const std::string level = (dir_.path / "maps/room.vhbsp").generic_string();
        ASSERT_TRUE(Testing::WriteFileForTest(level, room.Bytes()));
        ASSERT_TRUE(
            Testing::WriteFileForTest(level + ".json", Testing::MetaBuilder().PlayerStart(At(-8, -8, 0)).Text()));
        ASSERT_TRUE(session_.Load(nullptr, level));
        ASSERT_EQ(session_.GetScene().zUp, zUp_);
        // As the game layer's update does before each step.
        physics_.SetUpAxisZ(session_.IsLevelLoaded() && session_.GetScene().zUp);
        physics_.SetStaticRaycast(
            StaticRaycastHook{.callback = &physicsStaticRaycast, .context = &raycast_, .skin = kLevelSkin});
    }
    void TearDown() override { session_.Unload(nullptr); }

    Vec3 At(float a, float b, float height) const { return zUp_ ? Vec3{a, b, height} : Vec3{a, height, b}; }
    float Height(Vec3 p) const { return zUp_ ? p.z : p.y; }
    Vec3 Down() const { return zUp_ ? Vec3{0, 0, -1} : Vec3{0, -1, 0}; }

    EntityId Drop(const RoomDrop& drop) {
        DynamicBodyDesc desc;
        desc.colliderKind = drop.kind;
        if (drop.kind == ColliderKind::Cylinder) {
            desc.radius = 0.4f;
            desc.halfExtents = {0.4f, 0.5f, 0.4f};
            // A cylinder's axis is its own Y: stand it up along Z too.
            if (zUp_) desc.initialRotation = QuatFromAxisAngle({1, 0, 0}, 1.5707964f);
        }
        if (drop.tilted) desc.initialRotation = QuatFromAxisAngle({1, 0, 1}, 0.5f);
        const EntityId id = entities_.CreateEntity();
        entities_.SetPosition(id, At(drop.a, drop.b, drop.height));
        EXPECT_TRUE(physics_.AddBody(id, desc));
        return id;
    }
    float Lowest(EntityId id) const {
        return Height(*entities_.GetPosition(id)) -
               BodySupportExtent(*physics_.GetBodyDesc(id), *physics_.GetRotation(id), Down());
    }
    bool Asleep(EntityId id) const { return physics_.GetBodyDesc(id)->sleeping; }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 60.0f)); ++i) physics_.Step(kLevelStep);
    }

    bool zUp_ = false;
    vh::test::TempDir dir_;
    BrackwenFrameWork::BspFpsSession session_;
    EntityRegistry entities_;
    DynamicPhysics physics_{&entities_};
    PhysicsRaycastContext raycast_{.session = &session_, .movableProps = nullptr};
};

// Every body's rest position, in the Y-up frame, from each run.
std::vector<Vec3> g_yUpRest;

TEST_P(LevelResting, DroppedBodiesRestOnTheFloorSleepAndStay) {
    const std::vector<RoomDrop> drops = RoomDrops();
    std::vector<EntityId> ids;
    for (const RoomDrop& drop : drops) ids.push_back(Drop(drop));

    Run(1.5f);
    for (size_t i = 0; i < kLoneBodies; ++i) EXPECT_TRUE(Asleep(ids[i])) << "lone body " << i;
    Run(0.5f);
    for (size_t i = 0; i < kLoneBodies; ++i) {
        EXPECT_GE(Lowest(ids[i]), 0.0f) << i;
        EXPECT_LE(Lowest(ids[i]), kLevelSkin + 1e-4f) << i;
    }
    // The stack stands: its bottom on the floor, each box on the one below.
    EXPECT_GE(Lowest(ids[kStackFirst]), 0.0f);
    EXPECT_LE(Lowest(ids[kStackFirst]), kLevelSkin + 1e-4f);
    for (size_t i = kStackFirst + 1; i < kStackFirst + 3; ++i)
        EXPECT_NEAR(Lowest(ids[i]), Height(*entities_.GetPosition(ids[i - 1])) + 0.5f, 0.025f) << i;

    Run(3.0f);  // five seconds after release
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(Asleep(ids[i])) << "body " << i;

    // Ten seconds more: asleep, unmoved, and a stay event for each body on
    // every step.
    std::vector<Vec3> rest;
    for (const EntityId id : ids) rest.push_back(*entities_.GetPosition(id));
    (void)physics_.TakeContactEvents();
    for (int step = 0; step < 600; ++step) {
        physics_.Step(kLevelStep);
        const std::vector<DynamicContactEvent> events = physics_.TakeContactEvents();
        for (const EntityId id : ids) {
            int stays = 0;
            for (const DynamicContactEvent& e : events) stays += (e.self == id || e.other == id) && e.phase == 1;
            ASSERT_GE(stays, 1) << "step " << step << " body " << id.index;
        }
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        const Vec3 p = *entities_.GetPosition(ids[i]);
        EXPECT_EQ(p.x, rest[i].x);
        EXPECT_EQ(p.y, rest[i].y);
        EXPECT_EQ(p.z, rest[i].z);
        EXPECT_TRUE(Asleep(ids[i]));
    }

    // The Z-up twin rests where the Y-up room does, the axes exchanged (the
    // tilted box is left out: a mirror does not map its turn onto a turn).
    if (!zUp_) {
        g_yUpRest = rest;
    } else if (g_yUpRest.size() == rest.size()) {
        for (size_t i = 0; i < rest.size(); ++i) {
            if (drops[i].tilted) continue;
            EXPECT_NEAR(rest[i].x, g_yUpRest[i].x, 1e-4f) << i;
            EXPECT_NEAR(rest[i].y, g_yUpRest[i].z, 1e-4f) << i;
            EXPECT_NEAR(rest[i].z, g_yUpRest[i].y, 1e-4f) << i;
        }
    }

    // A velocity wakes a sleeper.
    EXPECT_TRUE(physics_.SetLinearVelocity(ids[0], At(1, 0, 0)));
    EXPECT_FALSE(Asleep(ids[0]));
}

INSTANTIATE_TEST_SUITE_P(UpAxes, LevelResting, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ZUp" : "YUp"; });

}  // namespace

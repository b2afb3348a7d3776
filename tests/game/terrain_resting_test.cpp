// Bodies dropped onto sloped terrain, seen through the static raycast the
// game layer installs, meet the terrain's ground and never its chunk's box,
// in the Y-up room and in its Z-up twin.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "fps/bsp_fps_session.h"
#include "game/dynamic_objects.h"
#include "physics/body_shape.h"
#include "tests/app/services_test_util.h"
#include "tests/support/level_fixtures.h"

namespace {

using namespace VantaHollow;

constexpr float kTerrainDropStep = 1.0f / 60.0f;
constexpr float kTerrainDropSkin = 0.06f;

class TerrainResting : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        zUp_ = GetParam();
        Testing::LevelBuilder room = Testing::RoomLevel();
        room.exchangeYZ = zUp_;
        const std::string level = (dir_.path / "maps/room.vhbsp").generic_string();
        ASSERT_TRUE(Testing::WriteFileForTest(level, room.Bytes()));
        ASSERT_TRUE(Testing::WriteSlopeTerrain(dir_.path / "maps/t"));
        ASSERT_TRUE(
            Testing::WriteFileForTest(level + ".json", Testing::MetaBuilder()
                                                           .PlayerStart(At(9, 9, 0))
                                                           .Entity(Testing::SlopeTerrainEntity("t", At(-8, -8, 0)))
                                                           .Text()));
        std::string error;
        ASSERT_TRUE(session_.Load(nullptr, level, &error)) << error;
        ASSERT_EQ(session_.GetScene().zUp, zUp_);
        physics_.SetUpAxisZ(session_.GetScene().zUp);
        physics_.SetStaticRaycast(
            StaticRaycastHook{.callback = &physicsStaticRaycast, .context = &raycast_, .skin = kTerrainDropSkin});
    }
    void TearDown() override { session_.Unload(nullptr); }

    // a along x, b along the slope's axis (z in the Y-up room), then height.
    Vec3 At(float a, float b, float height) const { return zUp_ ? Vec3{a, b, height} : Vec3{a, height, b}; }
    float Height(Vec3 p) const { return zUp_ ? p.z : p.y; }
    float AlongSlope(Vec3 p) const { return zUp_ ? p.y : p.z; }
    Vec3 Down() const { return zUp_ ? Vec3{0, 0, -1} : Vec3{0, -1, 0}; }

    EntityId Drop(ColliderKind kind, float a, float b, float height) {
        DynamicBodyDesc desc;
        desc.colliderKind = kind;
        const EntityId id = entities_.CreateEntity();
        entities_.SetPosition(id, At(a, b, height));
        EXPECT_TRUE(physics_.AddBody(id, desc));
        return id;
    }
    float Lowest(EntityId id) const {
        return Height(*entities_.GetPosition(id)) -
               BodySupportExtent(*physics_.GetBodyDesc(id), *physics_.GetRotation(id), Down());
    }

    bool zUp_ = false;
    vh::test::TempDir dir_;
    BrackwenFrameWork::BspFpsSession session_;
    EntityRegistry entities_;
    DynamicPhysics physics_{&entities_};
    PhysicsRaycastContext raycast_{.session = &session_, .movableProps = nullptr};
};

TEST_P(TerrainResting, BodiesLandOnTheSlopesGround) {
    // The chunk's box would hold them at 3.5; the ground under them is 2 and
    // 1.25 high.
    const EntityId box = Drop(ColliderKind::Box, 0, 0, 3.4f);
    const EntityId ball = Drop(ColliderKind::Sphere, 4, -6, 3.4f);
    for (int step = 0; step < 120; ++step) {
        physics_.Step(kTerrainDropStep);
        for (const EntityId id : {box, ball}) {
            // Never through the ground (the slope under a body's centre is
            // within 0.07 of the ground under its lowest point).
            const Vec3 p = *entities_.GetPosition(id);
            ASSERT_GE(Lowest(id), Testing::SlopeTerrainHeight(AlongSlope(p)) - 0.1f)
                << "step " << step << " body " << id.index;
        }
    }
    // The box has come down onto the ground, not stopped above it.
    const Vec3 p = *entities_.GetPosition(box);
    EXPECT_NEAR(AlongSlope(p), 0.0f, 0.3f);
    EXPECT_LE(Lowest(box), Testing::SlopeTerrainHeight(AlongSlope(p)) + kTerrainDropSkin + 0.02f);
    EXPECT_LT(Lowest(ball), 1.6f);
}

INSTANTIATE_TEST_SUITE_P(UpAxes, TerrainResting, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ZUp" : "YUp"; });

}  // namespace

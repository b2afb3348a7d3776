// Props of a real level, loaded by the first-person session, falling in the
// physics world through the static raycast the game layer installs.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fps/bsp_fps_session.h"
#include "game/dynamic_objects.h"
#include "tests/app/services_test_util.h"
#include "tests/support/level_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace VantaHollow;
using VantaHollow::Testing::MetaBuilder;

class DynamicObjectsLevel : public ::testing::Test {
protected:
    void SetUp() override {
        clearDynamicSidecarCache();
        physics_.SetStaticRaycast(
            StaticRaycastHook{.callback = &physicsStaticRaycast, .context = &raycast_, .skin = 0.06f});
    }
    void TearDown() override {
        clearDynamicPropBodies(World());
        session_.Unload(nullptr);
    }

    std::string Path(const std::string& relative) const { return (dir_.path / relative).generic_string(); }

    // The room (floor top at y = 0) with a flat crate whose box spans y 1 to
    // 1.2 over the floor, and a second crate over a rock 1 high.
    std::string RoomWithCrates() {
        const std::string crate = Path("props/crate.vhmesh");
        const std::string rock = Path("props/rock.vhmesh");
        EXPECT_TRUE(Testing::WriteFileForTest(crate, "mesh"));
        EXPECT_TRUE(Testing::WriteFileForTest(rock, "mesh"));
        EXPECT_TRUE(Testing::WriteFileForTest(Path("props/crate.dynamic.json"), "{}"));
        MetaBuilder meta;
        const auto entity = [](const std::string& asset, const std::string& pos, const std::string& half) {
            return R"({"kind":"prop","assetPath":")" + asset + R"(","pos":)" + pos + R"(,"collisionHalfExtents":)" +
                   half + "}";
        };
        meta.PlayerStart({-5, 0, -5})
            .Entity(entity(crate, "[0,1.1,0]", "[0.5,0.1,0.5]"))
            .Entity(entity(rock, "[4,0.5,0]", "[0.5,0.5,0.5]"))
            .Entity(entity(crate, "[4,2.25,0]", "[0.25,0.25,0.25]"));
        const std::string level = Path("maps/room.vhbsp");
        EXPECT_TRUE(Testing::WriteFileForTest(level, Testing::RoomLevel().Bytes()));
        EXPECT_TRUE(Testing::WriteFileForTest(level + ".json", meta.Text()));
        return level;
    }

    DynamicPropWorld World() {
        return DynamicPropWorld{
            .physics = &physics_,
            .entities = &entities_,
            .scene = &session_.GetScene(),
            .levelLoaded = session_.IsLevelLoaded(),
            .unloadCount = session_.UnloadCount(),
            .propEntityIds = &ids_,
            .movableProps = &movable_,
            .syncedUnloadCount = &syncedUnloadCount_,
        };
    }
    // Frames as the game layer runs them: sync, then step.
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            syncDynamicPropBodies(World());
            physics_.Step(1.0f / 60.0f);
        }
    }
    // Loads the level and gives each prop the collider box a load with a
    // device builds from its collision half extents (this test has none).
    void Load(const std::string& level) {
        ASSERT_TRUE(session_.Load(nullptr, level));
        AddBoxes();
    }
    void AddBoxes() {
        BspScene& scene = session_.GetScene();
        scene.propColliders.clear();
        scene.propColliderOwner.clear();
        scene.propColliderIndex.assign(scene.props.size(), -1);
        for (size_t i = 0; i < scene.props.size(); ++i) {
            const BspMetaEntity& prop = scene.props[i];
            if (!prop.collisionHalfExtents) continue;
            const Vec3 h = *prop.collisionHalfExtents;
            const Vec3 c = prop.pos;
            constexpr float m = 0.01f;
            scene.propColliderIndex[i] = static_cast<int32_t>(scene.propColliders.size());
            scene.propColliderOwner.push_back(static_cast<int32_t>(i));
            scene.propColliders.push_back(ColliderBox{{c.x - h.x - m, c.y - h.y - m, c.z - h.z - m},
                                                      {c.x + h.x + m, c.y + h.y + m, c.z + h.z + m}});
        }
    }
    Vec3 Position(size_t prop) const {
        return entities_.GetPosition(EntityIdFromU64(static_cast<uint64_t>(ids_.at(prop)))).value_or(Vec3{});
    }

    vh::test::TempDir dir_;
    BrackwenFrameWork::BspFpsSession session_;
    EntityRegistry entities_;
    DynamicPhysics physics_{&entities_};
    std::vector<int64_t> ids_;
    std::vector<bool> movable_;
    uint64_t syncedUnloadCount_ = 0;
    PhysicsRaycastContext raycast_{.session = &session_, .movableProps = &movable_};
};

TEST_F(DynamicObjectsLevel, CrateWithSidecarFallsAndRestsOnWhatIsBelow) {
    ASSERT_NO_FATAL_FAILURE(Load(RoomWithCrates()));
    ASSERT_EQ(session_.GetScene().props.size(), 3u);

    Run(240);
    EXPECT_EQ(movable_, (std::vector<bool>{true, false, true}));
    // Half a box (0.11 with the collider's margin) above the floor, and above
    // the rock's top at 1, give or take the clearance kept from the level.
    const Vec3 onFloor = Position(0);
    EXPECT_GT(onFloor.y, 0.08f);
    EXPECT_LT(onFloor.y, 0.25f);
    const Vec3 onRock = Position(2);
    EXPECT_GT(onRock.y, 1.2f);
    EXPECT_LT(onRock.y, 1.4f);
    // At rest: more frames do not move it.
    Run(30);
    EXPECT_NEAR(Position(0).y, onFloor.y, 0.01f);
    // The rock never moved.
    EXPECT_FLOAT_EQ(Position(1).y, 0.5f);
}

TEST_F(DynamicObjectsLevel, CratesAtRestSleepAndStayAsleepWithNoVelocity) {
    // What a script reads of a crate lying still, frame after frame: asleep,
    // with no velocity (the synchronisation must not wake it every frame, or
    // it reports the fall of one step that its contact takes back).
    ASSERT_NO_FATAL_FAILURE(Load(RoomWithCrates()));
    Run(240);
    for (int frame = 0; frame < 60; ++frame) {
        SCOPED_TRACE(frame);
        Run(1);
        for (const size_t crate : {size_t{0}, size_t{2}}) {
            const EntityId id = EntityIdFromU64(static_cast<uint64_t>(ids_.at(crate)));
            EXPECT_TRUE(physics_.GetBodyDesc(id)->sleeping) << "crate " << crate;
            const Vec3 v = physics_.GetLinearVelocity(id).value_or(Vec3{1, 1, 1});
            EXPECT_EQ(v.x, 0.0f) << "crate " << crate;
            EXPECT_EQ(v.y, 0.0f) << "crate " << crate;
            EXPECT_EQ(v.z, 0.0f) << "crate " << crate;
        }
    }
}

TEST_F(DynamicObjectsLevel, WithoutLeavingOutItsOwnBoxTheCrateWouldHang) {
    // The cast as it would be if every prop box counted: the crate's probes
    // start inside its own box, which holds it up (it ends on top of it) and
    // it never reaches the floor.
    ASSERT_NO_FATAL_FAILURE(Load(RoomWithCrates()));
    raycast_.movableProps = nullptr;
    Run(120);
    EXPECT_GT(Position(0).y, 1.0f);
}

TEST_F(DynamicObjectsLevel, LoadingAnotherLevelStartsEveryPropAfresh) {
    const std::string level = RoomWithCrates();
    ASSERT_NO_FATAL_FAILURE(Load(level));
    Run(240);
    const int64_t fallen = ids_[0];
    ASSERT_LT(Position(0).y, 0.25f);
    // A reload keeps the crate on the floor.
    ASSERT_TRUE(session_.Reload(nullptr));
    AddBoxes();
    Run(1);
    EXPECT_EQ(ids_[0], fallen);
    EXPECT_LT(Position(0).y, 0.25f);
    // A load unloads first: the crate starts again from its own place.
    session_.Unload(nullptr);
    ASSERT_NO_FATAL_FAILURE(Load(level));
    Run(1);
    EXPECT_NE(ids_[0], fallen);
    EXPECT_NEAR(Position(0).y, 1.1f, 0.01f);  // one step after its placement
}

}  // namespace

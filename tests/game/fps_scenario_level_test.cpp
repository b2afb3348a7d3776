// The first-person scenario's generated level, loaded by the session without
// a device: both frames hold the same room, start, entities and bound
// navigation sidecar.
#include "tests/support/fps_scenario_level.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "fps/bsp_fps_session.h"
#include "tests/app/services_test_util.h"

namespace {

using namespace VantaHollow;
using Testing::FpsScenarioLevel;

TEST(FpsScenarioLevelFiles, LoadInBothFramesWithStartPropsVolumesAndNavigation) {
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        vh::test::TempDir dir;
        const FpsScenarioLevel level = Testing::WriteFpsScenarioLevel(dir.path, zUp);
        BrackwenFrameWork::BspFpsSession session;
        std::string error;
        ASSERT_TRUE(session.Load(nullptr, level.level.string(), &error)) << error;
        const BspScene& scene = session.GetScene();
        EXPECT_EQ(scene.zUp, zUp);
        ASSERT_TRUE(scene.level.nav.has_value()) << "the sidecar is bound to this level";
        EXPECT_EQ(scene.level.nav->waypoints.size(), 4u);
        ASSERT_TRUE(scene.meta.has_value());
        EXPECT_EQ(scene.meta->entities.size(), 7u);
        EXPECT_EQ(scene.props.size(), 2u);  // the crate and the dynamic prop

        // The start stands on the floor (the ceiling does not catch the snap).
        const Vec3 start = level.At(FpsScenarioLevel::kStart);
        EXPECT_NEAR(session.player.pos.x, start.x, 1e-4f);
        EXPECT_NEAR(level.Up(session.player.pos), 0.0f, 1e-4f);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / level.soundAsset));
        session.Unload(nullptr);
    }
}

}  // namespace

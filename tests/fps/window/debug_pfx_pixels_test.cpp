// The built-in bursts of the debug particle presets on a real headless
// device: each one shows where it is fired.

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/file_io.h"
#include "fps/bsp_fps_session.h"
#include "render3d/device3d.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/level_fixtures.h"

namespace {

using namespace BrackwenFrameWork;

class DebugPfxPixels : public vh::platform::test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        folder_ = std::filesystem::temp_directory_path() / ("vh_debug_pfx_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // No effect files here: every preset takes its built-in burst.
        savedCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        const std::filesystem::path level = folder_ / "room.vhbsp";
        ASSERT_TRUE(vh::core::WriteFileAtomic(level, VantaHollow::Testing::RoomLevel().Bytes()));
        VantaHollow::Testing::MetaBuilder meta;
        meta.PlayerStart({0, 0, 0});
        ASSERT_TRUE(vh::core::WriteFileAtomic(folder_ / "room.vhbsp.json", meta.Text()));
        std::string error;
        ASSERT_TRUE(session_.Load(nullptr, level.string(), &error)) << error;
        session_.camera.SetAngles(0.0f, 0.0f);  // forward +x
    }
    void TearDown() override {
        session_.Unload(nullptr);
        std::filesystem::current_path(savedCwd_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        DeviceTest::TearDown();
    }

    BspFpsSession session_;

private:
    std::filesystem::path folder_, savedCwd_;
};

TEST_F(DebugPfxPixels, BuiltInBurstsAreVisibleWhereTheyAreFired) {
    // The device's identity camera shows clip space: each preset's feet put
    // its burst at (x, 0, 0.5), one column per preset, drawn in one frame.
    const struct {
        int64_t preset;
        Vec3 feet;
        float x;
    } presets[] = {
        {1, {-0.5f, -1.6f, 0.5f}, -0.5f},  // sparks at the eye
        {2, {0, -0.7f, 0.5f}, 0},          // dust 0.9 below the eye
        {3, {-1.75f, -1.6f, 0.5f}, 0.5f},  // explosion 2.25 ahead
    };
    VYR3D_SetDepthTest(device, 0);
    VYR3D_GpuParticlesReset(device);
    ClearTo({0, 0, 0, 1});
    for (const auto& p : presets) {
        session_.player.pos = p.feet;
        ASSERT_TRUE(session_.DebugSpawnPfxPreset(device, p.preset));
    }
    // A zero step draws the particles where they were born.
    VYR3D_GpuParticlesUpdateAndDraw(device, nullptr, nullptr, 0.0f, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0);
    for (const auto& p : presets) {
        SCOPED_TRACE(p.preset);
        const auto px = Pixel(static_cast<int>((p.x + 1.0f) * 0.5f * kWidth), kHeight / 2);
        EXPECT_GT(px[0] + px[1] + px[2], 60) << px[0] << " " << px[1] << " " << px[2];
    }
    ExpectNear(Pixel(kWidth / 2, 4), {0, 0, 0, 255});
}

}  // namespace

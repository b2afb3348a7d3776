// Effects drawn through the real renderer group, each member wrapped to log
// its call and forward it: a fireball through the effects camera and the
// flash over the whole frame, read back.

#include <string>
#include <vector>

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "tests/framework2d/effects_recording.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

using EffectsTesting::DrawingGroup;
using EffectsTesting::RecordingLog;
namespace FX = BrackwenFrameWork::Effects;
using Calls = std::vector<std::string>;

class EffectsDrawTest : public SpriteTesting::SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        FX::GetState() = FX::State{};
        FX::ResetRandomForTesting();
        Renderer::graphicsDevice = device;
        Renderer::AttachHostApi(api.renderer);
        FX::AttachHostApi(api.effects, DrawingGroup(log, api.renderer), api.entity2d);
        FX::GetState().sound = {};
    }
    void TearDown() override {
        // The copied group would outlive the device.
        FX::GetState() = FX::State{};
        Renderer::DestroyGraphicsDevice();
        device = nullptr;
        SpriteTest::TearDown();
    }

    Game::Scripting::HostApi api;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

TEST_F(EffectsDrawTest, FireballLandsThroughTheCameraUnderAFullFrameFlash) {
    ASSERT_TRUE(api.effects.set_camera(20, 10, 2));
    ASSERT_EQ(api.effects.spawn("small_explosion", 40, 40), 1);
    FX::State& s = FX::GetState();
    s.particles.clear();
    s.effects[0].lifetime = 1;
    s.effects[0].age = 0.39f;  // still growing: 0.975 of radius 20, full alpha
    Clear();
    FX::Render();
    EXPECT_EQ(log->Take(),
              (Calls{"fillCircle(40,60,39,255,170,40,200)", "fillCircle(40,60,24.18,255,210,70,235)",
                     "fillCircle(40,60,11.7,255,255,255,255)", "fillRect(0,0,10000,10000,255,220,150,40)"}));

    // The flash alone: 40 / 255 of 255, 220, 150 over black.
    for (const auto& [x, y] : {std::pair{110, 10}, std::pair{86, 60}, std::pair{2, 94}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const auto c = Colour(x, y);
        EXPECT_NEAR(c[0], 40, 3);
        EXPECT_NEAR(c[1], 34, 3);
        EXPECT_NEAR(c[2], 23, 3);
    }
    const auto core = Colour(40, 60);
    EXPECT_GT(core[0], 240);
    EXPECT_GT(core[1], 235);
    EXPECT_GT(core[2], 225);
    const auto middle = Colour(58, 60);
    EXPECT_GT(middle[0], 235);
    EXPECT_TRUE(middle[1] > 170 && middle[1] < 225) << middle[1];
    EXPECT_LT(middle[2], 110);
    const auto outer = Colour(72, 60);
    EXPECT_TRUE(outer[0] > 180 && outer[0] < 235) << outer[0];
    EXPECT_TRUE(outer[1] > 120 && outer[1] < 170) << outer[1];
    EXPECT_LT(outer[2], 80);
    // Without the camera the white core would sit at (40, 40).
    EXPECT_LT(Colour(40, 40)[2], 110);
}

}  // namespace

// Entities drawn through the real renderer group, each member wrapped to log
// its call and forward it: one frame read back with a plain, a scaled and a
// rotated sprite where their boxes put them.

#include <string>
#include <vector>

#include "app/engine_window.h"
#include "bindings/host_api_binder.h"
#include "bindings/renderer_state.h"
#include "tests/framework2d/entity2d_recording_renderer.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

using namespace Entity2DTesting;
using SpriteTesting::Rgba;
using Calls = std::vector<std::string>;
using SpriteTesting::kBlack;
using SpriteTesting::kRed;

class Entity2DSpriteDrawTest : public SpriteTesting::SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        Renderer::graphicsDevice = device;
        Renderer::AttachHostApi(api.renderer);
        E2::State() = E2::ModuleState{};
        BrackwenFrameWork::Entity2D::AttachHostApi(api.entity2d, RecordingGroup(log, api.renderer));
        // One 8 x 8 red image: a one-frame animation named after it.
        WriteText("box.vhsprite", SpriteTesting::Version2({{"box", 8, 8, kRed}}));
    }
    void TearDown() override {
        // The attached group would outlive the device.
        E2::State() = E2::ModuleState{};
        Renderer::DestroyGraphicsDevice();
        device = nullptr;
        SpriteTest::TearDown();
    }

    // An entity with an 8 x 8 box centred at (x, y) showing the red box.
    std::int64_t Box(double x, double y) {
        auto& e = api.entity2d;
        const std::int64_t h = e.create("box");
        e.set_bounds(8, 8, h);
        e.set_position(x, y, h);
        EXPECT_TRUE(e.set_sprite(h, "box"));
        EXPECT_TRUE(e.play_anim(h, "box"));
        return h;
    }

    Game::Scripting::HostApi api;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

TEST_F(Entity2DSpriteDrawTest, PlainScaledAndRotatedSpritesLandWhereTheirBoxesSay) {
    ASSERT_TRUE(api.entity2d.register_sprite("box", "box.vhsprite"));
    Box(20, 20);
    const std::int64_t scaled = Box(60, 20);
    api.entity2d.set_scale(2, 2, scaled);
    const std::int64_t rotated = Box(100, 60);
    api.entity2d.set_rotation(45, rotated);
    log->Take();
    Clear();
    ASSERT_TRUE(api.entity2d.render());
    EXPECT_EQ(log->Take(), (Calls{"setCamera(0,0,1)", "drawSprite(0,16,16)", "drawSpriteScaled(1,52,12,16,16)",
                                  "drawSpriteRotated(2,96,56,45)", "resetCamera()"}));
    struct Probe {
        const char* name;
        int x, y;
        Rgba want;
    };
    const Probe probes[] = {
        {"plain top-left", 16, 16, kRed},
        {"plain bottom-right", 23, 23, kRed},
        {"left of plain", 15, 20, kBlack},
        {"right of plain", 24, 20, kBlack},
        {"scaled top-left", 52, 12, kRed},
        {"scaled bottom-right", 67, 27, kRed},
        {"left of scaled", 51, 20, kBlack},
        {"below scaled", 60, 28, kBlack},
        {"rotated centre", 100, 60, kRed},
        {"rotated: the square's corner is cut off", 96, 56, kBlack},
        {"rotated: a tip reaches past the square's side", 95, 60, kRed},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(Pixel(p.x, p.y), p.want);
    }
}

}  // namespace

// Effects inside a real application in this process, run by the program's own
// frame callbacks on a headless device: they update after the entities have
// stepped and draw between the script's render and its renderOverlay.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework2d/entity2d.h"
#include "framework2d/screen_effects.h"
#include "tests/framework2d/e2e/app_frame_fixture.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

namespace FX = BrackwenFrameWork::Effects;
using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ProgramBuilder;

using EffectsFrameTest = AppFrameTesting::AppFrameTest;
using AppFrameTesting::PixelAt;

void FilledRect(FunctionBuilder& f, std::initializer_list<int> values) {
    for (int v : values) f.pushInt(v);
    f.callHost("renderer", "drawFilledRectRGBA", 8).pop();
}

TEST_F(EffectsFrameTest, AFollowingEffectMovesWithTheSteppedEntity) {
    // An entity moving 600 units per second; an effect spawned on it.
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    main.pushString("mover").callHost("entity2d", "create", 1).storeLocal(0);
    main.pushFloat(30).pushFloat(40).loadLocal(0).callHost("entity2d", "set_position", 3).pop();
    main.pushFloat(600).pushFloat(0).loadLocal(0).callHost("entity2d", "set_velocity", 3).pop();
    main.pushString("smoke_puff").loadLocal(0).callHost("effects", "spawn_at_entity", 2).storeGlobal("fx");
    main.pushNil().ret();

    ASSERT_TRUE(Start(b));
    ASSERT_FALSE(Game::GetAppState().fatalRaised) << Game::GetAppState().fatalMessage;
    ASSERT_NE(FX::FindRecord(1), nullptr);
    EXPECT_EQ(FX::FindRecord(1)->x, 30);
    Frame();
    // Updated after the step: the record already stands where the entity went.
    EXPECT_FLOAT_EQ(FX::FindRecord(1)->x, 40);
    EXPECT_FLOAT_EQ(FX::FindRecord(1)->age, 1.0f / 60.0f);
}

TEST_F(EffectsFrameTest, TheDiscDrawsOverRenderUnderRenderOverlayBesideASprite) {
    // A red sprite at (40, 30); a spark burst at (100, 60) over the green
    // square of render() and under the blue square of renderOverlay().
    vh::test::WriteFile(dir_.File("box.vhsprite"), SpriteTesting::Version2({{"box", 8, 8, {255, 0, 0, 255}}}));
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    main.pushString("box").pushString("box.vhsprite").callHost("entity2d", "register_sprite", 2).pop();
    main.pushString("box").callHost("entity2d", "create", 1).storeLocal(0);
    main.pushFloat(8).pushFloat(8).loadLocal(0).callHost("entity2d", "set_bounds", 3).pop();
    main.pushFloat(40).pushFloat(30).loadLocal(0).callHost("entity2d", "set_position", 3).pop();
    main.loadLocal(0).pushString("box").callHost("entity2d", "set_sprite", 2).pop();
    main.loadLocal(0).pushString("box").callHost("entity2d", "play_anim", 2).pop();
    main.pushString("spark_burst").pushFloat(100).pushFloat(60).callHost("effects", "spawn", 3).pop();
    main.pushNil().ret();
    FunctionBuilder& render = b.function("render", 0, 0);
    FilledRect(render, {60, 20, 80, 80, 0, 255, 0, 255});
    render.pushNil().ret();
    FunctionBuilder& overlay = b.function("renderOverlay", 0, 0);
    FilledRect(overlay, {98, 58, 4, 4, 0, 0, 255, 255});
    overlay.pushNil().ret();

    ASSERT_TRUE(Start(b));
    ASSERT_FALSE(Game::GetAppState().fatalRaised) << Game::GetAppState().fatalMessage;
    std::vector<uint8_t> frame;
    // Eight frames: the disc has grown to about 30 units, the sparks have left its core.
    for (int i = 0; i < 8; ++i) frame = Frame();
    ASSERT_EQ(FX::GetState().effects.size(), 1u);

    using Rgba = std::array<uint8_t, 4>;
    EXPECT_EQ(PixelAt(frame, 100, 60), (Rgba{0, 0, 255, 255}));  // the overlay on top
    const Rgba core = PixelAt(frame, 94, 60);                    // the white core over the green square
    EXPECT_GT(core[0], 200);
    EXPECT_GT(core[2], 150);
    const Rgba corner = PixelAt(frame, 62, 22);  // the green square beyond the disc and its sparks
    EXPECT_LT(corner[0], 60);
    EXPECT_GT(corner[1], 200);
    EXPECT_EQ(PixelAt(frame, 40, 30), (Rgba{255, 0, 0, 255}));  // the sprite beside it
    EXPECT_EQ(PixelAt(frame, 20, 100), (Rgba{0, 0, 0, 255}));
}

}  // namespace

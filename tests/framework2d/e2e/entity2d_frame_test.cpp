// Entities inside a real application in this process, run by the program's
// own frame callbacks (the ones the executable uses) on a headless device:
// the step follows the script's tick, and the entities draw over the rest of
// the frame while automatic drawing is on.

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework2d/entity2d.h"
#include "tests/framework2d/e2e/app_frame_fixture.h"
#include "tests/framework2d/sprite_fixture.h"

namespace {

namespace E2 = BrackwenFrameWork::Entity2D;
using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ProgramBuilder;

using Entity2DFrameTest = AppFrameTesting::AppFrameTest;
using AppFrameTesting::PixelAt;

TEST_F(Entity2DFrameTest, TheStepFollowsTheScriptsTick) {
    // main: two overlapping triggers; tick: logs the first one's events.
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 0);
    for (int i = 0; i < 2; ++i) {
        main.pushString("zone").callHost("entity2d", "create", 1).pushInt(1).callHost("entity2d", "set_trigger", 2);
        main.pop();
    }
    main.pushNil().ret();
    FunctionBuilder& tick = b.function("tick", 1, 1);
    tick.pushString("tick ").pushInt(4294967297).callHost("entity2d", "poll_events", 1).add();
    tick.callHost("game", "log", 1).pop().pushNil().ret();

    vh::test::LogCapture log;
    ASSERT_TRUE(Start(b));
    ASSERT_FALSE(Game::GetAppState().fatalRaised) << Game::GetAppState().fatalMessage;
    ASSERT_EQ(E2::Count(), 2);
    Frame();
    Frame();
    const std::string text = log.Out();
    const std::string first = "tick []\n";
    const std::string second =
        "tick [{\"name\":\"trigger_enter\",\"source\":4294967298,\"target\":-1,\"data\":\"4294967298\"}]\n";
    const size_t at = text.find(first);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find(second, at), std::string::npos) << text;
}

TEST_F(Entity2DFrameTest, EntitiesDrawLastWhileAutomaticDrawingIsOn) {
    // A red 8 x 8 sprite centred at (40, 30) under the blue square that the
    // script's render draws; the second tick turns automatic drawing off.
    vh::test::WriteFile(dir_.File("box.vhsprite"), SpriteTesting::Version2({{"box", 8, 8, {255, 0, 0, 255}}}));
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    main.pushString("box").pushString("box.vhsprite").callHost("entity2d", "register_sprite", 2).pop();
    main.pushString("box").callHost("entity2d", "create", 1).storeLocal(0);
    main.pushFloat(8).pushFloat(8).loadLocal(0).callHost("entity2d", "set_bounds", 3).pop();
    main.pushFloat(40).pushFloat(30).loadLocal(0).callHost("entity2d", "set_position", 3).pop();
    main.loadLocal(0).pushString("box").callHost("entity2d", "set_sprite", 2).pop();
    main.loadLocal(0).pushString("box").callHost("entity2d", "play_anim", 2).pop();
    main.pushInt(0).storeGlobal("frames").pushNil().ret();
    FunctionBuilder& tick = b.function("tick", 1, 1);
    tick.loadGlobal("frames").pushInt(1).addInt().storeGlobal("frames");
    tick.loadGlobal("frames").pushInt(2).eqInt().jumpIfFalse("done");
    tick.pushInt(0).callHost("entity2d", "set_auto_render", 1).pop();
    tick.label("done").pushNil().ret();
    FunctionBuilder& render = b.function("render", 0, 0);
    for (int v : {30, 20, 20, 20, 0, 0, 255, 255}) render.pushInt(v);
    render.callHost("renderer", "drawFilledRectRGBA", 8).pop().pushNil().ret();

    ASSERT_TRUE(Start(b));
    ASSERT_FALSE(Game::GetAppState().fatalRaised) << Game::GetAppState().fatalMessage;
    using Rgba = std::array<uint8_t, 4>;
    const Rgba red{255, 0, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    const std::vector<uint8_t> drawn = Frame();
    EXPECT_EQ(PixelAt(drawn, 36, 26), red);  // the sprite's top-left, over the square
    EXPECT_EQ(PixelAt(drawn, 43, 33), red);  // its bottom-right
    EXPECT_EQ(PixelAt(drawn, 35, 30), blue);
    EXPECT_EQ(PixelAt(drawn, 44, 30), blue);
    const std::vector<uint8_t> off = Frame();
    EXPECT_EQ(PixelAt(off, 40, 30), blue);
    EXPECT_FALSE(E2::IsAutoRenderEnabled());
}

}  // namespace

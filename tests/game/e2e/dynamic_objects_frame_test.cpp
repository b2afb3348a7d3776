// The game layer's frames with a level loaded: a level prop with a sidecar
// falls onto the floor, the contacts the world reports reach a script
// observer in the tick of the same frame, and the prop is drawn where its
// body went.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/engine_window.h"
#include "app/run_only_settings.h"
#include "core/notification_hub.h"
#include "game/dynamic_objects.h"
#include "game/game_layer.h"
#include "game/program_entry.h"
#include "leveldraw/bsp_scene_renderer.h"
#include "platform/graphics_device.h"
#include "platform/message_box.h"
#include "render3d/device3d.h"
#include "render3d/math3d.h"
#include "scripting/script_notifications.h"
#include "tests/game/e2e/app_in_process_fixture.h"
#include "tests/game/e2e/script_programs.h"
#include "tests/game/game_layer_test_access.h"
#include "tests/support/fps_scenario_level.h"
#include "tests/support/level_fixtures.h"

namespace VantaHollow {

namespace {

namespace fs = std::filesystem;
using vh::test::LogCapture;
using vh::test::PlaceProgram;

class DynamicObjectsFrame : public vh::test::AppInProcessTest {
protected:
    bool Start() { return AppInProcessTest::Start("dynamic objects test"); }
    BrackwenGameLayer& Layer() { return static_cast<BrackwenGameLayer&>(*Game::GetAppState().gameLayer); }
    void Frame() {
        Game::AppState& state = Game::GetAppState();
        state.callbacks.update(state.userData, state.gameLayer.get(), 1.0f / 60.0f);
    }

    // The room with a crate 1 m above its floor (its box's bottom at y = 1).
    std::string RoomWithCrate() {
        const std::string crate = (dir_.path / "props/crate.vhmesh").generic_string();
        EXPECT_TRUE(Testing::WriteFileForTest(crate, "mesh"));
        EXPECT_TRUE(Testing::WriteFileForTest(dir_.path / "props/crate.dynamic.json", "{}"));
        Testing::MetaBuilder meta;
        meta.PlayerStart({-5, 0, -5}).Entity(R"({"kind":"prop","assetPath":")" + crate + R"(","pos":[0,1.5,0]})");
        const fs::path level = dir_.path / "maps/room.vhbsp";
        EXPECT_TRUE(Testing::WriteFileForTest(level, Testing::RoomLevel().Bytes()));
        EXPECT_TRUE(Testing::WriteFileForTest(fs::path(level.string() + ".json"), meta.Text()));
        return level.string();
    }
};

TEST_F(DynamicObjectsFrame, ContactsReachTheScriptInTheFrameTheWorldReportsThem) {
    Testing::ProgramBuilder b;
    auto& main = b.function("main", 0, 0);
    for (const char* name : {"dynamic.collision.stay", "dynamic.collision"})
        main.pushString(name).pushString("onNote").callHost("notification", "addObserver", 2).pop();
    main.pushNil().ret();
    auto& tick = b.function("tick", 1, 1);
    tick.pushString("script tick").callHost("game", "log", 1).pop().pushNil().ret();
    auto& handler = b.function("onNote", 3, 3);
    handler.pushString("got ").loadLocal(0).add().pushString("|").add().loadLocal(1).add().pushString("|").add();
    handler.loadLocal(2).add().callHost("game", "log", 1).pop().pushNil().ret();
    PlaceProgram(dir_.path, "scripts/startup.vhbc", b.build());

    LogCapture log;
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(GameLayerTestAccess::LoadLevel(Layer(), RoomWithCrate()));

    // Frames until the world reports the first "stay" contact.
    int stayFrame = -1;
    DynamicContactEvent stay;
    for (int frame = 1; frame <= 240 && stayFrame < 0; ++frame) {
        const size_t before = GameLayerTestAccess::Events(Layer()).size();
        Frame();
        const std::vector<DynamicContactEvent>& events = GameLayerTestAccess::Events(Layer());
        for (size_t i = before; i < events.size(); ++i)
            if (events[i].phase == 1) {
                stayFrame = frame;
                stay = events[i];
                break;
            }
    }
    ASSERT_GT(stayFrame, 1);

    // The crate came down onto the floor: its contact faces up.
    const std::vector<std::string> lines = log.OutLines();
    std::vector<std::string> seen;
    int ticks = 0;
    for (const std::string& line : lines) {
        if (line == "script tick") ++ticks;
        if (line.starts_with("got dynamic.collision.stay|") && seen.empty()) {
            EXPECT_EQ(ticks, stayFrame - 1) << "delivered before the tick of the frame that reported it";
            seen.push_back(line);
        } else if (seen.size() == 1 && line.starts_with("got ")) {
            seen.push_back(line);
        }
    }
    const std::string sender = std::to_string(EntityIdToU64(stay.self));
    const std::string payload = dynamicCollisionPayload(stay);
    ASSERT_EQ(seen.size(), 2u);
    // The handler gets the name, the payload and the sender.
    EXPECT_EQ(seen[0], "got dynamic.collision.stay|" + payload + "|" + sender);
    EXPECT_EQ(seen[1], "got dynamic.collision|" + payload + "|" + sender);
    EXPECT_GT(stay.normal.y, 0.9f);
}

// The scenario's box (a 0.5 m cube) seen from (-8, 2.5, 8), looking down at
// its lane: the level drawn by the level renderer, read back. Untextured, a
// face is told from another by its shading alone, so the box's side must
// stand against the floor, never against a wall that faces the same way.
class DynamicPropDrawing : public DynamicObjectsFrame {
protected:
    static constexpr Vec3 kEye{-8, 2.5f, 8};
    static constexpr Vec3 kForward{4, -2, 0};

    std::vector<uint8_t> Draw() {
        GraphicsDevice* device = Renderer::GetGraphicsDevice();
        Game::Settings settings;
        BspSceneRenderer renderer;  // a new one snaps the eye instead of easing it
        BspSceneRenderInput input;
        input.device = device;
        input.scene = &GameLayerTestAccess::Session(Layer()).GetScene();
        input.settings = &settings;
        input.feetPosition = {kEye.x, 0, kEye.z};
        input.eyeHeight = kEye.y;
        input.forward = kForward;
        input.right = {0, 0, 1};
        input.aspect = static_cast<float>(kWidth) / kHeight;
        input.useTextures = false;
        input.allowFog = false;
        Renderer::BeginFrame();
        VYR3D_Begin(device);
        VYR3D_SetWorldMode(device, 1);
        VYR3D_SetDepthTest(device, 1);
        (void)renderer.RenderFrame(input);
        VYR3D_End(device);
        std::vector<uint8_t> pixels = device->ReadPixels(0, 0, kWidth, kHeight);
        Renderer::Present();
        return pixels;
    }
    // The colour at a world point's pixel (rows top down, as read back).
    static std::array<uint8_t, 3> At(const std::vector<uint8_t>& pixels, Vec3 p) {
        const Vec3 target{kEye.x + kForward.x, kEye.y + kForward.y, kEye.z + kForward.z};
        const auto vp = BuildLookAtPerspective(kEye, target, {0, 1, 0}, 1.0471975f,
                                               static_cast<float>(kWidth) / kHeight, 0.05f, 500.0f);
        float clip[4];
        for (int c = 0; c < 4; ++c) clip[c] = p.x * vp.m[0][c] + p.y * vp.m[1][c] + p.z * vp.m[2][c] + vp.m[3][c];
        const int x = std::clamp(static_cast<int>((clip[0] / clip[3] + 1) * 0.5f * kWidth), 0, kWidth - 1);
        const int y = std::clamp(static_cast<int>((1 - clip[1] / clip[3]) * 0.5f * kHeight), 0, kHeight - 1);
        const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    EntityId Box() {
        const std::vector<int64_t>& ids = GameLayerTestAccess::PropEntityIds(Layer());
        const std::vector<BspMetaEntity>& props = GameLayerTestAccess::Session(Layer()).GetScene().props;
        for (size_t i = 0; i < props.size() && i < ids.size(); ++i)
            if (props[i].kind == "dynamic_prop" && ids[i] >= 0) return EntityIdFromU64(static_cast<uint64_t>(ids[i]));
        ADD_FAILURE() << "no body for the dynamic prop";
        return EntityId{};
    }
};

TEST_F(DynamicPropDrawing, ABoxThatFellOrWasMovedIsDrawnWhereItsBodyIs) {
    Testing::ProgramBuilder b;
    b.function("main", 0, 0).pushNil().ret();
    PlaceProgram(dir_.path, "scripts/startup.vhbc", b.build());
    ASSERT_TRUE(Start());
    const Testing::FpsScenarioLevel level = Testing::WriteFpsScenarioLevel(dir_.path, false);
    ASSERT_NO_FATAL_FAILURE(
        GameLayerTestAccess::LoadLevel(Layer(), level.level.string(), Renderer::GetGraphicsDevice()));

    using Scenario = Testing::FpsScenarioLevel;
    const Vec3 lifted{Scenario::kDropRest.x, Scenario::kDropRest.y + Scenario::kDropLift, Scenario::kDropRest.z};
    const Vec3 rest = Scenario::kDropRest;
    const Vec3 aside{rest.x, rest.y, rest.z + 2};
    Frame();
    const std::vector<uint8_t> atStart = Draw();
    for (int frame = 0; frame < 90; ++frame) Frame();
    const std::optional<Vec3> fallen = GameLayerTestAccess::Entities(Layer()).GetPosition(Box());
    ASSERT_TRUE(fallen);
    ASSERT_NEAR(fallen->y, rest.y, 0.1f);
    const std::vector<uint8_t> afterFall = Draw();
    EXPECT_NE(At(atStart, lifted), At(afterFall, lifted)) << "still drawn where it was placed";
    EXPECT_NE(At(atStart, rest), At(afterFall, rest)) << "not drawn where it fell";

    // Put aside with a quarter turn, as a throw leaves it.
    ASSERT_TRUE(GameLayerTestAccess::Entities(Layer()).SetPosition(Box(), aside));
    ASSERT_TRUE(GameLayerTestAccess::Physics(Layer()).SetRotation(Box(), QuatFromAxisAngle({0, 1, 0}, 1.5707964f)));
    Frame();
    const std::vector<uint8_t> afterMove = Draw();
    EXPECT_EQ(At(afterMove, rest), At(atStart, rest)) << "still drawn where it fell";
    EXPECT_EQ(At(afterMove, lifted), At(afterFall, lifted));
    EXPECT_NE(At(afterMove, aside), At(afterFall, aside)) << "not drawn where it was put";
}

}  // namespace
}  // namespace VantaHollow

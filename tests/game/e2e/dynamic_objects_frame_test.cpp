// The game layer's frames with a level loaded: a level prop with a sidecar
// falls onto the floor, the contacts the world reports reach a script
// observer in the tick of the same frame, the prop is drawn where its body
// went, and a door slid by its movement controller pushes the crates resting
// in its path.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/engine_window.h"
#include "app/run_only_settings.h"
#include "core/notification_hub.h"
#include "fps/dynamic_object_text.h"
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
#include "tools/box_mesh_writer.h"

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

// A door slid by its movement controller through two crates left resting
// in its path, one a level prop with a sidecar, one a body a script made:
// the door pushes both ahead of it and neither ends inside it; once the door
// has stopped, the script's crate comes to rest against it and sleeps. The
// props are baked with the device so that the door's collider follows it.
class DoorPush : public DynamicObjectsFrame, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr float kDoorHalf = 0.1f;    // along its slide, +x
    static constexpr float kCrateHalf = 0.25f;  // the prop crate's mesh
    static constexpr float kDoorStartX = -3.0f;
    static constexpr float kDoorTravel = 6.0f;  // in 3 s

    bool ZUp() const { return GetParam(); }
    Vec3 At(Vec3 yUp) const { return ZUp() ? Vec3{yUp.x, yUp.z, yUp.y} : yUp; }
    float Up(Vec3 p) const { return ZUp() ? p.z : p.y; }

    std::string DoorLevel() {
        Testing::BoxMesh door;
        door.min = At({-kDoorHalf, 0, -1.2f});
        door.max = At({kDoorHalf, 2.6f, 1.2f});
        EXPECT_TRUE(Testing::WriteFileForTest(dir_.path / "props/door.vhmesh2", door.Mesh2().Build()));
        Testing::BoxMesh crate;
        crate.min = {-kCrateHalf, -kCrateHalf, -kCrateHalf};
        crate.max = {kCrateHalf, kCrateHalf, kCrateHalf};
        EXPECT_TRUE(Testing::WriteFileForTest(dir_.path / "props/crate.vhmesh2", crate.Mesh2().Build()));
        EXPECT_TRUE(Testing::WriteFileForTest(dir_.path / "props/crate.dynamic.json", "{}"));
        const auto vec = [this](Vec3 v) { return Testing::JsonVec3(At(v)); };
        Testing::MetaBuilder meta;
        meta.PlayerStart(At({-8, 0, -8}))
            .Controller(R"({"id":1,"name":"slider","mode":"lerp","startPos":[0,0,0],"endPos":)" +
                        vec({kDoorTravel, 0, 0}) + R"(,"duration":3,"loop":false})")
            .Entity(R"({"kind":"prop","assetKind":"vhmesh","assetPath":"props/door.vhmesh2","collidable":true,)"
                    R"("movementControllerId":1,"pos":)" +
                    vec({kDoorStartX, 0, 0}) + "}")
            .Entity(R"({"kind":"dynamic_crate","assetKind":"vhmesh","assetPath":"props/crate.vhmesh2",)"
                    R"("collidable":true,"yOffset":0.25,"pos":)" +
                    vec({0, 0, -0.6f}) + "}");
        Testing::LevelBuilder room = Testing::RoomLevel();
        room.exchangeYZ = ZUp();
        const fs::path level = dir_.path / "maps/door.vhbsp";
        EXPECT_TRUE(Testing::WriteFileForTest(level, room.Bytes()));
        EXPECT_TRUE(Testing::WriteFileForTest(fs::path(level.string() + ".json"), meta.Text()));
        return level.string();
    }
    EntityId PropBody(std::string_view kind) {
        const std::vector<int64_t>& ids = GameLayerTestAccess::PropEntityIds(Layer());
        const std::vector<BspMetaEntity>& props = GameLayerTestAccess::Session(Layer()).GetScene().props;
        for (size_t i = 0; i < props.size() && i < ids.size(); ++i)
            if (props[i].kind == kind && ids[i] >= 0) return EntityIdFromU64(static_cast<uint64_t>(ids[i]));
        ADD_FAILURE() << "no body for the " << kind;
        return EntityId{};
    }
    // A frame as the game runs it: the layer's update, then the script's
    // tick stepping the session (the movers advance there).
    void Frame(bool moveDoor) {
        DynamicObjectsFrame::Frame();
        if (moveDoor) GameLayerTestAccess::Session(Layer()).Step(1.0f / 60.0f, {});
    }
};

TEST_P(DoorPush, ADoorSlidThroughRestingCratesPushesThem) {
    Testing::ProgramBuilder b;
    b.function("main", 0, 0).pushNil().ret();
    PlaceProgram(dir_.path, "scripts/startup.vhbc", b.build());
    ASSERT_TRUE(Start());
    ASSERT_NO_FATAL_FAILURE(GameLayerTestAccess::LoadLevel(Layer(), DoorLevel(), Renderer::GetGraphicsDevice()));
    EntityRegistry& entities = GameLayerTestAccess::Entities(Layer());
    DynamicPhysics& physics = GameLayerTestAccess::Physics(Layer());
    // The script's crate, as vhbspfps.createDynamicObject makes it.
    const EntityId made = entities.CreateEntity();
    ASSERT_TRUE(entities.SetPosition(made, At({0, 0.6f, 0.6f})));
    ASSERT_TRUE(physics.AddBody(made, BrackwenFrameWork::DefaultDynamicObjectDesc(1.0f)));

    for (int i = 0; i < 120; ++i) Frame(false);
    const EntityId door = PropBody("prop");
    const EntityId prop = PropBody("dynamic_crate");
    ASSERT_TRUE(physics.GetBodyDesc(made)->sleeping);
    ASSERT_NEAR(Up(*entities.GetPosition(made)), 0.5f, 0.1f);

    // The script's crate is a 1 m cube; the prop's body takes its collider
    // box.
    const auto half = [&physics](EntityId crate) { return physics.GetBodyDesc(crate)->halfExtents.x; };
    // The door's face leads by its half width; a crate pushed ahead of it
    // keeps its own half width beyond, give or take a frame of the door's
    // travel (2 m/s).
    for (int i = 0; i < 200; ++i) {
        Frame(true);
        const float doorX = entities.GetPosition(door)->x;
        for (const EntityId crate : {made, prop}) {
            const Vec3 p = *entities.GetPosition(crate);
            // Once the door reaches the crates, each stays ahead of it.
            if (doorX > -1.0f) {
                ASSERT_GE(p.x, doorX + kDoorHalf + half(crate) - 2.0f / 60.0f - 0.02f)
                    << "frame " << i << (crate == made ? " script's crate" : " prop crate");
            }
        }
    }
    const float doorX = entities.GetPosition(door)->x;
    EXPECT_NEAR(doorX, kDoorStartX + kDoorTravel, 0.01f);
    for (int i = 0; i < 180; ++i) Frame(true);
    EXPECT_TRUE(physics.GetBodyDesc(made)->sleeping);
    for (const EntityId crate : {made, prop}) {
        const Vec3 p = *entities.GetPosition(crate);
        EXPECT_GE(p.x, doorX + kDoorHalf + half(crate) - 0.02f);
        EXPECT_NEAR(Up(p), half(crate), 0.1f);  // on the floor, not thrown over the door
    }
}

INSTANTIATE_TEST_SUITE_P(BothUpAxes, DoorPush, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ZUp" : "YUp"; });

}  // namespace
}  // namespace VantaHollow

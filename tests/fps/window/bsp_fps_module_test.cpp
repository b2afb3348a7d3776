// The `vhbspfps` script module as a script meets it: every row called through
// the dispatcher by its host index, with the real device on the headless
// driver (load and render3D need one), over a host-state record of its own.

#include "fps/bsp_fps_module.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine_window.h"
#include "core/notification_hub.h"
#include "core/vec3_math.h"
#include "fps/bsp_fps_pickup.h"
#include "fps/bsp_fps_session.h"
#include "platform/input_actions.h"
#include "platform/input_devices.h"
#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"
#include "tests/app/services_test_util.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/level_fixtures.h"
#include "tests/support/vec3_expect.h"

namespace VantaHollow::Testing {
namespace {

namespace fs = std::filesystem;
using namespace BrackwenFrameWork;
using BindingTesting::Args;
using BindingTesting::B;
using BindingTesting::F;
using BindingTesting::I;
using BindingTesting::S;
using BindingTesting::Value;
using Game::Scripting::HostApiSpec;
using Game::Scripting::HostApiSpecRow;
using Game::Scripting::kHostApiSpecRows;
using HostApiTesting::sameValue;
using vh::core::Dot;

// What the game layer owns and the record points at, with its defaults.
struct Targets {
    // State() hands out the addresses of these members, so a Targets must stay where it is for as
    // long as a host API is attached to it. The fixture keeps it on the heap for that reason.
    BspFpsSession session;
    BspSceneRenderer renderer;
    bool levelLoaded = false;
    bool useTextures = true, drawBatches = true, depthTest = true, drawSkinnedProps = true, frustumCullWorld = true,
         allowFog = true, useMetaRenderSettings = true;
    int32_t debugVisualizeMode = 0;
    float cameraHeight = 1.6f;
    float lastStepDt = 0.0f;
    bool levelResetFlag = false;
    // -1 means nothing is held; dropping, throwing or destroying the held object brings it back to
    // this.
    int64_t heldObjectId = -1;
    float heldDistance = 2.0f;
    EntityRegistry entities;
    // Takes the address of the registry declared just above. Keeping that order means the registry
    // is built first and destroyed last.
    DynamicPhysics physics{&entities};
    std::vector<DynamicContactEvent> events;

    // Builds a record of pointers, not of values: a setter called by a script changes the member
    // here, and a test can read or change the same member directly between calls.
    ScriptBspFpsHostState State() {
        return {.session = &session,
                .sceneRenderer = &renderer,
                .levelLoaded = &levelLoaded,
                .useTextures = &useTextures,
                .drawBatches = &drawBatches,
                .depthTest = &depthTest,
                .drawSkinnedProps = &drawSkinnedProps,
                .frustumCullWorld = &frustumCullWorld,
                .allowFog = &allowFog,
                .useMetaRenderSettings = &useMetaRenderSettings,
                .debugVisualizeMode = &debugVisualizeMode,
                .cameraHeight = &cameraHeight,
                .lastStepDt = &lastStepDt,
                .levelResetFlag = &levelResetFlag,
                .heldObjectId = &heldObjectId,
                .heldDistance = &heldDistance,
                .entities = &entities,
                .physics = &physics,
                .contactEvents = &events};
    }
};

// The frames render3D hands over, recorded instead of drawn.
struct Recorded {
    // Counts the calls of the frame hook, which lets a test prove that a refused render3D handed
    // nothing over.
    int frames = 0;
    BspSceneRenderInput input;
    // Starts negative, a value none of the expected step times has, so a particle hook that was
    // not called cannot pass for one that was.
    float particleDt = -1.0f;
    Vec3 particleRight{}, particleUp{};
};
// Shared by the hooks below, which capture nothing and so need a global to write to. SetUp resets
// it, which keeps one test's frames out of the next.
Recorded g_recorded;

// Stands in for the drawing calls once a test installs it. Both hooks ignore the renderer and
// device they are given, and the frame hook answers with a default result.
const BspFpsModuleRenderCalls kRecordingCalls{
    .renderFrame =
        [](BspSceneRenderer&, const BspSceneRenderInput& input) {
            ++g_recorded.frames;
            g_recorded.input = input;
            return BspSceneFrameResult{};
        },
    .particles =
        [](GraphicsDevice*, float dt, Vec3 right, Vec3 up) {
            g_recorded.particleDt = dt;
            g_recorded.particleRight = right;
            g_recorded.particleUp = up;
        },
};

// Matches the module as well as the index, so an index belonging to another module counts as
// missing. A reference has to be returned even then: the failure is recorded first and the table's
// first row serves as a filler.
const HostApiSpecRow& RowAt(uint64_t hostIndex) {
    for (const HostApiSpecRow& r : kHostApiSpecRows)
        if (r.hostIndex == hostIndex && std::string_view(r.module) == "vhbspfps") return r;
    ADD_FAILURE() << "no vhbspfps row at host index " << hostIndex;
    return kHostApiSpecRows[0];
}

// Gives each test a device, a window, a temporary working folder and a host API attached to fresh
// targets. Tests call functions through Call() and look at the effects through T().
class FpsModule : public vh::platform::test::DeviceTest {
protected:
    // The base comes first because it supplies the device and window that are published here as
    // globals. The targets must exist before the attach, since the record made from them holds
    // their addresses.
    void SetUp() override {
        DeviceTest::SetUp();
        Renderer::graphicsDevice = device;
        Window::gameWindow = window;
        // Kept before the change of directory below, because TearDown has to leave the folder
        // before deleting it.
        savedCwd_ = fs::current_path();
        // The process id keeps test processes running at the same time out of each other's
        // folders; leftovers under the same name are removed next.
        folder_ = fs::temp_directory_path() / ("vh_fps_module_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);  // the level logs and effect files are looked for here
        targets_ = std::make_unique<Targets>();
        AttachHostApiBspFps(api_, targets_->State());
        g_recorded = Recorded{};
    }
    // Undoes SetUp from the inside out. The session and renderer give up what they hold while the
    // device still exists, then the targets go, then the globals are cleared. The base, which owns
    // the device, is torn down last.
    void TearDown() override {
        SetBspFpsModuleRenderCallsForTesting(nullptr);
        targets_->session.Unload(device);
        targets_->renderer.ReleaseGpuResources();
        targets_.reset();
        Renderer::graphicsDevice = nullptr;
        Window::gameWindow = nullptr;
        fs::current_path(savedCwd_);
        // Passing an error code makes the removal report failure instead of throwing, so a file
        // that cannot be deleted does not fail the test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        DeviceTest::TearDown();
    }

    // Goes by host index, the way a compiled script would address the function. The overload below
    // looks the row up by name, which reads better in tests that are not about the index.
    Value Call(uint64_t hostIndex, const Args& args = {}) {
        return HostApiSpec::dispatch(api_, RowAt(hostIndex), args);
    }
    Value Call(const char* function, const Args& args = {}) {
        return HostApiSpec::dispatch(api_, HostApiTesting::row("vhbspfps", function), args);
    }

    // Writes the level with its META document beside it; returns its path.
    std::string WriteLevel(const std::string& name, const LevelBuilder& level, const MetaBuilder& meta) {
        // The META document's name is the level's full name with .json added, so room.vhbsp is
        // accompanied by room.vhbsp.json.
        const fs::path path = folder_ / name;
        EXPECT_TRUE(WriteFileForTest(path, level.Bytes()));
        EXPECT_TRUE(WriteFileForTest(fs::path(path.string() + ".json"), meta.Text()));
        return path.string();
    }

    // The room with a start at the origin facing +x and four props, two of
    // them "bee" props in mixed case.
    std::string RoomWithProps() {
        // "be" is the near miss among the props: it is too short to contain "bee" and must not be
        // counted. The expected count is therefore 2, and the second match is "props/bEe.vhmesh".
        MetaBuilder meta;
        meta.PlayerStart({0, 0, 0})
            .Entity(R"({"kind":"collision_aabb","assetPath":"models/crate.vhmesh","pos":[-6,0,-6]})")
            .Entity(R"({"kind":"collision_aabb","assetPath":"models/BeeHive.vhmesh","pos":[-6,0,6]})")
            .Entity(R"({"kind":"collision_aabb","assetPath":"be","pos":[6,0,6]})")
            .Entity(R"({"kind":"collision_aabb","assetPath":"props/bEe.vhmesh","pos":[6,0,-6]})");
        return WriteLevel("room.vhbsp", RoomLevel(), meta);
    }

    // The reference is good until TearDown destroys the targets.
    Targets& T() { return *targets_; }

    fs::path folder_, savedCwd_;
    std::unique_ptr<Targets> targets_;
    Game::Scripting::HostApi api_;
};

constexpr int64_t kIdArg = -777;  // stands for the id of the object the table creates

// One function of the module with its expected results in three situations: nothing attached,
// attached without a level, and with the level loaded. The last pass runs the rows in order on
// shared state, so a row may rely on what earlier rows left behind.
struct Row {
    uint64_t index;
    const char* name;
    Args args;
    Value missing;                 // every record pointer absent
    // Left empty where the call does not depend on a level or would change state the later pass
    // relies on; "load", for one, would succeed here.
    std::optional<Value> noLevel;  // a complete record before any load
    std::optional<Value> loaded;   // with the level; none: the check decides
    // Receives the id by reference: the row that creates the object stores it there, and the rows
    // after it read it.
    std::function<void(Targets&, const Value&, int64_t& id)> check;
    // Runs just before the call in the loaded pass, to set up what the row needs or to spoil
    // values the call is expected to reset.
    std::function<void(Targets&, int64_t id)> before = nullptr;
};

// Calls every function of the module in each of the three situations a Row describes. The table is
// first checked against the host API's own rows, so a function added to the module without a row
// here fails the test. Results are compared by value, and the checks then look at the targets to
// prove that the index reached the function of that name and not a neighbour with the same return
// type.
TEST_F(FpsModule, EveryRowReachesItsOwnFunctionByHostIndex) {
    // Installed before the passes so that render3D records its input and draws nothing.
    SetBspFpsModuleRenderCallsForTesting(&kRecordingCalls);
    const std::string level = RoomWithProps();
    using V3 = Vec3;
    // The sum of the three absolute differences, which is at least as large as the straight
    // distance, so a bound on it is the stricter one.
    const auto near3 = [](V3 a, V3 b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z); };
    const auto entity = [](int64_t id) { return EntityIdFromU64(static_cast<uint64_t>(id)); };

    // The order matters. Getters follow their setters and expect the value just stored, such as 50
    // for the slope; the object is created before the rows that use its id and destroyed in the
    // last one.
    const std::vector<Row> rows = {
        {253,
         "load",
         {S(level)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) {
             // The step before this call set the reset flag and a step time of 0.5, so these
             // checks prove that loading cleared both.
             EXPECT_TRUE(t.levelLoaded);
             EXPECT_FALSE(t.levelResetFlag);
             EXPECT_EQ(t.lastStepDt, 0.0f);
         },
         [](Targets& t, int64_t) {
             t.levelResetFlag = true;
             t.lastStepDt = 0.5f;
         }},
        {254,
         "reload",
         {},
         B(false),
         B(false),
         B(true),
         [](Targets& t, const Value&, int64_t&) {
             // A reload must clear the same two values as a first load, and they were spoiled
             // again beforehand.
             EXPECT_TRUE(t.levelLoaded);
             EXPECT_FALSE(t.levelResetFlag);
             EXPECT_EQ(t.lastStepDt, 0.0f);
         },
         [](Targets& t, int64_t) {
             t.levelResetFlag = true;
             t.lastStepDt = 0.5f;
         }},
        {255,
         "setNoclip",
         {I(2)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) {
             // The argument was 2, so any non-zero number has to switch it on, not just 1. It is
             // switched off again here because later rows place and step the player with
             // collision.
             EXPECT_TRUE(t.session.noclip);
             t.session.noclip = false;
         }},
        {256,
         "setDebugGroundProbes",
         {I(1)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_TRUE(t.session.debugGroundProbes); }},
        {406,
         "setMaxWalkableSlopeDeg",
         {F(50)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_EQ(t.session.GetMaxWalkableSlopeDeg(), 50.0f); }},
        {407, "getMaxWalkableSlopeDeg", {}, F(0), std::nullopt, F(50), nullptr},
        {258,
         "onRightMouseDown",
         {},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_TRUE(t.session.camera.mouseLook.active); }},
        {257,
         "onMouseMotion",
         {I(10), I(20)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) {
             // The first motion after the button goes down just records the cursor. A turn needs a
             // second motion to measure from this one.
             EXPECT_EQ(t.session.camera.mouseLook.lastX, 10);
             EXPECT_EQ(t.session.camera.mouseLook.lastY, 20);
         }},
        {259,
         "onRightMouseUp",
         {},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_FALSE(t.session.camera.mouseLook.active); }},
        {260,
         "setCameraAngles",
         {F(0.5), F(3.0)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) {
             // A pitch of 3.0 is beyond the limit and is stored as the limit, while the yaw passes
             // unchanged.
             EXPECT_EQ(t.session.camera.yaw, 0.5f);
             EXPECT_EQ(t.session.camera.pitch, t.session.camera.pitchLimit);
         }},
        {405,
         "setCameraHeight",
         {F(10)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_EQ(t.cameraHeight, 4.0f); }},
        {261,
         "setPlayerPos",
         {F(0), F(2), F(0), I(1)},
         B(false),
         B(false),
         B(true),
         [&](Targets& t, const Value&, int64_t&) {
             // The player was put at height 2 with the last argument set, and must end up on the
             // floor at 0.
             EXPECT_LT(near3(t.session.player.pos, {0, 0, 0}), 1e-3f);
         }},
        {262, "getPlayerEntityId", {}, I(-1), std::nullopt, I(-1), nullptr},
        {263, "getBeeEntityCount", {}, I(0), I(0), I(2), nullptr},
        {264,
         "getBeeEntityId",
         {I(1)},
         I(-1),
         I(-1),
         std::nullopt,
         [](Targets& t, const Value& v, int64_t&) {
             // The id doubles as an index into the scene's props, so it is checked for being
             // non-negative before the cast to an unsigned type.
             ASSERT_GE(v.asInt(), 0);
             EXPECT_EQ(t.session.GetScene().props.at(static_cast<size_t>(v.asInt())).assetPath, "props/bEe.vhmesh");
         }},
        {265,
         "step",
         {F(1.0 / 60), F(0), F(0), F(0), I(0)},
         B(false),
         B(false),
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_EQ(t.lastStepDt, static_cast<float>(1.0 / 60)); }},
        {266,
         "render3D",
         {},
         B(false),
         B(false),
         B(true),
         [](Targets&, const Value&, int64_t&) { EXPECT_EQ(g_recorded.frames, 1); }},
        {267,
         "setUseTextures",
         {I(0)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_FALSE(t.useTextures); }},
        {268,
         "setDrawBatches",
         {I(0)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_FALSE(t.drawBatches); }},
        {269,
         "setDepthTest",
         {I(0)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_FALSE(t.depthTest); }},
        {270,
         "setDrawSkinnedProps",
         {I(0)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_FALSE(t.drawSkinnedProps); }},
        {271,
         "setFrustumCullWorld",
         {I(0)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_FALSE(t.frustumCullWorld); }},
        {272,
         "setAllowFog",
         {I(0)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_FALSE(t.allowFog); }},
        {273,
         "setDebugVisualizeMode",
         {I((int64_t{1} << 32) + 7)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_EQ(t.debugVisualizeMode, 7); }},
        {274, "debugSpawnPfx", {I(1)}, B(false), B(false), B(true), nullptr},
        {408,
         "setDynamicAbilityForce",
         {F(12)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_EQ(t.physics.GetThrowTuning().abilityForce, 12.0f); }},
        {409, "getDynamicAbilityForce", {}, F(0), std::nullopt, F(12), nullptr},
        {410,
         "setDynamicThrowStrength",
         {F(7)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_EQ(t.physics.GetThrowTuning().throwStrength, 7.0f); }},
        {411, "getDynamicThrowStrength", {}, F(0), std::nullopt, F(7), nullptr},
        {412,
         "createDynamicObject",
         {F(2), F(1.6), F(0), F(0)},
         I(-1),
         std::nullopt,
         std::nullopt,
         [&](Targets& t, const Value& v, int64_t& id) {
             // Publishes the new id for the rows that follow. A failed assertion leaves just this
             // lambda; the loop goes on with the next row.
             id = v.asInt();
             ASSERT_GE(id, 0);
             const auto desc = t.physics.GetBodyDesc(entity(id));
             ASSERT_TRUE(desc);
             // The weight was passed as 0 and must be raised to a small positive minimum.
             EXPECT_EQ(desc->objectWeight, 0.001f);
             EXPECT_LT(near3(*t.entities.GetPosition(entity(id)), {2, 1.6f, 0}), 1e-6f);
         }},
        {417,
         "setDynamicObjectPos",
         {F(2.5), F(1.6), F(0), I(kIdArg)},
         B(false),
         std::nullopt,
         B(true),
         [&](Targets& t, const Value&, int64_t& id) {
             EXPECT_LT(near3(*t.entities.GetPosition(entity(id)), {2.5f, 1.6f, 0}), 1e-6f);
         }},
        {418, "getDynamicObjectPosStr", {I(kIdArg)}, S(""), std::nullopt, S("2.500000|1.600000|0.000000"), nullptr},
        {419,
         "setDynamicObjectLinearVelocity",
         {F(1), F(2), F(3), I(kIdArg)},
         B(false),
         std::nullopt,
         B(true),
         nullptr},
        {420,
         "getDynamicObjectLinearVelocityStr",
         {I(kIdArg)},
         S(""),
         std::nullopt,
         S("1.000000|2.000000|3.000000"),
         nullptr},
        {421,
         "setDynamicObjectAngularVelocity",
         {F(0), F(0.5), F(0), I(kIdArg)},
         B(false),
         std::nullopt,
         B(true),
         nullptr},
        {422,
         "getDynamicObjectAngularVelocityStr",
         {I(kIdArg)},
         S(""),
         std::nullopt,
         S("0.000000|0.500000|0.000000"),
         nullptr},
        {423,
         "setDynamicObjectRigidBodyPacked",
         {I(kIdArg), S("2|0.1|0.2|1|0")},
         B(false),
         std::nullopt,
         B(true),
         [&](Targets& t, const Value&, int64_t& id) { EXPECT_EQ(t.physics.GetBodyDesc(entity(id))->mass, 2.0f); }},
        {424,
         "getDynamicObjectRigidBodyPacked",
         {I(kIdArg)},
         S(""),
         std::nullopt,
         S("2.000000|0.100000|0.200000|1.000000|0"),
         nullptr},
        {425,
         "setDynamicObjectColliderPacked",
         {I(kIdArg), S("sphere|0.25|0|0")},
         B(false),
         std::nullopt,
         B(true),
         nullptr},
        {426,
         "getDynamicObjectColliderPacked",
         {I(kIdArg)},
         S(""),
         std::nullopt,
         std::nullopt,
         [](Targets&, const Value& v, int64_t&) { EXPECT_EQ(v.asString().rfind("sphere|", 0), 0u) << v.asString(); }},
        {427, "setDynamicObjectCollisionFilterPacked", {I(kIdArg), S("1|3")}, B(false), std::nullopt, B(true), nullptr},
        {428, "getDynamicObjectCollisionFilterPacked", {I(kIdArg)}, S(""), std::nullopt, S("1|3"), nullptr},
        {413,
         "getDynamicObjectMaxThrowSpeed",
         {I(kIdArg)},
         F(0),
         std::nullopt,
         std::nullopt,
         [&](Targets& t, const Value& v, int64_t& id) {
             // Compared with the physics' own answer and not with a fixed number, so a change of
             // tuning does not break the row.
             EXPECT_GT(v.asFloat(), 0.0);
             EXPECT_EQ(v.asFloat(), t.physics.GetMaxThrowSpeed(entity(id)));
         }},
        {429,
         "pickupDynamicObject",
         {I(kIdArg)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t& id) { EXPECT_EQ(t.heldObjectId, id); },
         [](Targets& t, int64_t) {
             // Straight at the object, from the usual eye height.
             t.session.camera.SetAngles(0.0f, 0.0f);
             // The camera height row left 4.0 here. At 1.6 the level line of sight along +x passes
             // through the object, which stands at (2.5, 1.6, 0).
             t.cameraHeight = 1.6f;
         }},
        {432,
         "rotateHeldDynamicObject",
         {F(0.3), F(0), F(0)},
         B(false),
         std::nullopt,
         B(true),
         [&](Targets& t, const Value&, int64_t& id) {
             // An unrotated object has a w of size 1. A single turn by 0.3 radians gives cos 0.15,
             // about 0.989, which is under the bound, so a call that did nothing would fail.
             EXPECT_GT(std::fabs(t.physics.GetRotation(entity(id))->w), 0.0f);
             EXPECT_LT(std::fabs(t.physics.GetRotation(entity(id))->w), 0.999f);
         }},
        {433,
         "setHeldDynamicDistance",
         {F(3)},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_EQ(t.heldDistance, 3.0f); }},
        {434, "getHeldDynamicDistance", {}, F(2), std::nullopt, F(3), nullptr},
        {435,
         "getHeldDynamicObjectId",
         {},
         I(-1),
         std::nullopt,
         std::nullopt,
         [](Targets&, const Value& v, int64_t& id) { EXPECT_EQ(v.asInt(), id); }},
        {430,
         "dropHeldDynamicObject",
         {},
         B(false),
         std::nullopt,
         B(true),
         [](Targets& t, const Value&, int64_t&) { EXPECT_EQ(t.heldObjectId, -1); }},
        {431,
         "throwHeldDynamicObject",
         {F(1)},
         B(false),
         std::nullopt,
         B(true),
         [&](Targets& t, const Value&, int64_t& id) {
             // The object had been dropped by the row before, so the setup picks it up again;
             // throwing must let go of it as well as set it moving.
             EXPECT_EQ(t.heldObjectId, -1);
             EXPECT_GT(t.physics.GetLinearVelocity(entity(id))->x, 1.0f);  // thrown forward, along +x
         },
         [](Targets& t, int64_t id) { ASSERT_TRUE(PickupDynamicObject(t.State(), id)); }},
        {414,
         "getDynamicEventCount",
         {},
         I(0),
         std::nullopt,
         I(2),
         nullptr,
         [](Targets& t, int64_t) {
             // Two events serve three rows: the count sees both, the packed pop takes one, and the
             // JSON pop takes the other.
             t.events.push_back(DynamicContactEvent{});
             t.events.push_back(DynamicContactEvent{});
         }},
        {415,
         "popDynamicEventPacked",
         {},
         S(""),
         std::nullopt,
         std::nullopt,
         [](Targets& t, const Value& v, int64_t&) {
             EXPECT_EQ(v.asString().rfind("collisionEnter|", 0), 0u) << v.asString();
             // Reading an event removes it, and exactly one at a time.
             EXPECT_EQ(t.events.size(), 1u);
         }},
        {436,
         "popDynamicEventJson",
         {},
         S(""),
         std::nullopt,
         std::nullopt,
         [](Targets& t, const Value& v, int64_t&) {
             EXPECT_EQ(v.asString().rfind("{", 0), 0u) << v.asString();
             EXPECT_TRUE(t.events.empty());
         }},
        {416,
         "destroyDynamicObject",
         {I(kIdArg)},
         B(false),
         std::nullopt,
         B(true),
         [&](Targets& t, const Value&, int64_t& id) {
             // The body and the entity are separate records, and destroying the object has to
             // remove both.
             EXPECT_FALSE(t.physics.HasBody(entity(id)));
             EXPECT_FALSE(t.entities.IsAlive(entity(id)));
         }},
    };

    // The table is the whole module: every row once, each index the row of its name.
    std::set<uint64_t> indices;
    // A second insert of the same index returns false, which catches a row copied without changing
    // its number.
    for (const Row& r : rows) {
        EXPECT_TRUE(indices.insert(r.index).second) << r.name;
        EXPECT_STREQ(RowAt(r.index).function, r.name);
    }
    // Each comparison adds 0 or 1, giving the number of rows the host API lists for this module.
    size_t moduleRows = 0;
    for (const HostApiSpecRow& r : kHostApiSpecRows) moduleRows += std::string_view(r.module) == "vhbspfps";
    // The fixed number catches a function dropped from the table and the host API together, which
    // the comparison below would miss.
    EXPECT_EQ(rows.size(), 54u);
    EXPECT_EQ(indices.size(), moduleRows);

    // Works on a copy, so the table keeps its placeholder and the same row can be called with a
    // different id in each pass.
    const auto argsFor = [](const Row& r, int64_t id) {
        Args args = r.args;
        // The kind is tested before the value is read, because the arguments also hold strings and
        // floats.
        for (Value& a : args)
            if (a.kind() == BrackwenScript::Script::Runtime::ValueKind::Int && a.asInt() == kIdArg) a = I(id);
        return args;
    };

    // Every record pointer absent: each row gives its failure result.
    {
        // A separate API object with an empty record, which leaves the fixture's own attachment
        // intact for the two passes after it.
        Game::Scripting::HostApi bare;
        AttachHostApiBspFps(bare, ScriptBspFpsHostState{});
        // No object exists yet, so 1 merely fills the id's place; the failure results must not
        // depend on it.
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_TRUE(sameValue(HostApiSpec::dispatch(bare, RowAt(r.index), argsFor(r, 1)), r.missing));
        }
    }
    // A complete record before any load.
    for (const Row& r : rows) {
        // Rows without an expectation are not called at all here, so they cannot disturb the state
        // that the loaded pass starts from.
        if (!r.noLevel) continue;
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(sameValue(Call(r.index, argsFor(r, 1)), *r.noLevel));
    }
    EXPECT_FALSE(T().session.inputActionsReady);  // the refused step read no input
    // Neither render3D call so far had a level to draw, so the hook must not have been reached.
    EXPECT_EQ(g_recorded.frames, 0);

    // With the level, in table order.
    int64_t id = -1;
    // For each row the setup runs first, then the call, then the comparison, then the check. The
    // arguments are filled in at the call, so the id stored by the creating row reaches the rows
    // below it.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.before) r.before(T(), id);
        const Value v = Call(r.index, argsFor(r, id));
        // Without a fixed result, as for a new id, the row's check judges the returned value
        // instead.
        if (r.loaded) {
            EXPECT_TRUE(sameValue(v, *r.loaded));
        }
        if (r.check) r.check(T(), v, id);
    }
}

// An empty path and a missing file are both refused with false, but with different messages. A
// failed load also has to undo an earlier good one: after it, neither a reload nor a step may
// succeed.
TEST_F(FpsModule, LoadFailuresAndTheEmptyPath) {
    vh::test::LogCapture log;
    EXPECT_TRUE(sameValue(Call("load", {S("")}), B(false)));
    EXPECT_NE(log.Err().find("vhbspfps.load: empty path (set game_settings.json vhbspFile or pass a path)"),
              std::string::npos)
        << log.Err();
    EXPECT_TRUE(sameValue(Call("load", {S("missing/level.vhbsp")}), B(false)));
    EXPECT_NE(log.Err().find("vhbspfps.load failed: "), std::string::npos) << log.Err();
    EXPECT_FALSE(T().levelLoaded);

    // A good load logs the prop statistics; a failed one after it leaves no level.
    ASSERT_TRUE(sameValue(Call("load", {S(RoomWithProps())}), B(true)));
    EXPECT_NE(log.Out().find("vhbspfps: props built="), std::string::npos) << log.Out();
    // None of the room's four props is a skinned one, so the logged count is zero.
    EXPECT_NE(log.Out().find(" skinnedProps=0"), std::string::npos) << log.Out();
    EXPECT_TRUE(sameValue(Call("load", {S("missing/level.vhbsp")}), B(false)));
    EXPECT_FALSE(T().levelLoaded);
    // A reload after the failed load must not bring the earlier room back.
    EXPECT_TRUE(sameValue(Call("reload"), B(false)));
    EXPECT_TRUE(sameValue(Call("step", {F(0.1), F(0), F(0), F(0), I(0)}), B(false)));
}

// A controller in slot 0 whose stick is pushed forward or which, with the flag off, is not
// connected at all. It reports no keys, so whatever movement it adds comes from the stick.
class PadInput final : public vh::platform::InputSource {
public:
    bool IsKeyDown(int) override { return false; }
    bool ReadPad(unsigned pad, vh::platform::PadState* out) override {
        if (pad != 0 || !forward) return false;
        *out = vh::platform::PadState{.thumbLY = 19661};  // 0.6 of the stick: 0.5 past the dead zone
        return true;
    }
    bool forward = false;
};

// The step's time is held between 0 and 0.2 seconds, with NaN counted as 0. Its forward axis is
// then combined with the controller's, and the combined value is limited to 1.
TEST_F(FpsModule, StepClampsTimeAndMergesInputActions) {
    ASSERT_TRUE(sameValue(Call("load", {S(RoomWithProps())}), B(true)));
    // The feet's horizontal displacement of one step from the origin, facing +x.
    const auto move = [&](double dt, double moveX, double moveY) {
        // Each measurement starts from the same place and view, so the final position is itself
        // the displacement and results can be compared with one another.
        T().session.SetPlayerPos(0, 0, 0, true);
        T().session.camera.SetAngles(0.0f, 0.0f);
        EXPECT_TRUE(sameValue(Call("step", {F(dt), F(moveX), F(moveY), F(0), I(0)}), B(true)));
        return std::pair{T().session.player.pos.x, T().session.player.pos.z};
    };

    // The first axis is the forward one, which at yaw 0 is +x. A full second is cut to 0.2, while
    // a negative or NaN time must leave the player standing.
    EXPECT_GT(move(1.0, 1.0, 0).first, 0.0f);
    EXPECT_EQ(T().lastStepDt, 0.2f);
    EXPECT_EQ(move(-1.0, 1.0, 0).first, 0.0f);
    EXPECT_EQ(T().lastStepDt, 0.0f);
    EXPECT_EQ(move(std::nan(""), 1.0, 0).first, 0.0f);
    EXPECT_EQ(T().lastStepDt, 0.0f);

    // The wish is normalised, so the axes show in the direction of travel:
    // (1, 1) goes diagonally, (0.8, 1) turns toward the side.
    PadInput pad;
    // The source is a local object, so it has to be unregistered before the test returns.
    vh::platform::SetInputSource(&pad);
    // (1, 1) normalises to a forward share of 0.707 and (0.8, 1) to 0.625. With the stick's 0.5
    // the forward axis becomes 1.3, which is limited to 1, so the merged step must match the full
    // one. Without that limit the share would be 0.793.
    const auto full = move(0.05, 1.0, 1.0);
    const auto partial = move(0.05, 0.8, 1.0);
    pad.forward = true;
    // Takes in the new stick state. After the measurement the stick is released and the input
    // updated once more, so that no push remains when the source is removed.
    VYR_UpdateInput();
    const auto merged = move(0.05, 0.8, 1.0);
    pad.forward = false;
    VYR_UpdateInput();
    vh::platform::SetInputSource(nullptr);
    EXPECT_GT(std::fabs(partial.first - full.first), 1e-3f);
    EXPECT_NEAR(merged.first, full.first, 1e-5f);
    EXPECT_NEAR(merged.second, full.second, 1e-5f);
}

// Goes through the limits of the setters and the ends of the object calls. Too large or too small
// a number is brought into range and reported as success, while NaN and infinity are refused and
// leave the stored value alone.
TEST_F(FpsModule, SettersClampAndObjectEdges) {
    struct Case {
        const char* function;
        double value;
        float stored;
    };
    // The upper limit is 4 and the lower one 0.01, so a height of zero is not stored as such.
    for (const Case& c : {Case{"setCameraHeight", 10, 4.0f}, Case{"setCameraHeight", 0, 0.01f}}) {
        EXPECT_TRUE(sameValue(Call(c.function, {F(c.value)}), B(true)));
        EXPECT_EQ(T().cameraHeight, c.stored);
    }
    // NaN would poison every later frame's view: refused, the old value kept.
    EXPECT_TRUE(sameValue(Call("setCameraHeight", {F(std::nan(""))}), B(false)));
    EXPECT_EQ(T().cameraHeight, 0.01f);
    ASSERT_TRUE(sameValue(Call("setCameraAngles", {F(0.25), F(0.5)}), B(true)));
    // One bad angle refuses both. The good half of each call is 0, which would show in the stored
    // 0.25 or 0.5 if it had been written alone.
    EXPECT_TRUE(sameValue(Call("setCameraAngles", {F(std::nan("")), F(0)}), B(false)));
    EXPECT_TRUE(sameValue(Call("setCameraAngles", {F(0), F(INFINITY)}), B(false)));
    EXPECT_EQ(T().session.camera.yaw, 0.25f);
    EXPECT_EQ(T().session.camera.pitch, 0.5f);

    // Mouse look in the game window: the cursor goes back to its centre.
    ASSERT_TRUE(sameValue(Call("onRightMouseDown"), B(true)));
    const float yaw = T().session.camera.yaw;
    // Sets the starting point at x = 10. The next motion, to x = 30, is the one that turns the
    // view: 20 pixels at 0.0025 each make 0.05 radians.
    EXPECT_TRUE(sameValue(Call("onMouseMotion", {I(10), I(20)}), B(true)));
    EXPECT_TRUE(sameValue(Call("onMouseMotion", {I(30), I(20)}), B(true)));
    EXPECT_NEAR(T().session.camera.yaw - yaw, 20 * 0.0025f, 1e-6f);
    // After a turning motion the stored position is the window's middle and not the cursor's
    // reported place, so the next motion is measured from there.
    EXPECT_EQ(T().session.camera.mouseLook.lastX, kWidth / 2);
    EXPECT_EQ(T().session.camera.mouseLook.lastY, kHeight / 2);
    ASSERT_TRUE(sameValue(Call("onRightMouseUp"), B(true)));

    const float slope = T().session.GetMaxWalkableSlopeDeg();
    // Zero is answered with success yet leaves the slope as it was, whereas 120 is stored as 89.
    EXPECT_TRUE(sameValue(Call("setMaxWalkableSlopeDeg", {F(0)}), B(true)));
    EXPECT_EQ(T().session.GetMaxWalkableSlopeDeg(), slope);
    EXPECT_TRUE(sameValue(Call("setMaxWalkableSlopeDeg", {F(120)}), B(true)));
    EXPECT_TRUE(sameValue(Call("getMaxWalkableSlopeDeg"), F(89)));

    EXPECT_TRUE(sameValue(Call("setDynamicAbilityForce", {F(std::nan(""))}), B(false)));
    EXPECT_EQ(T().physics.GetThrowTuning().abilityForce, DynamicThrowTuning{}.abilityForce);

    // Bee props: none in an empty room, and no n past the last one.
    MetaBuilder plain;
    plain.PlayerStart({0, 0, 0});
    ASSERT_TRUE(sameValue(Call("load", {S(WriteLevel("plain.vhbsp", RoomLevel(), plain))}), B(true)));
    EXPECT_TRUE(sameValue(Call("getBeeEntityId", {I(0)}), I(-1)));
    ASSERT_TRUE(sameValue(Call("load", {S(RoomWithProps())}), B(true)));
    // With two bee props the valid numbers are 0 and 1, so these are the nearest ones outside on
    // either side.
    for (int64_t n : {int64_t{-1}, int64_t{2}}) EXPECT_TRUE(sameValue(Call("getBeeEntityId", {I(n)}), I(-1))) << n;

    // Destroying the held object lets it go.
    const int64_t id = Call("createDynamicObject", {F(2), F(1.6), F(0), F(1)}).asInt();
    ASSERT_GE(id, 0);
    // Turns the view along +x, where the new object stands 2 units away.
    T().session.camera.SetAngles(0.0f, 0.0f);
    ASSERT_TRUE(sameValue(Call("pickupDynamicObject", {I(id)}), B(true)));
    // The hold is cleared together with the object, so no stale id is left behind. A second
    // destroy finds nothing and says so, and reading the position gives empty text.
    EXPECT_TRUE(sameValue(Call("destroyDynamicObject", {I(id)}), B(true)));
    EXPECT_TRUE(sameValue(Call("getHeldDynamicObjectId"), I(-1)));
    EXPECT_TRUE(sameValue(Call("destroyDynamicObject", {I(id)}), B(false)));
    EXPECT_TRUE(sameValue(Call("getDynamicObjectPosStr", {I(id)}), S("")));

    // Popping an empty queue.
    EXPECT_TRUE(sameValue(Call("popDynamicEventPacked"), S("")));
    EXPECT_TRUE(sameValue(Call("popDynamicEventJson"), S("")));
    EXPECT_TRUE(sameValue(Call("getDynamicEventCount"), I(0)));
}

// The start lies inside the sound's volume, which reaches 2 units each way from (0, 1, 0), so the
// first step enters it and reads the malformed loop count. The error must come out of the machine
// as its own error type, and the step after it must work.
TEST_F(FpsModule, AMalformedSoundOptionFailsTheScriptsStepCallOnce) {
    MetaBuilder meta;
    meta.PlayerStart({0, 0, 0}).Entity(R"({"kind":"play_sound","triggerName":"s","pos":[0,1,0],"halfExtents":[2,2,2],)"
                                       R"("soundAsset":"assets/sfx/ding.wav","triggerPayload":"loops=abc"})");
    ASSERT_TRUE(sameValue(Call("load", {S(WriteLevel("sound.vhbsp", RoomLevel(), meta))}), B(true)));

    // The handler around the call does not see it: a failed host call is a
    // runtime error of the machine, which ends the execution with its text.
    ProgramBuilder b;
    // Pushes the five arguments in the order the function takes them: time, forward, right, the
    // fourth axis and a flag.
    const auto pushStep = [](FunctionBuilder& f) -> FunctionBuilder& {
        return f.pushFloat(1.0 / 60).pushFloat(0).pushFloat(0).pushFloat(0).pushInt(0).callHost("vhbspfps", "step", 5);
    };
    // If the step succeeded the function would return "no error", and if the handler took the
    // failure it would return "caught". The test expects neither, because the call ends with an
    // exception.
    FunctionBuilder& guarded = b.function("guarded", 0, 0).pushHandler("handler");
    pushStep(guarded).popHandler().pushString("no error").ret().label("handler").pushString("caught").ret();
    // The same call without a handler, returning the step's own result.
    pushStep(b.function("again", 0, 0)).ret();
    const auto program = b.load();

    BrackwenScript::Script::VM::VirtualMachine vm;
    ASSERT_TRUE(HostApiSpec::registerForVM(vm, api_));
    // Stays empty if nothing is thrown, so the comparison below fails in that case too.
    std::string message;
    try {
        vm.callFunction(program, "guarded", {});
    } catch (const BrackwenScript::Script::VM::VMError& e) {
        message = e.message;
    }
    EXPECT_EQ(message, "CallHostModule 'vhbspfps.step': invalid stoi argument");
    // Raised once per entry: the player is still inside and the next step runs.
    EXPECT_TRUE(sameValue(vm.callFunction(program, "again", {}), B(true)));
    // The failed step is over and this one ran through to storing its time.
    EXPECT_EQ(T().lastStepDt, static_cast<float>(1.0 / 60));
    // The hub is shared by the whole process, so what the steps posted is delivered now and does
    // not turn up in a later test.
    NotificationHub::Instance().Pump(4096);
}

// Checks the values render3D derives or passes on: the clip planes from the level's radius, the up
// axis from the level's layout, and the camera, switches and step time from the host state. The
// recording hooks make these visible without a drawn frame.
TEST_F(FpsModule, Render3DHandsTheRendererTheFrameInput) {
    SetBspFpsModuleRenderCallsForTesting(&kRecordingCalls);
    // Three levels: one small enough for the fixed minimum planes, one large enough to scale them,
    // and the small one again with Z up.
    LevelBuilder tiny;
    tiny.AddBox({-1, -0.25f, -1}, {1, 0, 1});
    LevelBuilder wide;
    wide.AddBox({-1000, -0.5f, -1000}, {1000, 0, 1000});
    LevelBuilder tinyZUp = tiny;
    tinyZUp.exchangeYZ = true;
    MetaBuilder meta;
    meta.PlayerStart({0, 0, 0});

    struct Case {
        const char* name;
        const LevelBuilder* level;
        Vec3 up;
    };
    for (const Case& c : {Case{"tiny.vhbsp", &tiny, {0, 1, 0}}, Case{"wide.vhbsp", &wide, {0, 1, 0}},
                          Case{"tinyz.vhbsp", &tinyZUp, {0, 0, 1}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sameValue(Call("load", {S(WriteLevel(c.name, *c.level, meta))}), B(true)));
        ASSERT_TRUE(sameValue(Call("setCameraHeight", {F(2.5)}), B(true)));
        ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
        // Refers to the global record, so it shows whatever the latest render3D call stored.
        const BspSceneRenderInput& in = g_recorded.input;
        const BspScene& scene = T().session.GetScene();
        // A radius below 1 counts as 1. The near plane leaves its minimum of 0.05 once the radius
        // passes 50, and the far plane leaves its 500 once it passes 10.
        const float scale = std::max(scene.worldRadius, 1.0f);
        EXPECT_EQ(in.device, device);
        EXPECT_EQ(in.scene, &scene);
        EXPECT_NE(in.settings, nullptr);
        // The vertical field of view in radians, equal to 60 degrees.
        EXPECT_EQ(in.fovY, 1.0471976f);
        EXPECT_EQ(in.nearPlane, std::max(scale * 0.001f, 0.05f));
        EXPECT_EQ(in.farPlane, std::max(scale * 50.0f, 500.0f));
        EXPECT_EQ(in.up.x, c.up.x);
        EXPECT_EQ(in.up.y, c.up.y);
        EXPECT_EQ(in.up.z, c.up.z);
        EXPECT_EQ(in.eyeHeight, 2.5f);
        EXPECT_FLOAT_EQ(in.aspect, static_cast<float>(kWidth) / kHeight);
        EXPECT_EQ(in.feetPosition.x, T().session.player.pos.x);
        EXPECT_EQ(in.forward.x, T().session.camera.forward.x);
        EXPECT_EQ(g_recorded.particleDt, 1.0f / 60.0f);  // nothing stepped since the load
        EXPECT_EQ(g_recorded.particleUp.z, c.up.z);
    }
    // The planes follow the level's size: the tiny one keeps the floors, the
    // wide one (radius over 1000) scales both.
    EXPECT_GT(g_recorded.input.nearPlane, 0.0f);
    ASSERT_TRUE(sameValue(Call("load", {S(WriteLevel("wide.vhbsp", wide, meta))}), B(true)));
    // A radius of 1000 is what the two bounds below rest on: 1000 times 0.001 is 1, and 1000 times
    // 50 is 50000.
    ASSERT_GE(T().session.GetScene().worldRadius, 1000.0f);
    ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
    EXPECT_GE(g_recorded.input.nearPlane, 1.0f);
    EXPECT_GE(g_recorded.input.farPlane, 50000.0f);
    ASSERT_TRUE(sameValue(Call("load", {S(WriteLevel("tiny.vhbsp", tiny, meta))}), B(true)));
    ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
    EXPECT_EQ(g_recorded.input.nearPlane, 0.05f);
    EXPECT_EQ(g_recorded.input.farPlane, 500.0f);

    // The switches travel as stored; the particles step with the last step's
    // time, which the renderer also gets to tell a step-up from a climb.
    ASSERT_TRUE(sameValue(Call("setUseTextures", {I(0)}), B(true)));
    ASSERT_TRUE(sameValue(Call("setFrustumCullWorld", {I(0)}), B(true)));
    ASSERT_TRUE(sameValue(Call("setDebugVisualizeMode", {I(2)}), B(true)));
    ASSERT_TRUE(sameValue(Call("step", {F(0.05), F(0), F(0), F(0), I(0)}), B(true)));
    ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
    EXPECT_FALSE(g_recorded.input.useTextures);
    EXPECT_FALSE(g_recorded.input.frustumCull);
    // Left untouched by the calls above, so it shows that switching one flag off does not affect
    // another.
    EXPECT_TRUE(g_recorded.input.drawBatches);
    EXPECT_EQ(g_recorded.input.debugVisualizeMode, 2);
    EXPECT_EQ(g_recorded.particleDt, 0.05f);
    EXPECT_EQ(g_recorded.input.stepTime, 0.05f);
}

// No recording hooks are installed, so the real renderer draws into the headless window and pixels
// are read back. The first picture must show something other than the clear colour, the second
// nothing else.
TEST_F(FpsModule, Render3DDrawsTheLevelHeadless) {
    const VYR_Color clear{0.2f, 0.4f, 0.6f, 1.0f};
    // The clear colour is a global that outlives the test, so the old one is kept to be put back.
    const VYR_Color savedClear = Renderer::clearColor;
    Renderer::clearColor = clear;
    const auto centre = [&] { return Pixel(kWidth / 2, kHeight / 2); };

    // Looking down at the room's floor.
    MetaBuilder meta;
    meta.PlayerStart({0, 0, 0});
    ASSERT_TRUE(sameValue(Call("load", {S(WriteLevel("room.vhbsp", RoomLevel(), meta))}), B(true)));
    // A negative pitch looks down; -1.2 radians is steep enough to put the floor in the middle of
    // the picture.
    ASSERT_TRUE(sameValue(Call("setCameraAngles", {F(0), F(-1.2)}), B(true)));
    ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
    const vh::platform::test::Rgba floor = centre();
    const vh::platform::test::Rgba clearBytes = vh::platform::test::ToBytes(clear);
    // Adds up the differences of red, green and blue and leaves alpha out. The bound of 12 is well
    // above rounding noise.
    int difference = 0;
    for (int i = 0; i < 3; ++i) difference += std::abs(floor[i] - clearBytes[i]);
    EXPECT_GT(difference, 12) << floor[0] << "," << floor[1] << "," << floor[2];

    // An open slab without a sky dome, looked away from: nothing but the clear colour.
    LevelBuilder slab;
    slab.AddBox({-3, -0.5f, -3}, {3, 0, 3});
    ASSERT_TRUE(sameValue(Call("load", {S(WriteLevel("slab.vhbsp", slab, meta))}), B(true)));
    // Looks steeply up from the top of the slab, which leaves no geometry in view.
    ASSERT_TRUE(sameValue(Call("setCameraAngles", {F(0), F(1.4)}), B(true)));
    ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
    // The middle and two opposite corners, each a little inside the edge, stand for the whole
    // picture.
    for (const auto& [x, y] : {std::pair{kWidth / 2, kHeight / 2}, std::pair{2, 2}, std::pair{kWidth - 3, kHeight - 3}})
        ExpectNear(Pixel(x, y), clearBytes, 2);
    Renderer::clearColor = savedClear;
}

// ---- Controls against the picture ----------------------------------------------

// Keys held on the keyboard, as the platform's input reads them.
class HeldKeys final : public vh::platform::InputSource {
public:
    // Reports a key as down for as long as its code is in the set. A change reaches the actions
    // with the next input update.
    bool IsKeyDown(int virtualKey) override { return keys.contains(virtualKey); }
    bool ReadPad(unsigned, vh::platform::PadState*) override { return false; }
    std::set<int> keys;
};

// A corridor 40 long along x and 6 wide along z, each of its walls painted in
// a colour of its own (through the vertex colours the world draw multiplies
// in), so a pixel of the frame says which wall it shows. Pure hues, so light
// and shade change only how bright a wall looks.
struct PaintedWall {
    const char* name;
    Vec3 towards;  // from the corridor's middle, in the level's Y-up layout
    std::array<std::uint8_t, 4> colour;
};
// The order is a contract: a wall's place here is the material number its geometry is built with
// below, and that number picks its colour.
constexpr PaintedWall kPaintedWalls[] = {
    {"far +x wall", {1, 0, 0}, {255, 0, 0, 255}}, {"far -x wall", {-1, 0, 0}, {0, 255, 0, 255}},
    {"+z wall", {0, 0, 1}, {0, 0, 255, 255}},     {"-z wall", {0, 0, -1}, {255, 255, 0, 255}},
    {"floor", {0, -1, 0}, {255, 0, 255, 255}},    {"ceiling", {0, 1, 0}, {0, 255, 255, 255}},
};

// Adds to the module fixture a level in which a pixel's colour tells the direction of view. Tests
// can then compare where the player moves or turns with what the picture shows, without assuming
// which side is right.
class FpsControls : public FpsModule {
protected:
    // Loads the corridor, Y-up or as its Z-up twin, with the start at its
    // middle; the switches keep the picture to the walls' own colours.
    void LoadCorridor(bool zUp) {
        // The ceiling is one quad facing down with nothing above it, so the
        // start's ground snap meets the floor.
        LevelBuilder corridor;
        // The last argument is the material number, which must match the wall's place in the
        // colour table. The inner faces lie at x = 20 and -20, z = 3 and -3, with the floor at 0
        // and the ceiling at 4.
        corridor.AddBox({20, -0.5f, -3.5f}, {20.5f, 4, 3.5f}, 0);
        corridor.AddBox({-20.5f, -0.5f, -3.5f}, {-20, 4, 3.5f}, 1);
        corridor.AddBox({-20, -0.5f, 3}, {20, 4, 3.5f}, 2);
        corridor.AddBox({-20, -0.5f, -3.5f}, {20, 4, -3}, 3);
        corridor.AddBox({-20, -0.5f, -3}, {20, 0, 3}, 4);
        corridor.AddFaces({FacingPolygon({{-20, 4, -3}, {20, 4, -3}, {20, 4, 3}, {-20, 4, 3}}, {0, -1, 0}, 5)});
        // Set before the build. The geometry above is written once, in the Y-up layout, for both
        // forms.
        corridor.exchangeYZ = zUp;
        // Builds the level as records and not yet as bytes, so the vertex colours can still be
        // changed before the file is written.
        Bsp1File file = corridor.Build();
        // Reaches the vertices through each face's range of indices. A vertex shared by two walls
        // would keep the later one's colour, so walls must not share any.
        for (const BspFaceRecord& face : file.faces)
            for (std::uint32_t i = face.firstIndex; i < face.firstIndex + face.indexCount; ++i)
                file.vertices[file.indices[i]].color = kPaintedWalls[face.material].colour;
        const fs::path path = folder_ / (zUp ? "corridor_z.vhbsp" : "corridor.vhbsp");
        ASSERT_TRUE(WriteFileForTest(path, file.Build()));
        MetaBuilder meta;
        meta.PlayerStart({0, 0, 0});
        ASSERT_TRUE(WriteFileForTest(fs::path(path.string() + ".json"), meta.Text()));
        ASSERT_TRUE(sameValue(Call("load", {S(path.string())}), B(true)));
        // Makes sure the session recognised the layout, since the expected directions in the tests
        // depend on it.
        ASSERT_EQ(T().session.zUp, zUp);
        ASSERT_TRUE(sameValue(Call("setUseTextures", {I(0)}), B(true)));  // no material files: the colours alone
    }

    // A level direction in the world's own axes.
    static Vec3 World(Vec3 v, bool zUp) { return zUp ? Vec3{v.x, v.z, v.y} : v; }

    // The wall whose colour is nearest the pixel's by direction in colour
    // space; nullptr for none near.
    std::string NameAt(int x, int y) {
        const PaintedWall* wall = WallAt(x, y);
        return wall ? wall->name : "no wall";
    }
    // Compares directions and not amounts, so shade drops out: a dark red (128, 0, 0) matches red
    // with a cosine of 1, while yellow against red gives 0.707. An even grey reaches at most
    // 0.816, against the two-channel colours, and so counts as no wall.
    const PaintedWall* WallAt(int x, int y) {
        const vh::platform::test::Rgba px = Pixel(x, y);
        const PaintedWall* best = nullptr;
        // Begins at the required minimum, so a wall has to beat 0.95 before it can become the
        // best.
        float bestCos = 0.95f;
        for (const PaintedWall& wall : kPaintedWalls) {
            float dot = 0, a = 0, b = 0;
            for (int c = 0; c < 3; ++c) {
                dot += float(px[c]) * float(wall.colour[c]);
                a += float(px[c]) * float(px[c]);
                b += float(wall.colour[c]) * float(wall.colour[c]);
            }
            // A black pixel has no direction. It gets 0, which avoids a division by zero and
            // matches nothing.
            const float cosine = a > 0 ? dot / std::sqrt(a * b) : 0.0f;
            if (cosine > bestCos) {
                bestCos = cosine;
                best = &wall;
            }
        }
        return best;
    }

    // Back at the corridor's middle on the floor, looking along angles.
    void Reset(float yaw, float pitch = 0.0f) {
        // The last argument puts the player onto the ground, so each measurement begins standing,
        // whatever the walk before did.
        ASSERT_TRUE(sameValue(Call("setPlayerPos", {F(0), F(0), F(0), I(1)}), B(true)));
        ASSERT_TRUE(sameValue(Call("setCameraAngles", {F(yaw), F(pitch)}), B(true)));
    }

    // The feet's displacement over a few steps with the script's axes.
    Vec3 Walk(double forward, double right) {
        const Vec3 start = T().session.player.pos;
        // Four steps of 0.05 seconds, each under the step's limit of 0.2, make 0.2 seconds of
        // movement.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(sameValue(Call("step", {F(0.05), F(forward), F(right), F(0), I(0)}), B(true)));
        const Vec3 end = T().session.player.pos;
        return {end.x - start.x, end.y - start.y, end.z - start.z};
    }
};

// Takes the picture as the judge of what "right" means. The wall seen at the right edge is found
// first, and then the script's axis, the D key and the mouse must each lead toward it. Both
// layouts are tried, because exchanging two axes mirrors the level and could turn right into left
// in just one of them.
TEST_F(FpsControls, RightInputMouseAndTheDKeyGoTowardTheScreensRight) {
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "Z up" : "Y up");
        LoadCorridor(zUp);
        Reset(0.0f);

        // Which wall the picture shows on its right (and on its left).
        ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
        // The two columns lie equally far inside the edges, at half height, where the view is
        // level and meets the side walls.
        const PaintedWall* onRight = WallAt(kWidth - 3, kHeight / 2);
        const PaintedWall* onLeft = WallAt(2, kHeight / 2);
        // The pointers are followed below, so a pixel without a recognised wall has to end the
        // test here.
        ASSERT_NE(onRight, nullptr);
        ASSERT_NE(onLeft, nullptr);
        EXPECT_EQ(NameAt(kWidth / 2, kHeight / 2), "far +x wall");
        // The right edge must show one of the long side walls, and the left edge the opposite one.
        // Otherwise the direction taken from the picture would say nothing about sideways
        // movement.
        ASSERT_EQ(std::fabs(onRight->towards.z), 1.0f) << onRight->name;
        EXPECT_EQ(onLeft->towards.z, -onRight->towards.z) << onLeft->name;
        // The wall's direction is in the Y-up layout, while positions and the camera use the
        // loaded level's axes.
        const Vec3 toRight = World(onRight->towards, zUp);
        SCOPED_TRACE(onRight->name);

        // A positive right axis of the script moves the player toward it.
        const Vec3 strafe = Walk(0, 1);
        // The projection on the wall's direction is positive for movement toward it. The check
        // after this one rules out any drift forward or back.
        EXPECT_GT(Dot(strafe, toRight), 0.2f);
        EXPECT_NEAR(strafe.x, 0.0f, 1e-3f);

        // So does the D key, through the input actions.
        Reset(0.0f);
        HeldKeys keys;
        // The virtual key code of D. The walk below passes zero for both script axes, so all
        // movement comes from the key.
        keys.keys = {0x44};
        vh::platform::SetInputSource(&keys);
        VYR_UpdateInput();
        const Vec3 byKey = Walk(0, 0);
        // Releases the key and updates before the source is removed, so the later parts of the
        // loop do not go on strafing.
        keys.keys.clear();
        VYR_UpdateInput();
        vh::platform::SetInputSource(nullptr);
        EXPECT_GT(Dot(byKey, toRight), 0.2f);
        EXPECT_NEAR(byKey.x, 0.0f, 1e-3f);

        // The mouse moved right turns the view toward it: a quarter turn
        // leaves that wall straight ahead.
        Reset(0.0f);
        ASSERT_TRUE(sameValue(Call("onRightMouseDown"), B(true)));
        // Gives the look a starting point in the middle of the window; the turn is measured from
        // here.
        ASSERT_TRUE(sameValue(Call("onMouseMotion", {I(kWidth / 2), I(kHeight / 2)}), B(true)));
        // 20 pixels at 0.0025 radians each turn the view by 0.05, whose sine just clears the bound
        // of 0.04.
        ASSERT_TRUE(sameValue(Call("onMouseMotion", {I(kWidth / 2 + 20), I(kHeight / 2)}), B(true)));
        EXPECT_GT(Dot(T().session.camera.forward, toRight), 0.04f);  // a little: 20 pixels
        // The stored cursor went back to the middle after the last motion, so this adds a full 608
        // pixels. Together 628 pixels make 1.57 radians, a quarter turn.
        ASSERT_TRUE(sameValue(Call("onMouseMotion", {I(kWidth / 2 + 608), I(kHeight / 2)}), B(true)));
        ASSERT_TRUE(sameValue(Call("onRightMouseUp"), B(true)));
        EXPECT_GT(Dot(T().session.camera.forward, toRight), 0.999f);
        ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
        EXPECT_EQ(NameAt(kWidth / 2, kHeight / 2), onRight->name);

        // Moving the mouse up still looks up.
        Reset(0.0f);
        ASSERT_TRUE(sameValue(Call("onRightMouseDown"), B(true)));
        ASSERT_TRUE(sameValue(Call("onMouseMotion", {I(kWidth / 2), I(kHeight / 2)}), B(true)));
        // Window y grows downward, so a smaller y is a move up. At the same 0.0025 per pixel, 400
        // pixels would be 1 radian, whose sine of 0.84 clears the bound below.
        ASSERT_TRUE(sameValue(Call("onMouseMotion", {I(kWidth / 2), I(kHeight / 2 - 400)}), B(true)));
        ASSERT_TRUE(sameValue(Call("onRightMouseUp"), B(true)));
        EXPECT_GT(Dot(T().session.camera.forward, T().session.Up()), 0.8f);
        ASSERT_TRUE(sameValue(Call("render3D"), B(true)));
        EXPECT_EQ(NameAt(kWidth / 2, kHeight / 2), "ceiling");
    }
}

// Pins the meaning of yaw independently of the picture: the camera's forward vector and the actual
// path of a forward walk must both agree with the table in each layout.
TEST_F(FpsControls, ForwardForAYawIsWhatItWas) {
    // The level's start yaws and setCameraAngles keep their meaning: yaw turns
    // +x toward the level's z (Y-up) or y (Z-up) axis.
    struct Case {
        float yaw;
        Vec3 yUp, zUp;
    };
    // A quarter turn in radians. Its sign tells the two side directions apart, and twice its value
    // faces backward.
    const float kQuarter = 1.5707964f;
    const Case cases[] = {
        {0.0f, {1, 0, 0}, {1, 0, 0}},
        {kQuarter, {0, 0, 1}, {0, 1, 0}},
        {-kQuarter, {0, 0, -1}, {0, -1, 0}},
        {2 * kQuarter, {-1, 0, 0}, {-1, 0, 0}},
    };
    for (const bool zUp : {false, true}) {
        LoadCorridor(zUp);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (zUp ? "Z up" : "Y up") << ", yaw " << c.yaw);
            const Vec3 expected = zUp ? c.zUp : c.yUp;
            Reset(c.yaw);
            // The narrow tolerance allows for a float's quarter turn not being exact, which leaves
            // a tiny remainder on the other axis.
            ExpectVec3Near(T().session.camera.forward, expected, 1e-6f);
            const Vec3 moved = Walk(1, 0);
            const float length = std::sqrt(Dot(moved, moved));
            // Also protects the division below from a walk that went nowhere.
            ASSERT_GT(length, 0.2f);
            // Dividing by the length leaves the direction alone, whatever the walking speed. A
            // cosine above 0.9999 allows less than one degree of error.
            EXPECT_GT(Dot(moved, expected) / length, 0.9999f);
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing

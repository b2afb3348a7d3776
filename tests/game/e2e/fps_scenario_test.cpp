// The first-person mode end to end, in-process: the engine starts with a real
// window and device, and the test plays the script's part, calling
// `vhbspfps` by name through the dispatcher between the game layer's updates
// (physics, notifications, tick), as a script's tick would. One run walks the
// generated scenario level: load, walking, the step and the crate, the
// trigger chain, the sound volume, the ladder, a dynamic box that falls,
// is picked up, dropped and thrown, the hole, and a reload. The same run
// twice in this process and once in a fresh one gives the same positions and
// notifications.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_core.h"
#include "core/notification_hub.h"
#include "fps/bsp_fps_pickup.h"
#include "fps/vector_text.h"
#include "game/game_layer.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/game/e2e/app_in_process_fixture.h"
#include "tests/game/e2e/script_programs.h"
#include "tests/game/game_layer_test_access.h"
#include "tests/support/fps_scenario_level.h"
#include "tests/support/fresh_process.h"

namespace VantaHollow {

namespace {

using BindingTesting::Args;
using BindingTesting::B;
using BindingTesting::F;
using BindingTesting::I;
using BindingTesting::S;
using BindingTesting::Value;
using HostApiTesting::sameValue;
using Testing::FpsScenarioLevel;

constexpr float kDt = 1.0f / 60.0f;
constexpr float kSkin = 0.06f;  // the clearance the physics world keeps from the level
constexpr const char* kTraceVariable = "VH_TEST_FPS_SCENARIO_OUT";

struct Note {
    std::string name, sender, payload;
    bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& n) {
    return out << n.name << " [" << n.sender << "] " << n.payload;
}

std::vector<Note> WithPrefixes(const std::vector<Note>& notes, size_t from,
                               std::initializer_list<const char*> prefixes) {
    std::vector<Note> out;
    for (size_t i = from; i < notes.size(); ++i)
        for (const char* p : prefixes)
            if (notes[i].name.starts_with(p)) {
                out.push_back(notes[i]);
                break;
            }
    return out;
}

size_t CountLines(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// One run of the engine in the current folder, which holds the level. Every
// expectation of the scenario is checked as it goes; Trace() is what two runs
// must agree on.
class ScenarioRun {
public:
    explicit ScenarioRun(const FpsScenarioLevel& level) : level_(level) {}
    ~ScenarioRun() { Stop(); }
    ScenarioRun(const ScenarioRun&) = delete;
    ScenarioRun& operator=(const ScenarioRun&) = delete;

    // Steps 1 to 7; with loadAndDropOnly, steps 1 and 4.
    void Play(bool loadAndDropOnly);
    const std::string& Trace() const { return trace_; }

private:
    void Boot();
    void Stop();
    BrackwenGameLayer& Layer() { return static_cast<BrackwenGameLayer&>(*Game::GetAppState().gameLayer); }
    BrackwenFrameWork::BspFpsSession& Session() { return GameLayerTestAccess::Session(Layer()); }
    DynamicPhysics& Physics() { return GameLayerTestAccess::Physics(Layer()); }
    Value Fps(const char* function, const Args& args = {}) {
        return BindingTesting::Call(api_, "vhbspfps", function, args);
    }
    // One frame: the layer's update, then the step the script's tick makes.
    void Frame(float forward = 0.0f) {
        Game::AppState& state = Game::GetAppState();
        state.callbacks.update(state.userData, state.gameLayer.get(), kDt);
        EXPECT_TRUE(sameValue(Fps("step", {F(kDt), F(forward), F(0), F(0), I(0)}), B(true)));
    }
    void Place(Vec3 yUp) {
        const Vec3 p = level_.At(yUp);
        EXPECT_TRUE(sameValue(Fps("setPlayerPos", {F(p.x), F(p.y), F(p.z), I(1)}), B(true)));
        EXPECT_TRUE(sameValue(Fps("setCameraAngles", {F(0), F(0)}), B(true)));
    }
    // The player's feet in the Y-up frame.
    Vec3 Player() { return level_.At(Session().player.pos); }
    Vec3 BodyPos(int64_t id) {
        Vec3 p{};
        EXPECT_TRUE(BrackwenFrameWork::ParseVec3Text(Fps("getDynamicObjectPosStr", {I(id)}).asString(), p));
        return level_.At(p);
    }
    Vec3 BodyHalf(int64_t id) {
        const std::optional<DynamicBodyDesc> desc = Physics().GetBodyDesc(EntityIdFromU64(static_cast<uint64_t>(id)));
        return desc ? level_.At(desc->halfExtents) : Vec3{};
    }
    bool Asleep(int64_t id) {
        const std::optional<DynamicBodyDesc> desc = Physics().GetBodyDesc(EntityIdFromU64(static_cast<uint64_t>(id)));
        return desc && desc->sleeping;
    }
    uint32_t Mask(int64_t id) {
        const std::string text = Fps("getDynamicObjectCollisionFilterPacked", {I(id)}).asString();
        const size_t bar = text.find('|');
        if (bar == std::string::npos) {
            ADD_FAILURE() << "no collision filter for " << id;
            return 0;
        }
        return static_cast<uint32_t>(std::strtoul(text.c_str() + bar + 1, nullptr, 10));
    }
    // Every queued contact event as parsed JSON.
    std::vector<nlohmann::json> PopEvents() {
        std::vector<nlohmann::json> events;
        for (std::string text; !(text = Fps("popDynamicEventJson").asString()).empty();) {
            trace_ += text + "\n";
            events.push_back(nlohmann::json::parse(text, nullptr, false));
            EXPECT_FALSE(events.back().is_discarded()) << text;
        }
        return events;
    }
    void Record(const char* label, Vec3 p) {
        char line[160];
        std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g\n", label, p.x, p.y, p.z);
        trace_ += line;
    }

    void LoadAndStand();               // step 1
    void WalkStepAndCrate();           // step 2
    void TriggersAndLadder();          // step 3
    int64_t DropABox();                // step 4
    void CarryDropThrow(int64_t box);  // step 5
    void IntoTheHole();                // step 6
    void ReloadFiresAgain();           // step 7

    const FpsScenarioLevel& level_;
    Game::Scripting::HostApi api_;
    std::vector<Note> notes_;
    int64_t observer_ = 0;
    std::string trace_;
    std::unique_ptr<vh::test::LogCapture> log_;
};

void ScenarioRun::Boot() {
    Testing::ProgramBuilder b;
    b.function("main", 0, 0).pushNil().ret();
    b.function("tick", 1, 1).pushNil().ret();
    vh::test::PlaceProgram(std::filesystem::current_path(), "scripts/startup.vhbc", b.build());
    log_ = std::make_unique<vh::test::LogCapture>();
    Game::Settings settings;
    settings.videoMode = 0;
    settings.windowWidth = vh::test::AppInProcessTest::kWidth;
    settings.windowHeight = vh::test::AppInProcessTest::kHeight;
    ASSERT_TRUE(Game::InitApplication("fps scenario", settings, 0, nullptr, Game::MakeAppCallbacks()));
    GameLayerTestAccess::Attach(Layer(), api_);
    auto& hub = BrackwenFrameWork::NotificationHub::Instance();
    (void)hub.Pump(1 << 20);
    observer_ = hub.AddObserver("", [this](const BrackwenFrameWork::Notification& n) {
        notes_.push_back({n.name, n.sender, n.payload});
    });
}

void ScenarioRun::Stop() {
    if (observer_) BrackwenFrameWork::NotificationHub::Instance().RemoveObserver(observer_);
    observer_ = 0;
    Game::AppState& state = Game::GetAppState();
    if (state.initialized) {
        state.running = false;
        Game::ShutdownApplication();
    }
    Game::ResetAppStateForTests();
    log_.reset();
}

void ScenarioRun::Play(bool loadAndDropOnly) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    {
        SCOPED_TRACE("1: load");
        ASSERT_NO_FATAL_FAILURE(LoadAndStand());
    }
    if (!loadAndDropOnly) {
        SCOPED_TRACE("2: walking");
        WalkStepAndCrate();
        SCOPED_TRACE("3: triggers, sound and ladder");
        TriggersAndLadder();
    }
    int64_t box = -1;
    {
        SCOPED_TRACE("4: a dynamic box");
        box = DropABox();
    }
    if (!loadAndDropOnly) {
        {
            SCOPED_TRACE("5: carry, drop and throw");
            CarryDropThrow(box);
        }
        {
            SCOPED_TRACE("6: the hole");
            IntoTheHole();
        }
        SCOPED_TRACE("7: reload");
        ReloadFiresAgain();
    }
    for (const Note& n : notes_) trace_ += n.name + "|" + n.sender + "|" + n.payload + "\n";
    Stop();
}

void ScenarioRun::LoadAndStand() {
    ASSERT_TRUE(sameValue(Fps("load", {S(level_.level.string())}), B(true)));
    EXPECT_NE(log_->Out().find("vhbspfps: props built=2 skipped=0 "), std::string::npos) << log_->Out();
    const Vec3 p = Player();
    EXPECT_NEAR(p.x, FpsScenarioLevel::kStart.x, 1e-4f);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    EXPECT_NEAR(p.z, FpsScenarioLevel::kStart.z, 1e-4f);
    EXPECT_NEAR(Session().camera.yaw, FpsScenarioLevel::kStartYawDeg * 0.017453292f, 1e-5f);
    Record("start", p);
}

void ScenarioRun::WalkStepAndCrate() {
    EXPECT_TRUE(sameValue(Fps("setDebugGroundProbes", {I(1)}), B(true)));
    EXPECT_TRUE(sameValue(Fps("setCameraAngles", {F(0), F(0)}), B(true)));
    // A second at walking speed: 5 units along +x, on the floor all along.
    const Vec3 start = Player();
    float lowest = 0.0f, highest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        Frame(1.0f);
        lowest = std::min(lowest, Player().y);
        highest = std::max(highest, Player().y);
    }
    const Vec3 walked = Player();
    Record("walked", walked);
    EXPECT_NEAR(walked.x - start.x, 5.0f, 1e-3f);
    EXPECT_NEAR(walked.z, start.z, 1e-4f);
    EXPECT_LT(highest - lowest, 1e-4f);
    EXPECT_EQ(log_->Out().find("GROUND_MISS"), std::string::npos);
    // On into the 0.4 step, which the player climbs.
    for (int i = 0; i < 30; ++i) Frame(1.0f);
    Record("on the step", Player());
    EXPECT_GT(Player().x, FpsScenarioLevel::kStepMinX + 0.5f);
    // The step-up puts the feet 0.005 above what it lands on.
    EXPECT_NEAR(Player().y, FpsScenarioLevel::kStepTop + 0.005f, 1e-3f);
    // The crate stops the player a radius (and its collider's margin) short.
    Place({-3, 0, FpsScenarioLevel::kCrateCentre.z});
    for (int i = 0; i < 60; ++i) Frame(1.0f);
    const Vec3 blocked = Player();
    Record("at the crate", blocked);
    const float face = FpsScenarioLevel::kCrateCentre.x - FpsScenarioLevel::kCrateHalf;
    EXPECT_LT(blocked.x, face - 0.3f + 1e-3f);
    EXPECT_GT(blocked.x, face - 0.45f);
    EXPECT_NEAR(blocked.z, FpsScenarioLevel::kCrateCentre.z, 1e-3f);
}

void ScenarioRun::TriggersAndLadder() {
    // Through the gate: its before-chain fires "prelude" first.
    size_t mark = notes_.size();
    Place({-3, 0, FpsScenarioLevel::kGateCentre.z});
    for (int i = 0; i < 60; ++i) Frame(1.0f);
    Record("past the gate", Player());
    const std::string chain = "currentTrigger=gate;linkedTrigger=prelude;chainPhase=before";
    const std::string gate = "triggerName=gate;triggerKind=trigger;sender=gate;actor=player";
    const std::vector<Note> gateNotes{
        {"trigger.chain.before.started", "gate", chain},
        {"prelude.enter", "prelude", "stage=1"},
        {"trigger.enter", "prelude",
         "triggerName=prelude;triggerKind=script_zone;sender=prelude;actor=player;phase=enter"},
        {"trigger.chain.before.completed", "gate", chain},
        {"gate.enter", "gate", "door=main"},
        {"trigger.enter", "gate", gate + ";phase=enter"},
        {"gate.exit", "gate", "door=main"},
        {"trigger.exit", "gate", gate + ";phase=exit"},
    };
    EXPECT_EQ(WithPrefixes(notes_, mark, {"trigger.", "gate.", "prelude."}), gateNotes);

    // Through the sound volume: a looping sound at half volume, stopped on
    // the way out.
    mark = notes_.size();
    Place({-3, 0, FpsScenarioLevel::kChimeCentre.z});
    for (int i = 0; i < 60; ++i) Frame(1.0f);
    const std::string asset = "trigger=chime;soundAsset=" + level_.soundAsset;
    const std::vector<Note> soundNotes{
        {"sound.trigger.enter", "chime", asset},
        {"sound.play.started", "chime", asset + ";loops=-1;volume128=64;pitch=1.000000"},
        {"sound.trigger.exit", "chime", asset},
        {"sound.play.completed", "chime", asset + ";reason=exit;stopped=true"},
    };
    EXPECT_EQ(WithPrefixes(notes_, mark, {"sound."}), soundNotes);

    // On the ladder, forward input climbs at 0.85 of the walking speed of 5
    // over what the same step without input does.
    const Vec3 onLadder{FpsScenarioLevel::kLadderCentre.x, 1.0f, FpsScenarioLevel::kLadderCentre.z};
    const auto stepFrom = [&](float forward) {
        const Vec3 p = level_.At(onLadder);
        EXPECT_TRUE(sameValue(Fps("setPlayerPos", {F(p.x), F(p.y), F(p.z), I(0)}), B(true)));
        Frame(forward);
        return Player();
    };
    const Vec3 still = stepFrom(0.0f);
    const Vec3 climbed = stepFrom(1.0f);
    Record("climbed", climbed);
    EXPECT_NEAR((climbed.y - still.y) / kDt, 4.25f, 1e-2f);
    EXPECT_NEAR(climbed.x, onLadder.x, 1e-4f);
    EXPECT_NEAR(climbed.z, onLadder.z, 1e-4f);
}

int64_t ScenarioRun::DropABox() {
    Place({-8, 0, 4});
    const Vec3 spawn = level_.At({-6, 1, 4});  // 2 ahead, 1 up
    const int64_t box = Fps("createDynamicObject", {F(spawn.x), F(spawn.y), F(spawn.z), F(1)}).asInt();
    EXPECT_GE(box, 0);
    (void)PopEvents();
    const size_t mark = notes_.size();
    for (int i = 0; i < 120; ++i) Frame();

    // At rest on the floor, its lowest point within the skin above it.
    const Vec3 rest = BodyPos(box);
    Record("box at rest", rest);
    const float lowest = rest.y - BodyHalf(box).y;
    EXPECT_GE(lowest, -1e-3f);
    EXPECT_LE(lowest, kSkin + 1e-3f);
    EXPECT_NEAR(rest.x, -6.0f, 0.01f);
    EXPECT_NEAR(rest.z, 4.0f, 0.01f);
    EXPECT_TRUE(Asleep(box));

    // Its contacts: an enter, then stays; and the notifications of both.
    std::vector<std::string> types;
    for (const nlohmann::json& e : PopEvents())
        if (e.value("selfId", int64_t{-1}) == box) types.push_back(e.value("type", ""));
    EXPECT_GE(types.size(), 2u);
    if (types.size() >= 2) {
        EXPECT_EQ(types[0], "collisionEnter");
        EXPECT_EQ(types[1], "collisionStay");
    }
    const std::string sender = std::to_string(box);
    bool enter = false, any = false;
    for (size_t i = mark; i < notes_.size(); ++i) {
        if (notes_[i].sender != sender) continue;
        enter = enter || notes_[i].name == "dynamic.collision.enter";
        any = any || notes_[i].name == "dynamic.collision";
    }
    EXPECT_TRUE(enter);
    EXPECT_TRUE(any);

    // The level's prop with a sidecar fell straight down onto the floor.
    const std::vector<int64_t>& props = GameLayerTestAccess::PropEntityIds(Layer());
    EXPECT_EQ(props.size(), 2u);
    if (props.size() == 2) {
        const int64_t drop = props[1];
        EXPECT_GE(drop, 0);
        const Vec3 p = BodyPos(drop);
        Record("sidecar prop at rest", p);
        EXPECT_NEAR(p.x, FpsScenarioLevel::kDropRest.x, 0.01f);
        EXPECT_NEAR(p.z, FpsScenarioLevel::kDropRest.z, 0.01f);
        const float bottom = p.y - BodyHalf(drop).y;
        EXPECT_GE(bottom, -1e-3f);
        EXPECT_LE(bottom, kSkin + 1e-3f);
    }
    return box;
}

void ScenarioRun::CarryDropThrow(int64_t box) {
    ASSERT_GE(box, 0);
    // Picked up: after the next step it sits at the hold point, clipped
    // against the world, with collision bit 2 off.
    ASSERT_TRUE(sameValue(Fps("pickupDynamicObject", {I(-1)}), B(true)));
    EXPECT_EQ(Fps("getHeldDynamicObjectId").asInt(), box);
    Frame();
    {
        const BrackwenFrameWork::BspFpsSession& session = Session();
        const Vec3 up = level_.At({0, 1, 0});
        const Vec3 feet = session.player.pos;
        const Vec3 eye{feet.x + up.x * 1.6f, feet.y + up.y * 1.6f, feet.z + up.z * 1.6f};
        const Vec3 f = session.camera.forward;
        const float hold = static_cast<float>(Fps("getHeldDynamicDistance").asFloat());
        const float b = std::sqrt(BodyHalf(box).x * BodyHalf(box).x + BodyHalf(box).y * BodyHalf(box).y +
                                  BodyHalf(box).z * BodyHalf(box).z);
        const Vec3 target{eye.x + f.x * hold, eye.y + f.y * hold, eye.z + f.z * hold};
        const Vec3 want =
            level_.At(BrackwenFrameWork::ClipHoldPoint(&session, eye, target, std::max(b + 0.06f, 0.15f), 0.7f * b));
        const Vec3 held = BodyPos(box);
        Record("held", held);
        EXPECT_NEAR(held.x, want.x, 1e-3f);
        EXPECT_NEAR(held.y, want.y, 1e-3f);
        EXPECT_NEAR(held.z, want.z, 1e-3f);
        EXPECT_EQ(Mask(box) & 2u, 0u);
    }

    // Dropped: it falls and rests again, with its mask whole.
    EXPECT_TRUE(sameValue(Fps("dropHeldDynamicObject"), B(true)));
    for (int i = 0; i < 120 && !Asleep(box); ++i) Frame();
    const Vec3 dropped = BodyPos(box);
    Record("dropped", dropped);
    EXPECT_TRUE(Asleep(box));
    EXPECT_NEAR(dropped.y - BodyHalf(box).y, kSkin / 2, kSkin / 2 + 1e-3f);
    EXPECT_NE(Mask(box) & 2u, 0u);

    // Thrown: forward x 30 + up x 6; the far wall (x = 10) stops it and it
    // lands with a contact that has speed.
    ASSERT_TRUE(sameValue(Fps("pickupDynamicObject", {I(-1)}), B(true)));
    Frame();
    (void)PopEvents();
    const size_t mark = notes_.size();
    ASSERT_TRUE(sameValue(Fps("throwHeldDynamicObject", {F(1)}), B(true)));
    Vec3 v{};
    ASSERT_TRUE(BrackwenFrameWork::ParseVec3Text(Fps("getDynamicObjectLinearVelocityStr", {I(box)}).asString(), v));
    v = level_.At(v);
    EXPECT_NEAR(v.x, 30.0f, 1e-3f);
    EXPECT_NEAR(v.y, 6.0f, 1e-3f);
    EXPECT_NEAR(v.z, 0.0f, 1e-3f);
    // The static sweep stops it the skin away from the wall, so the wall
    // yields no contact: every contact of the flight is with the floor.
    bool landed = false;
    int wallContacts = 0;
    float farthest = -1e9f;
    for (int i = 0; i < 180 && !(landed && Asleep(box)); ++i) {
        Frame();
        farthest = std::max(farthest, BodyPos(box).x + BodyHalf(box).x);
        for (const nlohmann::json& e : PopEvents()) {
            if (e.value("selfId", int64_t{-1}) != box) continue;
            const Vec3 n =
                level_.At({e["normal"].value("x", 0.0f), e["normal"].value("y", 0.0f), e["normal"].value("z", 0.0f)});
            if (std::fabs(n.y) < 0.9f) ++wallContacts;
            if (e.value("type", "") == "collisionEnter" && e.value("relativeSpeed", 0.0) > 0.0) landed = true;
        }
    }
    Record("thrown", BodyPos(box));
    EXPECT_LE(farthest, Testing::kRoomHalfWidth + 1e-3f);
    EXPECT_TRUE(landed);
    EXPECT_EQ(wallContacts, 0);
    const std::vector<Note> interaction = WithPrefixes(notes_, mark, {"dynamic.interaction"});
    ASSERT_EQ(interaction.size(), 2u);
    EXPECT_EQ(interaction[0].name, "dynamic.interaction.throw");
    EXPECT_EQ(interaction[1].name, "dynamic.interaction");
    EXPECT_EQ(interaction[0].payload, interaction[1].payload);
    EXPECT_TRUE(interaction[0].payload.starts_with("action=throw;entityId=" + std::to_string(box) +
                                                   ";strengthScale=1.000000;speed=30.000000;distance="))
        << interaction[0].payload;
}

void ScenarioRun::IntoTheHole() {
    const float edge = FpsScenarioLevel::kHoleCentre.x - FpsScenarioLevel::kHoleHalf;
    Place({edge - 2, 0, FpsScenarioLevel::kHoleCentre.z});
    for (int i = 0; i < 60 && Player().x < FpsScenarioLevel::kHoleCentre.x; ++i) Frame(1.0f);
    for (int i = 0; i < 240; ++i) Frame();
    const Vec3 p = Player();
    Record("after the hole", p);
    EXPECT_EQ(CountLines(log_->Out(), "FPS session recovery: belowWorld"), 1u);
    EXPECT_EQ(CountLines(log_->Out(), "FPS session recovery"), 1u);
    EXPECT_TRUE(Session().player.onGround);
    EXPECT_NEAR(p.y, 0.0f, 1e-3f);
    EXPECT_LE(p.x, edge + Session().tuning.radius + 1e-3f);
    EXPECT_GT(p.x, edge - 1.0f);
}

void ScenarioRun::ReloadFiresAgain() {
    ASSERT_TRUE(sameValue(Fps("reload"), B(true)));
    const size_t mark = notes_.size();
    Place({-3, 0, FpsScenarioLevel::kGateCentre.z});
    for (int i = 0; i < 30; ++i) Frame(1.0f);
    const std::vector<Note> again = WithPrefixes(notes_, mark, {"gate."});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, "gate.enter");
}

class FpsScenario : public vh::test::AppInProcessTest {
protected:
    std::string Play(bool zUp, bool loadAndDropOnly) {
        const FpsScenarioLevel level = Testing::WriteFpsScenarioLevel(dir_.path, zUp);
        ScenarioRun run(level);
        run.Play(loadAndDropOnly);
        return run.Trace();
    }
};

// Run as a child: writes the trace of one run to the file the variable names.
TEST_F(FpsScenario, WriteTraceForAnotherProcess) {
    const char* out = std::getenv(kTraceVariable);
    if (!out) GTEST_SKIP() << "run by FpsScenario.WholeRunTwiceInOneProcessAndOnceInAnother";
    std::ofstream(out, std::ios::binary) << Play(false, false);
}

TEST_F(FpsScenario, WholeRunTwiceInOneProcessAndOnceInAnother) {
    const std::string first = Play(false, false);
    if (HasFailure()) return;
    EXPECT_TRUE(first == Play(false, false)) << "a second run in this process differs";

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vh_fps_scenario_trace_" + std::to_string(getpid()));
    ASSERT_TRUE(Testing::RunOwnCaseInFreshProcess("FpsScenario.WriteTraceForAnotherProcess",
                                                  {std::string(kTraceVariable) + "=" + file.string()}));
    const std::string second = Testing::ReadWholeFile(file);
    std::filesystem::remove(file);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_TRUE(second == first) << "a run in a fresh process differs";
}

TEST_F(FpsScenario, ZUpTwinLoadsAndDropsTheBoxAlongMinusZ) { (void)Play(true, true); }

}  // namespace
}  // namespace VantaHollow

// The "effects" module as scripts meet it: programs built with the bytecode
// writer call the members through the host-call dispatcher of a virtual
// machine, with the recording groups behind the effects.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"
#include "scripting/host_api_spec.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/framework2d/effects_recording.h"
#include "tests/scripting/host_api_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace EffectsTesting;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::VM::VirtualMachine;
using HostApiTesting::sameValue;
using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ProgramBuilder;
using Args = std::vector<Value>;

using BindingTesting::B;
using BindingTesting::F;
using BindingTesting::I;
using BindingTesting::PushValue;
// The fixture's own S() names the effects state, so the string maker is Str here.
constexpr auto Str = &BindingTesting::S;

// Runs small bytecode programs against the effects module and then compares the script's results
// with the effects state read directly. SetUp binds the group to the machine, Call wraps one host
// call in a main function, and Failure does the same for calls that must throw. The effects state
// is global and outlives each program, so consecutive Calls in a test act on the same records. The
// base fixture resets it before every test, which is why ids can be written as plain numbers from
// 1. Ageing is driven by calling FX::Update from the test, as no frame loop runs here.
class EffectsBindingTest : public EffectsTest {
public:
    void SetUp() override {
        // The base SetUp fills api, so it has to run before the group is copied into whole and
        // registered with the machine.
        EffectsTest::SetUp();
        whole.effects = api;
        ASSERT_TRUE(Game::Scripting::HostApiSpec::registerForVM(vm, whole));
    }

    // A program whose main makes one call and answers its result.
    Value Call(std::string_view function, const Args& args = {}) {
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 0, 0);
        // Arguments are pushed in call order and their number becomes the call's argument count,
        // so a short list really reaches the dispatcher as a call with too few arguments.
        for (const Value& v : args) PushValue(main, v);
        main.callHost("effects", function, static_cast<std::uint32_t>(args.size())).ret();
        return vm.callFunction(b.load(), "main", {});
    }

    // The error text of a call that must fail.
    std::string Failure(std::string_view function, const Args& args) {
        try {
            Call(function, args);
        } catch (const BrackwenScript::Script::VM::VMError& e) {
            // Only VMError is caught; an exception of another type escapes and fails the test.
            return e.message;
        }
        // A call that passes is recorded as a failure without ending the test, so the caller still
        // gets a string to check.
        ADD_FAILURE() << "the call passed";
        return {};
    }

    Game::Scripting::HostApi whole;
    VirtualMachine vm;
};

TEST_F(EffectsBindingTest, ProgramSpawnsAndQueriesEffectsByName) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 1);
    // This preset makes two records, the explosion with id 1, which is returned, and its ring with
    // id 2.
    main.pushString("medium_explosion").pushFloat(100).pushFloat(50).callHost("effects", "spawn", 3).storeLocal(0);
    main.loadLocal(0).pushString("owner").pushString("turret").callHost("effects", "set_value", 3).pop();
    main.loadLocal(0).pushString("owner").callHost("effects", "get_value", 2).ret();
    EXPECT_TRUE(sameValue(vm.callFunction(b.load(), "main", {}), Str("turret")));
    EXPECT_EQ(S().effects.size(), 2u);
    EXPECT_TRUE(sameValue(Call("exists", {I(1)}), B(true)));
    EXPECT_TRUE(sameValue(Call("is_finished", {I(1)}), B(false)));
    // An unknown preset answers -1 and takes no id, so the next good spawn gets 3, right after the
    // ring's 2.
    EXPECT_TRUE(sameValue(Call("spawn", {Str("nope"), F(0), F(0)}), I(-1)));
    EXPECT_TRUE(sameValue(Call("spawn", {Str("small_explosion"), F(0), F(0)}), I(3)));
}

TEST_F(EffectsBindingTest, ArgumentsOfTheWrongKindAreScriptErrorsThatChangeNothing) {
    // The three cases are an integer where the name belongs, too few arguments, and a string where
    // a number belongs.
    for (const auto& [function, args] :
         std::vector<std::pair<const char*, Args>>{{"spawn", {I(1), F(0), F(0)}},
                                                   {"spawn", {Str("small_explosion")}},
                                                   {"set_camera", {Str("x"), F(1), F(2)}}}) {
        const std::string text = Failure(function, args);
        EXPECT_TRUE(text.starts_with("CallHostModule")) << text;
        EXPECT_NE(text.find(std::string("'effects.") + function + "'"), std::string::npos) << text;
    }
    // The calls were refused before they touched the state: no record, the first id still free and
    // the zoom at its default.
    EXPECT_TRUE(S().effects.empty());
    EXPECT_EQ(S().nextId, 1);
    EXPECT_EQ(S().cameraZoom, 1);
}

TEST_F(EffectsBindingTest, UnknownIdResults) {
    struct Case {
        const char* function;
        Args args;
        Value result;
    };
    // No effect with id 7 exists. Most members answer false, but is_finished answers true, so a
    // script that waits for an effect to finish also stops waiting once the record has gone.
    const std::vector<Case> cases = {
        {"destroy", {I(7)}, B(false)},
        {"exists", {I(7)}, B(false)},
        {"is_finished", {I(7)}, B(true)},
        {"set_scale", {I(7), F(2)}, B(false)},
        {"set_rotation", {I(7), F(2)}, B(false)},
        {"set_layer", {I(7), I(2)}, B(false)},
        {"set_follow_entity", {I(7), I(2)}, B(false)},
        {"detach", {I(7)}, B(false)},
        {"play", {I(7)}, B(false)},
        {"pause", {I(7)}, B(false)},
        {"stop", {I(7)}, B(false)},
        {"set_value", {I(7), Str("k"), Str("v")}, B(false)},
        {"get_value", {I(7), Str("k")}, Str("")},
        {"spawn_at_entity", {Str("small_explosion"), I(4294967297)}, I(-1)},
    };
    for (const Case& c : cases) EXPECT_TRUE(sameValue(Call(c.function, c.args), c.result)) << c.function;
    // The failed spawn_at_entity must not use up an id either.
    EXPECT_EQ(S().nextId, 1);
}

TEST_F(EffectsBindingTest, RecordMembersChangeOnlyTheirRecord) {
    Call("spawn", {Str("spark_burst"), F(0), F(0)});
    Call("spawn", {Str("smoke_puff"), F(0), F(0)});
    EXPECT_TRUE(sameValue(Call("set_scale", {I(1), F(2.5)}), B(true)));
    EXPECT_TRUE(sameValue(Call("set_rotation", {I(1), F(90)}), B(true)));
    // Only the low 32 bits of the layer are kept, so 2^32 + 1 is stored as 1.
    EXPECT_TRUE(sameValue(Call("set_layer", {I(1), I(4294967297)}), B(true)));  // 2^32 + 1
    // The handle is stored without asking whether the entity exists; that check happens in Update.
    EXPECT_TRUE(sameValue(Call("set_follow_entity", {I(1), I(-5)}), B(true)));
    EXPECT_TRUE(sameValue(Call("get_value", {I(1), Str("missing")}), Str("")));
    // This refers to the live record in the state, so it is read before the destroy call below
    // removes that record.
    const FX::EffectRecord& r = *FX::FindRecord(1);
    EXPECT_EQ(r.scale, 2.5f);
    EXPECT_EQ(r.rotation, 90);
    EXPECT_EQ(r.layer, 1);
    EXPECT_EQ(r.followEntity, -5);
    EXPECT_TRUE(sameValue(Call("detach", {I(1)}), B(true)));
    EXPECT_EQ(FX::FindRecord(1)->followEntity, -1);
    const FX::EffectRecord& other = *FX::FindRecord(2);
    EXPECT_EQ(other.scale, 1);
    EXPECT_EQ(other.layer, 0);

    EXPECT_TRUE(sameValue(Call("destroy", {I(1)}), B(true)));
    // The second destroy finds no record and answers false.
    EXPECT_TRUE(sameValue(Call("destroy", {I(1)}), B(false)));
    ASSERT_EQ(S().effects.size(), 1u);
    EXPECT_EQ(S().effects[0].id, 2);
    // The 24 sparks and 8 smoke particles of the two spawns are all still there after record 1 is
    // destroyed.
    EXPECT_EQ(S().particles.size(), 32u);  // particles are not the record's
}

TEST_F(EffectsBindingTest, StopEndsARecordOnTheNextUpdate) {
    Call("spawn", {Str("smoke_puff"), F(0), F(0)});
    EXPECT_TRUE(sameValue(Call("pause", {I(1)}), B(true)));
    // Two paused steps must add nothing to the age. If they counted, the age after the resumed
    // step would be 0.3 instead of 0.1.
    FX::Update(0.1f);
    FX::Update(0.1f);
    EXPECT_TRUE(sameValue(Call("play", {I(1)}), B(true)));
    FX::Update(0.1f);
    EXPECT_FLOAT_EQ(FX::FindRecord(1)->age, 0.1f);  // resumed from where it stopped
    EXPECT_TRUE(sameValue(Call("stop", {I(1)}), B(true)));
    // Stopping leaves the record in place, so until the next update it both exists and counts as
    // finished.
    EXPECT_TRUE(sameValue(Call("exists", {I(1)}), B(true)));
    EXPECT_TRUE(sameValue(Call("is_finished", {I(1)}), B(true)));
    FX::Update(0.016);
    EXPECT_TRUE(sameValue(Call("exists", {I(1)}), B(false)));
}

TEST_F(EffectsBindingTest, DestroyingTheMainRecordLeavesTheRing) {
    // Spawn returns the id of the main record; the ring has the next id and is not tied to the
    // main record's life.
    const std::int64_t id = Call("spawn", {Str("large_explosion"), F(5), F(6)}).asInt();
    EXPECT_TRUE(sameValue(Call("destroy", {I(id)}), B(true)));
    EXPECT_TRUE(sameValue(Call("exists", {I(id + 1)}), B(true)));
    EXPECT_EQ(FX::FindRecord(id + 1)->kind, FX::EffectKind::Shockwave);
}

TEST_F(EffectsBindingTest, FollowingANonexistentEntityStopsOnTheNextUpdate) {
    // Following is switched on for a handle with no entity behind it. The update resets it to -1
    // and leaves the effect where it was spawned.
    Call("spawn", {Str("smoke_puff"), F(12), F(34)});
    Call("set_follow_entity", {I(1), I(4294967297)});
    FX::Update(0.01f);
    EXPECT_EQ(FX::FindRecord(1)->followEntity, -1);
    EXPECT_EQ(FX::FindRecord(1)->x, 12);
    EXPECT_EQ(FX::FindRecord(1)->y, 34);
}

TEST_F(EffectsBindingTest, ShakeFlashAndCamera) {
    // The name is not a known size, so the medium values 4 and 0.25 apply, and the two numbers
    // passed by the script have no effect.
    EXPECT_TRUE(sameValue(Call("shake_camera", {Str("violent"), F(99), F(99)}), B(true)));
    EXPECT_FLOAT_EQ(S().shakeMagnitude, 4);
    EXPECT_FLOAT_EQ(S().shakeDuration, 0.25f);
    // Starting a shake does not move the camera yet; the offsets are worked out by the next
    // Update.
    EXPECT_TRUE(sameValue(Call("camera_offset_x", {}), F(0.0)));
    FX::Update(0.016f);
    EXPECT_TRUE(sameValue(Call("camera_offset_x", {}), F(S().shakeOffsetX)));
    EXPECT_TRUE(sameValue(Call("camera_offset_y", {}), F(S().shakeOffsetY)));
    // Without this check the two comparisons above would also pass if both offsets had stayed at
    // zero.
    EXPECT_NE(S().shakeOffsetX, 0);

    EXPECT_TRUE(sameValue(Call("flash_screen", {Str("boss_flash")}), B(true)));
    EXPECT_FLOAT_EQ(S().flashAlpha, 200);

    struct Zoom {
        double given;
        float stored;
    };
    // A zoom of zero or below is stored as 1, while a fraction such as 0.5 is kept. The position
    // is taken over in either case.
    for (const Zoom z : {Zoom{2, 2}, Zoom{0, 1}, Zoom{-2, 1}, Zoom{0.5, 0.5f}}) {
        EXPECT_TRUE(sameValue(Call("set_camera", {F(3), F(4), F(z.given)}), B(true)));
        EXPECT_EQ(S().cameraZoom, z.stored) << z.given;
        EXPECT_EQ(S().cameraX, 3);
        EXPECT_EQ(S().cameraY, 4);
    }
}

TEST_F(EffectsBindingTest, RebindingKeepsLiveRecordsAndRefreshesTheGroups) {
    Call("spawn", {Str("medium_explosion"), F(100), F(50)});
    Call("set_camera", {F(10), F(0), F(1)});
    FX::Update(0.01f);
    // A copy, because the state's own particles are compared with it after the second binding.
    const std::vector<FX::Particle> particles = S().particles;

    // A new program: the aggregate binder runs again over fresh groups.
    const auto fresh = std::make_shared<RecordingLog>();
    Game::Scripting::HostApiEffects again;
    FX::AttachHostApi(again, DrawingGroup(fresh), entities);
    ASSERT_EQ(S().effects.size(), 2u);
    EXPECT_EQ(S().particles.size(), particles.size());
    EXPECT_EQ(S().cameraX, 10);
    // The shake lasts 0.25 s and only 0.01 s has passed, so it must still be running.
    EXPECT_GT(S().shakeTimeLeft, 0);
    // The id counter goes on as well: ids 1 and 2 are live, so the new group hands out 3.
    EXPECT_EQ(again.spawn("small_explosion", 0, 0), 3);
    EXPECT_TRUE(again.exists(1));

    // The old log is emptied first, so whatever shows up in it afterwards could only come from
    // Render still using the old renderer group.
    draws->calls.clear();
    FX::Render();
    EXPECT_TRUE(draws->calls.empty());
    EXPECT_FALSE(fresh->calls.empty());
    // The flash covers the screen with one filled rectangle; the colour is left out of the text
    // because its alpha fades with time.
    EXPECT_EQ(fresh->CountOf("fillRect(0,0,10000,10000"), 1u);
}

}  // namespace

// The "entity2d" module as scripts meet it: programs built with the bytecode
// writer call the members through the host-call dispatcher of a virtual
// machine, with the recording renderer group behind the entities.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/host_api_binder.h"
#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"
#include "scripting/host_api_spec.h"
#include "tests/bindings/binding_test_util.h"
#include "tests/framework2d/entity2d_recording_renderer.h"
#include "tests/scripting/host_api_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace Entity2DTesting;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
using HostApiTesting::sameValue;
using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ProgramBuilder;
using Args = std::vector<Value>;

using BindingTesting::B;
using BindingTesting::F;
using BindingTesting::I;
using BindingTesting::PushValue;
using BindingTesting::S;

// Drives the entity2d members through the virtual machine, so argument order, kind checks and
// result conversion are exercised along with the entity code. Call builds a fresh one-call program
// for every use, yet entities created by one call are there for the next, because they live in the
// module state rather than in the program. The base fixture resets that state around each test,
// which is why handle numbers can be written as literals. Failure wraps Call for calls that must
// throw.
class Entity2DBindingTest : public Entity2DTest {
public:
    void SetUp() override {
        // Runs first because it replaces the whole module state; attaching before it would have
        // the attached renderer group wiped.
        Entity2DTest::SetUp();
        BrackwenFrameWork::Entity2D::AttachHostApi(api.entity2d, RecordingGroup(log));
        // Needs the entity2d members filled by the attach above. A failure here is fatal, so gtest
        // skips the test body instead of running it against a VM without the module.
        ASSERT_TRUE(Game::Scripting::HostApiSpec::registerForVM(vm, api));
    }

    // A program whose main makes one call and answers its result.
    Value Call(std::string_view function, const Args& args = {}) {
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 0, 0);
        // Pushed in list order, so the last argument ends on top of the stack. The count given to
        // callHost must match the number of pushes.
        for (const Value& v : args) PushValue(main, v);
        main.callHost("entity2d", function, static_cast<std::uint32_t>(args.size())).ret();
        return vm.callFunction(b.load(), "main", {});
    }

    // The error text of a call that must fail.
    std::string Failure(std::string_view function, const Args& args) {
        // VMError is the one type caught; another exception escapes and gtest reports it as a test
        // failure.
        try {
            Call(function, args);
        } catch (const VMError& e) {
            return e.message;
        }
        // Non-fatal, so the caller carries on with an empty string and its own text checks fail
        // too.
        ADD_FAILURE() << "the call passed";
        return {};
    }

    // Declared before vm and therefore destroyed after it, so the table outlives the machine it is
    // registered with.
    Game::Scripting::HostApi api;
    VirtualMachine vm;
};

TEST_F(Entity2DBindingTest, HandleLastArgumentOrder) {
    const std::int64_t h = Call("create", {S("hero")}).asInt();
    // 4294967297 is 2^32 + 1, the first handle after a reset. It does not fit in 32 bits: a handle
    // cut to its low half anywhere on the way would arrive as 1.
    EXPECT_EQ(h, 4294967297);
    EXPECT_TRUE(sameValue(Call("set_position", {F(10.0), F(20.0), I(h)}), B(true)));
    EXPECT_TRUE(sameValue(Call("get_pos_x", {I(h)}), F(10.0)));
    EXPECT_TRUE(sameValue(Call("get_pos_y", {I(h)}), F(20.0)));

    // The handle first is a kind mismatch; this signature's text names no kinds.
    const std::string text = Failure("set_position", {I(h), F(10.0), F(20.0)});
    // Only the start and the end of the message are pinned; the wording between them may change
    // without breaking the test.
    EXPECT_TRUE(text.starts_with("CallHostModule 'entity2d.set_position'")) << text;
    EXPECT_TRUE(text.ends_with(": entity2d.set_position")) << text;
    EXPECT_EQ(text.find("expected"), std::string::npos) << text;
    // The rejected call left the position alone: x is still the 10 set earlier.
    EXPECT_TRUE(sameValue(Call("get_pos_x", {I(h)}), F(10.0)));

    // The one-argument create does name the kind it wants, unlike set_position above.
    const std::string createText = Failure("create", {I(1)});
    EXPECT_TRUE(createText.starts_with("CallHostModule 'entity2d.create'")) << createText;
    EXPECT_TRUE(createText.ends_with(": entity2d.create expected (String)")) << createText;
    // Still the one entity from the first create; the failed call added none.
    EXPECT_EQ(E2::Count(), 1);
}

TEST_F(Entity2DBindingTest, InvalidHandleResults) {
    struct Case {
        const char* function;
        Args args;
        Value result;
    };
    // The very number the first create would answer, so it is well formed and merely unused.
    // Creating an entity earlier in this test would make it valid and break the table.
    constexpr std::int64_t bad = 4294967297;  // no entity yet
    // Most setters answer true even without an entity, so their result does not tell a script that
    // the handle was bad. The exceptions here are destroy, set_sprite, play_anim and send_event,
    // which answer false. Getters fall back to neutral values, which are not always zero: scale is
    // 1.0, facing is "s" and the polled events are "[]".
    const std::vector<Case> cases = {
        {"destroy", {I(bad)}, B(false)},
        {"exists", {I(bad)}, B(false)},
        {"set_active", {I(bad), I(1)}, B(true)},
        {"is_active", {I(bad)}, B(false)},
        {"get_type", {I(bad)}, S("")},
        {"set_position", {F(1), F(2), I(bad)}, B(true)},
        {"get_pos_x", {I(bad)}, F(0.0)},
        {"get_pos_y", {I(bad)}, F(0.0)},
        {"set_rotation", {F(1), I(bad)}, B(true)},
        {"get_rotation", {I(bad)}, F(0.0)},
        {"set_scale", {F(2), F(2), I(bad)}, B(true)},
        {"get_scale_x", {I(bad)}, F(1.0)},
        {"get_scale_y", {I(bad)}, F(1.0)},
        {"set_facing", {I(bad), S("n")}, B(true)},
        {"get_facing", {I(bad)}, S("s")},
        {"set_velocity", {F(1), F(1), I(bad)}, B(true)},
        {"get_vel_x", {I(bad)}, F(0.0)},
        {"get_vel_y", {I(bad)}, F(0.0)},
        {"add_velocity", {F(1), F(1), I(bad)}, B(true)},
        {"stop", {I(bad)}, B(true)},
        {"move", {F(1), F(1), I(bad)}, B(true)},
        {"set_bounds", {F(1), F(1), I(bad)}, B(true)},
        {"get_bounds_w", {I(bad)}, F(0.0)},
        {"get_bounds_h", {I(bad)}, F(0.0)},
        {"set_solid", {I(bad), I(1)}, B(true)},
        {"is_solid", {I(bad)}, B(false)},
        {"set_trigger", {I(bad), I(1)}, B(true)},
        {"is_trigger", {I(bad)}, B(false)},
        {"set_sprite", {I(bad), S("hero")}, B(false)},
        {"get_sprite", {I(bad)}, S("")},
        {"set_visible", {I(bad), I(0)}, B(true)},
        {"is_visible", {I(bad)}, B(false)},
        {"set_layer", {I(bad), I(3)}, B(true)},
        {"get_layer", {I(bad)}, I(0)},
        {"play_anim", {I(bad), S("walk")}, B(false)},
        {"stop_anim", {I(bad)}, B(true)},
        {"set_anim_speed", {F(2), I(bad)}, B(true)},
        {"get_anim", {I(bad)}, S("")},
        {"is_anim_finished", {I(bad)}, B(false)},
        {"send_event", {I(bad), S("e"), S("d")}, B(false)},
        {"poll_events", {I(bad)}, S("[]")},
        {"clear_events", {I(bad)}, B(true)},
        {"add_tag", {I(bad), S("t")}, B(true)},
        {"remove_tag", {I(bad), S("t")}, B(true)},
        {"has_tag", {I(bad), S("t")}, B(false)},
        {"get_tags", {I(bad)}, S("")},
        {"set_value", {I(bad), S("k"), S("v")}, B(true)},
        {"get_value", {I(bad), S("k")}, S("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_TRUE(sameValue(Call(c.function, c.args), c.result));
    }
    // Negative and zero handles are never valid either.
    for (const std::int64_t h : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
        // Scale is a telling probe, since its fallback of 1.0 cannot be confused with a zeroed
        // result.
        EXPECT_TRUE(sameValue(Call("get_scale_x", {I(h)}), F(1.0)));
        EXPECT_TRUE(sameValue(Call("exists", {I(h)}), B(false)));
    }
    // None of the setters created an entity as a side effect, and the check below shows that none
    // reached the renderer, set_sprite and play_anim included.
    EXPECT_EQ(E2::Count(), 0);
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(Entity2DBindingTest, PropertiesRoundTrip) {
    const std::int64_t h = Call("create", {S("crate")}).asInt();
    struct Case {
        const char* name;
        const char* setter;
        Args setArgs;
        const char* getter;
        Value got;
    };
    // The rows run in order on one entity, and some build on earlier ones: velocity y is set to 2,
    // add_velocity brings it to 4, then stop clears it. The move row expects y = 4 because nothing
    // before it changed the position. For layers, 4294967297 is 2^32 + 1 and keeps 1, while
    // 0x80000000 reads as -2147483648. Facing "N" comes after "nw" and reads back "s", so an
    // unknown name resets the facing rather than keeping the old one.
    const std::vector<Case> cases = {
        {"layer takes the low 32 bits", "set_layer", {I(h), I(4294967297)}, "get_layer", I(1)},
        {"layer low half read as signed", "set_layer", {I(h), I(0x80000000)}, "get_layer", I(-2147483648)},
        {"negative layer", "set_layer", {I(h), I(-1)}, "get_layer", I(-1)},
        {"facing", "set_facing", {I(h), S("nw")}, "get_facing", S("nw")},
        {"facing is case-sensitive", "set_facing", {I(h), S("N")}, "get_facing", S("s")},
        {"active flag is any non-zero Int", "set_active", {I(h), I(-7)}, "is_active", B(true)},
        {"inactive", "set_active", {I(h), I(0)}, "is_active", B(false)},
        {"solid", "set_solid", {I(h), I(2)}, "is_solid", B(true)},
        {"trigger", "set_trigger", {I(h), I(1)}, "is_trigger", B(true)},
        {"visible", "set_visible", {I(h), I(0)}, "is_visible", B(false)},
        {"rotation", "set_rotation", {F(-45.5), I(h)}, "get_rotation", F(-45.5)},
        {"scale", "set_scale", {F(2), F(3), I(h)}, "get_scale_y", F(3)},
        {"bounds take any value", "set_bounds", {F(-4), F(8), I(h)}, "get_bounds_w", F(-4)},
        {"velocity", "set_velocity", {F(1), F(2), I(h)}, "get_vel_y", F(2)},
        {"velocity adds", "add_velocity", {F(1), F(2), I(h)}, "get_vel_y", F(4)},
        {"stop", "stop", {I(h)}, "get_vel_x", F(0)},
        {"move adds to the position", "move", {F(3), F(4), I(h)}, "get_pos_y", F(4)},
        {"tags", "add_tag", {I(h), S("a")}, "get_tags", S("a")},
        {"values", "set_value", {I(h), S("hp"), S("10")}, "get_type", S("crate")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameValue(Call(c.setter, c.setArgs), B(true)));
        EXPECT_TRUE(sameValue(Call(c.getter, {I(h)}), c.got));
    }
    // Reads what the "values" row stored; that row itself checks that storing a value leaves the
    // type alone.
    EXPECT_TRUE(sameValue(Call("get_value", {I(h), S("hp")}), S("10")));
    // A key that was never set reads as an empty string, not as an error.
    EXPECT_TRUE(sameValue(Call("get_value", {I(h), S("mp")}), S("")));
    EXPECT_TRUE(sameValue(Call("has_tag", {I(h), S("a")}), B(true)));
    EXPECT_TRUE(sameValue(Call("remove_tag", {I(h), S("a")}), B(true)));
    EXPECT_TRUE(sameValue(Call("get_tags", {I(h)}), S("")));
    EXPECT_TRUE(sameValue(Call("is_anim_finished", {I(h)}), B(false)));
}

TEST_F(Entity2DBindingTest, AScriptedContactReachesPolling) {
    // One program: two solid boxes, one step, then the first one's events.
    ProgramBuilder b;
    // The two local slots hold the handles of the two boxes.
    FunctionBuilder& main = b.function("main", 0, 2);
    main.pushString("box").callHost("entity2d", "create", 1).storeLocal(0);
    main.pushString("box").callHost("entity2d", "create", 1).storeLocal(1);
    // The pop drops the call's result, so the stack is empty again before the next statement.
    main.loadLocal(0).pushInt(1).callHost("entity2d", "set_solid", 2).pop();
    main.loadLocal(1).pushInt(1).callHost("entity2d", "set_solid", 2).pop();
    // Here the handle goes last, after both coordinates, unlike in set_solid above.
    main.pushFloat(28.0).pushFloat(10.0).loadLocal(1).callHost("entity2d", "set_position", 3).pop();
    // A step of zero seconds still detects and resolves contacts. With no velocity set, any
    // movement comes from the contact alone.
    main.pushFloat(0.0).callHost("entity2d", "update", 1).pop();
    main.loadLocal(0).callHost("entity2d", "poll_events", 1).ret();
    // Seen from the first box: source is the other box, and data repeats that handle as text.
    EXPECT_TRUE(
        sameValue(vm.callFunction(b.load(), "main", {}),
                  S("[{\"name\":\"collision_enter\",\"source\":4294967298,\"target\":-1,\"data\":\"4294967298\"}]")));
    // The first box started at x = 0 and was pushed to -2, away from the second one at 28.
    EXPECT_TRUE(sameValue(Call("get_pos_x", {I(4294967297)}), F(-2.0)));
    // Matches come back as one comma-separated string of handles.
    EXPECT_TRUE(sameValue(Call("find_in_rect", {F(-10), F(-10), F(50), F(50)}), S("4294967297,4294967298")));
    EXPECT_TRUE(sameValue(Call("count"), I(2)));
    EXPECT_TRUE(sameValue(Call("clear_all"), B(true)));
    EXPECT_TRUE(sameValue(Call("count"), I(0)));
}

TEST_F(Entity2DBindingTest, ModuleSwitchesAndSprites) {
    // An empty path is refused, and the name can still be registered afterwards.
    EXPECT_TRUE(sameValue(Call("register_sprite", {S("hero"), S("")}), B(false)));
    EXPECT_TRUE(sameValue(Call("register_sprite", {S("hero"), S("hero.json")}), B(true)));
    const std::int64_t h = Call("create", {S("t")}).asInt();
    EXPECT_TRUE(sameValue(Call("set_sprite", {I(h), S("hero")}), B(true)));
    EXPECT_TRUE(sameValue(Call("get_sprite", {I(h)}), S("hero")));
    EXPECT_TRUE(sameValue(Call("play_anim", {I(h), S("walk")}), B(true)));
    EXPECT_TRUE(sameValue(Call("get_anim", {I(h)}), S("walk")));
    EXPECT_TRUE(sameValue(Call("stop_anim", {I(h)}), B(true)));
    // Stopping shows up as a speed of zero; the animation name stays, as the summary at the end
    // still prints walk.
    EXPECT_EQ(At(h).animationSpeed, 0.0);
    EXPECT_TRUE(sameValue(Call("set_anim_speed", {F(-2), I(h)}), B(true)));
    // A negative speed is stored as given, not clamped to zero.
    EXPECT_EQ(At(h).animationSpeed, -2.0);

    EXPECT_TRUE(sameValue(Call("set_camera", {F(5.5), F(6.5), F(2.7)}), B(true)));
    // Zoom loses its fraction: 2.7 becomes 2, where rounding would give 3.
    EXPECT_EQ(E2::State().cameraZoom, 2);
    EXPECT_TRUE(sameValue(Call("set_paused", {I(3)}), B(true)));
    EXPECT_TRUE(sameValue(Call("is_paused"), B(true)));
    EXPECT_TRUE(sameValue(Call("set_auto_render", {I(0)}), B(true)));
    EXPECT_FALSE(E2::IsAutoRenderEnabled());
    EXPECT_TRUE(sameValue(Call("broadcast_event", {S("go"), S("")}), B(true)));
    // Empties the queue after the broadcast, so the check below does not depend on what was
    // delivered.
    EXPECT_TRUE(sameValue(Call("clear_events", {I(h)}), B(true)));
    EXPECT_TRUE(At(h).events.empty());
    EXPECT_TRUE(sameValue(Call("send_event", {I(h), S("ping"), S("1")}), B(true)));
    EXPECT_TRUE(sameValue(Call("find_by_type", {S("t")}), S(N(h))));
    EXPECT_TRUE(sameValue(Call("find_near", {F(0), F(0), F(1)}), S(N(h))));
    EXPECT_TRUE(sameValue(Call("find_near_type", {F(0), F(0), F(1), S("x")}), S("")));
    EXPECT_TRUE(sameValue(Call("find_by_tag", {S("x")}), S("")));
    // Discards the calls logged while the sprite was set up and animated, leaving just those of
    // render for the comparison.
    log->Take();
    EXPECT_TRUE(sameValue(Call("render"), B(true)));
    // The camera is set before drawing and reset after it. Its position 5.5, 6.5 arrives as 5, 6,
    // and the sprite of an entity at 0, 0 is drawn at -16, -16. An explicit render works although
    // the module is paused and auto render is off.
    EXPECT_EQ(log->Take(), (std::vector<std::string>{"setCamera(5,6,2)", "drawSprite(0,-16,-16)", "resetCamera()"}));
    EXPECT_TRUE(
        sameValue(Call("debug_summary"), S("entities=1\n#4294967297 t pos=0,0 vel=0,0 spr=hero anim=walk A--\n")));
}

TEST_F(Entity2DBindingTest, SecondAttachKeepsEntitiesAndSettings) {
    const std::int64_t h = Call("create", {S("t")}).asInt();
    ASSERT_TRUE(Call("set_camera", {F(7), F(8), F(3)}).asBool());
    ASSERT_TRUE(Call("set_paused", {I(1)}).asBool());
    ASSERT_TRUE(Call("set_auto_render", {I(0)}).asBool());
    ASSERT_TRUE(Call("register_sprite", {S("hero"), S("hero.json")}).asBool());
    ASSERT_TRUE(Call("set_sprite", {I(h), S("hero")}).asBool());

    // A new program gets a new table; its renderer group is the one used from now on.
    auto second = std::make_shared<RecordingLog>();
    Game::Scripting::HostApi next;
    BrackwenFrameWork::Entity2D::AttachHostApi(next.entity2d, RecordingGroup(second));
    // These checks call the new table directly, without a VM, and find the entity made through the
    // old one.
    EXPECT_TRUE(next.entity2d.exists(h));
    EXPECT_EQ(next.entity2d.count(), 1);
    EXPECT_TRUE(next.entity2d.is_paused());
    EXPECT_FALSE(E2::IsAutoRenderEnabled());
    EXPECT_EQ(E2::State().cameraZoom, 3);
    EXPECT_EQ(E2::State().cameraX, 7.0);
    EXPECT_EQ(next.entity2d.get_sprite(h), "hero");
    log->Take();
    next.entity2d.render();
    // The first group gets nothing after the second attach.
    EXPECT_TRUE(log->calls.empty());
    // Covers everything since the attach: no sheet was loaded and no sprite created in the second
    // group, so the sprite id obtained from the first is used as it is.
    EXPECT_EQ(second->Take(), (std::vector<std::string>{"setCamera(7,8,3)", "drawSprite(0,-16,-16)", "resetCamera()"}));
}

// Uses plain TEST, without the fixture, so it has to restore the module state itself at the end.
// Attaching fills the entity2d group and must leave the separate entity group unset, even with an
// empty renderer group.
TEST(Entity2DEntityModuleTest, TheEntityGroupStaysEmpty) {
    Game::Scripting::HostApi api;
    BrackwenFrameWork::Entity2D::AttachHostApi(api.entity2d, {});
    EXPECT_FALSE(api.entity.create);
    EXPECT_FALSE(api.entity.getPosX);
    E2::State() = E2::ModuleState{};
}

}  // namespace

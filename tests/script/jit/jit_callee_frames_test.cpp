// The frame a compiled caller makes for a compiled callee and lets go after
// the call: whatever the callee leaves in it at its Return (a share of an
// array or a struct the host holds, in a parameter's or a local's slot) is
// let go, small frames and large alike, so the host's values end with the
// counts they started with, as after the interpreter's run. And the struct
// a compiled builder returns, moved to the caller and from there into the
// field of the struct the caller builds: each node of the tree has one
// holder, as the interpreter's tree has.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bench/vm_compare_programs.h"
#include "script/jit/jit_record_helpers.h"
#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitCalleeFramesTests {
namespace {

using Bench::countedLoop;
using BrackwenScript::Script::Runtime::makeArrayObject;
using BrackwenScript::Script::Runtime::makeStructObject;
using BrackwenScript::Script::Runtime::SharedName;
using BrackwenScript::Script::Runtime::ValueKind;

// main(x, n) = loop(x, n): loop calls f(x) n times in a loop of its own and
// sums the Ints f answers, so that both compile and loop's Calls of f make
// and let go f's frame. f's frame has `locals` slots.
BytecodeProgram loopOverCallee(std::uint16_t locals, const std::function<void(FunctionBuilder&)>& body) {
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("loop").ret();
    // locals: 0 x, 1 n, 2 i, 3 sum
    FunctionBuilder& loop = b.function("loop", 2, 4);
    loop.pushInt(0).storeLocal(3);
    countedLoop(loop, "calls", 2, 0, 1, [&] { loop.loadLocal(3).loadLocal(0).call("f").addInt().storeLocal(3); });
    loop.loadLocal(3).ret();
    body(b.function("f", 1, locals));
    return b.load();
}

TEST(JitCalleeFrames, WhatTheCalleeLeavesInItsFrameIsLetGo) {
    struct Case {
        const char* name;
        std::uint16_t locals;
        // f(x), x an array of one struct {v: 3}: 3, leaving shares in its
        // frame's slots.
        std::function<void(FunctionBuilder&)> body;
    };
    const Case cases[] = {
        {"the array parameter's share", 1,
         [](FunctionBuilder& f) { f.loadLocal(0).pushInt(0).arrLoad().getField("v").ret(); }},
        {"a struct read into a local", 3,
         [](FunctionBuilder& f) {
             f.loadLocal(0).pushInt(0).arrLoad().storeLocal(1);
             f.loadLocal(1).getField("v").ret();
         }},
        {"a frame past the slots let go in line", 24,
         [](FunctionBuilder& f) {
             f.loadLocal(0).pushInt(0).arrLoad().storeLocal(20);
             f.loadLocal(20).getField("v").ret();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = loopOverCallee(c.locals, c.body);
        for (const bool jit : {false, true}) {
            SCOPED_TRACE(jit ? "JIT on" : "JIT off");
            auto record = makeStructObject(SharedName("P"));
            (void)record->fields.tryEmplace(SharedName("v"), Value::fromInt(3));
            auto array = makeArrayObject();
            array->values() = {Value::fromStruct(record)};
            const Value given = Value::fromArray(array);
            const long recordCount = record.use_count();
            const long arrayCount = array.use_count();
            const JitRun run = runProgram(program, {given, Value::fromInt(500)}, jit, registerCoreAndDebug);
            EXPECT_EQ(run.outcome, "value 2 1500");
            if (jit) {
                EXPECT_EQ(sortedNames(run.compiled), (std::vector<std::string>{"f", "loop"}));
            }
            EXPECT_EQ(record.use_count(), recordCount);
            EXPECT_EQ(array.use_count(), arrayCount);
        }
    }
}

// The holders of each node of a tree of {v, l, r} (nil below the leaves), in
// walk order, with each node's v: "v:holders".
void listHolders(const Value& node, std::string& out) {
    if (node.isNil()) return;
    const auto& record = node.asStruct();
    out += std::to_string(record->fields.find("v")->second.asInt()) + ":" + std::to_string(record.use_count()) + " ";
    listHolders(record->fields.find("l")->second, out);
    listHolders(record->fields.find("r")->second, out);
}

TEST(JitCalleeFrames, BuiltRecordsReturnedHaveOneHolderEach) {
    // mk(d) builds {v: d, l: mk(d - 1), r: mk(d - 1)} while d > 0, with the
    // fields in either order, {v: 0, l: nil, r: nil} below.
    for (const bool childrenFirst : {false, true}) {
        SCOPED_TRACE(childrenFirst ? "children set first" : "v set first");
        ProgramBuilder b;
        b.function("main", 1, 1).loadLocal(0).call("mk").ret();
        FunctionBuilder& mk = b.function("mk", 1, 1);
        mk.newStruct("N").loadLocal(0).pushInt(0).gtInt().jumpIfFalse("leaf");
        if (!childrenFirst) mk.loadLocal(0).setField("v");
        mk.loadLocal(0).pushInt(1).subInt().call("mk").setField("l");
        mk.loadLocal(0).pushInt(1).subInt().call("mk").setField("r");
        if (childrenFirst) mk.loadLocal(0).setField("v");
        mk.ret().label("leaf").pushInt(0).setField("v").pushNil().setField("l").pushNil().setField("r").ret();
        const BytecodeProgram program = b.load();
        std::string holders[2];
        for (const bool jit : {false, true}) {
            VirtualMachine vm;
            std::uint64_t calls = 0;
            if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(calls, true));
            for (int round = 0; round < 3; ++round) {
                const Value tree = vm.callFunctionRaw(program, "main", {Value::fromInt(6)});
                holders[jit].clear();
                listHolders(tree, holders[jit]);
            }
            if (jit) {
                EXPECT_GT(calls, 0u);
            }
        }
        EXPECT_EQ(holders[1], holders[0]);
        EXPECT_EQ(holders[0].find(":2"), std::string::npos) << holders[0];
    }
}

// jit_record_new makes the struct in the construction's slot: a slot that
// holds nothing takes it as it is made, and one that still holds a share of
// an earlier struct (or a record a move emptied) lets that go first.
TEST(JitCalleeFrames, ANewRecordTakesItsSlotLettingGoWhatItHeld) {
    const auto* type = BrackwenScript::Script::Runtime::internName("Row");
    auto earlier = makeStructObject(SharedName("Row"));
    Value emptied = Value::fromStruct(makeStructObject(SharedName("Row")));
    const Value moved = std::move(emptied);  // emptied: a record that owns nothing
    struct Case {
        const char* name;
        Value held;
    };
    Case cases[] = {
        {"nil", Value()},
        {"an Int", Value::fromInt(4)},
        {"a share of an earlier struct", Value::fromStruct(earlier)},
        {"a record a move emptied", std::move(emptied)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Value> frame(3);
        frame[1] = std::move(c.held);
        const long before = earlier.use_count();
        auto* made = BrackwenScript::Script::VM::jit_record_new(frame.data(), 1, type);
        ASSERT_TRUE(frame[1].is(ValueKind::Struct));
        EXPECT_EQ(frame[1].asStruct().get(), made);
        EXPECT_EQ(frame[1].asStruct().use_count(), 1);
        EXPECT_EQ(made->typeName.text(), "Row");
        EXPECT_TRUE(made->fields.empty());
        EXPECT_EQ(earlier.use_count(),
                  std::string_view(c.name) == "a share of an earlier struct" ? before - 1 : before);
        EXPECT_TRUE(frame[0].isNil() && frame[2].isNil());
    }
    EXPECT_EQ(earlier.use_count(), 1);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitCalleeFramesTests

// str.len, str.concat and str.fromInt run by the plain run loop on its
// operand stack must be indistinguishable from the host calls the
// instrumented body makes: results, what the arguments hold afterwards,
// error texts, offsets and call stacks; and a text that any other value
// holds never changes.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/host_function_ids.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/in_place_calls.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::VM::VirtualMachine;
namespace VM = BrackwenScript::Script::VM;

std::string exactString(const Value& v) {
    std::string out = std::to_string(static_cast<int>(v.kind())) + ":";
    if (v.is(ValueKind::String) && !v.hasNullReference()) {
        // Embedded zero bytes and the exact length count.
        const std::string& t = v.asString();
        return out + "\"" + std::string(t.data(), t.size()) + "\"#" + std::to_string(t.size());
    }
    return out + text(v);
}

// Both bodies, values shown exactly.
struct InPlaceAndHosted : PlainAndInstrumented {
    InPlaceAndHosted() : PlainAndInstrumented(exactString) {}
};

FunctionBuilder& callStr(FunctionBuilder& f, const char* name, std::uint32_t argCount) {
    const auto id = VM::findHostFunctionId("str", name);
    return f.callHostId(id->moduleId, id->fnId, argCount);
}

struct StringFunction {
    const char* name;
    std::uint32_t argCount;
};
constexpr StringFunction kStringFunctions[] = {{"len", 1}, {"concat", 2}, {"fromInt", 1}};

// main(a, b) calls inner, which calls the function with its arguments (each
// one directly or through a Ref, by `refs`) and returns the result.
BytecodeProgram stringProgram(const StringFunction& function, unsigned refs) {
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
    FunctionBuilder& inner = b.function("inner", 2, 2);
    for (std::uint32_t i = 0; i < function.argCount; ++i) {
        if ((refs >> i) & 1u) {
            inner.refLocal(i);
        } else {
            inner.loadLocal(i);
        }
    }
    callStr(inner, function.name, function.argCount).ret();
    return b.load();
}

TEST(StringCallsInPlace, BehaveAsTheLibraryFunctions) {
    const std::function<Value()> values[] = {
        [] { return S("abc"); },
        [] { return S(""); },
        [] { return S(std::string("a\0b", 3)); },
        [] { return S(std::string(40, 'x')); },
        [] { return EmptyRefOf(S("gone")); },
        [] { return I(0); },
        [] { return I(-1); },
        [] { return I(std::numeric_limits<std::int64_t>::max()); },
        [] { return I(std::numeric_limits<std::int64_t>::min()); },
        [] { return F(1.5); },
        [] { return B(true); },
        [] { return Nil(); },
        [] { return Arr({S("a")}); },
    };
    InPlaceAndHosted both;
    for (const StringFunction& function : kStringFunctions) {
        for (const unsigned refs : {0u, 1u, 2u}) {
            if (refs == 2u && function.argCount < 2) continue;
            const BytecodeProgram program = stringProgram(function, refs);
            for (const auto& first : values) {
                for (const auto& second : values) {
                    SCOPED_TRACE(std::string(function.name) + " refs " + std::to_string(refs) + " of " +
                                 exactString(first()) + ", " + exactString(second()));
                    both.expectSame(program, [&] { return std::vector<Value>{first(), second()}; });
                }
            }
        }
    }
}

// Concatenations whose texts are held elsewhere too (a local, a constant, an
// array element, the other operand) leave those texts as they were, in a
// loop so that a constant changed on the first pass would show on the second;
// fresh texts (str.fromInt's results) may be taken, with the same result.
TEST(StringCallsInPlace, SharedTextsAreLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(FunctionBuilder&)> build;  // locals: 0 s, 1 arr, 2 t, 3 i; leaves one value
        const char* expected;
    };
    const Case cases[] = {
        {"left held by a local", [](FunctionBuilder& f) { f.loadLocal(0).pushString("+"); }, "s+|s+|s"},
        {"right held by a local", [](FunctionBuilder& f) { f.pushString("+").loadLocal(0); }, "+s|+s|s"},
        {"left fresh, right held by a local",
         [](FunctionBuilder& f) {
             f.loadLocal(3);
             callStr(f, "fromInt", 1).loadLocal(0);
         },
         "0s|1s|s"},
        {"left held by a constant, right fresh",
         [](FunctionBuilder& f) {
             f.pushString("item").loadLocal(3);
             callStr(f, "fromInt", 1);
         },
         "item0|item1|s"},
        {"one fresh text on both sides",
         [](FunctionBuilder& f) {
             f.loadLocal(3);
             callStr(f, "fromInt", 1).dup();
         },
         "00|11|s"},
        {"left an array's element", [](FunctionBuilder& f) { f.loadLocal(1).pushInt(0).arrLoad().loadLocal(0); },
         "es|es|s|e"},
        {"the local taking the sum holds the left text", [](FunctionBuilder& f) { f.loadLocal(2).loadLocal(0); },
         "ts|tss|s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // t = "t"; for i in 0..1: t2 = concat(...); out = out + t2 + "|";
        // then out + s (+ "|" + arr[0] for the array case).
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 2, 5);  // 0 s, 1 arr, 2 t, 3 i, 4 out
        f.pushString("t").storeLocal(2).pushString("").storeLocal(4).pushInt(0).storeLocal(3);
        f.label("loop").loadLocal(3).pushInt(2).ltInt().jumpIfFalse("done");
        c.build(f);
        callStr(f, "concat", 2).storeLocal(2);
        f.loadLocal(4).loadLocal(2).add().pushString("|").add().storeLocal(4);
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("loop");
        f.label("done").loadLocal(4).loadLocal(0).add();
        if (std::string(c.name) == "left an array's element") {
            f.pushString("|").add().loadLocal(1).pushInt(0).arrLoad().add();
        }
        f.ret();
        const BytecodeProgram program = b.load();
        InPlaceAndHosted both;
        const std::string got = both.expectSame(program, [] { return std::vector<Value>{S("s"), Arr({S("e")})}; });
        EXPECT_EQ(got.substr(0, got.find(" | ")), "returned " + exactString(S(c.expected)));
    }
}

// Only the library's own function runs in place: a host's function under the
// same ids, a missing one, and a call with another argument count take the
// host call.
TEST(StringCallsInPlace, OnlyTheLibrarysFunctionRunsInPlace) {
    const auto id = VM::findHostFunctionId("str", "len");
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).callHostId(id->moduleId, id->fnId, 1).ret();
    const BytecodeProgram program = b.load();

    VirtualMachine hosted;
    ASSERT_TRUE(hosted.registerHostModuleFunction("str", "len", 1, [](const Args&) { return I(42); }));
    EXPECT_EQ(hosted.callFunction(program, "main", {S("abc")}).asInt(), 42);

    VirtualMachine bare;
    EXPECT_EQ(inPlaceCallOutcome(bare, program, {S("abc")}, exactString),
              "error unknown host module id call: moduleId=" + std::to_string(id->moduleId) +
                  ", fnId=" + std::to_string(id->fnId) + " at " + std::to_string(program.functions[0].entry + 5) +
                  " / main@" + std::to_string(program.functions[0].entry + 18) + " | 4:\"abc\"#3");

    for (const StringFunction& function : kStringFunctions) {
        SCOPED_TRACE(function.name);
        const auto other = VM::findHostFunctionId("str", function.name);
        ProgramBuilder wrongCount;
        FunctionBuilder& f = wrongCount.function("main", 2, 2);
        f.loadLocal(0).loadLocal(1).loadLocal(0).callHostId(other->moduleId, other->fnId, function.argCount + 1);
        f.ret();
        InPlaceAndHosted both;
        both.expectSame(wrongCount.load(), [] { return std::vector<Value>{S("ab"), I(3)}; });
    }
}

}  // namespace

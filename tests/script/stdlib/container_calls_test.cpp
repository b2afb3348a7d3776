// The library's container functions run by the plain run loop on its operand
// stack must be indistinguishable from the host calls the instrumented body
// makes: results, what the containers hold afterwards (in iteration order),
// error texts, offsets and call stacks.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/code_proof.h"
#include "script/vm/dict_key.h"
#include "script/vm/fused_code.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/in_place_calls.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// A value with what its containers hold, in iteration order.
std::string contentsOf(const Value& v) {
    std::string out = std::to_string(static_cast<int>(v.kind())) + ":" + text(v);
    if (v.is(ValueKind::Dict) && !v.hasNullReference()) {
        out += "{";
        for (const auto& entry : v.asDict()->map) {
            out += text(Runtime::dictKeyToValue(entry.first)) + "=" + contentsOf(entry.second) + ",";
        }
        out += "}";
    } else if (v.is(ValueKind::Set) && !v.hasNullReference()) {
        out += "{";
        for (const auto& key : v.asSet()->set) out += text(Runtime::dictKeyToValue(key)) + ",";
        out += "}";
    } else if (v.is(ValueKind::Array) && !v.hasNullReference()) {
        out += "[";
        for (const Value& element : v.asArray()->values()) out += contentsOf(element) + ",";
        out += "]";
    }
    return out;
}

// Both bodies, containers shown with what they hold.
struct BothBodies : PlainAndInstrumented {
    BothBodies() : PlainAndInstrumented(contentsOf) {}
};

Value InPlaceDictOf(std::initializer_list<std::pair<Value, Value>> entries) {
    auto dict = Runtime::makeDictObject();
    for (const auto& [key, value] : entries)
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(key)).first->second = value;
    return Value::fromDict(std::move(dict));
}

Value InPlaceSetOf(std::initializer_list<Value> keys) {
    auto set = std::make_shared<Runtime::SetObject>();
    Runtime::initKeySet(set->set);
    for (const Value& key : keys) Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(key));
    return Value::fromSet(std::move(set));
}

struct ContainerFunction {
    const char* name;
    std::uint32_t argCount;
};
constexpr ContainerFunction kFunctions[] = {
    {"arrayGet", 2},     {"arraySet", 3},    {"dictGet", 2},  {"dictSet", 3},
    {"dictContains", 2}, {"setContains", 2}, {"indexGet", 2}, {"indexSet", 3},
};

// main(container, key, value) calls inner, which calls the function by its
// dense id with its arguments (each one directly or through a Ref, by
// `refs`) and returns the result.
BytecodeProgram containerProgram(const ContainerFunction& function, unsigned refs, std::uint32_t& callAt) {
    ProgramBuilder b;
    b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("inner").ret();
    FunctionBuilder& inner = b.function("inner", 3, 3);
    for (std::uint32_t i = 0; i < function.argCount; ++i) {
        if ((refs >> i) & 1u) {
            inner.refLocal(i);
        } else {
            inner.loadLocal(i);
        }
    }
    const auto id = VM::findHostFunctionId("core", function.name);
    inner.label("call").callHostId(id->moduleId, id->fnId, function.argCount).ret();
    callAt = b.addressOf("inner", "call");
    return b.load();
}

TEST(ContainerCallsInPlace, BehaveAsTheLibraryFunctions) {
    const std::function<Value()> containers[] = {
        [] {
            return InPlaceDictOf({{I(1), S("one")}, {S("k"), I(2)}, {B(true), I(3)}, {Nil(), I(4)}});
        },
        [] {
            return InPlaceSetOf({I(1), S("k"), B(false)});
        },
        [] {
            return Arr({I(10), S("x"), I(30)});
        },
        [] { return EmptyRefOf(Arr({})); },
        [] { return EmptyRefOf(InPlaceDictOf({})); },
        [] { return EmptyRefOf(InPlaceSetOf({})); },
        [] { return I(7); },
        [] { return Nil(); },
    };
    const std::function<Value()> keys[] = {
        [] { return I(1); },  [] { return I(-1); },  [] { return I(3); },
        [] { return I(99); }, [] { return S("k"); }, [] { return B(true); },
        [] { return Nil(); }, [] { return F(1.5); }, [] { return Arr({}); },
    };
    BothBodies both;
    for (const ContainerFunction& function : kFunctions) {
        // Directly, the container through a Ref, the key through a Ref, the
        // value through a Ref.
        for (const unsigned refs : {0u, 1u, 2u, 4u}) {
            if (refs == 4u && function.argCount < 3) continue;
            std::uint32_t callAt = 0;
            const BytecodeProgram program = containerProgram(function, refs, callAt);
            ASSERT_TRUE(VM::codeProofHolds(program));
            EXPECT_GE(program.proof.runCode[callAt], VM::kFirstContainerCallByte) << function.name;
            for (const auto& container : containers) {
                for (const auto& key : keys) {
                    SCOPED_TRACE(std::string(function.name) + " refs " + std::to_string(refs) + " of " +
                                 contentsOf(container()) + ", " + contentsOf(key()));
                    both.expectSame(program, [&] { return std::vector<Value>{container(), key(), S("new")}; });
                }
            }
        }
    }
}

// Only the library's own function runs in place: a host's function under the
// same name and ids, a missing one, and a call with another argument count
// take the host call.
TEST(ContainerCallsInPlace, OnlyTheLibrarysFunctionRunsInPlace) {
    const auto id = VM::findHostFunctionId("core", "dictGet");
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).callHostId(id->moduleId, id->fnId, 2).ret();
    const BytecodeProgram program = b.load();
    const std::vector<Value> args = {InPlaceDictOf({{I(1), I(2)}}), I(1)};

    VirtualMachine hosted;
    ASSERT_TRUE(hosted.registerHostModuleFunction("core", "dictGet", 2, [](const Args&) { return I(42); }));
    EXPECT_EQ(hosted.callFunction(program, "main", args).asInt(), 42);

    VirtualMachine bare;
    try {
        bare.callFunction(program, "main", args);
        ADD_FAILURE() << "returned";
    } catch (const VMError& e) {
        EXPECT_EQ(e.message, "unknown host module id call: moduleId=" + std::to_string(id->moduleId) +
                                 ", fnId=" + std::to_string(id->fnId));
        EXPECT_EQ(e.ip, program.functions[0].entry + 10);
    }

    ProgramBuilder wrongCount;
    wrongCount.function("main", 2, 2)
        .loadLocal(0)
        .loadLocal(1)
        .loadLocal(1)
        .callHostId(id->moduleId, id->fnId, 3)
        .ret();
    const BytecodeProgram three = wrongCount.load();
    EXPECT_EQ(three.proof.runCode, three.code);
    BothBodies both;
    both.expectSame(three, [&] { return args; });
}

// The run loop asks once per run which library functions its slots hold:
// the library registered by a host call while the program runs is reached
// by the gets after it all the same, as is a host's function bound there.
TEST(ContainerCallsInPlace, SlotsBoundWhileTheProgramRuns) {
    const auto get = VM::findHostFunctionId("core", "dictGet");
    const auto sqrt = VM::findHostFunctionId("math", "sqrt");
    ProgramBuilder b;
    // main(d, k): bind(); d[k] + int(sqrt(16.0)).
    b.function("main", 2, 2)
        .callHost("t", "bind", 0)
        .pop()
        .loadLocal(0)
        .loadLocal(1)
        .callHostId(get->moduleId, get->fnId, 2)
        .pushFloat(16.0)
        .callHostId(sqrt->moduleId, sqrt->fnId, 1)
        .toInt()
        .addInt()
        .ret();
    const BytecodeProgram program = b.load();
    ASSERT_TRUE(VM::codeProofHolds(program));
    ASSERT_NE(program.proof.runCode, program.code);
    const std::vector<Value> args = {InPlaceDictOf({{I(1), I(2)}}), I(1)};
    struct Case {
        std::string_view name;
        bool library;
        std::int64_t want;
    };
    for (const Case& c : {Case{"the library", true, 6}, Case{"a host's functions", false, 42 + 9}}) {
        SCOPED_TRACE(c.name);
        VirtualMachine vm;
        ASSERT_TRUE(vm.registerHostModuleFunctionWithVm("t", "bind", 0, [&](VirtualMachine& m, const Args&) {
            if (c.library) {
                EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(m));
            } else {
                EXPECT_TRUE(m.registerHostModuleFunction("core", "dictGet", 2, [](const Args&) { return I(42); }));
                EXPECT_TRUE(
                    m.registerHostModuleFunction("math", "sqrt", 1, [](const Args&) { return Value::fromFloat(9.0); }));
            }
            return Value();
        }));
        EXPECT_EQ(vm.callFunction(program, "main", args).asInt(), c.want);
    }
}

// A table filled and read in place iterates in the order the host calls give
// it: the dictionary benchmark's program (inserts then lookups, Int and
// String keys) and a mix of set, overwrite and membership in a loop.
TEST(ContainerCallsInPlace, TablesFilledInPlaceKeepTheirOrder) {
    for (const bool stringKeys : {false, true}) {
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 2, 4);  // 0 n, 1 d, 2 i, 3 sum
        const auto call = [&](const char* name, std::uint32_t n) {
            const auto id = VM::findHostFunctionId("core", name);
            f.callHostId(id->moduleId, id->fnId, n);
        };
        const auto key = [&] {
            if (stringKeys) {
                f.pushString("k").loadLocal(2).pushInt(3).mulInt().toString().add();
            } else {
                f.loadLocal(2).pushInt(7919).mulInt();
            }
        };
        f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(2).label("put").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse(
            "get");
        f.loadLocal(1);
        key();
        f.loadLocal(2);
        call("indexSet", 3);
        f.pop().loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("put");
        f.label("get").pushInt(0).storeLocal(2).label("loop").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("end");
        f.loadLocal(3).loadLocal(1);
        key();
        call("dictGet", 2);
        f.addInt().storeLocal(3).loadLocal(1).loadLocal(2);
        call("dictContains", 2);
        f.pop().loadLocal(2).pushInt(2).addInt().storeLocal(2).jump("loop");
        f.label("end").loadLocal(3).ret();
        const BytecodeProgram program = b.load();
        BothBodies both;
        both.expectSame(program, [] { return std::vector<Value>{I(200), InPlaceDictOf({{I(5), I(1)}})}; });
    }
}

}  // namespace

// A loop without calls reads nothing from the function's stack frame: the
// values it reads stay in registers also where calls before it (the
// helpers that fetch Array parameters at the entry, a helper called in an
// earlier loop) sent them to memory. The register allocator gives a loop
// the assignment of its first way in, so without care such a value would be
// loaded from its spill slot every round. The reads the way in makes for
// that are gone from the allocated code, and loops nested in loops answer
// as interpreted.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bench/vm_bench_programs.h"
#include "script/jit/jit_codegen.h"
#include "script/jit/jit_request.h"
#include "tests/script/jit/jit_loop_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitLoopRegistersTests {
namespace {

namespace x86 = asmjit::x86;
using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;

// for (i = 0; i < n; ++i) body, in local i.
void countTo(FunctionBuilder& f, const std::string& name, std::uint32_t i, std::uint32_t n,
             const std::function<void()>& body) {
    f.pushInt(0).storeLocal(i).label(name).loadLocal(i).loadLocal(n).ltInt().jumpIfFalse(name + "End");
    body();
    f.loadLocal(i).pushInt(1).addInt().storeLocal(i).jump(name).label(name + "End");
}

// f(a, n, scale) over an array a of n Floats: the remainder of a[0] by 7.0
// (a helper call) when withCall, then the loop the test reads, which sums
// a[i] * scale + 1.5 and calls nothing.
BytecodeProgram sums(bool withCall) {
    ProgramBuilder b;
    // locals: 0 a, 1 n, 2 scale, 3 i, 4 s
    FunctionBuilder& f = b.function("f", 3, 5);
    f.pushFloat(0.0).storeLocal(4);
    if (withCall) f.loadLocal(0).pushInt(0).arrLoad().pushFloat(7.0).mod().storeLocal(4);
    countTo(f, "sum", 3, 1, [&] {
        f.loadLocal(4).loadLocal(0).loadLocal(3).arrLoad().loadLocal(2).mul().pushFloat(1.5).add().add().storeLocal(4);
    });
    f.loadLocal(4).ret();
    return b.load();
}

// f (function 0) compiled for the arguments as the backend compiles it:
// registers allocated, the reads on the ways into its loops dropped.
struct AllocatedFunction {
    JitDispatchTable table;
    asmjit::CodeHolder holder;
    std::unique_ptr<x86::Compiler> cc;
    bool translated = false;

    AllocatedFunction(const BytecodeProgram& program, const std::vector<Value>& arguments,
                      const BrackwenScript::Script::VM::HostRegistry* host = nullptr) {
        holder.init(asmjit::Environment::host());
        cc = std::make_unique<x86::Compiler>(&holder);
        JitRequest request{.program = program,
                           .functionIndex = 0,
                           .table = table,
                           .hostRegistry = host,
                           .arguments = arguments.data(),
                           .argumentCount = arguments.size(),
                           .compiler = cc.get()};
        translated = translateFunction(request) && cc->runPasses() == asmjit::kErrorOk;
        if (translated) dropHeldReads(request);
    }
};

TEST(JitLoopRegisters, ALoopWithoutCallsReadsNoSpillSlot) {
    struct Case {
        std::string_view name;
        bool withCall;
    };
    const Case cases[] = {
        {"after the fetch of the array parameter", false},
        {"after a helper call", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = sums(c.withCall);
        const std::vector<Value> arguments = {Value::fromArray(Bench::floatArray(8, 1.25)), Value::fromInt(8),
                                              Value::fromFloat(2.0)};
        AllocatedFunction code(program, arguments);
        ASSERT_TRUE(code.translated);
        x86::Compiler& cc = *code.cc;
        const std::vector<const asmjit::InstNode*> loop = lastLoop(cc);
        ASSERT_FALSE(loop.empty()) << "no aligned loop body found";
        bool readsMemory = false;
        for (const asmjit::InstNode* inst : loop) {
            for (std::uint32_t i = 0; i < inst->opCount(); ++i) {
                const asmjit::Operand& op = inst->op(i);
                if (op.isMem() && op.as<x86::Mem>().hasBaseReg() && op.as<x86::Mem>().baseId() == x86::Gp::kIdSp) {
                    ADD_FAILURE() << "instruction " << inst->id() << " reads the stack frame";
                }
                if (op.isMem()) readsMemory = true;
            }
        }
        // The elements themselves are read from memory, so the walk saw the
        // loop's body.
        EXPECT_TRUE(readsMemory);
    }
}

// z = z * z + c over an 8 by 8 grid of [-2, 1) x [-1.5, 1.5), at most 20
// rounds a point: Float loops two deep, whose ways in hold Float locals and
// constants. f's locals: 0 y, 1 x, 2 k, 3 zr, 4 zi, 5 cr, 6 ci, 7 zr * zr,
// 8 zi * zi, 9 the rounds of all points.
void escapeRounds(FunctionBuilder& f) {
    f.pushInt(0).storeLocal(9);
    loop(f, "y", 0, 8, [&] {
        f.loadLocal(0).toFloat().pushFloat(3.0).mul().pushFloat(8.0).div().pushFloat(1.5).sub().storeLocal(6);
        loop(f, "x", 1, 8, [&] {
            f.loadLocal(1).toFloat().pushFloat(3.0).mul().pushFloat(8.0).div().pushFloat(2.0).sub().storeLocal(5);
            f.pushFloat(0.0).storeLocal(3).pushFloat(0.0).storeLocal(4);
            loop(f, "k", 2, 20, [&] {
                f.loadLocal(3).loadLocal(3).mul().storeLocal(7).loadLocal(4).loadLocal(4).mul().storeLocal(8);
                f.loadLocal(7).loadLocal(8).add().pushFloat(4.0).gt().jumpIfTrue("kEnd");
                f.pushFloat(2.0).loadLocal(3).mul().loadLocal(4).mul().loadLocal(6).add().storeLocal(4);
                f.loadLocal(7).loadLocal(8).sub().loadLocal(5).add().storeLocal(3);
            });
            f.loadLocal(9).loadLocal(2).addInt().storeLocal(9);
        });
    });
    f.loadLocal(9).ret();
}

TEST(JitLoopRegisters, TheWaysIntoLoopsKeepNoReadsOfTheirOwn) {
    ProgramBuilder b;
    escapeRounds(b.function("f", 0, 10));
    const BytecodeProgram program = b.load();
    JitDispatchTable table;
    asmjit::CodeHolder holder;
    holder.init(asmjit::Environment::host());
    x86::Compiler cc(&holder);
    JitRequest request{.program = program, .functionIndex = 0, .table = table, .compiler = &cc};
    ASSERT_TRUE(translateFunction(request));
    ASSERT_EQ(cc.runPasses(), asmjit::kErrorOk);
    // A read of a register by itself, which the function's own work never
    // makes: its comparisons take two values, its tests a Bool it has none of.
    const auto selfReads = [&] {
        std::size_t n = 0;
        for (const asmjit::BaseNode* at = cc.firstNode(); at != nullptr; at = at->next()) {
            if (!at->isInst()) continue;
            const auto* inst = at->as<asmjit::InstNode>();
            const bool reads = inst->id() == x86::Inst::kIdTest || inst->id() == x86::Inst::kIdUcomisd;
            if (reads && inst->opCount() == 2 && inst->op(0).isReg() && inst->op(0) == inst->op(1)) ++n;
        }
        return n;
    };
    // Three ways in: the y, x and k loops' (so the check sees them first).
    ASSERT_GE(selfReads(), 3u);
    dropHeldReads(request);
    EXPECT_EQ(selfReads(), 0u);
    EXPECT_TRUE(request.heldReads.empty());
}

TEST(JitLoopRegisters, LoopsInLoopsAnswerAsInterpreted) {
    const std::vector<JitTableCase> cases = {
        {"escape-time rounds: Float locals and constants held on three ways in",
         mainReturnsF(10, escapeRounds),
         "value 2 472",
         {"f"}},
        {"a Float loop in an Int loop after a helper call (Float remainder)",
         mainReturnsF(3,
                      [](FunctionBuilder& f) {
                          // locals: 0 i, 1 j, 2 s
                          f.pushFloat(10.0).pushFloat(7.0).mod().storeLocal(2);
                          loop(f, "i", 0, 6, [&] {
                              loop(f, "j", 1, 5, [&] {
                                  f.loadLocal(2).pushFloat(0.5).mul();
                                  f.loadLocal(0).toFloat().pushFloat(1.25).mul().add().storeLocal(2);
                              });
                          });
                          f.loadLocal(2).ret();
                      }),
         "value 3 12.4194",
         {"f"}},
        {"calls in the inner loop: the call levels held on each way in",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             // h(n): 0 + 1 + ... + n - 1, a loop of its own so that it is called.
             FunctionBuilder& h = b.function("h", 1, 3);
             h.pushInt(0).storeLocal(2).pushInt(0).storeLocal(1).label("h").loadLocal(1).loadLocal(0).ltInt();
             h.jumpIfFalse("hEnd").loadLocal(2).loadLocal(1).addInt().storeLocal(2);
             h.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("h").label("hEnd").loadLocal(2).ret();
             // locals: 0 i, 1 j, 2 total
             FunctionBuilder& f = b.function("f", 0, 3);
             f.pushInt(0).storeLocal(2);
             loop(f, "i", 0, 5, [&] {
                 loop(f, "j", 1, 4,
                      [&] { f.loadLocal(2).loadLocal(0).loadLocal(1).addInt().call("h").addInt().storeLocal(2); });
             });
             f.loadLocal(2).ret();
         },
         "value 2 120",
         {"f", "h"}},
    };
    checkJitCases(cases);
}

// ---- arrays held through loops

// An array of n Ints 0, 1, ..., n - 1.
Value intArray(std::int64_t n) {
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    for (std::int64_t i = 0; i < n; ++i) array->values().push_back(Value::fromInt(i));
    return Value::fromArray(array);
}

// The element accesses of a loop that reads the array's storage through the
// array itself: each adds the storage's start to the index's offset
// (`add reg, [array]`), where an access through the storage held on the way
// in adds nothing from memory.
std::size_t storageReads(const std::vector<const asmjit::InstNode*>& loop) {
    std::size_t n = 0;
    for (const asmjit::InstNode* inst : loop) {
        if (inst->id() != x86::Inst::kIdAdd || inst->opCount() != 2 || !inst->op(1).isMem()) continue;
        const x86::Mem& m = inst->op(1).as<x86::Mem>();
        if (!m.hasBaseReg() || m.baseId() != x86::Gp::kIdSp) ++n;
    }
    return n;
}

TEST(JitLoopRegisters, ArraysAreReadOnceOnTheWayIntoLoopsThatCannotChangeThem) {
    // f(a, n): a given array of Ints; locals 2 i, 3 s, 4 b (built), 5 j.
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;  // ends with the loop the test reads
        bool held;
    };
    const auto sumA = [](FunctionBuilder& f) {
        f.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().addInt().storeLocal(3);
    };
    const std::vector<Case> cases = {
        {"an array given, read", [&](FunctionBuilder& f) { countTo(f, "l", 2, 1, [&] { sumA(f); }); }, true},
        {"an array given, read and written",
         [&](FunctionBuilder& f) {
             countTo(f, "l", 2, 1, [&] {
                 f.loadLocal(0).loadLocal(2).loadLocal(0).loadLocal(2).arrLoad().pushInt(3).mulInt().arrStore().pop();
             });
         },
         true},
        {"an array built and filled before the loop",
         [&](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(4);
             countTo(f, "fill", 2, 1, [&] { core(f.loadLocal(4).loadLocal(2), "arrayPush", 2).pop(); });
             countTo(f, "l", 2, 1, [&] { f.loadLocal(3).loadLocal(4).loadLocal(2).arrLoad().addInt().storeLocal(3); });
         },
         true},
        {"a loop in a loop that pushes: the inner loop holds the array it reads",
         [&](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(4);
             countTo(f, "outer", 5, 1, [&] {
                 core(f.loadLocal(4).loadLocal(5), "arrayPush", 2).pop();
                 countTo(f, "l", 2, 5,
                         [&] { f.loadLocal(3).loadLocal(4).loadLocal(2).arrLoad().addInt().storeLocal(3); });
             });
         },
         true},
        {"a push in the loop, onto another local's array",
         [&](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(4);
             countTo(f, "l", 2, 1, [&] {
                 core(f.loadLocal(4).loadLocal(2), "arrayPush", 2).pop();
                 sumA(f);
             });
         },
         false},
        {"a store into the array's local",
         [&](FunctionBuilder& f) {
             countTo(f, "l", 2, 1, [&] {
                 sumA(f);
                 f.loadLocal(0).storeLocal(0);
             });
         },
         false},
        {"a call handed the array",
         [&](FunctionBuilder& f) {
             countTo(f, "l", 2, 1, [&] {
                 sumA(f);
                 f.loadLocal(1).pushInt(100).gtInt().jumpIfFalse("on");
                 f.loadLocal(3).loadLocal(0).pushInt(0).call("f").addInt().storeLocal(3).label("on");
             });
         },
         false},
    };
    BrackwenScript::Script::VM::VirtualMachine vm;
    registerCoreAndDebug(vm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("f", 2, 6);
        f.pushInt(0).storeLocal(3);
        c.body(f);
        f.loadLocal(3).ret();
        const BytecodeProgram program = b.load();
        const std::vector<Value> arguments = {intArray(8), Value::fromInt(8)};
        AllocatedFunction code(program, arguments, &vm.hostRegistry);
        ASSERT_TRUE(code.translated);
        x86::Compiler& cc = *code.cc;
        const std::vector<const asmjit::InstNode*> loop = lastLoop(cc);
        ASSERT_FALSE(loop.empty()) << "no aligned loop body found";
        if (c.held) {
            EXPECT_EQ(storageReads(loop), 0u);
        } else {
            EXPECT_GT(storageReads(loop), 0u);
        }
    }
}

// An Int array b of 4 elements (0, 10, 20, 30) built in f's local 1 before
// the body; locals 0 i, 1 b, 2 s, 3 c (another local), 4 j.
std::function<void(ProgramBuilder&)> withArray(std::function<void(FunctionBuilder&)> body) {
    return mainReturnsF(5, [body = std::move(body)](FunctionBuilder& f) {
        core(f, "newArray", 0).storeLocal(1);
        loop(f, "fill", 0, 4, [&] { core(f.loadLocal(1).loadLocal(0).pushInt(10).mulInt(), "arrayPush", 2).pop(); });
        f.pushInt(0).storeLocal(2);
        body(f);
        f.loadLocal(2).ret();
    });
}

TEST(JitLoopRegisters, HeldArraysAnswerAndFailAsInterpreted) {
    const std::vector<JitTableCase> cases = {
        {"reads past the end fail at the read, in the round the interpreter fails",
         withArray([](FunctionBuilder& f) {
             loop(f, "l", 0, 6, [&] {
                 f.loadLocal(2).loadLocal(1).loadLocal(0).label("fail").arrLoad().addInt().storeLocal(2);
                 f.loadLocal(2).callHostId(kDebugModule, kPrintId, 1).pop();
             });
         }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a write at -1 fails at the write",
         withArray([](FunctionBuilder& f) {
             loop(f, "l", 0, 4, [&] {
                 f.loadLocal(1).loadLocal(0).pushInt(1).subInt().pushInt(3);
                 f.label("fail").arrStore().pop();
             });
         }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        {"writes and reads between pushes, which move the storage",
         withArray([](FunctionBuilder& f) {
             loop(f, "l", 0, 40, [&] {
                 core(f.loadLocal(1).loadLocal(0), "arrayPush", 2).pop();
                 f.loadLocal(1).pushInt(1).loadLocal(1).pushInt(1).arrLoad().pushInt(1).addInt().arrStore().pop();
                 f.loadLocal(2).loadLocal(1).loadLocal(0).pushInt(4).addInt().arrLoad().addInt().storeLocal(2);
             });
             f.loadLocal(2).loadLocal(1).pushInt(1).arrLoad().addInt().storeLocal(2);
         }),
         "value 2 830",
         {"f"}},
        {"an inner loop after the outer loop's push reads the moved storage",
         withArray([](FunctionBuilder& f) {
             loop(f, "outer", 4, 30, [&] {
                 core(f.loadLocal(1).loadLocal(4), "arrayPush", 2).pop();
                 f.pushInt(0).storeLocal(0).label("inner").loadLocal(0).loadLocal(1);
                 core(f, "arrayCount", 1).ltInt().jumpIfFalse("innerEnd");
                 f.loadLocal(1).loadLocal(0).loadLocal(1).loadLocal(0).arrLoad().pushInt(1).addInt().arrStore().pop();
                 f.loadLocal(2).loadLocal(1).loadLocal(0).arrLoad().addInt().storeLocal(2);
                 f.loadLocal(0).pushInt(1).addInt().storeLocal(0).jump("inner").label("innerEnd");
             });
         }),
         "value 2 ",
         {"f"}},
        {"an inner loop reads the keys a snapshot in the outer loop stored over the array",
         withArray([](FunctionBuilder& f) {
             newDict(f, 3);
             loop(f, "outer", 4, 3, [&] {
                 f.loadLocal(3).loadLocal(4).pushInt(100).addInt().loadLocal(4);
                 core(f, "dictSet", 3).pop();
                 f.loadLocal(3);
                 core(f, "dictKeysSnapshot", 1).storeLocal(1);
                 f.pushInt(0).storeLocal(0).label("inner").loadLocal(0).loadLocal(1);
                 core(f, "arrayCount", 1).ltInt().jumpIfFalse("innerEnd");
                 f.loadLocal(2).loadLocal(1).loadLocal(0).arrLoad().addInt().storeLocal(2);
                 f.loadLocal(0).pushInt(1).addInt().storeLocal(0).jump("inner").label("innerEnd");
             });
         }),
         "value 2 604",
         {"f"}},
        {"an inner loop reads the empty array the outer loop stored over the array",
         withArray([](FunctionBuilder& f) {
             loop(f, "outer", 4, 2, [&] {
                 core(f, "newArray", 0).storeLocal(1);
                 f.pushInt(0).storeLocal(0).label("inner").loadLocal(0).loadLocal(1);
                 core(f, "arrayCount", 1).ltInt().jumpIfFalse("innerEnd");
                 f.loadLocal(2).loadLocal(1).loadLocal(0).arrLoad().addInt().storeLocal(2);
                 f.loadLocal(0).pushInt(1).addInt().storeLocal(0).jump("inner").label("innerEnd");
             });
             f.loadLocal(2).loadLocal(1);
             core(f, "arrayCount", 1).addInt().storeLocal(2);
         }),
         "value 2 0",
         {"f"}},
        {"a callee writes the elements of the array it is handed",
         [](ProgramBuilder& b) {
             // f's first run decides bump's fate; the second is compiled.
             b.function("main", 0, 0).call("f").pop().call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 5);
             core(f, "newArray", 0).storeLocal(1);
             loop(f, "fill", 0, 4,
                  [&] { core(f.loadLocal(1).loadLocal(0).pushInt(10).mulInt(), "arrayPush", 2).pop(); });
             f.pushInt(0).storeLocal(2);
             loop(f, "l", 0, 4, [&] {
                 f.loadLocal(1).loadLocal(0).call("bump").pop();
                 f.loadLocal(2).loadLocal(1).loadLocal(0).arrLoad().addInt().storeLocal(2);
             });
             f.loadLocal(2).ret();
             // bump(a, i): a[i] = a[i] + 5
             b.function("bump", 2, 2)
                 .loadLocal(0)
                 .loadLocal(1)
                 .loadLocal(0)
                 .loadLocal(1)
                 .arrLoad()
                 .pushInt(5)
                 .addInt()
                 .arrStore()
                 .pop()
                 .pushNil()
                 .ret();
         },
         "value 2 80",
         {"f", "bump"}},
    };
    checkJitCases(cases);
}

// ---- elements carried from one round to the next

// for (counter = from; counter < limit (counter > limit for a negative
// step); counter += step) body, the step the last thing of each round.
void stepLoop(FunctionBuilder& f, const std::string& name, std::uint32_t counter, std::int64_t from, std::int64_t limit,
              std::int64_t step, const std::function<void()>& body) {
    f.pushInt(from).storeLocal(counter).label(name).loadLocal(counter).pushInt(limit);
    if (step > 0) {
        f.ltInt();
    } else {
        f.gtInt();
    }
    f.jumpIfFalse(name + "End");
    body();
    f.loadLocal(counter).pushInt(step).addInt().storeLocal(counter).jump(name).label(name + "End");
}

// f() over an array of n elements k * 10 (Ints) or k + 0.5 (Floats) built
// in local 1; locals 0 i, 1 a, 2 s (0 or 0.0, the answer), 3 another local,
// 4 j.
std::function<void(ProgramBuilder&)> withElements(std::int64_t n, bool floats,
                                                  std::function<void(FunctionBuilder&)> body) {
    return mainReturnsF(5, [n, floats, body = std::move(body)](FunctionBuilder& f) {
        core(f, "newArray", 0).storeLocal(1);
        loop(f, "fill", 0, n, [&] {
            f.loadLocal(1).loadLocal(0);
            if (floats) {
                f.toFloat().pushFloat(0.5).add();
            } else {
                f.pushInt(10).mulInt();
            }
            core(f, "arrayPush", 2).pop();
        });
        if (floats) {
            f.pushFloat(0.0).storeLocal(2);
        } else {
            f.pushInt(0).storeLocal(2);
        }
        body(f);
        f.loadLocal(2).ret();
    });
}

// a[i] = a[i] + a[i - step] (Ints), with a label "fail" before the second
// read.
void addBehind(FunctionBuilder& f, std::int64_t step) {
    f.loadLocal(1).loadLocal(0).loadLocal(1).loadLocal(0).arrLoad();
    f.loadLocal(1).loadLocal(0).pushInt(step).subInt().label("fail").arrLoad().addInt().arrStore().pop();
}

TEST(JitLoopRegisters, ElementsStoredAndReadTheRoundAfterAnswerAndFailAsInterpreted) {
    // s = s * 100 + a[k], for a's first `count` elements.
    const auto digits = [](FunctionBuilder& f, std::int64_t count) {
        loop(f, "digits", 0, count,
             [&] { f.loadLocal(2).pushInt(100).mulInt().loadLocal(1).loadLocal(0).arrLoad().addInt().storeLocal(2); });
    };
    const std::vector<JitTableCase> cases = {
        {"running sums: two reads take the element stored the round before",
         withElements(
             4, false,
             [&](FunctionBuilder& f) {
                 stepLoop(f, "l", 0, 1, 4, 1, [&] {
                     f.loadLocal(2).loadLocal(1).loadLocal(0).pushInt(1).subInt().arrLoad().addInt().storeLocal(2);
                     addBehind(f, 1);
                 });
                 f.loadLocal(2).pushInt(10000).mulInt().storeLocal(2);
                 digits(f, 4);
             }),
         "value 2 40000000103060",
         {"f"}},
        {"Floats: each the mean of itself and the one before",
         withElements(4, true,
                      [](FunctionBuilder& f) {
                          stepLoop(f, "l", 0, 1, 4, 1, [&] {
                              f.loadLocal(1).loadLocal(0).loadLocal(1).loadLocal(0).pushInt(1).subInt().arrLoad();
                              f.loadLocal(1).loadLocal(0).arrLoad().add().pushFloat(0.5).mul().arrStore().pop();
                          });
                          f.loadLocal(1).pushInt(3).arrLoad().storeLocal(2);
                      }),
         "value 3 2.625",
         {"f"}},
        {"running down from the last but one, reading the element above",
         withElements(4, false,
                      [&](FunctionBuilder& f) {
                          stepLoop(f, "l", 0, 2, -1, -1, [&] { addBehind(f, -1); });
                          digits(f, 4);
                      }),
         "value 2 60605030",
         {"f"}},
        {"running down from the last: the first round's read fails",
         withElements(4, false, [&](FunctionBuilder& f) { stepLoop(f, "l", 0, 3, -1, -1, [&] { addBehind(f, -1); }); }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"from the first: the first round's read of element -1 fails",
         withElements(4, false, [&](FunctionBuilder& f) { stepLoop(f, "l", 0, 0, 4, 1, [&] { addBehind(f, 1); }); }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"one round past the last element: the store fails after the carried read",
         withElements(4, false,
                      [](FunctionBuilder& f) {
                          stepLoop(f, "l", 0, 1, 5, 1, [&] {
                              f.loadLocal(1).loadLocal(0).loadLocal(1).loadLocal(0).pushInt(1).subInt().arrLoad();
                              f.pushInt(2).mulInt().pushInt(1).addInt().label("fail").arrStore().pop();
                          });
                      }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        {"a step of 2",
         withElements(8, false,
                      [&](FunctionBuilder& f) {
                          stepLoop(f, "l", 0, 2, 8, 2, [&] { addBehind(f, 2); });
                          digits(f, 8);
                      }),
         "value 2 10203060512070",
         {"f"}},
        {"a constant stored before this round's read of the one stored the round before",
         withElements(4, false,
                      [](FunctionBuilder& f) {
                          stepLoop(f, "l", 0, 1, 4, 1, [&] {
                              f.loadLocal(1).loadLocal(0).pushInt(7).arrStore().pop();
                              f.loadLocal(2).pushInt(100).mulInt().loadLocal(1).loadLocal(0).pushInt(1).subInt();
                              f.arrLoad().addInt().storeLocal(2);
                          });
                      }),
         "value 2 707",
         {"f"}},
        {"a constant stored, read the round after",
         withElements(4, false,
                      [](FunctionBuilder& f) {
                          stepLoop(f, "l", 0, 1, 4, 1, [&] {
                              f.loadLocal(2).pushInt(10).mulInt().loadLocal(1).loadLocal(0).pushInt(1).subInt();
                              f.arrLoad().addInt().storeLocal(2);
                              f.loadLocal(1).loadLocal(0).pushInt(7).arrStore().pop();
                          });
                      }),
         "value 2 77",
         {"f"}},
        {"a second parameter holds the same array and writes the element read next",
         [&](ProgramBuilder& b) {
             FunctionBuilder& m = b.function("main", 0, 2);
             core(m, "newArray", 0).storeLocal(0);
             loop(m, "fill", 1, 4,
                  [&] { core(m.loadLocal(0).loadLocal(1).pushInt(10).mulInt(), "arrayPush", 2).pop(); });
             m.loadLocal(0).loadLocal(0).call("f").ret();
             // f(a, b): locals 2 i, 3 s, 4 k
             FunctionBuilder& f = b.function("f", 2, 5);
             f.pushInt(0).storeLocal(3);
             stepLoop(f, "l", 2, 1, 4, 1, [&] {
                 f.loadLocal(0).loadLocal(2).loadLocal(0).loadLocal(2).arrLoad();
                 f.loadLocal(0).loadLocal(2).pushInt(1).subInt().arrLoad().addInt().arrStore().pop();
                 f.loadLocal(1).loadLocal(2).pushInt(5).arrStore().pop();
             });
             loop(f, "digits", 4, 4, [&] {
                 f.loadLocal(3).pushInt(100).mulInt().loadLocal(0).loadLocal(4).arrLoad().addInt().storeLocal(3);
             });
             f.loadLocal(3).ret();
         },
         "value 2 50505",
         {"f"}},
        {"a store some rounds skip",
         withElements(4, false,
                      [&](FunctionBuilder& f) {
                          stepLoop(f, "l", 0, 1, 4, 1, [&] {
                              f.loadLocal(0).pushInt(2).eqInt().jumpIfTrue("skip");
                              addBehind(f, 1);
                              f.label("skip");
                          });
                          digits(f, 4);
                      }),
         "value 2 102050",
         {"f"}},
    };
    checkJitCases(cases);
}

// The element reads of a loop: loads whose address has an index register.
std::size_t elementLoads(const std::vector<const asmjit::InstNode*>& loop) {
    return static_cast<std::size_t>(std::count_if(loop.begin(), loop.end(), [](const asmjit::InstNode* inst) {
        const bool load = inst->id() == x86::Inst::kIdMov || inst->id() == x86::Inst::kIdMovsd;
        return load && inst->opCount() == 2 && inst->op(0).isReg() && inst->op(1).isMem() &&
               inst->op(1).as<x86::Mem>().hasIndex();
    }));
}

TEST(JitLoopRegisters, AnElementStoredIsReadTheRoundAfterFromARegister) {
    // f(a, n): a[i] = a[i] op a[i - 1] over a given array; locals 2 i.
    struct Case {
        std::string_view name;
        bool floats;
        std::function<void(FunctionBuilder&)> round;
        std::size_t loads;  // of elements, in the loop
    };
    const auto behind = [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(2).pushInt(1).subInt().arrLoad(); };
    const std::vector<Case> cases = {
        {"Ints", false,
         [&](FunctionBuilder& f) {
             f.loadLocal(0).loadLocal(2).loadLocal(0).loadLocal(2).arrLoad();
             behind(f);
             f.addInt().arrStore().pop();
         },
         1},
        {"Floats", true,
         [&](FunctionBuilder& f) {
             f.loadLocal(0).loadLocal(2).loadLocal(0).loadLocal(2).arrLoad();
             behind(f);
             f.mul().arrStore().pop();
         },
         1},
        {"only the element behind", false,
         [&](FunctionBuilder& f) {
             f.loadLocal(0).loadLocal(2);
             behind(f);
             f.pushInt(3).addInt().arrStore().pop();
         },
         0},
        {"the element ahead is not the one stored", false,
         [&](FunctionBuilder& f) {
             f.loadLocal(0).loadLocal(2).loadLocal(0).loadLocal(2).pushInt(1).addInt().arrLoad();
             f.pushInt(3).addInt().arrStore().pop();
         },
         1},
    };
    BrackwenScript::Script::VM::VirtualMachine vm;
    registerCoreAndDebug(vm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("f", 2, 3);
        stepLoop(f, "l", 2, 1, 7, 1, [&] { c.round(f); });
        f.pushNil().ret();
        const BytecodeProgram program = b.load();
        auto array = BrackwenScript::Script::Runtime::makeArrayObject();
        for (std::int64_t i = 0; i < 8; ++i)
            array->values().push_back(c.floats ? Value::fromFloat(static_cast<double>(i)) : Value::fromInt(i));
        const std::vector<Value> arguments = {Value::fromArray(array), Value::fromInt(8)};
        AllocatedFunction code(program, arguments, &vm.hostRegistry);
        ASSERT_TRUE(code.translated);
        const std::vector<const asmjit::InstNode*> loop = lastLoop(*code.cc);
        ASSERT_FALSE(loop.empty()) << "no aligned loop body found";
        EXPECT_EQ(elementLoads(loop), c.loads);
    }
}

// ---- Float divisors

// The ucomisd of a Float division's zero test: the loop's own comparisons
// here are of Ints.
std::size_t zeroTests(const std::vector<const asmjit::InstNode*>& loop) {
    return static_cast<std::size_t>(std::count_if(
        loop.begin(), loop.end(), [](const asmjit::InstNode* inst) { return inst->id() == x86::Inst::kIdUcomisd; }));
}

// A constant other than zero cannot fail; a local is tested at the division
// itself, also where the loop never writes it, since the way in could not
// fail for it in the round the interpreter fails.
TEST(JitLoopRegisters, AConstantDivisorOtherThanZeroIsNotTested) {
    // f(a, n, d): the sum of a[i] / divisor; locals 3 i, 4 s.
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> divisor;
        std::vector<std::size_t> tests;  // the loop's zero tests
    };
    const std::vector<Case> cases = {
        {"a Float constant", [](FunctionBuilder& f) { f.pushFloat(3.0); }, {0}},
        {"an Int constant", [](FunctionBuilder& f) { f.pushInt(4); }, {0}},
        {"a NaN constant, which divides", [](FunctionBuilder& f) { f.pushFloat(std::nan("")); }, {0}},
        {"a zero constant", [](FunctionBuilder& f) { f.pushFloat(0.0); }, {1}},
        {"a local the loop never writes", [](FunctionBuilder& f) { f.loadLocal(2); }, {1}},
        {"a local the loop writes",
         [](FunctionBuilder& f) { f.loadLocal(2).pushFloat(1.0).add().storeLocal(2).loadLocal(2); },
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("f", 3, 5);
        f.pushFloat(0.0).storeLocal(4);
        countTo(f, "l", 3, 1, [&] {
            f.loadLocal(4).loadLocal(0).loadLocal(3).arrLoad();
            c.divisor(f);
            f.div().add().storeLocal(4);
        });
        f.loadLocal(4).ret();
        const BytecodeProgram program = b.load();
        const std::vector<Value> arguments = {Value::fromArray(Bench::floatArray(8, 1.25)), Value::fromInt(8),
                                              Value::fromFloat(2.0)};
        AllocatedFunction code(program, arguments);
        ASSERT_TRUE(code.translated);
        x86::Compiler& cc = *code.cc;
        std::vector<std::size_t> tests;
        for (const auto& loop : allLoops(cc)) tests.push_back(zeroTests(loop));
        EXPECT_EQ(tests, c.tests);
    }
}

// f(): five rounds, each printing the round and then adding 1.0 / divisor
// (the division labelled "fail"); locals 0 i, 1 s, 2 d.
std::function<void(ProgramBuilder&)> dividingRounds(const std::function<void(FunctionBuilder&)>& before,
                                                    const std::function<void(FunctionBuilder&)>& divisor) {
    return mainReturnsF(3, [before, divisor](FunctionBuilder& f) {
        f.pushFloat(0.0).storeLocal(1);
        before(f);
        loop(f, "l", 0, 5, [&] {
            f.loadLocal(0).callHostId(kDebugModule, kPrintId, 1).pop();
            f.loadLocal(1).pushFloat(1.0);
            divisor(f);
            f.label("fail").div().add().storeLocal(1);
        });
        f.loadLocal(1).ret();
    });
}

TEST(JitLoopRegisters, FloatDivisorsFailInTheRoundTheInterpreterFails) {
    const auto none = [](FunctionBuilder&) {};
    const auto local = [](FunctionBuilder& f) { f.loadLocal(2); };
    const auto fixed = [](double d) { return [d](FunctionBuilder& f) { f.pushFloat(d).storeLocal(2); }; };
    const std::vector<JitTableCase> cases = {
        {"a local no round writes, zero from the start: the first round fails",
         dividingRounds(fixed(0.0), local),
         "error division by zero",
         {"f"},
         1},
        {"a local no round writes, negative zero",
         dividingRounds(fixed(-0.0), local),
         "error division by zero",
         {"f"},
         1},
        {"a local no round writes, 4.0", dividingRounds(fixed(4.0), local), "value 3 1.25", {"f"}},
        {"a local no round writes, NaN", dividingRounds(fixed(std::nan("")), local), "value 3 ", {"f"}},
        {"a divisor that reaches zero in the fourth round",
         dividingRounds(none, [](FunctionBuilder& f) { f.pushInt(3).loadLocal(0).subInt().toFloat(); }),
         "error division by zero",
         {"f"},
         1},
        {"a Float constant",
         dividingRounds(none, [](FunctionBuilder& f) { f.pushFloat(8.0); }),
         "value 3 0.625",
         {"f"}},
        {"a zero constant",
         dividingRounds(none, [](FunctionBuilder& f) { f.pushFloat(0.0); }),
         "error division by zero",
         {"f"},
         1},
        {"a negative zero constant",
         dividingRounds(none, [](FunctionBuilder& f) { f.pushFloat(-0.0); }),
         "error division by zero",
         {"f"},
         1},
        {"an Int constant", dividingRounds(none, [](FunctionBuilder& f) { f.pushInt(2); }), "value 3 2.5", {"f"}},
        {"an Int zero constant",
         dividingRounds(none, [](FunctionBuilder& f) { f.pushInt(0); }),
         "error division by zero",
         {"f"},
         1},
    };
    checkJitCases(cases);
}

// Random loops over fixed and changing Float divisors: f(d, e, n) runs n
// rounds of statements that print, divide by the parameters d and e (which
// a round now and then halves or makes zero), by a local c that counts
// down through zero, or by constants, into a sum and an array of four
// Floats, some in an inner loop. Every program must answer, fail, print and report its call stack
// alike both ways, for divisors that are zero, negative zero, NaN or
// numbers, from the first round on.
class DivisorLoops {
public:
    DivisorLoops(std::uint64_t seed, FunctionBuilder& f) : rng_(seed), f_(f) {}

    // Locals: 0 d, 1 e, 2 n, 3 i, 4 j, 5 s, 6 c, 7 a.
    static constexpr std::uint16_t kLocals = 8;

    void build() {
        f_.pushFloat(0.0).storeLocal(5).pushFloat(2.0).storeLocal(6);
        core(f_, "newArray", 0).storeLocal(7);
        loop(f_, "zeros", 3, 4, [&] { core(f_.loadLocal(7).pushFloat(0.0), "arrayPush", 2).pop(); });
        f_.pushInt(0).storeLocal(3).label("round").loadLocal(3).loadLocal(2).ltInt().jumpIfFalse("done");
        const int statements = 2 + pick(4);
        for (int k = 0; k < statements; ++k) statement(true);
        f_.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("round").label("done");
        f_.loadLocal(5).loadLocal(7).pushInt(0).arrLoad().add().loadLocal(7).pushInt(3).arrLoad().add().ret();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    void divisor() {
        switch (pick(9)) {
            case 0:
            case 1:
            case 2:
                f_.loadLocal(0);
                break;
            case 3:
            case 4:
                f_.loadLocal(1);
                break;
            case 5:
            case 6:
                f_.loadLocal(6);
                break;
            case 7:
                f_.pushFloat(pick(2) == 0 ? 4.0 : -0.5);
                break;
            default:
                f_.pushInt(pick(3));
                break;
        }
    }

    void statement(bool outer) {
        switch (pick(outer ? 7 : 4)) {
            case 0:
                f_.loadLocal(outer ? 3 : 4).callHostId(kDebugModule, kPrintId, 1).pop();
                break;
            case 1:
                f_.loadLocal(5).loadLocal(outer ? 3 : 4).toFloat();
                divisor();
                f_.div().add().storeLocal(5);
                break;
            case 2:
                f_.loadLocal(7).loadLocal(3).pushInt(4).mod().loadLocal(7).loadLocal(3).pushInt(4).mod().arrLoad();
                f_.loadLocal(5);
                divisor();
                f_.div().add().arrStore().pop();
                break;
            case 3:
                f_.loadLocal(6).pushFloat(1.0).sub().storeLocal(6);
                break;
            case 4:
                // Now and then d or e halved, or made zero (x - x).
                if (pick(3) == 0) {
                    const auto p = static_cast<std::uint32_t>(pick(2));
                    if (pick(2) == 0) {
                        f_.loadLocal(p).pushFloat(0.5).mul().storeLocal(p);
                    } else {
                        f_.loadLocal(p).loadLocal(p).sub().storeLocal(p);
                    }
                }
                break;
            default: {
                const std::string name = "inner" + std::to_string(inner_++);
                f_.pushInt(0).storeLocal(4).label(name).loadLocal(4).pushInt(3).ltInt().jumpIfFalse(name + "End");
                const int statements = 1 + pick(3);
                for (int k = 0; k < statements; ++k) statement(false);
                f_.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump(name).label(name + "End");
                break;
            }
        }
    }

    std::mt19937_64 rng_;
    FunctionBuilder& f_;
    int inner_ = 0;
};

TEST(JitLoopRegisters, RandomLoopsOverFixedAndChangingDivisorsAnswerAlike) {
    const double nan = std::nan("");
    const double divisors[][2] = {{1.5, 4.0}, {0.0, 2.0}, {2.0, -0.0}, {nan, 0.5}, {-3.0, nan}};
    std::size_t compiled = 0;
    std::size_t runs = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        ProgramBuilder b;
        b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        DivisorLoops(seed, b.function("f", 3, DivisorLoops::kLocals)).build();
        const BytecodeProgram program = b.load();
        for (const auto& d : divisors) {
            for (const std::int64_t n : {1, 4}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + " d " + std::to_string(d[0]) + " e " +
                             std::to_string(d[1]) + " n " + std::to_string(n));
                const BothRuns both = runBothWays(
                    program, {Value::fromFloat(d[0]), Value::fromFloat(d[1]), Value::fromInt(n)}, registerCoreAndDebug);
                ++runs;
                if (hasName(both.compiled.compiled, "f")) ++compiled;
            }
        }
    }
    EXPECT_GE(compiled, runs * 9 / 10);
}

// Random loops that step a counter c by a constant d over an array of Ints
// or Floats: f(n, start, rounds) builds n elements, then runs at most
// `rounds` rounds from c = start, each made of random statements (reads of
// elements c - d, c and c + d, stores into element c or c - d, a way out, a
// skipped statement, a print), with `c = c + d` last; the answer sums s and
// every element times its position. Starts and counts put the first and
// last rounds' accesses inside and outside the elements.
class SteppedLoops {
public:
    SteppedLoops(std::uint64_t seed, FunctionBuilder& f) : rng_(seed), f_(f), floats_(seed % 3 == 0) {}

    // Locals: 0 n, 1 start, 2 rounds, 3 a, 4 c, 5 k, 6 s.
    static constexpr std::uint16_t kLocals = 7;

    void build() {
        const std::int64_t steps[] = {1, 2, -1, -3};
        step_ = steps[pick(4)];
        number(0);
        f_.storeLocal(6);
        core(f_, "newArray", 0).storeLocal(3);
        f_.pushInt(0).storeLocal(4).label("fill").loadLocal(4).loadLocal(0).ltInt().jumpIfFalse("filled");
        f_.loadLocal(3).loadLocal(4).pushInt(7).mulInt().pushInt(5).addInt();
        if (floats_) f_.toFloat();
        core(f_, "arrayPush", 2).pop();
        f_.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("fill").label("filled");
        f_.loadLocal(1).storeLocal(4).pushInt(0).storeLocal(5);
        f_.label("round").loadLocal(5).loadLocal(2).ltInt().jumpIfFalse("done");
        f_.loadLocal(5).pushInt(1).addInt().storeLocal(5);
        // Most bodies store into element c once, as a carried element asks.
        const int statements = 1 + pick(4);
        const int store = pick(4) == 0 ? -1 : pick(statements);
        for (int k = 0; k < statements; ++k) {
            if (k == store) {
                storeAtC();
            } else {
                statement(k);
            }
        }
        f_.loadLocal(4).pushInt(step_).addInt().storeLocal(4).jump("round").label("done");
        f_.pushInt(0).storeLocal(4).label("sum").loadLocal(4).loadLocal(0).ltInt().jumpIfFalse("summed");
        f_.loadLocal(6).loadLocal(3).loadLocal(4).arrLoad().loadLocal(4).pushInt(1).addInt();
        if (floats_) {
            f_.toFloat().mul().add();
        } else {
            f_.mulInt().addInt();
        }
        f_.storeLocal(6).loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("sum").label("summed");
        f_.loadLocal(6).ret();
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    void number(int v) {
        if (floats_) {
            f_.pushFloat(v + 0.25);
        } else {
            f_.pushInt(v);
        }
    }

    // Element c + offset of a.
    void element(std::int64_t offset) {
        f_.loadLocal(3).loadLocal(4);
        if (offset != 0) f_.pushInt(offset < 0 ? -offset : offset);
        if (offset < 0) f_.subInt();
        if (offset > 0) f_.addInt();
        f_.arrLoad();
    }

    // Kept small: Ints masked to 16 bits, Floats halved.
    void combine() {
        if (floats_) {
            f_.pushFloat(0.5).mul().add();
        } else {
            f_.pushInt(3).mulInt().addInt().pushInt(65535).bitAnd();
        }
    }

    void storeAtC() {
        f_.loadLocal(3).loadLocal(4);
        switch (pick(3)) {
            case 0:
                element(0);
                element(-step_);
                combine();
                break;
            case 1:
                element(-step_);
                number(pick(5));
                combine();
                break;
            default:
                number(pick(9));
                break;
        }
        f_.arrStore().pop();
    }

    void statement(int k) {
        switch (pick(8)) {
            case 0:
            case 1:
                f_.loadLocal(6);
                element(-step_);
                combine();
                f_.storeLocal(6);
                break;
            case 2:
                f_.loadLocal(6);
                element(pick(2) == 0 ? 0 : step_);
                combine();
                f_.storeLocal(6);
                break;
            case 3:
                // A second store, into the element the next round reads.
                f_.loadLocal(3).loadLocal(4).pushInt(step_).subInt();
                number(pick(9));
                f_.arrStore().pop();
                break;
            case 4:
                f_.loadLocal(6);
                number(300);
                f_.gt().jumpIfTrue("done");
                break;
            case 5: {
                const std::string skip = "skip" + std::to_string(k);
                f_.loadLocal(5).pushInt(2).eqInt().jumpIfTrue(skip);
                storeAtC();
                f_.label(skip);
                break;
            }
            case 6:
                f_.loadLocal(6).callHostId(kDebugModule, kPrintId, 1).pop();
                break;
            default:
                f_.loadLocal(6);
                number(1);
                f_.add().storeLocal(6);
                break;
        }
    }

    std::mt19937_64 rng_;
    FunctionBuilder& f_;
    bool floats_;
    std::int64_t step_ = 1;
};

TEST(JitLoopRegisters, RandomSteppedLoopsOverElementsAnswerAlike) {
    std::size_t compiled = 0;
    std::size_t runs = 0;
    for (std::uint64_t seed = 1; seed <= 80; ++seed) {
        ProgramBuilder b;
        b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        SteppedLoops(seed, b.function("f", 3, SteppedLoops::kLocals)).build();
        const BytecodeProgram program = b.load();
        for (const std::int64_t n : {std::int64_t{0}, std::int64_t{1}, std::int64_t{6}}) {
            for (const std::int64_t start :
                 {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{3}, n - 1, n}) {
                for (const std::int64_t rounds : {1, 4, 9}) {
                    SCOPED_TRACE("seed " + std::to_string(seed) + " n " + std::to_string(n) + " start " +
                                 std::to_string(start) + " rounds " + std::to_string(rounds));
                    const BothRuns both =
                        runBothWays(program, {Value::fromInt(n), Value::fromInt(start), Value::fromInt(rounds)},
                                    registerCoreAndDebug);
                    ++runs;
                    if (hasName(both.compiled.compiled, "f")) ++compiled;
                }
            }
        }
    }
    EXPECT_GE(compiled, runs * 9 / 10);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitLoopRegistersTests

// The backend's compile algorithm with a stub translator that emits real
// code (a0 + 40 + the function's index), and the fast path through it.

#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/byte_reader.h"
#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_request.h"
#include "script/vm/opcode.h"
#include "script/vm/virtual_machine.h"
#include "tools/bytecode_assembler.h"

namespace VantaHollow::Testing::JitBackendTests {
namespace {

using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;

// As the code generator will: a function is translatable only when every
// callee other than itself already has code.
bool calleesCompiled(const JitRequest& t) {
    const BytecodeProgram& program = t.program;
    std::uint64_t pos = program.functions[t.functionIndex].entry;
    while (pos < program.code.size()) {
        const std::uint8_t op = program.code[pos];
        const std::uint32_t length = jitInstructionLength(op);
        if (length == 0) break;
        if (op == static_cast<std::uint8_t>(Opcode::Call)) {
            const std::uint32_t target = vh::core::LoadU32(&program.code[pos + 1]);
            if (target != t.functionIndex && !compiledCodeAvailable(t.table, target)) return false;
        }
        if (op == static_cast<std::uint8_t>(Opcode::Return)) break;
        pos += length;
    }
    return true;
}

bool stubTranslate(JitRequest& t) {
    if (!calleesCompiled(t)) return false;
    asmjit::x86::Compiler& cc = *t.compiler;
    asmjit::FuncNode* function = cc.addFunc(jitNativeSignature());
    asmjit::x86::Gp a0 = cc.newInt64("a0");
    function->setArg(2, a0);
    cc.add(a0, static_cast<int>(40 + t.functionIndex));
    cc.ret(a0);
    cc.endFunc();
    return true;
}

// main -> leaf, self -> self, ping <-> pong, wide (9 parameters) -> leaf2.
BytecodeProgram callGraph() {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("leaf").ret();
    b.function("leaf", 1, 1).loadLocal(0).ret();
    b.function("self", 1, 1).loadLocal(0).call("self").ret();
    b.function("ping", 1, 1).loadLocal(0).call("pong").ret();
    b.function("pong", 1, 1).loadLocal(0).call("ping").ret();
    b.function("wide", 9, 9).pushInt(0).call("leaf2").ret();
    b.function("leaf2", 1, 1).loadLocal(0).ret();
    return b.load();
}

TEST(JitBackend, CompileFollowsTheRequestChain) {
    const BytecodeProgram program = callGraph();
    JitBackendAsmJit backend(stubTranslate);
    JitDispatchTable& table = *backend.dispatchTable();
    const auto status = [&](std::uint64_t f) { return backend.compile(program, f, nullptr).status; };

    EXPECT_EQ(status(program.functions.size()), JitCompileStatus::NotCompilable);
    EXPECT_EQ(table.entries, nullptr) << "an index past the functions leaves the table unallocated";

    EXPECT_EQ(status(0), JitCompileStatus::Compiled);
    EXPECT_EQ(table.count, program.functions.size());
    EXPECT_TRUE(compiledCodeAvailable(table, 1)) << "the callee compiled first";
    EXPECT_EQ(status(0), JitCompileStatus::AlreadyCompiled);
    EXPECT_EQ(status(1), JitCompileStatus::AlreadyCompiled);

    EXPECT_EQ(status(2), JitCompileStatus::Compiled) << "self-recursion";
    EXPECT_EQ(status(3), JitCompileStatus::NotCompilable) << "mutual recursion";
    EXPECT_FALSE(compiledCodeAvailable(table, 4));

    EXPECT_EQ(status(5), JitCompileStatus::NotCompilable) << "nine parameters";
    EXPECT_TRUE(compiledCodeAvailable(table, 6)) << "its callee still compiled";

    const JitEntry& entry = table.entries[0];
    EXPECT_EQ(entry.arity, 1);
    EXPECT_EQ(entry.needsFrame, 0);
    EXPECT_EQ(entry.frameSlots, 1);
    EXPECT_EQ(entry.code(&table, nullptr, 2, 0, 0, 0, 0, 0, 0, 0), 42);
}

TEST(JitBackend, FailuresLeaveTheFunctionInterpreted) {
    struct Case {
        std::string_view name;
        JitFunctionTranslator translator;
        JitCompileStatus expected;
    };
    const Case cases[] = {
        {"translator declines", [](JitRequest&) { return false; }, JitCompileStatus::NotCompilable},
        {"translator throws", [](JitRequest&) -> bool { throw std::runtime_error("operand stack kind mismatch"); },
         JitCompileStatus::NotCompilable},
        {"a frame larger than compiled calls may nest",
         [](JitRequest& t) {
             asmjit::x86::Compiler& cc = *t.compiler;
             asmjit::FuncNode* function = cc.addFunc(jitNativeSignature());
             asmjit::x86::Gp a0 = cc.newInt64("a0");
             function->setArg(2, a0);
             asmjit::x86::Gp block = cc.newIntPtr("block");
             cc.lea(block, cc.newStack(JitNativeStack::kMaxFrameBytes, 8));
             cc.mov(asmjit::x86::qword_ptr(block), a0);
             cc.ret(a0);
             cc.endFunc();
             return true;
         },
         JitCompileStatus::NotCompilable},
        {"asmjit refuses the code",
         [](JitRequest& t) {
             asmjit::x86::Compiler& cc = *t.compiler;
             cc.addFunc(jitNativeSignature());
             cc.jmp(asmjit::Label(12345));  // a label that was never created
             cc.endFunc();
             return true;
         },
         JitCompileStatus::InternalError},
    };
    const BytecodeProgram program = callGraph();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JitBackendAsmJit backend(c.translator);
        EXPECT_EQ(backend.compile(program, 1, nullptr).status, c.expected);
        EXPECT_FALSE(compiledCodeAvailable(*backend.dispatchTable(), 1));
    }
}

TEST(JitBackend, MachineRunsCompiledCode) {
    const BytecodeProgram program = callGraph();
    VirtualMachine vm;
    vm.enableJit(std::make_unique<JitBackendAsmJit>(stubTranslate));
    vm.jitCallCounts->interpretedLeafWeight = 0;  // the stub code, short functions' too, shows which tier ran
    // main is entered interpreted; its Call of leaf runs leaf's native code.
    const Value result = vm.callFunction(program, "main", {Value::fromInt(2)});
    EXPECT_EQ(result.asInt(), 43);
    EXPECT_TRUE(vm.jitCallCounts->at(1).compiled);
}

// Once a function's fate is decided the machine stops counting it: a function
// that failed to compile is never offered again by the machine and its loops
// count nothing. The entered function, whose loop calls functions of their
// arguments alone, is offered at its first entry after the callees that take
// its own parameters; refused there, it waits for its callees' first Calls
// (its loop counting there, for a backend that reads back edges) and is
// offered again at its second, with the callee that has no code again as its
// callee first. This backend decides at the first request, so by default the
// machine counts no back edge at all.
TEST(JitBackend, DecidedFunctionsAreNoLongerCounted) {
    ProgramBuilder b;
    b.function("main", 1, 2)
        .pushInt(3)
        .storeLocal(1)
        .label("loop")
        .loadLocal(1)
        .pushInt(0)
        .gt()
        .jumpIfFalse("end")
        .loadLocal(0)
        .call("plain")
        .pop()
        .loadLocal(1)
        .pushInt(1)
        .sub()
        .storeLocal(1)
        .jump("loop")
        .label("end")
        .loadLocal(0)
        .call("leaf")
        .ret();
    b.function("plain", 1, 2)
        .pushInt(2)
        .storeLocal(1)
        .label("spin")
        .loadLocal(1)
        .pushInt(1)
        .sub()
        .storeLocal(1)
        .loadLocal(1)
        .pushInt(0)
        .gt()
        .jumpIfTrue("spin")
        .loadLocal(0)
        .ret();
    b.function("leaf", 1, 1).loadLocal(0).ret();
    const BytecodeProgram program = b.load();
    for (const bool readsBackEdges : {true, false}) {
        SCOPED_TRACE(readsBackEdges ? "reads back edges" : "as built");
        std::vector<std::uint64_t> offered;
        auto backend = std::make_unique<JitBackendAsmJit>([&](JitRequest& t) {
            offered.push_back(t.functionIndex);
            return t.functionIndex != 1 && stubTranslate(t);
        });
        EXPECT_FALSE(backend->readsBackEdges);
        backend->readsBackEdges = readsBackEdges;
        VirtualMachine vm;
        vm.enableJit(std::move(backend));
        vm.jitCallCounts->interpretedLeafWeight = 0;  // the stub code, short functions' too, shows which tier ran
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(vm.callFunction(program, "main", {Value::fromInt(2)}).asInt(), 44);  // leaf native
        }
        EXPECT_EQ(offered, (std::vector<std::uint64_t>{1, 2, 0, 1, 1, 0}));
        const JitCallCountMap& counts = *vm.jitCallCounts;
        EXPECT_EQ(counts.fate(0), JitFate::Interpreted);
        EXPECT_EQ(counts.fate(1), JitFate::Interpreted);
        EXPECT_EQ(counts.fate(2), JitFate::Native);
        EXPECT_EQ(counts.counts[0].backEdges, readsBackEdges ? 3u : 0u);
        EXPECT_EQ(counts.counts[1].calls, 1u);
        EXPECT_EQ(counts.counts[1].backEdges, 0u);
        EXPECT_EQ(counts.counts[2].calls, 1u);
    }
}

TEST(JitBackend, EnableJitWithoutBackendInstallsTheDefault) {
    VirtualMachine vm;
    vm.enableJit();
    EXPECT_NE(dynamic_cast<JitBackendAsmJit*>(vm.jit.get()), nullptr);
    ASSERT_NE(vm.jit->dispatchTable(), nullptr);
    EXPECT_FALSE(vm.jit->emptyQuery(0, 0, 0, 0));
}

TEST(JitBackend, InstructionLengths) {
    struct Case {
        std::string_view name;
        Opcode op;
        std::uint32_t length;
    };
    const Case cases[] = {
        {"one operand", Opcode::Call, 5},         {"host call by id", Opcode::CallHostModuleId, 13},
        {"no operand", Opcode::Mod, 1},           {"host call by name", Opcode::CallHostModule, 0},
        {"handlers", Opcode::PushHandler, 0},     {"refs", Opcode::RefLocal, 0},
        {"indirect calls", Opcode::CallValue, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jitInstructionLength(static_cast<std::uint8_t>(c.op)), c.length);
    }
    EXPECT_EQ(jitInstructionLength(0), 0u);
}

// Written out apart from the opcode list: moving a row to or from the JIT by
// mistake changes which functions compile, so it must show here.
TEST(JitBackend, CompilesEveryInstructionButTheInterpreterOnlyOnes) {
    using enum Opcode;
    const std::set<Opcode> interpreterOnly = {PushHandler,    PushFlaggedHandler, PopHandler, Throw,           TryFail,
                                              CallHostModule, RefLocal,           RefGlobal,  CallStructMethod};
    for (const OpcodeInfo& info : kOpcodeTable) {
        SCOPED_TRACE(std::string(info.name));
        const std::uint32_t expected =
            interpreterOnly.contains(info.opcode) ? 0 : static_cast<std::uint32_t>(instructionLength(info.opcode));
        EXPECT_EQ(jitInstructionLength(static_cast<std::uint8_t>(info.opcode)), expected);
    }
    for (int byte = 0; byte < 256; ++byte) {
        if (findOpcodeInfo(static_cast<std::uint8_t>(byte)) == nullptr) {
            EXPECT_EQ(jitInstructionLength(static_cast<std::uint8_t>(byte)), 0u) << "byte " << byte;
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitBackendTests

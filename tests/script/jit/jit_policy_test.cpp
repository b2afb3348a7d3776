// The JIT policy: the deny list, the one line of installing, and the lines
// of the logging compiler around a backend with a stub translator.

#include "script/jit/jit_policy.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_request.h"
#include "script/vm/heap_objects.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/jit/jit_test_support.h"
#include "tests/script/vm/recursion_programs.h"

namespace VantaHollow::Testing::JitPolicyTests {
namespace {

using namespace Game::Scripting;
using namespace BrackwenScript::Script::VM;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;

// Every function compiles to "return 0"; a function named "broken" makes
// asmjit fail.
bool jitPolicyStubTranslate(JitRequest& t) {
    asmjit::x86::Compiler& cc = *t.compiler;
    cc.addFunc(jitNativeSignature());
    // Label id 4242 was never created through this compiler, so asmjit reports an error. The
    // translator still returns true, so the failure surfaces as an asmjit error and not as a
    // refusal by the translator.
    if (t.program.functions[t.functionIndex].name == "broken") cc.jmp(asmjit::Label(4242));
    asmjit::x86::Gp zero = cc.newInt64();
    // A stub answer of 0 differs from what any function of policyProgram returns when interpreted,
    // so a result tells which tier ran.
    cc.xor_(zero, zero);
    cc.ret(zero);
    cc.endFunc();
    return true;
}

// Collects the lines logged through sink(). The sink's lambdas hold a pointer to this object, so
// it must stay in place while anything can still log. Each line is copied into a string, so the
// caller's buffer need not outlive the call.
struct Lines {
    std::vector<std::string> info;
    std::vector<std::string> error;
    JitLogSink sink() {
        return {[this](std::string_view line) { info.emplace_back(line); },
                [this](std::string_view line) { error.emplace_back(line); }};
    }
};

// Restores the process-wide settings after each test.
class JitPolicy : public testing::Test {
protected:
    // Without this reset the last row of InstallingLogsOneLine would leave the bridge enabled, and
    // later tests that install the JIT in the same process would get no compiler. The bridge flag
    // is written under its mutex, as in that test.
    void TearDown() override {
        setScriptJitEnabled(true);
        setScriptJitLogEnabled(false);
        setScriptJitDenyList("");
        const std::lock_guard lock(vmDebugBridgeState().mutex);
        vmDebugBridgeState().enabled = false;
    }
};

TEST_F(JitPolicy, DenyListParsing) {
    struct Case {
        std::string_view name;
        std::string list;
        std::set<std::string, std::less<>> expected;
    };
    // In the first row the commas give " foo ", " bar", "", "baz\t" and "foo". Trimming leaves
    // foo, bar, an empty entry, baz and foo; the empty one is dropped and the second foo adds
    // nothing to the set.
    const Case cases[] = {
        {"blanks and tabs trimmed, duplicates collapse", " foo , bar,,baz\t,foo", {"bar", "baz", "foo"}},
        {"only separators", " \t, ,\t,", {}},
        {"inner blanks stay, case matters", "a b,A b", {"A b", "a b"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is reset between rows, so the row of separators also shows that a new list
        // replaces the old one instead of adding to it.
        setScriptJitDenyList(c.list);
        EXPECT_EQ(scriptJitDenySet(), c.expected);
    }
}

TEST_F(JitPolicy, InstallingLogsOneLine) {
    struct Case {
        std::string_view name;
        bool enabled;
        bool bridge;
        std::string line;
        bool installed;
    };
    // The bridge row keeps the setting enabled, so only the bridge can be what stops the install
    // there.
    const Case cases[] = {
        {"enabled", true, false, "Script: JIT enabled (AsmJit baseline; hot functions compile to native code)", true},
        {"off by settings", false, false, "Script: JIT disabled by settings (scriptJit=false); interpreter only",
         false},
        {"debug bridge", true, true, "Script: JIT disabled while the VM debug bridge is enabled; interpreter only",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setScriptJitEnabled(c.enabled);
        {
            // The inner block releases the mutex before installScriptJit runs, leaving the install
            // free to take it.
            const std::lock_guard lock(vmDebugBridgeState().mutex);
            vmDebugBridgeState().enabled = c.bridge;
        }
        // A new machine for each row keeps a compiler installed by an earlier row from showing up
        // in the check of vm.jit.
        VirtualMachine vm;
        Lines lines;
        installScriptJit(vm, lines.sink());
        EXPECT_EQ(lines.info, std::vector<std::string>{c.line});
        EXPECT_EQ(vm.jit != nullptr, c.installed);
        if (c.installed) {
            EXPECT_NE(dynamic_cast<LoggingJitCompiler*>(vm.jit.get()), nullptr);
            // The wrapper passes on that its backend reads no back edges.
            EXPECT_FALSE(vm.jitCallCounts->backEdgesRead);
        }
    }
}

// helper (0) <- main (1) -> later (2); denied (3); broken (4).
BytecodeProgram policyProgram() {
    // Indices follow the order of these declarations, and the tests pass them to compile() as
    // plain numbers, so a function added in the middle would shift them.
    ProgramBuilder b;
    b.function("helper", 0, 0).pushInt(1).ret();
    b.function("main", 0, 0).call("helper").call("later").addInt().ret();
    b.function("later", 0, 0).pushInt(2).ret();
    b.function("denied", 0, 0).pushInt(3).ret();
    b.function("broken", 0, 0).pushInt(4).ret();
    return b.load();
}

TEST_F(JitPolicy, LogsCompiledCalleesInIndexOrder) {
    setScriptJitLogEnabled(true);
    const BytecodeProgram program = policyProgram();
    Lines lines;
    LoggingJitCompiler compiler(std::make_unique<JitBackendAsmJit>(jitPolicyStubTranslate), lines.sink());
    // Only main is requested, but its callees helper and later are compiled along with it. The
    // lines follow the function index, not the order of request, so helper (#0) comes before main
    // (#1). Nothing calls denied or broken, so neither appears.
    EXPECT_EQ(compiler.compile(program, 1, nullptr).status, JitCompileStatus::Compiled);
    EXPECT_EQ(lines.info, (std::vector<std::string>{"Script: JIT compiled 'helper' (#0) [eager callee]",
                                                    "Script: JIT compiled 'main' (#1)",
                                                    "Script: JIT compiled 'later' (#2) [eager callee]"}));
    lines.info.clear();
    // helper already has code from main's compile, so asking for it directly does no new work.
    EXPECT_EQ(compiler.compile(program, 0, nullptr).status, JitCompileStatus::AlreadyCompiled);
    EXPECT_TRUE(lines.info.empty()) << "each function is logged once";
}

TEST_F(JitPolicy, DeniedAndFailedFunctions) {
    const BytecodeProgram program = policyProgram();
    setScriptJitDenyList("denied");
    Lines lines;
    LoggingJitCompiler compiler(std::make_unique<JitBackendAsmJit>(jitPolicyStubTranslate), lines.sink());

    EXPECT_EQ(compiler.compile(program, 3, nullptr).status, JitCompileStatus::NotCompilable);
    EXPECT_TRUE(lines.info.empty()) << "no line with the log off";
    EXPECT_FALSE(compiledCodeAvailable(*compiler.dispatchTable(), 3));

    // The log is still off here: internal errors reach the error sink regardless of that switch.
    EXPECT_EQ(compiler.compile(program, 4, nullptr).status, JitCompileStatus::InternalError);
    EXPECT_EQ(lines.error,
              std::vector<std::string>{"Script: JIT internal error compiling 'broken' (#4); interpreter fallback"});

    // The denial above, made with the log off, must not use up the function's one line. Two more
    // requests with the log on then give exactly one.
    setScriptJitLogEnabled(true);
    (void)compiler.compile(program, 3, nullptr);
    (void)compiler.compile(program, 3, nullptr);
    EXPECT_EQ(lines.info, std::vector<std::string>{"Script: JIT denied 'denied' (#3) by settings"});
    // The program has functions 0 to 4, so index 9 is out of range and must be refused like any
    // function that cannot be compiled.
    EXPECT_EQ(compiler.compile(program, 9, nullptr).status, JitCompileStatus::NotCompilable);
}

// The sum identifies the tiers: 1 + 0 = 1 needs helper interpreted and later native. With
// everything interpreted main would answer 1 + 2 = 3, with only helper native 0 + 2 = 2, and
// main's own stub would answer 0.
TEST_F(JitPolicy, MachineKeepsInterpretingDeniedFunctions) {
    setScriptJitDenyList("helper");
    const BytecodeProgram program = policyProgram();
    VirtualMachine vm;
    Lines lines;
    installScriptJit(vm, lines.sink(), [] { return std::make_unique<JitBackendAsmJit>(jitPolicyStubTranslate); });
    vm.jitCallCounts->interpretedLeafWeight = 0;  // the stub code, short functions' too, shows which tier ran
    // helper is interpreted (1); later runs its stub code (0).
    EXPECT_EQ(vm.callFunction(program, "main", {}).asInt(), 1);
    EXPECT_TRUE(compiledCodeAvailable(*vm.jit->dispatchTable(), 2));
    EXPECT_FALSE(compiledCodeAvailable(*vm.jit->dispatchTable(), 0));
}

// The kinds a function's parameters take come from its first Call's
// arguments, which reach the backend through the logging compiler.
TEST_F(JitPolicy, TheCallsArgumentsReachTheBackend) {
    setScriptJitLogEnabled(true);
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("first").ret();
    b.function("first", 1, 1).loadLocal(0).pushInt(0).arrLoad().ret();
    const BytecodeProgram program = b.load();
    auto floats = BrackwenScript::Script::Runtime::makeArrayObject();
    floats->values().assign(2, Value::fromFloat(2.5));
    VirtualMachine vm;
    Lines lines;
    // No backend factory is passed, so the stub translator is not used and the array element is
    // really read.
    installScriptJit(vm, lines.sink());
    EXPECT_EQ(vm.callFunction(program, "main", {Value::fromArray(floats)}).asFloat(), 2.5);
    EXPECT_TRUE(compiledCodeAvailable(*vm.jit->dispatchTable(), 1));
    // The exact text matters: compiled as an eager callee of main, the function would be logged
    // with an "[eager callee]" suffix and not be found. Its line without the suffix means it was
    // compiled for its own Call, where the arguments are known.
    EXPECT_NE(std::find(lines.info.begin(), lines.info.end(), "Script: JIT compiled 'first' (#1)"), lines.info.end())
        << ::testing::PrintToString(lines.info);
}

// The backend runs native code on its own stack, sized for the machine's
// call depth: the logging compiler hands every native call to it.
TEST_F(JitPolicy, NativeCallsGoToTheBackend) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("rec").ret();
    AddCountDown(b, "rec");
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    Lines lines;
    // The count lives in the test because the backend is created inside the factory and then owned
    // by the machine.
    std::uint64_t calls = 0;
    installScriptJit(vm, lines.sink(), [&calls] { return std::make_unique<CountingJitBackend>(calls); });
    // As deep as the machine allows: main and rec's levels fill its frames.
    const auto deepest = static_cast<std::int64_t>(VirtualMachine::kMaxCallDepth) - 2;
    EXPECT_EQ(vm.callFunction(program, "main", {Value::fromInt(deepest)}).asInt(), deepest);
    // One entry covers the whole recursion: rec's deeper levels call each other within native code
    // and do not go through the backend again.
    EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitPolicyTests

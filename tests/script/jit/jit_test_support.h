#pragma once
// Runs a program with the JIT off and on and reports what each run gave, as
// text that compares exactly: the result's kind and text, or the error's
// message and offset with its call stack, or the uncaught throw's value and
// offset with its call stack; and what the run printed.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_codegen.h"
#include "script/jit/jit_request.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/stdlib/time_debug_module.h"
#include "script/vm/bytecode_program.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/value_convert.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"
#include "tools/bytecode_assembler.h"

namespace VantaHollow::Testing {

using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::VM::CallStackEntry;
using BrackwenScript::Script::VM::JitBackendAsmJit;
using BrackwenScript::Script::VM::UncaughtThrow;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;

// The core module's array calls the tests build programs with.
constexpr std::uint32_t kCoreModule = 8;
constexpr std::uint32_t kNewArrayId = 1;
constexpr std::uint32_t kArrayCountId = 7;
constexpr std::uint32_t kArrayPushId = 32;
constexpr std::uint32_t kArrayFillId = 81;
// The debug module's print, by its dense ids.
constexpr std::uint32_t kDebugModule = 5;
constexpr std::uint32_t kPrintId = 1;

// The modules those programs call: the core one and the debug one (print).
inline void registerCoreAndDebug(VirtualMachine& vm) {
    BrackwenScript::Script::Stdlib::registerStdlibVM_core(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_debug(vm);
}

// The engine's backend, counting the machine's calls into native code. With
// mainInterpreted it declines the machine's request for main, which then
// stays the interpreter's, as any entered function the backend cannot
// compile does: the functions under test are entered through the machine's
// Call.
class CountingJitBackend final : public BrackwenScript::Script::VM::JitCompiler {
public:
    explicit CountingJitBackend(std::uint64_t& calls, bool mainInterpreted = false)
        : calls_(calls), mainInterpreted_(mainInterpreted) {
        readsBackEdges = inner_.readsBackEdges;
    }
    BrackwenScript::Script::VM::JitCompileResult compile(const BytecodeProgram& program, std::uint64_t f,
                                                         BrackwenScript::Script::VM::JitCallCountMap* counts) override {
        if (mainInterpreted_ && f < program.functions.size() && program.functions[f].name == "main") {
            return {BrackwenScript::Script::VM::JitCompileStatus::NotCompilable, {}};
        }
        inner_.globals = globals;
        inner_.globalsCount = globalsCount;
        inner_.hostRegistry = hostRegistry;
        inner_.arguments = arguments;
        inner_.argumentCount = argumentCount;
        return inner_.compile(program, f, counts);
    }
    BrackwenScript::Script::VM::JitDispatchTable* dispatchTable() override { return inner_.dispatchTable(); }
    std::int64_t callNative(BrackwenScript::Script::VM::JitDispatchTable* table, std::uint64_t function, Value* frame,
                            const std::int64_t* words) override {
        ++calls_;
        return inner_.callNative(table, function, frame, words);
    }

private:
    std::uint64_t& calls_;
    bool mainInterpreted_;
    JitBackendAsmJit inner_;
};

inline std::string outcomeText(const Value& v) {
    return "value " + std::to_string(static_cast<int>(v.kind())) + " " +
           BrackwenScript::Script::Runtime::valueToString(v);
}

// One frame a line: name, index, ip and call site.
inline std::string callStackText(const std::vector<CallStackEntry>& stack) {
    std::string text;
    for (const CallStackEntry& e : stack) {
        text += "\n  " + e.functionName + " #" + (e.functionIndex ? std::to_string(*e.functionIndex) : "-") + " ip " +
                std::to_string(e.ip);
        if (e.callSiteIp) text += " from " + std::to_string(*e.callSiteIp);
    }
    return text;
}

// One run of main(args): what it answered or raised, the call stack of an
// error or uncaught throw, what it printed, and (with the JIT) which
// functions ended up with native code and how often the machine called it.
struct JitRun {
    std::string outcome;
    std::string callStack;
    std::vector<CallStackEntry> stack;
    std::string printed;
    std::vector<std::string> compiled;
    // A Float result with every digit (the outcome's text rounds), so that
    // a result a bit off shows.
    std::string exactFloat;
    std::uint64_t nativeCalls = 0;
};

inline JitRun runProgram(const BytecodeProgram& program, const std::vector<Value>& args, bool jit,
                         const std::function<void(VirtualMachine&)>& prepare = {}, bool mainInterpreted = false) {
    VirtualMachine vm;
    if (prepare) prepare(vm);
    JitRun run;
    if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(run.nativeCalls, mainInterpreted));
    // With main kept interpreted, the functions under test are entered
    // through its Calls, short ones included: their code is what the run
    // checks.
    if (jit && mainInterpreted) vm.jitCallCounts->interpretedLeafWeight = 0;
    testing::internal::CaptureStdout();
    try {
        const Value result = vm.callFunctionRaw(program, "main", args);
        run.outcome = outcomeText(result);
        if (result.kind() == BrackwenScript::Script::Runtime::ValueKind::Float) {
            run.exactFloat = BrackwenScript::Script::Runtime::formatFloatPrecise(result.asFloat());
        }
    } catch (const VMError& e) {
        run.outcome = "error " + e.message + " @" + std::to_string(e.ip);
        run.stack = e.callStack;
    } catch (const UncaughtThrow& t) {
        run.outcome = "throw " + BrackwenScript::Script::Runtime::valueToString(t.value) + " @" + std::to_string(t.ip);
        run.stack = t.callStack;
    } catch (const std::exception& e) {
        run.outcome = std::string("exception ") + e.what();
    }
    run.printed = testing::internal::GetCapturedStdout();
    run.callStack = callStackText(run.stack);
    if (jit) {
        const auto* table = vm.jit->dispatchTable();
        for (std::uint64_t i = 0; i < table->count; ++i) {
            if (table->entries[i].code != nullptr) run.compiled.push_back(program.functions[i].name);
        }
    }
    return run;
}

// The program with the JIT off and on, on twice: main kept interpreted (the
// functions under test entered through the machine's Call) and main entered
// as the machine decides (native code where it compiles). The runs must
// answer, fail, print and report call stacks alike. Callers check the
// interpreted run against what they expect and which functions compiled.
struct BothRuns {
    JitRun interpreted;
    JitRun compiled;
    JitRun entered;
};

// Where two call stack texts part, as the frames around the first line that
// differs and both depths: a deep stack's whole text would drown the report.
inline std::string callStackDifference(const std::string& compiled, const std::string& interpreted) {
    if (compiled == interpreted) return {};
    std::size_t at = 0;
    while (at < compiled.size() && at < interpreted.size() && compiled[at] == interpreted[at]) ++at;
    const std::size_t from = compiled.rfind('\n', at == 0 ? 0 : at - 1);
    const auto excerpt = [&](const std::string& text) {
        const std::size_t start = from == std::string::npos ? 0 : from;
        return text.substr(start, 200);
    };
    const auto depth = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    return "compiled (" + std::to_string(depth(compiled)) + " frames) from the first difference:" + excerpt(compiled) +
           "\ninterpreted (" + std::to_string(depth(interpreted)) + " frames):" + excerpt(interpreted);
}

inline BothRuns runBothWays(const BytecodeProgram& program, const std::vector<Value>& args = {},
                            const std::function<void(VirtualMachine&)>& prepare = {}) {
    BothRuns runs{runProgram(program, args, false, prepare), runProgram(program, args, true, prepare, true),
                  runProgram(program, args, true, prepare)};
    for (const JitRun* run : {&runs.compiled, &runs.entered}) {
        SCOPED_TRACE(run == &runs.compiled ? "main interpreted" : "main entered as the machine decides");
        EXPECT_EQ(run->outcome, runs.interpreted.outcome);
        EXPECT_EQ(callStackDifference(run->callStack, runs.interpreted.callStack), "");
        EXPECT_EQ(run->printed, runs.interpreted.printed);
        EXPECT_EQ(run->exactFloat, runs.interpreted.exactFloat);
    }
    return runs;
}

// One entry of the host into a program: the function and its arguments.
struct Entry {
    std::string function;
    std::vector<Value> args;
};

// Every entry of one machine: what each answered or raised (with the call
// stack), the machine's native calls after each, what the entries printed,
// and the functions with native code at the end.
struct EntriesRun {
    std::vector<std::string> outcomes;
    std::vector<std::string> callStacks;
    std::vector<std::uint64_t> nativeCalls;
    std::string printed;
    std::vector<std::string> compiled;
};

inline EntriesRun runEntries(const BytecodeProgram& program, const std::vector<Entry>& entries, bool jit,
                             const std::function<void(VirtualMachine&)>& prepare = {}) {
    VirtualMachine vm;
    if (prepare) prepare(vm);
    std::uint64_t nativeCalls = 0;
    if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(nativeCalls));
    EntriesRun run;
    testing::internal::CaptureStdout();
    for (const Entry& entry : entries) {
        std::vector<CallStackEntry> stack;
        try {
            run.outcomes.push_back(outcomeText(vm.callFunctionRaw(program, entry.function, entry.args)));
        } catch (const VMError& e) {
            run.outcomes.push_back("error " + e.message + " @" + std::to_string(e.ip));
            stack = e.callStack;
        } catch (const UncaughtThrow& t) {
            run.outcomes.push_back("throw " + BrackwenScript::Script::Runtime::valueToString(t.value) + " @" +
                                   std::to_string(t.ip));
            stack = t.callStack;
        } catch (const std::exception& e) {
            run.outcomes.push_back(std::string("exception ") + e.what());
        }
        run.callStacks.push_back(callStackText(stack));
        run.nativeCalls.push_back(nativeCalls);
    }
    run.printed = testing::internal::GetCapturedStdout();
    if (jit) {
        const auto* table = vm.jit->dispatchTable();
        for (std::uint64_t i = 0; table != nullptr && i < table->count; ++i) {
            if (table->entries[i].code != nullptr) run.compiled.push_back(program.functions[i].name);
        }
    }
    return run;
}

// The entries with the JIT off and on must answer, fail, print and report call
// stacks alike, entry by entry; entries() makes the arguments afresh for each
// machine.
inline EntriesRun expectSameEntries(const BytecodeProgram& program, const std::function<std::vector<Entry>()>& entries,
                                    const std::function<void(VirtualMachine&)>& prepare = {}) {
    const EntriesRun off = runEntries(program, entries(), false, prepare);
    const EntriesRun on = runEntries(program, entries(), true, prepare);
    EXPECT_EQ(on.outcomes, off.outcomes);
    for (std::size_t i = 0; i < off.callStacks.size() && i < on.callStacks.size(); ++i) {
        EXPECT_EQ(callStackDifference(on.callStacks[i], off.callStacks[i]), "") << "entry " << i;
    }
    EXPECT_EQ(on.printed, off.printed);
    return on;
}

// The analysis of one function of the program on its own, every callee
// without compiled code; the host registry, where given, names the library
// rows.
inline bool analyzeAlone(const BytecodeProgram& program, std::uint32_t functionIndex,
                         BrackwenScript::Script::VM::JitFunctionAnalysis& analysis,
                         const BrackwenScript::Script::VM::HostRegistry* hosts = nullptr) {
    BrackwenScript::Script::VM::JitDispatchTable table;
    std::vector<BrackwenScript::Script::VM::JitEntry> entries(program.functions.size());
    table.entries = entries.data();
    table.count = entries.size();
    return BrackwenScript::Script::VM::analyzeFunction(
        BrackwenScript::Script::VM::JitRequest{
            .program = program, .functionIndex = functionIndex, .table = table, .hostRegistry = hosts},
        analysis);
}

inline bool hasName(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// run(jit, mainInterpreted) with the JIT on, main kept interpreted and main
// entered as the machine decides, answers as interpreted; with main kept
// interpreted, f alone has code.
template <class Run>
void expectJitRunsAnswerAsInterpreted(const Run& run, const JitRun& interpreted) {
    for (const bool mainInterpreted : {true, false}) {
        SCOPED_TRACE(mainInterpreted ? "main interpreted" : "main entered as the machine decides");
        const JitRun compiled = run(true, mainInterpreted);
        EXPECT_EQ(compiled.outcome, interpreted.outcome);
        if (mainInterpreted) {
            EXPECT_EQ(compiled.compiled, std::vector<std::string>{"f"});
        }
    }
}

// A group of functions that call each other compiles whole or not at all:
// every member has code in both JIT runs, or none has, and a compiled group
// was entered natively.
inline void expectGroupCompiled(const BothRuns& runs, const std::vector<std::string>& members, bool compiled) {
    for (const std::string& member : members) {
        EXPECT_EQ(hasName(runs.compiled.compiled, member), compiled) << member;
        EXPECT_EQ(hasName(runs.entered.compiled, member), compiled) << member;
    }
    if (compiled) {
        EXPECT_GT(runs.compiled.nativeCalls, 0u);
    }
}

inline std::vector<std::string> sortedNames(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A library row by its dense ids, as the compiler emits it.
inline FunctionBuilder& libraryRow(FunctionBuilder& fn, std::string_view module, std::string_view function,
                                   std::uint32_t argCount) {
    const auto id = BrackwenScript::Script::VM::findHostFunctionId(module, function);
    if (!id) {
        ADD_FAILURE() << "no library row " << module << "." << function;
        return fn;
    }
    return fn.callHostId(id->moduleId, id->fnId, argCount);
}
inline FunctionBuilder& core(FunctionBuilder& fn, std::string_view function, std::uint32_t argCount) {
    return libraryRow(fn, "core", function, argCount);
}
inline FunctionBuilder& newDict(FunctionBuilder& fn, std::uint32_t local) {
    return core(fn, "newDict", 0).storeLocal(local);
}
// for (counter = 0; counter < limit; ++counter) body
inline FunctionBuilder& loop(FunctionBuilder& fn, const std::string& name, std::uint32_t counter, std::int64_t limit,
                             const std::function<void()>& body) {
    fn.pushInt(0).storeLocal(counter).label(name).loadLocal(counter).pushInt(limit).ltInt().jumpIfFalse(name + "End");
    body();
    return fn.loadLocal(counter).pushInt(1).addInt().storeLocal(counter).jump(name).label(name + "End");
}

// A case of checkJitCases.
struct JitTableCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;               // the interpreter's outcome, or its beginning
    std::vector<std::string> compiled;  // exactly the functions with native code
    // When set: the failure is reported at this offset past the instruction
    // labelled "fail" in function failIn.
    std::optional<std::uint32_t> failAt = std::nullopt;
    std::string failIn = "f";
};

// A program whose main() returns f(): f takes no parameters, has `locals`
// locals and is made by body.
inline std::function<void(ProgramBuilder&)> mainReturnsF(std::uint16_t locals,
                                                         std::function<void(FunctionBuilder&)> body) {
    return [locals, body = std::move(body)](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        body(b.function("f", 0, locals));
    };
}

// main(a, b) = f(a, b) + f(b, a): the program random tests make around
// the function f they generate.
inline void addMainCallingFBothWays(ProgramBuilder& b) {
    b.function("main", 2, 3)
        .loadLocal(0)
        .loadLocal(1)
        .call("f")
        .storeLocal(2)
        .loadLocal(1)
        .loadLocal(0)
        .call("f")
        .loadLocal(2)
        .addInt()
        .ret();
}

// Random functions f(a, b), each made by Function from the seed's generator
// (with the functions addCallees adds after it, from the seed's generator and
// what f drew), in programs main(a, b) = f(a, b) + f(b, a), run with three
// pairs of arguments with the JIT off and on; how many of the programs
// compiled f. A Function with kLost names what its programs print where they
// find a value they stored lost: no run may.
template <class Function>
int runCalledAfterFBothWays(int programs, std::uint64_t seedFactor, const std::function<void(VirtualMachine&)>& prepare,
                            const std::function<void(std::mt19937_64&, ProgramBuilder&, const Function&)>& addCallees) {
    int compiled = 0;
    for (int seed = 1; seed <= programs; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed) * seedFactor);
        ProgramBuilder b;
        addMainCallingFBothWays(b);
        Function f(rng, b.function("f", 2, Function::kLocals));
        f.build();
        if (addCallees) addCallees(rng, b, f);
        const BytecodeProgram program = b.load();
        for (const auto& [a, c] : {std::pair<std::int64_t, std::int64_t>{1, 2}, {0, 3}, {-2, 5}}) {
            const BothRuns runs = runBothWays(program, {Value::fromInt(a), Value::fromInt(c)}, prepare);
            if (a == 1 && hasName(runs.compiled.compiled, "f")) ++compiled;
            if constexpr (requires { Function::kLost; }) {
                EXPECT_EQ(runs.interpreted.printed.find(Function::kLost), std::string::npos);
            }
        }
    }
    return compiled;
}

// The same, the callees (if any) made from the seed's generator alone.
template <class Function>
int runCalledBothWays(int programs, std::uint64_t seedFactor, const std::function<void(VirtualMachine&)>& prepare,
                      const std::function<void(std::mt19937_64&, ProgramBuilder&)>& callees = {}) {
    return runCalledAfterFBothWays<Function>(programs, seedFactor, prepare,
                                             [&callees](std::mt19937_64& rng, ProgramBuilder& b, const Function&) {
                                                 if (callees) callees(rng, b);
                                             });
}

// Runs each table case's program (made by c.build) with the JIT off and
// on, which must answer alike: the interpreter's outcome begins with
// c.expected, and exactly the functions c.compiled name (in any order) have
// native code. A case with failAt has its failure reported that far past
// the instruction labelled "fail" in f (or in failIn, where the case has
// one); a case with printed prints exactly that. prepare registers the
// host functions.
template <class Case>
void checkJitCases(const std::vector<Case>& cases,
                   const std::function<void(VirtualMachine&)>& prepare = registerCoreAndDebug) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        const BothRuns runs = runBothWays(program, {}, prepare);
        EXPECT_EQ(runs.interpreted.outcome.substr(0, c.expected.size()), c.expected);
        if constexpr (requires { c.failAt; }) {
            std::string failIn = "f";
            if constexpr (requires { c.failIn; }) failIn = c.failIn;
            if (c.failAt) {
                const std::string at = " @" + std::to_string(b.addressOf(failIn, "fail") + *c.failAt);
                EXPECT_TRUE(runs.interpreted.outcome.ends_with(at))
                    << runs.interpreted.outcome << " is not reported" << at;
            }
        }
        if constexpr (requires { c.printed; }) {
            EXPECT_EQ(runs.interpreted.printed, c.printed);
        }
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames(c.compiled));
    }
}

// Whether compiled text probes use bzhi, for as long as it lives; what it
// was before, after.
class BitFieldInstructions {
public:
    explicit BitFieldInstructions(bool use) { BrackwenScript::Script::VM::setJitBitFieldInstructions(use); }
    ~BitFieldInstructions() { BrackwenScript::Script::VM::setJitBitFieldInstructions(was_); }
    BitFieldInstructions(const BitFieldInstructions&) = delete;
    BitFieldInstructions& operator=(const BitFieldInstructions&) = delete;

private:
    bool was_ = BrackwenScript::Script::VM::jitBitFieldInstructions();
};

}  // namespace VantaHollow::Testing

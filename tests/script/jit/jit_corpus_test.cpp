// The interpreter's own test corpus with the JIT off and on. Every case runs
// inside a called function (the JIT compiles on Call, never the entry), and
// both runs must give the same outcome and the same call stack. Which cases
// compile is pinned, so a case that silently drops back to the interpreter
// shows up here.

#include <algorithm>
#include <set>

#include "bench/vm_bench_programs.h"
#include "tests/script/jit/jit_test_support.h"
#include "tests/script/vm/interpreter_error_cases.h"
#include "tests/script/vm/interpreter_operator_cases.h"

namespace VantaHollow::Testing::JitCorpusTests {
namespace {

using namespace InterpreterCases;

// main(args...) returns f(args...); f is built by body.
template <class Body>
BytecodeProgram callerOf(std::size_t arity, std::uint16_t locals, const Body& body) {
    ProgramBuilder b;
    const auto n = static_cast<std::uint16_t>(arity);
    FunctionBuilder& main = b.function("main", n, n);
    for (std::uint16_t i = 0; i < n; ++i) main.loadLocal(i);
    main.call("f").ret();
    body(b, b.function("f", n, std::max(locals, n)));
    return b.load();
}

// Runs the program both ways; returns whether f compiled.
bool expectSameBothWays(const BytecodeProgram& program, const std::vector<Value>& args) {
    return hasName(runBothWays(program, args).compiled.compiled, "f");
}

TEST(JitCorpus, EveryInterpreterErrorCase) {
    std::set<std::string> compiled;
    for (const ErrorCase& c : errorCases()) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = callerOf(c.args.size(), 2, c.body);
        if (expectSameBothWays(program, c.args)) compiled.insert(std::string(c.name));
    }
    // Errors that the kinds alone decide compile to the same failure. (Cases
    // that can succeed run off the end of f afterwards, which stays
    // interpreted.)
    for (const char* name :
         {"Add of a Bool and an Int", "Lt of nil and an Int", "Le of two Bools", "Not of Int 0", "BitNot of a Float",
          "Shl of a Float", "JumpIfFalse on Int 0", "JumpIfTrue on nil", "Unwrap of nil"}) {
        EXPECT_TRUE(compiled.contains(name)) << name;
    }
}

TEST(JitCorpus, EveryBinaryOperatorCase) {
    for (const OperatorCase& c : binaryOperatorCases()) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = callerOf(2, 2, [&](ProgramBuilder&, FunctionBuilder& f) {
            if (c.refOperands) {
                f.refLocal(0).refLocal(1);
            } else {
                f.loadLocal(0).loadLocal(1);
            }
            f.emit(c.op);
            // A compiled function answers Int or a declared Bool; Floats and
            // Strings come back through a conversion the interpreter also runs.
            if (c.kind == ValueKind::Bool) {
                f.jumpIfFalse("no").pushInt(1).ret().label("no").pushInt(0).ret();
            } else {
                f.ret();
            }
        });
        const bool intOperands = c.left.is(ValueKind::Int) && c.right.is(ValueKind::Int) && !c.refOperands;
        const bool compiled = expectSameBothWays(program, {c.left, c.right});
        if (intOperands && c.kind != ValueKind::Float) {
            EXPECT_TRUE(compiled);
        }
    }
}

TEST(JitCorpus, BenchmarkPrograms) {
    using namespace VantaHollow::Bench;
    ProgramBuilder b;
    addFib(b);
    addSumLoop(b);
    b.function("main", 2, 2).loadLocal(0).call("fib").loadLocal(1).call("sum").addInt().ret();
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {Value::fromInt(18), Value::fromInt(5000)});
    EXPECT_EQ(runs.interpreted.outcome, "value 2 " + std::to_string(2584 + 12502500));
    EXPECT_EQ(sortedNames(runs.compiled.compiled), (std::vector<std::string>{"fib", "sum"}));
}

}  // namespace
}  // namespace VantaHollow::Testing::JitCorpusTests

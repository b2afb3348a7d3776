// A function without a loop that takes a text, called from the loop of a
// function the host enters: the two compile together at the first entry, the
// callee for the kinds the loop's Call passes it, and answer, fail (text,
// offset, call stack) and print as the interpreter does. Called from
// interpreted code, with a text or with another kind, the callee runs
// interpreted.

#include <random>
#include <string>
#include <vector>

#include "bench/vm_compare_programs.h"
#include "script/stdlib/str_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitTextCalleesTests {
namespace {

using Bench::callLibrary;
using Bench::countedLoop;

void registerWithStr(VirtualMachine& vm) {
    registerCoreAndDebug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

std::vector<Entry> mainThenOther(std::int64_t n, Value otherArgument) {
    return {{"main", {Value::fromInt(n)}}, {"main", {Value::fromInt(n)}}, {"other", {std::move(otherArgument)}}};
}

// main(n): t = t + score("ab" .. i, i mod 4) for i below n, then, where
// failAt is not negative, t / (failAt - i) after the Call. score(text, k) =
// len(text) * 100 / (k - divisorOffset) + len(text). other(x) = score(x, 1),
// entered by the host.
void addScores(ProgramBuilder& b, std::int64_t divisorOffset, std::int64_t failAt) {
    // locals: 0 n, 1 i, 2 t
    FunctionBuilder& f = b.function("main", 1, 3);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "loop", 1, 0, 0, [&] {
        f.loadLocal(2).pushString("ab").loadLocal(1).toString().add().loadLocal(1).pushInt(4).mod();
        f.call("score").addInt().storeLocal(2);
        if (failAt >= 0) f.loadLocal(2).pushInt(failAt).loadLocal(1).subInt().div().pop();
    });
    f.loadLocal(2).ret();
    // locals: 0 text, 1 k
    FunctionBuilder& g = b.function("score", 2, 2);
    g.loadLocal(0);
    callLibrary(g, "str", "len", 1).pushInt(100).mulInt().loadLocal(1).pushInt(divisorOffset).subInt().div();
    g.loadLocal(0);
    callLibrary(g, "str", "len", 1).addInt().ret();
    b.function("other", 1, 1).loadLocal(0).pushInt(1).call("score").ret();
}

struct TextCalleeCase {
    std::string_view name;
    std::int64_t divisorOffset;
    std::int64_t failAt;
    Value otherArgument;
    std::vector<std::string> expected;  // the outcomes' beginnings
    std::vector<std::uint64_t> native;  // the machine's native calls after each entry
    std::vector<std::string> stack;     // the frames of entry stackEntry's failure, innermost first
    std::size_t stackEntry = 0;
};

TEST(JitTextCallees, CompileWithTheLoopThatCallsThemAndFailAsInterpreted) {
    const std::vector<TextCalleeCase> cases = {
        {"answers; the callee entered with a text from interpreted code",
         -1,
         -1,
         Value::fromString("abc"),
         {"value 2 ", "value 2 ", "value 2 153"},
         {1, 2, 2},
         {}},
        {"an Int for the text from interpreted code",
         -1,
         -1,
         Value::fromInt(7),
         {"value 2 ", "value 2 ", "error "},
         {1, 2, 2},
         {"score", "other"},
         2},
        {"nil for the text from interpreted code", -1, -1, Value(), {"value 2 ", "value 2 ", "error "}, {1, 2, 2}, {}},
        {"division by zero in the compiled callee",
         3,
         -1,
         Value::fromString("abc"),
         {"error division by zero", "error division by zero", "value 2 "},
         {1, 2, 2},
         {"score", "main"}},
        {"division by zero in the compiled caller after the Call",
         -1,
         5,
         Value::fromString("abc"),
         {"error division by zero", "error division by zero", "value 2 "},
         {1, 2, 2},
         {"main"}},
    };
    for (const TextCalleeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        addScores(b, c.divisorOffset, c.failAt);
        const BytecodeProgram program = b.load();
        const EntriesRun on = expectSameEntries(
            program, [&] { return mainThenOther(20, c.otherArgument); }, registerWithStr);
        ASSERT_EQ(on.outcomes.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(on.outcomes[i].substr(0, c.expected[i].size()), c.expected[i]) << "entry " << i;
        }
        EXPECT_EQ(on.nativeCalls, c.native);
        EXPECT_EQ(sortedNames(on.compiled), sortedNames({"main", "score"}));
        if (!c.stack.empty()) {
            std::string frames;
            for (const std::string& name : c.stack) frames += "\n  " + name + " #";
            const std::string& got = on.callStacks[c.stackEntry];
            std::string names;
            for (std::size_t at = got.find("\n  "); at != std::string::npos; at = got.find("\n  ", at + 1)) {
                names += got.substr(at, got.find('#', at) + 1 - at);
            }
            EXPECT_EQ(names, frames);
        }
    }
}

// Random programs: main's loop passes texts (constants, Int texts, sums of
// texts) and Ints to callees without a loop whose code is drawn from the
// text's length (or that of the text joined to another, which keeps the
// parameter out of the borrowed ones), its equality with a constant, the
// Int, constants and the
// generic arithmetic (Div and Mod fail on zero); main may divide after the
// Call. Entered twice, then a function that passes an Int for the text.
BytecodeProgram randomTextCallees(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    ProgramBuilder b;
    const int callees = 1 + pick(2);
    // locals: 0 n, 1 i, 2 t, 3 text
    FunctionBuilder& f = b.function("main", 1, 4);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "loop", 1, 0, 0, [&] {
        switch (pick(3)) {
            case 0:
                f.pushString(pick(2) == 0 ? "" : "word");
                break;
            case 1:
                f.loadLocal(1).pushInt(1 + pick(30)).mod().toString();
                break;
            default:
                f.pushString("w").loadLocal(1).pushInt(7).mod().toString().add();
                break;
        }
        f.storeLocal(3);
        for (int c = 0; c < callees; ++c) {
            f.loadLocal(2).loadLocal(3).loadLocal(1).pushInt(1 + pick(9)).mod().pushInt(pick(5)).subInt();
            f.call("t" + std::to_string(c)).addInt().storeLocal(2);
        }
        if (pick(3) == 0) f.loadLocal(2).pushInt(50 + pick(100)).loadLocal(1).subInt().div().pop();
    });
    f.loadLocal(2).ret();
    for (int c = 0; c < callees; ++c) {
        // locals: 0 text, 1 k, 2 v
        FunctionBuilder& g = b.function("t" + std::to_string(c), 2, 3);
        int labels = 0;
        const auto leaf = [&] {
            switch (pick(6)) {
                case 0:
                case 1:
                    g.loadLocal(0);
                    callLibrary(g, "str", "len", 1);
                    break;
                case 5:
                    // A text of the callee's own, so the parameter stays in
                    // its frame rather than borrowed.
                    g.loadLocal(0).pushString("!").add();
                    callLibrary(g, "str", "len", 1);
                    break;
                case 2:
                    g.loadLocal(1);
                    break;
                case 3: {
                    const std::string no = "no" + std::to_string(labels++);
                    g.loadLocal(0).pushString("word").eq().jumpIfFalse(no);
                    g.pushInt(3).storeLocal(2).label(no).loadLocal(2);
                    break;
                }
                default:
                    g.pushInt(pick(11) - 5);
                    break;
            }
        };
        using Op = BrackwenScript::Script::VM::Opcode;
        static constexpr Op kOps[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Mod, Op::AddInt, Op::MulInt};
        g.pushInt(1).storeLocal(2);
        leaf();
        const int steps = 1 + pick(3);
        for (int s = 0; s < steps; ++s) {
            leaf();
            g.emit(kOps[pick(static_cast<int>(std::size(kOps)))]);
        }
        g.ret();
    }
    b.function("other", 1, 1).loadLocal(0).pushInt(2).call("t0").ret();
    return b.load();
}

TEST(JitRandomPrograms, TextCalleesOfACompiledLoopAnswerAlikeBothWays) {
    constexpr int kPrograms = 150;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BytecodeProgram program = randomTextCallees(static_cast<std::uint64_t>(seed));
        const EntriesRun on = expectSameEntries(
            program,
            [] {
                return std::vector<Entry>{{"main", {Value::fromInt(40)}},
                                          {"main", {Value::fromInt(200)}},
                                          {"other", {Value::fromInt(4)}},
                                          {"other", {Value::fromString("word")}}};
            },
            registerWithStr);
        if (hasName(on.compiled, "main") && hasName(on.compiled, "t0")) ++compiled;
    }
    EXPECT_GE(compiled, kPrograms / 2) << compiled;
}

}  // namespace
}  // namespace VantaHollow::Testing::JitTextCalleesTests

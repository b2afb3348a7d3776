// Small leaf functions (no loops, no calls, no frame) that compiled callers
// take in place of their Calls, run with the JIT off and on: the same
// results for Int, Float and Bool parameters and results, several returns,
// a parameter the leaf writes (the caller's value stays), a value carried
// over a join inside the leaf; and a failure inside the leaf reported at
// the leaf's own offset with its frame on the call stack, as the
// interpreter reports it, also where the Call itself is one past the call
// depth limit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script/stdlib/str_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitInlineCallsTests {
namespace {

// main() = f(), where f(): locals 0 i, 1 total (Int, or Float when
// floatTotal), adds up leaf(i) for i from -4 to 5 with the call made by
// call (which leaves the leaf's result, of the total's kind).
std::function<void(ProgramBuilder&)> sumOverLoop(bool floatTotal, const std::function<void(FunctionBuilder&)>& call,
                                                 const std::function<void(ProgramBuilder&)>& leaf) {
    return [=](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        FunctionBuilder& f = b.function("f", 0, 2);
        if (floatTotal) {
            f.pushFloat(0.0).storeLocal(1);
        } else {
            f.pushInt(0).storeLocal(1);
        }
        f.pushInt(-4).storeLocal(0).label("loop").loadLocal(0).pushInt(6).ltInt().jumpIfFalse("done");
        f.loadLocal(1);
        call(f);
        if (floatTotal) {
            f.add();
        } else {
            f.addInt();
        }
        f.storeLocal(1).loadLocal(0).pushInt(1).addInt().storeLocal(0).jump("loop");
        f.label("done").loadLocal(1).ret();
        leaf(b);
    };
}

// k(v, lo, hi): v clamped to [lo, hi], three returns.
void clampLeaf(ProgramBuilder& b) {
    FunctionBuilder& k = b.function("k", 3, 3);
    k.loadLocal(0).loadLocal(1).ltInt().jumpIfFalse("notBelow").loadLocal(1).ret();
    k.label("notBelow").loadLocal(0).loadLocal(2).gtInt().jumpIfFalse("inside").loadLocal(2).ret();
    k.label("inside").loadLocal(0).ret();
}

// k(a: Float, b: Float, t: Float) = a + (b - a) * t
void mixLeaf(ProgramBuilder& b) {
    b.function("k", 3, 3)
        .signature("Float", {{"a", "Float", false}, {"b", "Float", false}, {"t", "Float", false}})
        .loadLocal(0)
        .loadLocal(1)
        .loadLocal(0)
        .sub()
        .loadLocal(2)
        .mul()
        .add()
        .ret();
}

// k(flag: Bool, n) = flag == (n > 1): a Bool parameter and result.
void boolLeaf(ProgramBuilder& b) {
    b.function("k", 2, 2)
        .signature("Bool", {{"flag", "Bool", false}, {"n", "", false}})
        .loadLocal(0)
        .loadLocal(1)
        .pushInt(1)
        .gtInt()
        .eq()
        .ret();
}

// k(x) = { x = x * 3; t = x + 1; return t * x }: writes its parameter and
// a local of its own.
void writingLeaf(ProgramBuilder& b) {
    b.function("k", 1, 2)
        .loadLocal(0)
        .pushInt(3)
        .mulInt()
        .storeLocal(0)
        .loadLocal(0)
        .pushInt(1)
        .addInt()
        .storeLocal(1)
        .loadLocal(1)
        .loadLocal(0)
        .mulInt()
        .ret();
}

// k(x) = (x > 0 ? x : 0 - x) * 3 + 1: the choice is on the operand stack
// where the two paths meet.
void joinLeaf(ProgramBuilder& b) {
    FunctionBuilder& k = b.function("k", 1, 1);
    k.loadLocal(0).pushInt(0).gtInt().jumpIfFalse("negative").loadLocal(0).jump("join");
    k.label("negative").pushInt(0).loadLocal(0).subInt();
    k.label("join").pushInt(3).mulInt().pushInt(1).addInt().ret();
}

// k(x) = 60 / x, which fails at x = 0.
void divideLeaf(ProgramBuilder& b) { b.function("k", 1, 1).pushInt(60).loadLocal(0).label("fail").div().ret(); }

// k(x: Float) = 1.0 / x, which fails at x = 0.0.
void floatDivideLeaf(ProgramBuilder& b) {
    b.function("k", 1, 1)
        .signature("Float", {{"x", "Float", false}})
        .pushFloat(1.0)
        .loadLocal(0)
        .label("fail")
        .div()
        .ret();
}

// k(s: String, n) = len(s) * 60 / n, plus 1 where s contains "-": a
// borrowed text read by library rows that are plain helper calls; fails
// at n = 0.
void textLeaf(ProgramBuilder& b) {
    const auto row = [](FunctionBuilder& k, std::string_view name, std::uint32_t argCount) -> FunctionBuilder& {
        return libraryRow(k, "str", name, argCount);
    };
    FunctionBuilder& k = b.function("k", 2, 2).signature("Int", {{"s", "String", false}, {"n", "Int", false}});
    row(k.loadLocal(0), "len", 1).pushInt(60).mulInt().loadLocal(1).label("fail").div();
    row(k.loadLocal(0).pushString("-"), "contains", 2).jumpIfFalse("plain").pushInt(1).addInt();
    k.label("plain").ret();
}

void withStr(VirtualMachine& vm) {
    registerCoreAndDebug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

TEST(JitInlineCalls, LeafCalleesAnswerAndFailAsInterpreted) {
    const auto callWithI = [](FunctionBuilder& f) { f.loadLocal(0).call("k"); };
    const auto callFloatOfI = [](FunctionBuilder& f) { f.loadLocal(0).toFloat().call("k"); };
    const std::vector<std::string> all{"f", "k"};
    const std::vector<JitTableCase> cases{
        {"Int leaf with three returns",
         sumOverLoop(
             false, [](FunctionBuilder& f) { f.loadLocal(0).pushInt(-2).pushInt(3).call("k"); }, clampLeaf),
         "value 2 5", all},
        {"Float parameters and result",
         sumOverLoop(
             true,
             [](FunctionBuilder& f) {
                 f.pushFloat(-3.0).pushFloat(5.0).loadLocal(0).toFloat().pushFloat(0.125).mul().call("k");
             },
             mixLeaf),
         "value 3 -25", all},
        {"Bool parameter and result",
         sumOverLoop(
             false,
             [](FunctionBuilder& f) {
                 f.loadLocal(0).pushInt(0).ltInt().loadLocal(0).call("k").jumpIfFalse("zero").pushInt(1).jump("one");
                 f.label("zero").pushInt(0).label("one");
             },
             boolLeaf),
         "value 2 2", all},
        {"parameter written, caller's loop counter kept", sumOverLoop(false, callWithI, writingLeaf), "value 2 780",
         all},
        {"value carried over a join inside the leaf", sumOverLoop(false, callWithI, joinLeaf), "value 2 85", all},
        {"Int division by zero inside the leaf", sumOverLoop(true, callWithI, divideLeaf), "error division by zero",
         all, 1u, "k"},
        {"Float division by zero inside the leaf", sumOverLoop(true, callFloatOfI, floatDivideLeaf),
         "error division by zero", all, 1u, "k"},
    };
    checkJitCases(cases);
    // A text of each round (the Int's text) or a constant, borrowed.
    const auto textOfI = [](FunctionBuilder& f) { f.loadLocal(0).toString().pushInt(3).call("k"); };
    const auto constantOver = [](FunctionBuilder& f) { f.pushString("abc").loadLocal(0).call("k"); };
    checkJitCases(
        std::vector<JitTableCase>{
            {"borrowed text parameter", sumOverLoop(false, textOfI, textLeaf), "value 2 284", all},
            {"division by zero after a borrowed text's length", sumOverLoop(false, constantOver, textLeaf),
             "error division by zero", all, 1u, "k"},
        },
        withStr);
}

// rec(n) = n == 0 ? k(60) : rec(n - 1) + 1 with the leaf k of divideLeaf:
// at the depth limit the leaf's Call is the one that fails, with "stack
// overflow" at that Call, whether or not the leaf runs in place.
TEST(JitInlineCalls, TheLeafsCallFailsAtTheDepthLimit) {
    constexpr std::int64_t kLimit = VirtualMachine::kMaxCallDepth;
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("rec").ret();
    FunctionBuilder& rec = b.function("rec", 1, 1);
    rec.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(60).call("k").ret();
    rec.label("more").loadLocal(0).pushInt(1).subInt().call("rec").pushInt(1).addInt().ret();
    divideLeaf(b);
    const BytecodeProgram program = b.load();
    struct Case {
        std::string_view name;
        std::int64_t n;
        std::string_view answer;
    };
    const Case cases[] = {
        {"a level short of the limit", kLimit - 3, "value 2 "},
        {"the leaf's Call past the limit", kLimit - 2, "error stack overflow @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BothRuns runs = runBothWays(program, {Value::fromInt(c.n)}, registerCoreAndDebug);
        EXPECT_TRUE(runs.interpreted.outcome.starts_with(c.answer)) << runs.interpreted.outcome;
        EXPECT_TRUE(hasName(runs.compiled.compiled, "rec"));
        EXPECT_TRUE(hasName(runs.compiled.compiled, "k"));
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitInlineCallsTests

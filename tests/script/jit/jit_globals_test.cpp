// Compiled code reading globals: the kinds it reads with are the ones the
// globals held when it was compiled, so every call that finds another kind
// there, and every caller that could leave another kind there, must stay
// interpreted. Each program runs with the JIT off and on.

#include <algorithm>
#include <cstdint>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitGlobalsTests {
namespace {

using BrackwenScript::Script::VM::JitGlobalAssumptions;

// One program and what both of its runs must show. The builder adds the functions, the arguments
// go to main, and the two expectations cover different things: the answer the interpreter gives,
// and which functions the JIT accepted. In these tables main stores the globals and makes the
// calls, and it is in no case expected to have native code.
struct JitGlobalsCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    // Handed to main, so their number has to match main's parameters; the cases whose main takes
    // none leave this empty.
    std::vector<Value> args;
    std::string expected;               // outcome text of the interpreter
    // An empty list is a claim too: the JIT must then have refused the whole program.
    std::vector<std::string> compiled;  // exactly the functions with native code
};

// Builds and loads each program once, then runs that same program both ways, so a difference
// between the runs cannot come from the bytecode.
void jitGlobalsCheckCases(const std::vector<JitGlobalsCase>& cases) {
    for (const JitGlobalsCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        const BothRuns runs = runBothWays(program, c.args);
        EXPECT_EQ(runs.interpreted.outcome, c.expected);
        // Both sides are sorted because only the set matters, not the order of compiling. A
        // function compiled unexpectedly fails this as surely as a missing one.
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames(c.compiled));
    }
}

Value JitGlobalsI(std::int64_t v) { return Value::fromInt(v); }

TEST(JitGlobals, ReadsOfEveryScalarKind) {
    jitGlobalsCheckCases({
        {"Int",
         [](ProgramBuilder& b) {
             // The store comes before the call, so g already holds an Int when f is first entered,
             // and f answers 40 + 2 = 42.
             b.function("main", 0, 0).pushInt(40).storeGlobal("g").call("f").ret();
             b.function("f", 0, 0).loadGlobal("g").pushInt(2).addInt().ret();
         },
         {},
         "value 2 42",
         {"f"}},
        {"Bool",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushBool(true).storeGlobal("on").call("f").ret();
             b.function("f", 0, 0).signature("Bool").loadGlobal("on").logicalNot().ret();
         },
         {},
         "value 1 false",
         {"f"}},
        {"Float",
         [](ProgramBuilder& b) {
             // 2.75 and 4.0 are exact in binary, so the product is exactly 11.0 and toInt has
             // nothing to round.
             b.function("main", 0, 0).pushFloat(2.75).storeGlobal("x").call("f").ret();
             b.function("f", 0, 0).loadGlobal("x").pushFloat(4.0).mul().toInt().ret();
         },
         {},
         "value 2 11",
         {"f"}},
        {"Nil, never stored",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             // Nothing in the program stores n, so the load yields Nil and the comparison is true.
             // Nil counts as a kind f can be compiled for.
             b.function("f", 0, 0).signature("Bool").loadGlobal("n").pushNil().eq().ret();
         },
         {},
         "value 1 true",
         {"f"}},
        {"a Nil global used as a number fails as in the interpreter",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             // The generic add is used here, not addInt, so the operand kinds are checked when it
             // runs. f is still expected to be compiled: code that will fail must fail with the
             // interpreter's text.
             b.function("f", 0, 0).loadGlobal("n").pushInt(1).add().ret();
         },
         {},
         "error arithmetic requires numeric operands @17",
         {"f"}},
        {"a String global stays interpreted",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushString("abc").storeGlobal("s").call("f").ret();
             // The loaded String is popped unused and the answer is a plain 1, so the read alone
             // is enough to keep f interpreted.
             b.function("f", 0, 0).loadGlobal("s").pop().pushInt(1).ret();
         },
         {},
         "value 2 1",
         {}},
        {"a String global stored over first is read compiled",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushString("abc").storeGlobal("s").call("f").ret();
             // The store comes before the only load, so the kind read is known from f's own code,
             // and the String main left in s does not matter.
             b.function("f", 0, 0).pushInt(5).storeGlobal("s").loadGlobal("s").ret();
         },
         {},
         "value 2 5",
         {"f"}},
    });
}

// Compiled with g Int, f would read a Bool's payload as the Int 1; the
// machine's entry check sends that call to the interpreter instead. Through a
// compiled caller the caller's own entry check covers the callee's reads.
TEST(JitGlobals, KindChangedBetweenCallsIsInterpreted) {
    // Builds a main that calls the named function once with g Int 1 and once with g true. The
    // first call gives 1 == 1, counted as 10; the second compares true with 1, which is false and
    // adds 0, so the sum is 10. Reading the Bool's payload as an Int would give 11.
    auto twoCalls = [](std::string_view entered) {
        // Captures by value because the returned builder runs after twoCalls has returned. The
        // view it copies refers to a string literal, which outlives both.
        return [=](ProgramBuilder& b) {
            b.function("main", 0, 0)
                .pushInt(1)
                .storeGlobal("g")
                .call(std::string(entered))
                .toInt()
                .pushInt(10)
                .mulInt()
                .pushBool(true)
                .storeGlobal("g")
                .call(std::string(entered))
                .toInt()
                .addInt()
                .ret();
            b.function("f", 0, 0).signature("Bool").loadGlobal("g").pushInt(1).eq().ret();
            // Present in both variants, but main calls it only when it is the name passed in, so
            // the direct variant expects f alone to be compiled.
            b.function("outer", 0, 0).signature("Bool").call("f").ret();
        };
    };
    jitGlobalsCheckCases({
        {"Int then Bool", twoCalls("f"), {}, "value 2 10", {"f"}},
        {"Int then Bool through a caller that reads nothing itself",
         twoCalls("outer"),
         {},
         "value 2 10",
         {"f", "outer"}},
        {"Float then Int",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0)
                 .pushFloat(0.5)
                 .storeGlobal("x")
                 .call("f")
                 .pushInt(3)
                 .storeGlobal("x")
                 .call("f")
                 .addInt()
                 .ret();
             // The generic mul takes mixed operands, so the second call still works on an Int: 0.5
             // * 8.0 gives 4, 3 * 8.0 gives 24, and the sum is 28.
             b.function("f", 0, 0).loadGlobal("x").pushFloat(8.0).mul().toInt().ret();
         },
         {},
         "value 2 28",
         {"f"}},
    });

    // What the machine checks on entry: the callee's read of g, for both.
    ProgramBuilder b;
    twoCalls("outer")(b);
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    vm.enableJit(std::make_unique<JitBackendAsmJit>());
    // The machine first sees the program in this call, so the assumptions can be looked at only
    // after it.
    EXPECT_EQ(vm.callFunction(program, "main", {}).asInt(), 10);
    const auto* table = vm.jit->dispatchTable();
    ASSERT_NE(table->globalAssumptions, nullptr);
    // The index is shared: entry i of the assumptions belongs to function i of the program.
    for (std::uint64_t i = 0; i < program.functions.size(); ++i) {
        if (program.functions[i].name == "main") continue;
        const JitGlobalAssumptions& assumed = table->globalAssumptions[i];
        // Stops the test before items[0] is read from an empty list. For outer, the single entry
        // can only come from f, since outer loads no global.
        ASSERT_EQ(assumed.count, 1u);
        // g is the program's only global, hence index 0. It holds a Bool by now, yet the kind
        // expected below is Int, the one found when the functions were compiled.
        EXPECT_EQ(assumed.items[0].global, 0u);
        EXPECT_EQ(assumed.items[0].kind, static_cast<std::uint8_t>(BrackwenScript::Script::Runtime::ValueKind::Int));
    }
}

TEST(JitGlobals, StoresByCompiledCallees) {
    jitGlobalsCheckCases({
        {"a callee stores a Bool that its caller then reads",
         [](ProgramBuilder& b) {
             // The second call finds a String in g: the caller assumes
             // nothing of it and still runs compiled.
             b.function("main", 0, 0)
                 .pushInt(5)
                 .storeGlobal("g")
                 .call("c")
                 .pushString("s")
                 .storeGlobal("g")
                 .call("c")
                 .addInt()
                 .ret();
             // The read follows the call to set, which stores true on its only path, so g is a
             // Bool here whatever it held on entry. Both calls answer 1, making 2.
             b.function("c", 0, 0)
                 .call("set")
                 .pop()
                 .loadGlobal("g")
                 .jumpIfFalse("no")
                 .pushInt(1)
                 .ret()
                 .label("no")
                 .pushInt(2)
                 .ret();
             b.function("set", 0, 0).pushBool(true).storeGlobal("g").pushInt(0).ret();
         },
         {},
         "value 2 2",
         {"c", "set"}},
        {"a callee assuming Int where its caller just stored a Bool",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(1).storeGlobal("g").call("c").ret();
             // c changes g to a Bool between main's store and the call. Were c native, its call
             // would bring reader a kind it was not compiled for, so c stays interpreted, and true
             // == 1 answers false.
             b.function("c", 0, 0).signature("Bool").pushBool(true).storeGlobal("g").call("reader").ret();
             b.function("reader", 0, 0).signature("Bool").loadGlobal("g").pushInt(1).eq().ret();
         },
         {},
         "value 1 false",
         {"reader"}},
        {"a callee that may store a Bool leaves its caller's later read interpreted",
         [](ProgramBuilder& b) {
             b.function("main", 1, 1).pushInt(1).storeGlobal("g").loadLocal(0).call("c").ret();
             // After maybe returns, g is a Bool if flip was true and otherwise what it was before,
             // so no single kind holds for the load. maybe itself only stores and can be compiled.
             b.function("c", 1, 1)
                 .signature("Bool", {{"flip", "Bool", false}})
                 .loadLocal(0)
                 .call("maybe")
                 .pop()
                 .loadGlobal("g")
                 .pushInt(1)
                 .eq()
                 .ret();
             b.function("maybe", 1, 1)
                 .signature("Int", {{"flip", "Bool", false}})
                 .loadLocal(0)
                 .jumpIfFalse("keep")
                 .pushBool(true)
                 .storeGlobal("g")
                 .label("keep")
                 .pushInt(0)
                 .ret();
         },
         {Value::fromBool(true)},
         "value 1 false",
         {"maybe"}},
        {"paths that store different kinds meet before a read",
         [](ProgramBuilder& b) {
             b.function("main", 1, 1).loadLocal(0).call("f").ret();
             // One path reaches the label with an Int in g, the other with a Bool. toInt accepts
             // either when interpreted, but the load has no one kind to be compiled for.
             b.function("f", 1, 1)
                 .signature("Int", {{"flag", "Bool", false}})
                 .loadLocal(0)
                 .jumpIfFalse("other")
                 .pushInt(3)
                 .storeGlobal("g")
                 .jump("read")
                 .label("other")
                 .pushBool(false)
                 .storeGlobal("g")
                 .label("read")
                 .loadGlobal("g")
                 .toInt()
                 .ret();
         },
         {Value::fromBool(true)},
         "value 2 3",
         {}},
    });
}

TEST(JitGlobals, CountersInLoopsAndRecursion) {
    jitGlobalsCheckCases({
        {"a loop adds into a global counter its caller then reads",
         [](ProgramBuilder& b) {
             b.function("main", 1, 1).loadLocal(0).call("c").ret();
             // Nothing is stored before c is entered, so total and avg get their kinds from sum's
             // stores. For 10, total is 55 and avg 5.5, giving 55 * 1000 + 55 = 55055.
             b.function("c", 1, 1)
                 .loadLocal(0)
                 .call("sum")
                 .pop()
                 .loadGlobal("total")
                 .pushInt(1000)
                 .mulInt()
                 .loadGlobal("avg")
                 .pushFloat(10.0)
                 .mul()
                 .toInt()
                 .addInt()
                 .ret();
             // total is set to 0 before the loop label, so its load in the loop finds an Int both
             // on the first pass and after the jump back. Local 1 counts from 1 up to and
             // including the argument.
             b.function("sum", 1, 2)
                 .pushInt(0)
                 .storeGlobal("total")
                 .pushInt(1)
                 .storeLocal(1)
                 .label("loop")
                 .loadLocal(1)
                 .loadLocal(0)
                 .leInt()
                 .jumpIfFalse("done")
                 .loadGlobal("total")
                 .loadLocal(1)
                 .addInt()
                 .storeGlobal("total")
                 .loadLocal(1)
                 .pushInt(1)
                 .addInt()
                 .storeLocal(1)
                 .jump("loop")
                 .label("done")
                 .loadGlobal("total")
                 .toFloat()
                 .loadLocal(0)
                 .toFloat()
                 .div()
                 .storeGlobal("avg")
                 .pushInt(0)
                 .ret();
         },
         {JitGlobalsI(10)},
         "value 2 55055",
         {"c", "sum"}},
        {"a self-recursive function counts its calls in a global",
         [](ProgramBuilder& b) {
             // Packs both results into one number: fib(15) is 610 and takes 1973 calls, so 1973 *
             // 100000 + 610 = 197300610. calls must be loaded after fib returns, or it would count
             // nothing.
             b.function("main", 1, 1)
                 .pushInt(0)
                 .storeGlobal("calls")
                 .loadLocal(0)
                 .call("fib")
                 .loadGlobal("calls")
                 .pushInt(100000)
                 .mulInt()
                 .addInt()
                 .ret();
             // The store puts back the kind that was read, so calls is still an Int at both
             // recursive calls and native code may call itself.
             b.function("fib", 1, 1)
                 .loadGlobal("calls")
                 .pushInt(1)
                 .addInt()
                 .storeGlobal("calls")
                 .loadLocal(0)
                 .pushInt(2)
                 .ltInt()
                 .jumpIfFalse("recurse")
                 .loadLocal(0)
                 .ret()
                 .label("recurse")
                 .loadLocal(0)
                 .pushInt(1)
                 .subInt()
                 .call("fib")
                 .loadLocal(0)
                 .pushInt(2)
                 .subInt()
                 .call("fib")
                 .addInt()
                 .ret();
         },
         {JitGlobalsI(15)},
         "value 2 197300610",
         {"fib"}},
        {"a function calling itself after storing another kind into a global it reads",
         [](ProgramBuilder& b) {
             b.function("main", 1, 1).pushInt(1).storeGlobal("g").loadLocal(0).call("r").ret();
             // g becomes a Bool before the recursive call, so the inner entries find another kind
             // than the first did. Only the outermost comparison is true: r(0) and r(1) give 0,
             // and r(2) gives 1 + 0 * 10 = 1. Taking the Bool's payload for an Int would give 111.
             b.function("r", 1, 1)
                 .loadGlobal("g")
                 .pushInt(1)
                 .eq()
                 .toInt()
                 .pushBool(true)
                 .storeGlobal("g")
                 .loadLocal(0)
                 .pushInt(0)
                 .gtInt()
                 .jumpIfFalse("end")
                 .loadLocal(0)
                 .pushInt(1)
                 .subInt()
                 .call("r")
                 .pushInt(10)
                 .mulInt()
                 .addInt()
                 .ret()
                 .label("end")
                 .ret();
         },
         {JitGlobalsI(2)},
         "value 2 1",
         {}},
        {"a function calling itself stores another kind only after the call",
         [](ProgramBuilder& b) {
             b.function("main", 1, 1).pushInt(1).storeGlobal("g").loadLocal(0).call("r").ret();
             // The nested calls read g on the way down, before any of them stores, so they all
             // find the Int 1: r(0) is 1, r(1) is 1 + 10 = 11, and r(2) is 1 + 110 = 111. Moving a
             // store above the call would turn this into the refused case before it.
             b.function("r", 1, 1)
                 .loadGlobal("g")
                 .pushInt(1)
                 .eq()
                 .toInt()
                 .loadLocal(0)
                 .pushInt(0)
                 .gtInt()
                 .jumpIfFalse("end")
                 .loadLocal(0)
                 .pushInt(1)
                 .subInt()
                 .call("r")
                 .pushInt(10)
                 .mulInt()
                 .addInt()
                 .pushBool(true)
                 .storeGlobal("g")
                 .ret()
                 .label("end")
                 .pushBool(true)
                 .storeGlobal("g")
                 .ret();
         },
         {JitGlobalsI(2)},
         "value 2 111",
         {"r"}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitGlobalsTests

// Records that hold records: trees built by a function that calls itself and
// returns the struct it built, and walked by functions that take the tree as
// a parameter and read it in place, recursively or in a loop. Each case runs
// with the JIT off and on and must answer and fail alike (offset and call
// stack included), whatever the tree holds when a walk is entered.

#include <cstdint>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitNestedRecordsTests {
namespace {

// mk(d): a node {v = d, l, r} whose children are mk(d - 1) while d > 0, nil
// below. With `divide`, v is 60 / (d - 2) instead, which fails at d == 2.
void addTreeMaker(ProgramBuilder& b, bool divide = false) {
    FunctionBuilder& fn = b.function("mk", 1, 1);
    fn.newStruct("T");
    if (divide) {
        fn.pushInt(60).loadLocal(0).pushInt(2).subInt().label("fail").div();
    } else {
        fn.loadLocal(0);
    }
    fn.setField("v").loadLocal(0).pushInt(0).gtInt().jumpIfFalse("leaf");
    fn.loadLocal(0).pushInt(1).subInt().call("mk").setField("l");
    fn.loadLocal(0).pushInt(1).subInt().call("mk").setField("r").ret();
    fn.label("leaf").pushNil().setField("l").pushNil().setField("r").ret();
}

// sum(t): t.v plus the sums of the children that are not nil.
void addTreeSum(ProgramBuilder& b) {
    FunctionBuilder& fn = b.function("sum", 1, 2);
    fn.loadLocal(0).label("fail").getField("v").storeLocal(1);
    fn.loadLocal(0).getField("l").jumpIfNil("noL").call("sum").loadLocal(1).addInt().storeLocal(1).label("noL");
    fn.loadLocal(0).getField("r").jumpIfNil("noR").call("sum").loadLocal(1).addInt().storeLocal(1).label("noR");
    fn.loadLocal(1).ret();
}

// len(t): the nodes down the l links, counted in a loop that walks its
// parameter.
void addListLength(ProgramBuilder& b) {
    FunctionBuilder& fn = b.function("len", 1, 2);
    fn.pushInt(0).storeLocal(1).label("walk").loadLocal(0).jumpIfNil("end");
    fn.getField("l").storeLocal(0).loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("walk");
    fn.label("end").loadLocal(1).ret();
}

// What sum(mk(d)) answers: 2^k nodes of value d - k at level k.
std::int64_t madeTreeSum(std::int64_t d) {
    std::int64_t sum = 0;
    for (std::int64_t k = 0; k <= d; ++k) sum += (std::int64_t{1} << k) * (d - k);
    return sum;
}

// main builds a list of `count` nodes {v = i, l = the list so far, r = nil}
// into local 0 (counter in local 1).
void buildLinkedList(FunctionBuilder& fn, std::int64_t count) {
    loop(fn, "list", 1, count, [&] {
        fn.newStruct("T").loadLocal(1).setField("v").loadLocal(0).setField("l").pushNil().setField("r").storeLocal(0);
    });
}

struct NestedRecordCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;
    std::vector<std::string> compiled;
    std::optional<std::uint32_t> failAt = std::nullopt;
    std::string failIn = "sum";
};

TEST(JitNestedRecords, TreesBuiltAndWalked) {
    std::vector<NestedRecordCase> cases;
    std::vector<std::string> names;
    names.reserve(8);
    for (const std::int64_t d : {0, 1, 2, 7, 12}) {
        names.push_back("depth " + std::to_string(d));
        cases.push_back({names.back(),
                         [d](ProgramBuilder& b) {
                             // main: t = mk(d); sum(t) + sum(t)
                             b.function("main", 0, 1)
                                 .pushInt(d)
                                 .call("mk")
                                 .storeLocal(0)
                                 .loadLocal(0)
                                 .call("sum")
                                 .loadLocal(0)
                                 .call("sum")
                                 .addInt()
                                 .ret();
                             addTreeMaker(b);
                             addTreeSum(b);
                         },
                         "value 2 " + std::to_string(2 * madeTreeSum(d)),
                         {"mk", "sum"}});
    }
    for (const std::int64_t count : {1, 2, 3000}) {
        names.push_back("a list of " + std::to_string(count) + " walked by a loop and by recursion");
        cases.push_back({names.back(),
                         [count](ProgramBuilder& b) {
                             FunctionBuilder& fn = b.function("main", 0, 2);
                             buildLinkedList(fn, count);
                             fn.loadLocal(0).call("len").pushInt(1000000).mulInt();
                             fn.loadLocal(0).call("sum").addInt().ret();
                             addTreeSum(b);
                             addListLength(b);
                         },
                         "value 2 " + std::to_string(count * 1000000 + count * (count - 1) / 2),
                         // One node links nothing: len takes it as a struct
                         // of Nil fields, which it cannot step past.
                         count == 1 ? std::vector<std::string>{"sum"} : std::vector<std::string>{"len", "sum"}});
    }
    checkJitCases(cases);
}

// Trees a walk cannot read as the shape it was compiled for: the machine's
// check at entry leaves such a walk to the interpreter, which fails (or not)
// as it would have.
TEST(JitNestedRecords, WalksOfTreesThatHoldSomethingElse) {
    // main: t = mk(3); a = sum(t); change t; a + sum(t)
    const auto changed = [](const std::function<void(FunctionBuilder&)>& change) {
        return [change](ProgramBuilder& b) {
            FunctionBuilder& fn = b.function("main", 0, 3);
            fn.pushInt(3).call("mk").storeLocal(0).loadLocal(0).call("sum").storeLocal(1);
            change(fn);
            fn.loadLocal(0).call("sum").loadLocal(1).addInt().ret();
            addTreeMaker(b);
            addTreeSum(b);
        };
    };
    const std::string twice = "value 2 " + std::to_string(2 * madeTreeSum(3));
    std::vector<NestedRecordCase> cases{
        {"the same tree again", changed([](FunctionBuilder&) {}), twice, {"mk", "sum"}},
        {"nil given",
         changed([](FunctionBuilder& fn) { fn.pushNil().storeLocal(0); }),
         "error StructGetField requires Struct base",
         {"mk", "sum"},
         5},
        {"a child replaced by an Int",
         changed([](FunctionBuilder& fn) { fn.loadLocal(0).getField("l").pushInt(7).setField("r").pop(); }),
         "error StructGetField requires Struct base",
         {"mk", "sum"},
         5},
        {"a value made a Float",
         changed([](FunctionBuilder& fn) { fn.loadLocal(0).getField("r").pushFloat(0.5).setField("v").pop(); }),
         "exception",
         {"mk", "sum"}},
        {"a leaf of another shape",
         changed([](FunctionBuilder& fn) {
             fn.loadLocal(0).getField("l").getField("l").newStruct("T").pushInt(1).setField("v");
             fn.pushNil().setField("x").setField("l").pop();
         }),
         "error unknown struct field: l",
         {"mk", "sum"}},
        {"a subtree shared by both sides",
         changed([](FunctionBuilder& fn) { fn.loadLocal(0).loadLocal(0).getField("l").setField("r").pop(); }),
         "value 2 " + std::to_string(2 * madeTreeSum(3)),
         {"mk", "sum"}},
        // A list whose last node links back to the first, walked n steps
        // down its l links by a function that counts: the check at entry
        // never reaches the end of it, so the walk runs interpreted once its
        // allowance is spent. main then breaks the cycle, so that the nodes
        // are freed.
        {"a link back to the first node",
         [](ProgramBuilder& b) {
             FunctionBuilder& fn = b.function("main", 0, 3);
             buildLinkedList(fn, 3);
             fn.loadLocal(0).getField("l").getField("l").loadLocal(0).setField("l").pop();
             loop(fn, "walks", 2, 40, [&] {
                 fn.loadLocal(0).loadLocal(2).pushInt(10).addInt().call("steps").loadLocal(1).addInt().storeLocal(1);
             });
             fn.loadLocal(0).getField("l").getField("l").pushNil().setField("l").pop();
             fn.loadLocal(1).ret();
             // steps(t, n): t.v + steps(t.l, n - 1), 0 at n == 0
             FunctionBuilder& steps = b.function("steps", 2, 2);
             steps.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("on").pushInt(0).ret().label("on");
             steps.loadLocal(0).getField("v").loadLocal(0).getField("l").loadLocal(1).pushInt(1).subInt();
             steps.call("steps").addInt().ret();
         },
         "value 2 ",
         {"steps"}},
    };
    checkJitCases(cases);
}

// Failures inside compiled walks and builds, deep in their recursion, with
// the interpreter's offset and call stack.
TEST(JitNestedRecords, FailuresDeepInTheRecursion) {
    std::vector<NestedRecordCase> cases{
        {"a list deeper than the calls the machine allows",
         [](ProgramBuilder& b) {
             FunctionBuilder& fn = b.function("main", 0, 2);
             buildLinkedList(fn, 100005);
             fn.loadLocal(0).call("len").loadLocal(0).call("sum").addInt().ret();
             addTreeSum(b);
             addListLength(b);
         },
         "error stack overflow",
         {"len", "sum"}},
        {"a child read without its nil test",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(5).call("mk").call("right").ret();
             addTreeMaker(b);
             // right(t): t.l nil ? t.r.v : right(t.r) + 1
             FunctionBuilder& fn = b.function("right", 1, 1);
             fn.loadLocal(0).getField("l").jumpIfNil("leaf").pop();
             fn.loadLocal(0).getField("r").call("right").pushInt(1).addInt().ret();
             fn.label("leaf").loadLocal(0).getField("r").label("fail").getField("v").ret();
         },
         "error StructGetField requires Struct base",
         {"mk", "right"},
         5,
         "right"},
        {"a build that divides by zero at depth 2",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(6).call("mk").call("sum").ret();
             addTreeMaker(b, true);
             addTreeSum(b);
         },
         "error",
         {"mk"},
         1,
         "mk"},
    };
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitNestedRecordsTests

// Walks of trees and lists of records that check each record as they read
// it: a record of another shape anywhere in the tree ends the native call,
// which the machine runs again interpreted, so every answer, failure,
// offset, call stack and printed line is the interpreter's. Walks whose
// runs can be seen before they return (a global stored, a line printed, a
// call of another function) have the whole tree checked at entry instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitRecordsCheckedAsReadTests {
namespace {

// mk(d): a node {v = d, l, r} whose children are mk(d - 1) while d > 0, nil
// below.
void addMaker(ProgramBuilder& b) {
    FunctionBuilder& fn = b.function("mk", 1, 1);
    fn.newStruct("T").loadLocal(0).setField("v").loadLocal(0).pushInt(0).gtInt().jumpIfFalse("leaf");
    fn.loadLocal(0).pushInt(1).subInt().call("mk").setField("l");
    fn.loadLocal(0).pushInt(1).subInt().call("mk").setField("r").ret();
    fn.label("leaf").pushNil().setField("l").pushNil().setField("r").ret();
}

// A walk over t (local 0) in the order v, l, r: `visit` leaves what node t
// adds on the stack; the children that are not nil are walked by calls of
// the function itself and added.
void addWalk(ProgramBuilder& b, std::string_view name, std::uint16_t locals,
             const std::function<void(FunctionBuilder&)>& visit) {
    FunctionBuilder& fn = b.function(std::string(name), 1, locals);
    visit(fn);
    fn.storeLocal(1);
    for (const char* child : {"l", "r"}) {
        const std::string none = std::string("no") + child;
        fn.loadLocal(0).getField(child).jumpIfNil(none).call(std::string(name)).loadLocal(1).addInt().storeLocal(1);
        fn.label(none);
    }
    fn.loadLocal(1).ret();
}

// sum(t): the values of the tree.
void addSum(ProgramBuilder& b) {
    addWalk(b, "sum", 2, [](FunctionBuilder& fn) { fn.loadLocal(0).getField("v"); });
}

// quot(t): 1000 / (v + 1) over the tree, failing where v is -1.
void addQuotient(ProgramBuilder& b) {
    addWalk(b, "quot", 2, [](FunctionBuilder& fn) {
        fn.pushInt(1000).loadLocal(0).getField("v").pushInt(1).addInt().label("fail").div();
    });
}

// The node of local `tree` down `path` (l and r steps) on the stack.
void nodeAt(FunctionBuilder& fn, std::uint32_t tree, std::string_view path) {
    fn.loadLocal(tree);
    for (const char step : path) fn.getField(step == 'l' ? "l" : "r");
}

// Replaces the node of local `tree` down `path` (not empty) by what `make`
// leaves on the stack.
void replaceAt(FunctionBuilder& fn, std::uint32_t tree, std::string_view path,
               const std::function<void(FunctionBuilder&)>& make) {
    nodeAt(fn, tree, path.substr(0, path.size() - 1));
    make(fn);
    fn.setField(path.back() == 'l' ? "l" : "r").pop();
}

// Records that are not of the tree's shape, each a leaf: {v, l, r, x}, {v},
// {v = a Float, l, r}, {v = a String, l, r}, {v, l, w} and {v, l = an Int,
// r}.
struct OtherRecord {
    std::string_view name;
    std::function<void(FunctionBuilder&)> make;
};
std::vector<OtherRecord> otherRecords() {
    return {
        {"a field more",
         [](FunctionBuilder& fn) {
             fn.newStruct("T").pushInt(5).setField("v").pushNil().setField("l").pushNil().setField("r");
             fn.pushInt(9).setField("x");
         }},
        {"fields missing", [](FunctionBuilder& fn) { fn.newStruct("T").pushInt(5).setField("v"); }},
        {"a Float value",
         [](FunctionBuilder& fn) {
             fn.newStruct("T").pushFloat(0.5).setField("v").pushNil().setField("l").pushNil().setField("r");
         }},
        {"a String value",
         [](FunctionBuilder& fn) {
             fn.newStruct("T").pushString("s").setField("v").pushNil().setField("l").pushNil().setField("r");
         }},
        {"a field of another name",
         [](FunctionBuilder& fn) {
             fn.newStruct("T").pushInt(5).setField("v").pushNil().setField("l").pushNil().setField("w");
         }},
        {"an Int child",
         [](FunctionBuilder& fn) {
             fn.newStruct("T").pushInt(5).setField("v").pushInt(3).setField("l").pushNil().setField("r");
         }},
    };
}

struct CheckedCase {
    std::string name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;
    std::vector<std::string> compiled;
    std::optional<std::uint32_t> failAt = std::nullopt;
    std::string failIn = "quot";
};

// main: a = walk(mk(4)), which compiles the walk for the tree's shape; t =
// mk(4) with `change` made to it; a + walk(t).
std::function<void(ProgramBuilder&)> walkedAfterChange(std::string_view walk,
                                                       const std::function<void(FunctionBuilder&)>& change,
                                                       const std::function<void(ProgramBuilder&)>& addWalker) {
    return [walk = std::string(walk), change, addWalker](ProgramBuilder& b) {
        FunctionBuilder& fn = b.function("main", 0, 3);
        fn.pushInt(4).call("mk").call(walk).storeLocal(1);
        fn.pushInt(4).call("mk").storeLocal(0);
        change(fn);
        fn.loadLocal(0).call(walk).loadLocal(1).addInt().ret();
        addMaker(b);
        addWalker(b);
    };
}

TEST(JitRecordsCheckedAsRead, RecordsOfAnotherShapeAtTheRootAtDepthAndInTheLastLeaf) {
    // sum visits v, then l, then r: "rrrr" is the last leaf it reaches.
    const std::vector<std::pair<std::string_view, std::string_view>> places{
        {"at depth 2", "lr"}, {"in the first leaf", "llll"}, {"in the last leaf", "rrrr"}};
    std::vector<CheckedCase> cases;
    for (const OtherRecord& other : otherRecords()) {
        for (const auto& [where, path] : places) {
            cases.push_back({std::string(other.name) + " " + std::string(where),
                             walkedAfterChange(
                                 "sum",
                                 [make = other.make, path = std::string(path)](FunctionBuilder& fn) {
                                     replaceAt(fn, 0, path, make);
                                 },
                                 addSum),
                             "",
                             {"mk", "sum"}});
        }
        // The walk's own record: the machine's check at entry.
        cases.push_back({std::string(other.name) + " at the root",
                         walkedAfterChange(
                             "sum",
                             [make = other.make](FunctionBuilder& fn) {
                                 make(fn);
                                 fn.storeLocal(0);
                             },
                             addSum),
                         "",
                         {"mk", "sum"}});
    }
    // What the interpreter answers, for two: a field more is read past (the
    // subtree of 4 at "lr" made a leaf of 5), a leaf without children fails
    // where the walk asks for one.
    cases[0].expected = "value 2 " + std::to_string(26 + 26 - 4 + 5);
    cases[4].expected = "error unknown struct field: l";
    checkJitCases(cases);
}

TEST(JitRecordsCheckedAsRead, FailuresBeforeAndAfterTheRecordOfAnotherShape) {
    const auto minusOne = [](FunctionBuilder& fn, std::string_view path) {
        nodeAt(fn, 0, path);
        fn.pushInt(-1).setField("v").pop();
    };
    const OtherRecord other = otherRecords()[0];
    std::vector<CheckedCase> cases{
        // The native walk fails first, as the interpreter would.
        {"a division by zero before it",
         walkedAfterChange(
             "quot",
             [&](FunctionBuilder& fn) {
                 minusOne(fn, "ll");
                 replaceAt(fn, 0, "rl", other.make);
             },
             addQuotient),
         "error",
         {"mk", "quot"},
         1},
        // The interpreted run again meets it.
        {"a division by zero after it",
         walkedAfterChange(
             "quot",
             [&](FunctionBuilder& fn) {
                 minusOne(fn, "rl");
                 replaceAt(fn, 0, "ll", other.make);
             },
             addQuotient),
         "error",
         {"mk", "quot"},
         1},
        {"a division by zero in the record itself",
         walkedAfterChange(
             "quot",
             [&](FunctionBuilder& fn) {
                 replaceAt(fn, 0, "lr", other.make);
                 minusOne(fn, "lr");
             },
             addQuotient),
         "error",
         {"mk", "quot"},
         1},
        // A walk that reads a field the shape lacks where v is 5 meets a
        // record that has it: the interpreter reads it, then fails on the
        // field the record lacks.
        {"a field the shape lacks, which the record has",
         walkedAfterChange(
             "sumw",
             [&](FunctionBuilder& fn) {
                 replaceAt(fn, 0, "rl", [](FunctionBuilder& f) {
                     f.newStruct("T").pushInt(5).setField("v").pushNil().setField("l").pushNil().setField("w");
                 });
             },
             [](ProgramBuilder& b) {
                 addWalk(b, "sumw", 2, [](FunctionBuilder& fn) {
                     fn.loadLocal(0).getField("v").pushInt(5).eqInt().jumpIfFalse("notFive");
                     fn.loadLocal(0).getField("w").pop().label("notFive");
                     fn.loadLocal(0).getField("v");
                 });
             }),
         "error unknown struct field: r",
         {"mk", "sumw"}},
        // A record with another field read without a nil test: the child
        // is a struct of the shape one level down, Nil at the bottom.
        {"a leaf without children read past",
         walkedAfterChange(
             "sum", [&](FunctionBuilder& fn) { replaceAt(fn, 0, "rr", otherRecords()[1].make); }, addSum),
         "error unknown struct field: l",
         {"mk", "sum"}},
    };
    checkJitCases(cases);
}

// rem(t) sums 1000 mod (v + 1), a throw where v is -1, which main catches:
// the throw before the record of another shape is caught as the
// interpreter's, the one after it too once the interpreter runs the walk.
TEST(JitRecordsCheckedAsRead, ThrowsCaughtBeforeAndAfterTheRecordOfAnotherShape) {
    const auto program = [](std::string_view minusOne, std::string_view other) {
        return [minusOne = std::string(minusOne), other = std::string(other)](ProgramBuilder& b) {
            FunctionBuilder& fn = b.function("main", 0, 2);
            fn.pushInt(4).call("mk").call("rem").storeLocal(1);
            fn.pushInt(4).call("mk").storeLocal(0);
            nodeAt(fn, 0, minusOne);
            fn.pushInt(-1).setField("v").pop();
            replaceAt(fn, 0, other, otherRecords()[0].make);
            fn.pushHandler("caught").loadLocal(0).call("rem").popHandler().loadLocal(1).addInt().ret();
            fn.label("caught").pop().loadLocal(1).pushInt(7).subInt().ret();
            addMaker(b);
            addWalk(b, "rem", 2,
                    [](FunctionBuilder& f) { f.pushInt(1000).loadLocal(0).getField("v").pushInt(1).addInt().mod(); });
        };
    };
    // 1000 mod 5, 4, 3, 2 and 1 at the levels of mk(4).
    const std::string caught = "value 2 " + std::to_string(1 * 0 + 2 * 0 + 4 * 1 + 8 * 0 + 16 * 0 - 7);
    std::vector<CheckedCase> cases{
        {"thrown before", program("ll", "rl"), caught, {"mk", "rem"}},
        {"thrown after", program("rl", "ll"), caught, {"mk", "rem"}},
    };
    checkJitCases(cases);
}

// A walk whose run can be seen before it returns keeps the check of the
// whole tree at entry: it never has to be run again. main: g = 0; a =
// walk(mk(4)); t = mk(4) with a record of a field more at "rr"; a + walk(t)
// + 1000 * g.
TEST(JitRecordsCheckedAsRead, WalksWithEffectsBeforeTheRecordOfAnotherShape) {
    const auto program = [](std::string_view walk, const std::function<void(FunctionBuilder&)>& visit) {
        return [walk = std::string(walk), visit](ProgramBuilder& b) {
            FunctionBuilder& fn = b.function("main", 0, 3);
            fn.pushInt(0).storeGlobal("g");
            fn.pushInt(4).call("mk").call(walk).storeLocal(1);
            fn.pushInt(4).call("mk").storeLocal(0);
            replaceAt(fn, 0, "rr", otherRecords()[0].make);
            fn.loadLocal(0).call(walk).loadLocal(1).addInt();
            fn.loadGlobal("g").pushInt(1000).mulInt().addInt().ret();
            addMaker(b);
            addWalk(b, walk, 2, visit);
        };
    };
    std::vector<CheckedCase> cases{
        {"a global counted at every node",
         program("count",
                 [](FunctionBuilder& fn) {
                     fn.loadGlobal("g").pushInt(1).addInt().storeGlobal("g");
                     fn.loadLocal(0).getField("v");
                 }),
         // 31 nodes, then 25: the subtree of 7 at "rr" is a leaf.
         "value 2 " + std::to_string((31 + 25) * 1000 + 26 + 26 - 4 + 5),
         {"mk", "count"}},
        {"every value printed",
         program("show",
                 [](FunctionBuilder& fn) {
                     fn.loadLocal(0).getField("v").callHostId(5, 1, 1).pop();
                     fn.loadLocal(0).getField("v");
                 }),
         "value 2 " + std::to_string(26 + 26 - 4 + 5),
         {"mk", "show"}},
    };
    checkJitCases(cases);
}

TEST(JitRecordsCheckedAsRead, LongListsAndCycles) {
    // steps(t, n): t.v + steps(t.l, n - 1), 0 at n == 0
    const auto addSteps = [](ProgramBuilder& b) {
        FunctionBuilder& steps = b.function("steps", 2, 2);
        steps.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("on").pushInt(0).ret().label("on");
        steps.loadLocal(0).getField("v").loadLocal(0).getField("l").loadLocal(1).pushInt(1).subInt();
        steps.call("steps").addInt().ret();
    };
    std::vector<CheckedCase> cases{
        // len, compiled for a list of two, walks a list of 100001 in a loop
        // whose tail (made first) has a field more: natively to the tail.
        {"a long list whose tail is of another shape",
         [](ProgramBuilder& b) {
             FunctionBuilder& fn = b.function("main", 0, 3);
             fn.newStruct("T").pushInt(0).setField("v").pushNil().setField("l").pushNil().setField("r").storeLocal(2);
             fn.newStruct("T").pushInt(0).setField("v").loadLocal(2).setField("l").pushNil().setField("r");
             fn.call("len").pop();
             fn.newStruct("T").pushInt(0).setField("v").pushNil().setField("l").pushNil().setField("r");
             fn.pushInt(1).setField("x").storeLocal(0);
             loop(fn, "list", 1, 100000, [&] {
                 fn.newStruct("T").loadLocal(1).setField("v").loadLocal(0).setField("l").pushNil().setField("r");
                 fn.storeLocal(0);
             });
             fn.loadLocal(0).call("len").ret();
             // len(t): the values down the l links, summed
             FunctionBuilder& len = b.function("len", 1, 2);
             len.pushInt(0).storeLocal(1).label("walk").loadLocal(0).jumpIfNil("end").pop();
             len.loadLocal(0).getField("v").loadLocal(1).addInt().storeLocal(1);
             len.loadLocal(0).getField("l").storeLocal(0).jump("walk");
             len.label("end").loadLocal(1).ret();
         },
         "value 2 " + std::to_string(std::int64_t{99999} * 100000 / 2),
         {"len"}},
        // A ring of three (c -> b -> a -> c down the l links), a of a field
        // more, walked 10 to 14 steps by steps, compiled for mk(3) first.
        // main then breaks the ring, so that its nodes are freed.
        {"a ring with a record of another shape",
         [addSteps](ProgramBuilder& b) {
             FunctionBuilder& fn = b.function("main", 0, 4);
             fn.pushInt(3).call("mk").pushInt(3).call("steps").storeLocal(1);
             fn.newStruct("T").pushInt(1).setField("v").pushNil().setField("l").pushNil().setField("r");
             fn.pushInt(0).setField("x").storeLocal(0);
             fn.newStruct("T").pushInt(2).setField("v").loadLocal(0).setField("l").pushNil().setField("r");
             fn.storeLocal(3);
             fn.newStruct("T").pushInt(3).setField("v").loadLocal(3).setField("l").pushNil().setField("r");
             fn.storeLocal(3);
             fn.loadLocal(0).loadLocal(3).setField("l").pop();
             loop(fn, "walks", 2, 5, [&] {
                 fn.loadLocal(3).loadLocal(2).pushInt(10).addInt().call("steps").loadLocal(1).addInt().storeLocal(1);
             });
             fn.loadLocal(0).pushNil().setField("l").pop();
             fn.loadLocal(1).ret();
             addMaker(b);
             addSteps(b);
         },
         // 10 steps: 3 rounds of 6 and a 3; then 3 + 2, 3 + 2 + 1, ...
         "value 2 " + std::to_string(6 + 21 + 23 + 24 + 27 + 29),
         {"mk", "steps"}},
    };
    checkJitCases(cases);
}

// find(t, k): the value of the node down the path whose bits k gives (1 for
// r), read from a loop; main looks up 300 nodes of a tree of 2^15 from an
// interpreted loop. Each lookup reads 15 nodes, so every one of them runs
// natively: none checks the whole tree first.
TEST(JitRecordsCheckedAsRead, LookupsOfAFewNodesOfABigTreeRunNatively) {
    ProgramBuilder b;
    FunctionBuilder& fn = b.function("main", 0, 3);
    fn.pushInt(14).call("mk").storeLocal(0).pushInt(0).storeLocal(2);
    loop(fn, "lookups", 1, 300,
         [&] { fn.loadLocal(0).loadLocal(1).pushInt(7919).mulInt().call("find").loadLocal(2).addInt().storeLocal(2); });
    fn.loadLocal(2).ret();
    addMaker(b);
    FunctionBuilder& find = b.function("find", 2, 2);
    find.label("down").loadLocal(0).getField("l").jumpIfNil("found").pop();
    find.loadLocal(1).pushInt(1).bitAnd().pushInt(0).eqInt().jumpIfFalse("right");
    find.loadLocal(0).getField("l").storeLocal(0).jump("next");
    find.label("right").loadLocal(0).getField("r").storeLocal(0);
    find.label("next").loadLocal(1).pushInt(1).shr().storeLocal(1).jump("down");
    find.label("found").loadLocal(0).getField("v").ret();
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {}, registerCoreAndDebug);
    EXPECT_EQ(runs.interpreted.outcome, "value 2 0");
    EXPECT_TRUE(hasName(runs.compiled.compiled, "find"));
    EXPECT_GE(runs.compiled.nativeCalls, 300u);
}

// A walk that keeps meeting records of another shape runs interpreted after
// a few: the machine stops entering it.
TEST(JitRecordsCheckedAsRead, AWalkThatKeepsMeetingOtherShapesStaysInterpreted) {
    ProgramBuilder b;
    FunctionBuilder& fn = b.function("main", 0, 3);
    fn.pushInt(6).call("mk").call("sum").storeLocal(2);
    fn.pushInt(6).call("mk").storeLocal(0);
    replaceAt(fn, 0, "rrrrrr", otherRecords()[0].make);
    loop(fn, "walks", 1, 50, [&] { fn.loadLocal(0).call("sum").loadLocal(2).addInt().storeLocal(2); });
    fn.loadLocal(2).ret();
    addMaker(b);
    addSum(b);
    const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
    EXPECT_EQ(runs.interpreted.outcome.substr(0, 8), "value 2 ");
    // The first walk, and a few entries of each interpreted run's calls of
    // the walk down the path to the record, until the third ended on it.
    EXPECT_LE(runs.compiled.nativeCalls, 20u);
}

// The tree mk(d) makes, built by the host; the node down `path` (if any)
// has a field more.
Value hostTree(std::int64_t d, std::string_view path, const std::string& at = "") {
    namespace Runtime = BrackwenScript::Script::Runtime;
    auto node = std::make_shared<Runtime::StructObject>("T");
    (void)Runtime::structFieldsEmplace(node->fields, "v", Value::fromInt(d));
    (void)Runtime::structFieldsEmplace(node->fields, "l", d > 0 ? hostTree(d - 1, path, at + "l") : Value());
    (void)Runtime::structFieldsEmplace(node->fields, "r", d > 0 ? hostTree(d - 1, path, at + "r") : Value());
    if (at == path) (void)Runtime::structFieldsEmplace(node->fields, "x", Value::fromInt(1));
    return Value::fromStruct(node);
}

// The host's entries into the walk: a tree of the shape, then trees with a
// record of another shape, which the interpreter walks in the end.
TEST(JitRecordsCheckedAsRead, HostEntriesWithARecordOfAnotherShape) {
    ProgramBuilder b;
    addSum(b);
    const BytecodeProgram program = b.load();
    const EntriesRun on = expectSameEntries(program, [] {
        std::vector<Entry> entries{{"sum", {hostTree(5, "none")}}};
        for (const std::string_view path : {"rl", "", "llll", "rrrrr", "lr", "l"}) {
            entries.push_back({"sum", {hostTree(5, path)}});
        }
        entries.push_back({"sum", {hostTree(5, "none")}});
        return entries;
    });
    EXPECT_EQ(on.compiled, std::vector<std::string>{"sum"});
    EXPECT_EQ(on.outcomes.front(), "value 2 " + std::to_string(5 + 2 * 4 + 4 * 3 + 8 * 2 + 16));
}

}  // namespace
}  // namespace VantaHollow::Testing::JitRecordsCheckedAsReadTests

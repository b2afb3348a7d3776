// Records linked through their fields: structs built on the operand stack
// and stored into locals, a field that holds the next record or nil, walks
// that run until the link is nil. Each case runs with the JIT off and on and
// must answer and fail alike (offset and call stack included).

#include <cstdint>
#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitLinkedRecordsTests {
namespace {

// Builds `count` nodes {value = 10 * i + 1, next} into local 1, the newest
// first, counter in local 2.
void buildChain(FunctionBuilder& fn, std::int64_t count) {
    loop(fn, "build", 2, count, [&] {
        fn.newStruct("Node").loadLocal(2).pushInt(10).mulInt().pushInt(1).addInt().setField("value");
        fn.loadLocal(1).setField("next").storeLocal(1);
    });
}

// Walks local 3 from local 1 until it is nil, adding each value times its
// position into local 0 (position in local 4).
void walkSum(FunctionBuilder& fn, const std::string& name) {
    fn.pushInt(0).storeLocal(0).pushInt(0).storeLocal(4).loadLocal(1).storeLocal(3);
    fn.label(name).loadLocal(3).jumpIfNil(name + "End").pop();
    fn.loadLocal(3).getField("value").loadLocal(4).pushInt(1).addInt().mulInt().loadLocal(0).addInt().storeLocal(0);
    fn.loadLocal(4).pushInt(1).addInt().storeLocal(4);
    fn.loadLocal(3).getField("next").storeLocal(3).jump(name);
    fn.label(name + "End");
}

std::string chainSum(std::int64_t count) {
    std::int64_t sum = 0;
    for (std::int64_t pos = 0; pos < count; ++pos) sum += (10 * (count - 1 - pos) + 1) * (pos + 1);
    return "value 2 " + std::to_string(sum);
}

TEST(JitLinkedRecords, ChainsBuiltAndWalkedToTheirNilEnd) {
    std::vector<JitTableCase> cases;
    std::vector<std::string> names;
    names.reserve(8);
    for (const std::int64_t count : {0, 1, 2, 7, 40}) {
        names.push_back(std::to_string(count) + " nodes");
        cases.push_back({names.back(),
                         mainReturnsF(5,
                                      [count](FunctionBuilder& fn) {
                                          buildChain(fn, count);
                                          walkSum(fn, "walk");
                                          fn.loadLocal(0).ret();
                                      }),
                         chainSum(count),
                         {"f"}});
    }
    checkJitCases(cases);
}

// A walk that changes the list it walks: each case builds the 7 nodes of
// buildChain, walks them adding value times position into local 0, and at
// the third node (local 4 == 2) does `change`, with local 5 free.
std::function<void(ProgramBuilder&)> changedWalk(const std::function<void(FunctionBuilder&)>& change) {
    return mainReturnsF(6, [change](FunctionBuilder& fn) {
        buildChain(fn, 7);
        fn.pushInt(0).storeLocal(0).pushInt(0).storeLocal(4).loadLocal(1).storeLocal(3);
        fn.label("walk").loadLocal(3).jumpIfNil("walkEnd").pop();
        fn.loadLocal(4).pushInt(2).neqInt().jumpIfFalse("change").jump("changed").label("change");
        change(fn);
        fn.label("changed");
        fn.loadLocal(3).getField("value").loadLocal(4).pushInt(1).addInt().mulInt().loadLocal(0).addInt().storeLocal(0);
        fn.loadLocal(4).pushInt(1).addInt().storeLocal(4);
        fn.loadLocal(3).getField("next").storeLocal(3).jump("walk");
        fn.label("walkEnd").loadLocal(0).ret();
    });
}

// The values walked, in order, value times position summed.
std::string positionSum(const std::vector<std::int64_t>& values) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) sum += values[i] * static_cast<std::int64_t>(i + 1);
    return "value 2 " + std::to_string(sum);
}

// A node {value, next = nil} into local 5.
void loneNode(FunctionBuilder& fn, std::int64_t value) {
    fn.newStruct("Node").pushInt(value).loadLocal(0).addInt().setField("value").pushNil().setField("next");
    fn.storeLocal(5);
}

TEST(JitLinkedRecords, ListsChangedDuringTheWalk) {
    // buildChain(7) from the head: 61, 51, 41, 31, 21, 11, 1.
    checkJitCases(std::vector<JitTableCase>{
        {"the head replaced: the walk goes on over the nodes only it holds",
         changedWalk([](FunctionBuilder& fn) {
             loneNode(fn, 500);
             fn.loadLocal(5).storeLocal(1);
         }),
         positionSum({61, 51, 41, 31, 21, 11, 1}),
         {"f"}},
        {"the rest cut off behind the node walked",
         changedWalk([](FunctionBuilder& fn) {
             loneNode(fn, 500);
             fn.loadLocal(3).loadLocal(5).setField("next").pop();
         }),
         positionSum({61, 51, 41, 500 + 61 + 2 * 51}),
         {"f"}},
        {"the link set to nil",
         changedWalk([](FunctionBuilder& fn) { fn.loadLocal(3).pushNil().setField("next").pop(); }),
         positionSum({61, 51, 41}),
         {"f"}},
        {"the walk's local emptied while its node is read from the operand stack",
         changedWalk(
             [](FunctionBuilder& fn) { fn.loadLocal(3).pushNil().storeLocal(3).getField("next").storeLocal(3); }),
         positionSum({61, 51, 31, 21, 11, 1}),
         {}},
        {"the node walked replaced by the head's second",
         changedWalk([](FunctionBuilder& fn) { fn.loadLocal(1).getField("next").storeLocal(3); }),
         positionSum({61, 51, 51, 41, 31, 21, 11, 1}),
         {"f"}},
    });
}

// Walks that fail as the interpreter does, at the instruction labelled
// "fail", the failure that far past it.
TEST(JitLinkedRecords, FailuresOnNilLinksAndFieldsOfTheWrongKind) {
    const auto stepsPastTheEnd = [](const std::function<void(FunctionBuilder&)>& use) {
        return mainReturnsF(5, [use](FunctionBuilder& fn) {
            buildChain(fn, 3);
            fn.loadLocal(1).storeLocal(3);
            fn.label("walk");
            use(fn);
            fn.loadLocal(3).getField("next").storeLocal(3).jump("walk");
        });
    };
    checkJitCases(std::vector<JitTableCase>{
        {"a field read through the nil link",
         stepsPastTheEnd([](FunctionBuilder& fn) { fn.loadLocal(3).label("fail").getField("value").pop(); }),
         "error StructGetField requires Struct base",
         {"f"},
         5},
        {"a field written through the nil link",
         stepsPastTheEnd([](FunctionBuilder& fn) { fn.loadLocal(3).pushInt(1).label("fail").setField("value").pop(); }),
         "error StructSetField requires Struct base",
         {"f"},
         5},
        {"a field the nodes lack",
         stepsPastTheEnd([](FunctionBuilder& fn) { fn.loadLocal(3).label("fail").getField("weight").pop(); }),
         "error unknown struct field: weight",
         {"f"},
         5},
        {"a link read as a number",
         stepsPastTheEnd([](FunctionBuilder& fn) {
             fn.loadLocal(3).getField("value").loadLocal(3).getField("next").label("fail").add().pop();
         }),
         "error",
         {},
         1},
        {"a text field added to a number",
         mainReturnsF(5,
                      [](FunctionBuilder& fn) {
                          loop(fn, "build", 2, 3, [&] {
                              fn.newStruct("Named").pushString("n").loadLocal(2).toString().add().setField("name");
                              fn.loadLocal(1).setField("next").storeLocal(1);
                          });
                          fn.loadLocal(1).getField("next").getField("name").pushInt(1).label("fail").add().ret();
                      }),
         "error",
         {"f"},
         1},
    });
}

// A binary search tree of `count` nodes {key, left, right, mark}, keys 7i
// mod 61 (i below count) inserted in order into local 1 (nil while empty):
// each new node's child fields hold nil until a later node is linked into
// one. Locals 2 i, 3 k, 4 node, 5 p, 6 parent.
void buildTree(FunctionBuilder& fn, std::int64_t count) {
    fn.pushNil().storeLocal(1);
    loop(fn, "build", 2, count, [&] {
        fn.loadLocal(2).pushInt(7).mulInt().pushInt(61).mod().storeLocal(3);
        fn.newStruct("Node").loadLocal(3).setField("key").pushNil().setField("left").pushNil().setField("right");
        fn.pushInt(0).setField("mark").storeLocal(4);
        fn.loadLocal(1).jumpIfNil("empty").pop().loadLocal(1).storeLocal(5);
        fn.label("place").loadLocal(5).storeLocal(6);
        fn.loadLocal(3).loadLocal(6).getField("key").ltInt().jumpIfFalse("right");
        fn.loadLocal(6).getField("left").storeLocal(5);
        fn.loadLocal(5).jumpIfNil("putLeft").pop().jump("place");
        fn.label("putLeft").loadLocal(6).loadLocal(4).setField("left").pop().jump("placed");
        fn.label("right").loadLocal(6).getField("right").storeLocal(5);
        fn.loadLocal(5).jumpIfNil("putRight").pop().jump("place");
        fn.label("putRight").loadLocal(6).loadLocal(4).setField("right").pop().jump("placed");
        fn.label("empty").loadLocal(4).storeLocal(1);
        fn.label("placed");
    });
}

// Lookups of 0 .. 60 from the root of buildTree, each walking local 5 down
// the child fields while the key differs and marking each node it passes
// with the probe; `step` (may be empty) runs where a node was marked.
// Returns the sum over lookups of the depth reached plus the last node's
// key and mark. Locals 7 probe, 8 last, 9 depth, 10 total.
void descendTree(FunctionBuilder& fn, const std::function<void(FunctionBuilder&)>& step) {
    fn.pushInt(0).storeLocal(10);
    loop(fn, "probe", 7, 61, [&] {
        fn.loadLocal(1).storeLocal(5).loadLocal(1).storeLocal(8).pushInt(0).storeLocal(9);
        fn.label("descend").loadLocal(5).jumpIfNil("found").pop();
        fn.loadLocal(5).storeLocal(8).loadLocal(5).loadLocal(7).setField("mark").pop();
        if (step) step(fn);
        fn.loadLocal(5).getField("key").storeLocal(3);
        fn.loadLocal(7).loadLocal(3).ltInt().jumpIfFalse("notLess");
        fn.loadLocal(5).getField("left").storeLocal(5).jump("deeper");
        fn.label("notLess").loadLocal(7).loadLocal(3).gtInt().jumpIfFalse("found");
        fn.loadLocal(5).getField("right").storeLocal(5);
        fn.label("deeper").loadLocal(9).pushInt(1).addInt().storeLocal(9).jump("descend");
        fn.label("found").loadLocal(10).loadLocal(9).addInt().loadLocal(8).getField("key").addInt();
        fn.loadLocal(8).getField("mark").addInt().storeLocal(10);
    });
}

// What descendTree returns over the tree of buildTree(count).
std::string treeSum(std::int64_t count) {
    struct Node {
        std::int64_t key = 0;
        int left = -1;
        int right = -1;
        std::int64_t mark = 0;
    };
    std::vector<Node> nodes;
    for (std::int64_t i = 0; i < count; ++i) {
        nodes.push_back({.key = i * 7 % 61});
        for (int p = 0; i != 0;) {
            int& child = nodes.back().key < nodes[static_cast<std::size_t>(p)].key
                             ? nodes[static_cast<std::size_t>(p)].left
                             : nodes[static_cast<std::size_t>(p)].right;
            if (child < 0) {
                child = static_cast<int>(i);
                break;
            }
            p = child;
        }
    }
    std::int64_t total = 0;
    for (std::int64_t probe = 0; probe < 61; ++probe) {
        int p = count == 0 ? -1 : 0;
        int last = p;
        std::int64_t depth = 0;
        while (p >= 0) {
            Node& n = nodes[static_cast<std::size_t>(p)];
            last = p;
            n.mark = probe;
            if (probe == n.key) break;
            p = probe < n.key ? n.left : n.right;
            ++depth;
        }
        total += depth + nodes[static_cast<std::size_t>(last)].key + nodes[static_cast<std::size_t>(last)].mark;
    }
    return "value 2 " + std::to_string(total);
}

// A record's child field that holds nil when the record is made and takes
// the records linked in later: the walks down a tree compile and answer as
// interpreted.
TEST(JitLinkedRecords, TreesLinkedIntoFieldsThatHeldNil) {
    std::vector<JitTableCase> cases;
    std::vector<std::string> names;
    names.reserve(8);
    for (const std::int64_t count : {1, 2, 9, 61}) {
        names.push_back(std::to_string(count) + " nodes");
        cases.push_back({names.back(),
                         mainReturnsF(11,
                                      [count](FunctionBuilder& fn) {
                                          buildTree(fn, count);
                                          descendTree(fn, {});
                                          fn.loadLocal(10).ret();
                                      }),
                         treeSum(count),
                         {"f"}});
    }
    checkJitCases(cases);
}

// Walks that change or misuse the tree as they go, failing where the
// interpreter fails.
TEST(JitLinkedRecords, TreeWalksThatCutOrMisuseTheirLinks) {
    const auto walked = [](std::int64_t count, const std::function<void(FunctionBuilder&)>& step) {
        return mainReturnsF(11, [count, step](FunctionBuilder& fn) {
            buildTree(fn, count);
            descendTree(fn, step);
            fn.loadLocal(10).ret();
        });
    };
    checkJitCases(std::vector<JitTableCase>{
        {"the left child cut off at the root: later walks stop there",
         walked(9,
                [](FunctionBuilder& fn) {
                    fn.loadLocal(7).pushInt(30).gtInt().jumpIfFalse("keep");
                    fn.loadLocal(1).pushNil().setField("left").pop().label("keep");
                }),
         "value 2",
         {"f"}},
        {"a field read through a nil child",
         walked(9, [](FunctionBuilder& fn) { fn.loadLocal(5).getField("left").label("fail").getField("key").pop(); }),
         "error StructGetField requires Struct base",
         {"f"},
         5},
        {"a field written through a nil child",
         walked(9,
                [](FunctionBuilder& fn) {
                    fn.loadLocal(5).getField("right").pushInt(1).label("fail").setField("mark").pop();
                }),
         "error StructSetField requires Struct base",
         {"f"},
         5},
        {"a child set to an Int keeps the walk interpreted",
         walked(9, [](FunctionBuilder& fn) { fn.loadLocal(5).pushInt(3).setField("left").pop(); }),
         "error",
         {}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitLinkedRecordsTests

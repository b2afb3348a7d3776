// Records linked through their fields: structs built on the operand stack
// and stored into locals, a field that holds the next record or nil, walks
// that run until the link is nil. Each case runs with the JIT off and on and
// must answer and fail alike (offset and call stack included).

#include <cstdint>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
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

}  // namespace
}  // namespace VantaHollow::Testing

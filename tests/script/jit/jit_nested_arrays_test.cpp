// Arrays one level down: a record parameter whose fields hold arrays of Ints
// or Floats, read by index and handed on to Calls unchanged. Every case runs
// with the JIT off and on and must answer, fail (text, offset, call stack)
// and leave the arrays' shares alike; the ones the host made hold exactly
// the shares they held before the run.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::Runtime::makeArrayObject;

Value intArray(std::int64_t count, std::int64_t factor) {
    auto array = makeArrayObject();
    for (std::int64_t i = 0; i < count; ++i) array->values().push_back(Value::fromInt((i * factor) % 11 + 1));
    return Value::fromArray(array);
}

// best(items, i, cap): the best value of a 0/1 knapsack of the items from i
// on, items a record {w, v, count} of two arrays and a count, handed on to
// both recursive calls unchanged. locals 3 skip, 4 w, 5 take
void addBest(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("best", 3, 6);
    f.loadLocal(1).loadLocal(0).getField("count").eqInt().jumpIfFalse("open").pushInt(0).ret();
    f.label("open").loadLocal(0).loadLocal(1).pushInt(1).addInt().loadLocal(2).call("best").storeLocal(3);
    f.loadLocal(0).getField("w").loadLocal(1).label("fail").arrLoad().storeLocal(4);
    f.loadLocal(4).loadLocal(2).gtInt().jumpIfFalse("fits").loadLocal(3).ret();
    f.label("fits").loadLocal(0).getField("v").loadLocal(1).arrLoad();
    f.loadLocal(0).loadLocal(1).pushInt(1).addInt().loadLocal(2).loadLocal(4).subInt().call("best");
    f.addInt().storeLocal(5);
    f.loadLocal(5).loadLocal(3).gtInt().jumpIfFalse("skipped").loadLocal(5).ret();
    f.label("skipped").loadLocal(3).ret();
}

// bump(items, k): adds k to each of the first count elements of items.w,
// written through the field, and answers their new sum.
// locals 2 i, 3 s
void addBump(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("bump", 2, 4);
    f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(2);
    f.label("next").loadLocal(2).loadLocal(0).getField("count").ltInt().jumpIfFalse("done");
    f.loadLocal(0).getField("w").loadLocal(2).loadLocal(0).getField("w").loadLocal(2).arrLoad();
    f.loadLocal(1).addInt().arrStore().pop();
    f.loadLocal(3).loadLocal(0).getField("w").loadLocal(2).arrLoad().addInt().storeLocal(3);
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("next");
    f.label("done").loadLocal(3).ret();
}

// main(w, v, n): items = {w, v, count n}; first = best(items, 0, 20) +
// bump(items, 1); then `between` (items in local 3); answers first * 100000
// + best(items, 0, 20) + bump(items, 2). locals 0 w, 1 v, 2 n, 3 items,
// 4 first, 5 and 6 for `between`
void addMain(ProgramBuilder& b, const std::function<void(FunctionBuilder&)>& between) {
    FunctionBuilder& f = b.function("main", 3, 7);
    f.newStruct("Items").loadLocal(0).setField("w").loadLocal(1).setField("v").loadLocal(2).setField("count");
    f.storeLocal(3);
    f.loadLocal(3).pushInt(0).pushInt(20).call("best").loadLocal(3).pushInt(1).call("bump").addInt().storeLocal(4);
    between(f);
    f.loadLocal(4).pushInt(100000).mulInt().loadLocal(3).pushInt(0).pushInt(20).call("best").addInt();
    f.loadLocal(3).pushInt(2).call("bump").addInt().ret();
}

struct RecordCase {
    std::string_view name;
    std::function<void(FunctionBuilder&)> between;
    std::string expected;               // the interpreter's outcome's beginning
    std::vector<std::string> compiled;  // exactly the functions with native code
    bool sameArray = false;             // v is w
    std::int64_t count = 9;             // the record's count, of arrays of 9
    // best calls setW(items) = (items.w = items.v) first, where set.
    bool calleeSetsField = false;
};

TEST(JitNestedArrays, RecordParametersHoldingArrays) {
    const auto nothing = [](FunctionBuilder&) {};
    const std::vector<RecordCase> cases = {
        {"read by index and handed on", nothing, "value 2 ", {"best", "bump"}},
        {"both fields one array", nothing, "value 2 ", {"best", "bump"}, true},
        {"a field replaced by an array of Floats between calls",
         [](FunctionBuilder& f) {
             core(f, "newArray", 0).storeLocal(5);
             loop(f, "floats", 6, 9, [&] { core(f.loadLocal(5).pushFloat(1.5), "arrayPush", 2).pop(); });
             f.loadLocal(3).loadLocal(5).setField("w").pop();
         },
         "exception bad variant access",
         {"best", "bump"}},
        {"a field replaced by an Int between calls",
         [](FunctionBuilder& f) { f.loadLocal(3).pushInt(5).setField("v").pop(); },
         "error ",
         {"best", "bump"}},
        {"pushes onto a field's array move its storage between calls",
         [](FunctionBuilder& f) {
             loop(f, "grow", 6, 40, [&] { core(f.loadLocal(3).getField("v").loadLocal(6), "arrayPush", 2).pop(); });
         },
         "value 2 ",
         {"best", "bump"}},
        {"count past the arrays fails deep down", nothing, "error ", {"best"}, false, 10},
        {"a callee that replaces a field keeps the caller interpreted", nothing, "value 2 ", {"bump"}, false, 9, true},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        addMain(b, c.between);
        if (c.calleeSetsField) {
            FunctionBuilder& f = b.function("best", 3, 6);
            f.loadLocal(0).call("setW").pop();
            f.loadLocal(1).loadLocal(0).getField("count").eqInt().jumpIfFalse("open").pushInt(0).ret();
            f.label("open").loadLocal(0).getField("w").loadLocal(1).arrLoad();
            f.loadLocal(0).loadLocal(1).pushInt(1).addInt().loadLocal(2).call("best").addInt().ret();
            b.function("setW", 1, 1).loadLocal(0).loadLocal(0).getField("v").setField("w").ret();
        } else {
            addBest(b);
        }
        addBump(b);
        const BytecodeProgram program = b.load();
        // Each run is given arrays of its own (bump writes into w), and
        // they must hold as many shares after it as before.
        const auto run = [&](bool jit, bool mainInterpreted) {
            const Value w = intArray(9, 7);
            const Value v = c.sameArray ? w : intArray(9, 5);
            const long wShares = w.asArray().use_count();
            const long vShares = v.asArray().use_count();
            JitRun r = runProgram(program, {w, v, Value::fromInt(c.count)}, jit, registerCoreAndDebug, mainInterpreted);
            EXPECT_EQ(w.asArray().use_count(), wShares);
            EXPECT_EQ(v.asArray().use_count(), vShares);
            return r;
        };
        const JitRun interpreted = run(false, false);
        EXPECT_EQ(interpreted.outcome.substr(0, c.expected.size()), c.expected) << interpreted.outcome;
        for (const bool mainInterpreted : {true, false}) {
            SCOPED_TRACE(mainInterpreted ? "main interpreted" : "main entered as the machine decides");
            const JitRun compiled = run(true, mainInterpreted);
            EXPECT_EQ(compiled.outcome, interpreted.outcome);
            EXPECT_EQ(callStackDifference(compiled.callStack, interpreted.callStack), "");
            if (mainInterpreted) {
                EXPECT_EQ(sortedNames(compiled.compiled), sortedNames(c.compiled));
            }
        }
        if (c.count > 9) {
            const std::string at = " @" + std::to_string(b.addressOf("best", "fail"));
            EXPECT_TRUE(interpreted.outcome.ends_with(at)) << interpreted.outcome << " is not reported" << at;
            EXPECT_EQ(interpreted.stack.size(), 11u);
        }
    }
}

}  // namespace
}  // namespace VantaHollow::Testing

// Arrays and structs in compiled code: the same results, errors (text and
// offset) and printed output as the interpreter, with the JIT off and on; and
// the functions that keep an array or struct to themselves really compiled,
// while every other use stays interpreted.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
namespace {

using Body = std::function<void(FunctionBuilder&)>;

struct JitContainersCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;               // the interpreter's outcome, or its beginning
    std::vector<std::string> compiled;  // exactly the functions with native code
    std::string printed = "";
    // When set: the failure is reported at this offset from the instruction
    // labelled "fail" in f.
    std::optional<std::uint32_t> failAt = std::nullopt;
};

// main() returns f(); f has no parameters and the given locals.
std::function<void(ProgramBuilder&)> f(std::uint16_t locals, Body body) {
    return [=](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        body(b.function("f", 0, locals));
    };
}

// ---- building blocks (local 0 is the array or struct) ----------------------

FunctionBuilder& newArrayInto(FunctionBuilder& fn, std::uint32_t local) {
    return fn.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(local);
}
FunctionBuilder& push(FunctionBuilder& fn, std::uint32_t local, std::int64_t v) {
    return fn.loadLocal(local).pushInt(v).callHostId(kCoreModule, kArrayPushId, 2).pop();
}
FunctionBuilder& count(FunctionBuilder& fn, std::uint32_t local) {
    return fn.loadLocal(local).callHostId(kCoreModule, kArrayCountId, 1);
}
// Returns 1 when the value on top is nil, else 0.
FunctionBuilder& returnIsNil(FunctionBuilder& fn) {
    return fn.jumpIfNil("isNil").pop().pushInt(0).ret().label("isNil").pushInt(1).ret();
}

const std::vector<std::string> kF = {"f"};
const std::vector<std::string> kNone = {};

TEST(JitContainers, ArraysPushFillCountLoadAndStore) {
    checkJitCases<JitContainersCase>({
        {"squares pushed in a loop, summed by index in another",
         f(3,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0)
                   .pushInt(0)
                   .storeLocal(1)
                   .label("fill")
                   .loadLocal(1)
                   .pushInt(10)
                   .lt()
                   .jumpIfFalse("filled")
                   .loadLocal(0)
                   .loadLocal(1)
                   .loadLocal(1)
                   .mul()
                   .callHostId(kCoreModule, kArrayPushId, 2)
                   .pop()
                   .loadLocal(1)
                   .pushInt(1)
                   .add()
                   .storeLocal(1)
                   .jump("fill")
                   .label("filled")
                   .pushInt(0)
                   .storeLocal(1)
                   .pushInt(0)
                   .storeLocal(2)
                   .label("sum")
                   .loadLocal(1);
               count(fn, 0)
                   .lt()
                   .jumpIfFalse("done")
                   .loadLocal(2)
                   .loadLocal(0)
                   .loadLocal(1)
                   .arrLoad()
                   .add()
                   .storeLocal(2)
                   .loadLocal(1)
                   .pushInt(1)
                   .add()
                   .storeLocal(1)
                   .jump("sum")
                   .label("done")
                   .loadLocal(2)
                   .ret();
           }),
         "value 2 285", kF},
        {"stores overwrite elements in a loop",
         f(2,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0)
                   .loadLocal(0)
                   .pushInt(4)
                   .pushInt(1)
                   .callHostId(kCoreModule, kArrayFillId, 3)
                   .pop()
                   .pushInt(0)
                   .storeLocal(1)
                   .label("loop")
                   .loadLocal(1)
                   .pushInt(4)
                   .lt()
                   .jumpIfFalse("done")
                   .loadLocal(0)
                   .loadLocal(1)
                   .loadLocal(0)
                   .loadLocal(1)
                   .arrLoad()
                   .loadLocal(1)
                   .add()
                   .arrStore()
                   .pop()
                   .loadLocal(1)
                   .pushInt(1)
                   .add()
                   .storeLocal(1)
                   .jump("loop")
                   .label("done")
                   .loadLocal(0)
                   .pushInt(3)
                   .arrLoad()
                   .pushInt(100)
                   .mul()
                   .loadLocal(0)
                   .pushInt(0)
                   .arrLoad()
                   .add()
                   .ret();
           }),
         "value 2 401", kF},
        {"fill replaces every element and sets the count, 0 empties",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               push(fn, 0, 2);
               push(fn, 0, 3);
               fn.loadLocal(0).pushInt(2).pushInt(9).callHostId(kCoreModule, kArrayFillId, 3).pop();
               count(fn, 0).pushInt(100).mul().loadLocal(0).pushInt(1).arrLoad().add();
               fn.loadLocal(0).pushInt(0).pushInt(5).callHostId(kCoreModule, kArrayFillId, 3).pop();
               count(fn, 0).add().ret();
           }),
         "value 2 209", kF},
        {"arrayPush answers nil",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0).loadLocal(0).pushInt(1).callHostId(kCoreModule, kArrayPushId, 2);
               returnIsNil(fn);
           }),
         "value 2 1", kF},
        {"arrayFill answers nil",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0).loadLocal(0).pushInt(1).pushInt(1).callHostId(kCoreModule, kArrayFillId, 3);
               returnIsNil(fn);
           }),
         "value 2 1", kF},
        {"ArrStore answers nil",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               fn.loadLocal(0).pushInt(0).pushInt(2).arrStore();
               returnIsNil(fn);
           }),
         "value 2 1", kF},
        {"a second newArray into the local is a fresh array",
         f(2,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               push(fn, 0, 2);
               count(fn, 0).storeLocal(1);
               newArrayInto(fn, 0);
               push(fn, 0, 7);
               count(fn, 0)
                   .pushInt(10)
                   .mul()
                   .loadLocal(1)
                   .add()
                   .loadLocal(0)
                   .pushInt(0)
                   .arrLoad()
                   .pushInt(100)
                   .mul()
                   .add()
                   .ret();
           }),
         "value 2 712", kF},
        {"a fresh array on every pass of a loop",
         f(3,
           [](FunctionBuilder& fn) {
               fn.pushInt(0)
                   .storeLocal(1)
                   .pushInt(0)
                   .storeLocal(2)
                   .label("loop")
                   .loadLocal(1)
                   .pushInt(3)
                   .lt()
                   .jumpIfFalse("done");
               newArrayInto(fn, 0);
               push(fn, 0, 5);
               fn.loadLocal(2);
               count(fn, 0)
                   .add()
                   .storeLocal(2)
                   .loadLocal(1)
                   .pushInt(1)
                   .add()
                   .storeLocal(1)
                   .jump("loop")
                   .label("done")
                   .loadLocal(2)
                   .ret();
           }),
         "value 2 3", kF},
        {"the array on the stack twice is the same array",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0)
                   .loadLocal(0)
                   .dup()
                   .pushInt(5)
                   .callHostId(kCoreModule, kArrayPushId, 2)
                   .pop()
                   .callHostId(kCoreModule, kArrayCountId, 1)
                   .ret();
           }),
         "value 2 1", kF},
        {"stored back into its own local, nothing changes",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               push(fn, 0, 4);
               fn.loadLocal(0).storeLocal(0);
               count(fn, 0).ret();
           }),
         "value 2 1", kF},
        {"arrays of a compiled callee, called again and again",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             b.function("f", 0, 2)
                 .pushInt(0)
                 .storeLocal(0)
                 .pushInt(0)
                 .storeLocal(1)
                 .label("loop")
                 .loadLocal(0)
                 .pushInt(50)
                 .lt()
                 .jumpIfFalse("done")
                 .loadLocal(1)
                 .loadLocal(0)
                 .call("g")
                 .add()
                 .storeLocal(1)
                 .loadLocal(0)
                 .pushInt(1)
                 .add()
                 .storeLocal(0)
                 .jump("loop")
                 .label("done")
                 .loadLocal(1)
                 .ret();
             // g(n): an array of n copies of n, then the last element.
             FunctionBuilder& g = b.function("g", 1, 2);
             newArrayInto(g, 1)
                 .loadLocal(1)
                 .loadLocal(0)
                 .pushInt(1)
                 .add()
                 .loadLocal(0)
                 .callHostId(kCoreModule, kArrayFillId, 3)
                 .pop()
                 .loadLocal(1)
                 .loadLocal(0)
                 .arrLoad()
                 .ret();
         },
         "value 2 1225",
         {"f", "g"}},
    });
}

TEST(JitContainers, ArrayFailuresAsTheInterpreterReportsThem) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Two elements, 10 and 20, then the instruction labelled "fail".
    const auto twoThen = [](Body rest) {
        return f(1, [rest](FunctionBuilder& fn) {
            newArrayInto(fn, 0);
            push(fn, 0, 10);
            push(fn, 0, 20);
            rest(fn);
        });
    };
    checkJitCases<JitContainersCase>({
        {"load at -1", twoThen([](FunctionBuilder& fn) { fn.loadLocal(0).pushInt(-1).label("fail").arrLoad().ret(); }),
         "error ArrLoad: index out of range", kF, "", 0},
        {"load at the count",
         twoThen([](FunctionBuilder& fn) { fn.loadLocal(0).pushInt(2).label("fail").arrLoad().ret(); }),
         "error ArrLoad: index out of range", kF, "", 0},
        {"load at the last element", twoThen([](FunctionBuilder& fn) { fn.loadLocal(0).pushInt(1).arrLoad().ret(); }),
         "value 2 20", kF},
        {"load at the smallest Int", twoThen([](FunctionBuilder& fn) {
             fn.loadLocal(0).pushInt(std::numeric_limits<std::int64_t>::min()).label("fail").arrLoad().ret();
         }),
         "error ArrLoad: index out of range", kF, "", 0},
        {"store at -1", twoThen([](FunctionBuilder& fn) {
             fn.loadLocal(0).pushInt(-1).pushInt(5).label("fail").arrStore().pop().pushInt(0).ret();
         }),
         "error ArrStore: index out of range", kF, "", 0},
        {"store at the count", twoThen([](FunctionBuilder& fn) {
             fn.loadLocal(0).pushInt(2).pushInt(5).label("fail").arrStore().pop().pushInt(0).ret();
         }),
         "error ArrStore: index out of range", kF, "", 0},
        {"load of an empty array",
         f(1, [](FunctionBuilder& fn) { newArrayInto(fn, 0).loadLocal(0).pushInt(0).label("fail").arrLoad().ret(); }),
         "error ArrLoad: index out of range", kF, "", 0},
        {"fill with a negative count", twoThen([](FunctionBuilder& fn) {
             fn.loadLocal(0)
                 .pushInt(-1)
                 .pushInt(0)
                 .label("fail")
                 .callHostId(kCoreModule, kArrayFillId, 3)
                 .pop()
                 .pushInt(0)
                 .ret();
         }),
         "error host module id call failed: moduleId=8, fnId=81: core.arrayFill count must be >= 0", kF, "", 0},
        {"fill with a count too large to hold", twoThen([](FunctionBuilder& fn) {
             fn.loadLocal(0)
                 .pushInt(kMax)
                 .pushInt(0)
                 .label("fail")
                 .callHostId(kCoreModule, kArrayFillId, 3)
                 .pop()
                 .pushInt(0)
                 .ret();
         }),
         "error host module id call failed: moduleId=8, fnId=81: ", kF, "", 0},
        {"output before the failure, none after",
         f(2,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0)
                   .pushInt(0)
                   .storeLocal(1)
                   .label("loop")
                   .loadLocal(1)
                   .callHostId(5, 1, 1)
                   .pop()
                   .loadLocal(0)
                   .loadLocal(1)
                   .callHostId(kCoreModule, kArrayPushId, 2)
                   .pop()
                   .loadLocal(0)
                   .loadLocal(1)
                   .pushInt(1)
                   .add()
                   .label("fail")
                   .arrLoad()
                   .pop()
                   .loadLocal(1)
                   .pushInt(1)
                   .add()
                   .storeLocal(1)
                   .jump("loop");
           }),
         "error ArrLoad: index out of range", kF, "0\n", 0},
        {"a failing callee's error reaches the interpreter unchanged",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             b.function("f", 0, 0).pushInt(3).call("g").pushInt(1).add().ret();
             FunctionBuilder& g = b.function("g", 1, 2);
             newArrayInto(g, 1).loadLocal(1).loadLocal(0).label("fail").arrLoad().ret();
         },
         "error ArrLoad: index out of range",
         {"f", "g"}},
    });
}

TEST(JitContainers, ArraysThatEscapeOrHoldOtherKindsStayInterpreted) {
    checkJitCases<JitContainersCase>({
        {"stored into another local",
         f(2,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0).loadLocal(0).storeLocal(1);
               count(fn, 1).ret();
           }),
         "value 2 0", kNone},
        {"stored into a global",
         f(1, [](FunctionBuilder& fn) { newArrayInto(fn, 0).loadLocal(0).storeGlobal("g").pushInt(0).ret(); }),
         "value 2 0", kNone},
        {"pushed into another array",
         f(2,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               newArrayInto(fn, 1).loadLocal(1).loadLocal(0).callHostId(kCoreModule, kArrayPushId, 2).pop();
               count(fn, 1).ret();
           }),
         "value 2 1", kNone},
        {"printed",
         f(1, [](FunctionBuilder& fn) { newArrayInto(fn, 0).loadLocal(0).callHostId(5, 1, 1).pop().pushInt(0).ret(); }),
         "value 2 0", kNone, "<array size=0>\n"},
        {"compared",
         f(2,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               newArrayInto(fn, 1)
                   .loadLocal(0)
                   .loadLocal(1)
                   .eq()
                   .jumpIfFalse("no")
                   .pushInt(1)
                   .ret()
                   .label("no")
                   .pushInt(0)
                   .ret();
           }),
         "value 2", kNone},
        {"made without being stored into a local",
         f(0,
           [](FunctionBuilder& fn) {
               fn.callHostId(kCoreModule, kNewArrayId, 0).callHostId(kCoreModule, kArrayCountId, 1).ret();
           }),
         "value 2 0", kNone},
        {"made with elements",
         f(1,
           [](FunctionBuilder& fn) {
               fn.pushInt(1).pushInt(2).callHostId(kCoreModule, kNewArrayId, 2).storeLocal(0);
               count(fn, 0).ret();
           }),
         "value 2 2", kNone},
        {"a String pushed after an Int",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               fn.loadLocal(0).pushString("s").callHostId(kCoreModule, kArrayPushId, 2).pop();
               count(fn, 0).ret();
           }),
         "value 2 2", kNone},
        {"a Float stored",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               fn.loadLocal(0).pushInt(0).pushFloat(2.5).arrStore().pop();
               count(fn, 0).ret();
           }),
         "value 2 1", kNone},
        {"replaced while still on the stack",
         f(1,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               fn.loadLocal(0);
               newArrayInto(fn, 0).callHostId(kCoreModule, kArrayCountId, 1).ret();
           }),
         "value 2 1", kNone},
        {"an array on one path only",
         f(2,
           [](FunctionBuilder& fn) {
               fn.pushBool(true).jumpIfFalse("skip");
               newArrayInto(fn, 0).label("skip");
               count(fn, 0).ret();
           }),
         "value 2 0", kNone},
    });
}

// main() returns f(); f makes an array of the Ints 0 .. count-1 in local 0 and
// runs the body with the given locals; g is built by callee.
std::function<void(ProgramBuilder&)> withCallee(std::int64_t count, std::uint16_t locals, Body body,
                                                std::function<void(ProgramBuilder&)> callee) {
    return [=](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        FunctionBuilder& fn = b.function("f", 0, locals);
        newArrayInto(fn, 0).pushInt(0).storeLocal(1);
        fn.label("make").loadLocal(1).pushInt(count).ltInt().jumpIfFalse("made");
        fn.loadLocal(0).loadLocal(1).callHostId(kCoreModule, kArrayPushId, 2).pop();
        fn.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("make").label("made");
        body(fn);
        callee(b);
    };
}

// total (local 2) = the sum of g(a, i) for i below limit, i in local 1; then
// the body after, which ends with a Return.
Body callInLoop(std::int64_t limit, Body after) {
    return [=](FunctionBuilder& fn) {
        fn.pushInt(0).storeLocal(2).pushInt(0).storeLocal(1);
        fn.label("calls").loadLocal(1).pushInt(limit).ltInt().jumpIfFalse("called");
        fn.loadLocal(2).loadLocal(0).loadLocal(1).call("g").addInt().storeLocal(2);
        fn.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("calls").label("called");
        after(fn);
    };
}

// A function called once, whose loop hands an array of Ints it made to a
// callee not yet compiled, compiles with that callee (made for the kinds the
// Call passes) rather than running interpreted and entering the callee's
// code from the machine, which checks every element at each entry. Whatever
// the callee does with the array, both answer and fail as the interpreter.
TEST(JitContainers, ArrayOfIntsHandedToACalleeCompilesWithIt) {
    const Body returnTotal = [](FunctionBuilder& fn) { fn.loadLocal(2).ret(); };
    checkJitCases<JitContainersCase>({
        {"a callee that ignores it",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             newArrayInto(b.function("f", 0, 1), 0).loadLocal(0).call("g").ret();
             b.function("g", 1, 1).pushInt(1).ret();
         },
         "value 2 1",
         {"f", "g"}},
        // g(a, from) = the sum of a[from ..], by a loop: 0 + 2 + 6 + ... + 90.
        {"read in a loop by the callee",
         withCallee(10, 3, callInLoop(10, returnTotal),
                    [](ProgramBuilder& b) {
                        FunctionBuilder& g = b.function("g", 2, 4);
                        g.pushInt(0).storeLocal(3).loadLocal(1).storeLocal(2);
                        g.label("sum").loadLocal(2).loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).ltInt();
                        g.jumpIfFalse("summed").loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().addInt().storeLocal(3);
                        g.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("sum");
                        g.label("summed").loadLocal(3).ret();
                    }),
         "value 2 330",
         {"f", "g"}},
        // g(a, i) triples a[i]; f then sums the array: 3 * 45.
        {"written by the callee, read by the caller after",
         withCallee(10, 4,
                    callInLoop(10,
                               [](FunctionBuilder& fn) {
                                   fn.pushInt(0).storeLocal(2).pushInt(0).storeLocal(3);
                                   fn.label("read").loadLocal(3).pushInt(10).ltInt().jumpIfFalse("read out");
                                   fn.loadLocal(2).loadLocal(0).loadLocal(3).arrLoad().addInt().storeLocal(2);
                                   fn.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("read");
                                   fn.label("read out").loadLocal(2).ret();
                               }),
                    [](ProgramBuilder& b) {
                        b.function("g", 2, 2)
                            .loadLocal(0)
                            .loadLocal(1)
                            .loadLocal(0)
                            .loadLocal(1)
                            .arrLoad()
                            .pushInt(3)
                            .mulInt()
                            .arrStore()
                            .pop()
                            .pushInt(0)
                            .ret();
                    }),
         "value 2 135",
         {"f", "g"}},
        // g(a, i) pushes i and answers the count: the array would grow from
        // 0 to 300 while f holds it. g's push onto a parameter keeps it
        // interpreted, and f with it. f adds the last element: 300 * 301 / 2
        // + 299.
        {"grown by the callee while the caller holds it",
         withCallee(
             0, 3,
             callInLoop(
                 300, [](FunctionBuilder& fn) { fn.loadLocal(2).loadLocal(0).pushInt(299).arrLoad().addInt().ret(); }),
             [](ProgramBuilder& b) {
                 FunctionBuilder& g = b.function("g", 2, 2);
                 g.loadLocal(0).loadLocal(1).callHostId(kCoreModule, kArrayPushId, 2).pop();
                 g.loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).ret();
             }),
         "value 2 45449", kNone},
        // g(a, k) = a[k] + h(a, k - 1), h(a, k) = g(a, k - 1), down to a[0]
        // or 0: functions that call each other hand one another only
        // numbers and Bools, so neither compiles, nor f. The sum over k of
        // the sum of every other element from k down.
        {"handed on between callees that call each other",
         withCallee(10, 3, callInLoop(10, returnTotal),
                    [](ProgramBuilder& b) {
                        FunctionBuilder& g = b.function("g", 2, 2);
                        g.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("down");
                        g.loadLocal(0).pushInt(0).arrLoad().ret();
                        g.label("down").loadLocal(0).loadLocal(1).arrLoad();
                        g.loadLocal(0).loadLocal(1).pushInt(1).subInt().call("h").addInt().ret();
                        FunctionBuilder& h = b.function("h", 2, 2);
                        h.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("down").pushInt(0).ret();
                        h.label("down").loadLocal(0).loadLocal(1).pushInt(1).subInt().call("g").ret();
                    }),
         "value 2 95", kNone},
        // g(a, i) = a[i], called one index past the end: the callee's read
        // fails, under f's Call.
        {"read past its end by the callee",
         withCallee(10, 3, callInLoop(11, returnTotal),
                    [](ProgramBuilder& b) { b.function("g", 2, 2).loadLocal(0).loadLocal(1).arrLoad().ret(); }),
         "error",
         {"f", "g"}},
    });
}

// ---- structs -----------------------------------------------------------------

// NewStruct "Point" with x = 3, flag = true, ratio = 0.5 and nothing = nil
// into local 0.
FunctionBuilder& point(FunctionBuilder& fn) {
    return fn.newStruct("Point")
        .pushInt(3)
        .setField("x")
        .pushBool(true)
        .setField("flag")
        .pushFloat(0.5)
        .setField("ratio")
        .pushNil()
        .setField("nothing")
        .storeLocal(0);
}

TEST(JitContainers, StructFieldsSetAndRead) {
    checkJitCases<JitContainersCase>({
        {"an Int field", f(1, [](FunctionBuilder& fn) { point(fn).loadLocal(0).getField("x").ret(); }), "value 2 3",
         kF},
        {"a Bool field",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn).loadLocal(0).getField("flag").jumpIfFalse("no").pushInt(1).ret().label("no").pushInt(0).ret();
           }),
         "value 2 1", kF},
        {"a Bool field returned as Bool",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             point(b.function("f", 0, 1).signature("Bool")).loadLocal(0).getField("flag").ret();
         },
         "value 1 true", kF},
        {"a Float field",
         f(1,
           [](FunctionBuilder& fn) { point(fn).loadLocal(0).getField("ratio").pushFloat(10.0).mul().toInt().ret(); }),
         "value 2 5", kF},
        {"a nil field",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn).loadLocal(0).getField("nothing");
               returnIsNil(fn);
           }),
         "value 2 1", kF},
        {"the last of two constants for one field",
         f(1,
           [](FunctionBuilder& fn) {
               fn.newStruct("P")
                   .pushInt(1)
                   .setField("x")
                   .pushBool(false)
                   .setField("x")
                   .storeLocal(0)
                   .loadLocal(0)
                   .getField("x")
                   .jumpIfFalse("no")
                   .pushInt(1)
                   .ret()
                   .label("no")
                   .pushInt(0)
                   .ret();
           }),
         "value 2 0", kF},
        {"a struct of no fields",
         f(1,
           [](FunctionBuilder& fn) {
               fn.newStruct("Empty").storeLocal(0).loadLocal(0).pushInt(4).setField("x").getField("x").ret();
           }),
         "value 2 4", kF},
        {"fields set after construction, one of them new",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn)
                   .loadLocal(0)
                   .pushInt(40)
                   .setField("x")
                   .pop()
                   .loadLocal(0)
                   .pushInt(2)
                   .setField("y")
                   .pop()
                   .loadLocal(0)
                   .getField("x")
                   .loadLocal(0)
                   .getField("y")
                   .add()
                   .ret();
           }),
         "value 2 42", kF},
        {"a field changes kind after construction",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn)
                   .loadLocal(0)
                   .loadLocal(0)
                   .getField("x")
                   .pushInt(3)
                   .eq()
                   .setField("x")
                   .pop()
                   .loadLocal(0)
                   .getField("x")
                   .jumpIfFalse("no")
                   .pushInt(1)
                   .ret()
                   .label("no")
                   .pushInt(0)
                   .ret();
           }),
         "value 2 1", kF},
        {"StructSetField leaves the struct for the next access",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn).loadLocal(0).pushInt(7).setField("x").pushInt(8).setField("y").getField("x").ret();
           }),
         "value 2 7", kF},
        {"written back into its own local",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn).loadLocal(0).pushInt(9).setField("x").storeLocal(0).loadLocal(0).getField("x").ret();
           }),
         "value 2 9", kF},
        {"a counter field in a loop",
         f(2,
           [](FunctionBuilder& fn) {
               fn.newStruct("Counter")
                   .pushInt(0)
                   .setField("n")
                   .storeLocal(0)
                   .pushInt(0)
                   .storeLocal(1)
                   .label("loop")
                   .loadLocal(1)
                   .pushInt(5)
                   .lt()
                   .jumpIfFalse("done")
                   .loadLocal(0)
                   .loadLocal(0)
                   .getField("n")
                   .loadLocal(1)
                   .add()
                   .setField("n")
                   .pop()
                   .loadLocal(1)
                   .pushInt(1)
                   .add()
                   .storeLocal(1)
                   .jump("loop")
                   .label("done")
                   .loadLocal(0)
                   .getField("n")
                   .ret();
           }),
         "value 2 10", kF},
        {"set with one kind on both branches",
         f(1,
           [](FunctionBuilder& fn) {
               fn.newStruct("P")
                   .storeLocal(0)
                   .pushBool(true)
                   .jumpIfFalse("else")
                   .loadLocal(0)
                   .pushInt(1)
                   .setField("x")
                   .pop()
                   .jump("join")
                   .label("else")
                   .loadLocal(0)
                   .pushInt(2)
                   .setField("x")
                   .pop()
                   .label("join")
                   .loadLocal(0)
                   .getField("x")
                   .ret();
           }),
         "value 2 1", kF},
        {"the struct on the stack twice is the same struct",
         f(2,
           [](FunctionBuilder& fn) {
               point(fn).loadLocal(0).dup().pushInt(6).setField("x").pop().getField("x").ret();
           }),
         "value 2 6", kF},
        {"two structs in two locals",
         f(2,
           [](FunctionBuilder& fn) {
               fn.newStruct("A")
                   .pushInt(1)
                   .setField("v")
                   .storeLocal(0)
                   .newStruct("B")
                   .pushInt(2)
                   .setField("w")
                   .storeLocal(1)
                   .loadLocal(1)
                   .pushInt(30)
                   .setField("v")
                   .pop()
                   .loadLocal(0)
                   .getField("v")
                   .loadLocal(1)
                   .getField("v")
                   .add()
                   .ret();
           }),
         "value 2 31", kF},
        {"reassigned: the new struct's fields only",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn)
                   .loadLocal(0)
                   .pushInt(5)
                   .setField("extra")
                   .pop()
                   .newStruct("Point")
                   .pushInt(4)
                   .setField("x")
                   .storeLocal(0)
                   .loadLocal(0)
                   .getField("x")
                   .ret();
           }),
         "value 2 4", kF},
        {"reassigned in a loop, a field set in the body",
         f(2,
           [](FunctionBuilder& fn) {
               fn.pushInt(0)
                   .storeLocal(1)
                   .label("loop")
                   .loadLocal(1)
                   .pushInt(3)
                   .lt()
                   .jumpIfFalse("done")
                   .newStruct("P")
                   .pushInt(1)
                   .setField("x")
                   .storeLocal(0)
                   .loadLocal(0)
                   .loadLocal(1)
                   .setField("y")
                   .pop()
                   .loadLocal(1)
                   .pushInt(1)
                   .add()
                   .storeLocal(1)
                   .jump("loop")
                   .label("done")
                   .pushInt(0)
                   .ret();
           }),
         "value 2 0", kF},
    });
}

TEST(JitContainers, StructFieldFailuresAndWhatStaysInterpreted) {
    checkJitCases<JitContainersCase>({
        {"a field never set",
         f(1, [](FunctionBuilder& fn) { point(fn).loadLocal(0).label("fail").getField("y").ret(); }),
         "error unknown struct field: y", kF, "", 5},
        {"a field of the struct before it was reassigned",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn)
                   .newStruct("Point")
                   .pushInt(1)
                   .setField("y")
                   .storeLocal(0)
                   .loadLocal(0)
                   .label("fail")
                   .getField("x")
                   .ret();
           }),
         "error unknown struct field: x", kF, "", 5},
        {"output before the failure",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn)
                   .pushInt(1)
                   .callHostId(5, 1, 1)
                   .pop()
                   .loadLocal(0)
                   .label("fail")
                   .getField("z")
                   .callHostId(5, 1, 1)
                   .ret();
           }),
         "error unknown struct field: z", kF, "1\n", 5},
        {"a field set on one branch only",
         f(1,
           [](FunctionBuilder& fn) {
               fn.newStruct("P")
                   .storeLocal(0)
                   .pushBool(false)
                   .jumpIfFalse("join")
                   .loadLocal(0)
                   .pushInt(1)
                   .setField("x")
                   .pop()
                   .label("join")
                   .loadLocal(0)
                   .getField("x")
                   .ret();
           }),
         "error unknown struct field: x", kNone},
        {"a field set with other kinds on the branches",
         f(1,
           [](FunctionBuilder& fn) {
               fn.newStruct("P")
                   .storeLocal(0)
                   .pushBool(true)
                   .jumpIfFalse("else")
                   .loadLocal(0)
                   .pushInt(1)
                   .setField("x")
                   .pop()
                   .jump("join")
                   .label("else")
                   .loadLocal(0)
                   .pushBool(true)
                   .setField("x")
                   .pop()
                   .label("join")
                   .loadLocal(0)
                   .getField("x")
                   .pop()
                   .pushInt(0)
                   .ret();
           }),
         "value 2 0", kNone},
        {"a String field",
         f(1,
           [](FunctionBuilder& fn) {
               fn.newStruct("P").pushString("s").setField("name").storeLocal(0).pushInt(0).ret();
           }),
         "value 2 0", kNone},
        {"built from a computed value",
         f(1,
           [](FunctionBuilder& fn) {
               fn.newStruct("P")
                   .pushInt(1)
                   .pushInt(2)
                   .add()
                   .setField("x")
                   .storeLocal(0)
                   .loadLocal(0)
                   .getField("x")
                   .ret();
           }),
         "value 2 3", kF},
        {"stored into another local",
         f(2, [](FunctionBuilder& fn) { point(fn).loadLocal(0).storeLocal(1).loadLocal(1).getField("x").ret(); }),
         "value 2 3", kNone},
        {"passed to a script function",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             point(b.function("f", 0, 1)).loadLocal(0).call("g").ret();
             b.function("g", 1, 1).pushInt(1).ret();
         },
         "value 2 1",
         {"g"}},
        {"pushed into an array",
         f(2,
           [](FunctionBuilder& fn) {
               point(fn);
               newArrayInto(fn, 1).loadLocal(1).loadLocal(0).callHostId(kCoreModule, kArrayPushId, 2).pop();
               count(fn, 1).ret();
           }),
         "value 2 1", kNone},
        {"stored as a field of another struct",
         f(2,
           [](FunctionBuilder& fn) {
               point(fn)
                   .newStruct("Outer")
                   .storeLocal(1)
                   .loadLocal(1)
                   .loadLocal(0)
                   .setField("inner")
                   .pop()
                   .pushInt(0)
                   .ret();
           }),
         "value 2 0", kNone},
        {"compared",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn).loadLocal(0).loadLocal(0).eq().jumpIfFalse("no").pushInt(1).ret().label("no").pushInt(0).ret();
           }),
         "value 2 1", kNone},
        {"replaced while still on the stack",
         f(1,
           [](FunctionBuilder& fn) {
               point(fn).loadLocal(0).newStruct("Point").pushInt(1).setField("y").storeLocal(0).getField("x").ret();
           }),
         "value 2 3", kNone},
        {"the local holds no struct any more",
         f(1, [](FunctionBuilder& fn) { point(fn).loadLocal(0).pushInt(1).storeLocal(0).getField("x").ret(); }),
         "value 2 3", kNone},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing

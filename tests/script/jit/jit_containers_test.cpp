// Arrays and structs in compiled code: the same results, errors (text and
// offset) and printed output as the interpreter, with the JIT off and on; and
// the functions that keep an array or struct to themselves really compiled,
// while every other use stays interpreted.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "bench/vm_compare_programs.h"
#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitContainersTests {
namespace {

using Body = std::function<void(FunctionBuilder&)>;

// One row of the tables that checkJitCases is given. Rows are brace-initialized by position, so
// the order of the fields is part of how each table below is written: name, builder, expected
// outcome, compiled functions, then the two fields with defaults. A new field belongs at the end
// with a default, or every row has to change.
struct JitContainersCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;               // the interpreter's outcome, or its beginning
    // main is in none of the lists below: it is called from outside, makes its calls and is
    // expected to stay interpreted, so each list names just the functions under it that get native
    // code.
    std::vector<std::string> compiled;  // exactly the functions with native code
    // A row that gives failAt must write this out too, even as "", because initialization is
    // positional; that is why the failure rows end in kF, "", 0.
    std::string printed = "";
    // When set: the failure is reported at this offset from the instruction
    // labelled "fail" in f.
    std::optional<std::uint32_t> failAt = std::nullopt;
};

// main() returns f(); f has no parameters and the given locals.
std::function<void(ProgramBuilder&)> f(std::uint16_t locals, Body body) {
    // The captures are copies because the returned function runs after this call has ended, when
    // the parameters locals and body are gone. A capture by reference would dangle.
    return [=](ProgramBuilder& b) {
        // main calls f by name before f has been added to the builder, so functions may be added
        // in any order. The locals number handed to f must be one more than the highest local its
        // body touches, and the body has to end every path with a return, as nothing is appended
        // after it.
        b.function("main", 0, 0).call("f").ret();
        body(b.function("f", 0, locals));
    };
}

// ---- building blocks (local 0 is the array or struct) ----------------------

FunctionBuilder& newArrayInto(FunctionBuilder& fn, std::uint32_t local) {
    // The call with no arguments leaves the new array on the stack and the store takes it off
    // again, so the stack is as it was before. Other values may therefore already lie on it, and
    // the returned builder lets the caller go on chaining.
    return fn.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(local);
}
FunctionBuilder& push(FunctionBuilder& fn, std::uint32_t local, std::int64_t v) {
    // arrayPush answers nil, which the pop removes. Without it every push would leave one more
    // value behind, and a loop would come back to its label with a deeper stack than it started
    // with.
    return fn.loadLocal(local).pushInt(v).callHostId(kCoreModule, kArrayPushId, 2).pop();
}
FunctionBuilder& count(FunctionBuilder& fn, std::uint32_t local) {
    // Leaves the count on the stack, so it can be used in the middle of an expression: with i
    // loaded first, count followed by lt gives i < count. The fn it returns is the same builder,
    // which is why chains below break off at a count and carry on from it.
    return fn.loadLocal(local).callHostId(kCoreModule, kArrayCountId, 1);
}
// Returns 1 when the value on top is nil, else 0.
FunctionBuilder& returnIsNil(FunctionBuilder& fn) {
    // On the path where the value is not nil it is still on the stack, so it is popped before 0 is
    // pushed. Both paths return, so this has to be the last thing in a function, and it uses the
    // label isNil, so it fits once in each.
    return fn.jumpIfNil("isNil").pop().pushInt(0).ret().label("isNil").pushInt(1).ret();
}

// The expected list for rows where f alone gets native code. It is compared as the exact set, so a
// row with a helper function that compiles as well spells out its own list instead.
const std::vector<std::string> kF = {"f"};
// The expected list for rows where the whole program runs interpreted even with the JIT on. These
// rows still check the outcome, so they show that leaving a function alone does not change its
// answer.
const std::vector<std::string> kNone = {};

// Each row answers one Int computed from what the array holds, so a wrong element, count or index
// shows up in the number. In the expected texts the figure after "value" goes with the kind of the
// answer: 1 for a Bool, 2 for an Int and 3 for a Float.
TEST(JitContainers, ArraysPushFillCountLoadAndStore) {
    checkJitCases<JitContainersCase>({
        {"squares pushed in a loop, summed by index in another",
         f(3,
           [](FunctionBuilder& fn) {
               // The first loop pushes i * i for i from 0 to 9, and the second adds them up again:
               // 0 + 1 + 4 + ... + 81 = 285. Local 1 is the index of both loops, so it is set back
               // to 0 between them; local 2 is the sum.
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
               // The index was loaded just before, so lt compares i with the count. The count is
               // asked for again on every pass rather than held in a local, which makes the
               // compiled loop read it from the array each time.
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
               // The array starts as four ones and the loop adds i to a[i], giving 1, 2, 3, 4; the
               // answer is a[3] * 100 + a[0] = 401. For the store the array and index are pushed
               // first and stay under the load and add that work out the new value, since ArrStore
               // takes array, index and value in that order.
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
               // After three pushes, filling with two nines must leave a count of 2, not 3: 2 *
               // 100 + a[1] = 209. That 209 stays on the stack while the second fill empties the
               // array, and the count added to it is then 0. A count left at 2 would give 211.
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
               // The answer of arrayPush is left on the stack here instead of being popped, so
               // that returnIsNil can test it. Compiled code has to produce the nil even though
               // nearly every other caller throws it away.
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
               // The element is pushed through the helper, which drops its own nil, so the value
               // returnIsNil tests is the one left by ArrStore.
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               fn.loadLocal(0).pushInt(0).pushInt(2).arrStore();
               returnIsNil(fn);
           }),
         "value 2 1", kF},
        {"a second newArray into the local is a fresh array",
         f(2,
           [](FunctionBuilder& fn) {
               // The first array's count, 2, is saved in local 1 before the local is given a new
               // array. The new one holds a single 7, so the answer is 1 * 10 + 2 + 7 * 100 = 712.
               // If newArray reused the old elements, the count would be 3 and the first element
               // 1.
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
               // Each of the three passes makes an array, pushes one element and adds the count,
               // so the answer is 1 + 1 + 1 = 3. Elements surviving from the pass before would
               // make it 1 + 2 + 3 = 6.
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
               // The running total goes on the stack before the count does, so the add that
               // follows finds both operands in place.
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
               // dup leaves two references to one array. The push uses up the top one, its nil is
               // popped, and the count is then taken through the one underneath, which has to see
               // the new element and answer 1.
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
               // The array leaves its local and comes back to the same one. Compiled code must not
               // drop the array while storing it over itself; the count is still 1 afterwards.
               newArrayInto(fn, 0);
               push(fn, 0, 4);
               fn.loadLocal(0).storeLocal(0);
               count(fn, 0).ret();
           }),
         "value 2 1", kF},
        {"arrays of a compiled callee, called again and again",
         [](ProgramBuilder& b) {
             // f calls g for n from 0 to 49 and adds the answers. g(n) answers n, so the sum is 49
             // * 50 / 2 = 1225. Each call makes an array of another length and lets it go on
             // return.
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
             // The fill is given n + 1 as its count, so index n is the last element, and g(0)
             // still has one element to read. The value filled in is n itself, which is what the
             // load answers.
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

// The label "fail" stands directly before the instruction that must fail, and a failAt of 0 means
// the error is reported at that very instruction. The rows that succeed sit beside the failing
// ones to mark the boundary: with two elements index 1 answers 20, while 2 and -1 fail.
TEST(JitContainers, ArrayFailuresAsTheInterpreterReportsThem) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Two elements, 10 and 20, then the instruction labelled "fail".
    const auto twoThen = [](Body rest) {
        // Passed on through f(1, ...), so local 0 is the array and is the one local there is. The
        // inner capture is a copy for the same reason as in f: the builder function runs after
        // twoThen has returned.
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
             // The smallest Int is the index for which arithmetic in a bounds check goes wrong,
             // since negating it or subtracting from it wraps. It has to be refused like any other
             // negative index.
             fn.loadLocal(0).pushInt(std::numeric_limits<std::int64_t>::min()).label("fail").arrLoad().ret();
         }),
         "error ArrLoad: index out of range", kF, "", 0},
        {"store at -1", twoThen([](FunctionBuilder& fn) {
             // The instructions after the store are not reached when it fails as expected. They
             // keep the function complete, and if the store went through, f would answer 0 and the
             // row would fail.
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
             // The failing instruction is the host call itself, so the label goes before it and
             // after its three arguments. The expected text holds the ids 8 and 81, so it has to
             // change together with kCoreModule or kArrayFillId.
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
             // The expected text stops after the ids because a row needs to give just the
             // beginning of the outcome. What the message says about the size is left open, but
             // the error must still be the host call's, reported at the call.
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
               // Each pass prints i, pushes i and then reads a[i + 1], which is one past the end.
               // In the first pass the count is 1 and the index 1, so the output is "0" once and
               // nothing after it. The output already made must neither be lost nor printed a
               // second time when the compiled code gives up.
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
             // main calls f and f calls g(3), so the error has to travel through two compiled
             // frames before it reaches the interpreter. The add after the call in f must not run.
             b.function("main", 0, 0).call("f").ret();
             b.function("f", 0, 0).pushInt(3).call("g").pushInt(1).add().ret();
             FunctionBuilder& g = b.function("g", 1, 2);
             // The array is empty, so reading index 3 fails. The label is in g while failAt is
             // measured from a label in f, so this row gives no offset.
             newArrayInto(g, 1).loadLocal(1).loadLocal(0).label("fail").arrLoad().ret();
         },
         "error ArrLoad: index out of range",
         {"f", "g"}},
    });
}

// Every row does something with an array that keeps f from compiling, so the expected list is
// empty throughout. The answers are checked all the same. A row that starts to compile after a
// change to the JIT fails here on its list, even when its answer is right.
TEST(JitContainers, ArraysThatEscapeOrHoldOtherKindsStayInterpreted) {
    checkJitCases<JitContainersCase>({
        {"of texts, stored into another local",
         f(2,
           [](FunctionBuilder& fn) {
               newArrayInto(fn, 0).loadLocal(0).pushString("s").callHostId(kCoreModule, kArrayPushId, 2).pop();
               fn.loadLocal(0).storeLocal(1);
               count(fn, 1).ret();
           }),
         "value 2 1", kNone},
        {"stored into a global",
         f(1, [](FunctionBuilder& fn) { newArrayInto(fn, 0).loadLocal(0).storeGlobal("g").pushInt(0).ret(); }),
         "value 2 0", kNone},
        // An array of rows compiles (jit_nested_arrays_test.cpp) where it
        // stays in the function; printed, it leaves it.
        {"pushed into another array, which is printed",
         f(2,
           [](FunctionBuilder& fn) {
               // Local 0 is the row and local 1 the outer array. After the push the row is held
               // from two places, and printing hands the outer array to a host function outside
               // the core module.
               newArrayInto(fn, 0);
               newArrayInto(fn, 1).loadLocal(1).loadLocal(0).callHostId(kCoreModule, kArrayPushId, 2).pop();
               fn.loadLocal(1).callHostId(5, 1, 1).pop();
               count(fn, 1).ret();
           }),
         "value 2 1", kNone, "<array size=1>\n"},
        {"printed",
         f(1, [](FunctionBuilder& fn) { newArrayInto(fn, 0).loadLocal(0).callHostId(5, 1, 1).pop().pushInt(0).ret(); }),
         "value 2 0", kNone, "<array size=0>\n"},
        {"compared",
         f(2,
           [](FunctionBuilder& fn) {
               // The expected text is just "value 2", the kind without the number, so the row does
               // not settle whether two empty arrays are equal. It asks that both runs agree and
               // that the answer is an Int.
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
               // The new array goes straight from one host call into the next without ever being
               // in a local. f has no locals at all here.
               fn.callHostId(kCoreModule, kNewArrayId, 0).callHostId(kCoreModule, kArrayCountId, 1).ret();
           }),
         "value 2 0", kNone},
        {"made with elements",
         f(1,
           [](FunctionBuilder& fn) {
               // The same host function as in newArrayInto, but called with two arguments, which
               // become the elements: the count is 2.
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
               // The array holds one Int, and the store puts a Float in its place. The count stays
               // 1, as a store replaces an element and does not add one.
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               fn.loadLocal(0).pushInt(0).pushFloat(2.5).arrStore().pop();
               count(fn, 0).ret();
           }),
         "value 2 1", kNone},
        {"replaced while still on the stack",
         f(1,
           [](FunctionBuilder& fn) {
               // The first array, with one element, is on the stack when its local is given an
               // empty one. The count is taken from the value on the stack, so it must be 1.
               // Reading it from the local instead would give 0.
               newArrayInto(fn, 0);
               push(fn, 0, 1);
               fn.loadLocal(0);
               newArrayInto(fn, 0).callHostId(kCoreModule, kArrayCountId, 1).ret();
           }),
         "value 2 1", kNone},
        {"an array on one path only",
         f(2,
           [](FunctionBuilder& fn) {
               // The branch is never taken at run time, since the condition is the constant true,
               // but where the two paths meet at skip, local 0 holds an array on one of them and
               // nothing made by f on the other.
               fn.pushBool(true).jumpIfFalse("skip");
               newArrayInto(fn, 0).label("skip");
               count(fn, 0).ret();
           }),
         "value 2 0", kNone},
    });
}

// In function fn, an array in local 0 of count elements, element i (in local
// 1) what `element` pushes.
void arrayOf(FunctionBuilder& fn, std::int64_t count, const Body& element) {
    // Builds a counting loop with the labels make and made, so it fits once in a function. The
    // element body must push exactly one value and leave local 1 alone. Afterwards local 1 holds
    // count, so a loop that uses it again must reset it. With a count of 0 the pushing code is
    // there but never runs, and the array stays empty.
    newArrayInto(fn, 0).pushInt(0).storeLocal(1);
    fn.label("make").loadLocal(1).pushInt(count).ltInt().jumpIfFalse("made");
    // The array is loaded before the element body runs, because arrayPush takes the array below
    // the value.
    fn.loadLocal(0);
    element(fn);
    fn.callHostId(kCoreModule, kArrayPushId, 2).pop();
    fn.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("make").label("made");
}

// main() returns f(); f makes an array of the Ints 0 .. count-1 in local 0 and
// runs the body with the given locals; g is built by callee.
std::function<void(ProgramBuilder&)> withCallee(std::int64_t count, std::uint16_t locals, Body body,
                                                std::function<void(ProgramBuilder&)> callee) {
    // Needs at least two locals, as arrayOf uses 0 and 1, and three when the body comes from
    // callInLoop, which keeps its total in 2. The body must return. The callee is added last, so f
    // already holds a call to a name that is defined after it.
    return [=](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        FunctionBuilder& fn = b.function("f", 0, locals);
        arrayOf(fn, count, [](FunctionBuilder& e) { e.loadLocal(1); });
        body(fn);
        callee(b);
    };
}

// total (local 2) = the sum of g(a, i) for i below limit, i in local 1; then
// the body after, which ends with a Return.
Body callInLoop(std::int64_t limit, Body after) {
    // The limit is separate from the length of the array on purpose: with ten elements, a limit of
    // 10 stays inside and 11 makes one call with an index past the end. The labels calls and
    // called are used up by it.
    return [=](FunctionBuilder& fn) {
        fn.pushInt(0).storeLocal(2).pushInt(0).storeLocal(1);
        fn.label("calls").loadLocal(1).pushInt(limit).ltInt().jumpIfFalse("called");
        // The total is pushed under the two arguments, so when the call has replaced them with g's
        // answer, addInt has both operands. g therefore has to answer an Int.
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
    // The shortest body to follow the calls: it answers the total that callInLoop or handing left
    // in local 2, whether that is an Int or, in the next test, a Float.
    const Body returnTotal = [](FunctionBuilder& fn) { fn.loadLocal(2).ret(); };
    checkJitCases<JitContainersCase>({
        {"a callee that ignores it",
         [](ProgramBuilder& b) {
             // f has no loop of its own here and calls g once. g takes the array as a parameter
             // but does not touch it, and both are still expected to have native code.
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
                        // Local 2 is the running index, starting at from, and local 3 the sum.
                        // Element k is read by the k + 1 calls whose from is at most k, so it
                        // counts k * (k + 1) times in all: 1 adds 2, 2 adds 6, 9 adds 90, and the
                        // total is 330.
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
                                   // The total of the calls is thrown away: local 2 starts again
                                   // from 0 and local 3, which this row asks for by having four
                                   // locals, is the index. The loads in f come after g has
                                   // written, so f must not go on using elements it read before
                                   // the calls.
                                   fn.pushInt(0).storeLocal(2).pushInt(0).storeLocal(3);
                                   fn.label("read").loadLocal(3).pushInt(10).ltInt().jumpIfFalse("read out");
                                   fn.loadLocal(2).loadLocal(0).loadLocal(3).arrLoad().addInt().storeLocal(2);
                                   fn.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("read");
                                   fn.label("read out").loadLocal(2).ret();
                               }),
                    [](ProgramBuilder& b) {
                        // Each index is passed once, so each element is tripled once. g answers 0,
                        // which keeps the caller's addInt valid without adding anything.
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
                 // The counts answered are 1, 2, ... 300, which add up to 45150, and the last
                 // element, 299, makes it 45449. If f held on to the array's old size or storage
                 // over a call, its final read at index 299 would go wrong.
                 FunctionBuilder& g = b.function("g", 2, 2);
                 g.loadLocal(0).loadLocal(1).callHostId(kCoreModule, kArrayPushId, 2).pop();
                 g.loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).ret();
             }),
         "value 2 45449", kNone},
        // g(a, k) = a[k] + h(a, k - 1), h(a, k) = g(a, k - 1), down to a[0]
        // or 0: g and h compile as a group taking the array of Ints, and f
        // with them. The sum over k of the sum of every other element from
        // k down.
        {"handed on between callees that call each other",
         withCallee(10, 3, callInLoop(10, returnTotal),
                    [](ProgramBuilder& b) {
                        // g(k) is k + g(k - 2) for k from 2 up, with g(0) = 0 and g(1) = 1. So
                        // g(9) = 9 + 7 + 5 + 3 + 1 = 25, and the ten answers 0, 1, 2, 4, 6, 9, 12,
                        // 16, 20 and 25 add up to 95.
                        FunctionBuilder& g = b.function("g", 2, 2);
                        g.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("down");
                        g.loadLocal(0).pushInt(0).arrLoad().ret();
                        g.label("down").loadLocal(0).loadLocal(1).arrLoad();
                        g.loadLocal(0).loadLocal(1).pushInt(1).subInt().call("h").addInt().ret();
                        FunctionBuilder& h = b.function("h", 2, 2);
                        h.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("down").pushInt(0).ret();
                        h.label("down").loadLocal(0).loadLocal(1).pushInt(1).subInt().call("g").ret();
                    }),
         "value 2 95",
         {"f", "g", "h"}},
        // g(a, i) = a[i], called one index past the end: the callee's read
        // fails, under f's Call.
        {"read past its end by the callee",
         withCallee(10, 3, callInLoop(11, returnTotal),
                    [](ProgramBuilder& b) { b.function("g", 2, 2).loadLocal(0).loadLocal(1).arrLoad().ret(); }),
         "error",
         {"f", "g"}},
    });
}

// Element i of the arrays and values of the dictionaries below: i / 2, and
// whether i is a multiple of 3 (0, 3, 6 and 9 of the first ten).
const Body kHalves = [](FunctionBuilder& fn) { fn.loadLocal(1).toFloat().pushFloat(0.5).mul(); };
// Reads i from local 1, so it can be used wherever a helper keeps its index there while making
// elements, as arrayOf and the make loop of handingDict do.
const Body kThirds = [](FunctionBuilder& fn) { fn.loadLocal(1).pushInt(3).mod().pushInt(0).eqInt(); };

// f (locals 0 the array, 1 i, 2 total, 3 spare) makes ten elements by
// `element`, then total = the sum of g(a, i) for i below `calls` (a Float
// sum from 0.0 where `floats`), then runs `after`, which ends with a Return;
// g is built by callee.
std::function<void(ProgramBuilder&)> handing(const Body& element, std::int64_t calls, bool floats, Body after,
                                             std::function<void(ProgramBuilder&)> callee) {
    // The flag floats describes what g answers, not what the array holds. The rows where g writes
    // Float elements pass false, because there g answers the Int 0 and the total is an Int.
    return [=](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        FunctionBuilder& fn = b.function("f", 0, 4);
        arrayOf(fn, 10, element);
        // The total must start in the kind it will keep. Starting a Float sum from the Int 0 would
        // make local 2 change kind between the first pass of the loop and the later ones.
        if (floats) {
            fn.pushFloat(0.0).storeLocal(2);
        } else {
            fn.pushInt(0).storeLocal(2);
        }
        // arrayOf has left local 1 at 10, so the index has to start again before the calls.
        fn.pushInt(0).storeLocal(1);
        fn.label("calls").loadLocal(1).pushInt(calls).ltInt().jumpIfFalse("called");
        fn.loadLocal(2).loadLocal(0).loadLocal(1).call("g");
        if (floats) {
            fn.add();
        } else {
            fn.addInt();
        }
        fn.storeLocal(2).loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("calls").label("called");
        // Local 3 has not been touched so far and is there for this body to use, as sumAfter does
        // for its index.
        after(fn);
        callee(b);
    };
}

// f's loop as handing's over a dictionary {i: element i} for i below ten
// instead of an array.
std::function<void(ProgramBuilder&)> handingDict(const Body& element, std::int64_t calls, bool floats, Body after,
                                                 std::function<void(ProgramBuilder&)> callee) {
    // The same frame as in handing, but here the dictionary is in local 0 and is filled by
    // dictSet, which takes dictionary, key and value and whose answer is dropped. The keys are the
    // Ints 0 to 9, so a key of 10 is the first one missing.
    return [=](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        FunctionBuilder& fn = b.function("f", 0, 4);
        newDict(fn, 0);
        loop(fn, "make", 1, 10, [&] {
            fn.loadLocal(0).loadLocal(1);
            element(fn);
            core(fn, "dictSet", 3).pop();
        });
        fn.pushInt(0).storeLocal(2);
        // Written after the Int store, so for Floats the local already holds 0.0 when the loop is
        // reached; both stores come before it, and the kind does not change inside.
        if (floats) fn.pushFloat(0.0).storeLocal(2);
        loop(fn, "calls", 1, calls, [&] {
            fn.loadLocal(2).loadLocal(0).loadLocal(1).call("g");
            if (floats) {
                fn.add();
            } else {
                fn.addInt();
            }
            fn.storeLocal(2);
        });
        after(fn);
        callee(b);
    };
}

// g(a, from): the sum (Float) or count of set elements (Bool) of a[from ..].
void addTail(ProgramBuilder& b, bool floats) {
    // Locals are 0 the array, 1 from, 2 the index and 3 the result. Over ten calls element k is
    // visited k + 1 times: the halves give 330 / 2 = 165, and the set flags at 0, 3, 6 and 9 give
    // 1 + 4 + 7 + 10 = 22.
    FunctionBuilder& g = b.function("g", 2, 4);
    if (floats) {
        g.pushFloat(0.0).storeLocal(3);
    } else {
        g.pushInt(0).storeLocal(3);
    }
    g.loadLocal(1).storeLocal(2);
    g.label("sum").loadLocal(2).loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).ltInt().jumpIfFalse("summed");
    if (floats) {
        g.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().add().storeLocal(3);
    } else {
        // For Bools the flag is consumed by the jump, so the stack is empty whether or not the
        // count goes up, and both paths can meet at clear before the index is raised.
        g.loadLocal(0).loadLocal(2).arrLoad().jumpIfFalse("clear").loadLocal(3).pushInt(1).addInt().storeLocal(3);
        g.label("clear");
    }
    g.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("sum");
    g.label("summed").loadLocal(3).ret();
}

// After f's calls: the sum (Float) or count of set elements (Bool) of the
// ten elements of the array in local 0.
Body sumAfter(bool floats) {
    // Meant to run in the frame made by handing, with the array in local 0 and local 3 free for
    // the index. It overwrites the total of the calls in local 2, so the answer comes from the
    // elements alone: 3 * 22.5 = 67.5 for tripled halves, 10 - 4 = 6 for flags turned over.
    return [=](FunctionBuilder& fn) {
        fn.pushInt(0).storeLocal(2);
        if (floats) fn.pushFloat(0.0).storeLocal(2);
        loop(fn, "read", 3, 10, [&] {
            // A Float add needs the total under the element, so it is loaded first. For Bools it
            // must not be there: the jump takes just the flag, and a total left under it would
            // stay on the stack on the path that skips the count.
            if (floats) fn.loadLocal(2);
            fn.loadLocal(0).loadLocal(3).arrLoad();
            if (floats) {
                fn.add().storeLocal(2);
            } else {
                fn.jumpIfFalse("clear").loadLocal(2).pushInt(1).addInt().storeLocal(2).label("clear");
            }
        });
        fn.loadLocal(2).ret();
    };
}

// main(): f() + k(): f hands g (built by callee) an array of ten halves, k
// the array makeK puts in its local 0 (locals 1 to 3 free), each in a loop of
// calls g(a, i) for i below three, summing the answers from Float 0.0;
// `first` of them is called first.
std::function<void(ProgramBuilder&)> twoCallers(std::string first, Body makeK,
                                                std::function<void(ProgramBuilder&)> callee) {
    // first has to be "f" or "k", as the other name is worked out from it. The first answer is
    // kept in local 0 of main while the second function runs, and the two are added, so the number
    // is the same in either order. The order decides which kind of element g meets first, and so
    // which caller compiles with it.
    return [=](ProgramBuilder& b) {
        const std::string second = first == "f" ? "k" : "f";
        b.function("main", 0, 1).call(first).storeLocal(0).call(second).loadLocal(0).add().ret();
        // Both functions are added in the order f, k whatever first is; the order of the calls in
        // main is all that changes between the rows.
        for (const std::string name : {"f", "k"}) {
            FunctionBuilder& fn = b.function(name, 0, 4);
            if (name == "f") {
                arrayOf(fn, 10, kHalves);
            } else {
                makeK(fn);
            }
            fn.pushFloat(0.0).storeLocal(2);
            // Three calls each. For the halves with g doubling them that is 2 * (0 + 0.5 + 1) = 3,
            // for the Ints 2 * (0 + 1 + 2) = 6, and together the 9 of the mixed rows. The Float
            // total suits both, because g multiplies by 2.0 and so answers a Float for Ints as
            // well.
            loop(fn, "calls", 1, 3, [&] { fn.loadLocal(2).loadLocal(0).loadLocal(1).call("g").add().storeLocal(2); });
            fn.loadLocal(2).ret();
        }
        callee(b);
    };
}

// Likewise a function called once whose loop hands a callee without code an
// array or dictionary of Floats or of Bools: the callee is compiled for that
// Call, from an argument holding one element of the kind, and takes only
// that kind after. A caller handing it another kind stays interpreted (the
// machine's entry check then keeps the callee's code from it); callees that
// call each other with it compile as a group, as with Ints.
TEST(JitContainers, ArraysAndDictionariesOfFloatsOrBoolsHandedToACalleeCompileWithIt) {
    const Body returnTotal = [](FunctionBuilder& fn) { fn.loadLocal(2).ret(); };
    // g(a, i) = a[i]: a Float, or 1 for a set flag and else 0.
    const auto elementAt = [](bool floats) {
        // A Bool element is turned into 1 or 0 because the caller sums with addInt. For Floats the
        // loaded element is returned as it is. The final return serves both shapes and, for Bools,
        // ends the clear path.
        return [floats](ProgramBuilder& b) {
            FunctionBuilder& g = b.function("g", 2, 2);
            g.loadLocal(0).loadLocal(1).arrLoad();
            if (!floats) g.jumpIfFalse("clear").pushInt(1).ret().label("clear").pushInt(0);
            g.ret();
        };
    };
    // g(a, i) = a[i] * 2.0
    const auto twiceAt = [](ProgramBuilder& b) {
        // Uses the general mul rather than an Int or Float form, so the same function works
        // interpreted on either kind of array. That is what lets one callee be handed Floats by
        // one caller and Ints by the other.
        b.function("g", 2, 2).loadLocal(0).loadLocal(1).arrLoad().pushFloat(2.0).mul().ret();
    };
    // g(d, i) = d[i] * 2.0, failing for a missing key.
    const auto dictTwiceAt = [](ProgramBuilder& b) {
        FunctionBuilder& g = b.function("g", 2, 2);
        g.loadLocal(0).loadLocal(1);
        core(g, "dictGet", 2).pushFloat(2.0).mul().ret();
    };
    // Fits the makeK slot of twoCallers: it puts the array in local 0 and uses nothing but local 1
    // besides.
    const Body tenInts = [](FunctionBuilder& fn) { arrayOf(fn, 10, [](FunctionBuilder& e) { e.loadLocal(1); }); };
    checkJitCases<JitContainersCase>({
        // The sum over i of the halves from i on: (0 + 2 + 6 + ... + 90) / 2.
        {"Floats read in a loop by the callee",
         handing(kHalves, 10, true, returnTotal, [](ProgramBuilder& b) { addTail(b, true); }),
         "value 3 165",
         {"f", "g"}},
        // Set flags from i on, for each i: 4 + 3 + 3 + 3 + 2 + 2 + 2 + 1 + 1 + 1.
        {"Bools read in a loop by the callee",
         handing(kThirds, 10, false, returnTotal, [](ProgramBuilder& b) { addTail(b, false); }),
         "value 2 22",
         {"f", "g"}},
        // g(a, i) triples a[i]; f then sums the array: 3 * 22.5.
        {"Floats written by the callee, read by the caller after",
         handing(kHalves, 10, false, sumAfter(true),
                 [](ProgramBuilder& b) {
                     // Array and index are loaded twice, once as the target that stays at the
                     // bottom for the store and once for the load. Each element is written by the
                     // one call with its index, so it is tripled once.
                     FunctionBuilder& g = b.function("g", 2, 2);
                     g.loadLocal(0).loadLocal(1).loadLocal(0).loadLocal(1).arrLoad().pushFloat(3.0).mul().arrStore();
                     g.pop().pushInt(0).ret();
                 }),
         "value 3 67.5",
         {"f", "g"}},
        // g(a, i) turns a[i] over; f then counts the set ones: 10 - 4.
        {"Bools written by the callee, read by the caller after",
         handing(kThirds, 10, false, sumAfter(false),
                 [](ProgramBuilder& b) {
                     FunctionBuilder& g = b.function("g", 2, 2);
                     g.loadLocal(0).loadLocal(1).loadLocal(0).loadLocal(1).arrLoad().logicalNot().arrStore();
                     g.pop().pushInt(0).ret();
                 }),
         "value 2 6",
         {"f", "g"}},
        // Called one index past the end: the callee's read fails, under f's
        // Call.
        {"Floats read past their end by the callee",
         handing(kHalves, 11, true, returnTotal, elementAt(true)),
         "error ArrLoad: index out of range",
         {"f", "g"}},
        {"Bools read past their end by the callee",
         handing(kThirds, 11, false, returnTotal, elementAt(false)),
         "error ArrLoad: index out of range",
         {"f", "g"}},
        // g(d, i) = d[i]! * 2.0: twice the sum of the halves.
        // g(d, i) = d[i] * 2.0: twice the sum of the halves.
        {"a dictionary of Floats read by the callee",
         handingDict(kHalves, 10, true, returnTotal, dictTwiceAt),
         "value 3 45",
         {"f", "g"}},
        // g(d, 10) reads nil: the callee's product fails, under f's Call.
        {"a dictionary of Floats read at a missing key by the callee",
         handingDict(kHalves, 11, true, returnTotal, dictTwiceAt),
         "error",
         {"f", "g"}},
        // g(d, i) sets d[2i] to whether i is below 5, answering 0: ten keys
        // and the five even ones from 10 on.
        {"a dictionary of Bools written by the callee",
         handingDict(
             kThirds, 10, false,
             [](FunctionBuilder& fn) {
                 // Answers the number of keys and not the total of the calls. The keys set by g
                 // are 0, 2, ... 18; those below 10 are there already and keep the count, and 10,
                 // 12, 14, 16 and 18 are new, which makes 15.
                 fn.loadLocal(0);
                 core(fn, "dictCount", 1).ret();
             },
             [](ProgramBuilder& b) {
                 // The key is computed as 2i and the value is a Bool from a comparison, the same
                 // kind as the values f put in. The dictionary grows while f still holds it and
                 // goes on handing it over.
                 FunctionBuilder& g = b.function("g", 2, 2);
                 g.loadLocal(0).loadLocal(1).pushInt(2).mulInt().loadLocal(1).pushInt(5).ltInt();
                 core(g, "dictSet", 3).pop().pushInt(0).ret();
             }),
         "value 2 15",
         {"f", "g"}},
        // g made for f's Floats; k's Ints are another kind, so k stays
        // interpreted, and the machine runs g for it interpreted too:
        // 2 * (0 + 0.5 + 1) + 2 * (0 + 1 + 2).
        {"Floats, then Ints handed to the same callee", twoCallers("f", tenInts, twiceAt), "value 3 9", {"f", "g"}},
        // g made for k's Ints first; f's Floats then keep f interpreted.
        {"Ints, then Floats handed to the same callee", twoCallers("k", tenInts, twiceAt), "value 3 9", {"g", "k"}},
        // k's array never gets an element, but k's pushes are Floats: g's
        // first read fails under k's Call.
        {"an empty array of Floats handed where Floats are read",
         twoCallers(
             "f", [](FunctionBuilder& fn) { arrayOf(fn, 0, kHalves); }, twiceAt),
         "error ArrLoad: index out of range",
         {"f", "g", "k"}},
        // k's array is taken to hold Ints, so k stays interpreted; the
        // machine enters g's code with it (no element of another kind) and
        // the read fails there.
        {"an array never given an element handed where Floats are read",
         twoCallers(
             "f", [](FunctionBuilder& fn) { newArrayInto(fn, 0); }, twiceAt),
         "error ArrLoad: index out of range",
         {"f", "g"}},
        // g(a, k) = a[k] + h(a, k - 1), h(a, k) = g(a, k - 1), down to a[0]
        // or 0.0: half the Ints' 95.
        {"Floats handed on between callees that call each other",
         handing(kHalves, 10, true, returnTotal,
                 [](ProgramBuilder& b) {
                     // The recursion is the one used for Ints, with add in place of addInt for the
                     // elements; the index k is still an Int and keeps the Int instructions.
                     FunctionBuilder& g = b.function("g", 2, 2);
                     g.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("down");
                     g.loadLocal(0).pushInt(0).arrLoad().ret();
                     g.label("down").loadLocal(0).loadLocal(1).arrLoad();
                     g.loadLocal(0).loadLocal(1).pushInt(1).subInt().call("h").add().ret();
                     FunctionBuilder& h = b.function("h", 2, 2);
                     // h ends with the Float 0.0, not the Int 0, so that its two returns answer
                     // the same kind and g's add is given a Float from either of them.
                     h.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("down").pushFloat(0.0).ret();
                     h.label("down").loadLocal(0).loadLocal(1).pushInt(1).subInt().call("g").ret();
                 }),
         "value 3 47.5",
         {"f", "g", "h"}},
    });
}

// ---- structs -----------------------------------------------------------------

// NewStruct "Point" with x = 3, flag = true, ratio = 0.5 and nothing = nil
// into local 0.
FunctionBuilder& point(FunctionBuilder& fn) {
    // setField leaves the struct on the stack, which is why the fields can be set in a row without
    // loading it again, and the store at the end takes it off. The four fields cover four kinds,
    // each from a constant. Callers give f at least one local, since local 0 is overwritten.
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

// These rows are the uses of a struct that compile: it stays in its local, its fields hold Ints,
// Bools, Floats or nil, and each field read has one known kind at that point. Most answer an Int,
// turning a flag into 1 or 0 by a jump.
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
             // This row returns the Bool itself, so the compiled function has to hand back a value
             // of the right kind: "value 1 true" and not the Int 1. f is given the signature
             // "Bool" for it.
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
               // x is set to 1 and then to false before the struct is stored. The second must win
               // in both value and kind, so the jump is taken and the answer is 0.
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
               // x goes from 3 to 40 and y is a field the struct did not have when it was made; 40
               // + 2 = 42. Each statement pops the struct that setField leaves behind.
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
               // The struct is loaded twice, first as the target of the set and then to read x. 3
               // == 3 is true, so x turns from an Int into a Bool, and the read after it must
               // treat it as one.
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
               // Here the struct left by setField is not popped but stored into the local it came
               // from. Nothing is lost by that, and x reads 9.
               point(fn).loadLocal(0).pushInt(9).setField("x").storeLocal(0).loadLocal(0).getField("x").ret();
           }),
         "value 2 9", kF},
        {"a counter field in a loop",
         f(2,
           [](FunctionBuilder& fn) {
               // n takes 0 + 0 + 1 + 2 + 3 + 4 = 10 over five passes. The field is read and
               // written in the loop, so its value must be carried from one pass to the next like
               // a local's.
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
               // Whichever way the branch goes, x has been set to an Int by the time the paths
               // meet, so the read has one kind and f compiles. The condition is true, so the
               // answer is the 1 of the first branch. The next test has the rows where the
               // branches do not agree.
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
               // Both values on the stack are the struct from local 0. The field is set through
               // the upper one, which is popped, and the read through the lower one must see 6 and
               // not 3.
               point(fn).loadLocal(0).dup().pushInt(6).setField("x").pop().getField("x").ret();
           }),
         "value 2 6", kF},
        {"two structs in two locals",
         f(2,
           [](FunctionBuilder& fn) {
               // Both structs end up with a field v, set to 1 in the first and 30 in the second,
               // so the answer is 31. Mixing up fields of the same name would give 2 or 60.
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
               // The field extra belongs to the struct that is replaced and must not be carried
               // over, and x must read 4 from the new one and not 3.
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
               // On the first arrival at the loop's head local 0 holds no struct, and on later
               // ones it holds one with x and y. That is allowed to compile because each pass
               // stores a new struct before it touches the local.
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

// In the rows with native code the missing field is certain from the code alone, and the compiled
// function has to raise the interpreter's error, reported 5 past the start of the getField at the
// label. Where it depends on the path taken, or where the struct leaves its local, f is expected
// to stay interpreted.
TEST(JitContainers, StructFieldFailuresAndWhatStaysInterpreted) {
    checkJitCases<JitContainersCase>({
        {"a field never set",
         f(1, [](FunctionBuilder& fn) { point(fn).loadLocal(0).label("fail").getField("y").ret(); }),
         "error unknown struct field: y", kF, "", 5},
        {"a field of the struct before it was reassigned",
         f(1,
           [](FunctionBuilder& fn) {
               // Both structs are named "Point", so the name does not decide which fields exist.
               // The second one has had y alone set, and reading x from it must fail although its
               // predecessor had one.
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
               // The first print comes before the failing read and must appear once. The second
               // would print the field and is not reached, so the output is exactly "1" and a line
               // break.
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
               // The condition is false, so the set is jumped over and the read fails at run time.
               // With the other branch it would have worked, so what happens cannot be told at
               // join without knowing the path.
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
               // The branch taken sets x to an Int, the other would set a Bool, so x has no single
               // kind after join. The value is popped and f answers 0; the row is about the read
               // going through and f staying interpreted.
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
               // The value of x is the result of an add and not a constant, unlike in point. f is
               // still expected to compile and to answer 1 + 2 = 3.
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
             // Passing the struct on keeps f interpreted. g ignores its parameter and has nothing
             // to do with structs itself, so it gets native code alone. For an array of Ints the
             // same shape compiles both functions.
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
               // Both operands are the same struct, so the comparison is true and the answer is a
               // fixed 1, unlike in the row that compares two separate arrays.
               point(fn).loadLocal(0).loadLocal(0).eq().jumpIfFalse("no").pushInt(1).ret().label("no").pushInt(0).ret();
           }),
         "value 2 1", kNone},
        {"replaced while still on the stack",
         f(1,
           [](FunctionBuilder& fn) {
               // The old struct is still on the stack when local 0 gets a new one that has just y.
               // The read goes to the old one and answers 3; taking the fields of the struct now
               // in the local would report x as unknown.
               point(fn).loadLocal(0).newStruct("Point").pushInt(1).setField("y").storeLocal(0).getField("x").ret();
           }),
         "value 2 3", kNone},
        {"the local holds no struct any more",
         f(1, [](FunctionBuilder& fn) { point(fn).loadLocal(0).pushInt(1).storeLocal(0).getField("x").ret(); }),
         "value 2 3", kNone},
    });
}

// ---- arrays moved between locals ------------------------------------------
//
// A double buffer swapped through a temporary, one array held by two locals
// (the interpreter's arrays are references, so a write or push through one
// is seen through the other), a local's last share let go when another array
// replaces it: the interpreter's answers, errors and call stacks, the
// functions that move arrays compiled, and every array ending with the
// holders it has interpreted.

enum class SwapElements { Int, Float, Bool };

// Local `to` takes the array local `from` holds.
FunctionBuilder& moveArray(FunctionBuilder& fn, std::uint32_t from, std::uint32_t to) {
    // The source local is not emptied: afterwards both locals hold the same array, until one of
    // them is given something else. A swap therefore needs three of these and leaves its temporary
    // holding one of the two.
    return fn.loadLocal(from).storeLocal(to);
}

// f: a (local 0) holds n values, b (local 1) n zeros; each of `rounds`
// rounds sets b[i] from a[i] and a[(i + 1) mod n], then swaps a and b
// through t (local 2). Answers the sum over a of (i + 1) a[i] plus 1000
// times that over b (for Bools, i + 1 where the element is true).
std::function<void(ProgramBuilder&)> swapRounds(SwapElements kind, std::int64_t n, std::int64_t rounds) {
    // With four Ints and no round, a is 1, 4, 7, 10 and b all zeros, so the answer is 1 + 8 + 21 +
    // 40 = 70. The factor 1000 keeps the two arrays apart in the answer, so a swap that was left
    // out or done twice would show.
    return [=](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        // locals: 0 a, 1 b, 2 t, 3 r, 4 i, 5 n, 6 rounds, 7 s, 8 j
        FunctionBuilder& f = b.function("f", 0, 9);
        // countedLoop is given the number of a local as its limit, not the limit itself, so n and
        // rounds are put into locals 5 and 6 before the first loop.
        f.pushInt(n).storeLocal(5).pushInt(rounds).storeLocal(6);
        // The starting value of a[i] from the index in local 4: 3i + 1 for Ints, 0.5i + 0.25 for
        // Floats, and whether i is a multiple of 3 for Bools.
        const auto value = [&] {
            switch (kind) {
                case SwapElements::Int:
                    f.loadLocal(4).pushInt(3).mulInt().pushInt(1).addInt();
                    break;
                case SwapElements::Float:
                    f.loadLocal(4).toFloat().pushFloat(0.5).mul().pushFloat(0.25).add();
                    break;
                case SwapElements::Bool:
                    f.loadLocal(4).pushInt(3).mod().pushInt(0).eq();
                    break;
            }
        };
        // The zero must be of the same kind as the values in a. The swaps pass each array through
        // locals 0, 1 and 2, and a local that takes arrays of two element kinds keeps the function
        // interpreted.
        const auto zero = [&] {
            if (kind == SwapElements::Int) f.pushInt(0);
            if (kind == SwapElements::Float) f.pushFloat(0.0);
            if (kind == SwapElements::Bool) f.pushBool(false);
        };
        newArrayInto(f, 0);
        newArrayInto(f, 1);
        Bench::countedLoop(f, "fill", 4, 0, 5, [&] {
            f.loadLocal(0);
            value();
            f.callHostId(kCoreModule, kArrayPushId, 2).pop().loadLocal(1);
            zero();
            f.callHostId(kCoreModule, kArrayPushId, 2).pop();
        });
        Bench::countedLoop(f, "round", 3, 0, 6, [&] {
            Bench::countedLoop(f, "cell", 4, 0, 5, [&] {
                // The neighbour's index goes round at the end: with n = 7, i = 6 gives j = 0.
                // Without the mod the last cell of each round would read one past the end.
                f.loadLocal(4).pushInt(1).addInt().loadLocal(5).mod().storeLocal(8);
                // b and i go down first as the target of the store, then a[i] and a[j] on top for
                // the kind's own step. The loop reads from a and writes to b, which are different
                // arrays at this point, so a cell written early does not affect a later one.
                f.loadLocal(1).loadLocal(4).loadLocal(0).loadLocal(4).arrLoad().loadLocal(0).loadLocal(8).arrLoad();
                if (kind == SwapElements::Int) f.addInt().pushInt(1000).mod();
                if (kind == SwapElements::Float) f.add().pushFloat(0.5).mul();
                if (kind == SwapElements::Bool) f.neq();
                f.arrStore().pop();
            });
            // The order matters: t has to take a's array before a is overwritten, or that array
            // would be lost and both locals would hold b's. After the three moves t and b share
            // one array until the next round stores into t again.
            moveArray(f, 0, 2);
            moveArray(f, 1, 0);
            moveArray(f, 2, 1);
        });
        // A Float sum has to start as a Float. Bools are counted with their weights as Ints, so
        // they share the Int start.
        if (kind == SwapElements::Float) {
            f.pushFloat(0.0).storeLocal(7);
        } else {
            f.pushInt(0).storeLocal(7);
        }
        // Two loops are generated in one function, so their labels carry p as a suffix. The same
        // code then reads local 0 with weight 1 and local 1 with weight 1000.
        for (const std::uint32_t p : {0u, 1u}) {
            const std::int64_t weight = p == 0 ? 1 : 1000;
            Bench::countedLoop(f, "sum" + std::to_string(p), 4, 0, 5, [&] {
                const std::string skip = "skip" + std::to_string(p);
                switch (kind) {
                    case SwapElements::Int:
                        f.loadLocal(7).loadLocal(p).loadLocal(4).arrLoad().loadLocal(4).pushInt(1).addInt();
                        f.mulInt().pushInt(weight).mulInt().addInt().storeLocal(7);
                        break;
                    case SwapElements::Float:
                        f.loadLocal(7).loadLocal(p).loadLocal(4).arrLoad().loadLocal(4).pushInt(1).addInt().toFloat();
                        f.mul().pushFloat(static_cast<double>(weight)).mul().add().storeLocal(7);
                        break;
                    case SwapElements::Bool:
                        f.loadLocal(p).loadLocal(4).arrLoad().jumpIfFalse(skip);
                        f.loadLocal(7).loadLocal(4).pushInt(1).addInt().pushInt(weight).mulInt().addInt().storeLocal(7);
                        f.label(skip);
                        break;
                }
            });
        }
        f.loadLocal(7).ret();
    };
}

// The first row, worked out: a starts as 1, 4, 7, ... 19, and each round writes sums of neighbours
// mod 1000. After three rounds a holds the third result, with a weighted sum of 2282, and b the
// second, with 1225, so the answer is 2282 + 1225 * 1000 = 1227282. An odd number of swaps leaves
// the arrays in the other local from where they began.
TEST(JitContainers, DoubleBuffersSwappedThroughATemporary) {
    checkJitCases<JitTableCase>({
        {"Ints, three rounds", swapRounds(SwapElements::Int, 7, 3), "value 2 1227282", kF},
        {"Floats, three rounds", swapRounds(SwapElements::Float, 9, 3), "value 3 114483", kF},
        {"Bools, five rounds", swapRounds(SwapElements::Bool, 10, 5), "value 2 14028", kF},
        {"Ints, no round", swapRounds(SwapElements::Int, 4, 0), "value 2 70", kF},
    });
}

// One array, two locals: whatever is done through one has to be seen through the other at once, so
// compiled code may not keep a separate count, storage or element for each local.
TEST(JitContainers, TwoLocalsHoldingOneArraySeeEachOthersChanges) {
    checkJitCases<JitTableCase>({
        {"pushed through one while the other holds it, growing it",
         mainReturnsF(3,
                      [](FunctionBuilder& fn) {
                          // locals: 0 a, 1 b, 2 i; answers 1000 count(b) + b[99]
                          newArrayInto(fn, 0);
                          // One element is there before b takes the array, so the two locals share
                          // it from a count of 1. The loop then pushes 7i for i below 100 through
                          // a, which gives 101 elements, with 7(k - 1) at index k. b[99] is 7 * 98
                          // = 686, and the answer 101686.
                          push(fn, 0, 5);
                          moveArray(fn, 0, 1);
                          fn.pushInt(0).storeLocal(2).label("grow").loadLocal(2).pushInt(100).ltInt();
                          fn.jumpIfFalse("grown").loadLocal(0).loadLocal(2).pushInt(7).mulInt();
                          fn.callHostId(kCoreModule, kArrayPushId, 2).pop();
                          fn.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("grow").label("grown");
                          count(fn, 1).pushInt(1000).mulInt().loadLocal(1).pushInt(99).arrLoad().addInt().ret();
                      }),
         "value 2 101686", kF},
        {"written through one, read through the other in one loop",
         mainReturnsF(4,
                      [](FunctionBuilder& fn) {
                          // locals: 0 a, 1 b, 2 i, 3 s; a[i] = 3i, s += b[i] over 6 Floats
                          newArrayInto(fn, 0).loadLocal(0).pushInt(6).pushFloat(0.5);
                          // The fill gives six elements of 0.5 to begin with. Were b a copy, or
                          // its elements read before the loop, the sum would be 6 * 0.5 = 3
                          // instead of 3 * (0 + 1 + ... + 5) = 45.
                          fn.callHostId(kCoreModule, kArrayFillId, 3).pop();
                          moveArray(fn, 0, 1).pushFloat(0.0).storeLocal(3);
                          fn.pushInt(0).storeLocal(2).label("loop").loadLocal(2).pushInt(6).ltInt().jumpIfFalse("done");
                          // The write through a comes before the read through b in the same pass
                          // and at the same index, so the load below must not be moved ahead of
                          // this store.
                          fn.loadLocal(0).loadLocal(2).loadLocal(2).toFloat().pushFloat(3.0).mul().arrStore().pop();
                          fn.loadLocal(3).loadLocal(1).loadLocal(2).arrLoad().add().storeLocal(3);
                          fn.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("loop").label("done");
                          fn.loadLocal(3).ret();
                      }),
         "value 3 45", kF},
        {"a local holding an Int takes an array",
         mainReturnsF(
             2,
             [](FunctionBuilder& fn) {
                 // Local 1 holds the Int 4 first and changes kind when it takes the array. Nothing
                 // is to be released for the old value there. Both locals then read the one
                 // element: 9 + 9 = 18.
                 fn.pushInt(4).storeLocal(1);
                 newArrayInto(fn, 0);
                 push(fn, 0, 9);
                 moveArray(fn, 0, 1).loadLocal(1).pushInt(0).arrLoad().loadLocal(0).pushInt(0).arrLoad().addInt();
                 fn.ret();
             }),
         "value 2 18", kF},
    });
}

TEST(JitContainers, SwappedArraysGoToCalleesAndFailAsInterpreted) {
    checkJitCases<JitTableCase>({
        {"handed to a callee after a swap",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             // locals: 0 a, 1 b, 2 t; a = [1.5], b = [2.5, 4.0]; swapped, sum(a) * 10 + sum(b)
             FunctionBuilder& f = b.function("f", 0, 3);
             // The two arrays have different lengths, so the callee has to be given the count that
             // belongs to each after the swap. Then a is 2.5 and 4.0 and b is 1.5: 6.5 * 10 + 1.5
             // = 66.5. Without the swap it would be 15 + 6.5 = 21.5.
             newArrayInto(f, 0).loadLocal(0).pushFloat(1.5).callHostId(kCoreModule, kArrayPushId, 2).pop();
             newArrayInto(f, 1).loadLocal(1).pushFloat(2.5).callHostId(kCoreModule, kArrayPushId, 2).pop();
             f.loadLocal(1).pushFloat(4.0).callHostId(kCoreModule, kArrayPushId, 2).pop();
             moveArray(f, 0, 2);
             moveArray(f, 1, 0);
             moveArray(f, 2, 1);
             f.loadLocal(0).call("sum").pushFloat(10.0).mul().loadLocal(1).call("sum").add().ret();
             // locals: 0 xs, 1 i, 2 s
             FunctionBuilder& sum = b.function("sum", 1, 3);
             sum.pushFloat(0.0).storeLocal(2).pushInt(0).storeLocal(1).label("loop").loadLocal(1).loadLocal(0);
             sum.callHostId(kCoreModule, kArrayCountId, 1).ltInt().jumpIfFalse("done");
             sum.loadLocal(2).loadLocal(0).loadLocal(1).arrLoad().add().storeLocal(2);
             sum.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("loop").label("done").loadLocal(2).ret();
         },
         "value 3 66.5",
         {"f", "sum"}},
        {"an element past the end of the shorter one after a swap",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("g").ret();
             b.function("g", 0, 0).call("f").pushInt(1).addInt().ret();
             // locals: 0 a, 1 b, 2 t: a has 3 elements, b 5; swapped, a[4] is read, then b[4]
             FunctionBuilder& f = b.function("f", 0, 3);
             // Three ones in a and five twos in b; after the swap a has the five.
             newArrayInto(f, 0).loadLocal(0).pushInt(3).pushInt(1).callHostId(kCoreModule, kArrayFillId, 3).pop();
             newArrayInto(f, 1).loadLocal(1).pushInt(5).pushInt(2).callHostId(kCoreModule, kArrayFillId, 3).pop();
             moveArray(f, 0, 2);
             moveArray(f, 1, 0);
             moveArray(f, 2, 1);
             // The first read, a[4], is inside the array a took over and must succeed. The second
             // is the same index in the shorter array and must fail, so the label stands before
             // that one. A bounds check using the lengths from before the swap would fail at the
             // first read already.
             f.loadLocal(0).pushInt(4).arrLoad().loadLocal(1).pushInt(4).label("fail").arrLoad().addInt().ret();
         },
         "error ArrLoad: index out of range",
         {"f", "g"},
         0},
    });
}

// The moves in these rows are like the ones above, but the arrays differ in element kind, come in
// as a parameter, or are dictionaries. None of the functions is expected to have native code, and
// the sharing between the two locals must still hold.
TEST(JitContainers, OtherMovesOfContainersStayInterpreted) {
    checkJitCases<JitTableCase>({
        {"arrays of two element kinds through one local",
         mainReturnsF(3,
                      [](FunctionBuilder& fn) {
                          // Local 2 first takes an array of Floats and then one of Ints. The count
                          // is of the second, which has one element.
                          newArrayInto(fn, 0).loadLocal(0).pushFloat(0.5).callHostId(kCoreModule, kArrayPushId, 2);
                          fn.pop();
                          newArrayInto(fn, 1);
                          push(fn, 1, 3);
                          moveArray(fn, 0, 2);
                          moveArray(fn, 1, 2);
                          count(fn, 2).ret();
                      }),
         "value 2 1", kNone},
        {"a parameter's array stored into another local",
         [](ProgramBuilder& b) {
             // The array is made by main and f moves its parameter into local 1. The push through
             // local 1 must be seen through the parameter, and the count is 4's and 6's together:
             // 2.
             FunctionBuilder& m = b.function("main", 0, 1);
             newArrayInto(m, 0);
             push(m, 0, 4);
             m.loadLocal(0).call("f").ret();
             FunctionBuilder& f = b.function("f", 1, 2);
             moveArray(f, 0, 1);
             push(f, 1, 6);
             count(f, 0).ret();
         },
         "value 2 2",
         {}},
        {"a dictionary stored into another local",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          // The dictionary is set through local 1 and read through local 0, which
                          // answers the 2 stored under key 1 because both hold the same
                          // dictionary.
                          fn.callHost("core", "newDict", 0).storeLocal(0);
                          moveArray(fn, 0, 1).loadLocal(1).pushInt(1).pushInt(2).callHost("core", "dictSet", 3).pop();
                          fn.loadLocal(0).pushInt(1).callHost("core", "dictGet", 2).ret();
                      }),
         "value 2 2", kNone},
    });
}

// The array f answers, run three times on one machine: the holders it has
// when it reaches the host, and what it holds.
struct Answered {
    long holders = 0;
    std::string text;
};

// Runs the program on a machine of its own, with or without the JIT, and gives back what the last
// round saw; each round overwrites the one before. Running several rounds lets a share that is
// lost or kept too long in one call show its effect in the next.
Answered answeredArray(const BytecodeProgram& program, bool jit) {
    VirtualMachine vm;
    registerCoreAndDebug(vm);
    std::uint64_t calls = 0;
    if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(calls, true));
    Answered answered;
    for (int round = 0; round < 3; ++round) {
        const Value result = vm.callFunctionRaw(program, "main", {});
        // Taken while result still holds the array, so that share is part of the number. The
        // number is therefore not meant to be read by itself, just compared between two runs that
        // take it in the same way.
        answered.holders = result.asArray().use_count();
        answered.text.clear();
        // Every value is followed by a space, the last one too, which is why the expected texts
        // end in one.
        for (const Value& v : result.asArray()->values())
            answered.text += BrackwenScript::Script::Runtime::valueToString(v) + " ";
    }
    if (jit) {
        // Guards the comparison: if the counter stayed at 0, the run meant to be compiled would
        // not have used the backend's code, and agreeing with the interpreter would prove nothing.
        EXPECT_GT(calls, 0u);
    }
    return answered;
}

// A wrong number of holders does not change an answer, so it is compared directly: one share too
// many means the array would never be freed, one too few that it would be freed while still in
// use.
TEST(JitContainers, ArraysEndWithTheInterpretersHolders) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;  // f's, 4 locals
        std::string text;
    };
    const Case cases[] = {
        {"the last share of each array let go as a new one replaces it",
         [](FunctionBuilder& f) {
             // locals: 0 a, 1 c, 2 r, 3 limit; each round c = [r, r + 1], a = c
             f.pushInt(40).storeLocal(3);
             newArrayInto(f, 0);
             // Local 3 holds the limit, 40. In each round the new array goes into c while a still
             // holds the one before, and the move into a then drops that one's last share, so it
             // has to be freed there. The last round has r = 39, which leaves 39 and 40.
             Bench::countedLoop(f, "round", 2, 0, 3, [&] {
                 newArrayInto(f, 1).loadLocal(1).loadLocal(2).callHostId(kCoreModule, kArrayPushId, 2).pop();
                 f.loadLocal(1).loadLocal(2).pushInt(1).addInt().callHostId(kCoreModule, kArrayPushId, 2).pop();
                 moveArray(f, 1, 0);
             });
             f.loadLocal(0).ret();
         },
         "39 40 "},
        {"swapped through a temporary, which holds one of them too",
         [](FunctionBuilder& f) {
             // locals: 0 a, 1 b, 2 t, 3 r
             newArrayInto(f, 0);
             // a holds 1 and b holds 2. Five swaps are an odd number, so b ends with the array
             // that holds 1. The temporary still has that same array from the last swap, a share
             // that must be gone once f has returned.
             push(f, 0, 1);
             newArrayInto(f, 1);
             push(f, 1, 2);
             f.pushInt(0).storeLocal(3).label("loop").loadLocal(3).pushInt(5).ltInt().jumpIfFalse("done");
             moveArray(f, 0, 2);
             moveArray(f, 1, 0);
             moveArray(f, 2, 1);
             f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("loop").label("done");
             f.loadLocal(1).ret();
         },
         "1 "},
        {"taken by a second local, the first given a new one",
         [](FunctionBuilder& f) {
             // The array with 8 gets a second holder, and then the first local lets go of it for a
             // new array. The store must give up one share without freeing the array, since local
             // 1 still returns it.
             newArrayInto(f, 0);
             push(f, 0, 8);
             moveArray(f, 0, 1);
             newArrayInto(f, 0);
             push(f, 0, 9);
             f.loadLocal(1).ret();
         },
         "8 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        b.function("main", 0, 0).call("f").ret();
        // Four locals for every row, whether or not it uses them all; a row that needs more has to
        // raise the number here.
        c.body(b.function("f", 0, 4));
        const BytecodeProgram program = b.load();
        const Answered interpreted = answeredArray(program, false);
        const Answered compiled = answeredArray(program, true);
        // The interpreter's text is checked against the fixed one first, so the compiled run is
        // compared with a result known to be right and not just with whatever the interpreter did.
        EXPECT_EQ(interpreted.text, c.text);
        EXPECT_EQ(compiled.text, interpreted.text);
        EXPECT_EQ(compiled.holders, interpreted.holders);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitContainersTests

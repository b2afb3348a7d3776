// Arrays of Bools and of Floats in compiled code: built by the function
// (the first element of another kind than Int chooses the kind), given as
// arguments, returned by compiled callees, held by globals and handed down a
// recursion. Each case runs with the JIT off and on and must answer, fail
// (text, offset, call stack) and print alike; the cases name exactly the
// functions that end up with native code, so arrays of mixed kinds, Refs and
// a second call with another kind are seen to stay interpreted.

#include <cstdint>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitElementKindsTests {
namespace {

using ElementKindsCase = JitTableCase;

// Stores the fresh array in the local and leaves nothing on the operand stack, so the call can be
// chained before any other code. The array has no elements yet; the cases below differ in what
// goes in first.
FunctionBuilder& elemNewArray(FunctionBuilder& fn, std::uint32_t local) {
    return fn.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(local);
}
// The operands go on as array, then value, and the call's answer is popped. The stack is as deep
// afterwards as before, which lets this stand inside a loop body.
FunctionBuilder& elemPushBool(FunctionBuilder& fn, std::uint32_t local, bool v) {
    return fn.loadLocal(local).pushBool(v).callHostId(kCoreModule, kArrayPushId, 2).pop();
}
// Same shape as the Bool push; after a Bool push on the same array it makes the array one of mixed
// kinds.
FunctionBuilder& elemPushFloat(FunctionBuilder& fn, std::uint32_t local, double v) {
    return fn.loadLocal(local).pushFloat(v).callHostId(kCoreModule, kArrayPushId, 2).pop();
}
// for (counter = 0; counter < limit; ++counter) body
FunctionBuilder& elemLoop(FunctionBuilder& fn, const std::string& name, std::uint32_t counter, std::uint32_t limit,
                          const std::function<void()>& body) {
    // `counter` and `limit` are numbers of locals, not values, and the limit is read again each
    // round. `name` and `name` + "End" become labels, so two loops in one function need different
    // names.
    fn.pushInt(0).storeLocal(counter).label(name).loadLocal(counter).loadLocal(limit).ltInt().jumpIfFalse(name + "End");
    // Runs once, while the code is being built, and emits the body's instructions. A label placed
    // inside is therefore defined once, however many rounds the loop makes. The body must leave
    // the stack as it found it.
    body();
    return fn.loadLocal(counter).pushInt(1).addInt().storeLocal(counter).jump(name).label(name + "End");
}

// main() returns f().
std::function<void(ProgramBuilder&)> elemF(std::uint16_t locals, std::function<void(FunctionBuilder&)> body) {
    return mainReturnsF(locals, std::move(body));
}

// The primes below 30 by a sieve over Bools, as f(): locals 0 flags, 1 n,
// 2 i, 3 j, 4 count.
void elemSieve(FunctionBuilder& fn) {
    // All 30 flags start true, 0 and 1 included; the strikes below then turn the composites false.
    elemNewArray(fn, 0).pushInt(30).storeLocal(1);
    elemLoop(fn, "fill", 2, 1, [&] { elemPushBool(fn, 0, true); });
    fn.pushInt(2).storeLocal(2).label("outer").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("count");
    // A struck i is passed over, since its multiples were already struck by a smaller factor: by
    // the time 4 comes up, 2 has struck 8, 12 and so on.
    fn.loadLocal(0).loadLocal(2).arrLoad().jumpIfFalse("next");
    // Striking starts at 2i so that i itself stays true. From i = 15 on, j starts at 30 or more
    // and the strike loop ends at once.
    fn.loadLocal(2).loadLocal(2).addInt().storeLocal(3);
    fn.label("strike").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("next");
    fn.loadLocal(0).loadLocal(3).pushBool(false).arrStore().pop();
    fn.loadLocal(3).loadLocal(2).addInt().storeLocal(3).jump("strike");
    fn.label("next").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("outer");
    fn.label("count").pushInt(0).storeLocal(4);
    // Local 2 is used again as the counter; the loop sets it back to 0, so the count covers the
    // whole array.
    elemLoop(fn, "tally", 2, 1, [&] {
        fn.loadLocal(0).loadLocal(2).arrLoad().jumpIfFalse("composite");
        fn.loadLocal(4).pushInt(1).addInt().storeLocal(4).label("composite");
    });
    // Twelve flags are still true, the ten primes 2 to 29 and the two below them, so 12 - 2 gives
    // the expected 10.
    fn.loadLocal(4).pushInt(2).subInt().ret();  // 0 and 1 were never struck
}

TEST(JitElementKinds, ArraysTheFunctionBuilds) {
    // An expected answer reads "value", a number for its kind and then the value; in these cases 1
    // goes with a Bool, 2 with an Int and 3 with a Float. The list of names after it holds the
    // functions that must end up compiled, and an empty list means none may.
    checkJitCases<ElementKindsCase>({
        {"a sieve over Bools pushed, struck and counted", elemF(5, elemSieve), "value 2 10", {"f"}},
        {"Bools filled by arrayFill, one flipped, read back",
         elemF(2,
               [](FunctionBuilder& fn) {
                   elemNewArray(fn, 0).loadLocal(0).pushInt(4).pushBool(false);
                   fn.callHostId(kCoreModule, kArrayFillId, 3).pop();
                   fn.loadLocal(0).pushInt(2).pushBool(true).arrStore().pop();
                   // Reads the flipped element first and answers its untouched neighbour a[3],
                   // which is false. Had the store been lost, the jump to "no" would answer true,
                   // so one Bool tells both outcomes apart.
                   fn.loadLocal(0).pushInt(2).arrLoad().jumpIfFalse("no").loadLocal(0).pushInt(3).arrLoad().ret();
                   fn.label("no").pushBool(true).ret();
               }),
         "value 1 false",
         {"f"}},
        {"Floats pushed, summed by index",
         elemF(4,
               [](FunctionBuilder& fn) {
                   elemNewArray(fn, 0);
                   // The first push makes this an array of Floats. 0.5 - 1.25 is -0.75, which is
                   // far too small to change 1e300, so the sum comes out as exactly 1e+300.
                   for (const double x : {0.5, -1.25, 1e300}) elemPushFloat(fn, 0, x);
                   fn.pushFloat(0.0).storeLocal(3).loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).storeLocal(1);
                   // The sum uses the generic add, not addInt, because both the running total and
                   // the elements are Floats.
                   elemLoop(fn, "sum", 2, 1,
                            [&] { fn.loadLocal(3).loadLocal(0).loadLocal(2).arrLoad().add().storeLocal(3); });
                   fn.loadLocal(3).ret();
               }),
         "value 3 1e+300",
         {"f"}},
        {"a Bool read past the end fails at the ArrLoad",
         elemF(1,
               [](FunctionBuilder& fn) {
                   elemNewArray(fn, 0);
                   elemPushBool(fn, 0, true);
                   // With one element, index 1 is the first one out of range. The label "fail"
                   // stands after the operands are pushed, right before the instruction expected
                   // to fail; no jump leads to it.
                   fn.loadLocal(0).pushInt(1).label("fail").arrLoad().ret();
               }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a Bool written at -1 fails at the ArrStore",
         elemF(1,
               [](FunctionBuilder& fn) {
                   elemNewArray(fn, 0);
                   elemPushBool(fn, 0, true);
                   // A store takes array, index and value in that order, so the label comes after
                   // all three. The return of 0 is reached only if the store wrongly succeeds.
                   fn.loadLocal(0).pushInt(-1).pushBool(false).label("fail").arrStore().pop().pushInt(0).ret();
               }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        {"a Float written past 2^32 fails at the ArrStore",
         elemF(1,
               [](FunctionBuilder& fn) {
                   elemNewArray(fn, 0);
                   elemPushFloat(fn, 0, 1.0);
                   // The low 32 bits of 2^32 are all zero, so an index cut to 32 bits would hit
                   // element 0 and the store would pass. The bounds check has to see the full
                   // 64-bit index.
                   fn.loadLocal(0).pushInt(std::int64_t{1} << 32).pushFloat(2.0).label("fail").arrStore().pop();
                   fn.pushInt(0).ret();
               }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        {"a negative fill count fails as the library does",
         elemF(1,
               [](FunctionBuilder& fn) {
                   // Here the failure comes from the library call and not from an array
                   // instruction, so the expected text is that of a failed host call and the label
                   // stands before the call.
                   elemNewArray(fn, 0).loadLocal(0).pushInt(-1).pushBool(true);
                   fn.label("fail").callHostId(kCoreModule, kArrayFillId, 3).pop().pushInt(0).ret();
               }),
         "error host module id call failed: moduleId=8, fnId=81",
         {"f"},
         0},
        {"a Bool stored among Ints keeps the function interpreted",
         elemF(1,
               [](FunctionBuilder& fn) {
                   // The Int 7 settles the kind as Int before the Bool is stored over it. The read
                   // must give back true as a Bool, not as a number.
                   elemNewArray(fn, 0).loadLocal(0).pushInt(7).callHostId(kCoreModule, kArrayPushId, 2).pop();
                   fn.loadLocal(0).pushInt(0).pushBool(true).arrStore().pop().loadLocal(0).pushInt(0).arrLoad().ret();
               }),
         "value 1 true",
         {}},
        {"an Int pushed after a Bool keeps the function interpreted",
         elemF(1,
               [](FunctionBuilder& fn) {
                   elemNewArray(fn, 0);
                   elemPushBool(fn, 0, false);
                   // The second element is an Int in an array begun with a Bool; reading it back
                   // must answer the Int 1, not true.
                   fn.loadLocal(0).pushInt(1).callHostId(kCoreModule, kArrayPushId, 2).pop();
                   fn.loadLocal(0).pushInt(1).arrLoad().ret();
               }),
         "value 2 1",
         {}},
        {"a Float pushed among Bools keeps the function interpreted",
         elemF(1,
               [](FunctionBuilder& fn) {
                   elemNewArray(fn, 0);
                   elemPushBool(fn, 0, true);
                   elemPushFloat(fn, 0, 0.5);
                   fn.loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).ret();
               }),
         "value 2 2",
         {}},
    });
}

// The primes below n by a sieve over a Bool array f builds, fills, counts
// and strikes by a step, all in loops without calls, then reads at
// `readAt` (the count of primes where that is -1): locals 0 flags, 1 n,
// 2 i, 3 j, 4 count, 5 size.
std::function<void(ProgramBuilder&)> packedSieve(std::int64_t n, std::int64_t readAt) {
    // The lambda copies `n` and `readAt` because it runs after this function has returned.
    return elemF(6, [n, readAt](FunctionBuilder& fn) {
        elemNewArray(fn, 0).pushInt(n).storeLocal(1);
        // The two false elements stand for 0 and 1, so the tally needs no correction at the end,
        // unlike the sieve above.
        fn.loadLocal(0).pushInt(2).pushBool(false).callHostId(kCoreModule, kArrayFillId, 3).pop();
        fn.loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).storeLocal(5);
        // The loop is steered by the array's own count, read again after each push, rather than by
        // a counter. It ends with size equal to n for any n of at least 2.
        fn.label("grow").loadLocal(5).loadLocal(1).ltInt().jumpIfFalse("grown");
        elemPushBool(fn, 0, true);
        fn.loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).storeLocal(5).jump("grow").label("grown");
        // Going on while i * i < n is enough, since a composite below n has a factor whose square
        // is no larger than itself. For n = 100 the last i is 9; for n = 3 the loop never starts,
        // as 4 is not below 3.
        fn.pushInt(2).storeLocal(2).label("outer").loadLocal(2).loadLocal(2).mulInt().loadLocal(1).ltInt();
        fn.jumpIfFalse("count").loadLocal(0).loadLocal(2).arrLoad().jumpIfFalse("next");
        // Multiples below i * i have a smaller prime factor and are struck already: for i = 5 the
        // first new one is 25.
        fn.loadLocal(2).loadLocal(2).mulInt().storeLocal(3);
        fn.label("strike").loadLocal(3).loadLocal(1).ltInt().jumpIfFalse("next");
        fn.loadLocal(0).loadLocal(3).pushBool(false).arrStore().pop();
        fn.loadLocal(3).loadLocal(2).addInt().storeLocal(3).jump("strike");
        fn.label("next").loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("outer");
        fn.label("count").pushInt(0).storeLocal(4);
        elemLoop(fn, "tally", 2, 5, [&] {
            fn.loadLocal(0).loadLocal(2).arrLoad().jumpIfFalse("composite");
            fn.loadLocal(4).pushInt(1).addInt().storeLocal(4).label("composite");
        });
        if (readAt < 0) {
            fn.loadLocal(4).ret();
        } else {
            // 97 is prime and answers true, 99 = 9 * 11 was struck and answers false, and 100 is
            // the first index out of range.
            fn.loadLocal(0).pushInt(readAt).label("fail").arrLoad().ret();
        }
    });
}

// Arrays of Bools the function builds and keeps to itself hold a byte a Bool
// in compiled code; one handed to a callee or returned holds Values. Either
// way the answers and failures are the interpreter's.
TEST(JitElementKinds, BoolArraysKeptToTheFunction) {
    checkJitCases<ElementKindsCase>({
        {"the primes below 100 000", packedSieve(100000, -1), "value 2 9592", {"f"}},
        {"the primes below 3", packedSieve(3, -1), "value 2 1", {"f"}},
        {"element 97 of 100 read back", packedSieve(100, 97), "value 1 true", {"f"}},
        {"element 99 of 100 read back", packedSieve(100, 99), "value 1 false", {"f"}},
        {"a read one past the end", packedSieve(100, 100), "error ArrLoad: index out of range", {"f"}, 0},
        {"a read far past the end",
         packedSieve(100, std::int64_t{1} << 40),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"the last Bool read in a loop that runs one past it",
         elemF(3,
               [](FunctionBuilder& fn) {
                   elemNewArray(fn, 0).loadLocal(0).pushInt(5).pushBool(true);
                   fn.callHostId(kCoreModule, kArrayFillId, 3).pop().pushInt(6).storeLocal(1);
                   // Five elements but six rounds: indices 0 to 4 are read without trouble and the
                   // sixth round fails at index 5.
                   elemLoop(fn, "read", 2, 1, [&] { fn.loadLocal(0).loadLocal(2).label("fail").arrLoad().pop(); });
                   fn.pushInt(0).ret();
               }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"Bools struck in a callee the array is handed to",
         [](ProgramBuilder& b) {
             // f's first run finds strike interpreted; the second is compiled.
             b.function("main", 0, 0).call("f").pop().call("f").ret();
             FunctionBuilder& fn = b.function("f", 0, 3);
             elemNewArray(fn, 0).pushInt(4).storeLocal(1);
             elemLoop(fn, "fill", 2, 1, [&] { elemPushBool(fn, 0, true); });
             // The answer tells what f sees after the call: 1 if a[1] is still true, 2 if just
             // a[1] was struck, 3 if a[2] reads false as well. The expected 2 shows the callee's
             // write reaching the caller's array and leaving a[2] alone.
             fn.loadLocal(0).call("strike").pop().loadLocal(0).pushInt(1).arrLoad().jumpIfFalse("struck");
             fn.pushInt(1).ret().label("struck").loadLocal(0).pushInt(2).arrLoad().jumpIfFalse("both").pushInt(2).ret();
             fn.label("both").pushInt(3).ret();
             // strike(a): a[1] made false, every other element passed over.
             FunctionBuilder& g = b.function("strike", 1, 3);
             g.loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).storeLocal(1);
             elemLoop(g, "each", 2, 1, [&] {
                 g.loadLocal(2).pushInt(1).eqInt().jumpIfFalse("other");
                 g.loadLocal(0).loadLocal(2).pushBool(false).arrStore().pop().label("other");
             });
             g.pushInt(0).ret();
         },
         "value 2 2",
         {"f", "strike"}},
    });
}

// solve(row, n, cols, rising, falling): the placements of n queens on the
// rows from row on, the columns and both diagonals marked in arrays of Bools
// handed down the recursion. Locals 5 count, 6 c.
void elemQueens(ProgramBuilder& b) {
    FunctionBuilder& fn = b.function("solve", 5, 7);
    // Row n means that every row holds a queen, which counts as one placement.
    fn.loadLocal(0).loadLocal(1).eqInt().jumpIfFalse("search").pushInt(1).ret();
    fn.label("search").pushInt(0).storeLocal(5);
    // Leaves the array and the index row + c on the stack, ready for a load or for a value and a
    // store. The index runs from 0 to 2n - 2.
    const auto rising = [&] { fn.loadLocal(3).loadLocal(0).loadLocal(6).addInt(); };
    // row - c can be negative, so n is added: for n = 6 the index runs from 1 (row 0, column 5) to
    // 11 (row 5, column 0), which fits in 2n elements.
    const auto falling = [&] { fn.loadLocal(4).loadLocal(0).loadLocal(6).subInt().loadLocal(1).addInt(); };
    const auto mark = [&](bool v) {
        fn.loadLocal(2).loadLocal(6).pushBool(v).arrStore().pop();
        rising();
        fn.pushBool(v).arrStore().pop();
        falling();
        fn.pushBool(v).arrStore().pop();
    };
    elemLoop(fn, "col", 6, 1, [&] {
        fn.loadLocal(2).loadLocal(6).arrLoad().jumpIfTrue("taken");
        rising();
        fn.arrLoad().jumpIfTrue("taken");
        falling();
        fn.arrLoad().jumpIfTrue("taken");
        mark(true);
        // The count so far is pushed beneath the five arguments, so after the call it lies under
        // the callee's answer and addInt joins the two.
        fn.loadLocal(5).loadLocal(0).pushInt(1).addInt().loadLocal(1).loadLocal(2).loadLocal(3).loadLocal(4);
        fn.call("solve").addInt().storeLocal(5);
        // All depths of the recursion share the same three arrays, so the marks must be taken back
        // before the next column is tried. Setting false restores the earlier state, because a
        // column gets here only when all three marks were false.
        mark(false);
        fn.label("taken");
    });
    fn.loadLocal(5).ret();
}

// main(): arrays of n, 2n and 2n Bools made here (interpreted), all true,
// or made false by clear, then solve(0, n, ...). Locals 0 n, 1 cols,
// 2 rising, 3 falling, 4 i, 5 2n.
void elemQueensMain(ProgramBuilder& b, std::int64_t n, bool cleared) {
    FunctionBuilder& fn = b.function("main", 0, 6);
    fn.pushInt(n).storeLocal(0).pushInt(2 * n).storeLocal(5);
    for (std::uint32_t a = 1; a <= 3; ++a) {
        elemNewArray(fn, a);
        // The number in the loop's name keeps the three pairs of labels apart. The first array
        // takes its length from local 0 (n), the two for the diagonals from local 5 (2n).
        elemLoop(fn, "fill" + std::to_string(a), 4, a == 1 ? 0 : 5, [&] { elemPushBool(fn, a, true); });
    }
    if (cleared) {
        // clear changes the array in place, so its answer can be dropped. A case that passes
        // `cleared` must also define clear.
        for (std::uint32_t a = 1; a <= 3; ++a) fn.loadLocal(a).call("clear").pop();
    }
    fn.pushInt(0).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("solve").ret();
}

TEST(JitElementKinds, ArraysOfBoolsGivenAndHandedOn) {
    const auto clear = [](ProgramBuilder& b) {
        // clear(a): every element false; answers a.
        FunctionBuilder& fn = b.function("clear", 1, 3);
        fn.loadLocal(0).callHostId(kCoreModule, kArrayCountId, 1).storeLocal(1);
        elemLoop(fn, "c", 2, 1, [&] { fn.loadLocal(0).loadLocal(2).pushBool(false).arrStore().pop(); });
        fn.loadLocal(0).ret();
    };
    checkJitCases<ElementKindsCase>({
        {"six queens down a recursion over three Bool arrays",
         [&](ProgramBuilder& b) {
             elemQueensMain(b, 6, true);
             elemQueens(b);
             clear(b);
         },
         "value 2 4",
         {"solve", "clear"}},
        {"arrays of true given: every queen attacks, none placed",
         [&](ProgramBuilder& b) {
             // With each column marked from the start, row 0 finds no free one and solve answers 0
             // without recursing.
             elemQueensMain(b, 5, false);
             elemQueens(b);
         },
         "value 2 0",
         {"solve"}},
        {"a Bool array, then an Int array to the same function",
         [](ProgramBuilder& b) {
             FunctionBuilder& m = b.function("main", 0, 2);
             elemNewArray(m, 0);
             elemPushBool(m, 0, true);
             elemNewArray(m, 1).loadLocal(1).pushInt(5).callHostId(kCoreModule, kArrayPushId, 2).pop();
             // The first call hands over Bools and its answer is dropped; the second must answer
             // the Int 5 although first already has code compiled for Bools.
             m.loadLocal(0).call("first").pop().loadLocal(1).call("first").ret();
             b.function("first", 1, 1).loadLocal(0).pushInt(0).arrLoad().ret();
         },
         "value 2 5",
         {"first"}},
        {"Bools and Ints mixed in the array given",
         [](ProgramBuilder& b) {
             FunctionBuilder& m = b.function("main", 0, 1);
             elemNewArray(m, 0);
             elemPushBool(m, 0, true);
             m.loadLocal(0).pushInt(5).callHostId(kCoreModule, kArrayPushId, 2).pop();
             m.loadLocal(0).call("second").ret();
             b.function("second", 1, 1).loadLocal(0).pushInt(1).arrLoad().ret();
         },
         "value 2 5",
         {}},
        {"a Ref to a Bool array given",
         [](ProgramBuilder& b) {
             FunctionBuilder& m = b.function("main", 0, 1);
             elemNewArray(m, 0);
             elemPushBool(m, 0, true);
             // flip gets a Ref to the local instead of the array and writes through it; main then
             // reads its own local to see the false arrive.
             m.refLocal(0).call("flip").pop().loadLocal(0).pushInt(0).arrLoad().ret();
             b.function("flip", 1, 1).loadLocal(0).pushInt(0).pushBool(false).arrStore().ret();
         },
         "value 1 false",
         {}},
        {"a Bool array a compiled callee built, read past its end",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& fn = b.function("f", 0, 1);
             fn.pushInt(3).call("flags").storeLocal(0);
             // Checks the last valid element first. If it were not true, f would answer false by
             // way of "bad" and the expected error would not appear.
             fn.loadLocal(0).pushInt(2).arrLoad().jumpIfFalse("bad");
             fn.loadLocal(0).pushInt(3).label("fail").arrLoad().ret();
             fn.label("bad").pushBool(false).ret();
             FunctionBuilder& g = b.function("flags", 1, 2);
             elemNewArray(g, 1);
             g.loadLocal(1)
                 .loadLocal(0)
                 .pushBool(true)
                 .callHostId(kCoreModule, kArrayFillId, 3)
                 .pop()
                 .loadLocal(1)
                 .ret();
         },
         "error ArrLoad: index out of range",
         {"f", "flags"},
         0},
        {"a global array of Bools read and written",
         [](ProgramBuilder& b) {
             FunctionBuilder& m = b.function("main", 0, 1);
             elemNewArray(m, 0);
             elemPushBool(m, 0, false);
             elemPushBool(m, 0, true);
             m.loadLocal(0).storeGlobal("flags").call("swap").pop();
             m.loadGlobal("flags").pushInt(0).arrLoad().ret();
             FunctionBuilder& fn = b.function("swap", 0, 1);
             // flags[1] is kept in the local before the next line overwrites it. From [false,
             // true] the swap gives [true, false], so main reads true at index 0.
             fn.loadGlobal("flags").pushInt(1).arrLoad().storeLocal(0);
             fn.loadGlobal("flags").pushInt(1).loadGlobal("flags").pushInt(0).arrLoad().arrStore().pop();
             fn.loadGlobal("flags").pushInt(0).loadLocal(0).arrStore().pop().pushInt(0).ret();
         },
         "value 1 true",
         {"swap"}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitElementKindsTests

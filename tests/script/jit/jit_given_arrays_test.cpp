// Arrays of Ints or Floats handed to compiled functions, and Nil results:
// the same results, errors (text, offset, call stack), throws and printed
// output with the JIT off and on, exactly the expected functions compiled,
// and every use compiled code could not reproduce left to the interpreter.

#include <bit>
#include <cstdint>
#include <utility>
#include <variant>

#include "bench/vm_bench_programs.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitGivenArraysTests {
namespace {

using Element = std::variant<std::int64_t, double>;

// Local `local` of fn becomes a new array of these elements.
FunctionBuilder& arrayInto(FunctionBuilder& fn, std::uint32_t local, std::initializer_list<Element> elements) {
    // The new array goes into the local before anything is pushed, so an empty list leaves an
    // array of length 0 there. For each element the array is loaded, the value pushed and the
    // library called with 2 arguments; the pop drops that call's result. The stack ends as it
    // began, so callers can chain more code onto the returned builder.
    fn.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(local);
    for (const Element& e : elements) {
        fn.loadLocal(local);
        // The alternative the variant holds decides the element's kind: 1.0 is pushed as a Float,
        // std::int64_t{1} as an Int. A list such as {std::int64_t{1}, 2.5} therefore gives an
        // array of two kinds, which some cases need.
        if (std::holds_alternative<double>(e)) {
            fn.pushFloat(std::get<double>(e));
        } else {
            fn.pushInt(std::get<std::int64_t>(e));
        }
        fn.callHostId(kCoreModule, kArrayPushId, 2).pop();
    }
    return fn;
}

// Prints the first n elements of the array in local `local`, one a line.
FunctionBuilder& printElements(FunctionBuilder& fn, std::uint32_t local, std::int64_t n) {
    // This loop runs while the program is built, not in the program: n = 3 emits three separate
    // reads and prints with constant indices. The local must hold an array of at least n elements
    // when the emitted code runs, or the read itself fails.
    for (std::int64_t i = 0; i < n; ++i) {
        fn.loadLocal(local).pushInt(i).arrLoad().callHostId(kDebugModule, kPrintId, 1).pop();
    }
    return fn;
}

// i = i + 1 for local i.
FunctionBuilder& increment(FunctionBuilder& fn, std::uint32_t i) {
    // Stack-neutral, so it can stand between any two statements of a loop body. It uses the
    // Int-only add, so the local must hold an Int; the loops here store 0 or 1 into their counter
    // first.
    return fn.loadLocal(i).pushInt(1).addInt().storeLocal(i);
}

// One row of a table for checkJitCases. The build function gets an empty builder and must define
// "main" along with whatever main calls. A callee may be called by name before it is added, which
// is why main usually comes first.
struct GivenArrayCase {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    // After "value" comes a digit for the kind of the result: 0 for nil, 1 for a Bool, 2 for an
    // Int and 3 for a Float. It matters because a whole Float prints like an Int: "value 3 16" is
    // a Float and "value 2 16" would be an Int. Error texts stop at the "@", before the offset.
    std::string expected;               // the interpreter's outcome, or its beginning
    // An empty list means that nothing got native code. main is in none of the lists. A name
    // listed here only says that code exists for the function, not that each call ran it: several
    // cases compile a function on its first call and then make a call its code must not take.
    std::vector<std::string> compiled;  // exactly the functions with native code, sorted
    // The default lets a case that prints nothing leave out the last initializer.
    std::string printed = "";
};

// scale(n, v, out): out[i] = v[i] * v[i] + 0.5 for i below n; returns nil.
void addScale(ProgramBuilder& b) {
    // Locals 0 to 2 are the parameters n, v and out; local 3 is the counter i. The test stands at
    // the top of the loop, so n = 0 touches neither array.
    FunctionBuilder& f = b.function("scale", 3, 4);
    f.pushInt(0).storeLocal(3).label("loop").loadLocal(3).loadLocal(0).ltInt().jumpIfFalse("done");
    // out and i go on the stack first and stay there while v[i] * v[i] + 0.5 is computed above
    // them, since ArrStore takes array, index and value in that order. The generic mul and add are
    // used here, so the operand kinds come from the elements and not from the opcode.
    f.loadLocal(2).loadLocal(3).loadLocal(1).loadLocal(3).arrLoad().loadLocal(1).loadLocal(3).arrLoad().mul();
    f.pushFloat(0.5).add().arrStore().pop();
    increment(f, 3).jump("loop").label("done").pushNil().ret();
}

// put(a, i, x): a[i] = x; returns nil.
void addPut(ProgramBuilder& b) {
    // ArrStore leaves a value on the stack, which is dropped so that the function answers nil.
    // Nothing here fixes the kind of x or of the elements: both depend on the call, which lets the
    // same function serve Float arrays and the case that writes a Float among Ints.
    b.function("put", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).arrStore().pop().pushNil().ret();
}

// first2(a) = a[0] + a[1], the generic Add.
void addFirstTwo(ProgramBuilder& b) {
    // It needs at least two elements; with none, the read of a[0] fails before a[1] is tried. The
    // same bytecode adds Ints or Floats, so a case picks the kind it is compiled for by the array
    // it passes first.
    b.function("first2", 1, 1).loadLocal(0).pushInt(0).arrLoad().loadLocal(0).pushInt(1).arrLoad().add().ret();
}

// sumTo(a, i) = a[i] + (i == 0 ? 0.0 : sumTo(a, i - 1))
void addSumTo(ProgramBuilder& b) {
    // At i == 0 it returns a[0] directly. Otherwise a[i] waits on the stack while the recursive
    // call runs, so it has to survive that call. For {0.5, 0.25, 2.0} and i = 2 the sum is 2.0 +
    // (0.25 + 0.5) = 2.75. A negative i would never meet the 0 test, so callers start at 0 or
    // above.
    b.function("sumTo", 2, 2)
        .loadLocal(1)
        .pushInt(0)
        .eqInt()
        .jumpIfFalse("more")
        .loadLocal(0)
        .pushInt(0)
        .arrLoad()
        .ret()
        .label("more")
        .loadLocal(0)
        .loadLocal(1)
        .arrLoad()
        .loadLocal(0)
        .loadLocal(1)
        .pushInt(1)
        .subInt()
        .call("sumTo")
        .add()
        .ret();
}

// The cases cover what happens to an array's contents when it crosses between the machine and
// compiled code. Where a function is called twice with different kinds, the order of the calls
// matters: the first one settles what the code is compiled for.
TEST(JitGivenArrays, ReadWrittenAndReturnedAlike) {
    checkJitCases<GivenArrayCase>({
        {"Floats read and written in a loop, nil to the machine",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             // The values and results are exact in binary, so the printed text has no rounding in
             // it: 1.5 * 1.5 + 0.5 = 2.75, then 4.0 + 0.5 = 4.5, then 10.5625 + 0.5 = 11.0625.
             arrayInto(main, 0, {1.5, -2.0, 3.25});
             arrayInto(main, 1, {0.0, 0.0, 0.0});
             main.pushInt(3).loadLocal(0).loadLocal(1).call("scale");
             // The result of scale is not popped: it lies under the prints, which leave the stack
             // as they found it, and main returns it. That is how the case sees the nil that
             // compiled code hands to the machine.
             printElements(main, 1, 3).ret();
             addScale(b);
         },
         "value 0 nil",
         {"scale"},
         "2.75\n4.5\n11.0625\n"},
        {"Ints summed to an Int",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // 3 - 4 + 40 = 39. The negative element shows that Ints keep their sign when they are
             // loaded.
             arrayInto(main, 0, {std::int64_t{3}, std::int64_t{-4}, std::int64_t{40}});
             main.loadLocal(0).call("sum").ret();
             FunctionBuilder& f = b.function("sum", 1, 3);
             // Local 1 is the sum and local 2 the index. The bound is the constant 3, so the array
             // must have three elements; its length is not asked for.
             f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2).label("loop").loadLocal(2).pushInt(3).ltInt();
             f.jumpIfFalse("done").loadLocal(1).loadLocal(0).loadLocal(2).arrLoad().addInt().storeLocal(1);
             increment(f, 2).jump("loop").label("done").loadLocal(1).ret();
         },
         "value 2 39",
         {"sum"}},
        {"one array given twice: a write through one is read through the other",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {std::int64_t{7}});
             main.loadLocal(0).loadLocal(0).call("f").ret();
             // f writes b[0] = a[0] + 1 and returns a[0] * 10 + b[0]. Both parameters are the same
             // array, so 7 becomes 8 and the result is 8 * 10 + 8 = 88. A stale 7 kept for a[0]
             // would give 78, and one kept for b[0] would give 87.
             b.function("f", 2, 2)
                 .loadLocal(1)
                 .pushInt(0)
                 .loadLocal(0)
                 .pushInt(0)
                 .arrLoad()
                 .pushInt(1)
                 .addInt()
                 .arrStore()
                 .pop()
                 .loadLocal(0)
                 .pushInt(0)
                 .arrLoad()
                 .pushInt(10)
                 .mulInt()
                 .loadLocal(1)
                 .pushInt(0)
                 .arrLoad()
                 .addInt()
                 .ret();
         },
         "value 2 88",
         {"f"}},
        {"an array passed on to itself, recursively",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {0.5, 0.25, 2.0});
             main.loadLocal(0).pushInt(2).call("sumTo").ret();
             addSumTo(b);
         },
         "value 3 2.75",
         {"sumTo"}},
        {"a compiled caller hands its array to a compiled callee that returns nil",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {1.0, 2.0});
             // put runs first, so that it is compiled for Floats before f.
             main.loadLocal(0).pushInt(0).pushFloat(-1.0).call("put").pop();
             // The first put has made a[0] equal to -1. Inside f, put(a, 1, a[0] * 3.0) stores -3
             // and its nil is printed, so the output is nil, -1, -3. The nil of main's own call to
             // put is popped unprinted.
             main.loadLocal(0).call("f").pop();
             addPut(b);
             FunctionBuilder& f = b.function("f", 1, 1);
             // The array and the index 1 wait on the stack while a[0] * 3.0 is computed; together
             // they become the three arguments of put.
             f.loadLocal(0).pushInt(1).loadLocal(0).pushInt(0).arrLoad().pushFloat(3.0).mul().call("put");
             f.callHostId(kDebugModule, kPrintId, 1).pop().pushNil().ret();
             // main is continued after put and f were added to the builder. This relies on the
             // reference returned by b.function staying valid when more functions are added. The
             // prints still run after the call of f, because they are appended to main's own code.
             printElements(main, 0, 2).pushNil().ret();
         },
         "value 0 nil",
         {"f", "put"},
         "nil\n-1\n-3\n"},
        {"Floats held across compiled calls, passed on and returned",
         [](ProgramBuilder& b) {
             // Every live Float sits in memory across a call, so each is
             // passed and returned from where the register allocator put it.
             b.function("main", 0, 0).pushFloat(1.25).pushFloat(-0.5).call("f").ret();
             // With 1.25 and -0.5 the stack holds 1.25, mid(-0.5) = -1, mid(-0.5) = -1 and
             // twice(1.25) = 4.25. The two adds give 3.25 and then 2.25, which is returned; the
             // 1.25 pushed first is still beneath it at the Return.
             b.function("f", 2, 2)
                 .loadLocal(0)
                 .loadLocal(1)
                 .call("mid")
                 .loadLocal(1)
                 .call("mid")
                 .loadLocal(0)
                 .call("twice")
                 .add()
                 .add()
                 .ret();
             // Compiled before f, as its callees: only their signatures
             // tell that they take Floats.
             b.function("mid", 1, 1).signature("", {{"x", "Float"}}).loadLocal(0).pushFloat(2.0).mul().ret();
             // x + 3 is kept in local 1 across a call whose result is dropped, then returned. For
             // 1.25 that is 4.25; answering with what mid left behind would give 8.5 instead.
             b.function("twice", 1, 2)
                 .signature("", {{"x", "Float"}})
                 .loadLocal(0)
                 .pushFloat(3.0)
                 .add()
                 .storeLocal(1)
                 .loadLocal(1)
                 .call("mid")
                 .pop()
                 .loadLocal(1)
                 .ret();
         },
         "value 3 2.25",
         {"f", "mid", "twice"}},
        {"a later call with elements of the other kind runs interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             // The Int array comes first, so first2 gets code for Ints. The second call brings
             // Floats and must bypass that code, giving 0.5 + 0.25 = 0.75. first2 stays in the
             // list because its code still exists.
             arrayInto(main, 0, {std::int64_t{1}, std::int64_t{2}});
             arrayInto(main, 1, {0.5, 0.25});
             main.loadLocal(0).call("first2").pop().loadLocal(1).call("first2").ret();
             addFirstTwo(b);
         },
         "value 3 0.75",
         {"first2"}},
        {"elements of two kinds: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // One Int and one Float in the same array leave no single element kind to compile
             // for, so the list of compiled functions is empty. The interpreter's add takes the
             // mixed pair and gives 1 + 2.5 = 3.5.
             arrayInto(main, 0, {std::int64_t{1}, 2.5});
             main.loadLocal(0).call("first2").ret();
             addFirstTwo(b);
         },
         "value 3 3.5",
         {}},
        {"a callee compiled for Ints is not given Floats by a compiled caller",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             arrayInto(main, 0, {std::int64_t{1}, std::int64_t{2}});
             arrayInto(main, 1, {0.5, 0.25});
             // The direct call compiles first2 for Ints before f is entered with the Floats. f
             // would have to hand a Float array to that code, so f gets none itself and its call
             // of first2 runs interpreted.
             main.loadLocal(0).call("first2").pop().loadLocal(1).call("f").ret();
             addFirstTwo(b);
             b.function("f", 1, 1).loadLocal(0).call("first2").ret();
         },
         "value 3 0.75",
         {"first2"}},
    });
}

// A compiled function that fails has to report what the interpreter would at the same instruction.
// Except for the empty array, the failures come only after some work has succeeded: an earlier
// call or earlier loop rounds.
TEST(JitGivenArrays, FailuresKeepTheInterpretersTextOffsetAndCallStack) {
    checkJitCases<GivenArrayCase>({
        {"an empty array read",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // An empty array shows no element kind, yet first2 is expected to compile for it. The
             // code must then find index 0 out of range at its first read.
             arrayInto(main, 0, {});
             main.loadLocal(0).call("first2").ret();
             addFirstTwo(b);
         },
         "error ArrLoad: index out of range @",
         {"first2"}},
        {"a Float written at -1 two compiled calls deep",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {1.0, 2.0});
             // This harmless call comes first, so that put has code before f needs it. The next
             // one passes index -1 through f to put, so the error arises with main, f and put on
             // the call stack. A negative index is an error here and does not count from the end.
             main.loadLocal(0).pushInt(0).pushFloat(5.0).call("put").pop();
             main.loadLocal(0).call("f").ret();
             addPut(b);
             b.function("f", 1, 1).loadLocal(0).pushInt(-1).pushFloat(2.0).call("put").ret();
         },
         "error ArrStore: index out of range @",
         {"f", "put"}},
        {"an Int read past the end inside a loop",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {std::int64_t{4}, std::int64_t{5}});
             main.loadLocal(0).call("f").ret();
             FunctionBuilder& f = b.function("f", 1, 3);
             // The loop has no exit test: it adds a[0] and a[1] and fails at i = 2. The function
             // therefore ends in a jump and has no Return at all, which the compiler has to
             // accept.
             f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2).label("loop").loadLocal(1).loadLocal(0);
             f.loadLocal(2).arrLoad().addInt().storeLocal(1);
             increment(f, 2).jump("loop");
         },
         "error ArrLoad: index out of range @",
         {"f"}},
    });
}

// The array compiled code wrote is the one the interpreter's other holders
// see; compiled code itself never lets a given array go anywhere but to
// compiled callees, and never changes its length.
TEST(JitGivenArrays, EscapesStayWithTheInterpreter) {
    checkJitCases<GivenArrayCase>({
        {"held by a global and a dictionary while compiled code writes it",
         [](ProgramBuilder& b) {
             // The array has three holders: main's local, global g and the dictionary. put writes
             // 4.5 at index 1 through the local only. Reading it back through the other two and
             // adding the length gives 4.5 + 4.5 + 2 = 11; a write to a copy or a changed length
             // would show in the sum.
             FunctionBuilder& main = b.function("main", 0, 2);
             arrayInto(main, 0, {0.0, 0.0});
             main.loadLocal(0).storeGlobal("g");
             main.callHost("core", "newDict", 0).storeLocal(1);
             main.loadLocal(1).pushString("k").loadLocal(0).callHost("core", "dictSet", 3).pop();
             main.loadLocal(0).pushInt(1).pushFloat(4.5).call("put").pop();
             main.loadGlobal("g").pushInt(1).arrLoad();
             main.loadLocal(1).pushString("k").callHost("core", "dictGet", 2).pushInt(1).arrLoad().add();
             // The count is an Int and is turned into a Float before it joins the sum.
             main.loadLocal(0).callHost("core", "arrayCount", 1).toFloat().add().ret();
             addPut(b);
         },
         "value 3 11",
         {"put"}},
        {"stored into a global: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {1.0});
             main.loadLocal(0).call("f").pop().loadGlobal("g").pushInt(0).arrLoad().ret();
             // Storing the parameter into a global would let the array outlive the call and gain a
             // new holder, so f is kept out of compiled code. main then reads the element back
             // through that global.
             b.function("f", 1, 1).loadLocal(0).storeGlobal("g").pushNil().ret();
         },
         "value 3 1",
         {}},
        {"handed to a library call: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {1.0});
             main.loadLocal(0).call("f").ret();
             // The result of the print call, nil, is what f returns. The array's printed form
             // shows only its size.
             b.function("f", 1, 1).loadLocal(0).callHostId(kDebugModule, kPrintId, 1).ret();
         },
         "value 0 nil",
         {},
         "<array size=1>\n"},
        {"pushed onto: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {std::int64_t{1}});
             main.loadLocal(0).call("f").pop().loadLocal(0).pushInt(1).arrLoad().ret();
             // Pushing changes the length of a given array, so f stays interpreted. main reads
             // index 1 afterwards, which exists only because of this push.
             b.function("f", 1, 1).loadLocal(0).pushInt(2).callHostId(kCoreModule, kArrayPushId, 2).ret();
         },
         "value 2 2",
         {}},
        {"a Float stored into an array of Ints: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {std::int64_t{1}});
             // The interpreter lets an Int array take a Float, after which a[0] is the Float 0.5.
             // Code compiled for Int elements could not make that store, so put gets no code on
             // this call.
             main.loadLocal(0).pushInt(0).pushFloat(0.5).call("put").pop().loadLocal(0).pushInt(0).arrLoad().ret();
             addPut(b);
         },
         "value 3 0.5",
         {}},
    });
}

// ---- arrays of structs

using Field = std::pair<std::string_view, Element>;

// Pushes a new struct with these fields onto the array in local `array`.
FunctionBuilder& pushStruct(FunctionBuilder& fn, std::uint32_t array, std::initializer_list<Field> fields) {
    // The array is loaded first and waits under the new struct. setField takes the struct and a
    // value and leaves the struct, so the fields can be set one after another without reloading
    // it; at the end array and struct lie in the order the push needs. Fields are created in the
    // order of the list, which makes that order part of the struct's shape.
    fn.loadLocal(array).newStruct("P");
    for (const auto& [name, value] : fields) {
        if (std::holds_alternative<double>(value)) {
            fn.pushFloat(std::get<double>(value));
        } else {
            fn.pushInt(std::get<std::int64_t>(value));
        }
        fn.setField(name);
    }
    return fn.callHostId(kCoreModule, kArrayPushId, 2).pop();
}

// Prints field `name` of every struct of the array in local `array`.
FunctionBuilder& printField(FunctionBuilder& fn, std::uint32_t array, std::int64_t n, std::string_view name) {
    // As in printElements, n is fixed when the program is built. Each print reads the struct
    // through the array again, so it shows what the shared object holds at that moment.
    for (std::int64_t i = 0; i < n; ++i) {
        fn.loadLocal(array).pushInt(i).arrLoad().getField(name).callHostId(kDebugModule, kPrintId, 1).pop();
    }
    return fn;
}

// step(a, n): for every struct s of the first n: s.x = s.x * 0.5 + s.v and
// s.k = s.k + 1; returns nil.
void addStep(ProgramBuilder& b) {
    // Locals 0 and 1 are the array and n, local 2 is the index and local 3 the current struct s. n
    // is trusted as given: with n above the array's length the ArrLoad of the next round fails,
    // after the earlier structs have already been changed.
    FunctionBuilder& f = b.function("step", 2, 4);
    f.pushInt(0).storeLocal(2).label("loop").loadLocal(2).loadLocal(1).ltInt().jumpIfFalse("done");
    f.loadLocal(0).loadLocal(2).arrLoad().storeLocal(3);
    // s is loaded once as the target of the write and again for each field read. The old x is used
    // before the new one is stored: x = 3.0 and v = 0.25 give 1.75, and a second step gives 1.125.
    f.loadLocal(3).loadLocal(3).getField("x").pushFloat(0.5).mul().loadLocal(3).getField("v").add().setField("x").pop();
    // k is counted with the Int-only add while x and v use the generic operators, so a struct
    // given here mixes Int and Float fields and each field needs its own kind.
    f.loadLocal(3).loadLocal(3).getField("k").pushInt(1).addInt().setField("k").pop();
    increment(f, 2).jump("loop").label("done").pushNil().ret();
}

TEST(JitGivenArrays, StructsOfAnArrayByFieldPosition) {
    checkJitCases<GivenArrayCase>({
        {"fields read and written",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {});
             pushStruct(main, 0, {{"x", 3.0}, {"v", 0.25}, {"k", std::int64_t{7}}});
             pushStruct(main, 0, {{"x", -1.0}, {"v", 2.0}, {"k", std::int64_t{-1}}});
             // Two steps take the second struct's x from -1.0 to 1.5 and then to 2.75, and the k
             // fields from 7 to 9 and from -1 to 1.
             main.loadLocal(0).pushInt(2).call("step").pop().loadLocal(0).pushInt(2).call("step").pop();
             printField(main, 0, 2, "x");
             printField(main, 0, 2, "k").pushNil().ret();
             addStep(b);
         },
         "value 0 nil",
         {"step"},
         "1.125\n2.75\n9\n1\n"},
        {"one struct twice in the array",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             arrayInto(main, 0, {});
             pushStruct(main, 0, {{"x", 1.0}, {"v", 1.0}, {"k", std::int64_t{0}}});
             // The array is loaded as the target of the push, then its own first struct as the
             // value, so elements 0 and 1 are one object. One call of step therefore updates it
             // twice: x goes 1.0, 1.5, 1.75 and k becomes 2. Fields remembered from the first
             // round would leave x at 1.5.
             main.loadLocal(0).loadLocal(0).pushInt(0).arrLoad().callHostId(kCoreModule, kArrayPushId, 2).pop();
             main.loadLocal(0).pushInt(2).call("step").pop();
             printField(main, 0, 1, "x");
             printField(main, 0, 1, "k").pushNil().ret();
             addStep(b);
         },
         "value 0 nil",
         {"step"},
         "1.75\n2\n"},
        {"a later call after a field changed kind runs interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {});
             pushStruct(main, 0, {{"x", 4.0}, {"v", 1.0}, {"k", std::int64_t{0}}});
             main.loadLocal(0).pushInt(1).call("step").pop();
             // The first step leaves x = 3.0, and step's code now expects a Float there. Setting x
             // to the Int 6 keeps the field's position but changes its kind, so the next call must
             // be interpreted: 6 * 0.5 + 1.0 = 4.
             main.loadLocal(0).pushInt(0).arrLoad().pushInt(6).setField("x").pop();
             main.loadLocal(0).pushInt(1).call("step").pop();
             printField(main, 0, 1, "x").pushNil().ret();
             addStep(b);
         },
         "value 0 nil",
         {"step"},
         "4\n"},
        {"a callee compiled for structs is not given Ints by a compiled caller",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             arrayInto(main, 0, {});
             pushStruct(main, 0, {{"x", 4.0}, {"v", 1.0}, {"k", std::int64_t{0}}});
             arrayInto(main, 1, {std::int64_t{5}});
             // step is compiled for structs first. f then passes it an array holding the Int 5, so
             // f gets no code, and the interpreted step fails at its first field read with the
             // error for a base that is no struct.
             main.loadLocal(0).pushInt(1).call("step").pop().loadLocal(1).call("f").ret();
             addStep(b);
             b.function("f", 1, 1).loadLocal(0).pushInt(1).call("step").ret();
         },
         "error StructGetField requires Struct base @",
         {"step"}},
        {"structs of two shapes: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {});
             pushStruct(main, 0, {{"x", 4.0}, {"v", 1.0}, {"k", std::int64_t{0}}});
             // The extra field w gives the second struct another shape although x, v and k agree.
             // Positions taken from the first struct are not shown to hold for the second, so step
             // is not compiled. Both k fields still go from 0 to 1.
             pushStruct(main, 0, {{"x", 4.0}, {"v", 1.0}, {"k", std::int64_t{0}}, {"w", 0.0}});
             main.loadLocal(0).pushInt(2).call("step").pop();
             printField(main, 0, 2, "k").pushNil().ret();
             addStep(b);
         },
         "value 0 nil",
         {},
         "1\n1\n"},
    });
}

TEST(JitGivenArrays, StructFailuresAndEscapes) {
    // f(a) reads or writes a[0] as the body says, after a compiled caller
    // g(a) = f(a) that keeps its own frame.
    const auto through = [](std::function<void(FunctionBuilder&)> body, std::uint16_t locals = 1) {
        // The capture is by copy because the returned function runs later, when through's own
        // parameters are gone.
        return [=](ProgramBuilder& b) {
            FunctionBuilder& main = b.function("main", 0, 1);
            arrayInto(main, 0, {});
            pushStruct(main, 0, {{"x", 2.0}, {"k", std::int64_t{3}}});
            main.loadLocal(0).call("f").ret();
            FunctionBuilder& f = b.function("f", 1, locals);
            f.loadLocal(0).pushInt(0).arrLoad();
            body(f);
        };
    };
    // A missing field or a bad index still compiles and fails at run time like the interpreter. A
    // body that changes the struct's layout, compares the struct, stores it or writes it back into
    // the array keeps f interpreted.
    checkJitCases<GivenArrayCase>({
        {"a field no struct has",
         through([](FunctionBuilder& f) { f.getField("y").ret(); }),
         "error unknown struct field: y @",
         {"f"}},
        {"an index past the end",
         through([](FunctionBuilder& f) { f.pop().loadLocal(0).pushInt(1).arrLoad().getField("x").ret(); }),
         "error ArrLoad: index out of range @",
         {"f"}},
        {"a field set to another kind: interpreted",
         through([](FunctionBuilder& f) { f.pushFloat(1.0).setField("k").getField("k").ret(); }),
         "value 3 1",
         {}},
        {"a field added: interpreted",
         through([](FunctionBuilder& f) { f.pushInt(1).setField("y").getField("y").ret(); }),
         "value 2 1",
         {}},
        {"the struct stored into a global: interpreted",
         through([](FunctionBuilder& f) { f.storeGlobal("g").loadGlobal("g").getField("x").ret(); }),
         "value 3 2",
         {}},
        {"the struct compared: interpreted",
         through([](FunctionBuilder& f) { f.pushNil().eq().ret(); }),
         "value 1 false",
         {}},
        {"an element written: interpreted",
         through(
             [](FunctionBuilder& f) {
                 // Local 1 keeps the struct while the stack is rebuilt as array, index, value,
                 // which is why this case asks for two locals. The store puts the same struct back
                 // where it was, so k is still 3; an element write of a struct alone is enough to
                 // keep f interpreted.
                 f.storeLocal(1).loadLocal(0).pushInt(0).loadLocal(1).arrStore().pop().loadLocal(1).getField("k").ret();
             },
             2),
         "value 2 3",
         {}},
    });
}

// ---- structs given as parameters

// Local `local` of fn becomes a new struct with these fields.
FunctionBuilder& structInto(FunctionBuilder& fn, std::uint32_t local, std::initializer_list<Field> fields) {
    // The struct stays on the stack through the setField calls and reaches the local only once it
    // is complete. The list's order is the order in which the fields are created.
    fn.newStruct("P");
    for (const auto& [name, value] : fields) {
        if (std::holds_alternative<double>(value)) {
            fn.pushFloat(std::get<double>(value));
        } else {
            fn.pushInt(std::get<std::int64_t>(value));
        }
        fn.setField(name);
    }
    return fn.storeLocal(local);
}

// Prints fields `names` of the struct in local `local`, one a line.
FunctionBuilder& printFields(FunctionBuilder& fn, std::uint32_t local, std::initializer_list<std::string_view> names) {
    // The struct is loaded afresh for each name and the result of the print call is dropped, so
    // the stack is unchanged and a value beneath it can still be returned afterwards.
    for (const std::string_view name : names)
        fn.loadLocal(local).getField(name).callHostId(kDebugModule, kPrintId, 1).pop();
    return fn;
}

// bump(s): s.x = s.x * 2 + 0.5; s.k = s.k + 1; s.on = !s.on; returns s.k.
void addBump(ProgramBuilder& b) {
    // bump works on three kinds of field, Float, Int and Bool, and reads s.k back after writing
    // it. From x = 1.0, k = 5, on = true, one call gives 2.5, 6, false and returns 6; a second
    // gives 5.5, 7, true and returns 7.
    FunctionBuilder& f = b.function("bump", 1, 1);
    f.loadLocal(0).loadLocal(0).getField("x").pushFloat(2.0).mul().pushFloat(0.5).add().setField("x").pop();
    f.loadLocal(0).loadLocal(0).getField("k").pushInt(1).addInt().setField("k").pop();
    f.loadLocal(0).loadLocal(0).getField("on").logicalNot().setField("on").pop();
    f.loadLocal(0).getField("k").ret();
}

// The fields every struct given to bump has, in this order.
FunctionBuilder& bumpable(FunctionBuilder& fn, std::uint32_t local, double x, std::int64_t k) {
    // The order x, k, on, tag is what bump gets compiled for in most cases, so changing it here
    // changes the layout in all of them. The nil field tag is not touched by bump and shows that a
    // field of that kind does no harm.
    fn.newStruct("P").pushFloat(x).setField("x").pushInt(k).setField("k").pushBool(true).setField("on");
    fn.pushNil().setField("tag");
    return fn.storeLocal(local);
}

TEST(JitGivenStructs, FieldsByPositionAcrossCompiledCalls) {
    checkJitCases<GivenArrayCase>({
        {"read and written, every field kind, the Int result to the machine",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             bumpable(main, 0, 1.0, 5);
             // Only the second call's result is printed. The pop that drops the print's own result
             // follows in the next line, where main.pop() is handed to printFields.
             main.loadLocal(0).call("bump").pop().loadLocal(0).call("bump").callHostId(kDebugModule, kPrintId, 1);
             printFields(main.pop(), 0, {"x", "k", "on", "tag"}).pushNil().ret();
             addBump(b);
         },
         "value 0 nil",
         {"bump"},
         "7\n5.5\n7\ntrue\nnil\n"},
        {"a compiled caller hands on its struct and a struct of its array",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             bumpable(main, 0, 1.0, 0);
             // bump runs first, so that it is compiled for the struct.
             main.loadLocal(0).call("bump").pop().loadLocal(0).call("f").pop();
             // arrayInto returns main, so the chain goes on to push the struct of local 0 into the
             // new array of local 1. g then reaches the object that bump and f have already
             // changed.
             arrayInto(main, 1, {}).loadLocal(1).loadLocal(0).callHostId(kCoreModule, kArrayPushId, 2).pop();
             main.loadLocal(1).call("g").callHostId(kDebugModule, kPrintId, 1).pop();
             // bump runs four times on one object: once from main, twice in f, once in g. x goes
             // 1, 2.5, 5.5, 11.5, 23.5, k ends at 4 and on is true again after an even number of
             // flips.
             printFields(main, 0, {"x", "k", "on"}).pushNil().ret();
             addBump(b);
             // The first result waits on the stack during the second call, so f has to keep an Int
             // alive across a compiled call as well as the struct.
             b.function("f", 1, 1).loadLocal(0).call("bump").loadLocal(0).call("bump").addInt().ret();
             b.function("g", 1, 1).loadLocal(0).pushInt(0).arrLoad().call("bump").ret();
         },
         "value 0 nil",
         {"bump", "f", "g"},
         "4\n23.5\n4\ntrue\n"},
        {"one struct given twice: a write through one is read through the other",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             structInto(main, 0, {{"k", std::int64_t{4}}});
             main.loadLocal(0).loadLocal(0).call("f").ret();
             // The write goes through parameter 0 and the read through parameter 1. Both name one
             // object, so the answer is 9; a field value loaded ahead of the write would still be
             // 4.
             b.function("f", 2, 2).loadLocal(0).pushInt(9).setField("k").pop().loadLocal(1).getField("k").ret();
         },
         "value 2 9",
         {"f"}},
        {"passed on to itself, recursively",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             structInto(main, 0, {{"sum", 0.5}});
             main.loadLocal(0).pushInt(3).call("acc").pop().loadLocal(0).getField("sum").ret();
             // acc(s, n): s.sum = s.sum * 2 + n; n > 0: acc(s, n - 1); nil.
             FunctionBuilder& f = b.function("acc", 2, 2);
             // The field is updated before the test of n, so the call with n = 0 counts too. From
             // 0.5 with n = 3 the sum goes 0.5 * 2 + 3 = 4, then 10, 21 and 42.
             f.loadLocal(0).loadLocal(0).getField("sum").pushFloat(2.0).mul().loadLocal(1).toFloat().add();
             f.setField("sum").pop().loadLocal(1).pushInt(0).gtInt().jumpIfFalse("done");
             // Each level passes on the struct it was given and returns nil. Results travel only
             // through the shared field, which main reads at the end.
             f.loadLocal(0).loadLocal(1).pushInt(1).subInt().call("acc").pop().label("done").pushNil().ret();
         },
         "value 3 42",
         {"acc"}},
        {"a struct no local holds stays alive while compiled code uses it",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             bumpable(main, 0, 3.0, 1);
             main.loadLocal(0).call("bump").pop();
             // This struct lives only on the stack until it becomes f's argument, so nothing else
             // in main keeps it alive. Its fields are set in bumpable's order, because bump was
             // compiled for that layout just before. k goes from -2 to -1 and then 0, and f
             // returns -1 + 0 = -1.
             main.newStruct("P").pushFloat(0.25).setField("x").pushInt(-2).setField("k").pushBool(false);
             main.setField("on").pushNil().setField("tag").call("f").ret();
             addBump(b);
             b.function("f", 1, 1).loadLocal(0).call("bump").loadLocal(0).call("bump").addInt().ret();
         },
         "value 2 -1",
         {"bump", "f"}},
        {"a struct of an array kept in a register across compiled calls",
         [](ProgramBuilder& b) {
             // The register allocator keeps the struct in a callee-saved
             // register it fills only through its own moves; the caller's
             // must survive the failure that follows.
             FunctionBuilder& main = b.function("main", 0, 2);
             arrayInto(main, 0, {0.5, -1.25, 2.0});
             arrayInto(main, 1, {});
             pushStruct(main, 1, {{"x", 1.5}, {"k", std::int64_t{2}}});
             // add and twice each run once from main before f does, add on a struct with a Float
             // and twice on the Float array. The struct's x becomes 1.75 and twice answers -2.5;
             // both results are dropped.
             main.loadLocal(1).pushInt(0).arrLoad().pushFloat(0.25).call("add").pop();
             main.loadLocal(0).pushInt(1).call("twice").pop();
             main.loadLocal(0).loadLocal(1).call("f").ret();
             // add(s, d): s.x = s.x + d; twice(v, i) = v[i] * 2.0
             b.function("add", 2, 2)
                 .loadLocal(0)
                 .loadLocal(0)
                 .getField("x")
                 .loadLocal(1)
                 .add()
                 .setField("x")
                 .getField("x")
                 .ret();
             b.function("twice", 2, 2).loadLocal(0).loadLocal(1).arrLoad().pushFloat(2.0).mul().ret();
             FunctionBuilder& f = b.function("f", 2, 2);
             // f's parameter 0 is the Float array v and parameter 1 the array of structs. add gets
             // the struct a[0] and v[0] = 0.5.
             f.loadLocal(1).pushInt(0).arrLoad().loadLocal(0).pushInt(0).arrLoad().call("add").pop();
             // The array and the index 3 wait on the stack while twice runs. v has three elements,
             // so this store fails after both compiled calls have returned.
             f.loadLocal(0).pushInt(3).loadLocal(0).pushInt(0).call("twice").arrStore().pop();
             f.loadLocal(0).pushInt(3).pushFloat(1.0).arrStore().pop().pushNil().ret();
         },
         "error ArrStore: index out of range @",
         {"add", "f", "twice"}},
    });
}

// What compiled code cannot prove for a struct it was given stays with the
// interpreter: its layout is checked at every entry, and a use that would
// change it or let it go elsewhere keeps the function interpreted.
TEST(JitGivenStructs, LayoutChecksFailuresAndEscapes) {
    // f(s) does what the body says, after main gave it {x: 2.0, k: 3}.
    const auto given = [](std::function<void(FunctionBuilder&)> body, std::uint16_t locals = 1) {
        return [=](ProgramBuilder& b) {
            FunctionBuilder& main = b.function("main", 0, 1);
            structInto(main, 0, {{"x", 2.0}, {"k", std::int64_t{3}}});
            main.loadLocal(0).call("f").ret();
            FunctionBuilder& f = b.function("f", 1, locals);
            f.loadLocal(0);
            body(f);
        };
    };
    checkJitCases<GivenArrayCase>({
        {"a later call after a field was added runs interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             bumpable(main, 0, 1.0, 0);
             // bump's first call leaves x = 2.5 and k = 1. Adding a field afterwards changes the
             // layout although x, k, on and tag are still there, so the second call is interpreted
             // and gives x = 5.5 and k = 2.
             main.loadLocal(0).call("bump").pop().loadLocal(0).pushInt(1).setField("extra").pop();
             main.loadLocal(0).call("bump").pop();
             printFields(main, 0, {"x", "k"}).pushNil().ret();
             addBump(b);
         },
         "value 0 nil",
         {"bump"},
         "5.5\n2\n"},
        {"a later call after a field changed kind runs interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             bumpable(main, 0, 1.0, 0);
             // Storing an Int in x keeps the fields' names and order but not their kinds. The
             // interpreted second call computes 4 * 2.0 + 0.5 = 8.5 and makes x a Float again.
             main.loadLocal(0).call("bump").pop().loadLocal(0).pushInt(4).setField("x").pop();
             main.loadLocal(0).call("bump").pop();
             printFields(main, 0, {"x", "k"}).pushNil().ret();
             addBump(b);
         },
         "value 0 nil",
         {"bump"},
         "8.5\n2\n"},
        {"a callee compiled for one layout is not handed another by a compiled caller",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             bumpable(main, 0, 1.0, 0);
             // bump's fields and more, which move some of bump's in the block.
             main.newStruct("P").pushInt(10).setField("k").pushNil().setField("tag").pushFloat(0.0).setField("x");
             main.pushBool(false).setField("on").pushInt(7).setField("a").pushInt(8).setField("b");
             main.pushInt(9).setField("c").storeLocal(1);
             // f passes bump a struct whose fields start with k, tag, x and on. Reading it by the
             // positions of the first layout would mix up the fields, so f is not compiled and
             // bump is interpreted for it: x = 0.5, k = 11, on = true, and tag stays nil.
             main.loadLocal(0).call("bump").pop().loadLocal(1).call("f").pop();
             printFields(main, 1, {"x", "k", "on", "tag"}).pushNil().ret();
             addBump(b);
             b.function("f", 1, 1).loadLocal(0).call("bump").ret();
         },
         "value 0 nil",
         {"bump"},
         "0.5\n11\ntrue\nnil\n"},
        {"a field no struct has, two compiled calls deep",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             structInto(main, 0, {{"x", 2.0}});
             // g and h are both called from main first, so they have code when f is entered. h is
             // called with 0 here, the branch that reads the existing field x.
             main.loadLocal(0).call("g").pop().loadLocal(0).pushInt(0).call("h").pop();
             main.loadLocal(0).call("f").ret();
             b.function("g", 1, 1).loadLocal(0).getField("x").pushFloat(1.0).add().ret();
             // g's result, 3.0, waits on the stack when h is called with 1 and reads y. h compiles
             // in spite of that read, since the error belongs to the moment the branch is taken;
             // it must then be reported from beneath f and main.
             b.function("f", 1, 1).loadLocal(0).call("g").loadLocal(0).pushInt(1).call("h").add().ret();
             // h(s, wrong) reads s.y where wrong is 1, else s.x.
             b.function("h", 2, 2)
                 .loadLocal(1)
                 .pushInt(0)
                 .eqInt()
                 .jumpIfTrue("right")
                 .loadLocal(0)
                 .getField("y")
                 .ret()
                 .label("right")
                 .loadLocal(0)
                 .getField("x")
                 .ret();
         },
         "error unknown struct field: y @",
         {"f", "g", "h"}},
        {"a field added: interpreted",
         given([](FunctionBuilder& f) { f.pushInt(1).setField("y").getField("y").ret(); }),
         "value 2 1",
         {}},
        {"a field set to another kind: interpreted",
         given([](FunctionBuilder& f) { f.pushFloat(1.0).setField("k").getField("k").ret(); }),
         "value 3 1",
         {}},
        {"held by a global and a dictionary while compiled code writes it",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             bumpable(main, 0, 1.0, 0);
             main.loadLocal(0).storeGlobal("g");
             main.callHost("core", "newDict", 0).storeLocal(1);
             main.loadLocal(1).pushString("k").loadLocal(0).callHost("core", "dictSet", 3).pop();
             main.loadLocal(0).call("bump").pop();
             main.loadGlobal("g").getField("x");
             // The dictionary's view supplies k and the global's view supplies x. After one bump
             // they are 1 and 2.5, so the sum 3.5 needs both holders to see the writes of the
             // compiled code.
             main.loadLocal(1).pushString("k").callHost("core", "dictGet", 2).getField("k").toFloat().add().ret();
             addBump(b);
         },
         "value 3 3.5",
         {"bump"}},
        {"stored into a global: interpreted",
         given([](FunctionBuilder& f) { f.storeGlobal("g").loadGlobal("g").getField("x").ret(); }),
         "value 3 2",
         {}},
        {"handed to a library call: interpreted",
         given([](FunctionBuilder& f) { f.callHostId(kDebugModule, kPrintId, 1).ret(); }),
         "value 0 nil",
         {},
         "<struct P>\n"},
        {"compared: interpreted", given([](FunctionBuilder& f) { f.pushNil().eq().ret(); }), "value 1 false", {}},
        {"its local given a String: interpreted",
         given(
             [](FunctionBuilder& f) { f.storeLocal(1).pushString("t").storeLocal(0).loadLocal(1).getField("k").ret(); },
             2),
         "value 2 3",
         {}},
        {"its local given a new struct: interpreted",
         given(
             [](FunctionBuilder& f) {
                 // The given struct is saved in local 1 before local 0 takes a new one. k read
                 // through local 1 is 3; an answer of 1 would mean that the new struct had been
                 // read in its place.
                 f.storeLocal(1).newStruct("Q").pushInt(1).setField("k").storeLocal(0).loadLocal(1).getField("k").ret();
             },
             2),
         "value 2 3",
         {}},
    });
}

// ---- arrays returned

// make(n): a new array of 0, 1, ..., n - 1.
void addMake(ProgramBuilder& b) {
    // Local 1 is the array and local 2 the counter. With n = 0 the loop is skipped and an empty
    // array is returned. Unlike an array that was given, one the function built itself may grow in
    // compiled code.
    FunctionBuilder& f = b.function("make", 1, 3);
    f.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(1).pushInt(0).storeLocal(2);
    f.label("loop").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("done");
    f.loadLocal(1).loadLocal(2).callHostId(kCoreModule, kArrayPushId, 2).pop();
    increment(f, 2).jump("loop").label("done").loadLocal(1).ret();
}

// same(a, x): a[0] = x; returns a itself.
void addSame(ProgramBuilder& b) {
    // It both writes and returns its parameter, so a caller can tell from either reference whether
    // it holds the same array. The array needs at least one element.
    b.function("same", 2, 2).loadLocal(0).pushInt(0).loadLocal(1).arrStore().pop().loadLocal(0).ret();
}

// The machine or a compiled caller receives the very array the callee's
// local held: a new one, or the one it was given.
TEST(JitReturnedArrays, TheCallerReceivesTheInterpretersObject) {
    checkJitCases<GivenArrayCase>({
        {"built and returned to the machine, then grown there",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             main.pushInt(3).call("make").storeLocal(0);
             // The array is pushed onto after it came back, so it has to be a complete array
             // object that the machine can grow. The prints show 0, 1, 2 and the new 9, and the
             // count is 4.
             main.loadLocal(0).pushInt(9).callHostId(kCoreModule, kArrayPushId, 2).pop();
             printElements(main, 0, 4).loadLocal(0).callHost("core", "arrayCount", 1).ret();
             addMake(b);
         },
         "value 2 4",
         {"make"},
         "0\n1\n2\n9\n"},
        {"a given array returned is the caller's own",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             arrayInto(main, 0, {1.5, 2.5});
             main.loadLocal(0).pushFloat(-1.0).call("same").storeLocal(1);
             // The write goes through the returned reference in local 1, the prints read through
             // the original in local 0. Seeing -1 and 7 there shows that same gave back the array
             // itself and not a copy.
             main.loadLocal(1).pushInt(1).pushFloat(7.0).arrStore().pop();
             printElements(main, 0, 2).loadLocal(0).loadLocal(1).eq().ret();
             addSame(b);
         },
         "value 1 true",
         {"same"},
         "-1\n7\n"},
        {"a compiled caller receives arrays in a loop, each replacing the last",
         [](ProgramBuilder& b) {
             // The early call of make gives it code before f, whose body depends on what make
             // returns.
             b.function("main", 0, 0).pushInt(5).call("make").pop().pushInt(4).call("f").ret();
             addMake(b);
             // f(n): the sum over i < n of make(i)[i - 1] for i >= 1.
             FunctionBuilder& f = b.function("f", 1, 4);
             // Local 1 holds the current array, local 2 the sum and local 3 the counter i. i
             // starts at 1 and the test is "at most n", so each make(i) has an element i - 1. For
             // n = 4 the sum is 0 + 1 + 2 + 3 = 6.
             f.pushInt(0).storeLocal(2).pushInt(1).storeLocal(3);
             f.label("loop").loadLocal(3).loadLocal(0).leInt().jumpIfFalse("done");
             // Each round overwrites the array of the round before, so the old one has to be let
             // go while the loop runs.
             f.loadLocal(3).call("make").storeLocal(1);
             f.loadLocal(2).loadLocal(1).loadLocal(3).pushInt(1).subInt().arrLoad().addInt().storeLocal(2);
             increment(f, 3).jump("loop").label("done").loadLocal(2).ret();
         },
         "value 2 6",
         {"f", "make"}},
        {"a compiled caller gets its own array back and writes through either",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {1.0, 2.0});
             main.loadLocal(0).pushFloat(0.5).call("same").pop();
             main.loadLocal(0).call("g").callHostId(kDebugModule, kPrintId, 1).pop();
             printElements(main, 0, 2).pushNil().ret();
             addSame(b);
             // g(a): b = same(a, 3.0); b[1] = 4.0; a[0] + a[1]
             FunctionBuilder& g = b.function("g", 1, 2);
             // Local 1 receives the array that parameter 0 already names. The write of 4.0 goes
             // through local 1 and the final reads through local 0, giving 3.0 + 4.0 = 7; main
             // then finds 3 and 4 in its own array.
             g.loadLocal(0).pushFloat(3.0).call("same").storeLocal(1);
             g.loadLocal(1).pushInt(1).pushFloat(4.0).arrStore().pop();
             g.loadLocal(0).pushInt(0).arrLoad().loadLocal(0).pushInt(1).arrLoad().add().ret();
         },
         "value 0 nil",
         {"g", "same"},
         "7\n3\n4\n"},
        {"kept by a global and a dictionary after the compiled caller returns",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             main.pushInt(2).call("make").pop().call("h").storeGlobal("g");
             main.callHost("core", "newDict", 0).storeLocal(0);
             main.loadLocal(0).pushString("k").loadGlobal("g").callHost("core", "dictSet", 3).pop();
             // With the global cleared, the dictionary is the only holder left. If h had returned
             // the array without a proper share in it, the read of index 2 would no longer find
             // the array.
             main.pushNil().storeGlobal("g");
             main.loadLocal(0).pushString("k").callHost("core", "dictGet", 2).pushInt(2).arrLoad().ret();
             addMake(b);
             // h(): the array make(3) gave it, on to the machine.
             b.function("h", 0, 1).pushInt(3).call("make").storeLocal(0).loadLocal(0).ret();
         },
         "value 2 2",
         {"h", "make"}},
        {"the callee fails after building its array",
         [](ProgramBuilder& b) {
             // bad(4) succeeds, since a[3] exists, and gives the functions code. f(1) then calls
             // bad(2), whose array has two elements: a[1] is read, and a[3] fails while the new
             // array is held only by bad's local.
             b.function("main", 0, 0).pushInt(4).call("bad").pop().pushInt(1).call("f").ret();
             // bad(n): a = make(n); a[n - 1] + a[3], past the end below 4.
             FunctionBuilder& bad = b.function("bad", 1, 2);
             bad.loadLocal(0).call("make").storeLocal(1).loadLocal(1).loadLocal(0).pushInt(1).subInt().arrLoad();
             bad.loadLocal(1).pushInt(3).arrLoad().addInt().ret();
             addMake(b);
             b.function("f", 1, 1).loadLocal(0).pushInt(1).addInt().call("bad").ret();
         },
         "error ArrLoad: index out of range @",
         {"bad", "f", "make"}},
    });
}

// In each case the callee can be compiled or the single function returns more than one thing, but
// the way the result is used leaves its kind or its holder unclear. The answers come from the
// interpreter and the compiled lists show where the line lies.
TEST(JitReturnedArrays, WhatCannotBeProvedStaysInterpreted) {
    checkJitCases<GivenArrayCase>({
        {"a result of Floats stored where an array of Ints was built",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {1.5});
             main.loadLocal(0).pushFloat(2.0).call("same").pop().loadLocal(0).call("g").ret();
             addSame(b);
             FunctionBuilder& g = b.function("g", 1, 2);
             // Local 1 holds first an array g built itself and then the Float array that same
             // returns. g reads a[0] from it only after the second store, which gives 0.25; same
             // was compiled by main's earlier call.
             g.callHostId(kCoreModule, kNewArrayId, 0).storeLocal(1);
             g.loadLocal(0).pushFloat(0.25).call("same").storeLocal(1).loadLocal(1).pushInt(0).arrLoad().ret();
         },
         "value 3 0.25",
         {"same"}},
        {"arrays of Ints and of Floats returned on two paths",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {1.5});
             main.loadLocal(0).pushInt(0).call("pick").pushInt(0).arrLoad().ret();
             // pick(a, n): n == 0 ? a : a new empty array
             FunctionBuilder& f = b.function("pick", 2, 3);
             // Only the path for n == 0 runs here and returns the given array. The other path is
             // never taken, but the function as a whole has two different results, so it is not
             // compiled even for this call.
             f.loadLocal(1).pushInt(0).eqInt().jumpIfFalse("other").loadLocal(0).ret();
             f.label("other").callHostId(kCoreModule, kNewArrayId, 0).storeLocal(2).loadLocal(2).ret();
         },
         "value 3 1.5",
         {}},
        {"a result used other than stored into a local",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(2).call("make").pop().call("f").ret();
             addMake(b);
             // The returned array is indexed straight from the stack and no local ever holds it.
             // That alone keeps f interpreted, while make, called first from main, has its code.
             b.function("f", 0, 0).pushInt(3).call("make").pushInt(2).arrLoad().ret();
         },
         "value 2 2",
         {"make"}},
    });
}

// mk(n): {x: n * 0.5, k: n, on: true}, or {x: 0.0, k: 0, on: false}
// with its field set later where n is 0.
void addMk(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("mk", 1, 2);
    // x and k get their kinds here, Float and Int, before the paths split; on is added on both
    // paths afterwards. Each Return thus leaves the same three fields with the same kinds, which a
    // caller can rely on. mk(3) is {1.5, 3, true}.
    f.newStruct("P").pushFloat(0.0).setField("x").pushInt(0).setField("k").storeLocal(1);
    f.loadLocal(0).pushInt(0).eqInt().jumpIfTrue("zero");
    f.loadLocal(1).loadLocal(0).toFloat().pushFloat(0.5).mul().setField("x").pop();
    f.loadLocal(1).loadLocal(0).setField("k").pushBool(true).setField("on").pop().loadLocal(1).ret();
    f.label("zero").loadLocal(1).pushBool(false).setField("on").pop().loadLocal(1).ret();
}

// held(n): s = mk(n); s.x = s.x + 1.0; s.k = 7; s
void addHeld(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("held", 1, 2);
    // The result must pass through a local before its fields are used. held(3) then turns x = 1.5
    // into 2.5 and overwrites k = 3 with 7.
    f.loadLocal(0).call("mk").storeLocal(1);
    f.loadLocal(1).loadLocal(1).getField("x").pushFloat(1.0).add().setField("x").pop();
    f.loadLocal(1).pushInt(7).setField("k").pop().loadLocal(1).ret();
}

// pass(a): a[0].k = a[0].k + 1; a itself
void addPass(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("pass", 1, 1);
    // a[0] is fetched twice, once as the target of the write and once to read k. The array must
    // not be empty, and each call adds 1, so the k a case expects tells how often pass has run.
    f.loadLocal(0).pushInt(0).arrLoad().loadLocal(0).pushInt(0).arrLoad().getField("k").pushInt(1).addInt();
    f.setField("k").pop().loadLocal(0).ret();
}

// Local `local` of fn becomes the array of step's structs that
// StructsOfAnArrayByFieldPosition uses.
FunctionBuilder& stepArray(FunctionBuilder& fn, std::uint32_t local) {
    // The array gets its local first, since pushStruct loads it from there. The field order x, v,
    // k is the one that step is compiled for.
    arrayInto(fn, local, {});
    pushStruct(fn, local, {{"x", 3.0}, {"v", 0.25}, {"k", std::int64_t{7}}});
    return pushStruct(fn, local, {{"x", -1.0}, {"v", 2.0}, {"k", std::int64_t{-1}}});
}

// An array of structs goes back to the machine or into a compiled caller's
// local, and on to compiled callees whose structs have the same shape.
TEST(JitReturnedArrays, ArraysOfStructsReturnedAndHandedOn) {
    checkJitCases<GivenArrayCase>({
        {"returned to the machine",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             stepArray(main, 0).loadLocal(0).call("pass").storeLocal(1);
             // The write through the returned array in local 1 shows in the prints through local
             // 0: the second x is 0.5. pass has raised the first k from 7 to 8, which main
             // returns.
             main.loadLocal(1).pushInt(1).arrLoad().pushFloat(0.5).setField("x").pop();
             printField(main, 0, 2, "x").loadLocal(0).pushInt(0).arrLoad().getField("k").ret();
             addPass(b);
         },
         "value 2 8",
         {"pass"},
         "3\n0.5\n"},
        {"handed on by a compiled caller to a callee of the same shape",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             stepArray(main, 0).loadLocal(0).call("run").pop();
             printField(main, 0, 2, "x");
             // The first call of run gives the printed values, the same as two direct steps. The
             // second call steps twice more, so a[1].k goes from 1 to 3 and becomes the result.
             printField(main, 0, 2, "k").loadLocal(0).call("run").ret();
             addStep(b);
             // run(a): step(a, 2) twice; a[1].k
             FunctionBuilder& run = b.function("run", 1, 1);
             // step has not run before run is first entered, so both get their code in the course
             // of main's calls. run hands on its own parameter with a constant count.
             run.loadLocal(0).pushInt(2).call("step").pop().loadLocal(0).pushInt(2).call("step").pop();
             run.loadLocal(0).pushInt(1).arrLoad().getField("k").ret();
         },
         "value 2 3",
         {"run", "step"},
         "1.125\n2.75\n9\n1\n"},
        {"received by a compiled caller, the very array, read and written by field position",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             stepArray(main, 0).loadLocal(0).call("g").callHostId(kDebugModule, kPrintId, 1).pop();
             printField(main, 0, 2, "x").pushNil().ret();
             addPass(b);
             // g(a): c = pass(a); c[1].x = 0.5; c[0].k + a[0].k
             FunctionBuilder& g = b.function("g", 1, 2);
             g.loadLocal(0)
                 .call("pass")
                 .storeLocal(1)
                 .loadLocal(1)
                 .pushInt(1)
                 .arrLoad()
                 .pushFloat(0.5)
                 .setField("x")
                 .pop();
             // Both reads reach the same struct, once through the returned array and once through
             // the parameter. pass made k equal to 8, so the sum is 16; a copy anywhere would show
             // as 15.
             g.loadLocal(1).pushInt(0).arrLoad().getField("k").loadLocal(0).pushInt(0).arrLoad().getField("k").addInt();
             g.ret();
         },
         "value 0 nil",
         {"g", "pass"},
         "16\n3\n0.5\n"},
        {"a loop replacing the array it received",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             stepArray(main, 0).loadLocal(0).pushInt(3).call("h").ret();
             addPass(b);
             // h(a, n): the sum of pass(a)[0].k over n rounds
             FunctionBuilder& h = b.function("h", 2, 5);
             h.pushInt(0).storeLocal(3).pushInt(0).storeLocal(4);
             h.label("loop").loadLocal(4).loadLocal(1).ltInt().jumpIfFalse("done");
             // pass returns the same array in each round, so local 2 is overwritten with the array
             // it already holds. The shares have to balance: the array must stay alive although
             // the local gives up the old one every time. k is 8, 9 and 10 over three rounds,
             // together 27.
             h.loadLocal(0).call("pass").storeLocal(2);
             h.loadLocal(3).loadLocal(2).pushInt(0).arrLoad().getField("k").addInt().storeLocal(3);
             increment(h, 4).jump("loop").label("done").loadLocal(3).ret();
         },
         "value 2 27",
         {"h", "pass"}},
        {"kept by a global and a dictionary after the compiled caller returns it",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             // main clears its own local once the global holds the result, and later the global
             // once the dictionary does. At the read only the dictionary holds the array, whose
             // first k is 8 after one pass.
             stepArray(main, 0).loadLocal(0).call("g").storeGlobal("g").pushNil().storeLocal(0);
             main.callHost("core", "newDict", 0).storeLocal(1);
             main.loadLocal(1).pushString("k").loadGlobal("g").callHost("core", "dictSet", 3).pop();
             main.pushNil().storeGlobal("g");
             main.loadLocal(1).pushString("k").callHost("core", "dictGet", 2).pushInt(0).arrLoad().getField("k").ret();
             addPass(b);
             b.function("g", 1, 2).loadLocal(0).call("pass").storeLocal(1).loadLocal(1).ret();
         },
         "value 2 8",
         {"g", "pass"}},
        {"a failure in the callee it was handed to, two compiled calls deep",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // The first call, with n = 1, succeeds. The second asks for three structs of an array
             // of two, so step changes both and fails at index 2, with run and main above it on
             // the call stack.
             stepArray(main, 0).loadLocal(0).pushInt(1).call("run").pop().loadLocal(0).pushInt(3).call("run").ret();
             addStep(b);
             b.function("run", 2, 2).loadLocal(0).loadLocal(1).call("step").ret();
         },
         "error ArrLoad: index out of range @",
         {"run", "step"}},
        {"handed to a callee whose structs have another shape: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             stepArray(main, 0).loadLocal(0).pushInt(1).call("step").pop();
             arrayInto(main, 1, {});
             // The names and their order match step's structs, but x is an Int here. run is
             // therefore not compiled against step's code, and the interpreter computes 4 * 0.5 +
             // 0.5 = 2.5 and k = 2.
             pushStruct(main, 1, {{"x", std::int64_t{4}}, {"v", 0.5}, {"k", std::int64_t{1}}});
             main.loadLocal(1).call("run").pop();
             printField(main, 1, 1, "x");
             printField(main, 1, 1, "k").pushNil().ret();
             addStep(b);
             b.function("run", 1, 1).loadLocal(0).pushInt(1).call("step").ret();
         },
         "value 0 nil",
         {"step"},
         "2.5\n2\n"},
        {"received while a struct of the array it replaces is held: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             stepArray(main, 0).loadLocal(0).pushInt(2).call("h").ret();
             addPass(b);
             // h(a, n): t = pass(a)[0] in each of n rounds; t.k
             FunctionBuilder& h = b.function("h", 2, 5);
             // Local 3 holds a struct taken from the array before the loop and again in each
             // round. It is still held when the next result replaces the array in local 2, so h is
             // left to the interpreter. After two rounds k is 9.
             h.pushInt(0).storeLocal(4).loadLocal(0).pushInt(0).arrLoad().storeLocal(3);
             h.label("loop").loadLocal(4).loadLocal(1).ltInt().jumpIfFalse("done");
             h.loadLocal(0).call("pass").storeLocal(2).loadLocal(2).pushInt(0).arrLoad().storeLocal(3);
             increment(h, 4).jump("loop").label("done").loadLocal(3).getField("k").ret();
         },
         "value 2 9",
         {"pass"}},
        {"stored into a parameter's local: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             stepArray(main, 0).loadLocal(0).call("pass").pop().loadLocal(0).call("g").ret();
             addPass(b);
             // g stores the result over its own parameter, which then no longer stands for what
             // the caller gave. main's direct call has already compiled pass and raised k to 8, so
             // g returns 9.
             b.function("g", 1, 1)
                 .loadLocal(0)
                 .call("pass")
                 .storeLocal(0)
                 .loadLocal(0)
                 .pushInt(0)
                 .arrLoad()
                 .getField("k")
                 .ret();
         },
         "value 2 9",
         {"pass"}},
    });
}

// A struct the function built goes back to the machine, the very object.
TEST(JitReturnedStructs, BuiltStructsGoBackToTheMachine) {
    checkJitCases<GivenArrayCase>({
        {"built, returned and kept by the machine",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             // mk runs through both of its Returns, so each path has to hand over a finished
             // struct. The comparison at the end is false because the two calls built two objects.
             main.pushInt(3).call("mk").storeLocal(0).pushInt(0).call("mk").storeLocal(1);
             printFields(main, 0, {"x", "k", "on"});
             printFields(main, 1, {"x", "k", "on"}).loadLocal(0).loadLocal(1).eq().ret();
             addMk(b);
         },
         "value 1 false",
         {"mk"},
         "1.5\n3\ntrue\n0\n0\nfalse\n"},
        {"a failure after the struct was built",
         [](ProgramBuilder& b) {
             // The first call divides by 1 and gives the function its code. The second divides 10
             // by 0 after the struct has been built and stored, so the struct has to be let go on
             // the way out through the error.
             b.function("main", 0, 0).pushInt(1).call("mk").pop().pushInt(0).call("mk").ret();
             FunctionBuilder& f = b.function("mk", 1, 2);
             f.newStruct("P").pushInt(1).setField("k").storeLocal(1);
             f.pushInt(10).loadLocal(0).div().pop().loadLocal(1).ret();
         },
         "error ",
         {"mk"}},
    });
}

// A compiled caller holds the struct a compiled callee returned in a local,
// as one it built: the fields every Return of the callee leaves, read and
// written in place, and the object itself handed on by its own Return.
TEST(JitReturnedStructs, ACompiledCallerHoldsTheVeryObject) {
    checkJitCases<GivenArrayCase>({
        {"read, written and handed back to the machine",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // mk builds {1.5, 3, true} for held, which changes x to 2.5 and k to 7 and passes on
             // the same struct. on is not touched by held, so its true shows that the rest of the
             // struct came through.
             main.pushInt(3).call("held").storeLocal(0);
             printFields(main, 0, {"x", "k", "on"}).loadLocal(0).getField("k").ret();
             addMk(b);
             addHeld(b);
         },
         "value 2 7",
         {"held", "mk"},
         "2.5\n7\ntrue\n"},
        {"two compiled callers deep, each writing through the object",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(2).call("g").ret();
             addMk(b);
             addHeld(b);
             // g(n): s = held(n); s.on = false; s.k + n, then s.on printed
             FunctionBuilder& g = b.function("g", 1, 2);
             // g writes a field that mk set, two calls down. The k that held left is 7, so g
             // returns 7 + 2 = 9 after printing the changed on.
             g.loadLocal(0).call("held").storeLocal(1).loadLocal(1).pushBool(false).setField("on").pop();
             g.loadLocal(1).getField("on").callHostId(kDebugModule, kPrintId, 1).pop();
             g.loadLocal(1).getField("k").loadLocal(0).addInt().ret();
         },
         "value 2 9",
         {"g", "held", "mk"},
         "false\n"},
        {"a loop replacing the struct it holds",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(5).call("sum").ret();
             addMk(b);
             // sum(n): the sum over i < n of mk(i).k + mk(i).x, each struct
             // replacing the one before; the last one's k printed after a write.
             FunctionBuilder& f = b.function("sum", 1, 4);
             // mk(0) fills local 1 before the loop, so the local holds a struct at the use after
             // the loop even if n is 0 and no round runs.
             f.pushFloat(0.0).storeLocal(2).pushInt(0).storeLocal(3).pushInt(0).call("mk").storeLocal(1);
             f.label("loop").loadLocal(3).loadLocal(0).ltInt().jumpIfFalse("done");
             f.loadLocal(3).call("mk").storeLocal(1);
             // Over i = 0 to 4 the k fields add up to 10 and the x fields, i * 0.5, to 5, so the
             // result is 15. k is converted because the sum is kept as a Float.
             f.loadLocal(2).loadLocal(1).getField("k").toFloat().add().loadLocal(1).getField("x").add().storeLocal(2);
             increment(f, 3).jump("loop").label("done");
             f.loadLocal(1).pushInt(-1).setField("k").getField("k").callHostId(kDebugModule, kPrintId, 1).pop();
             f.loadLocal(2).ret();
         },
         "value 3 15",
         {"mk", "sum"},
         "-1\n"},
        {"kept by a global and a dictionary after the compiled caller returns",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             main.pushInt(3).call("held").storeGlobal("g");
             main.callHost("core", "newDict", 0).storeLocal(0);
             main.loadLocal(0).pushString("k").loadGlobal("g").callHost("core", "dictSet", 3).pop();
             // Clearing the global leaves the dictionary as the only holder, so the x = 2.5 read
             // below comes from an object that has outlived the calls that built it.
             main.pushNil().storeGlobal("g");
             main.loadLocal(0).pushString("k").callHost("core", "dictGet", 2).getField("x").ret();
             addMk(b);
             addHeld(b);
         },
         "value 3 2.5",
         {"held", "mk"}},
        {"fields set on some paths only, the others read",
         [](ProgramBuilder& b) {
             // -2 takes the path without t and 2 the path with it. f reads only k, which is set on
             // both, so it can be compiled; the results cancel to 0.
             b.function("main", 0, 0).pushInt(-2).call("f").pushInt(2).call("f").addInt().ret();
             // part(n): {k: n}, with t: true where n > 0
             FunctionBuilder& part = b.function("part", 1, 2);
             part.newStruct("Q").pushInt(0).setField("k").storeLocal(1).loadLocal(1).loadLocal(0).setField("k").pop();
             part.loadLocal(0).pushInt(0).gtInt().jumpIfFalse("out");
             part.loadLocal(1).pushBool(true).setField("t").pop().label("out").loadLocal(1).ret();
             b.function("f", 1, 2).loadLocal(0).call("part").storeLocal(1).loadLocal(1).getField("k").ret();
         },
         "value 2 0",
         {"f", "part"}},
    });
}

TEST(JitReturnedStructs, FailuresAndWhatTheCallerCannotProve) {
    checkJitCases<GivenArrayCase>({
        {"the callee fails after building its struct, two compiled calls deep",
         [](ProgramBuilder& b) {
             // g(1) succeeds and lets the chain g, f, bad compile. g(0) then fails at the bottom
             // of that chain, before either caller has received a struct.
             b.function("main", 0, 0).pushInt(1).call("g").pop().pushInt(0).call("g").ret();
             // bad(n): {k: 10 / n}
             FunctionBuilder& bad = b.function("bad", 1, 2);
             // k is given a first value so that the struct is stored complete before the division.
             // With n = 0 the division fails while s is in the local and also on the stack as the
             // target of setField.
             bad.newStruct("P").pushInt(1).setField("k").storeLocal(1);
             bad.loadLocal(1).pushInt(10).loadLocal(0).div().setField("k").pop().loadLocal(1).ret();
             b.function("f", 1, 2).loadLocal(0).call("bad").storeLocal(1).loadLocal(1).ret();
             b.function("g", 1, 2).loadLocal(0).call("f").storeLocal(1).loadLocal(1).getField("k").ret();
         },
         "error ",
         {"bad", "f", "g"}},
        {"a field no Return of the callee sets",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(1).call("f").ret();
             addMk(b);
             // No path of mk sets z, so the read is bound to fail and can be compiled as that
             // failure. It differs from a field that is set on some paths only, where the outcome
             // depends on the call.
             b.function("f", 1, 2).loadLocal(0).call("mk").storeLocal(1).loadLocal(1).getField("z").ret();
         },
         "error unknown struct field: z @",
         {"f", "mk"}},
        {"a field only some Returns set, read by the caller",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(1).call("f").pop().pushInt(0).call("f").ret();
             // part(n): {k: 0}, with t: true where n > 0, each path its own Return
             FunctionBuilder& part = b.function("part", 1, 2);
             // The two Returns of part leave different sets of fields: {k, t} for n above 0 and
             // {k} otherwise. f(1) reads true, f(0) fails. The caller cannot tell the two apart
             // ahead of the call, so f stays interpreted.
             part.newStruct("Q").pushInt(0).setField("k").storeLocal(1);
             part.loadLocal(0).pushInt(0).gtInt().jumpIfFalse("out");
             part.loadLocal(1).pushBool(true).setField("t").pop().loadLocal(1).ret();
             part.label("out").loadLocal(1).ret();
             b.function("f", 1, 2).loadLocal(0).call("part").storeLocal(1).loadLocal(1).getField("t").ret();
         },
         "error unknown struct field: t @",
         {"part"}},
        {"the result used other than stored into a local",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(2).call("f").ret();
             addMk(b);
             b.function("f", 1, 1).loadLocal(0).call("mk").getField("k").ret();
         },
         "value 2 2",
         {"mk"}},
        {"the struct the local held still on the stack when the result replaces it",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(1).call("f").ret();
             addMk(b);
             FunctionBuilder& f = b.function("f", 1, 2);
             // The first struct is loaded onto the stack and stays there while the second replaces
             // it in local 1. The read beneath must still reach the first one: 1 + 2 = 3.
             f.loadLocal(0).call("mk").storeLocal(1).loadLocal(1).pushInt(2).call("mk").storeLocal(1);
             f.getField("k").loadLocal(1).getField("k").addInt().ret();
         },
         "value 2 3",
         {"mk"}},
        {"stored into a global",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(2).call("f").pop().loadGlobal("g").getField("k").ret();
             addMk(b);
             // The struct leaves f through a global, so f is not compiled although its call of mk
             // could be. main reads k = 2 through that global after f has returned.
             b.function("f", 1, 2).loadLocal(0).call("mk").storeLocal(1).loadLocal(1).storeGlobal("g").pushNil().ret();
         },
         "value 2 2",
         {"mk"}},
        {"put into a dictionary",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0)
                 .pushInt(2)
                 .call("f")
                 .pushString("s")
                 .callHost("core", "dictGet", 2)
                 .getField("x")
                 .ret();
             addMk(b);
             FunctionBuilder& f = b.function("f", 1, 3);
             // f receives the struct in local 1 and puts it into a dictionary it returns. Only
             // that dictionary keeps the struct alive for main, which reads x = 2 * 0.5 = 1.
             f.loadLocal(0).call("mk").storeLocal(1).callHost("core", "newDict", 0).storeLocal(2);
             f.loadLocal(2).pushString("s").loadLocal(1).callHost("core", "dictSet", 3).pop().loadLocal(2).ret();
         },
         "value 3 1",
         {"mk"}},
        {"handed to the library",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(2).call("f").ret();
             addMk(b);
             FunctionBuilder& f = b.function("f", 1, 2);
             f.loadLocal(0).call("mk").storeLocal(1).loadLocal(1).callHostId(kDebugModule, kPrintId, 1).ret();
         },
         "value 0 nil",
         {"mk"},
         "<struct P>\n"},
        {"handed to a compiled function that reads its structs by field position",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             bumpable(main, 0, 1.0, 0);
             // bump is compiled for structs with the fields x, k, on and tag. The struct from mk
             // has no tag, so f cannot pass it to that code; the interpreted bump raises k from 2
             // to 3.
             main.loadLocal(0).call("bump").pop().pushInt(2).call("f").ret();
             addMk(b);
             addBump(b);
             b.function("f", 1, 2).loadLocal(0).call("mk").storeLocal(1).loadLocal(1).call("bump").ret();
         },
         "value 2 3",
         {"bump", "mk"}},
        {"a function calling itself for its struct",
         [](ProgramBuilder& b) {
             b.function("main", 0, 1).pushInt(3).call("rec").storeLocal(0).loadLocal(0).getField("k").ret();
             // rec(n): n == 0 ? {k: 0} : (s = rec(n - 1); s.k = s.k + n; s)
             FunctionBuilder& f = b.function("rec", 1, 2);
             // What rec returns depends on what rec returns, so its result is not known when it
             // would be compiled, and it stays interpreted. The recursion ends at 0 and adds n on
             // the way back: 0 + 1 + 2 + 3 = 6.
             f.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more");
             f.newStruct("P").pushInt(0).setField("k").storeLocal(1).loadLocal(1).ret();
             f.label("more").loadLocal(0).pushInt(1).subInt().call("rec").storeLocal(1);
             f.loadLocal(1).loadLocal(1).getField("k").loadLocal(0).addInt().setField("k").pop().loadLocal(1).ret();
         },
         "value 2 6",
         {}},
    });
}

// back(s): s.k = s.k + 1; s itself
void addBack(ProgramBuilder& b) {
    FunctionBuilder& f = b.function("back", 1, 1);
    // The struct is returned from the local it came in, which no instruction overwrites. Its
    // fields other than k do not matter to back, so structs of different layouts are passed to it
    // in different cases.
    f.loadLocal(0).loadLocal(0).getField("k").pushInt(1).addInt().setField("k").pop().loadLocal(0).ret();
}

// A struct parameter returned is the object the caller gave: the machine
// takes a share of it, a compiled caller holds again what it passed.
TEST(JitReturnedStructs, AStructParameterGoesBackAsTheVeryObject) {
    checkJitCases<GivenArrayCase>({
        {"to the machine, which writes through the result and reads through its own",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             bumpable(main, 0, 1.0, 4);
             // back raises k from 4 to 5, and main then writes 20 through the returned reference.
             // Reading 20 through local 0 shows that both locals name one object.
             main.loadLocal(0).call("back").storeLocal(1).loadLocal(1).pushInt(20).setField("k").pop();
             printFields(main, 0, {"k"}).loadLocal(0).loadLocal(1).eq().ret();
             addBack(b);
         },
         "value 1 true",
         {"back"},
         "20\n"},
        {"a compiled caller gets back the struct it passed and writes through it",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             bumpable(main, 0, 1.0, 4);
             main.loadLocal(0).call("g").callHostId(kDebugModule, kPrintId, 1).pop();
             printFields(main, 0, {"x", "k"}).pushNil().ret();
             addBack(b);
             // g(s): t = back(s); t.x = 9.5; s.x + t.k
             FunctionBuilder& g = b.function("g", 1, 2);
             // The write of x goes through t and the read through s, while k is read through t.
             // With one object this is 9.5 + 5 = 14.5; a separate copy would still have s.x = 1.0.
             g.loadLocal(0).call("back").storeLocal(1).loadLocal(1).pushFloat(9.5).setField("x").pop();
             g.loadLocal(0).getField("x").loadLocal(1).getField("k").toFloat().add().ret();
         },
         "value 0 nil",
         {"back", "g"},
         "14.5\n9.5\n5\n"},
        {"a struct of an array of structs, through a compiled callee and back",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {});
             pushStruct(main, 0, {{"x", 1.0}, {"k", std::int64_t{2}}});
             pushStruct(main, 0, {{"x", 3.0}, {"k", std::int64_t{7}}});
             // The call on a[0] compiles back before h is entered. h then uses the other struct,
             // so the values tell the two elements apart.
             main.loadLocal(0).pushInt(0).arrLoad().call("back").pop().loadLocal(0).call("h").ret();
             addBack(b);
             // h(a): t = back(a[1]); t.x = t.x + 1.0; a[1].x + t.k
             FunctionBuilder& h = b.function("h", 1, 2);
             // Local 1 holds a struct that also belongs to the array. k goes from 7 to 8 and x
             // from 3.0 to 4.0 through the local, and the last read of x goes through the array
             // again: 4 + 8 = 12.
             h.loadLocal(0).pushInt(1).arrLoad().call("back").storeLocal(1);
             h.loadLocal(1).loadLocal(1).getField("x").pushFloat(1.0).add().setField("x").pop();
             h.loadLocal(0).pushInt(1).arrLoad().getField("x").loadLocal(1).getField("k").toFloat().add().ret();
         },
         "value 3 12",
         {"back", "h"}},
        {"kept by a dictionary alone once the machine has it back",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             bumpable(main, 0, 1.0, 4);
             // The local is cleared after the global takes the result, and the global after the
             // dictionary does. k = 5 read at the end shows that the returned reference counted as
             // a holder of its own.
             main.loadLocal(0).call("back").storeGlobal("g").pushNil().storeLocal(0);
             main.callHost("core", "newDict", 0).storeLocal(1);
             main.loadLocal(1).pushString("k").loadGlobal("g").callHost("core", "dictSet", 3).pop();
             main.pushNil().storeGlobal("g");
             main.loadLocal(1).pushString("k").callHost("core", "dictGet", 2).getField("k").ret();
             addBack(b);
         },
         "value 2 5",
         {"back"}},
        {"a failure in the callee after its write, two compiled calls deep",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             bumpable(main, 0, 1.0, 4);
             main.loadLocal(0).pushInt(1).call("g").pop().loadLocal(0).pushInt(0).call("g").ret();
             // backBad(s, n): s.k = s.k + 1; 10 / n; s
             FunctionBuilder& bad = b.function("backBad", 2, 2);
             // The write of k comes before the division, so a call that fails has already changed
             // the caller's struct. Work done before an error is kept and not undone.
             bad.loadLocal(0).loadLocal(0).getField("k").pushInt(1).addInt().setField("k").pop();
             bad.pushInt(10).loadLocal(1).div().pop().loadLocal(0).ret();
             FunctionBuilder& g = b.function("g", 2, 3);
             g.loadLocal(0).loadLocal(1).call("backBad").storeLocal(2).loadLocal(2).getField("k").ret();
         },
         "error ",
         {"backBad", "g"}},
        {"its local replaced before the Return: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             bumpable(main, 0, 1.0, 4);
             bumpable(main, 1, 2.0, 8);
             main.loadLocal(0).loadLocal(1).call("f").getField("k").ret();
             // Parameter 0's local is overwritten with the other struct before it is returned, so
             // the local no longer stands for the first argument. The result is the second struct,
             // with k = 8.
             b.function("f", 2, 2).loadLocal(1).storeLocal(0).loadLocal(0).ret();
         },
         "value 2 8",
         {}},
        {"one of two struct parameters returned: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             bumpable(main, 0, 1.0, 4);
             bumpable(main, 1, 2.0, 8);
             main.loadLocal(0).loadLocal(1).pushInt(1).call("pick").getField("k").ret();
             FunctionBuilder& f = b.function("pick", 3, 3);
             // Which parameter comes back depends on the third argument. A caller could not know
             // which of its two structs it would be holding, so pick is not compiled.
             f.loadLocal(2).pushInt(0).eqInt().jumpIfFalse("second").loadLocal(0).ret();
             f.label("second").loadLocal(1).ret();
         },
         "value 2 8",
         {}},
        {"a struct of its array returned: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {});
             pushStruct(main, 0, {{"x", 1.5}});
             main.loadLocal(0).call("f").getField("x").ret();
             // The struct belongs to the array and is not a parameter itself. Returning it keeps f
             // interpreted, though reading its fields in place would not.
             b.function("f", 1, 1).loadLocal(0).pushInt(0).arrLoad().ret();
         },
         "value 3 1.5",
         {}},
    });
}

// ---- arrays held in globals

// main's first lines: global ga becomes a new array of these elements, which
// only the global holds.
FunctionBuilder& globalArray(FunctionBuilder& main, std::initializer_list<Element> elements) {
    // main's local 0 is used to build the array and then set to nil, so main needs at least one
    // local and the array has no other holder than the global. Code that reads it cannot count on
    // some local to keep it alive.
    return arrayInto(main, 0, elements).loadLocal(0).storeGlobal("ga").pushNil().storeLocal(0);
}

// An array a global holds is read and written by compiled code with the
// interpreter's checks; the machine enters the code only while the global
// holds an array of the kind it reads.
TEST(JitGlobalArrays, ReadAndWrittenWithTheInterpretersChecks) {
    checkJitCases<GivenArrayCase>({
        {"Ints read and written in a loop",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 2);
             globalArray(main, {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}});
             // The sum is put aside in local 1 so that local 0 can take the global's array for
             // printing.
             main.pushInt(3).call("sumG").storeLocal(1).loadGlobal("ga").storeLocal(0);
             printElements(main, 0, 3).loadLocal(1).ret();
             // sumG(n): the sum of ga[i] for i < n, each then set to i * 10
             FunctionBuilder& f = b.function("sumG", 1, 3);
             f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2);
             f.label("loop").loadLocal(2).loadLocal(0).ltInt().jumpIfFalse("done");
             f.loadLocal(1).loadGlobal("ga").loadLocal(2).arrLoad().addInt().storeLocal(1);
             // Element i is overwritten only after it was added to the sum, so the result is 1 + 2
             // + 3 = 6 while the array ends as 0, 10, 20. The global is loaded anew for the read
             // and for the write.
             f.loadGlobal("ga").loadLocal(2).loadLocal(2).pushInt(10).mulInt().arrStore().pop();
             increment(f, 2).jump("loop").label("done").loadLocal(1).ret();
         },
         "value 2 6",
         {"sumG"},
         "0\n10\n20\n"},
        {"Floats",
         [](ProgramBuilder& b) {
             globalArray(b.function("main", 0, 1), {0.5, 1.5}).call("f").ret();
             b.function("f", 0, 0)
                 .loadGlobal("ga")
                 .pushInt(0)
                 .arrLoad()
                 .loadGlobal("ga")
                 .pushInt(1)
                 .arrLoad()
                 .mul()
                 .ret();
         },
         "value 3 0.75",
         {"f"}},
        {"an index past the end, two compiled calls deep",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // at(0) reads the only element and gets its code. g takes no argument and passes 5,
             // so the range error arises inside at, beneath g.
             globalArray(main, {std::int64_t{4}}).pushInt(0).call("at").pop().call("g").ret();
             b.function("at", 1, 1).loadGlobal("ga").loadLocal(0).arrLoad().ret();
             b.function("g", 0, 0).pushInt(5).call("at").ret();
         },
         "error ArrLoad: index out of range @",
         {"at", "g"}},
        {"a later call after the global took an array of Floats runs interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             globalArray(main, {std::int64_t{1}, std::int64_t{2}});
             main.call("f").callHostId(kDebugModule, kPrintId, 1).pop();
             // f was compiled while ga held Ints and printed 3. The new array has another element
             // kind, so the next entry has to be refused even though f takes no arguments that
             // could be checked. The interpreter gives 1.5 + 2.25 = 3.75.
             arrayInto(main, 0, {1.5, 2.25}).loadLocal(0).storeGlobal("ga").call("f").ret();
             b.function("f", 0, 0)
                 .loadGlobal("ga")
                 .pushInt(0)
                 .arrLoad()
                 .loadGlobal("ga")
                 .pushInt(1)
                 .arrLoad()
                 .add()
                 .ret();
         },
         "value 3 3.75",
         {"f"},
         "3\n"},
        {"the global replaced while compiled code still reads its array",
         [](ProgramBuilder& b) {
             globalArray(b.function("main", 0, 1), {std::int64_t{7}, std::int64_t{8}}).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 0);
             // The array is loaded, then the global takes the Int 9, which removes the only other
             // holder. The read of index 1 must still find 8, and the second load must see the new
             // global: 8 + 9 = 17.
             f.loadGlobal("ga").pushInt(9).storeGlobal("ga").pushInt(1).arrLoad().loadGlobal("ga").addInt().ret();
         },
         "value 2 17",
         {"f"}},
        {"returned to the machine, the very array",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // The write goes through the array f returned and the read through the global.
             // Getting 5 shows that the machine received the global's own array.
             globalArray(main, {std::int64_t{1}}).call("f").pushInt(0).pushInt(5).arrStore().pop();
             main.loadGlobal("ga").pushInt(0).arrLoad().ret();
             b.function("f", 0, 0).loadGlobal("ga").ret();
         },
         "value 2 5",
         {"f"}},
        {"handed to a compiled function",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             // The direct call compiles first2 for Ints, so that f can pass it the array it loads
             // from the global.
             globalArray(main, {std::int64_t{2}, std::int64_t{3}}).loadGlobal("ga").call("first2").pop();
             main.call("f").ret();
             addFirstTwo(b);
             b.function("f", 0, 0).loadGlobal("ga").call("first2").ret();
         },
         "value 2 5",
         {"f", "first2"}},
        {"an array of two kinds: interpreted",
         [](ProgramBuilder& b) {
             globalArray(b.function("main", 0, 1), {std::int64_t{2}, 0.5}).call("f").ret();
             b.function("f", 0, 0).loadGlobal("ga").pushInt(1).arrLoad().ret();
         },
         "value 3 0.5",
         {}},
        {"grown: interpreted",
         [](ProgramBuilder& b) {
             globalArray(b.function("main", 0, 1), {std::int64_t{2}}).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 0);
             // Growing the array is allowed for one a function built itself, but not for one that
             // a global holds. The second load sees the new length, so index 1 gives 4.
             f.loadGlobal("ga").pushInt(4).callHostId(kCoreModule, kArrayPushId, 2).pop();
             f.loadGlobal("ga").pushInt(1).arrLoad().ret();
         },
         "value 2 4",
         {}},
        {"stored into a local: interpreted",
         [](ProgramBuilder& b) {
             globalArray(b.function("main", 0, 1), {std::int64_t{6}}).call("f").ret();
             // Once loaded from the global, the array is kept in a local and used from there. That
             // is enough to keep f interpreted, although it only reads.
             b.function("f", 0, 1).loadGlobal("ga").storeLocal(0).loadLocal(0).pushInt(0).arrLoad().ret();
         },
         "value 2 6",
         {}},
        {"a caller that stores another kind there before the reader runs: interpreted",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             globalArray(main, {std::int64_t{6}}).call("at0").pop().call("g").ret();
             b.function("at0", 0, 0).loadGlobal("ga").pushInt(0).arrLoad().ret();
             // g puts an Int where at0's code expects an array, and calls at0 at once. The kind
             // the global had when g was entered says nothing about the moment of the call, so g
             // is not compiled and the interpreted at0 reports the error.
             b.function("g", 0, 0).pushInt(1).storeGlobal("ga").call("at0").ret();
         },
         "error ",
         {"at0"}},
    });
}

// ---- callers compiled with their callees

// twiceAt(a, i) = a[i] * 2.0
void addTwiceAt(ProgramBuilder& b) {
    b.function("twiceAt", 2, 2).loadLocal(0).loadLocal(1).arrLoad().pushFloat(2.0).mul().ret();
}

TEST(JitCalleesFirst, ACallerCompilesOnceItsCalleeCan) {
    checkJitCases<GivenArrayCase>({
        {"a callee given the caller's own parameters compiles with it at the first Call",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {0.5, 4.0});
             // main calls g only once, and twiceAt has not run before. That both are listed shows
             // that they were compiled together at that one call. The result is 4.0 * 2.0 + 0.5 =
             // 8.5.
             main.loadLocal(0).pushInt(1).call("g").ret();
             addTwiceAt(b);
             b.function("g", 2, 2)
                 .loadLocal(0)
                 .loadLocal(1)
                 .call("twiceAt")
                 .loadLocal(0)
                 .pushInt(0)
                 .arrLoad()
                 .add()
                 .ret();
         },
         "value 3 8.5",
         {"g", "twiceAt"}},
        {"a callee given anything else: the caller compiles at a later Call, once the callee has",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 1);
             arrayInto(main, 0, {0.5, 4.0});
             main.loadLocal(0).call("g").loadLocal(0).call("g").add().ret();
             addTwiceAt(b);
             // The index is computed as 0 + 1 and not taken from a parameter, so its value is no
             // argument of g. g is called twice for this reason: the first call lets twiceAt get
             // its code, the second finds it ready. Each call gives 8, together 16.
             b.function("g", 1, 1).loadLocal(0).pushInt(0).pushInt(1).addInt().call("twiceAt").ret();
         },
         "value 3 16",
         {"g", "twiceAt"}},
    });
}

// A caller whose callee never gets code asks again only so often, then
// stays interpreted for good.
TEST(JitCalleesFirst, ACallerWaitsForItsCalleeOnlySoLong) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 1, 2);
    // g(a, 0) five times: its call of twiceAt never runs, and hands it nil,
    // which no callee is compiled for at a call site.
    main.pushInt(0).storeLocal(1).label("loop").loadLocal(1).pushInt(5).ltInt().jumpIfFalse("done");
    main.loadLocal(0).pushInt(0).call("g").pop();
    increment(main, 1).jump("loop").label("done").pushNil().ret();
    addTwiceAt(b);
    FunctionBuilder& g = b.function("g", 2, 2);
    // With 0 as the second argument the jump is taken and the call of twiceAt is never reached, so
    // twiceAt does not get code by running either. Each entry of g therefore finds its callee
    // still without any.
    g.loadLocal(1).pushInt(0).eqInt().jumpIfTrue("skip").pushNil().pushInt(1).pushInt(0).addInt();
    g.call("twiceAt").ret().label("skip").pushFloat(0.0).ret();
    const BytecodeProgram program = b.load();
    VirtualMachine vm;
    vm.enableJit(std::make_unique<JitBackendAsmJit>());
    (void)vm.callFunction(program, "main", {Value::fromArray(Bench::floatArray(2, 1.0))});
    using BrackwenScript::Script::VM::JitFate;
    // Functions are numbered in the order they were added: main is 0, twiceAt 1 and g 2. The
    // assertion below stops the test if that order changes, since the checks after it would look
    // at another function.
    const std::uint64_t gIndex = 2;
    ASSERT_EQ(program.functions[gIndex].name, "g");
    EXPECT_EQ(vm.jitCallCounts->fate(gIndex), JitFate::Interpreted);
    // The count has to stop at the limit exactly. The five calls in main must be enough to reach
    // it, so raising the limit may mean raising that number too.
    EXPECT_EQ(vm.jitCallCounts->at(gIndex).deferrals, BrackwenScript::Script::VM::kJitMaxDeferrals);
    EXPECT_FALSE(BrackwenScript::Script::VM::compiledCodeAvailable(*vm.jit->dispatchTable(), gIndex));
}

// The benchmark's spectral norm: every function compiles at its first Call
// and answers the interpreter's bits.
TEST(JitCalleesFirst, SpectralNormCompilesWholeAndMatchesTheInterpreter) {
    ProgramBuilder b;
    b.function("main", 4, 4).loadLocal(0).loadLocal(1).loadLocal(2).loadLocal(3).call("spectral").ret();
    Bench::addSpectralNorm(b);
    const BytecodeProgram program = b.load();
    constexpr std::size_t kN = 40;
    // A function and not a vector, so that each run gets arrays of its own. With shared arrays,
    // whatever the first run wrote would be the second run's input.
    const auto args = [] {
        return std::vector<Value>{Value::fromInt(kN), Value::fromArray(Bench::floatArray(kN, 1.0)),
                                  Value::fromArray(Bench::floatArray(kN, 0.0)),
                                  Value::fromArray(Bench::floatArray(kN, 0.0))};
    };
    const JitRun interpreted = runProgram(program, args(), false);
    const JitRun compiled = runProgram(program, args(), true);
    // The first 8 characters are the word, the digit 3 and the spaces, so this asks for a Float
    // result. Without it, two runs that failed in the same way could pass the next comparison.
    EXPECT_EQ(interpreted.outcome.substr(0, 8), "value 3 ");
    // The comparison uses the exact value and not the printed text, in which a small difference
    // might be rounded away.
    EXPECT_EQ(compiled.exactFloat, interpreted.exactFloat);
    EXPECT_EQ(sortedNames(compiled.compiled),
              (std::vector<std::string>{"a", "mulAtAv", "mulAtv", "mulAv", "spectral"}));
}

// A function without a loop is entered with few elements to check; one
// that loops (back or into itself) with any number.
TEST(JitGivenArrays, OnlyLoopingCodeIsEnteredWithManyElements) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 1, 1);
    // first2 runs before and after sumTo, so its second call meets code that already exists. With
    // elements of 0.5 each of the three terms is 1.0, whatever the array's length.
    main.loadLocal(0).call("first2").loadLocal(0).pushInt(1).call("sumTo").add();
    main.loadLocal(0).call("first2").add().ret();
    addFirstTwo(b);
    addSumTo(b);
    const BytecodeProgram program = b.load();
    // 2 is the least that works, since both callees read a[1]. The larger counts change nothing in
    // the result, because the other elements are never read.
    for (const std::size_t count : {std::size_t{2}, std::size_t{64}, std::size_t{65}, std::size_t{1000}}) {
        SCOPED_TRACE(count);
        auto floats = BrackwenScript::Script::Runtime::makeArrayObject();
        floats->values().assign(count, Value::fromFloat(0.5));
        // A new machine for each count, so that the functions compile again for the array at hand
        // and nothing is carried over from the round before.
        VirtualMachine vm;
        vm.enableJit(std::make_unique<JitBackendAsmJit>());
        EXPECT_EQ(vm.callFunction(program, "main", {Value::fromArray(floats)}).asFloat(), 3.0);
        const auto* table = vm.jit->dispatchTable();
        // An assertion, because the entries read below mean something only once both functions
        // have code. Index 1 is first2 and 2 is sumTo, by the order in which they were added.
        ASSERT_TRUE(BrackwenScript::Script::VM::compiledCodeAvailable(*table, 1) &&
                    BrackwenScript::Script::VM::compiledCodeAvailable(*table, 2));
        // first2 runs straight through and has the mark 0. sumTo has no backward jump, but it
        // calls itself, and that counts as looping.
        EXPECT_EQ(table->entries[1].loops, 0);
        EXPECT_EQ(table->entries[2].loops, 1);
    }
}

// The benchmark's n-body step, compiled, moves the bodies to exactly the
// interpreter's bits.
TEST(JitGivenArrays, NBodyAdvanceMatchesTheInterpreterBitForBit) {
    ProgramBuilder b;
    b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("advance").ret();
    Bench::addNBody(b);
    const BytecodeProgram program = b.load();
    // The run's flag is the index: 0 for interpreted, 1 for compiled.
    std::vector<std::uint64_t> bits[2];
    for (const bool jit : {false, true}) {
        // The bodies are changed in place and advance returns nil, so the results are read from
        // this array afterwards. It has to be made anew for each run, or the second would start
        // where the first ended.
        const Value bodies = Bench::makeBodies();
        const JitRun run =
            runProgram(program, {bodies, Value::fromArray(Bench::floatArray(10, 1.0)), Value::fromInt(2000)}, jit);
        EXPECT_EQ(run.outcome, "value 0 nil");
        if (jit) {
            EXPECT_TRUE(hasName(run.compiled, "advance"));
        }
        // Fields are collected in stored order, body by body, so the same position means the same
        // field in both runs. The bits are compared because == on doubles treats 0.0 and -0.0 as
        // equal and a NaN as unequal to itself.
        for (const Value& body : bodies.asArray()->values()) {
            for (const auto& field : body.asStruct()->fields)
                bits[jit].push_back(std::bit_cast<std::uint64_t>(field.second.asFloat()));
        }
    }
    // The count makes sure that values were collected at all: two empty lists would be equal as
    // well.
    EXPECT_EQ(bits[0].size(), 35u);
    EXPECT_EQ(bits[0], bits[1]);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitGivenArraysTests

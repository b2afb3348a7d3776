// Calls through function values with the JIT: a compiled function calls the
// function a local's value always is as a Call of it, and picks among Calls
// of the functions a value may be (a local's of several, one read from an
// array of them it builds) by the value's index at run time; a value of a
// function it does not know keeps it interpreted, and calls through values
// from the interpreter count towards and enter their callees' native code.
// Results, errors (text, offset, call stack) and depth limits are the
// interpreter's.

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitFunctionValuesTests {
namespace {

// sq(x) = x * x and twice(x) = x + x, compiled; never(x) = x, kept
// interpreted by a handler it drops at once; total(a) sums an Int array;
// isAb(t) = t == "ab"; down(n) = n == 0 ? 0 : 1 + down(n - 1).
void addCallees(ProgramBuilder& b) {
    b.function("sq", 1, 1).loadLocal(0).loadLocal(0).mulInt().ret();
    b.function("twice", 1, 1).loadLocal(0).loadLocal(0).addInt().ret();
    b.function("never", 1, 1).pushHandler("kept").popHandler().loadLocal(0).ret().label("kept").pop().pushNil().ret();
    FunctionBuilder& total = b.function("total", 1, 3);
    total.pushInt(0).storeLocal(2);
    loop(total, "sum", 1, 4, [&] { total.loadLocal(2).loadLocal(0).loadLocal(1).arrLoad().addInt().storeLocal(2); });
    total.loadLocal(2).ret();
    b.function("isAb", 1, 1).loadLocal(0).pushString("ab").eq().ret();
    FunctionBuilder& down = b.function("down", 1, 1);
    down.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
    down.label("more").pushInt(1).loadLocal(0).pushInt(1).subInt().call("down").addInt().ret();
}

// main() = f(n); f: locals 0 n, 1 i, 2 s, 3 and up the body's; s starts at
// 0, body runs for i below n and f returns s.
std::function<void(ProgramBuilder&)> summed(std::int64_t n, std::uint16_t locals,
                                            const std::function<void(FunctionBuilder&)>& before,
                                            const std::function<void(FunctionBuilder&)>& body) {
    return [=](ProgramBuilder& b) {
        b.function("main", 0, 0).pushInt(n).call("f").ret();
        FunctionBuilder& f = b.function("f", 1, locals);
        f.pushInt(0).storeLocal(2);
        before(f);
        loop(f, "round", 1, n, [&] { body(f); });
        f.loadLocal(2).ret();
        addCallees(b);
    };
}

// s = s + <what add pushes>
std::function<void(FunctionBuilder&)> addToSum(const std::function<void(FunctionBuilder&)>& add) {
    return [add](FunctionBuilder& f) {
        f.loadLocal(2);
        add(f);
        f.addInt().storeLocal(2);
    };
}

TEST(JitFunctionValues, CompiledCallersCallTheFunctionALocalHolds) {
    const auto nothing = [](FunctionBuilder&) {};
    checkJitCases<JitTableCase>({
        {"a compiled callee",
         summed(
             10, 4, [](FunctionBuilder& f) { f.makeFunction("sq").storeLocal(3); },
             addToSum([](FunctionBuilder& f) { f.loadLocal(3).loadLocal(1).callValue(1); })),
         "value 2 285",
         {"f", "sq"}},
        {"two locals of two functions, one made again in the loop",
         summed(
             10, 5, [](FunctionBuilder& f) { f.makeFunction("sq").storeLocal(3); }, addToSum([](FunctionBuilder& f) {
                 f.makeFunction("twice").storeLocal(4);
                 f.loadLocal(3).loadLocal(1).callValue(1).loadLocal(4).loadLocal(1).callValue(1).addInt();
             })),
         "value 2 375",
         {"f", "sq", "twice"}},
        {"the local rewritten between the value's load and its call",
         summed(
             10, 4, [](FunctionBuilder& f) { f.makeFunction("sq").storeLocal(3); }, addToSum([](FunctionBuilder& f) {
                 f.loadLocal(3).makeFunction("sq").storeLocal(3).loadLocal(1).callValue(1);
             })),
         "value 2 285",
         {"f", "sq"}},
        {"an array argument",
         summed(
             10, 5,
             [](FunctionBuilder& f) {
                 f.makeFunction("total").storeLocal(3);
                 core(f, "newArray", 0).storeLocal(4);
                 for (int i = 1; i <= 4; ++i) core(f.loadLocal(4).pushInt(i), "arrayPush", 2).pop();
             },
             addToSum([](FunctionBuilder& f) { f.loadLocal(3).loadLocal(4).callValue(1); })),
         "value 2 100",
         {"f", "total"}},
        {"a text argument",
         summed(
             6, 5,
             [](FunctionBuilder& f) {
                 f.makeFunction("isAb").storeLocal(3);
                 f.pushString("ab").storeLocal(4);
             },
             addToSum([](FunctionBuilder& f) {
                 f.loadLocal(3).loadLocal(4).callValue(1).jumpIfFalse("no").pushInt(2).jump("join");
                 f.label("no").pushInt(1).label("join");
             })),
         "value 2 12",
         {"f", "isAb"}},
        {"a struct's field as the argument",
         summed(
             3, 5,
             [](FunctionBuilder& f) {
                 f.makeFunction("sq").storeLocal(3);
                 f.newStruct("P").pushInt(4).setField("x").storeLocal(4);
             },
             addToSum([](FunctionBuilder& f) { f.loadLocal(3).loadLocal(4).getField("x").callValue(1); })),
         "value 2 48",
         {"f", "sq"}},
        {"a callee kept interpreted",
         summed(
             5, 4, [](FunctionBuilder& f) { f.makeFunction("never").storeLocal(3); },
             addToSum([](FunctionBuilder& f) { f.loadLocal(3).loadLocal(1).callValue(1); })),
         "value 2 10",
         {}},
        {"a local of two functions",
         summed(10, 4, nothing, addToSum([](FunctionBuilder& f) {
                    f.loadLocal(1).pushInt(2).mod().pushInt(0).eqInt().jumpIfFalse("odd");
                    f.makeFunction("sq").storeLocal(3).jump("call");
                    f.label("odd").makeFunction("twice").storeLocal(3);
                    f.label("call").loadLocal(3).loadLocal(1).callValue(1);
                })),
         "value 2 170",
         {"f", "sq", "twice"}},
        {"a value that is no function",
         summed(
             3, 4, [](FunctionBuilder& f) { f.pushInt(5).storeLocal(3); },
             addToSum([](FunctionBuilder& f) { f.loadLocal(3).loadLocal(1).label("fail").callValue(1); })),
         "error indirect call requires function value",
         {},
         0},
        {"another argument count",
         summed(
             3, 4, [](FunctionBuilder& f) { f.makeFunction("sq").storeLocal(3); },
             addToSum([](FunctionBuilder& f) { f.loadLocal(3).loadLocal(1).loadLocal(1).label("fail").callValue(2); })),
         "error indirect call arity mismatch",
         {},
         0},
        {"a function value kept on the stack and dropped",
         summed(
             4, 4, [](FunctionBuilder& f) { f.makeFunction("sq").storeLocal(3); },
             addToSum([](FunctionBuilder& f) { f.loadLocal(3).pop().loadLocal(3).loadLocal(1).callValue(1); })),
         "value 2 14",
         {"f", "sq"}},
        {"a short callee that calls through a value, called in a loop",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).pushInt(20).call("f").ret();
             FunctionBuilder& f = b.function("f", 1, 3);
             f.pushInt(0).storeLocal(2);
             loop(f, "round", 1, 20, [&] { f.loadLocal(2).loadLocal(1).call("viaValue").addInt().storeLocal(2); });
             f.loadLocal(2).ret();
             b.function("viaValue", 1, 2).makeFunction("sq").storeLocal(1).loadLocal(1).loadLocal(0).callValue(1).ret();
             addCallees(b);
         },
         "value 2 2470",
         {"f", "sq", "viaValue"}},
        {"a function value returned stays interpreted",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").pushInt(7).callValue(1).ret();
             b.function("f", 0, 1).makeFunction("sq").storeLocal(0).loadLocal(0).ret();
             addCallees(b);
         },
         "value 2 49",
         {"sq"}},
    });
}

// More callees of the values a local may hold: add2(a, b) = a + b;
// halfOf(x) = x / 2.0 and negOf(x) = -x as Floats; dropped(x) = nil;
// downBy2(n) = n == 0 ? 0 : 2 + downBy2(n - 1).
void addMoreCallees(ProgramBuilder& b) {
    b.function("add2", 2, 2).loadLocal(0).loadLocal(1).addInt().ret();
    b.function("halfOf", 1, 1).loadLocal(0).toFloat().pushFloat(0.5).mul().ret();
    b.function("negOf", 1, 1).pushFloat(0.0).loadLocal(0).toFloat().sub().ret();
    b.function("dropped", 1, 1).pushNil().ret();
    FunctionBuilder& down = b.function("downBy2", 1, 1);
    down.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
    down.label("more").pushInt(2).loadLocal(0).pushInt(1).subInt().call("downBy2").addInt().ret();
}

// Local 3 takes the value of names[i mod names.size()] (a MakeFunction for
// each, into the one local), then `call` calls it; the CallValue is
// labelled "fail".
std::function<void(FunctionBuilder&)> picked(std::vector<std::string> names,
                                             std::function<void(FunctionBuilder&)> call) {
    return [names = std::move(names), call = std::move(call)](FunctionBuilder& f) {
        const auto m = static_cast<std::int64_t>(names.size());
        for (std::int64_t k = 0; k + 1 < m; ++k) {
            const std::string other = "not" + std::to_string(k);
            f.loadLocal(1).pushInt(m).mod().pushInt(k).eqInt().jumpIfFalse(other);
            f.makeFunction(names[static_cast<std::size_t>(k)]).storeLocal(3).jump("chosen");
            f.label(other);
        }
        f.makeFunction(names.back()).storeLocal(3).label("chosen");
        call(f);
    };
}

// s = s + local 3 (i), the call labelled "fail".
void addCallOfI(FunctionBuilder& f) {
    f.loadLocal(2).loadLocal(3).loadLocal(1).label("fail").callValue(1).addInt().storeLocal(2);
}

std::function<void(ProgramBuilder&)> withMore(std::function<void(ProgramBuilder&)> build) {
    return [build = std::move(build)](ProgramBuilder& b) {
        build(b);
        addMoreCallees(b);
    };
}

// A local that may hold several functions' values: the compiled caller
// compares the value's index and makes that Call, whatever the functions
// (compiled, kept interpreted, of another argument count, of another
// result kind); a value of another count fails at the CallValue as the
// interpreter's does, and a function it cannot call keeps it interpreted.
TEST(JitFunctionValues, ALocalOfSeveralFunctionsPicksItsCallAtRunTime) {
    const auto nothing = [](FunctionBuilder&) {};
    const auto ofI = [](std::vector<std::string> names, std::int64_t n) {
        return withMore(summed(
            n, 4, [](FunctionBuilder&) {}, picked(std::move(names), addCallOfI)));
    };
    checkJitCases<JitTableCase>({
        {"three compiled functions in turn",
         ofI({"sq", "twice", "down"}, 9),
         "value 2 84",
         {"down", "f", "sq", "twice"}},
        {"one of them kept interpreted", ofI({"sq", "never"}, 6), "value 2 29", {"sq"}},
        {"one of another argument count, reached",
         ofI({"sq", "twice", "add2"}, 9),
         "error indirect call arity mismatch",
         {"f", "sq", "twice"},
         0},
        {"one of another argument count, never reached", ofI({"sq", "add2"}, 1), "value 2 0", {"f", "sq"}},
        {"only functions of another argument count", ofI({"add2"}, 2), "error indirect call arity mismatch", {}, 0},
        {"Float results",
         withMore(summed(8, 4, nothing,
                         picked({"halfOf", "negOf"},
                                [](FunctionBuilder& f) {
                                    f.loadLocal(2).loadLocal(3).loadLocal(1).callValue(1).pushFloat(4.0).mul().toInt();
                                    f.addInt().storeLocal(2);
                                }))),
         "value 2 -40",
         {"f", "halfOf", "negOf"}},
        {"Nil results",
         withMore(summed(4, 4, nothing,
                         picked({"dropped", "sq"},
                                [](FunctionBuilder& f) {
                                    f.loadLocal(3).loadLocal(1).callValue(1).pop();
                                    f.loadLocal(2).pushInt(1).addInt().storeLocal(2);
                                }))),
         "value 2 4",
         {"dropped", "sq"}},
        {"results of different kinds keep the caller interpreted",
         withMore(summed(
             4, 4, nothing,
             picked({"sq", "halfOf"}, [](FunctionBuilder& f) { f.loadLocal(3).loadLocal(1).callValue(1).pop(); }))),
         "value 2 0",
         {"halfOf", "sq"}},
        {"a Float argument, the functions compiled for Ints first",
         withMore([](ProgramBuilder& b) {
             b.function("main", 0, 0)
                 .pushInt(3)
                 .call("halfOf")
                 .pop()
                 .pushInt(3)
                 .call("negOf")
                 .pop()
                 .pushInt(4)
                 .call("f")
                 .ret();
             FunctionBuilder& f = b.function("f", 1, 4);
             f.pushInt(0).storeLocal(2);
             loop(f, "round", 1, 4, [&] {
                 picked({"halfOf", "negOf"}, [](FunctionBuilder& g) {
                     g.loadLocal(2).loadLocal(3).loadLocal(1).toFloat().callValue(1).toInt().addInt().storeLocal(2);
                 })(f);
             });
             f.loadLocal(2).ret();
             addCallees(b);
         }),
         "value 2 -3",
         {"halfOf", "negOf"}},
    });
}

// local 3 = a new array of the values of names, in order.
std::function<void(FunctionBuilder&)> functionArray(std::vector<std::string> names) {
    return [names = std::move(names)](FunctionBuilder& f) {
        core(f, "newArray", 0).storeLocal(3);
        for (const std::string& name : names) core(f.loadLocal(3).makeFunction(name), "arrayPush", 2).pop();
    };
}

// s = s + local 3 [i mod m] (i), the element read labelled "fail".
std::function<void(FunctionBuilder&)> addElementOfI(std::int64_t m) {
    return addToSum([m](FunctionBuilder& f) {
        f.loadLocal(3).loadLocal(1).pushInt(m).mod().label("fail").arrLoad().loadLocal(1).callValue(1);
    });
}

// local 3 = [sq, twice] and local 4 = [halfOf, negOf], each made at its
// push, or negOf's value pushed from a local (local 5) where fromLocal.
std::function<void(FunctionBuilder&)> twoArrays(bool fromLocal) {
    return [fromLocal](FunctionBuilder& f) {
        functionArray({"sq", "twice"})(f);
        core(f, "newArray", 0).storeLocal(4);
        core(f.loadLocal(4).makeFunction("halfOf"), "arrayPush", 2).pop();
        if (fromLocal) {
            f.makeFunction("negOf").storeLocal(5);
            core(f.loadLocal(4).loadLocal(5), "arrayPush", 2).pop();
        } else {
            core(f.loadLocal(4).makeFunction("negOf"), "arrayPush", 2).pop();
        }
    };
}

// s = s + local 3 [i mod 2] (i) + toInt(local 4 [i mod 2] (i)) - i * i
void addBothElements(FunctionBuilder& f) {
    addElementOfI(2)(f);
    f.loadLocal(2).loadLocal(4).loadLocal(1).pushInt(2).mod().arrLoad().loadLocal(1).callValue(1).toInt();
    f.addInt().loadLocal(1).loadLocal(1).mulInt().subInt().storeLocal(2);
}

// Functions of values an array or a dictionary holds, chosen as the program
// runs. An array of them the function builds is compiled: each element is
// the value of one of its MakeFunctions, and the read element's index picks
// the Call; a dictionary of them keeps the caller interpreted, and its calls
// through the values give the callees code.
TEST(JitFunctionValues, ValuesChosenAtRunTimeFromContainers) {
    const auto nothing = [](FunctionBuilder&) {};
    checkJitCases<JitTableCase>({
        {"an array of functions",
         summed(10, 4, functionArray({"sq", "twice"}), addElementOfI(2)),
         "value 2 170",
         {"f", "sq", "twice"}},
        {"an element read past the end",
         summed(4, 4, functionArray({"sq", "twice"}), addToSum([](FunctionBuilder& f) {
                    f.loadLocal(3).loadLocal(1).label("fail").arrLoad().loadLocal(1).callValue(1);
                })),
         "error ArrLoad: index out of range",
         {"f", "sq", "twice"},
         0},
        {"an array of functions of two argument counts",
         withMore(summed(4, 4, functionArray({"sq", "add2"}), addElementOfI(2))),
         "error indirect call arity mismatch",
         {"f", "sq"}},
        {"pushed in the loop, counted, a local's value among them",
         summed(
             6, 5,
             [](FunctionBuilder& f) {
                 functionArray({"sq"})(f);
                 f.makeFunction("twice").storeLocal(4);
             },
             [](FunctionBuilder& f) {
                 core(f.loadLocal(3).loadLocal(4), "arrayPush", 2).pop();
                 addToSum([](FunctionBuilder& g) { core(g.loadLocal(3), "arrayCount", 1); })(f);
                 addElementOfI(3)(f);
             }),
         "value 2 60",
         {"f", "sq", "twice"}},
        {"two arrays of functions of other result kinds",
         withMore(summed(6, 6, twoArrays(false), addBothElements)),
         "value 2 -23",
         {"f", "halfOf", "negOf", "sq", "twice"}},
        {"two arrays of functions of other result kinds, a local's value pushed onto one",
         withMore(summed(6, 6, twoArrays(true), addBothElements)),
         "value 2 -23",
         {"halfOf", "negOf", "sq", "twice"}},
        {"a value made and called at once",
         summed(5, 4, nothing, addToSum([](FunctionBuilder& f) { f.makeFunction("sq").loadLocal(1).callValue(1); })),
         "value 2 30",
         {"f", "sq"}},
        {"an array of functions handed to a callee keeps the caller interpreted",
         summed(3, 4, functionArray({"sq", "twice"}),
                addToSum([](FunctionBuilder& f) { f.loadLocal(3).call("total"); })),
         "exception",
         {},
         std::nullopt},
        {"an element replaced keeps the caller interpreted",
         summed(4, 4, functionArray({"sq", "twice"}),
                [](FunctionBuilder& f) {
                    f.loadLocal(3).pushInt(0).makeFunction("twice").arrStore().pop();
                    addElementOfI(2)(f);
                }),
         "value 2 12",
         {"twice"}},
        {"a record's field of a function",
         summed(
             4, 5, [](FunctionBuilder& f) { f.newStruct("H").makeFunction("sq").setField("run").storeLocal(4); },
             addToSum([](FunctionBuilder& f) { f.loadLocal(4).getField("run").loadLocal(1).callValue(1); })),
         "value 2 14",
         {"sq"}},
        {"a record's field of an Int",
         summed(
             4, 5, [](FunctionBuilder& f) { f.newStruct("H").pushInt(5).setField("run").storeLocal(4); },
             addToSum(
                 [](FunctionBuilder& f) { f.loadLocal(4).getField("run").loadLocal(1).label("fail").callValue(1); })),
         "error indirect call requires function value",
         {},
         0},
        {"a dictionary of functions, a key missing",
         summed(
             4, 4,
             [](FunctionBuilder& f) {
                 newDict(f, 3);
                 core(f.loadLocal(3).pushInt(0).makeFunction("sq"), "dictSet", 3).pop();
                 core(f.loadLocal(3).pushInt(1).makeFunction("twice"), "dictSet", 3).pop();
             },
             addToSum([](FunctionBuilder& f) {
                 core(f.loadLocal(3).loadLocal(1), "dictGet", 2).loadLocal(1).label("fail").callValue(1);
             })),
         "error indirect call requires function value",
         {"sq", "twice"},
         0},
    });
}

// Depth through values: a compiled caller's call of a compiled recursion
// fails where the interpreter's would, with its call stack; a recursion
// through values of itself stays interpreted and fails alike.
// A struct's field holds a function value; a value read from a field may be
// of any function a MakeFunction anywhere in the program makes, so the
// CallValue picks among all of those of its argument count. maker(), never
// called, makes the values named (each dropped) and so widens that set.
std::function<void(ProgramBuilder&)> fromField(std::int64_t n, std::vector<std::string> elsewhere,
                                               const std::function<void(FunctionBuilder&)>& set,
                                               const std::function<void(FunctionBuilder&)>& call) {
    return [=](ProgramBuilder& b) {
        summed(
            n, 4, [](FunctionBuilder& f) { f.newStruct("H").storeLocal(3); },
            [&](FunctionBuilder& f) {
                f.loadLocal(3);
                set(f);
                f.setField("run").pop();
                f.loadLocal(2).loadLocal(3).getField("run");
                call(f);
                f.addInt().storeLocal(2);
            })(b);
        FunctionBuilder& maker = b.function("maker", 0, 0);
        for (const std::string& name : elsewhere) maker.makeFunction(name).pop();
        maker.pushNil().ret();
        addMoreCallees(b);
    };
}

TEST(JitFunctionValues, ValuesReadFromFieldsTakeTheProgramsFunctions) {
    const auto made = [](const char* name) { return [name](FunctionBuilder& f) { f.makeFunction(name); }; };
    const auto withI = [](FunctionBuilder& f) { f.loadLocal(1).label("fail").callValue(1); };
    const auto evenSqOddTwice = [](FunctionBuilder& f) {
        f.loadLocal(1).pushInt(2).mod().pushInt(0).eqInt().jumpIfFalse("odd");
        f.makeFunction("sq").jump("set");
        f.label("odd").makeFunction("twice").label("set");
    };
    checkJitCases<JitTableCase>({
        {"the one function the program makes", fromField(10, {}, made("sq"), withI), "value 2 285", {"f", "sq"}},
        {"a function made elsewhere widens the choice",
         fromField(10, {"twice", "add2"}, made("sq"), withI),
         "value 2 285",
         {"f", "sq", "twice"}},
        {"two functions set in turn", fromField(10, {}, evenSqOddTwice, withI), "value 2 170", {"f", "sq", "twice"}},
        {"a function of the set that cannot compile keeps the caller interpreted",
         fromField(10, {"never"}, made("sq"), withI),
         "value 2 285",
         {"sq"}},
        {"another argument count",
         fromField(3, {"add2"}, made("sq"),
                   [](FunctionBuilder& f) { f.loadLocal(1).loadLocal(1).label("fail").callValue(2); }),
         "error indirect call arity mismatch",
         {"add2", "f"},
         0},
        {"a struct a callee returns",
         [](ProgramBuilder& b) {
             summed(
                 10, 4, [](FunctionBuilder& f) { f.call("mk").storeLocal(3); },
                 addToSum([](FunctionBuilder& f) { f.loadLocal(3).getField("run").loadLocal(1).callValue(1); }))(b);
             FunctionBuilder& mk = b.function("mk", 0, 1);
             mk.newStruct("H").storeLocal(0).loadLocal(0).makeFunction("sq").setField("run").pop().loadLocal(0).ret();
             b.function("maker", 0, 0).makeFunction("twice").pop().pushNil().ret();
         },
         "value 2 285",
         {"f", "mk", "sq", "twice"}},
        {"a field that holds no function",
         fromField(
             3, {}, [](FunctionBuilder& f) { f.pushInt(5); }, withI),
         "error indirect call requires function value",
         {},
         0},
    });
}

TEST(JitFunctionValues, DepthLimitsThroughValues) {
    const auto compiledCaller = [](std::int64_t n) {
        return summed(
            1, 4, [](FunctionBuilder& f) { f.makeFunction("down").storeLocal(3); },
            addToSum([n](FunctionBuilder& f) { f.loadLocal(3).pushInt(n).callValue(1); }));
    };
    const auto throughItself = [](std::int64_t n) {
        return [n](ProgramBuilder& b) {
            b.function("main", 0, 0).pushInt(n).call("self").ret();
            FunctionBuilder& f = b.function("self", 1, 2);
            f.makeFunction("self").storeLocal(1);
            f.loadLocal(0).pushInt(0).eqInt().jumpIfFalse("more").pushInt(0).ret();
            f.label("more").pushInt(1).loadLocal(1).loadLocal(0).pushInt(1).subInt().callValue(1).addInt().ret();
            addCallees(b);
        };
    };
    // down(n) in rounds i = 0 and 2, downBy2(n) in round 1.
    const auto picked2 = [](std::int64_t n) {
        return withMore(summed(
            3, 4, [](FunctionBuilder&) {}, picked({"down", "downBy2", "down"}, [n](FunctionBuilder& f) {
                f.loadLocal(2).loadLocal(3).pushInt(n).callValue(1).addInt().storeLocal(2);
            })));
    };
    // downBy2(n) in round 0, down(n) in round 1.
    const auto fromArray = [](std::int64_t n) {
        return withMore(summed(2, 4, functionArray({"downBy2", "down"}), addToSum([n](FunctionBuilder& f) {
                                   f.loadLocal(3).loadLocal(1).arrLoad().pushInt(n).callValue(1);
                               })));
    };
    // down(n) read from a field in each of two rounds; maker() makes downBy2.
    const auto fromAField = [](std::int64_t n) {
        return fromField(
            2, {"downBy2"}, [](FunctionBuilder& f) { f.makeFunction("down"); },
            [n](FunctionBuilder& f) { f.pushInt(n).callValue(1); });
    };
    for (const auto& [name, build, expected, compiled] : std::vector<
             std::tuple<std::string, std::function<void(ProgramBuilder&)>, std::string, std::vector<std::string>>>{
             {"compiled recursion below a compiled caller", compiledCaller(5000), "value 2 5000", {"down", "f"}},
             {"compiled recursion past the limit", compiledCaller(200000), "error stack overflow", {"down", "f"}},
             {"recursion through its own value", throughItself(5000), "value 2 5000", {}},
             {"recursion through its own value past the limit", throughItself(200000), "error stack overflow", {}},
             {"compiled recursions picked at run time", picked2(4000), "value 2 16000", {"down", "downBy2", "f"}},
             {"compiled recursions read from an array past the limit",
              fromArray(200000),
              "error stack overflow",
              {"down", "downBy2", "f"}},
             {"compiled recursions read from a field", fromAField(4000), "value 2 8000", {"down", "downBy2", "f"}},
             {"compiled recursions read from a field past the limit",
              fromAField(200000),
              "error stack overflow",
              {"down", "downBy2", "f"}},
             {"compiled recursions picked at run time past the limit",
              picked2(200000),
              "error stack overflow",
              {"down", "downBy2", "f"}},
         }) {
        SCOPED_TRACE(name);
        ProgramBuilder b;
        build(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome.substr(0, expected.size()), expected);
        EXPECT_EQ(sortedNames(runs.compiled.compiled), sortedNames(compiled));
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitFunctionValuesTests

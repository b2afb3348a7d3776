// Dictionaries in compiled code: built by the function, read, written,
// tested, counted and emptied again through the core rows, with every key
// kind compiled code hands the table. Each case runs with the JIT off and on
// and must answer, fail (text, offset, call stack) and print alike; the cases
// name exactly the functions that end up with native code, so a dictionary
// that would leave the function, a read of values other than Ints and a key
// of another kind are seen to stay interpreted.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "script/jit/jit_codegen.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitDictionariesTests {
namespace {

using Key = std::variant<std::nullptr_t, bool, std::int64_t, std::string>;
using Stored = std::variant<bool, std::int64_t, double>;

FunctionBuilder& push(FunctionBuilder& fn, const Key& key) {
    if (const auto* b = std::get_if<bool>(&key)) return fn.pushBool(*b);
    if (const auto* i = std::get_if<std::int64_t>(&key)) return fn.pushInt(*i);
    if (const auto* text = std::get_if<std::string>(&key)) return fn.pushString(*text);
    return fn.pushNil();
}
// d[key] = v, both constants.
FunctionBuilder& put(FunctionBuilder& fn, std::uint32_t dict, const Key& key, const Stored& v) {
    push(fn.loadLocal(dict), key);
    if (const auto* b = std::get_if<bool>(&v)) fn.pushBool(*b);
    if (const auto* i = std::get_if<std::int64_t>(&v)) fn.pushInt(*i);
    if (const auto* x = std::get_if<double>(&v)) fn.pushFloat(*x);
    return core(fn, "dictSet", 3).pop();
}
// d[key] = value, each pushed by the caller's lambdas.
FunctionBuilder& setEntry(FunctionBuilder& fn, std::uint32_t dict, const std::function<void()>& key,
                          const std::function<void()>& value) {
    fn.loadLocal(dict);
    key();
    value();
    return core(fn, "dictSet", 3).pop();
}
// A histogram of i * i mod 7 for i below 50, keys counted up through
// contains, get! and set; returns count * 1000 + the tally of key 2.
// locals: 0 d, 1 i, 2 k.
void histogram(FunctionBuilder& fn) {
    newDict(fn, 0);
    loop(fn, "count", 1, 50, [&] {
        fn.loadLocal(1).loadLocal(1).mulInt().pushInt(7).mod().storeLocal(2);
        fn.loadLocal(0).loadLocal(2);
        core(fn, "dictContains", 2).jumpIfFalse("fresh");
        setEntry(
            fn, 0, [&] { fn.loadLocal(2); },
            [&] {
                fn.loadLocal(0).loadLocal(2);
                core(fn, "dictGet", 2).unwrap().pushInt(1).addInt();
            });
        fn.jump("counted").label("fresh");
        setEntry(
            fn, 0, [&] { fn.loadLocal(2); }, [&] { fn.pushInt(1); });
        fn.label("counted");
    });
    fn.loadLocal(0);
    core(fn, "dictCount", 1).pushInt(1000).mulInt().loadLocal(0).pushInt(2);
    core(fn, "dictGet", 2).unwrap().addInt().ret();
}

TEST(JitDictionaries, ReadsWritesAndCounts) {
    checkJitCases<JitTableCase>({
        {"a histogram counted up through contains, get and set", mainReturnsF(3, histogram), "value 2 4014", {"f"}},
        {"an overwrite keeps the count and the last value",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, 5, 1);
                          put(fn, 0, 5, 9);
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).pushInt(100).mulInt().loadLocal(0).pushInt(5);
                          core(fn, "dictGet", 2).unwrap().addInt().ret();
                      }),
         "value 2 109",
         {"f"}},
        {"a missing key reads nil, which a nil test takes",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, 1, 10);
                          fn.loadLocal(0).pushInt(2);
                          core(fn, "dictGet", 2).jumpIfNil("missing").ret();
                          fn.label("missing").pushInt(-1).ret();
                      }),
         "value 2 -1",
         {"f"}},
        {"a missing key read into a local, then tested",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          fn.loadLocal(0).pushString("absent");
                          core(fn, "dictGet", 2).storeLocal(1).loadLocal(1).jumpIfNil("missing").ret();
                          fn.label("missing").pushInt(-2).ret();
                      }),
         "value 2 -2",
         {"f"}},
        {"Bool, Int, String and Nil keys are distinct, 1 is not true nor \"1\"",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, 1, 1);
                          put(fn, 0, true, 20);
                          put(fn, 0, "1", 300);
                          put(fn, 0, nullptr, 4000);
                          put(fn, 0, "", 50000);
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1);
                          for (int k = 0; k < 5; ++k) {
                              fn.loadLocal(0);
                              switch (k) {
                                  case 0:
                                      fn.pushInt(1);
                                      break;
                                  case 1:
                                      fn.pushBool(true);
                                      break;
                                  case 2:
                                      fn.pushString("1");
                                      break;
                                  case 3:
                                      fn.pushNil();
                                      break;
                                  default:
                                      fn.pushString("");
                              }
                              core(fn, "dictGet", 2).unwrap().addInt();
                          }
                          fn.ret();
                      }),
         "value 2 54326",
         {"f"}},
        {"removal answers the value, then nil; the count follows",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, "a", 7);
                          put(fn, 0, "b", 8);
                          fn.loadLocal(0).pushString("a");
                          core(fn, "dictRemove", 2).unwrap().pushInt(100).mulInt();
                          fn.loadLocal(0).pushString("a");
                          core(fn, "dictRemove", 2).jumpIfNil("gone").pushInt(0).ret();
                          fn.label("gone").loadLocal(0);
                          core(fn, "dictCount", 1).addInt().loadLocal(0).pushString("a");
                          core(fn, "dictContains", 2).jumpIfTrue("still");
                          fn.ret();
                          fn.label("still").pushInt(-1).ret();
                      }),
         "value 2 701",
         {"f"}},
        {"removals whose answer is dropped, of Floats and of Ints",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          newDict(fn, 1);
                          put(fn, 0, 1, 0.5);
                          put(fn, 0, 2, 1.5);
                          put(fn, 1, "a", 3);
                          fn.loadLocal(0).pushInt(1);
                          core(fn, "dictRemove", 2).pop();
                          fn.loadLocal(0).pushInt(7);
                          core(fn, "dictRemove", 2).pop();
                          fn.loadLocal(1).pushString("a");
                          core(fn, "dictRemove", 2).pop();
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).pushInt(10).mulInt().loadLocal(1);
                          core(fn, "dictCount", 1).addInt().loadLocal(0).pushInt(2);
                          core(fn, "dictContains", 2).jumpIfFalse("gone").ret();
                          fn.label("gone").pushInt(-1).ret();
                      }),
         "value 2 10",
         {"f"}},
        {"indexGet and indexSet on a dictionary",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          fn.loadLocal(0).pushInt(3).pushInt(33);
                          core(fn, "indexSet", 3).pop();
                          fn.loadLocal(0).pushInt(3);
                          core(fn, "indexGet", 2).unwrap().ret();
                      }),
         "value 2 33",
         {"f"}},
        {"Float and Bool values are set, tested and counted",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          newDict(fn, 1);
                          put(fn, 0, 1, 0.5);
                          put(fn, 0, 2, -0.0);
                          put(fn, 1, "x", false);
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).loadLocal(1);
                          core(fn, "dictCount", 1).addInt().loadLocal(1).pushString("x");
                          core(fn, "dictContains", 2).jumpIfFalse("no").ret();
                          fn.label("no").pushInt(-1).ret();
                      }),
         "value 2 3",
         {"f"}},
        {"a dictionary made again each round starts empty",
         mainReturnsF(3,
                      [](FunctionBuilder& fn) {
                          fn.pushInt(0).storeLocal(2);
                          loop(fn, "round", 1, 4, [&] {
                              newDict(fn, 0);
                              setEntry(
                                  fn, 0, [&] { fn.loadLocal(1); }, [&] { fn.loadLocal(1); });
                              fn.loadLocal(2).loadLocal(0);
                              core(fn, "dictCount", 1).addInt().storeLocal(2);
                          });
                          fn.loadLocal(2).ret();
                      }),
         "value 2 4",
         {"f"}},
    });
}

// 3000 Int keys spread by a multiplier, every third removed again, then
// every key looked up: growth, removal and lookups past the table's first
// buckets. Returns count * 1000000 + the sum of the values found.
// locals: 0 d, 1 i, 2 sum.
void growAndShrink(FunctionBuilder& fn) {
    newDict(fn, 0);
    loop(fn, "put", 1, 3000, [&] {
        setEntry(
            fn, 0, [&] { fn.loadLocal(1).pushInt(7919).mulInt(); }, [&] { fn.loadLocal(1); });
    });
    loop(fn, "drop", 1, 1000, [&] {
        fn.loadLocal(0).loadLocal(1).pushInt(3).mulInt().pushInt(7919).mulInt();
        core(fn, "dictRemove", 2).pop();
    });
    fn.pushInt(0).storeLocal(2);
    loop(fn, "get", 1, 3000, [&] {
        fn.loadLocal(0).loadLocal(1).pushInt(7919).mulInt();
        core(fn, "dictGet", 2).jumpIfNil("skip").loadLocal(2).addInt().storeLocal(2).jump("next");
        fn.label("skip").label("next");
    });
    fn.loadLocal(0);
    core(fn, "dictCount", 1).pushInt(1000000).mulInt().loadLocal(2).addInt().ret();
}

TEST(JitDictionaries, GrowthAndRemovalAtScale) {
    checkJitCases<JitTableCase>({
        {"3000 keys, a third removed, all looked up", mainReturnsF(3, growAndShrink), "value 2 2003000000", {"f"}},
    });
}

TEST(JitDictionaries, FailuresAsInterpreted) {
    checkJitCases<JitTableCase>({
        {"forcing a missing key's read fails at the unwrap",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, 1, 1);
                          fn.loadLocal(0).pushInt(2);
                          core(fn, "dictGet", 2).label("fail").unwrap().ret();
                      }),
         "error forced unwrap of nil",
         {"f"},
         1},
        {"the failure in a compiled callee reports both frames",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 0);
             f.pushInt(4).call("g").pushInt(1).addInt().ret();
             FunctionBuilder& g = b.function("g", 1, 2);
             newDict(g, 1);
             put(g, 1, 3, 30);
             g.loadLocal(1).loadLocal(0);
             core(g, "dictGet", 2).label("fail").unwrap().ret();
         },
         "error forced unwrap of nil",
         {"f", "g"},
         1,
         "g"},
    });
}

// A read a typed Int instruction takes straight away (right after it, or
// after one more push): the interpreter pushes nil for a missing key and that
// instruction then throws the library's bad variant access, which compiled
// code raises at the read itself; the same for a read kept in a local and
// loaded straight into such an instruction.
// locals: 0 d, 1 i, 2 sum.
std::function<void(ProgramBuilder&)> typedReads(std::int64_t lookups, bool readLeft) {
    return mainReturnsF(3, [=](FunctionBuilder& fn) {
        newDict(fn, 0);
        loop(fn, "put", 1, 20, [&] {
            setEntry(
                fn, 0, [&] { fn.loadLocal(1).pushInt(3).mulInt(); }, [&] { fn.loadLocal(1); });
        });
        fn.pushInt(0).storeLocal(2);
        loop(fn, "get", 1, lookups, [&] {
            if (readLeft) {
                fn.loadLocal(0).loadLocal(1).pushInt(3).mulInt();
                core(fn, "dictGet", 2).loadLocal(2).addInt().storeLocal(2);
            } else {
                fn.loadLocal(2).loadLocal(0).loadLocal(1).pushInt(3).mulInt();
                core(fn, "dictGet", 2).addInt().storeLocal(2);
            }
        });
        fn.loadLocal(0).pushString("absent").pushInt(9);
        core(fn, "dictSet", 3).pop();
        fn.loadLocal(0).pushString("absent");
        core(fn, "dictGet", 2).pushInt(9).ltInt().jumpIfFalse("big").loadLocal(2).ret();
        fn.label("big").pushInt(-1).ret();
    });
}

TEST(JitDictionaries, ReadsTakenByTypedInstructions) {
    checkJitCases<JitTableCase>({
        {"every key present, the read the right operand", typedReads(20, false), "value 2 -1", {"f"}},
        {"every key present, the read the left operand", typedReads(20, true), "value 2 -1", {"f"}},
        {"a missing key, the read the right operand", typedReads(21, false), "exception bad variant access", {"f"}},
        {"a missing key, the read the left operand", typedReads(21, true), "exception bad variant access", {"f"}},
        {"a read kept in a local, then added by a typed instruction",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, "k", 40);
                          fn.loadLocal(0).pushString("k");
                          core(fn, "dictGet", 2).storeLocal(1).loadLocal(1).pushInt(2).addInt().ret();
                      }),
         "value 2 42",
         {"f"}},
        {"a missing key kept in a local, then added by a typed instruction",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          fn.loadLocal(0).pushString("k");
                          core(fn, "dictGet", 2).storeLocal(1).pushInt(2).loadLocal(1).addInt().ret();
                      }),
         "exception bad variant access",
         {"f"}},
        {"a conversion's nil kept in a local, then multiplied",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          fn.pushFloat(0.5).tryToInt().storeLocal(0).loadLocal(0).pushInt(3).mulInt().ret();
                      }),
         "exception bad variant access",
         {"f"}},
        {"a read taken once its other operand is computed, d[k] * (i + 1)",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, "k", 4);
                          fn.pushInt(6).storeLocal(1).loadLocal(0).pushString("k");
                          core(fn, "dictGet", 2).loadLocal(1).pushInt(1).addInt().mulInt().ret();
                      }),
         "value 2 28",
         {"f"}},
        {"a missing key taken once its other operand is computed",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          fn.pushInt(6).storeLocal(1).loadLocal(0).pushString("k");
                          core(fn, "dictGet", 2).loadLocal(1).pushInt(2).pushInt(3).mulInt().addInt().mulInt().ret();
                      }),
         "exception bad variant access",
         {"f"}},
        {"a print between a read and its typed use: printed, then the typed use fails",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          fn.loadLocal(0).pushString("k");
                          core(fn, "dictGet", 2).pushString("seen").callHostId(kDebugModule, kPrintId, 1).pop();
                          fn.pushInt(1).addInt().ret();
                      }),
         "exception bad variant access",
         {"f"}},
        {"a read compared with a constant",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, "k", 4);
                          fn.loadLocal(0).pushString("k");
                          core(fn, "dictGet", 2).pushInt(4).eqInt().ret();
                      }),
         "value 1 true",
         {"f"}},
    });
}

// Local 0 a dictionary of keys 0 .. 9, each holding its key (a quarter of
// it, as a Float, with floats), and local 2 the sum started at 0.5.
void fillTenReads(FunctionBuilder& fn, bool floats) {
    newDict(fn, 0);
    loop(fn, "put", 1, 10, [&] {
        setEntry(
            fn, 0, [&] { fn.loadLocal(1); },
            [&] {
                fn.loadLocal(1);
                if (floats) fn.toFloat().pushFloat(0.25).mul();
            });
    });
    fn.pushFloat(0.5).storeLocal(2);
}

// A read that generic arithmetic takes straight away with a number as the
// other operand: for a missing key the interpreter fails there ("arithmetic
// requires numeric operands", at that instruction), which compiled code
// reports from the read. Dictionaries of Floats are read only so.
// locals: 0 d, 1 i, 2 sum.
std::function<void(ProgramBuilder&)> arithmeticReads(std::int64_t lookups, bool floats, bool readLeft) {
    return mainReturnsF(3, [=](FunctionBuilder& fn) {
        fillTenReads(fn, floats);
        loop(fn, "get", 1, lookups, [&] {
            if (readLeft) {
                fn.loadLocal(0).loadLocal(1);
                core(fn, "dictGet", 2).loadLocal(2).sub();
            } else {
                fn.loadLocal(2).loadLocal(0).loadLocal(1);
                core(fn, "dictGet", 2).add();
            }
            fn.label("fail").storeLocal(2);
        });
        fn.loadLocal(2).ret();
    });
}

TEST(JitDictionaries, ReadsTakenByArithmetic) {
    checkJitCases<JitTableCase>({
        {"Floats, every key present, added", arithmeticReads(10, true, false), "value 3 11.75", {"f"}},
        {"Floats, every key present, the read the left operand", arithmeticReads(10, true, true), "value 3 ", {"f"}},
        {"Ints, every key present, added to a Float", arithmeticReads(10, false, false), "value 3 45.5", {"f"}},
        {"Floats, a missing key, added",
         arithmeticReads(11, true, false),
         "error arithmetic requires numeric operands",
         {"f"},
         0},
        {"Ints, a missing key, the read the left operand",
         arithmeticReads(11, false, true),
         "error arithmetic requires numeric operands",
         {"f"},
         0},
        {"a missing key read by a compiled callee reports both frames",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 0);
             f.pushInt(4).call("g").pushFloat(1.0).add().ret();
             FunctionBuilder& g = b.function("g", 1, 2);
             newDict(g, 1);
             put(g, 1, 3, 2.5);
             g.pushFloat(1.0).loadLocal(1).loadLocal(0);
             core(g, "dictGet", 2).mul().label("fail").ret();
         },
         "error arithmetic requires numeric operands",
         {"f", "g"},
         0,
         "g"},
    });
}

// A read that generic arithmetic takes as its left operand once code that
// cannot fail has pushed the right one from locals and constants: the
// interpreter fails there for a missing key, past that code, and compiled
// code reports it from the read the same. A Div on the way by a divisor
// that may be 0 may fail, which keeps the function interpreted; one by an
// Int constant other than 0 cannot. locals: 0 d, 1 i, 2 sum.
std::function<void(ProgramBuilder&)> computedOperandReads(std::int64_t lookups, bool floats,
                                                          const std::function<void(FunctionBuilder&)>& operand) {
    return mainReturnsF(3, [=](FunctionBuilder& fn) {
        fillTenReads(fn, floats);
        loop(fn, "get", 1, lookups, [&] {
            fn.loadLocal(2).loadLocal(0).loadLocal(1);
            core(fn, "dictGet", 2);
            operand(fn);
            fn.mul().label("fail").add().storeLocal(2);
        });
        fn.loadLocal(2).ret();
    });
}

TEST(JitDictionaries, ReadsTakenByArithmeticPastTheOtherOperand) {
    struct Operand {
        std::string_view name;
        std::function<void(FunctionBuilder&)> code;
        bool mayFail;
    };
    const Operand operands[] = {
        {"i * 3 + 1 in typed Int steps",
         [](FunctionBuilder& fn) { fn.loadLocal(1).pushInt(3).mulInt().pushInt(1).addInt(); }, false},
        {"the counter as a Float", [](FunctionBuilder& fn) { fn.loadLocal(1).toFloat(); }, false},
        {"a generic sum and product of a local and constants",
         [](FunctionBuilder& fn) { fn.loadLocal(1).pushFloat(0.5).add().pushInt(2).mul(); }, false},
        {"a quotient by a constant on the way",
         [](FunctionBuilder& fn) { fn.loadLocal(1).pushInt(1).addInt().pushInt(2).div(); }, false},
        {"a quotient by a computed divisor on the way",
         [](FunctionBuilder& fn) { fn.loadLocal(1).pushInt(1).addInt().loadLocal(1).pushInt(1).addInt().div(); }, true},
    };
    std::vector<JitTableCase> cases;
    std::vector<std::string> names;
    for (const Operand& operand : operands) {
        for (const bool floats : {false, true}) {
            for (const std::int64_t lookups : {std::int64_t{10}, std::int64_t{11}}) {
                names.push_back(std::string(operand.name) + (floats ? ", Floats" : ", Ints") +
                                (lookups > 10 ? ", a missing key" : ", every key present"));
            }
        }
    }
    std::size_t name = 0;
    for (const Operand& operand : operands) {
        for (const bool floats : {false, true}) {
            for (const std::int64_t lookups : {std::int64_t{10}, std::int64_t{11}}) {
                const auto build = computedOperandReads(lookups, floats, operand.code);
                ProgramBuilder b;
                build(b);
                const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
                const bool compiles = !operand.mayFail;
                cases.push_back({names[name++], build, runs.interpreted.outcome,
                                 compiles ? std::vector<std::string>{"f"} : std::vector<std::string>{},
                                 lookups > 10 ? std::optional<std::uint32_t>{0} : std::nullopt});
            }
        }
    }
    checkJitCases(cases);
}

// d[k] = d[k] + (i op c) over keys 0 .. 9 (holding the key), or with its
// product instead taken by generic arithmetic into a sum: the read is taken
// past generic arithmetic of the counter and the Int constant c. Where that
// cannot fail (Add, Sub, Mul; Div or Mod where c is not 0), compiled code
// may fail from the read for a missing key; by 0 the interpreter fails at
// the Div or Mod first, even for a missing key, so the function stays
// interpreted. firstMissing asks for key -1 first. A Bool there fails at
// the arithmetic as well. A read kept in a local first is taken the same
// where the local is loaded. locals: 0 d, 1 i, 2 sum, 3 the Bool, 4 the
// read kept.
struct ComputedOperandRead {
    std::string_view name;
    char op = '%';  // + * / %
    std::int64_t c = 5;
    bool generic = false;  // d[k] * (i op c) added to a sum, not stored back
    bool firstMissing = false;
    bool compiles = true;
    bool boolLeft = false;  // true op c, from a local
    bool kept = false;      // the read stored into a local, loaded again
};

std::function<void(ProgramBuilder&)> operandArithmeticReads(const ComputedOperandRead& c) {
    return mainReturnsF(5, [c](FunctionBuilder& fn) {
        newDict(fn, 0);
        fn.pushBool(true).storeLocal(3);
        loop(fn, "put", 1, 10, [&] {
            setEntry(
                fn, 0, [&] { fn.loadLocal(1); }, [&] { fn.loadLocal(1); });
        });
        fn.pushInt(0).storeLocal(2);
        const auto key = [&] { fn.loadLocal(1).pushInt(c.firstMissing ? 1 : 0).subInt(); };
        const auto operand = [&] {
            fn.loadLocal(c.boolLeft ? 3 : 1).pushInt(c.c);
            switch (c.op) {
                case '+':
                    fn.add();
                    break;
                case '*':
                    fn.mul();
                    break;
                case '/':
                    fn.div();
                    break;
                default:
                    fn.mod();
                    break;
            }
        };
        loop(fn, "bump", 1, 10, [&] {
            if (c.generic) {
                fn.loadLocal(2).loadLocal(0);
                key();
                core(fn, "dictGet", 2);
                operand();
                fn.mul().add().storeLocal(2);
            } else {
                fn.loadLocal(0);
                key();
                fn.loadLocal(0);
                key();
                core(fn, "dictGet", 2);
                if (c.kept) fn.storeLocal(4).loadLocal(4);
                operand();
                fn.addInt();
                core(fn, "dictSet", 3).pop();
            }
        });
        if (!c.generic) {
            loop(fn, "sum", 1, 10, [&] {
                fn.loadLocal(2).loadLocal(1).pushInt(1).addInt().loadLocal(0).loadLocal(1);
                core(fn, "dictGet", 2).mulInt().addInt().storeLocal(2);
            });
        }
        fn.loadLocal(2).ret();
    });
}

TEST(JitDictionaries, ReadsTakenPastGenericArithmeticOfTheOtherOperand) {
    const ComputedOperandRead reads[] = {
        {"get-then-set past i % 5", '%', 5, false, false, true},
        {"get-then-set past i % 5, a missing key", '%', 5, false, true, true},
        {"get-then-set past i / -1", '/', -1, false, false, true},
        {"get-then-set past i / -1, a missing key", '/', -1, false, true, true},
        {"get-then-set past i % 0, a missing key", '%', 0, false, true, true},
        {"generic product past i % 5", '%', 5, true, false, true},
        {"generic product past i % 5, a missing key", '%', 5, true, true, true},
        {"generic product past i / 0, a missing key", '/', 0, true, true, false},
        {"get-then-set past true % 5, a missing key", '%', 5, false, true, true, true},
        {"get-then-set past i * 3, a missing key", '*', 3, false, true, true},
        {"get-then-set past i + 0", '+', 0, false, false, true},
        {"get-then-set past true * 3, a missing key", '*', 3, false, true, true, true},
        {"a read kept in a local, past i % 5, a missing key", '%', 5, false, true, true, false, true},
        {"a read kept in a local, past true % 5, a missing key", '%', 5, false, true, true, true, true},
    };
    std::vector<JitTableCase> cases;
    for (const ComputedOperandRead& read : reads) {
        ProgramBuilder b;
        operandArithmeticReads(read)(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        cases.push_back({read.name, operandArithmeticReads(read), runs.interpreted.outcome,
                         read.compiles ? std::vector<std::string>{"f"} : std::vector<std::string>{}});
    }
    // What the interpreter answers, so that the cases test what they say:
    // the sum of (i + 1) * (i + i % 5) for i below 10, the typed addition's
    // and the generic product's failures, and the Div's or Mod's first.
    EXPECT_EQ(cases[0].expected, "value 2 460");
    EXPECT_EQ(cases[1].expected, "exception bad variant access");
    EXPECT_EQ(cases[4].expected.substr(0, 22), "throw <struct Error> @") << cases[4].expected;
    EXPECT_EQ(cases[6].expected.substr(0, 42), "error arithmetic requires numeric operands");
    EXPECT_EQ(cases[7].expected.substr(0, 24), "error division by zero @") << cases[7].expected;
    EXPECT_EQ(cases[8].expected.substr(0, 44), "error arithmetic requires numeric operands @") << cases[8].expected;
    EXPECT_EQ(cases[9].expected, "exception bad variant access");
    EXPECT_EQ(cases[11].expected.substr(0, 44), "error arithmetic requires numeric operands @") << cases[11].expected;
    EXPECT_EQ(cases[12].expected, "exception bad variant access");
    EXPECT_EQ(cases[13].expected.substr(0, 44), "error arithmetic requires numeric operands @") << cases[13].expected;
    checkJitCases(cases);
}

// Texts as keys, each held by a frame slot: "k<i>" made from local 1 by a
// String sum, kept in local 2 or used straight from the sum's own slot.
struct TextTally {
    std::int64_t size = 0;
    bool floats = false;
    bool removes = false;  // every third key removed after the fill
    bool keyInLocal = false;
    bool otherKeys = false;  // an Int, a Bool and "" in the table first
};

// f(): keys 0 .. size - 1 set to i * 10 (halved, as Floats), then for keys
// 0 .. size + 1: one there counts up by one (a read arithmetic takes, and a
// store over the entry), a missing one is set to 100 (an insert); then the
// values of the keys there summed. Returns sum * 1000 + count.
// locals: 0 d, 1 i, 2 key, 3 sum.
std::function<void(ProgramBuilder&)> textTally(const TextTally& t) {
    return mainReturnsF(4, [t](FunctionBuilder& fn) {
        const auto makeKey = [&] {
            fn.pushString("k").loadLocal(1).toString().add();
            if (t.keyInLocal) fn.storeLocal(2);
        };
        // With the key in a local, the key is made once per round; else at
        // each use.
        const auto key = [&] {
            if (t.keyInLocal) {
                fn.loadLocal(2);
            } else {
                makeKey();
            }
        };
        const auto number = [&](std::int64_t v) {
            if (t.floats) {
                fn.pushFloat(static_cast<double>(v));
            } else {
                fn.pushInt(v);
            }
        };
        newDict(fn, 0);
        if (t.otherKeys) {
            put(fn, 0, 1, t.floats ? Stored(1.0) : Stored(std::int64_t{1}));
            put(fn, 0, true, t.floats ? Stored(2.0) : Stored(std::int64_t{2}));
            put(fn, 0, "", t.floats ? Stored(3.0) : Stored(std::int64_t{3}));
        }
        loop(fn, "fill", 1, t.size, [&] {
            if (t.keyInLocal) makeKey();
            fn.loadLocal(0);
            key();
            fn.loadLocal(1).pushInt(10).mulInt();
            if (t.floats) fn.toFloat().pushFloat(0.5).mul();
            core(fn, "dictSet", 3).pop();
        });
        if (t.removes) {
            loop(fn, "drop", 1, t.size, [&] {
                fn.loadLocal(1).pushInt(3).mod().pushInt(0).eqInt().jumpIfFalse("kept");
                if (t.keyInLocal) makeKey();
                fn.loadLocal(0);
                key();
                core(fn, "dictRemove", 2).pop();
                fn.label("kept");
            });
        }
        loop(fn, "count", 1, t.size + 2, [&] {
            if (t.keyInLocal) makeKey();
            fn.loadLocal(0);
            key();
            core(fn, "dictContains", 2).jumpIfFalse("new");
            fn.loadLocal(0);
            key();
            fn.loadLocal(0);
            key();
            core(fn, "dictGet", 2);
            number(1);
            fn.add();
            core(fn, "dictSet", 3).pop();
            fn.jump("counted").label("new").loadLocal(0);
            key();
            number(100);
            core(fn, "dictSet", 3).pop();
            fn.label("counted");
        });
        number(0);
        fn.storeLocal(3);
        loop(fn, "sum", 1, t.size + 2, [&] {
            if (t.keyInLocal) makeKey();
            fn.loadLocal(0);
            key();
            core(fn, "dictContains", 2).jumpIfFalse("absent");
            fn.loadLocal(3).loadLocal(0);
            key();
            core(fn, "dictGet", 2).add().storeLocal(3);
            fn.label("absent");
        });
        fn.loadLocal(3);
        if (t.floats) fn.toInt();
        fn.pushInt(1000).mulInt().loadLocal(0);
        core(fn, "dictCount", 1).addInt().ret();
    });
}

std::string textTallyOutcome(const TextTally& t) {
    std::map<std::int64_t, double> d;
    for (std::int64_t i = 0; i < t.size; ++i) d[i] = static_cast<double>(i * 10) * (t.floats ? 0.5 : 1.0);
    if (t.removes) {
        for (std::int64_t i = 0; i < t.size; i += 3) d.erase(i);
    }
    for (std::int64_t i = 0; i < t.size + 2; ++i) {
        const auto there = d.find(i);
        if (there != d.end()) {
            there->second += 1;
        } else {
            d[i] = 100;
        }
    }
    double sum = 0;
    for (const auto& [i, v] : d) sum += v;
    const std::int64_t count = static_cast<std::int64_t>(d.size()) + (t.otherKeys ? 3 : 0);
    return "value 2 " + std::to_string(static_cast<std::int64_t>(sum) * 1000 + count);
}

TEST(JitDictionaries, TextKeysFoundByTheirKeptHash) {
    // 3 and 6 keys stay in the small table's one chain (with the other keys,
    // past it); 40 and 300 grow it, 300 past several doublings.
    std::vector<std::string> names;
    std::vector<TextTally> tallies;
    for (const std::int64_t size : {3, 6, 40, 300}) {
        for (const bool floats : {false, true}) {
            for (const bool inLocal : {false, true}) {
                tallies.push_back({size, floats, size % 2 == 0 && inLocal, inLocal, size != 300 && !inLocal});
                const TextTally& t = tallies.back();
                names.push_back(std::to_string(size) + (floats ? " Float" : " Int") + " values, keys " +
                                (inLocal ? "in a local" : "in their sum's slot") +
                                (t.removes ? ", every third removed" : "") +
                                (t.otherKeys ? ", an Int, a Bool and \"\" beside them" : ""));
            }
        }
    }
    std::vector<JitTableCase> cases;
    for (std::size_t i = 0; i < tallies.size(); ++i) {
        cases.push_back({names[i], textTally(tallies[i]), textTallyOutcome(tallies[i]), {"f"}});
    }
    checkJitCases(cases);
}

// Text keys of every length around where a key keeps its text inline and
// where the byte compares change step: prefix + the round's number, made
// anew for each use (its hash not yet kept) and read again from a local
// (kept). `size` keys are stored; `size` + 3 looked for, the last missing.
std::function<void(ProgramBuilder&)> textKeysOfLength(std::size_t prefixLength, std::int64_t size) {
    // locals: 0 d, 1 i, 2 key, 3 sum.
    return mainReturnsF(4, [=](FunctionBuilder& fn) {
        std::string prefix;
        for (std::size_t k = 0; k < prefixLength; ++k) prefix.push_back(static_cast<char>('a' + k % 26));
        const auto keyOf = [&] { fn.pushString(prefix).loadLocal(1).toString().add().storeLocal(2); };
        newDict(fn, 0);
        loop(fn, "fill", 1, size, [&] {
            keyOf();
            fn.loadLocal(0).loadLocal(2).loadLocal(1);
            core(fn, "dictSet", 3).pop();
        });
        fn.pushInt(0).storeLocal(3);
        loop(fn, "ask", 1, size + 3, [&] {
            keyOf();
            fn.loadLocal(0).loadLocal(2);
            core(fn, "dictContains", 2).jumpIfFalse("absent");
            fn.loadLocal(3).loadLocal(0).loadLocal(2);
            core(fn, "dictGet", 2).addInt().storeLocal(3).jump("asked");
            fn.label("absent").loadLocal(0).loadLocal(2);
            core(fn, "dictGet", 2).jumpIfNil("nil").pop().pushInt(-1).ret();
            fn.label("nil").loadLocal(3).pushInt(1000).addInt().storeLocal(3);
            fn.label("asked");
        });
        fn.loadLocal(3).pushInt(1000).mulInt().loadLocal(0);
        core(fn, "dictCount", 1).addInt().ret();
    });
}

void checkTextKeysOfEveryLength() {
    std::vector<std::string> names;
    std::vector<std::pair<std::size_t, std::int64_t>> shapes;
    for (const std::size_t prefix : {0, 6, 7, 14, 15, 16, 31, 32, 40}) {
        for (const std::int64_t size : {5, 40}) {
            shapes.emplace_back(prefix, size);
            names.push_back(std::to_string(prefix) + " bytes and a number, " + std::to_string(size) + " keys");
        }
    }
    std::vector<JitTableCase> cases;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto [prefix, size] = shapes[i];
        // 0 + 1 + ... + (size - 1), and 3 missing.
        const std::int64_t sum = size * (size - 1) / 2 + 3000;
        cases.push_back(
            {names[i], textKeysOfLength(prefix, size), "value 2 " + std::to_string(sum * 1000 + size), {"f"}});
    }
    checkJitCases(cases);
}

// The text "1" a local holds beside the Int 1 and true: a key of its own,
// in the small table's one chain and past growth (extra Int keys first).
std::function<void(ProgramBuilder&)> textBesideInt(std::int64_t extraInts) {
    // locals: 0 d, 1 key, 2 i.
    return mainReturnsF(3, [extraInts](FunctionBuilder& fn) {
        newDict(fn, 0);
        loop(fn, "ints", 2, extraInts, [&] {
            setEntry(
                fn, 0, [&] { fn.loadLocal(2).pushInt(100).addInt(); }, [&] { fn.loadLocal(2); });
        });
        put(fn, 0, 1, 10);
        put(fn, 0, true, 20);
        fn.pushInt(1).toString().storeLocal(1);
        // Missing: nil, and not contained.
        fn.loadLocal(0).loadLocal(1);
        core(fn, "dictGet", 2).jumpIfNil("missing").ret();
        fn.label("missing").loadLocal(0).loadLocal(1);
        core(fn, "dictContains", 2).jumpIfFalse("absent").pushInt(-1).ret();
        fn.label("absent").loadLocal(0).loadLocal(1).pushInt(300);
        core(fn, "dictSet", 3).pop();
        fn.loadLocal(0).pushInt(1);
        core(fn, "dictGet", 2).unwrap().loadLocal(0).loadLocal(1);
        core(fn, "dictGet", 2).unwrap().addInt().loadLocal(0);
        core(fn, "dictCount", 1).pushInt(1000).mulInt().addInt().ret();
    });
}

TEST(JitDictionaries, TextKeysBesideOtherKinds) {
    checkJitCases<JitTableCase>({
        {"in the small table's chain", textBesideInt(0), "value 2 3310", {"f"}},
        {"past growth", textBesideInt(40), "value 2 43310", {"f"}},
    });
}

// Constant texts as keys: counters bumped by name, and keys that begin with
// a constant but are not it ("a" + i, "a" with a number added to it after),
// which must not be taken for the constant.
TEST(JitDictionaries, ConstantTextKeys) {
    // locals: 0 d, 1 i, 2 sum.
    const auto bump = [](FunctionBuilder& fn, const char* name, std::int64_t by) {
        fn.loadLocal(0).pushString(name).loadLocal(0).pushString(name);
        core(fn, "dictGet", 2).pushInt(by).add();
        core(fn, "dictSet", 3).pop();
    };
    checkJitCases<JitTableCase>({
        {"counters bumped by constant names",
         mainReturnsF(3,
                      [&](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          for (const char* name : {"hits", "misses", "bytes"}) put(fn, 0, std::string(name), 0);
                          loop(fn, "events", 1, 50, [&] {
                              bump(fn, "hits", 1);
                              bump(fn, "bytes", 3);
                          });
                          fn.loadLocal(0).pushString("hits");
                          core(fn, "dictGet", 2).pushInt(1000).mul().loadLocal(0).pushString("bytes");
                          core(fn, "dictGet", 2).add().loadLocal(0).pushString("misses");
                          core(fn, "dictContains", 2).jumpIfFalse("none").ret();
                          fn.label("none").pushInt(-1).ret();
                      }),
         "value 2 50150",
         {"f"}},
        {"keys made from a constant are not the constant",
         mainReturnsF(3,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, std::string("a"), 1);
                          loop(fn, "keys", 1, 4, [&] {
                              fn.loadLocal(0).pushString("a").loadLocal(1).toString().add().loadLocal(1);
                              core(fn, "dictSet", 3).pop();
                          });
                          // "a" + "0" is "a0", there with 0; "a" + "9" is missing.
                          fn.loadLocal(0).pushString("a").pushString("9").add();
                          core(fn, "dictContains", 2).jumpIfTrue("wrong");
                          fn.loadLocal(0).pushString("a").pushInt(3).toString().add();
                          core(fn, "dictGet", 2).pushInt(10).mul().loadLocal(0).pushString("a");
                          core(fn, "dictGet", 2).add().loadLocal(0);
                          core(fn, "dictCount", 1).pushInt(100).mul().add().ret();
                          fn.label("wrong").pushInt(-1).ret();
                      }),
         "value 2 531",
         {"f"}},
        {"a missing constant key taken by arithmetic fails there",
         mainReturnsF(3,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, std::string("a"), 1);
                          fn.loadLocal(0).pushString("b");
                          core(fn, "dictGet", 2).pushInt(1).add().label("fail").ret();
                      }),
         "error arithmetic requires numeric operands",
         {"f"},
         0},
    });
}

// Constant keys of every length around the words their bytes are compared
// in and the inline limit, looked for among keys that differ from them in
// one place: the last byte changed, one byte more, one byte less, an Int and
// a Bool, and (from 7 bytes on) a text of the same length whose hash agrees
// with the key's in every bit a table keeps, so that only the bytes tell
// them apart. Each key is looked for while missing and again once stored, in
// a dictionary and in a set, in a small table's one chain and past growth,
// as a constant and as a text a local holds.
// Returns missing * 1000 + stored, where each finds contains as 100 and a
// dictionary's read as the value (8).
std::function<void(ProgramBuilder&)> textKeyAmongNearMisses(const std::string& text, const std::string& twin, bool set,
                                                            bool grown, bool inLocal) {
    // locals: 0 table, 1 i, 2 found, 3 the key
    return mainReturnsF(4, [=](FunctionBuilder& fn) {
        const auto key = [&] {
            if (inLocal) {
                fn.loadLocal(3);
            } else {
                fn.pushString(text);
            }
        };
        const auto store = [&](const std::function<void()>& key, std::int64_t value) {
            fn.loadLocal(0);
            key();
            if (set) {
                core(fn, "setInsert", 2).pop();
            } else {
                fn.pushInt(value);
                core(fn, "dictSet", 3).pop();
            }
        };
        const auto storeText = [&](const std::string& key, std::int64_t value) {
            store([&] { fn.pushString(key); }, value);
        };
        const auto look = [&](const std::string& label) {
            fn.pushInt(0).storeLocal(2).loadLocal(0);
            key();
            core(fn, set ? "setContains" : "dictContains", 2).jumpIfFalse(label + "absent");
            fn.loadLocal(2).pushInt(100).addInt().storeLocal(2).label(label + "absent");
            if (!set) {
                fn.loadLocal(0);
                key();
                core(fn, "dictGet", 2).jumpIfNil(label + "nil").loadLocal(2).addInt().storeLocal(2);
                fn.label(label + "nil");
            }
        };
        // Made at run time, so that its text is not the constant's.
        fn.pushString("").pushString(text).add().storeLocal(3);
        if (set) {
            core(fn, "setNew", 0).storeLocal(0);
        } else {
            newDict(fn, 0);
        }
        if (grown) {
            loop(fn, "ints", 1, 40, [&] { store([&] { fn.loadLocal(1).pushInt(100).addInt(); }, 16); });
        }
        if (!text.empty()) {
            std::string changed = text;
            changed.back() = static_cast<char>(changed.back() + 1);
            storeText(changed, 1);
            storeText(text.substr(0, text.size() - 1), 2);
        }
        storeText(text + "x", 4);
        if (!twin.empty()) storeText(twin, 1);
        store([&] { fn.pushInt(static_cast<std::int64_t>(text.size())); }, 32);
        store([&] { fn.pushBool(true); }, 64);
        look("missing");
        fn.loadLocal(2).pushInt(1000).mulInt().storeLocal(1);
        storeText(text, 8);
        look("stored");
        fn.loadLocal(1).loadLocal(2).addInt().ret();
    });
}

void checkTextKeysAmongNearMisses() {
    // Two pairs of texts whose hashes agree in their low 48 bits: one apart
    // from the second byte on, one only past the first eight. Both stay
    // pairs with the same bytes added to each. And a pair whose hashes agree
    // in bits 16 to 47 alone (a chain's walk compares those first), each
    // looked for past the other.
    const std::string firstWordA("\x56\x09\x6c\x43\xbe\xce\x84", 7);
    const std::string firstWordB("\x56\xeb\xce\xf3\xbb\x80\xe3", 7);
    const std::string secondWordA("settings\x48\x52\x22\xf7\x5c\x0a\x04", 15);
    const std::string secondWordB("settings\xc5\xff\x84\x6f\x98\xe4\xce", 15);
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"", ""},
        {"k", ""},
        {firstWordA, firstWordB},
        {firstWordA + "q", firstWordB + "q"},
        {firstWordA + "qq", firstWordB + "qq"},
        {secondWordA, secondWordB},
        {secondWordA + "q", secondWordB + "q"},
        {secondWordA + "qq", secondWordB + "qq"},
        {"key32574", "key55770"},
        {"key55770", "key32574"},
    };
    std::vector<std::string> names;
    std::vector<JitTableCase> cases;
    names.reserve(8 * keys.size());
    for (const auto& [text, twin] : keys) {
        for (const bool set : {false, true}) {
            for (const bool grown : {false, true}) {
                for (const bool inLocal : {false, true}) {
                    names.push_back(std::to_string(text.size()) + " bytes " + (inLocal ? "in a local" : "constant") +
                                    " in a " + (set ? "set" : "dictionary") +
                                    (grown ? " past growth" : " of a few keys"));
                    cases.push_back({names.back(),
                                     textKeyAmongNearMisses(text, twin, set, grown, inLocal),
                                     set ? "value 2 100" : "value 2 108",
                                     {"f"}});
                }
            }
        }
    }
    checkJitCases(cases);
}

TEST(JitDictionaries, TextKeysOfEveryLength) { checkTextKeysOfEveryLength(); }

TEST(JitDictionaries, TextKeysAmongNearMisses) { checkTextKeysAmongNearMisses(); }

// The text probes' form for hosts without BMI2 (masks made by shifts), run
// on any host: the same cases, compiled with bzhi turned off.
TEST(JitDictionaries, TextKeysWithoutBitFieldInstructions) {
    const BitFieldInstructions form(false);
    ASSERT_FALSE(BrackwenScript::Script::VM::jitBitFieldInstructions());
    checkTextKeysOfEveryLength();
    checkTextKeysAmongNearMisses();
}

// A missing text key a local holds: its read fails where the interpreter's
// does, whatever takes it.
TEST(JitDictionaries, MissingTextKeysFailAsInterpreted) {
    // locals: 0 d, 1 key.
    const auto missing = [](const std::function<void(FunctionBuilder&)>& read) {
        return mainReturnsF(2, [read](FunctionBuilder& fn) {
            newDict(fn, 0);
            for (const char* k : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) put(fn, 0, std::string(k), 1);
            fn.pushString("z").storeLocal(1);
            read(fn);
        });
    };
    checkJitCases<JitTableCase>({
        {"taken by generic arithmetic",
         missing([](FunctionBuilder& fn) {
             fn.loadLocal(0).loadLocal(1);
             core(fn, "dictGet", 2).pushInt(1).add().label("fail").ret();
         }),
         "error arithmetic requires numeric operands",
         {"f"},
         0},
        {"taken by a typed Int instruction",
         missing([](FunctionBuilder& fn) {
             fn.loadLocal(0).loadLocal(1);
             core(fn, "dictGet", 2).pushInt(1).addInt().ret();
         }),
         "exception bad variant access",
         {"f"}},
        {"forced by an unwrap",
         missing([](FunctionBuilder& fn) {
             fn.loadLocal(0).loadLocal(1);
             core(fn, "dictGet", 2).label("fail").unwrap().ret();
         }),
         "error forced unwrap of nil",
         {"f"},
         1},
        {"tested for nil, then set, read and removed",
         missing([](FunctionBuilder& fn) {
             fn.loadLocal(0).loadLocal(1);
             core(fn, "dictGet", 2).jumpIfNil("none").ret();
             fn.label("none").loadLocal(0).loadLocal(1).pushInt(41);
             core(fn, "dictSet", 3).pop();
             fn.loadLocal(0).loadLocal(1);
             core(fn, "dictGet", 2).unwrap().loadLocal(0);
             core(fn, "dictCount", 1).addInt().loadLocal(0).loadLocal(1);
             // The table's own removal reads the value the store left.
             core(fn, "dictRemove", 2).unwrap().pushInt(100).mulInt().addInt().loadLocal(0);
             core(fn, "dictCount", 1).addInt().ret();
         }),
         "value 2 4160",
         {"f"}},
    });
}

// The keys of a dictionary the function filled, as an array in the order
// the dictionary walks them, folded by position: h = h * 31 + key. Keys
// count spread by a multiplier (past the table's first 8 buckets from 9 on),
// one overwritten and, with remove, every third one removed again.
// locals: 0 d, 1 i, 2 keys, 3 h, 4 n.
std::function<void(ProgramBuilder&)> keysInOrder(std::int64_t count, bool remove) {
    return mainReturnsF(5, [=](FunctionBuilder& fn) {
        newDict(fn, 0);
        loop(fn, "put", 1, count, [&] {
            setEntry(
                fn, 0, [&] { fn.loadLocal(1).loadLocal(1).mulInt().pushInt(7919).mulInt().pushInt(-3).addInt(); },
                [&] { fn.loadLocal(1); });
        });
        put(fn, 0, -3, 5);
        if (remove) {
            loop(fn, "drop", 1, count / 3, [&] {
                fn.loadLocal(0).loadLocal(1).pushInt(3).mulInt().loadLocal(1).pushInt(3).mulInt().mulInt();
                fn.pushInt(7919).mulInt().pushInt(-3).addInt();
                core(fn, "dictRemove", 2).pop();
            });
        }
        fn.loadLocal(0);
        core(fn, "dictKeysSnapshot", 1).storeLocal(2);
        fn.pushInt(0).storeLocal(3).loadLocal(2).callHostId(kCoreModule, kArrayCountId, 1).storeLocal(4);
        fn.pushInt(0).storeLocal(1).label("fold").loadLocal(1).loadLocal(4).ltInt().jumpIfFalse("folded");
        fn.loadLocal(3).pushInt(31).mulInt().loadLocal(2).loadLocal(1).arrLoad().addInt().storeLocal(3);
        fn.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("fold").label("folded");
        fn.loadLocal(3).ret();
    });
}

TEST(JitDictionaries, KeysInTheDictionarysOrder) {
    checkJitCases<JitTableCase>({
        {"five keys, one overwritten", keysInOrder(5, false), "value 2 ", {"f"}},
        {"forty keys past the first buckets", keysInOrder(40, false), "value 2 ", {"f"}},
        {"forty keys, every third removed", keysInOrder(40, true), "value 2 ", {"f"}},
        {"an empty dictionary's keys",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          fn.loadLocal(0);
                          core(fn, "dictKeysSnapshot", 1).storeLocal(1);
                          fn.loadLocal(1).callHostId(kCoreModule, kArrayCountId, 1).ret();
                      }),
         "value 2 0",
         {"f"}},
        {"keys that are not all Ints stay interpreted",
         mainReturnsF(2,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, 1, 1);
                          put(fn, 0, "a", 2);
                          fn.loadLocal(0);
                          core(fn, "dictKeysSnapshot", 1).storeLocal(1);
                          fn.loadLocal(1).callHostId(kCoreModule, kArrayCountId, 1).ret();
                      }),
         "value 2 2",
         {}},
        {"String keys without a snapshot still compile",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, 1, 1);
                          put(fn, 0, "a", 2);
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).ret();
                      }),
         "value 2 2",
         {"f"}},
    });
}

// What keeps a function interpreted: the dictionary would leave it other
// than to a compiled callee, or the analysis cannot know what a read gives.
TEST(JitDictionaries, StaysInterpreted) {
    checkJitCases<JitTableCase>({
        {"a read of Float values",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, 1, 1.5);
                          fn.loadLocal(0).pushInt(1);
                          core(fn, "dictGet", 2).ret();
                      }),
         "value 3 1.5",
         {}},
        {"values of two kinds",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          put(fn, 0, 1, 1.5);
                          put(fn, 0, 2, 2);
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).ret();
                      }),
         "value 2 2",
         {}},
        {"a Float key",
         mainReturnsF(1,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          fn.loadLocal(0).pushFloat(1.0);
                          core(fn, "dictContains", 2).ret();
                      }),
         "value 1",
         {}},
        {"the dictionary handed to a callee, which reads it interpreted",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 1);
             newDict(f, 0);
             put(f, 0, 1, 5);
             f.loadLocal(0).call("g").ret();
             FunctionBuilder& g = b.function("g", 1, 1);
             g.loadLocal(0).pushInt(1);
             core(g, "dictGet", 2).ret();
         },
         "value 2 5",
         {}},
        {"the dictionary returned",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 0);
             main.call("f").pushInt(1);
             core(main, "dictGet", 2).ret();
             FunctionBuilder& f = b.function("f", 0, 1);
             newDict(f, 0);
             put(f, 0, 1, 6);
             f.loadLocal(0).ret();
         },
         "value 2 6",
         {}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitDictionariesTests

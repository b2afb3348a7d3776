// Sets in compiled code: built by the function (core.setNew), filled,
// tested, emptied and counted through the core rows, with every key kind
// compiled code hands the table. Each case runs with the JIT off and on and
// must answer and fail alike; the cases name exactly the functions that end
// up with native code, so a set that would leave the function, a set given
// to a dictionary row (or a dictionary to a set row) and a key of another
// kind are seen to stay interpreted.

#include <cstdint>
#include <functional>
#include <string>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitSetsTests {
namespace {

// locals of f: 0 s, 1 i, 2 k, 3 tally, 4 d.
constexpr std::uint16_t kSetLocals = 5;

// tally = tally * 2 + (the Bool on top of the stack).
void tallyAnswer(FunctionBuilder& fn, const std::string& name) {
    fn.jumpIfFalse(name + "No").loadLocal(3).pushInt(2).mulInt().pushInt(1).addInt().storeLocal(3).jump(name + "Done");
    fn.label(name + "No").loadLocal(3).pushInt(2).mulInt().storeLocal(3).label(name + "Done");
}

// Keys k of round i: "t" + (i mod m) (text), i mod m (Int), i mod 2 == 0
// (Bool) or nil.
enum class SetKeys : std::uint8_t { Text, Int, Bool, Nil };

void setKeyOfRound(FunctionBuilder& fn, SetKeys keys, std::int64_t m) {
    switch (keys) {
        case SetKeys::Text:
            fn.pushString("t").loadLocal(1).pushInt(m).mod().toString().add();
            break;
        case SetKeys::Int:
            fn.loadLocal(1).pushInt(m).mod();
            break;
        case SetKeys::Bool:
            fn.loadLocal(1).pushInt(2).mod().pushInt(0).eqInt();
            break;
        case SetKeys::Nil:
            fn.pushNil();
            break;
    }
    fn.storeLocal(2);
}

// rounds rounds: k inserted (the answer counted), then for every third
// round k removed twice (the answers counted: the second finds none), and
// k asked for; the tally of answers
// mod 1000003, times 1000, plus the count.
std::function<void(ProgramBuilder&)> filledSet(SetKeys keys, std::int64_t m, std::int64_t rounds) {
    return mainReturnsF(kSetLocals, [=](FunctionBuilder& fn) {
        core(fn, "setNew", 0).storeLocal(0);
        fn.pushInt(0).storeLocal(3);
        loop(fn, "rounds", 1, rounds, [&] {
            setKeyOfRound(fn, keys, m);
            fn.loadLocal(0).loadLocal(2);
            core(fn, "setInsert", 2);
            tallyAnswer(fn, "insert");
            fn.loadLocal(1).pushInt(3).mod().pushInt(0).eqInt().jumpIfFalse("kept");
            fn.loadLocal(0).loadLocal(2);
            core(fn, "setRemove", 2);
            tallyAnswer(fn, "remove");
            fn.loadLocal(0).loadLocal(2);
            core(fn, "setRemove", 2);
            tallyAnswer(fn, "removeAgain");
            fn.label("kept").loadLocal(0).loadLocal(2);
            core(fn, "setContains", 2);
            tallyAnswer(fn, "contains");
            fn.loadLocal(3).pushInt(1000003).mod().storeLocal(3);
        });
        fn.loadLocal(3).pushInt(1000).mulInt().loadLocal(0);
        core(fn, "setCount", 1).addInt().ret();
    });
}

TEST(JitSets, AnswerAsInterpreted) {
    std::vector<JitTableCase> cases;
    std::vector<std::string> names;
    struct SetShape {
        std::string name;
        SetKeys keys;
        std::int64_t m;
        std::int64_t rounds;
    };
    // 5 keys stay in the small table's one chain; 300 grow it.
    const SetShape shapes[] = {
        {"text keys, small", SetKeys::Text, 5, 40}, {"text keys, grown", SetKeys::Text, 300, 900},
        {"Int keys, small", SetKeys::Int, 5, 40},   {"Int keys, grown", SetKeys::Int, 300, 900},
        {"Bool keys", SetKeys::Bool, 2, 20},        {"nil keys", SetKeys::Nil, 1, 10},
    };
    for (const SetShape& shape : shapes) names.push_back(shape.name);
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const SetShape& s = shapes[i];
        // The interpreter's answer, which compiled code must give too.
        ProgramBuilder b;
        filledSet(s.keys, s.m, s.rounds)(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        cases.push_back({names[i], filledSet(s.keys, s.m, s.rounds), runs.interpreted.outcome, {"f"}});
    }
    checkJitCases(cases);
}

// Int keys spread over 64 bits (key(i) = i * 2654435761 - 2^31 * (i mod 3),
// negatives among them), after `others` text keys put in first: inserted,
// every third removed again, then each key(i) and key(i) + 1 asked for.
// The contains tests are found in line by the Int index or a small set's
// one chain; a text key ahead in the chain sends them to the table.
std::function<void(ProgramBuilder&)> spreadIntSet(std::int64_t count, std::int64_t others) {
    return mainReturnsF(kSetLocals, [=](FunctionBuilder& fn) {
        const auto keyOf = [&] {
            fn.loadLocal(1).pushInt(2654435761).mulInt().loadLocal(1).pushInt(3).mod();
            fn.pushInt(std::int64_t{1} << 31).mulInt().subInt().storeLocal(2);
        };
        core(fn, "setNew", 0).storeLocal(0);
        fn.pushInt(0).storeLocal(3);
        for (std::int64_t k = 0; k < others; ++k) {
            fn.loadLocal(0).pushString("other" + std::to_string(k));
            core(fn, "setInsert", 2).pop();
        }
        loop(fn, "fill", 1, count, [&] {
            keyOf();
            fn.loadLocal(0).loadLocal(2);
            core(fn, "setInsert", 2).pop();
        });
        loop(fn, "drop", 1, count, [&] {
            fn.loadLocal(1).pushInt(3).mod().pushInt(0).eqInt().jumpIfFalse("kept");
            keyOf();
            fn.loadLocal(0).loadLocal(2);
            core(fn, "setRemove", 2).pop();
            fn.label("kept");
        });
        loop(fn, "ask", 1, count, [&] {
            keyOf();
            fn.loadLocal(0).loadLocal(2);
            core(fn, "setContains", 2);
            tallyAnswer(fn, "found");
            fn.loadLocal(0).loadLocal(2).pushInt(1).addInt();
            core(fn, "setContains", 2);
            tallyAnswer(fn, "next");
            fn.loadLocal(3).pushInt(1000003).mod().storeLocal(3);
        });
        fn.loadLocal(3).pushInt(1000).mulInt().loadLocal(0);
        core(fn, "setCount", 1).addInt().ret();
    });
}

// Int keys 0 .. count - 1 inserted in order, each followed by asking for
// it (the greatest so far), the next key (past the greatest), the key half
// as far along and -1 (below the least); then every third removed and every key from -2 to
// count + 1 asked for. A set past the range-tested size asks its Int index
// first whether the key lies within the range its keys span.
std::function<void(ProgramBuilder&)> orderedIntSet(std::int64_t count) {
    return mainReturnsF(kSetLocals, [=](FunctionBuilder& fn) {
        const auto ask = [&](const std::string& name, const std::function<void()>& key) {
            fn.loadLocal(0);
            key();
            core(fn, "setContains", 2);
            tallyAnswer(fn, name);
            fn.loadLocal(3).pushInt(1000003).mod().storeLocal(3);
        };
        core(fn, "setNew", 0).storeLocal(0);
        fn.pushInt(0).storeLocal(3);
        loop(fn, "fill", 1, count, [&] {
            fn.loadLocal(0).loadLocal(1);
            core(fn, "setInsert", 2).pop();
            ask("greatest", [&] { fn.loadLocal(1); });
            ask("next", [&] { fn.loadLocal(1).pushInt(1).addInt(); });
            ask("half", [&] { fn.loadLocal(1).pushInt(1).shr(); });
            ask("below", [&] { fn.pushInt(-1); });
        });
        loop(fn, "drop", 1, count, [&] {
            fn.loadLocal(1).pushInt(3).mod().pushInt(0).eqInt().jumpIfFalse("kept");
            fn.loadLocal(0).loadLocal(1);
            core(fn, "setRemove", 2).pop();
            fn.label("kept");
        });
        loop(fn, "ask", 1, count + 4, [&] { ask("each", [&] { fn.loadLocal(1).pushInt(2).subInt(); }); });
        fn.loadLocal(3).pushInt(1000).mulInt().loadLocal(0);
        core(fn, "setCount", 1).addInt().ret();
    });
}

TEST(JitSets, OrderedIntKeysInsideAndOutsideTheirRange) {
    std::vector<JitTableCase> cases;
    // The case names are views: they name texts that outlive the cases.
    const std::pair<std::string_view, std::int64_t> sizes[] = {{"300 keys", 300}, {"70000 keys", 70'000}};
    for (const auto& [name, count] : sizes) {
        ProgramBuilder b;
        orderedIntSet(count)(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        cases.push_back({name, orderedIntSet(count), runs.interpreted.outcome, {"f"}});
    }
    checkJitCases(cases);
}

TEST(JitSets, SpreadIntKeysAnswerAsInterpreted) {
    struct Shape {
        std::string name;
        std::int64_t count;
        std::int64_t others;
    };
    const Shape shapes[] = {
        {"a small set", 6, 0},
        {"a small set, a text key ahead of the Ints", 5, 1},
        {"grown by its 9th key, which builds the Int index", 9, 0},
        {"grown by its 9th key, a text key ahead of the Ints", 8, 1},
        {"grown", 400, 0},
        {"grown, text keys beside", 400, 3},
    };
    std::vector<JitTableCase> cases;
    for (const Shape& shape : shapes) {
        ProgramBuilder b;
        spreadIntSet(shape.count, shape.others)(b);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        cases.push_back({shape.name, spreadIntSet(shape.count, shape.others), runs.interpreted.outcome, {"f"}});
    }
    checkJitCases(cases);
}

TEST(JitSets, ConstantKeysAndSetsBesideDictionaries) {
    checkJitCases<JitTableCase>({
        {"constant text keys",
         mainReturnsF(kSetLocals,
                      [](FunctionBuilder& fn) {
                          core(fn, "setNew", 0).storeLocal(0);
                          fn.pushInt(0).storeLocal(3);
                          int n = 0;
                          for (const char* key : {"red", "green", "red", "blue", "green"}) {
                              fn.loadLocal(0).pushString(key);
                              core(fn, "setInsert", 2);
                              tallyAnswer(fn, "insert" + std::to_string(n++));
                          }
                          fn.loadLocal(0).pushString("green");
                          core(fn, "setContains", 2);
                          tallyAnswer(fn, "green");
                          fn.loadLocal(0).pushString("grey");
                          core(fn, "setContains", 2);
                          tallyAnswer(fn, "grey");
                          fn.loadLocal(3).pushInt(10).mulInt().loadLocal(0);
                          core(fn, "setCount", 1).addInt().ret();
                      }),
         // Answers 1 1 0 1 0, then 1, 0: 0b1101010 = 106.
         "value 2 1063",
         {"f"}},
        {"a set replaced by a new one, a dictionary beside it",
         mainReturnsF(kSetLocals,
                      [](FunctionBuilder& fn) {
                          core(fn, "setNew", 0).storeLocal(0);
                          newDict(fn, 4);
                          loop(fn, "fill", 1, 10, [&] {
                              fn.loadLocal(0).loadLocal(1);
                              core(fn, "setInsert", 2).pop();
                              fn.loadLocal(4).loadLocal(1).loadLocal(1);
                              core(fn, "dictSet", 3).pop();
                          });
                          fn.loadLocal(0);
                          core(fn, "setCount", 1).storeLocal(3);
                          core(fn, "setNew", 0).storeLocal(0);
                          fn.loadLocal(0).pushInt(4);
                          core(fn, "setInsert", 2).pop();
                          fn.loadLocal(3).pushInt(100).mulInt().loadLocal(0);
                          core(fn, "setCount", 1).pushInt(10).mulInt().addInt().loadLocal(4);
                          core(fn, "dictCount", 1).addInt().ret();
                      }),
         "value 2 1020",
         {"f"}},
    });
}

TEST(JitSets, StaysInterpreted) {
    checkJitCases<JitTableCase>({
        {"a Float key",
         mainReturnsF(kSetLocals,
                      [](FunctionBuilder& fn) {
                          core(fn, "setNew", 0).storeLocal(0);
                          fn.loadLocal(0).pushFloat(1.5);
                          core(fn, "setInsert", 2).ret();
                      }),
         "error",
         {}},
        {"a set given to a dictionary row",
         mainReturnsF(kSetLocals,
                      [](FunctionBuilder& fn) {
                          core(fn, "setNew", 0).storeLocal(0);
                          fn.loadLocal(0).pushInt(1);
                          core(fn, "dictContains", 2).ret();
                      }),
         "error",
         {}},
        {"a dictionary given to a set row",
         mainReturnsF(kSetLocals,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          fn.loadLocal(0).pushInt(1);
                          core(fn, "setContains", 2).ret();
                      }),
         "error",
         {}},
        {"a local holding a set and then a dictionary",
         mainReturnsF(kSetLocals,
                      [](FunctionBuilder& fn) {
                          core(fn, "setNew", 0).storeLocal(0);
                          newDict(fn, 0);
                          fn.loadLocal(0);
                          core(fn, "dictCount", 1).ret();
                      }),
         "value 2 0",
         {}},
        {"the set handed to a callee",
         [](ProgramBuilder& b) {
             b.function("main", 0, 0).call("f").ret();
             FunctionBuilder& f = b.function("f", 0, 1);
             core(f, "setNew", 0).storeLocal(0);
             f.loadLocal(0).pushInt(3);
             core(f, "setInsert", 2).pop();
             f.loadLocal(0).call("g").ret();
             FunctionBuilder& g = b.function("g", 1, 1);
             g.loadLocal(0).pushInt(3);
             core(g, "setContains", 2).ret();
         },
         "value 1",
         {}},
        {"the set returned",
         [](ProgramBuilder& b) {
             FunctionBuilder& main = b.function("main", 0, 0);
             main.call("f");
             core(main, "setCount", 1).ret();
             FunctionBuilder& f = b.function("f", 0, 1);
             core(f, "setNew", 0).storeLocal(0);
             f.loadLocal(0).pushInt(3);
             core(f, "setInsert", 2).pop();
             f.loadLocal(0).ret();
         },
         "value 2 1",
         {}},
    });
}

}  // namespace
}  // namespace VantaHollow::Testing::JitSetsTests

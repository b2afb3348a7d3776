// One lookup per key: a dictionary lookup of the key an earlier lookup of
// the same dictionary looked for, with nothing between that could change
// the table or the key, takes the entry that lookup found (or inserts the
// key it found missing without searching again). Each case runs with the
// JIT off and on and must answer alike; the analysis must pair exactly the
// lookups named, so that a key changed, a table replaced or emptied, a call
// or a path that did not look first breaks the pair.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_request.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitEntryReuseTests {
namespace {

using BrackwenScript::Script::VM::JitFunctionAnalysis;

struct ReuseCase {
    std::string name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;
    std::vector<std::string> compiled;
    // How many lookups of f take an earlier one's entry; not asked where f
    // calls a function the analysis alone sees without code.
    std::optional<std::size_t> reuses = 0;
};

// locals of f: 0 d, 1 k, 2 i, 3 x.
constexpr std::uint16_t kReuseLocals = 4;

// k = "w" + (i mod 7), or i mod 7.
void reuseKeyOfRound(FunctionBuilder& fn, bool text) {
    if (text) fn.pushString("w");
    fn.loadLocal(2).pushInt(7).mod();
    if (text) fn.toString().add();
    fn.storeLocal(1);
}

// if d has k then d[k] = d[k]! + 1 else d[k] = 1, the key pushed by key.
void countReusedKey(FunctionBuilder& fn, const std::function<void()>& key, const std::string& name) {
    fn.loadLocal(0);
    key();
    core(fn, "dictContains", 2).jumpIfFalse(name + "Fresh");
    fn.loadLocal(0);
    key();
    fn.loadLocal(0);
    key();
    core(fn, "dictGet", 2).unwrap().pushInt(1).addInt();
    core(fn, "dictSet", 3).pop();
    fn.jump(name + "Done").label(name + "Fresh").loadLocal(0);
    key();
    fn.pushInt(1);
    core(fn, "dictSet", 3).pop();
    fn.label(name + "Done");
}

// 40 rounds counting key i mod 7; returns d[key 3] * 100 + count.
std::function<void(ProgramBuilder&)> reuseCounter(bool text) {
    return mainReturnsF(kReuseLocals, [text](FunctionBuilder& fn) {
        newDict(fn, 0);
        loop(fn, "rounds", 2, 40, [&] {
            reuseKeyOfRound(fn, text);
            countReusedKey(
                fn, [&] { fn.loadLocal(1); }, "count");
        });
        fn.loadLocal(0);
        if (text) {
            fn.pushString("w3");
        } else {
            fn.pushInt(3);
        }
        core(fn, "dictGet", 2).unwrap().pushInt(100).mulInt().loadLocal(0);
        core(fn, "dictCount", 1).addInt().ret();
    });
}

// d[a] = 1 and k = a; where d has k, `between` runs, then d[k] = 5; returns
// d[a] * 10 + d[b] (0 where missing) + count * 100.
std::function<void(ProgramBuilder&)> changedBetweenLookups(bool text,
                                                           const std::function<void(FunctionBuilder&)>& between) {
    return mainReturnsF(kReuseLocals, [text, between](FunctionBuilder& fn) {
        const auto a = [&] { text ? fn.pushString("a") : fn.pushInt(1); };
        const auto b = [&] { text ? fn.pushString("b") : fn.pushInt(2); };
        // Read as 0 where missing.
        const auto read = [&](const std::function<void()>& key, const std::string& name) {
            fn.loadLocal(0);
            key();
            core(fn, "dictGet", 2).jumpIfNil(name + "Nil").jump(name + "Read");
            fn.label(name + "Nil").pushInt(0).label(name + "Read");
        };
        newDict(fn, 0);
        fn.loadLocal(0);
        a();
        fn.pushInt(1);
        core(fn, "dictSet", 3).pop();
        a();
        fn.storeLocal(1);
        fn.loadLocal(0).loadLocal(1);
        core(fn, "dictContains", 2).jumpIfFalse("skip");
        between(fn);
        fn.loadLocal(0).loadLocal(1).pushInt(5);
        core(fn, "dictSet", 3).pop();
        fn.label("skip");
        read(a, "a");
        fn.pushInt(10).mulInt();
        read(b, "b");
        fn.addInt().loadLocal(0);
        core(fn, "dictCount", 1).pushInt(100).mulInt().addInt().ret();
    });
}

std::vector<ReuseCase> reuseCases() {
    std::vector<ReuseCase> cases = {
        // 6 rounds of 40 have key 3; 7 keys.
        {"text key counted: contains, read, store; store of a new key", reuseCounter(true), "value 2 607", {"f"}, 3},
        {"Int key counted", reuseCounter(false), "value 2 607", {"f"}, 3},
        {"constant text key bumped",
         mainReturnsF(kReuseLocals,
                      [](FunctionBuilder& fn) {
                          newDict(fn, 0);
                          loop(fn, "rounds", 2, 30, [&] {
                              countReusedKey(
                                  fn, [&] { fn.pushString("hits"); }, "hits");
                          });
                          fn.loadLocal(0).pushString("hits");
                          core(fn, "dictGet", 2).unwrap().ret();
                      }),
         "value 2 30",
         {"f"},
         3},
    };
    for (const bool text : {true, false}) {
        const std::string kind = text ? "text" : "Int";
        const auto other = [text](FunctionBuilder& fn) { text ? fn.pushString("b") : fn.pushInt(2); };
        cases.push_back({"nothing between (" + kind + ")",
                         changedBetweenLookups(text, [](FunctionBuilder&) {}),
                         "value 2 150",
                         {"f"},
                         1});
        cases.push_back({"the key's local written between (" + kind + ")",
                         changedBetweenLookups(text,
                                               [other](FunctionBuilder& fn) {
                                                   other(fn);
                                                   fn.storeLocal(1);
                                               }),
                         "value 2 215",
                         {"f"},
                         0});
        cases.push_back({"the key removed between (" + kind + ")",
                         changedBetweenLookups(text,
                                               [](FunctionBuilder& fn) {
                                                   fn.loadLocal(0).loadLocal(1);
                                                   core(fn, "dictRemove", 2).pop();
                                               }),
                         "value 2 150",
                         {"f"},
                         0});
        cases.push_back({"the table replaced between (" + kind + ")",
                         changedBetweenLookups(text, [](FunctionBuilder& fn) { newDict(fn, 0); }),
                         "value 2 150",
                         {"f"},
                         0});
        // 40 keys more grow the table past its first doublings.
        cases.push_back({"other keys stored between (" + kind + ")",
                         changedBetweenLookups(text,
                                               [](FunctionBuilder& fn) {
                                                   loop(fn, "grow", 3, 40, [&] {
                                                       fn.loadLocal(0).loadLocal(3).pushInt(100).addInt().loadLocal(3);
                                                       core(fn, "dictSet", 3).pop();
                                                   });
                                               }),
                         "value 2 4150",
                         {"f"},
                         0});
        cases.push_back({"a call between (" + kind + ")",
                         [text, b = changedBetweenLookups(
                                    text, [](FunctionBuilder& fn) { fn.call("g").storeLocal(3); })](ProgramBuilder& p) {
                             b(p);
                             p.function("g", 0, 0).pushInt(1).ret();
                         },
                         "value 2 150",
                         {"f", "g"},
                         std::nullopt});
        cases.push_back(
            {"an array made between (" + kind + ")",
             changedBetweenLookups(text, [](FunctionBuilder& fn) { core(fn, "newArray", 0).storeLocal(3); }),
             "value 2 150",
             {"f"},
             0});
    }
    // The read on one path only: the store after the join looks for itself.
    cases.push_back({"looked up on one path only",
                     mainReturnsF(kReuseLocals,
                                  [](FunctionBuilder& fn) {
                                      newDict(fn, 0);
                                      fn.pushString("a").storeLocal(1);
                                      loop(fn, "rounds", 2, 6, [&] {
                                          fn.loadLocal(2).pushInt(3).gtInt().jumpIfFalse("join");
                                          fn.loadLocal(0).loadLocal(1);
                                          core(fn, "dictContains", 2).pop();
                                          fn.label("join").loadLocal(0).loadLocal(1).loadLocal(2);
                                          core(fn, "dictSet", 3).pop();
                                      });
                                      fn.loadLocal(0).loadLocal(1);
                                      core(fn, "dictGet", 2).unwrap().ret();
                                  }),
                     "value 2 5",
                     {"f"},
                     0});
    // A record's fields read where contains found its key.
    cases.push_back({"record fields read after contains",
                     mainReturnsF(kReuseLocals,
                                  [](FunctionBuilder& fn) {
                                      newDict(fn, 0);
                                      fn.pushInt(0).storeLocal(3);
                                      loop(fn, "rounds", 2, 12, [&] {
                                          fn.pushString("r").loadLocal(2).pushInt(3).mod().toString().add().storeLocal(
                                              1);
                                          fn.loadLocal(0).loadLocal(1);
                                          core(fn, "dictContains", 2).jumpIfFalse("fresh");
                                          fn.loadLocal(3).loadLocal(0).loadLocal(1);
                                          core(fn, "dictGet", 2).getField("n").addInt().storeLocal(3).jump("next");
                                          fn.label("fresh").loadLocal(0).loadLocal(1);
                                          fn.newStruct("R").loadLocal(2).pushInt(10).addInt().setField("n");
                                          core(fn, "dictSet", 3).pop();
                                          fn.label("next");
                                      });
                                      fn.loadLocal(3).ret();
                                  }),
                     // Rounds 3 to 11 read 10, 11 or 12, three times each.
                     "value 2 99",
                     {"f"},
                     2});
    return cases;
}

// Bools stored under text and Int keys are written into the entry found or
// inserted: marks of the keys seen, set where contains found none and
// overwritten with a computed Bool where it found one. The values leave no
// trace but the table's own (count, contains, and what its release reads).
std::function<void(ProgramBuilder&)> seenMarksInPlace(bool text, std::int64_t keys) {
    return mainReturnsF(kReuseLocals, [text, keys](FunctionBuilder& fn) {
        newDict(fn, 0);
        fn.pushInt(0).storeLocal(3);
        loop(fn, "rounds", 2, 3 * keys, [&] {
            if (text) fn.pushString("w");
            fn.loadLocal(2).pushInt(keys).mod();
            if (text) fn.toString().add();
            fn.storeLocal(1);
            fn.loadLocal(0).loadLocal(1);
            core(fn, "dictContains", 2).jumpIfTrue("again");
            fn.loadLocal(0).loadLocal(1).pushBool(true);
            core(fn, "dictSet", 3).pop();
            fn.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("next");
            fn.label("again").loadLocal(0).loadLocal(1).loadLocal(2).pushInt(2).mod().pushInt(0).eqInt();
            core(fn, "dictSet", 3).pop();
            fn.label("next");
        });
        fn.loadLocal(0);
        core(fn, "dictCount", 1).pushInt(1000).mulInt().loadLocal(3).addInt().ret();
    });
}

TEST(JitEntryReuse, BoolsStoredInPlace) {
    checkJitCases<JitTableCase>({
        {"text keys in the small table's chain", seenMarksInPlace(true, 5), "value 2 5005", {"f"}},
        {"text keys past growth", seenMarksInPlace(true, 90), "value 2 90090", {"f"}},
        {"Int keys in the small table's chain", seenMarksInPlace(false, 5), "value 2 5005", {"f"}},
        {"Int keys past growth", seenMarksInPlace(false, 90), "value 2 90090", {"f"}},
    });
}

TEST(JitEntryReuse, LookupsTakeTheEntryAnEarlierOneFound) {
    const std::vector<ReuseCase> cases = reuseCases();
    std::vector<JitTableCase> runs;
    for (const ReuseCase& c : cases) runs.push_back({c.name, c.build, c.expected, c.compiled});
    checkJitCases(runs);
    VirtualMachine vm;
    registerCoreAndDebug(vm);
    for (const ReuseCase& c : cases) {
        if (!c.reuses) continue;
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        c.build(b);
        const BytecodeProgram program = b.load();
        JitFunctionAnalysis analysis;
        ASSERT_TRUE(analyzeAlone(program, 1, analysis, &vm.hostRegistry)) << analysis.rejection;
        EXPECT_EQ(analysis.entryReuse.size(), *c.reuses);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitEntryReuseTests

// A record read out of an array into a local, a String field of it read into
// another, and a text of an array read into a local each give the local a
// share and drop the one it held, in line where both are shares others hold
// too. The cases below reach the other moves as well: the local's first read
// (it held nil), a local holding the last share of a text a field write or of
// records an array rebuilt has let go, and an index past the end. Each runs
// with the JIT off and on and must answer and fail alike. Texts without an
// owner (a constant's) move in line too, with no count to take or let go:
// the counts of the owned texts around them must come out as they went in.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitShareMovesTests {
namespace {

// Local 0 made an array of 8 records {word "w<i>", weight i + 1 +
// weightBase}, counted by local 1.
void buildRecords(FunctionBuilder& f, std::int64_t weightBase) {
    core(f, "newArray", 0).storeLocal(0);
    loop(f, "fill" + std::to_string(weightBase), 1, 8, [&] {
        f.loadLocal(0).newStruct("R").pushString("w").loadLocal(1).toString().add().setField("word");
        f.loadLocal(1).pushInt(weightBase + 1).addInt().setField("weight");
        core(f, "arrayPush", 2).pop();
    });
}

// rounds of 20 steps over 8 records {word, weight}: record i % 8 and its word
// read into locals, its weight summed, 1000 more where the word is "w3";
// every third step writes the record's word over, and every round ends with
// the array rebuilt (weights 10 more), so the locals now and then hold the
// last share of what they read. locals: 0 records, 1 i, 2 record, 3 word,
// 4 total, 5 k, 6 round, 7 {"w3": 1}
void recordSteps(FunctionBuilder& f, std::int64_t rounds, std::int64_t past) {
    buildRecords(f, 0);
    newDict(f, 7);
    core(f.loadLocal(7).pushString("w3").pushInt(1), "dictSet", 3).pop();
    f.pushInt(0).storeLocal(4);
    loop(f, "round", 6, rounds, [&] {
        loop(f, "step", 1, 20, [&] {
            f.loadLocal(1).pushInt(7).bitAnd().pushInt(past).addInt().storeLocal(5);
            f.loadLocal(0).loadLocal(5).label("fail").arrLoad().storeLocal(2);
            f.loadLocal(2).getField("word").storeLocal(3);
            f.loadLocal(4).loadLocal(2).getField("weight").addInt().storeLocal(4);
            core(f.loadLocal(7).loadLocal(3), "dictContains", 2).jumpIfFalse("other");
            f.loadLocal(4).pushInt(1000).addInt().storeLocal(4);
            f.label("other").loadLocal(1).pushInt(3).mod().pushInt(0).eqInt().jumpIfFalse("kept");
            f.loadLocal(2).pushString("x").loadLocal(1).toString().add().setField("word").pop();
            f.label("kept");
        });
        buildRecords(f, 10);
    });
    f.loadLocal(4).ret();
}

// The same over 8 texts of an array, read into a local, every third step's
// text written over with a new one. locals: 0 texts, 1 i, 2 text, 3 total,
// 4 k, 5 {"w3": 1}
void textSteps(FunctionBuilder& f, std::int64_t past) {
    core(f, "newArray", 0).storeLocal(0);
    loop(f, "fill", 1, 8, [&] {
        f.loadLocal(0).pushString("w").loadLocal(1).toString().add();
        core(f, "arrayPush", 2).pop();
    });
    newDict(f, 5);
    core(f.loadLocal(5).pushString("w3").pushInt(1), "dictSet", 3).pop();
    f.pushInt(0).storeLocal(3);
    loop(f, "step", 1, 40, [&] {
        f.loadLocal(1).pushInt(7).bitAnd().pushInt(past).addInt().storeLocal(4);
        f.loadLocal(0).loadLocal(4).label("fail").arrLoad().storeLocal(2);
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3);
        core(f.loadLocal(5).loadLocal(2), "dictContains", 2).jumpIfFalse("other");
        f.loadLocal(3).pushInt(1000).addInt().storeLocal(3);
        f.label("other").loadLocal(1).pushInt(3).mod().pushInt(0).eqInt().jumpIfFalse("kept");
        f.loadLocal(0).loadLocal(4).pushString("y").loadLocal(1).toString().add().arrStore().pop();
        f.label("kept");
    });
    f.loadLocal(3).ret();
}

// Records and their words read as in recordSteps, each copied into a
// second local that the step reads instead: a copy takes a share and drops
// the one the local held, in line where both are shares others hold too.
// The copies' locals start with nil, every fifth step gives the word's copy
// a text of its own (its last share, dropped by the next copy), and the
// rebuilt arrays leave the record's copy the last share of the old record,
// which the next round's first copy drops.
// locals: 0 records, 1 i, 2 record, 3 word, 4 total, 5 k, 6 round,
// 7 {"w3": 1}, 8 record's copy, 9 word's copy
void copySteps(FunctionBuilder& f, std::int64_t rounds) {
    buildRecords(f, 0);
    newDict(f, 7);
    core(f.loadLocal(7).pushString("w3").pushInt(1), "dictSet", 3).pop();
    f.pushInt(0).storeLocal(4);
    loop(f, "round", 6, rounds, [&] {
        loop(f, "step", 1, 20, [&] {
            f.loadLocal(1).pushInt(7).bitAnd().storeLocal(5);
            f.loadLocal(0).loadLocal(5).arrLoad().storeLocal(2);
            f.loadLocal(2).getField("word").storeLocal(3);
            f.loadLocal(2).storeLocal(8).loadLocal(3).storeLocal(9);
            f.loadLocal(4).loadLocal(8).getField("weight").addInt().storeLocal(4);
            core(f.loadLocal(7).loadLocal(9), "dictContains", 2).jumpIfFalse("other");
            f.loadLocal(4).pushInt(1000).addInt().storeLocal(4);
            f.label("other").loadLocal(1).pushInt(5).mod().pushInt(0).eqInt().jumpIfFalse("kept");
            f.pushString("z").loadLocal(1).toString().add().storeLocal(9);
            f.label("kept");
        });
        buildRecords(f, 10);
    });
    f.loadLocal(4).ret();
}

TEST(JitShareMoves, CopiesBetweenLocalsAnswerAsInterpreted) {
    std::vector<JitTableCase> cases;
    for (const std::int64_t rounds : {1, 3}) {
        ProgramBuilder b;
        b.function("main", 0, 0).call("f").ret();
        copySteps(b.function("f", 0, 10), rounds);
        const BothRuns runs = runBothWays(b.load(), {}, registerCoreAndDebug);
        cases.push_back({rounds == 1 ? "one round" : "three rounds over rebuilt arrays",
                         mainReturnsF(10, [rounds](FunctionBuilder& f) { copySteps(f, rounds); }),
                         runs.interpreted.outcome,
                         {"f"}});
    }
    checkJitCases(cases);
}

TEST(JitShareMoves, ReadsIntoLocalsAnswerAndFailAsInterpreted) {
    const std::vector<JitTableCase> cases = {
        {"records and their words, one round",
         mainReturnsF(8, [](FunctionBuilder& f) { recordSteps(f, 1, 0); }),
         "value 2 1082",
         {"f"}},
        {"records and their words over rebuilt arrays",
         mainReturnsF(8, [](FunctionBuilder& f) { recordSteps(f, 3, 0); }),
         "value 2 3646",
         {"f"}},
        {"a record past the array's end",
         mainReturnsF(8, [](FunctionBuilder& f) { recordSteps(f, 2, 1); }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"texts written over", mainReturnsF(6, [](FunctionBuilder& f) { textSteps(f, 0); }), "value 2 1040", {"f"}},
        {"a text past the array's end",
         mainReturnsF(6, [](FunctionBuilder& f) { textSteps(f, 1); }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
    };
    checkJitCases(cases);
}

// f(a, n): a[i % count] read into a local for i below n, 1 counted for each
// equal to "kemp" and 100 for each equal to the first; main(a, n) calls f.
BytecodeProgram textReads() {
    ProgramBuilder b;
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("f").ret();
    // locals: 0 a, 1 n, 2 i, 3 text, 4 total
    FunctionBuilder& f = b.function("f", 2, 5);
    f.pushInt(0).storeLocal(4).pushInt(0).storeLocal(2).label("step").loadLocal(2).loadLocal(1).ltInt();
    f.jumpIfFalse("done").loadLocal(0).loadLocal(2).loadLocal(0);
    core(f, "arrayCount", 1).mod().arrLoad().storeLocal(3);
    f.loadLocal(3).pushString("kemp").eq().jumpIfFalse("other");
    f.loadLocal(4).pushInt(1).addInt().storeLocal(4).label("other");
    f.loadLocal(3).loadLocal(0).pushInt(0).arrLoad().eq().jumpIfFalse("next");
    f.loadLocal(4).pushInt(100).addInt().storeLocal(4).label("next");
    f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("step").label("done").loadLocal(4).ret();
    return b.load();
}

TEST(JitShareMoves, TextsWithoutAnOwnerKeepEveryCount) {
    // Texts past the short ones the cache shares, so that each is held by
    // its element and the copy kept here alone.
    const std::string tail(48, '-');
    static const std::string kemp = "kemp";
    static const std::string ada = "ada";
    const auto ownerless = [](const std::string& text) {
        return Value::fromSharedString(
            std::shared_ptr<std::string>(std::shared_ptr<void>(), const_cast<std::string*>(&text)));
    };
    struct Case {
        std::string_view name;
        std::vector<int> owned;  // element i owned (1) or without an owner (0)
        std::int64_t reads;
        std::string answer;
    };
    // Every change of the local's text: owned to owned, owned to none, none
    // to owned, none to none, and the same owned text read again.
    const std::vector<Case> cases = {
        {"one pass", {1, 0, 1, 0, 0, 1}, 6, "value 2 202"},
        {"passes over the same texts", {1, 0, 1, 0, 0, 1}, 40, "value 2 1314"},
        {"owned texts alone", {1, 1, 1}, 9, "value 2 300"},
        {"texts without an owner alone", {0, 0, 0}, 9, "value 2 603"},
    };
    const BytecodeProgram program = textReads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Value> elements;
        std::vector<Value> kept;
        for (std::size_t i = 0; i < c.owned.size(); ++i) {
            if (c.owned[i] != 0) {
                // The first owned text is read again as the last element.
                const bool first = i + 1 == c.owned.size() && c.owned.size() > 3;
                elements.push_back(first ? elements.front() : Value::fromString(std::to_string(i) + tail));
            } else {
                elements.push_back(ownerless(i % 2 == 0 ? ada : kemp));
            }
            kept.push_back(elements.back());
        }
        std::vector<long> before;
        for (const Value& v : kept) before.push_back(v.asSharedString().use_count());
        auto made = BrackwenScript::Script::Runtime::makeArrayObject();
        made->values().assign(elements.begin(), elements.end());
        const Value array = Value::fromArray(made);
        elements.clear();
        const BothRuns runs = runBothWays(program, {array, Value::fromInt(c.reads)}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome, c.answer);
        EXPECT_TRUE(hasName(runs.compiled.compiled, "f"));
        std::vector<long> after;
        for (const Value& v : kept) after.push_back(v.asSharedString().use_count());
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitShareMovesTests

// Records read out of an array of records the function built, and records
// their fields hold, go into locals as their field blocks alone where
// nothing in the function can let go of what keeps them (the array, or the
// field): every case runs with the JIT off and on and must answer, fail and
// report its call stack alike. The cases around the lending: the array
// rebuilt or set to nil while a local still reads a record of it, a field
// of records written while a local reads the record it held, a lent local
// handed to a dictionary, which takes a share of it, a nil field read into a
// local and read from, on a path the nil test was made on and on one it was
// not, and an index past the end.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitUnsharedRecordReadsTests {
namespace {

// What a case changes in linkSteps.
struct Steps {
    std::int64_t rounds = 3;
    std::int64_t links = 6;                                 // links read each round; 7 reads past the end
    std::int64_t nilEnd = -1;                               // the link whose second end is nil
    bool skipFirstRead = false;                             // link 2's first read of its second end skipped
    std::function<void(FunctionBuilder&)> beforeLoop = {};  // before the rounds
    std::function<void(FunctionBuilder&)> inLoop = {};      // at the end of each link's step
    std::function<void(FunctionBuilder&)> afterLoop = {};   // after the rounds, before the sum
};

// f(): 6 points {x = i, v = 0.0} in an array, 6 links {a = point i, b =
// point (i + 1) mod 6} in another. Each round reads every link into a local,
// its two ends into two more, and moves their v apart by their x's
// difference. Returns the sum over points of x + v * (i + 1), plus 1000
// times what afterLoop leaves in local 8.
// locals: 0 points, 1 links, 2 i, 3 s, 4 p, 5 q, 6 sum, 7 round, 8 extra, 9 d, 10 dict
void linkSteps(FunctionBuilder& f, const Steps& steps) {
    core(f, "newArray", 0).storeLocal(0);
    loop(f, "points", 2, 6, [&] {
        f.loadLocal(0).newStruct("Point").loadLocal(2).toFloat().setField("x").pushFloat(0.0).setField("v");
        core(f, "arrayPush", 2).pop();
    });
    core(f, "newArray", 0).storeLocal(1);
    loop(f, "links", 2, 6, [&] {
        f.loadLocal(1).newStruct("Link").loadLocal(0).loadLocal(2).arrLoad().setField("a");
        f.loadLocal(2).pushInt(steps.nilEnd).eqInt().jumpIfFalse("whole");
        f.pushNil().setField("b").jump("made");
        f.label("whole").loadLocal(0).loadLocal(2).pushInt(1).addInt().pushInt(6).mod().arrLoad().setField("b");
        f.label("made");
        core(f, "arrayPush", 2).pop();
    });
    f.pushFloat(0.0).storeLocal(8);
    if (steps.beforeLoop) steps.beforeLoop(f);
    loop(f, "rounds", 7, steps.rounds, [&] {
        loop(f, "step", 2, steps.links, [&] {
            f.loadLocal(1).loadLocal(2).label("fail").arrLoad().storeLocal(3);
            f.loadLocal(3).getField("a").storeLocal(4).loadLocal(3).getField("b").storeLocal(5);
            if (steps.skipFirstRead) f.loadLocal(2).pushInt(2).eqInt().jumpIfTrue("skipped");
            f.loadLocal(5).getField("x").loadLocal(4).getField("x").sub().storeLocal(9);
            if (steps.skipFirstRead) f.jump("read").label("skipped").pushFloat(1.0).storeLocal(9).label("read");
            f.loadLocal(4).loadLocal(4).getField("v").loadLocal(9).add().setField("v").pop();
            f.loadLocal(5).loadLocal(5).getField("v").loadLocal(9).sub().setField("v").pop();
            if (steps.inLoop) steps.inLoop(f);
        });
    });
    if (steps.afterLoop) steps.afterLoop(f);
    f.loadLocal(8).pushFloat(1000.0).mul().storeLocal(6);
    loop(f, "sum", 2, 6, [&] {
        f.loadLocal(0).loadLocal(2).arrLoad().storeLocal(4);
        f.loadLocal(6).loadLocal(4).getField("x").add();
        f.loadLocal(4).getField("v").loadLocal(2).pushInt(1).addInt().toFloat().mul().add().storeLocal(6);
    });
    f.loadLocal(6).ret();
}

std::function<void(ProgramBuilder&)> linkProgram(Steps steps) {
    return mainReturnsF(11, [steps = std::move(steps)](FunctionBuilder& f) { linkSteps(f, steps); });
}

TEST(JitUnsharedRecordReads, LentAndSharedRecordsAnswerAndFailAsInterpreted) {
    const std::vector<JitTableCase> cases = {
        {"records and their ends lent", linkProgram({}), "value 3 -75", {"f"}},
        {"one round", linkProgram({.rounds = 1}), "value 3 -15", {"f"}},
        // The old links go while the locals still read the last of them,
        // which only the local holds then.
        {"the array of links rebuilt while a local reads one",
         linkProgram({.afterLoop =
                          [](FunctionBuilder& f) {
                              core(f, "newArray", 0).storeLocal(1);
                              loop(f, "relink", 2, 6, [&] {
                                  f.loadLocal(1).newStruct("Link").loadLocal(0).pushInt(0).arrLoad().setField("a");
                                  f.loadLocal(0).pushInt(0).arrLoad().setField("b");
                                  core(f, "arrayPush", 2).pop();
                              });
                              f.loadLocal(3).getField("a").getField("x").storeLocal(8);
                          }}),
         "value 3 4925",
         {"f"}},
        {"the array of links set to nil while a local reads one",
         linkProgram({.afterLoop =
                          [](FunctionBuilder& f) {
                              f.pushNil().storeLocal(1);
                              f.loadLocal(3).getField("a").getField("x").storeLocal(8);
                          }}),
         "value 3 4925",
         {"f"}},
        // The end a local read is let go by the link while the local still
        // reads it.
        {"a link's end written over while a local reads it",
         linkProgram({.inLoop =
                          [](FunctionBuilder& f) {
                              f.loadLocal(3).loadLocal(0).loadLocal(2).pushInt(2).addInt().pushInt(6).mod().arrLoad();
                              f.setField("b").pop();
                              f.loadLocal(8).loadLocal(5).getField("x").add().storeLocal(8);
                          }}),
         "value 3 44889",
         {"f"}},
        {"a lent end handed to a dictionary",
         linkProgram({.beforeLoop = [](FunctionBuilder& f) { newDict(f, 10); },
                      .inLoop =
                          [](FunctionBuilder& f) {
                              core(f.loadLocal(10).loadLocal(2).loadLocal(4), "dictSet", 3).pop();
                              f.loadLocal(8).loadLocal(4).getField("x").add().storeLocal(8);
                          }}),
         "value 3 44925",
         {"f"}},
        {"a nil end read", linkProgram({.nilEnd = 2}), "error StructGetField requires Struct base", {"f"}, 46},
        {"a nil end read where its first read was skipped",
         linkProgram({.nilEnd = 2, .skipFirstRead = true}),
         "error StructGetField requires Struct base",
         {"f"}},
        {"a link past the array's end", linkProgram({.links = 7}), "error ArrLoad: index out of range", {"f"}, 0},
    };
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitUnsharedRecordReadsTests

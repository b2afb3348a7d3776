// Records read out of an array of records a function built, handed to a
// compiled callee that takes a struct: the callee reads and writes the
// record's fields through its block, and the caller sees the writes. Every
// case runs with the JIT off and on and must answer, fail and report its
// call stack alike. The cases around the handing: a callee compiled first
// for structs of another layout, records that may be nil, a callee that
// keeps the record it was given or gives it back, a field the records lack,
// and an index past the array's end.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing {
namespace {

// What a case changes in the program stepRecords makes.
struct Stepping {
    std::int64_t count = 12;  // records made
    std::int64_t reads = 12;  // records read each round; past count fails
    // The callee's body, which gets p and limit and returns an Int; default:
    // p.x = (p.x + p.v) mod limit, answering the new x.
    std::function<void(FunctionBuilder&)> callee = {};
    // Where the record handed to the callee comes from: default, the element
    // read right before the Call.
    std::function<void(FunctionBuilder&)> passed = {};
    // Code after the Call, turning what it answers into the Int summed.
    std::function<void(FunctionBuilder&)> afterCall = {};
    // Code main runs before calling f.
    std::function<void(FunctionBuilder&)> beforeF = {};
    // What main adds to f's answer (locals: 0 f's answer).
    std::function<void(FunctionBuilder&)> afterF = {};
};

// main() = f() + what afterF pushes. f(): count records {x = i, v = i mod 7}
// in an array, 3 rounds handing each of the first `reads` to
// step(p, 1000), summing what it answers; then adds the records' x.
// f's locals: 0 ps, 1 i, 2 round, 3 total, 4 q
void stepRecords(ProgramBuilder& b, const Stepping& s) {
    FunctionBuilder& m = b.function("main", 0, 1);
    if (s.beforeF) s.beforeF(m);
    m.call("f").storeLocal(0).loadLocal(0);
    if (s.afterF) {
        s.afterF(m);
        m.addInt();
    }
    m.ret();
    FunctionBuilder& f = b.function("f", 0, 5);
    core(f, "newArray", 0).storeLocal(0);
    loop(f, "make", 1, s.count, [&] {
        f.loadLocal(0).newStruct("Mover").loadLocal(1).setField("x").loadLocal(1).pushInt(7).mod().setField("v");
        core(f, "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(3);
    loop(f, "rounds", 2, 3, [&] {
        loop(f, "each", 1, s.reads, [&] {
            f.loadLocal(3);
            if (s.passed) {
                s.passed(f);
            } else {
                f.loadLocal(0).loadLocal(1).label("fail").arrLoad();
            }
            f.pushInt(1000).call("step");
            if (s.afterCall) s.afterCall(f);
            f.addInt().storeLocal(3);
        });
    });
    loop(f, "sum", 1, s.count, [&] {
        f.loadLocal(3).loadLocal(0).loadLocal(1).arrLoad().getField("x").addInt().storeLocal(3);
    });
    f.loadLocal(3).ret();
    FunctionBuilder& step = b.function("step", 2, 2);
    if (s.callee) {
        s.callee(step);
    } else {
        step.loadLocal(0).loadLocal(0).label("fail").getField("x").loadLocal(0).getField("v").addInt().loadLocal(1).mod();
        step.setField("x").pop().loadLocal(0).getField("x").ret();
    }
}

std::function<void(ProgramBuilder&)> stepping(Stepping s) {
    return [s = std::move(s)](ProgramBuilder& b) { stepRecords(b, s); };
}

struct Case {
    std::string_view name;
    std::function<void(ProgramBuilder&)> build;
    std::string expected;
    std::vector<std::string> compiled;
    std::optional<std::uint32_t> failAt = std::nullopt;
    std::string failIn = "f";
};

TEST(JitRecordArrays, RecordsHandedToCompiledCalleesAnswerAndFailAsInterpreted) {
    const std::vector<Case> cases = {
        {"records handed to a callee that moves them", stepping({}), "value 2 543", {"f", "step"}},
        {"a callee reading its fields alone",
         stepping({.callee =
                       [](FunctionBuilder& g) {
                           g.loadLocal(0).getField("x").loadLocal(0).getField("v").mulInt().loadLocal(1).mod().ret();
                       }}),
         "value 2 639",
         {"f", "step"}},
        // Compiled first for its own Call from main with {v, w, x}: f's
        // records lie otherwise in their blocks and stay with the
        // interpreter's Call.
        {"a callee compiled for structs of another layout",
         stepping({.beforeF =
                       [](FunctionBuilder& m) {
                           m.newStruct("Other").pushInt(1).setField("v").pushInt(2).setField("w").pushInt(3);
                           m.setField("x").pushInt(10).call("step").pop();
                       }}),
         "value 2 543",
         {"step"}},
        // The Call takes the record from a local, which holds nil in the
        // last round's sixth step: the callee fails on it, in its own frame.
        {"a record that may be nil",
         stepping({.passed =
                       [](FunctionBuilder& f) {
                           f.loadLocal(2).pushInt(2).eqInt().jumpIfFalse("read");
                           f.loadLocal(1).pushInt(5).eqInt().jumpIfFalse("read");
                           f.pushNil().storeLocal(4).jump("pass");
                           f.label("read").loadLocal(0).loadLocal(1).arrLoad().storeLocal(4);
                           f.label("pass").loadLocal(4);
                       }}),
         "error StructGetField requires Struct base",
         {"step"},
         5,
         "step"},
        {"an index past the end", stepping({.reads = 13}), "error ArrLoad: index out of range", {"f", "step"}, 0},
        {"a field the records lack",
         stepping({.callee = [](FunctionBuilder& g) { g.loadLocal(0).label("fail").getField("w").ret(); }}),
         "error unknown struct field: w",
         {"f", "step"},
         5,
         "step"},
        // The callee keeps the record in a global, which main reads after f
        // returned and dropped the array.
        {"a callee that keeps the record",
         stepping({.callee =
                       [](FunctionBuilder& g) {
                           g.loadLocal(0).storeGlobal("kept").loadLocal(0).getField("x").loadLocal(1).addInt().ret();
                       },
                   .afterF = [](FunctionBuilder& m) { m.loadGlobal("kept").getField("v"); }}),
         "value 2 36268",
         {}},
        {"a callee that gives the record back",
         stepping({.callee =
                       [](FunctionBuilder& g) {
                           g.loadLocal(0).loadLocal(0).getField("v").pushInt(1).addInt().setField("v").pop();
                           g.loadLocal(0).ret();
                       },
                   .afterCall = [](FunctionBuilder& f) { f.getField("v"); }}),
         "value 2 231",
         {"step"}},
    };
    checkJitCases(cases);
}

}  // namespace
}  // namespace VantaHollow::Testing

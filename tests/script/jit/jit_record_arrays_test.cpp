// Records read out of an array of records a function built, handed to a
// compiled callee that takes a struct: the callee reads and writes the
// record's fields through its block, and the caller sees the writes. Every
// case runs with the JIT off and on and must answer, fail and report its
// call stack alike. The cases around the handing: a callee compiled first
// for structs of another layout, records that may be nil, a callee that
// keeps the record it was given or gives it back, a field the records lack,
// and an index past the array's end.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::RecordArrays {
namespace {

using BrackwenScript::Script::Runtime::makeArrayObject;
using BrackwenScript::Script::Runtime::makeStructObject;
using BrackwenScript::Script::Runtime::SharedName;
using BrackwenScript::Script::Runtime::StructObject;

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
    // Code f runs at the end of each round (locals as below).
    std::function<void(FunctionBuilder&)> afterRound = {};
    // What main adds to f's answer (locals: 0 f's answer).
    std::function<void(FunctionBuilder&)> afterF = {};
};

// main() = f() + what afterF pushes. f(): count records {x = i, v = i mod 7}
// in an array, 3 rounds handing each of the first `reads` to
// step(p, 1000), summing what it answers; then adds the records' x.
// f's locals: 0 ps, 1 i, 2 round, 3 total, 4 q
void stepRecords(ProgramBuilder& b, const Stepping& s) {
    FunctionBuilder& m = b.function("main", 0, 2);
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
        if (s.afterRound) s.afterRound(f);
    });
    loop(f, "sum", 1, s.count,
         [&] { f.loadLocal(3).loadLocal(0).loadLocal(1).arrLoad().getField("x").addInt().storeLocal(3); });
    f.loadLocal(3).ret();
    FunctionBuilder& step = b.function("step", 2, 2);
    if (s.callee) {
        s.callee(step);
    } else {
        step.loadLocal(0)
            .loadLocal(0)
            .label("fail")
            .getField("x")
            .loadLocal(0)
            .getField("v")
            .addInt()
            .loadLocal(1)
            .mod();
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
        // Each round hands the records one by one, then the whole array to
        // total(ps), which answers the sum of their v: both callees are
        // compiled for f's Calls, the one its walk in code order meets first
        // before the other.
        {"records and then their array handed on",
         [](ProgramBuilder& b) {
             stepRecords(b, {.afterRound = [](FunctionBuilder& f) {
                             f.loadLocal(3).loadLocal(0).call("total").addInt().storeLocal(3);
                         }});
             // total(ps): locals 1 i, 2 sum
             FunctionBuilder& t = b.function("total", 1, 3);
             t.pushInt(0).storeLocal(2);
             loop(t, "each", 1, 12,
                  [&] { t.loadLocal(2).loadLocal(0).loadLocal(1).arrLoad().getField("v").addInt().storeLocal(2); });
             t.loadLocal(2).ret();
         },
         "value 2 636",
         {"f", "step", "total"}},
        // Records made in the loop, {x = i, v = i mod 7} or {v, x} and
        // three fields (another layout), each handed on as it is made.
        {"records made and handed on",
         stepping({.passed =
                       [](FunctionBuilder& f) {
                           f.newStruct("Mover").loadLocal(1).setField("x").loadLocal(1).pushInt(7).mod().setField("v");
                       }}),
         "value 2 357",
         {"f", "step"}},
        // The callee compiled first for main's {x, v}: f's three fields
        // stay with the interpreter's Call.
        {"records made of another layout than the callee's",
         stepping({.passed =
                       [](FunctionBuilder& f) {
                           f.newStruct("Mover").loadLocal(1).pushInt(7).mod().setField("v").loadLocal(1).setField("x");
                           f.pushInt(1).setField("w");
                       },
                   .beforeF =
                       [](FunctionBuilder& m) {
                           m.newStruct("Mover").pushInt(1).setField("x").pushInt(2).setField("v");
                           m.pushInt(10).call("step").pop();
                       }}),
         "value 2 357",
         {"step"}},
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

// What a case changes in the program stepArrays makes.
struct ArraySteps {
    std::int64_t reads = 10;   // records the callee reads each call; past 10 fails
    bool otherLayout = false;  // record 3 is {v, x, w}, not {x, v}
    // The callee's step of record p (local 4), which leaves an Int to sum;
    // default: p.x = (p.x + p.v) mod limit, leaving the new x.
    std::function<void(FunctionBuilder&)> step = {};
    std::function<void(FunctionBuilder&)> beforeF = {};  // code main runs before calling f
};

// main() = f(). f(): 10 records {x = i, v = i mod 7} in an array, 3 rounds
// of walk(ps, 1000), summing what it answers; then adds the records' x.
// walk(ps, limit) steps each of the first `reads` records, answering the
// sum of what the steps leave.
// f's locals: 0 ps, 1 i, 2 round, 3 total; walk's: 0 ps, 1 limit, 2 i,
// 3 sum, 4 p
void stepArrays(ProgramBuilder& b, const ArraySteps& s) {
    FunctionBuilder& m = b.function("main", 0, 2);
    if (s.beforeF) s.beforeF(m);
    m.call("f").ret();
    FunctionBuilder& f = b.function("f", 0, 4);
    core(f, "newArray", 0).storeLocal(0);
    loop(f, "make", 1, 10, [&] {
        f.loadLocal(0);
        if (s.otherLayout) {
            f.loadLocal(1).pushInt(3).eqInt().jumpIfFalse("plain");
            f.newStruct("Mover").loadLocal(1).setField("v").loadLocal(1).setField("x").pushInt(0).setField("w");
            f.jump("made");
            f.label("plain");
        }
        f.newStruct("Mover").loadLocal(1).setField("x").loadLocal(1).pushInt(7).mod().setField("v");
        if (s.otherLayout) f.label("made");
        core(f, "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(3);
    loop(f, "rounds", 2, 3, [&] { f.loadLocal(3).loadLocal(0).pushInt(1000).call("walk").addInt().storeLocal(3); });
    loop(f, "sum", 1, 10,
         [&] { f.loadLocal(3).loadLocal(0).loadLocal(1).arrLoad().getField("x").addInt().storeLocal(3); });
    f.loadLocal(3).ret();
    FunctionBuilder& walk = b.function("walk", 2, 5);
    walk.pushInt(0).storeLocal(3);
    loop(walk, "each", 2, s.reads, [&] {
        walk.loadLocal(0).loadLocal(2).label("fail").arrLoad().storeLocal(4).loadLocal(3);
        if (s.step) {
            s.step(walk);
        } else {
            walk.loadLocal(4).loadLocal(4).getField("x").loadLocal(4).getField("v").addInt().loadLocal(1).mod();
            walk.setField("x").getField("x");
        }
        walk.addInt().storeLocal(3);
    });
    walk.loadLocal(3).ret();
}

std::function<void(ProgramBuilder&)> arraySteps(ArraySteps s) {
    return [s = std::move(s)](ProgramBuilder& b) { stepArrays(b, s); };
}

TEST(JitRecordArrays, ArraysOfRecordsHandedToCompiledCalleesAnswerAndFailAsInterpreted) {
    const std::vector<Case> cases = {
        {"an array of records a callee steps", arraySteps({}), "value 2 396", {"f", "walk"}},
        // Compiled first for main's array of {v, w, x}: f's records lie
        // otherwise in their blocks and stay with the interpreter's Call.
        {"a callee compiled for arrays of another layout",
         arraySteps({.beforeF =
                         [](FunctionBuilder& m) {
                             core(m, "newArray", 0).storeLocal(0);
                             loop(m, "other", 1, 10, [&] {
                                 m.loadLocal(0).newStruct("Other").pushInt(1).setField("v").pushInt(2).setField("w");
                                 m.pushInt(3).setField("x");
                                 core(m, "arrayPush", 2).pop();
                             });
                             m.loadLocal(0).pushInt(10).call("walk").pop();
                         }}),
         "value 2 396",
         {"walk"}},
        {"records of two layouts in one array", arraySteps({.otherLayout = true}), "value 2 396", {}},
        {"an index past the end",
         arraySteps({.reads = 11}),
         "error ArrLoad: index out of range",
         {"f", "walk"},
         0,
         "walk"},
        {"a field the records lack",
         arraySteps({.step = [](FunctionBuilder& w) { w.loadLocal(4).getField("w"); }}),
         "error unknown struct field: w",
         {"f", "walk"}},
    };
    checkJitCases(cases);
}

// main(ps) = f(ps) + f(ps) (f compiles at its second Call, once step has
// code), over a host's array of 6 records {x = i, v = i + 1}: each round
// hands every record of ps to step(p, 1000), and every record of an array
// f built from them ({x, v} copied, made in f) too, summing what step
// answers. The host's records read back after both runs: each x moved as
// the interpreter moves it, and no record or the array holds a share more
// or less than before. f's locals: 0 ps, 1 mine, 2 i, 3 round, 4 total
TEST(JitRecordArrays, HostRecordsReadBackAlikeWithTheirShares) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("f").loadLocal(0).call("f").addInt().ret();
    FunctionBuilder& f = b.function("f", 1, 5);
    core(f, "newArray", 0).storeLocal(1);
    loop(f, "copy", 2, 6, [&] {
        f.loadLocal(1).newStruct("Mover").loadLocal(0).loadLocal(2).arrLoad().getField("x").setField("x");
        f.loadLocal(0).loadLocal(2).arrLoad().getField("v").setField("v");
        core(f, "arrayPush", 2).pop();
    });
    f.pushInt(0).storeLocal(4);
    loop(f, "rounds", 3, 3, [&] {
        loop(f, "each", 2, 6, [&] {
            for (const std::uint32_t array : {0u, 1u}) {
                f.loadLocal(4).loadLocal(array).loadLocal(2).arrLoad().pushInt(1000).call("step");
                f.addInt().storeLocal(4);
            }
        });
    });
    f.loadLocal(4).ret();
    FunctionBuilder& step = b.function("step", 2, 2);
    step.loadLocal(0).loadLocal(0).getField("x").loadLocal(0).getField("v").addInt().loadLocal(1).mod();
    step.setField("x").getField("x").ret();
    const BytecodeProgram program = b.load();
    std::vector<std::string> movedBy[2];
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT on" : "JIT off");
        std::vector<std::shared_ptr<StructObject>> records;
        auto array = makeArrayObject();
        for (std::int64_t i = 0; i < 6; ++i) {
            auto record = BrackwenScript::Script::Runtime::makeStructObject(SharedName("Mover"));
            (void)record->fields.tryEmplace(SharedName("x"), Value::fromInt(i));
            (void)record->fields.tryEmplace(SharedName("v"), Value::fromInt(i + 1));
            array->values().push_back(Value::fromStruct(record));
            records.push_back(record);
        }
        const Value given = Value::fromArray(array);
        const long arrayCount = array.use_count();
        const long recordCount = records[0].use_count();
        const JitRun run = runProgram(program, {given}, jit, registerCoreAndDebug, true);
        EXPECT_EQ(run.outcome, "value 2 1062");
        if (jit) {
            EXPECT_EQ(sortedNames(run.compiled), (std::vector<std::string>{"f", "step"}));
        }
        EXPECT_EQ(array.use_count(), arrayCount);
        for (const auto& record : records) {
            EXPECT_EQ(record.use_count(), recordCount);
            movedBy[jit].push_back(std::to_string(record->fields.find("x")->second.asInt()));
        }
    }
    EXPECT_EQ(movedBy[1], movedBy[0]);
}

// ---- random programs

// f(a, b): an array of 2 to 6 records of one layout drawn per program (x
// and v Ints, and at times w of a drawn kind, in a drawn order), now and
// then one of another layout among them; then statements that hand a
// record made there (at times of another layout) or read out of the array
// to a callee (its index the loop's counter,
// a constant or one made of a, which may lie outside), hand the whole array
// to walk, read a record into a local where a passes a test and hand that
// on (nil where it never did), push a record, or print a field. The answer is s plus every
// record's x. The callees: step(p, k) adds k to p.x and answers it, peek(p)
// answers p.x * 3 + p.v, keep(p) keeps p in a global and answers p.v,
// again(p) answers p itself, walk(ps, k) adds k to every record's x and
// answers the sum of their v.
class RecordCalls : public RandomCodeBase {
public:
    // Locals: 0 a, 1 b, 2 s, 3 the records, 4 a record, 5 a counter, 6 a
    // second counter.
    static constexpr std::uint16_t kLocals = 7;

    RecordCalls(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    void build() {
        layout_ = {"x", "v"};
        if (pick(2) == 0) layout_.push_back("w");
        std::shuffle(layout_.begin(), layout_.end(), rng_);
        wKind_ = pick(3);
        f_.pushInt(0).storeLocal(2).pushNil().storeLocal(4);
        core(f_, "newArray", 0).storeLocal(3);
        countedLoop(5, 6, [&] { push(pick(8) == 0); });
        if (pick(2) == 0) push(false);
        const int statements = 2 + pick(5);
        for (int i = 0; i < statements; ++i) statement();
        f_.pushInt(0).storeLocal(5);
        const std::string top = newLabel();
        const std::string done = newLabel();
        f_.label(top).loadLocal(5).loadLocal(3);
        core(f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
        f_.loadLocal(2).loadLocal(3).loadLocal(5).arrLoad().getField("x").addInt().storeLocal(2);
        f_.loadLocal(5).pushInt(1).addInt().storeLocal(5).jump(top).label(done);
        f_.loadLocal(2).ret();
    }

    // The callees, after f.
    static void addCallees(std::mt19937_64&, ProgramBuilder& b, const RecordCalls&) {
        FunctionBuilder& step = b.function("step", 2, 2);
        step.loadLocal(0).loadLocal(0).getField("x").loadLocal(1).addInt().setField("x").getField("x").ret();
        FunctionBuilder& peek = b.function("peek", 1, 1);
        peek.loadLocal(0).getField("x").pushInt(3).mulInt().loadLocal(0).getField("v").addInt().ret();
        FunctionBuilder& keep = b.function("keep", 1, 1);
        keep.loadLocal(0).storeGlobal("kept").loadLocal(0).getField("v").ret();
        b.function("again", 1, 1).loadLocal(0).ret();
        // walk: locals 0 ps, 1 k, 2 i, 3 sum, 4 p
        FunctionBuilder& walk = b.function("walk", 2, 5);
        walk.pushInt(0).storeLocal(3).pushInt(0).storeLocal(2);
        walk.label("top").loadLocal(2).loadLocal(0);
        core(walk, "arrayCount", 1).ltInt().jumpIfFalse("done");
        walk.loadLocal(0).loadLocal(2).arrLoad().storeLocal(4);
        walk.loadLocal(4).loadLocal(4).getField("x").loadLocal(1).addInt().setField("x").pop();
        walk.loadLocal(3).loadLocal(4).getField("v").addInt().storeLocal(3);
        walk.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("top");
        walk.label("done").loadLocal(3).ret();
    }

private:
    // A record of the program's layout (or, other, of another) pushed.
    void push(bool other) {
        f_.loadLocal(3).newStruct("R");
        std::vector<std::string_view> names = layout_;
        if (other) {
            if (pick(2) == 0) {
                std::reverse(names.begin(), names.end());
            } else {
                names.push_back("z");
            }
        }
        for (const std::string_view name : names) {
            if (name == "x") {
                f_.loadLocal(0).loadLocal(5).addInt();
            } else if (name == "v") {
                f_.loadLocal(1).pushInt(pick(4)).mulInt();
            } else if (wKind_ == 0 || name == "z") {
                f_.pushNil();
            } else if (wKind_ == 1) {
                f_.loadLocal(0).toFloat();
            } else {
                f_.loadLocal(0).loadLocal(1).ltInt();
            }
            f_.setField(name);
        }
        core(f_, "arrayPush", 2).pop();
    }

    // An index into the records: the counter, a constant (at times past
    // them) or a (negative for some runs).
    void index(bool inLoop) {
        switch (pick(inLoop ? 4 : 3)) {
            case 0:
                f_.pushInt(pick(8) == 0 ? 7 : pick(2));
                break;
            case 1:
                f_.loadLocal(0).pushInt(pick(2)).addInt();
                break;
            case 2:
                f_.pushInt(pick(2));
                break;
            default:
                f_.loadLocal(6);
                break;
        }
    }

    // A callee given the record just pushed: its answer is summed into s.
    void call() {
        switch (pick(5)) {
            case 0:
                f_.pushInt(1 + pick(5)).call("step");
                break;
            case 1:
                f_.call("peek");
                break;
            case 2:
                f_.call("keep");
                break;
            case 3:
                f_.call("again").getField("x");
                break;
            default:
                f_.call("peek");
                break;
        }
        f_.loadLocal(2).addInt().storeLocal(2);
    }

    void statement() {
        switch (pick(7)) {
            case 0:
                // A record made here, of the array's layout or another.
                f_.newStruct("R");
                for (const std::string_view name : layout_) {
                    f_.loadLocal(1).pushInt(pick(3)).addInt().setField(name);
                }
                if (pick(6) == 0) f_.pushInt(1).setField("z");
                call();
                break;
            case 1:
                f_.loadLocal(3);
                index(false);
                f_.arrLoad();
                call();
                break;
            case 2: {
                // Over the records in a loop, each handed on.
                const std::string top = newLabel();
                const std::string done = newLabel();
                f_.pushInt(0).storeLocal(6).label(top).loadLocal(6).loadLocal(3);
                core(f_, "arrayCount", 1).ltInt().jumpIfFalse(done);
                f_.loadLocal(3);
                index(true);
                f_.arrLoad();
                call();
                f_.loadLocal(6).pushInt(1).addInt().storeLocal(6).jump(top).label(done);
                break;
            }
            case 3:
                f_.loadLocal(3).pushInt(1 + pick(3)).call("walk").loadLocal(2).addInt().storeLocal(2);
                break;
            case 4: {
                // The local is set where a > k, for some runs on no path.
                const std::string skip = newLabel();
                if (pick(3) != 0) f_.loadLocal(0).pushInt(pick(3) - 1).gtInt().jumpIfFalse(skip);
                f_.loadLocal(3);
                index(false);
                f_.arrLoad().storeLocal(4).label(skip).loadLocal(4);
                call();
                break;
            }
            case 5:
                push(pick(6) == 0);
                break;
            default:
                f_.loadLocal(3);
                index(false);
                f_.arrLoad().getField(layout_[static_cast<std::size_t>(pick(static_cast<int>(layout_.size())))]);
                libraryRow(f_, "debug", "print", 1).pop();
                break;
        }
    }

    std::vector<std::string_view> layout_;
    int wKind_ = 0;
};

TEST(JitRecordArrays, RandomRecordsHandedToCalleesAnswerAlikeBothWays) {
    constexpr int kPrograms = 300;
    const int compiled = runCalledAfterFBothWays<RecordCalls>(kPrograms, 0x5EC0DDULL, registerRandomProgramModules,
                                                              &RecordCalls::addCallees);
    EXPECT_GE(compiled, kPrograms / 5);
}

}  // namespace
}  // namespace VantaHollow::Testing::RecordArrays

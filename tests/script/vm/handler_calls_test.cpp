// Calls through function values read from records (`d[k].step(a, t, i)`):
// the plain body enters a script function's value as it enters a Call, its
// arguments moved and the value's share dropped in line. Every share the
// frames take must come back (arrays, texts and the function value the host
// hands in), the answers must be the instrumented body's, and each call it
// does not take (a value of no script function, another arity, fewer locals
// than parameters, a deep chain of frames) must fail or run exactly as the
// general call does, with the CallValue's offset and the call stack.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/interp_value_ops.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_error_cases.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

using InterpreterCases::functionValue;

// main(a, t, fn): locals 3 table, 4 i, 5 sum. Handlers h0..h2 (a, t, i):
// h0 adds i into a[0] and answers i; h1 answers a[0] * 10; h2 is what the
// host hands in as fn (h0's index by default), or a case's own.
struct HandlerCase {
    std::string_view name;
    // Fills local 3 with the table of records {step} (or their array) and
    // pushes the record for the call's index i (local 4) onto the stack.
    std::function<void(FunctionBuilder&)> table;
    std::function<void(FunctionBuilder&)> record;
    std::string expected;
};

void addHandlers(ProgramBuilder& b) {
    b.function("h0", 3, 3)
        .loadLocal(0)
        .pushInt(0)
        .loadLocal(0)
        .pushInt(0)
        .arrLoad()
        .loadLocal(2)
        .addInt()
        .arrStore()
        .pop()
        .loadLocal(2)
        .ret();
    b.function("h1", 3, 4).loadLocal(0).pushInt(0).arrLoad().pushInt(10).mulInt().ret();
}

// The record {step} holding the value the stack top holds, left on the stack.
void wrapInRecord(FunctionBuilder& f) { f.storeLocal(6).newStruct("R").loadLocal(6).setField("step"); }

using Body = std::function<void(FunctionBuilder&)>;

// The pushes of (a, t, i) and the CallValue of the field read before them.
void callWithLocals(FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).loadLocal(4).label("at").callValue(3); }

// main's loop up to its "done" label: the table built, then for i in 0..5
// the field "step" of the record picked (at the label "field") called by
// `call` and its answer summed into local 5.
void addHandlerLoop(FunctionBuilder& f, const Body& table, const Body& record, const Body& call) {
    table(f);
    f.pushInt(0).storeLocal(5).pushInt(0).storeLocal(4).label("loop").loadLocal(4).pushInt(6).ltInt().jumpIfFalse(
        "done");
    f.loadLocal(5);
    record(f);
    f.label("field").getField("step");
    call(f);
    f.addInt().storeLocal(5).loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("loop");
    f.label("done");
}

BytecodeProgram handlerProgram(const HandlerCase& c) {
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 3, 7);
    addHandlerLoop(f, c.table, c.record, callWithLocals);
    // The machine keeps a host call's arguments until the next host call:
    // one without arguments lets the last get's go.
    callCore(f, "newArray", 0).pop();
    f.loadLocal(5).loadLocal(0).pushInt(0).arrLoad().addInt().ret();
    addHandlers(b);
    return b.load();
}

// The table as a dictionary of three records under Int keys 0..2 (h0, h1,
// the host's value), read by i mod 3.
void dictionaryTable(FunctionBuilder& f) {
    callCore(f, "newDict", 0).storeLocal(3);
    const auto put = [&](std::int64_t key, const std::function<void()>& value) {
        f.loadLocal(3).pushInt(key);
        value();
        wrapInRecord(f);
        callCore(f, "dictSet", 3).pop();
    };
    put(0, [&] { f.makeFunction("h0"); });
    put(1, [&] { f.makeFunction("h1"); });
    put(2, [&] { f.loadLocal(2); });
}

// The table as an array of the same three records, in local 3.
void arrayTable(FunctionBuilder& f) {
    callCore(f, "newArray", 0).storeLocal(3);
    for (const int k : {0, 1, 2}) {
        f.loadLocal(3);
        if (k == 2) {
            f.loadLocal(2);
        } else {
            f.makeFunction(k == 0 ? "h0" : "h1");
        }
        wrapInRecord(f);
        callCore(f, "arrayPush", 2).pop();
    }
}

void dictionaryRecord(FunctionBuilder& f) {
    f.loadLocal(3).loadLocal(4).pushInt(3).mod();
    callCore(f, "dictGet", 2);
}

// One shared value of every kind the run gives back: the array, the text
// and the function value.
std::string sharesOf(const std::vector<Value>& values) {
    return std::to_string(values[0].asArray().use_count()) + " " +
           std::to_string(BrackwenScript::Script::VM::InterpDetail::shareCount(values[1])) + " " +
           std::to_string(values[2].asFunction().use_count());
}

TEST(HandlerCalls, HandlersAnswerAsInterpretedAndGiveEveryShareBack) {
    const HandlerCase cases[] = {
        {"records in a dictionary under Int keys", dictionaryTable, dictionaryRecord,
         // i: 0 h0 -> 0, 1 h1 -> 0, 2 h0 -> 2, 3 h0 -> 3, 4 h1 -> 50, 5 h0 -> 5;
         // a[0] = 10.
         "returned 70 stack 0"},
        {"records in an array, the host's function value among them", arrayTable,
         [](FunctionBuilder& f) { f.loadLocal(3).loadLocal(4).pushInt(3).mod().arrLoad(); }, "returned 70 stack 0"},
    };
    for (const HandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeProgram program = handlerProgram(c);
        const auto h0 = static_cast<std::uint32_t>(*program.findFunction("h0"));
        const Value text = hostOnlyText("t");
        for (const bool jit : {false, true}) {
            const auto args = [&] {
                return std::vector<Value>{arrayOfValues({Value::fromInt(0)}), text, functionValue(h0, true)};
            };
            EXPECT_EQ(outcomeWithSharesKept(program, args, text, jit, sharesOf), c.expected) << "jit " << jit;
        }
    }
}

// The function field a get reads right before its call's pushes is lent to
// the CallValue, without a share (the get's container, which a local holds,
// keeps it): only where the pushes are locals and constants, as many as the
// call takes. Each case runs as the instrumented body runs it, JIT off and
// counting, every share given back; the field's byte says whether the loader
// chose to lend.
TEST(HandlerCalls, FunctionsAGetLendsToTheCallAfterPlainPushesAnswerAsPushedOnes) {
    struct Case {
        std::string_view name;
        Body table;
        Body record;
        // The pushes after the field and the CallValue.
        Body call;
        bool lent;
        std::string expected;
    };
    const Case cases[] = {
        {"a dictionary's record, locals pushed", dictionaryTable, dictionaryRecord, callWithLocals, true,
         "returned 70 stack 0"},
        // h0 adds 2 each time: a[0] = 8; answers 2, 20, 2, 2, 60, 2.
        {"a constant among the pushes", dictionaryTable, dictionaryRecord,
         [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).pushInt(2).callValue(3); }, true, "returned 96 stack 0"},
        {"an array's record read by the library", arrayTable,
         [](FunctionBuilder& f) {
             f.loadLocal(3).loadLocal(4).pushInt(3).mod();
             callCore(f, "arrayGet", 2);
         },
         callWithLocals, true, "returned 70 stack 0"},
        {"an argument computed, not pushed", dictionaryTable, dictionaryRecord,
         [](FunctionBuilder& f) { f.loadLocal(0).loadLocal(1).loadLocal(4).pushInt(0).addInt().callValue(3); }, false,
         "returned 70 stack 0"},
        // Chosen by the loader, but the get's own share of the dictionary
        // would be the record's only keeper: pushed with a share.
        {"a dictionary no local holds", dictionaryTable,
         [](FunctionBuilder& f) {
             f.loadLocal(3).call("same").loadLocal(4).pushInt(3).mod();
             callCore(f, "dictGet", 2);
         },
         callWithLocals, true, "returned 70 stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 3, 7);
        addHandlerLoop(f, c.table, c.record, c.call);
        callCore(f, "newArray", 0).pop();
        f.loadLocal(5).loadLocal(0).pushInt(0).arrLoad().addInt().ret();
        addHandlers(b);
        b.function("same", 1, 1).loadLocal(0).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(BrackwenScript::Script::VM::codeProofHolds(program));
        EXPECT_EQ(program.proof.runCode[b.addressOf("main", "field")] ==
                      BrackwenScript::Script::VM::fusedByte(BrackwenScript::Script::VM::FusedForm::LentCallee),
                  c.lent);
        const auto h0 = static_cast<std::uint32_t>(*program.findFunction("h0"));
        const Value text = hostOnlyText("t");
        for (const bool jit : {false, true}) {
            const auto args = [&] {
                return std::vector<Value>{arrayOfValues({Value::fromInt(0)}), text, functionValue(h0, true)};
            };
            EXPECT_EQ(outcomeWithSharesKept(program, args, text, jit, sharesOf), c.expected) << "jit " << jit;
        }
    }
}

// The host's value in the third record, called at i = 2 after two calls the
// fast way: each failure the general call reports, at the CallValue, main's
// frame standing after it.
TEST(HandlerCalls, ValuesTheFastCallDoesNotTakeFailAsTheGeneralCall) {
    struct Case {
        std::string_view name;
        std::function<Value(const BytecodeProgram&)> value;
        std::string message;
    };
    const Case cases[] = {
        {"a host's function value", [](const BytecodeProgram&) { return functionValue(0, false); },
         "indirect call requires VM function value"},
        {"nil in the field", [](const BytecodeProgram&) { return Value(); }, "indirect call requires function value"},
        {"a function of two parameters",
         [](const BytecodeProgram& p) {
             return functionValue(static_cast<std::uint32_t>(*p.findFunction("two")), true);
         },
         "indirect call arity mismatch"},
        {"a function with fewer locals than parameters",
         [](const BytecodeProgram& p) {
             return functionValue(static_cast<std::uint32_t>(*p.findFunction("short")), true);
         },
         "function localCount < arity"},
        {"an index beyond the functions", [](const BytecodeProgram&) { return functionValue(99, true); },
         "callee function index out of bounds"},
    };
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 3, 7);
    addHandlerLoop(f, dictionaryTable, dictionaryRecord, callWithLocals);
    f.loadLocal(5).ret();
    addHandlers(b);
    b.function("two", 2, 2).pushInt(0).ret();
    b.function("short", 3, 2).pushInt(0).ret();
    const BytecodeProgram program = b.load();
    const std::string at = std::to_string(b.addressOf("main", "at"));
    const std::string after = std::to_string(b.addressOf("main", "at") + 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value text = hostOnlyText("t");
        const auto args = [&] {
            return std::vector<Value>{arrayOfValues({Value::fromInt(0)}), text, c.value(program)};
        };
        for (const bool jit : {false, true}) {
            EXPECT_EQ(outcomeWithSharesKept(program, args, text, jit),
                      "error " + c.message + " at " + at + " / main@" + after + " stack 0")
                << "jit " << jit;
        }
    }
}

// A handler that calls itself through its record down to depth n: frames
// past the locals' first chunk and the frame vector's room take the general
// entry, and the chain ends in the depth limit's error at a CallValue deep
// inside it.
TEST(HandlerCalls, ChainsThroughARecordCrossChunksAndStopAtTheDepthLimit) {
    // down(r, n): n == 0 ? 0 : r.step(r, n - 1) + 1, with r = {step: down}.
    ProgramBuilder b;
    b.function("main", 1, 2)
        .newStruct("R")
        .makeFunction("down")
        .setField("step")
        .storeLocal(1)
        .loadLocal(1)
        .loadLocal(0)
        .call("down")
        .ret();
    b.function("down", 2, 3)
        .loadLocal(1)
        .pushInt(0)
        .eqInt()
        .jumpIfFalse("deeper")
        .pushInt(0)
        .ret()
        .label("deeper")
        .loadLocal(0)
        .getField("step")
        .loadLocal(0)
        .loadLocal(1)
        .pushInt(1)
        .subInt()
        .callValue(2)
        .pushInt(1)
        .addInt()
        .ret();
    const BytecodeProgram program = b.load();
    EXPECT_EQ(outcomeOnBothBodies(program, {Value::fromInt(5000)}, {}, 2), "returned 5000 stack 0");
    const std::string deep = outcomeOnBothBodies(program, {Value::fromInt(100'000'000)});
    EXPECT_EQ(deep.rfind("error stack overflow at ", 0), 0u) << deep;
}

}  // namespace
}  // namespace VantaHollow::Testing

// A dictionary entry updated by a sum with its own value, the dictionary in
// a local and the key in a local or constant: `d[k] = x + d[k]` (x computed
// by plain instructions), `d[k] = d[k] + x` (x a local or constant, the get
// maybe unwrapped) and `d[k] = (d[k] + d[o]) % x` (another entry's get and a
// remainder of the sum between the get and the set). The plain body lends the dictionary and key to
// the get and set and looks the key up once; every case must give what the
// instrumented body, which runs the original instructions one at a time,
// gives: results, errors, offsets and call stacks, and the shares of the
// dictionary and key as they were.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "tests/script/vm/both_bodies.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {
namespace {
// Its own names: the folder's tests are compiled together.
namespace EntryUpdateCases {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;

// main(x, stored, present)'s locals.
constexpr std::uint32_t kX = 0;
constexpr std::uint32_t kStored = 1;
constexpr std::uint32_t kPresent = 2;
constexpr std::uint32_t kDict = 3;
constexpr std::uint32_t kKey = 4;
constexpr std::uint32_t kXs = 5;  // an array holding x
constexpr std::uint32_t kSecond = 6;
constexpr std::uint32_t kLocals = 7;

enum class KeyFrom { IntLocal, TextLocal, IntConstant, TextConstant };

void pushKey(FunctionBuilder& f, KeyFrom key) {
    switch (key) {
        case KeyFrom::IntLocal:
        case KeyFrom::TextLocal:
            f.loadLocal(kKey);
            break;
        case KeyFrom::IntConstant:
            f.pushInt(7);
            break;
        case KeyFrom::TextConstant:
            f.pushString("hits");
            break;
    }
}

// The shapes of the update, each ending in `op; dictSet; Pop`.
enum class Shape {
    LocalPlusEntry,      // d[k] = x + d[k]
    ElementPlusEntry,    // d[k] = xs[0] + d[k]
    EntryPlusLocal,      // d[k] = d[k] + x
    EntryPlusConstant,   // d[k] = d[k] + 3
    UnwrappedPlusLocal,  // d[k] = unwrap(d[k]) + x
    EntryPlusRemainder,  // d[k] = d[k] + 7 % x (a run after the get, which may fail)
    SumOfEntriesModulo   // d[k] = (d[k] + d["other"]) % x (a get and a run after the sum)
};

// x computed after the get, where the shape has it so.
void emitRunAfterGet(FunctionBuilder& f, Shape shape) {
    if (shape == Shape::EntryPlusRemainder) f.pushInt(7).loadLocal(kX).mod();
    if (shape == Shape::SumOfEntriesModulo) {
        f.loadLocal(kDict).pushString("other");
        callCore(f, "dictGet", 2);
    }
}
// What follows the sum, where the shape has it so.
void emitRunAfterSum(FunctionBuilder& f, Shape shape) {
    if (shape == Shape::SumOfEntriesModulo) f.loadLocal(kX).mod();
}

// The update at label "update", its End row at label "end".
void emitUpdate(FunctionBuilder& f, Shape shape, KeyFrom key, bool intAdd) {
    const auto operation = [&] { intAdd ? f.addInt() : f.add(); };
    f.label("update").loadLocal(kDict);
    pushKey(f, key);
    if (shape == Shape::LocalPlusEntry) f.loadLocal(kX);
    if (shape == Shape::ElementPlusEntry) f.loadLocal(kXs).pushInt(0).arrLoad();
    f.label("end").loadLocal(kDict);
    pushKey(f, key);
    callCore(f, "dictGet", 2);
    if (shape == Shape::UnwrappedPlusLocal) f.unwrap();
    if (shape == Shape::EntryPlusLocal || shape == Shape::UnwrappedPlusLocal) f.loadLocal(kX);
    if (shape == Shape::EntryPlusConstant) f.pushInt(3);
    emitRunAfterGet(f, shape);
    f.label("sum");
    operation();
    emitRunAfterSum(f, shape);
    callCore(f, "dictSet", 3);
    f.pop();
}

VM::FusedForm endFormOf(Shape shape) {
    switch (shape) {
        case Shape::LocalPlusEntry:
        case Shape::ElementPlusEntry:
            return VM::FusedForm::DictAddEnd;
        case Shape::EntryPlusLocal:
        case Shape::EntryPlusConstant:
            return VM::FusedForm::DictStepEnd;
        case Shape::UnwrappedPlusLocal:
            return VM::FusedForm::DictStepUnwrapEnd;
        case Shape::EntryPlusRemainder:
        case Shape::SumOfEntriesModulo:
            break;
    }
    return VM::FusedForm::DictAddEnd;
}

// main(x, stored, present): a dictionary with another entry and, when
// present, the key's entry holding `stored`; a second local holding the same
// dictionary; the update twice (the second sees what the first stored).
// Returns [a value pushed before the updates, the dictionary, the second
// holder's view of the key].
struct Program {
    ProgramBuilder builder;
    BytecodeProgram program;
};
std::unique_ptr<Program> programFor(Shape shape, KeyFrom key, bool intAdd) {
    auto made = std::make_unique<Program>();
    FunctionBuilder& f = made->builder.function("main", 3, kLocals);
    callCore(f, "newDict", 0);
    f.storeLocal(kDict).loadLocal(kDict).storeLocal(kSecond);
    if (key == KeyFrom::IntLocal) f.pushInt(7).storeLocal(kKey);
    // A text of its own, as a reader makes it.
    if (key == KeyFrom::TextLocal) f.pushString("hi").pushString("ts").add().storeLocal(kKey);
    callCore(f, "newArray", 0);
    f.storeLocal(kXs).loadLocal(kXs).loadLocal(kX);
    callCore(f, "arrayPush", 2);
    f.pop().loadLocal(kDict).pushString("other").pushInt(1);
    callCore(f, "dictSet", 3);
    f.pop().loadLocal(kPresent).jumpIfFalse("absent").loadLocal(kDict);
    pushKey(f, key);
    f.loadLocal(kStored);
    callCore(f, "dictSet", 3);
    // A value below the updates, which must stay where it is.
    f.pop().label("absent").pushString("below");
    emitUpdate(f, shape, key, intAdd);
    // The second time as a separate sequence of its own.
    f.loadLocal(kDict);
    pushKey(f, key);
    if (shape == Shape::LocalPlusEntry) f.loadLocal(kX);
    if (shape == Shape::ElementPlusEntry) f.loadLocal(kXs).pushInt(0).arrLoad();
    f.loadLocal(kDict);
    pushKey(f, key);
    callCore(f, "dictGet", 2);
    if (shape == Shape::UnwrappedPlusLocal) f.unwrap();
    if (shape == Shape::EntryPlusLocal || shape == Shape::UnwrappedPlusLocal) f.loadLocal(kX);
    if (shape == Shape::EntryPlusConstant) f.pushInt(3);
    emitRunAfterGet(f, shape);
    intAdd ? f.addInt() : f.add();
    emitRunAfterSum(f, shape);
    callCore(f, "dictSet", 3);
    f.pop().storeLocal(kStored);
    callCore(f, "newArray", 0);
    f.storeLocal(kXs).loadLocal(kXs).loadLocal(kStored);
    callCore(f, "arrayPush", 2);
    f.pop().loadLocal(kXs).loadLocal(kDict);
    callCore(f, "arrayPush", 2);
    f.pop().loadLocal(kXs).loadLocal(kSecond);
    pushKey(f, key);
    callCore(f, "dictGet", 2);
    callCore(f, "arrayPush", 2);
    f.pop().loadLocal(kXs).ret();
    made->program = made->builder.load();
    return made;
}

std::string runBoth(const BytecodeProgram& program, const std::vector<Value>& args) {
    return outcomeOnBothBodies(program, args);
}

Value recordValue() {
    auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
    Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(3));
    return Value::fromStruct(std::move(record));
}

TEST(EntryUpdates, BehaveAsTheirInstructions) {
    const Shape shapes[] = {Shape::LocalPlusEntry,    Shape::ElementPlusEntry,   Shape::EntryPlusLocal,
                            Shape::EntryPlusConstant, Shape::UnwrappedPlusLocal, Shape::EntryPlusRemainder,
                            Shape::SumOfEntriesModulo};
    const KeyFrom keys[] = {KeyFrom::IntLocal, KeyFrom::TextLocal, KeyFrom::IntConstant, KeyFrom::TextConstant};
    const Value xs[] = {Value::fromInt(2), Value::fromFloat(0.25), Value::fromString("cd"), Value::fromInt(INT64_MAX),
                        Value::fromInt(0)};
    // The key's entry: absent, or holding each kind of value.
    const std::pair<Value, bool> entries[] = {{Value(), false},
                                              {Value(), true},
                                              {Value::fromInt(40), true},
                                              {Value::fromInt(INT64_MAX), true},
                                              {Value::fromFloat(2.5), true},
                                              {Value::fromString("ab"), true},
                                              {recordValue(), true}};
    for (const Shape shape : shapes) {
        for (const KeyFrom key : keys) {
            for (const bool intAdd : {false, true}) {
                const std::unique_ptr<Program> made = programFor(shape, key, intAdd);
                SCOPED_TRACE("shape " + std::to_string(static_cast<int>(shape)) + ", key " +
                             std::to_string(static_cast<int>(key)) + (intAdd ? ", AddInt" : ", Add"));
                const std::vector<std::uint8_t>& runCode = made->program.proof.runCode;
                ASSERT_EQ(runCode[made->builder.addressOf("main", "update")], VM::fusedByte(VM::FusedForm::DictUpdate));
                if (shape == Shape::EntryPlusRemainder || shape == Shape::SumOfEntriesModulo) {
                    // No End row: the lent pair goes to the Add's set as it is.
                    ASSERT_EQ(runCode[made->builder.addressOf("main", "sum")],
                              static_cast<std::uint8_t>(intAdd ? VM::Opcode::AddInt : VM::Opcode::Add));
                } else {
                    ASSERT_EQ(runCode[made->builder.addressOf("main", "end")], VM::fusedByte(endFormOf(shape)));
                }
                for (const Value& x : xs) {
                    for (const auto& [stored, present] : entries) {
                        SCOPED_TRACE("x " + shownWithEntries(x) + ", entry " +
                                     (present ? shownWithEntries(stored) : "absent"));
                        runBoth(made->program, {x, stored, Value::fromBool(present)});
                    }
                }
            }
        }
    }
}

// The answers themselves, so that both bodies going wrong alike would show:
// sums stored, and the original instructions' errors where the fast path
// turns away (a missing key, Floats by AddInt).
TEST(EntryUpdates, AnswersAndErrors) {
    struct Case {
        std::string_view name;
        Shape shape;
        KeyFrom key;
        bool intAdd;
        Value x;
        Value stored;
        bool present;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Ints counted", Shape::EntryPlusConstant, KeyFrom::TextConstant, true, Value::fromInt(0), Value::fromInt(40),
         true, "returned [below, {hits=46 other=1 }, 46, ] stack 0"},
        {"Floats summed", Shape::ElementPlusEntry, KeyFrom::TextLocal, false, Value::fromFloat(0.25),
         Value::fromFloat(2.5), true, "returned [below, {hits=3 other=1 }, 3, ] stack 0"},
        {"Ints wrap", Shape::LocalPlusEntry, KeyFrom::IntLocal, true, Value::fromInt(INT64_MAX), Value::fromInt(2),
         true, "returned [below, {7=0 other=1 }, 0, ] stack 0"},
        {"texts joined", Shape::EntryPlusLocal, KeyFrom::IntConstant, false, Value::fromString("cd"),
         Value::fromString("ab"), true, "returned [below, {7=abcdcd other=1 }, abcdcd, ] stack 0"},
        {"a missing key", Shape::LocalPlusEntry, KeyFrom::TextConstant, false, Value::fromInt(1), Value(), false,
         "error arithmetic requires numeric operands at 182 / main@182 stack 0"},
        {"a missing key unwrapped", Shape::UnwrappedPlusLocal, KeyFrom::IntLocal, true, Value::fromInt(1), Value(),
         false, "error forced unwrap of nil at 187 / main@187 stack 0"},
        {"Floats by AddInt", Shape::EntryPlusLocal, KeyFrom::TextLocal, true, Value::fromFloat(1.0),
         Value::fromFloat(2.0), true, "raised bad variant access stack 0"},
        {"Ints after a run", Shape::EntryPlusRemainder, KeyFrom::IntLocal, true, Value::fromInt(4), Value::fromInt(40),
         true, "returned [below, {7=46 other=1 }, 46, ] stack 0"},
        {"Floats after a run", Shape::EntryPlusRemainder, KeyFrom::TextLocal, false, Value::fromFloat(2.0),
         Value::fromFloat(0.5), true, "returned [below, {hits=2.5 other=1 }, 2.5, ] stack 0"},
        {"Floats by AddInt after a run", Shape::EntryPlusRemainder, KeyFrom::IntConstant, true, Value::fromFloat(2.0),
         Value::fromFloat(0.5), true, "raised bad variant access stack 0"},
        {"a missing key before a run", Shape::EntryPlusRemainder, KeyFrom::TextConstant, false, Value::fromInt(4),
         Value(), false, "error arithmetic requires numeric operands at 188 / main@188 stack 0"},
        {"a zero divisor in the run", Shape::EntryPlusRemainder, KeyFrom::IntLocal, true, Value::fromInt(0),
         Value::fromInt(40), true, "error unhandled thrown error: <struct Error> at 197 / main@197 stack 0"},
        {"a record's entry after a run", Shape::EntryPlusRemainder, KeyFrom::TextLocal, false, Value::fromInt(4),
         recordValue(), true, "error arithmetic requires numeric operands at 204 / main@204 stack 0"},
        {"another entry's value in the sum", Shape::SumOfEntriesModulo, KeyFrom::IntLocal, true, Value::fromInt(100),
         Value::fromInt(40), true, "returned [below, {7=42 other=1 }, 42, ] stack 0"},
        {"a zero divisor after the sum", Shape::SumOfEntriesModulo, KeyFrom::TextConstant, false, Value::fromInt(0),
         Value::fromInt(40), true, "error unhandled thrown error: <struct Error> at 206 / main@206 stack 0"},
        {"a missing key before another entry's get", Shape::SumOfEntriesModulo, KeyFrom::TextLocal, false,
         Value::fromInt(5), Value(), false, "error arithmetic requires numeric operands at 216 / main@216 stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Program> made = programFor(c.shape, c.key, c.intAdd);
        EXPECT_EQ(runBoth(made->program, {c.x, c.stored, Value::fromBool(c.present)}), c.expected);
    }
}

// `d[k] = d[k] + x` by an Int key runs whole in the first row's dispatch,
// the entry found by the table's Int lookup: in every state a table's Int
// keys can be in (one chain, with keys of other kinds ahead or not; the Int
// index, dense or strided; the index given up), each entry updated must be
// the one the get and set of the original instructions reach.
TEST(EntryUpdates, ByIntKeysInEveryKindOfTable) {
    const auto ints = [](std::int64_t from, std::int64_t to, std::int64_t step) {
        std::vector<Value> out;
        for (std::int64_t k = from; k < to; k += step) out.push_back(Value::fromInt(k));
        return out;
    };
    struct Table {
        std::string_view name;
        std::vector<Value> keys;
    };
    std::vector<Table> tables;
    tables.push_back({"one chain", {Value::fromInt(5), Value::fromInt(-1), Value::fromInt(9)}});
    tables.push_back({"one chain, a text ahead of its Ints",
                      {Value::fromString("t"), Value::fromInt(5), Value::fromBool(true), Value::fromInt(9)}});
    tables.push_back({"an index of dense keys", ints(0, 100, 1)});
    tables.push_back({"an index of strided keys and a text", ints(3, 3 + 7919 * 60, 7919)});
    tables.back().keys.push_back(Value::fromString("t"));
    {
        // Every key folds to 0: past the probe bound the table gives its
        // index up and finds Ints through its chains.
        std::vector<Value> same;
        for (std::int64_t i = 1; i <= 90; ++i) same.push_back(Value::fromInt((i << 32) | i));
        tables.push_back({"an index given up", std::move(same)});
    }

    for (const Table& table : tables) {
        // keys(): the table's keys in an array. main(x, last): d[keys[i]] = i
        // for each i; then each entry updated by `d[k] = d[k] + x` and
        // `d[k] = unwrap(d[k]) + x`, and d[last] by the first. Returns [the
        // values under keys summed, d's count].
        // main's locals: 0 x, 1 last, 2 keys, 3 n, 4 d, 5 i, 6 k, 7 sum, 8 out
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 2, 9);
        const auto countTo = [&](const std::string& name, const std::function<void()>& body) {
            f.pushInt(0).storeLocal(5).label(name).loadLocal(5).loadLocal(3).ltInt().jumpIfFalse(name + "End");
            body();
            f.loadLocal(5).pushInt(1).addInt().storeLocal(5).jump(name).label(name + "End");
        };
        const auto step = [&](const std::string& label, bool unwraps) {
            f.label(label).loadLocal(4).loadLocal(6).loadLocal(4).loadLocal(6);
            callCore(f, "dictGet", 2);
            if (unwraps) f.unwrap();
            f.loadLocal(0).add();
            callCore(f, "dictSet", 3);
            f.pop();
        };
        f.call("keys").storeLocal(2).pushInt(static_cast<std::int64_t>(table.keys.size())).storeLocal(3);
        callCore(f, "newDict", 0);
        f.storeLocal(4);
        countTo("fill", [&] {
            f.loadLocal(4).loadLocal(2).loadLocal(5).arrLoad().loadLocal(5);
            callCore(f, "dictSet", 3);
            f.pop();
        });
        countTo("update", [&] {
            f.loadLocal(2).loadLocal(5).arrLoad().storeLocal(6);
            step("step", false);
            step("unwrapped", true);
        });
        f.loadLocal(1).storeLocal(6);
        step("last", false);
        f.pushInt(0).storeLocal(7);
        countTo("sum", [&] {
            f.loadLocal(7).loadLocal(4).loadLocal(2).loadLocal(5).arrLoad();
            callCore(f, "dictGet", 2);
            f.add().storeLocal(7);
        });
        callCore(f, "newArray", 0);
        f.storeLocal(8).loadLocal(8).loadLocal(7);
        callCore(f, "arrayPush", 2);
        f.pop().loadLocal(8).loadLocal(4);
        callCore(f, "dictCount", 1);
        callCore(f, "arrayPush", 2);
        f.pop().loadLocal(8).ret();
        FunctionBuilder& k = b.function("keys", 0, 1);
        callCore(k, "newArray", 0);
        k.storeLocal(0);
        for (const Value& key : table.keys) {
            k.loadLocal(0);
            if (key.is(ValueKind::Int)) k.pushInt(key.asInt());
            if (key.is(ValueKind::String)) k.pushString(key.asString());
            if (key.is(ValueKind::Bool)) k.pushBool(key.asBool());
            callCore(k, "arrayPush", 2);
            k.pop();
        }
        k.loadLocal(0).ret();
        const BytecodeProgram program = b.load();
        for (const char* label : {"step", "unwrapped", "last"}) {
            ASSERT_EQ(program.proof.runCode[b.addressOf("main", label)], VM::fusedByte(VM::FusedForm::DictUpdate));
        }

        const auto n = static_cast<std::int64_t>(table.keys.size());
        // The values 0 .. n - 1, each stepped twice by x, the first once more.
        const std::int64_t base = n * (n - 1) / 2;
        struct Run {
            std::string_view name;
            Value x;
            Value last;
            std::string expected;
        };
        const Run runs[] = {
            {"Ints", Value::fromInt(2), table.keys.front(),
             "returned [" + std::to_string(base + 4 * n + 2) + ", " + std::to_string(n) + ", ] stack 0"},
            // Int entries made Floats by the original instructions, then
            // stepped as Floats.
            {"a Float", Value::fromFloat(0.5), table.keys.front(), ""},
            {"a sum that wraps", Value::fromInt(INT64_MAX), table.keys.front(), ""},
            {"a missing key", Value::fromInt(2), Value::fromInt(-77), ""},
        };
        for (const Run& run : runs) {
            SCOPED_TRACE(std::string(table.name) + ", " + std::string(run.name));
            const std::string outcome = runBoth(program, {run.x, run.last});
            if (!run.expected.empty()) {
                EXPECT_EQ(outcome, run.expected);
            }
            if (run.name == "a missing key") {
                EXPECT_EQ(outcome.rfind("error arithmetic requires numeric operands at ", 0), 0u) << outcome;
            }
        }
    }
}

// Lent values take and drop no share: the dictionary and a key text that
// only the caller holds have as many holders after a run of updates as
// before, whether the run ended or a plain instruction before or after the
// get, or after the sum with the entry's own get between, failed (an index
// out of range) with both lent on the stack.
TEST(EntryUpdates, LendingLeavesSharesAsTheyWere) {
    struct Case {
        std::string_view name;
        std::int64_t index;  // of the x read from an array of one
        bool afterGet;       // d[k] = d[k] + xs[i], not xs[i] + d[k]
        bool afterSum;       // d[k] = (d[k] + d[k]) * xs[i], neither
        std::string_view expected;
    };
    const Case cases[] = {
        {"updated", 0, false, false, "returned 105 stack 0"},
        {"the run failed", 5, false, false, "error ArrLoad: index out of range at 88 / count@89 stack 0"},
        {"updated, the run after the get", 0, true, false, "returned 105 stack 0"},
        {"the run after the get failed", 5, true, false,
         "error ArrLoad: index out of range at 111 / count@112 stack 0"},
        {"updated, a get and a run after the sum", 0, false, true, "returned 3200 stack 0"},
        {"the run after the sum failed", 5, false, true,
         "error ArrLoad: index out of range at 135 / count@136 stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // count(d, k, i): d[k] = xs[i] + d[k] (or d[k] + xs[i]) five times,
        // xs = [1].
        ProgramBuilder b;
        FunctionBuilder& f = b.function("count", 3, 5);
        callCore(f, "newArray", 0);
        f.storeLocal(3).loadLocal(3).pushInt(1);
        callCore(f, "arrayPush", 2);
        f.pop().pushInt(0).storeLocal(4);
        f.label("loop").loadLocal(4).pushInt(5).ltInt().jumpIfFalse("done");
        f.label("update").loadLocal(0).loadLocal(1);
        if (!c.afterGet && !c.afterSum) f.loadLocal(3).loadLocal(2).arrLoad();
        f.loadLocal(0).loadLocal(1);
        callCore(f, "dictGet", 2);
        if (c.afterGet) f.loadLocal(3).loadLocal(2).arrLoad();
        if (c.afterSum) {
            f.loadLocal(0).loadLocal(1);
            callCore(f, "dictGet", 2);
        }
        f.add();
        if (c.afterSum) f.loadLocal(3).loadLocal(2).arrLoad().mul();
        callCore(f, "dictSet", 3);
        f.pop().loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("loop");
        f.label("done").loadLocal(0).loadLocal(1);
        callCore(f, "dictGet", 2);
        f.ret();
        const BytecodeProgram program = b.load();
        ASSERT_EQ(program.proof.runCode[b.addressOf("count", "update")], VM::fusedByte(VM::FusedForm::DictUpdate));
        for (const bool instrumented : {false, true}) {
            SCOPED_TRACE(instrumented ? "instrumented" : "plain");
            const Value key = hostOnlyText("a key long enough to be a block of its own");
            Value dict = Value::fromDict(Runtime::makeDictObject());
            Runtime::dictFindOrInsert(dict.asDict()->map, *Runtime::valueToDictKey(key)).first->second =
                Value::fromInt(100);
            const long keyHolders = key.asSharedString().use_count();
            const long dictHolders = dict.asDict().use_count();
            {
                VirtualMachine vm;
                VM::ProfileCounters counters{};
                if (instrumented) vm.profileCounters = &counters;
                ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
                EXPECT_EQ(runOutcomeText(vm,
                                         [&] {
                                             return Runtime::valueToString(vm.callFunction(
                                                 program, "count", {dict, key, Value::fromInt(c.index)}));
                                         }),
                          c.expected);
            }
            EXPECT_EQ(key.asSharedString().use_count(), keyHolders);
            EXPECT_EQ(dict.asDict().use_count(), dictHolders);
        }
    }
}

// The loader fuses an update only where the get and set name the entry the
// first two pushes name, the run between is plain and leaves one value, and
// the calls are the library's get and set.
TEST(EntryUpdates, FusedOnlyWhereGetAndSetNameTheSameEntry) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> emit;  // with labels "update" and "end"
        bool fused;
    };
    // d in local 0, k in local 1, x in local 2, a second dictionary in 3,
    // another key in 4.
    const auto update = [](std::uint32_t tailDict, std::function<void(FunctionBuilder&)> tailKey,
                           std::function<void(FunctionBuilder&)> run, const char* get, const char* set, bool intAdd) {
        return [=](FunctionBuilder& f) {
            f.label("update").loadLocal(0).loadLocal(1);
            run(f);
            f.label("end").loadLocal(tailDict);
            tailKey(f);
            callCore(f, get, 2);
            intAdd ? f.addInt() : f.sub();
            callCore(f, set, 3);
            f.pop();
        };
    };
    const auto sameKey = [](FunctionBuilder& f) { f.loadLocal(1); };
    const auto x = [](FunctionBuilder& f) { f.loadLocal(2); };
    const Case cases[] = {
        {"the idiom", update(0, sameKey, x, "dictGet", "dictSet", true), true},
        {"another dictionary's get", update(3, sameKey, x, "dictGet", "dictSet", true), false},
        {"another key's get",
         update(
             0, [](FunctionBuilder& f) { f.loadLocal(4); }, x, "dictGet", "dictSet", true),
         false},
        // Local 1 and constant 1 share their operand.
        {"a constant of the key's number",
         update(
             0, [](FunctionBuilder& f) { f.pushInt(101); }, x, "dictGet", "dictSet", true),
         false},
        {"a call in the run",
         update(
             0, sameKey, [](FunctionBuilder& f) { f.loadLocal(2).call("id"); }, "dictGet", "dictSet", true),
         false},
        {"a run that takes the key",
         update(
             0, sameKey, [](FunctionBuilder& f) { f.loadLocal(2).add().loadLocal(2); }, "dictGet", "dictSet", true),
         false},
        {"a run that leaves two values",
         update(
             0, sameKey, [](FunctionBuilder& f) { f.loadLocal(2).loadLocal(2); }, "dictGet", "dictSet", true),
         false},
        {"a contains, not a get", update(0, sameKey, x, "dictContains", "dictSet", true), false},
        {"an index set, not a dictionary set", update(0, sameKey, x, "dictGet", "indexSet", true), false},
        {"a difference, not a sum", update(0, sameKey, x, "dictGet", "dictSet", false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 5, 5);
        // Constant 0, so that the key constant above is constant 1.
        f.pushInt(100).pop();
        c.emit(f);
        f.pushNil().ret();
        b.function("id", 1, 1).loadLocal(0).ret();
        const BytecodeProgram program = b.load();
        const std::uint32_t end = b.addressOf("main", "end");
        if (program.code[end + 5] == static_cast<std::uint8_t>(VM::Opcode::Const)) {
            ASSERT_EQ(program.code[end + 6], 1u) << "the key constant's number";
        }
        EXPECT_EQ(program.proof.runCode[b.addressOf("main", "update")] == VM::fusedByte(VM::FusedForm::DictUpdate),
                  c.fused);
        EXPECT_EQ(program.proof.runCode[b.addressOf("main", "end")] == VM::fusedByte(VM::FusedForm::DictAddEnd),
                  c.fused);
    }
}

// With x computed after the get (`d[k] = d[k] + x * 2`), the first two
// pushes are lent only where the get and set name the entry they name, the
// run after the get is plain or the library's get, leaves one value and
// never reaches below the get's, and the calls are the library's get and
// set.
TEST(EntryUpdates, RunAfterTheGetFusedOnlyWhereItLeavesOneValue) {
    struct Case {
        std::string_view name;
        std::uint32_t getDict;
        std::uint32_t getKey;
        std::function<void(FunctionBuilder&)> run;
        const char* get;
        const char* set;
        bool fused;
    };
    // d in local 0, k in local 1, x in local 2, a second dictionary in 3,
    // another key in 4.
    const auto product = [](FunctionBuilder& f) { f.loadLocal(2).pushInt(2).mul(); };
    const Case cases[] = {
        {"the idiom", 0, 1, product, "dictGet", "dictSet", true},
        {"another dictionary's get", 3, 1, product, "dictGet", "dictSet", false},
        {"another key's get", 0, 4, product, "dictGet", "dictSet", false},
        {"a call in the run", 0, 1, [](FunctionBuilder& f) { f.loadLocal(2).call("id"); }, "dictGet", "dictSet", false},
        {"a run that takes the get's value", 0, 1, [](FunctionBuilder& f) { f.loadLocal(2).add().loadLocal(2); },
         "dictGet", "dictSet", true},
        {"another entry's get in the run", 0, 1,
         [](FunctionBuilder& f) {
             f.loadLocal(3).loadLocal(4);
             callCore(f, "dictGet", 2);
         },
         "dictGet", "dictSet", true},
        {"a contains in the run", 0, 1,
         [](FunctionBuilder& f) {
             f.loadLocal(3).loadLocal(4);
             callCore(f, "dictContains", 2);
         },
         "dictGet", "dictSet", false},
        {"a run that takes the key", 0, 1, [](FunctionBuilder& f) { f.add().loadLocal(2).loadLocal(2); }, "dictGet",
         "dictSet", false},
        {"a run that leaves two values", 0, 1, [](FunctionBuilder& f) { f.loadLocal(2).loadLocal(2); }, "dictGet",
         "dictSet", false},
        {"a contains, not a get", 0, 1, product, "dictContains", "dictSet", false},
        {"an index set, not a dictionary set", 0, 1, product, "dictGet", "indexSet", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 5, 5);
        f.label("update").loadLocal(0).loadLocal(1).loadLocal(c.getDict).loadLocal(c.getKey);
        callCore(f, c.get, 2);
        c.run(f);
        f.label("sum").add();
        callCore(f, c.set, 3);
        f.pop().pushNil().ret();
        b.function("id", 1, 1).loadLocal(0).ret();
        const BytecodeProgram program = b.load();
        EXPECT_EQ(program.proof.runCode[b.addressOf("main", "update")] == VM::fusedByte(VM::FusedForm::DictUpdate),
                  c.fused);
        EXPECT_EQ(program.proof.runCode[b.addressOf("main", "sum")], static_cast<std::uint8_t>(VM::Opcode::Add));
    }
}

// A constant pushed right before a dictionary get or contains, or a set
// contains, is lent to it when it is a text: the answers, errors and the
// constant's shares are as the original instructions leave them, whatever
// the container. Where the constant is the last argument of any other call
// (a value stored, pushed or measured), nothing is lent.
TEST(KeyConstants, LentOnlyToGetsAndContains) {
    struct Call {
        std::string_view name;
        const char* module;
        const char* function;
        std::uint32_t argCount;  // the container, any arguments before the constant, the constant
        bool lent;
    };
    const Call calls[] = {
        {"dictionary get", "core", "dictGet", 2, true},   {"dictionary contains", "core", "dictContains", 2, true},
        {"set contains", "core", "setContains", 2, true}, {"dictionary set's value", "core", "dictSet", 3, false},
        {"array push", "core", "arrayPush", 2, false},    {"text length", "str", "len", 1, false},
    };
    // main(c): c's answer for the constant, twice; then the dictionary and
    // set the cases fill, as they are after it.
    const Value constants[] = {Value::fromString("speed"), Value::fromInt(7), Value::fromFloat(1.5),
                               Value::fromString("absent")};
    for (const Call& call : calls) {
        for (const Value& constant : constants) {
            SCOPED_TRACE(std::string(call.name) + ", constant " + shownWithEntries(constant));
            ProgramBuilder b;
            FunctionBuilder& f = b.function("main", 1, 3);
            for (int round = 0; round < 2; ++round) {
                if (call.argCount > 1) f.loadLocal(0);
                if (call.argCount > 2) f.pushString("key");
                f.label("call" + std::to_string(round));
                if (constant.is(ValueKind::String)) f.pushString(constant.asString());
                if (constant.is(ValueKind::Int)) f.pushInt(constant.asInt());
                if (constant.is(ValueKind::Float)) f.pushFloat(constant.asFloat());
                const auto id = VM::findHostFunctionId(call.module, call.function);
                ASSERT_TRUE(id.has_value());
                f.callHostId(id->moduleId, id->fnId, call.argCount);
                f.storeLocal(1 + round);
            }
            callCore(f, "newArray", 0);
            f.storeLocal(0);
            for (const std::uint32_t local : {1u, 2u}) {
                f.loadLocal(0).loadLocal(local);
                callCore(f, "arrayPush", 2);
                f.pop();
            }
            f.loadLocal(0).ret();
            const BytecodeProgram program = b.load();
            EXPECT_EQ(program.proof.runCode[b.addressOf("main", "call0")] == VM::fusedByte(VM::FusedForm::KeyConstant),
                      call.lent);
            // The program's own copy of a text constant.
            const Value* held = nullptr;
            for (const Value& c : program.constants) {
                if (constant.is(ValueKind::String) && c.is(ValueKind::String) && c.asString() == constant.asString())
                    held = &c;
            }
            // Each kind of container, the constant's entry there or not.
            Value dict = Value::fromDict(Runtime::makeDictObject());
            Runtime::dictFindOrInsert(dict.asDict()->map, *Runtime::valueToDictKey(Value::fromString("speed")))
                .first->second = Value::fromFloat(2.5);
            Runtime::dictFindOrInsert(dict.asDict()->map, *Runtime::valueToDictKey(Value::fromInt(7))).first->second =
                Value::fromString("seven");
            auto set = std::make_shared<Runtime::SetObject>();
            Runtime::initKeySet(set->set);
            Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(Value::fromString("speed")));
            Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(Value::fromInt(7)));
            const Value sets = Value::fromSet(set);
            for (const Value& container : {dict, sets, Value::fromString("text"), Value()}) {
                SCOPED_TRACE("container " + shownWithEntries(container));
                const long holders = held == nullptr ? 0 : held->asSharedString().use_count();
                runBoth(program, {call.argCount > 1 ? container : constant});
                // A get or contains keeps no share of its key.
                if (held != nullptr && call.lent) {
                    EXPECT_EQ(held->asSharedString().use_count(), holders);
                }
            }
            if (call.lent) {
                EXPECT_EQ(shownWithEntries(dict), "{speed=2.5 7=seven }");
            }
        }
    }
}

// A get by a text constant takes the entry the last get at the same place
// found while the table's stamp holds: every change between two runs of
// the same get must show as the original instructions show it.
TEST(KeyConstants, AGetAtTheSamePlaceSeesEveryChange) {
    struct Change {
        std::string_view name;
        std::function<void(FunctionBuilder&)> emit;
    };
    const auto setKey = [](FunctionBuilder& f, const char* key) {
        f.loadLocal(0).pushString(key).loadLocal(2);
        callCore(f, "dictSet", 3);
        f.pop();
    };
    const Change changes[] = {
        {"nothing", [](FunctionBuilder&) {}},
        {"the key removed",
         [](FunctionBuilder& f) {
             f.loadLocal(0).pushString("speed");
             callCore(f, "dictRemove", 2);
             f.pop();
         }},
        {"the table cleared",
         [](FunctionBuilder& f) {
             f.loadLocal(0);
             callCore(f, "dictClear", 1);
             f.pop();
         }},
        {"the key's value set", [&](FunctionBuilder& f) { setKey(f, "speed"); }},
        {"removed and set again",
         [&](FunctionBuilder& f) {
             f.loadLocal(0).pushString("speed");
             callCore(f, "dictRemove", 2);
             f.pop();
             setKey(f, "speed");
         }},
        {"other keys inserted past a growth",
         [](FunctionBuilder& f) {
             f.pushInt(0).storeLocal(3).label("grow").loadLocal(3).pushInt(40).ltInt().jumpIfFalse("grown");
             f.loadLocal(0)
                 .pushString("key-")
                 .loadLocal(3)
                 .loadLocal(2)
                 .pushInt(100)
                 .mulInt()
                 .addInt()
                 .toString()
                 .add();
             f.loadLocal(3);
             callCore(f, "dictSet", 3);
             f.pop().loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("grow").label("grown");
         }},
        {"the table dropped and another made",
         [&](FunctionBuilder& f) {
             f.pushNil().storeLocal(0);
             callCore(f, "newDict", 0);
             f.storeLocal(0);
             setKey(f, "speed");
         }},
        {"another table without the key",
         [](FunctionBuilder& f) {
             callCore(f, "newDict", 0);
             f.storeLocal(0);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // main(): d = {speed = 2.5, drag = 0.5}; three rounds of reading
        // d["speed"] into a list, the change after each. Returns [the list, d].
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 0, 4);
        callCore(f, "newDict", 0);
        f.storeLocal(0).loadLocal(0).pushString("speed").pushFloat(2.5);
        callCore(f, "dictSet", 3);
        f.pop().loadLocal(0).pushString("drag").pushFloat(0.5);
        callCore(f, "dictSet", 3);
        f.pop();
        callCore(f, "newArray", 0);
        f.storeLocal(1).pushInt(0).storeLocal(2);
        f.label("round").loadLocal(2).pushInt(3).ltInt().jumpIfFalse("done");
        f.loadLocal(1).loadLocal(0).label("get").pushString("speed");
        callCore(f, "dictGet", 2);
        callCore(f, "arrayPush", 2);
        f.pop();
        change.emit(f);
        f.loadLocal(2).pushInt(1).addInt().storeLocal(2).jump("round");
        f.label("done");
        callCore(f, "newArray", 0);
        f.storeLocal(3).loadLocal(3).loadLocal(1);
        callCore(f, "arrayPush", 2);
        f.pop().loadLocal(3).loadLocal(0);
        callCore(f, "arrayPush", 2);
        f.pop().loadLocal(3).ret();
        const BytecodeProgram program = b.load();
        ASSERT_EQ(program.proof.runCode[b.addressOf("main", "get")], VM::fusedByte(VM::FusedForm::KeyConstant));
        const std::string outcome = runBoth(program, {});
        if (change.name == "the key removed") {
            EXPECT_EQ(outcome, "returned [[2.5, nil, nil, ], {drag=0.5 }, ] stack 0");
        }
    }
}

// An update by a text constant takes the entry its get's place found last
// (key_reads.h) while the table keeps its stamp: rounds of the update, each
// answer pushed, with a change to the dictionary after each, in both shapes
// of the sum.
TEST(EntryUpdates, AtTheSamePlaceSeeEveryChange) {
    // main()'s locals: the dictionary, the answers, the round, scratch,
    // another dictionary with the key.
    constexpr std::uint32_t d = 0;
    constexpr std::uint32_t answers = 1;
    constexpr std::uint32_t round = 2;
    constexpr std::uint32_t scratch = 3;
    constexpr std::uint32_t other = 4;
    const auto set = [](FunctionBuilder& f, std::uint32_t dict, const char* key, const std::function<void()>& value) {
        f.loadLocal(dict).pushString(key);
        value();
        callCore(f, "dictSet", 3);
        f.pop();
    };
    const auto remove = [](FunctionBuilder& f, const char* key) {
        f.loadLocal(d).pushString(key);
        callCore(f, "dictRemove", 2);
        f.pop();
    };
    struct Change {
        std::string_view name;
        std::function<void(FunctionBuilder&)> emit;
        std::string_view expected;  // with the Step shape; empty: both bodies alike
    };
    const Change changes[] = {
        {"nothing", [](FunctionBuilder&) {}, "returned [[2, 3, 4, ], {hits=4 other=1 }, ] stack 0"},
        {"removed and set again",
         [&](FunctionBuilder& f) {
             remove(f, "hits");
             set(f, d, "hits", [&] { f.pushInt(10); });
         },
         "returned [[2, 11, 11, ], {hits=10 other=1 }, ] stack 0"},
        {"other keys inserted past a growth",
         [&](FunctionBuilder& f) {
             f.pushInt(0).storeLocal(scratch).label("grow").loadLocal(scratch).pushInt(40).ltInt().jumpIfFalse("grown");
             set(f, d, "k", [&] { f.loadLocal(scratch).loadLocal(round).pushInt(100).mulInt().addInt().toString(); });
             f.loadLocal(scratch).pushInt(1).addInt().storeLocal(scratch).jump("grow").label("grown");
         },
         ""},
        {"the value made a Float", [&](FunctionBuilder& f) { set(f, d, "hits", [&] { f.pushFloat(0.5); }); },
         "returned [[2, 1.5, 1.5, ], {hits=0.5 other=1 }, ] stack 0"},
        {"the table dropped and another made with the key",
         [&](FunctionBuilder& f) {
             f.pushNil().storeLocal(d);
             callCore(f, "newDict", 0);
             f.storeLocal(d);
             set(f, d, "hits", [&] { f.pushInt(20); });
         },
         "returned [[2, 21, 21, ], {hits=20 }, ] stack 0"},
        {"the other dictionary swapped in",
         [&](FunctionBuilder& f) {
             f.loadLocal(d).storeLocal(scratch).loadLocal(other).storeLocal(d).loadLocal(scratch).storeLocal(other);
         },
         "returned [[2, 101, 3, ], {hits=101 }, ] stack 0"},
        {"the key removed", [&](FunctionBuilder& f) { remove(f, "hits"); }, ""},
    };
    for (const Shape shape : {Shape::EntryPlusConstant, Shape::LocalPlusEntry}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + ", shape " + std::to_string(static_cast<int>(shape)));
            ProgramBuilder b;
            FunctionBuilder& f = b.function("main", 0, 5);
            callCore(f, "newDict", 0);
            f.storeLocal(d);
            set(f, d, "hits", [&] { f.pushInt(1); });
            set(f, d, "other", [&] { f.pushInt(1); });
            callCore(f, "newDict", 0);
            f.storeLocal(other);
            set(f, other, "hits", [&] { f.pushInt(100); });
            callCore(f, "newArray", 0);
            f.storeLocal(answers).pushInt(0).storeLocal(round);
            f.label("round").loadLocal(round).pushInt(3).ltInt().jumpIfFalse("done");
            // d["hits"] = d["hits"] + 1, or 1 + d["hits"].
            f.label("update").loadLocal(d).pushString("hits");
            if (shape == Shape::LocalPlusEntry) f.pushInt(1);
            f.label("end").loadLocal(d).pushString("hits");
            callCore(f, "dictGet", 2);
            if (shape == Shape::EntryPlusConstant) f.pushInt(1);
            f.add();
            callCore(f, "dictSet", 3);
            f.pop().loadLocal(answers).loadLocal(d).pushString("hits");
            callCore(f, "dictGet", 2);
            callCore(f, "arrayPush", 2);
            f.pop();
            change.emit(f);
            f.loadLocal(round).pushInt(1).addInt().storeLocal(round).jump("round");
            f.label("done");
            callCore(f, "newArray", 0);
            f.storeLocal(scratch).loadLocal(scratch).loadLocal(answers);
            callCore(f, "arrayPush", 2);
            f.pop().loadLocal(scratch).loadLocal(d);
            callCore(f, "arrayPush", 2);
            f.pop().loadLocal(scratch).ret();
            const BytecodeProgram program = b.load();
            ASSERT_EQ(program.proof.runCode[b.addressOf("main", "update")], VM::fusedByte(VM::FusedForm::DictUpdate));
            ASSERT_EQ(program.proof.runCode[b.addressOf("main", "end")], VM::fusedByte(endFormOf(shape)));
            const std::string outcome = runBoth(program, {});
            if (!change.expected.empty()) {
                EXPECT_EQ(outcome, change.expected);
            }
        }
    }
}

}  // namespace EntryUpdateCases
}  // namespace
}  // namespace VantaHollow::Testing

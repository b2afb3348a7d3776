// Records read through the locals that hold them, by the plain body's forms
// that touch no share: a field stepped by a local or constant
// (`r.count = r.count + 1`), a local tested for nil (`if r == nil`), a
// text read over a text into a local, and an entry read into a local with
// the dictionary and key in locals (`node = nodes[id]`). A record is shared by every holder: a
// write through one local is seen through the dictionary, the array or the
// other local that holds it too, and no share is left behind or lost. Every
// failure keeps the message, offset and call stack of the instructions run
// one at a time (the instrumented body, which every case also runs).

#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/code_proof.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/instruments.h"
#include "script/vm/opcode.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {
// Its own names: the folder's tests are compiled together.
namespace RecordStepsCases {

namespace VM = BrackwenScript::Script::VM;
namespace Runtime = BrackwenScript::Script::Runtime;
using VM::Opcode;

// Local 3 = d[key] (d in local 0).
void entryIntoLocal3(FunctionBuilder& f, std::int64_t key) {
    f.loadLocal(0).pushInt(key);
    callCore(f, "dictGet", 2);
    f.storeLocal(3);
}

Value recordOf(std::int64_t v) {
    auto record = Runtime::makeStructObject(Runtime::SharedName("P"));
    Runtime::structFieldsEmplace(record->fields, "v", Value::fromInt(v));
    Runtime::structFieldsEmplace(record->fields, "f", Value::fromFloat(0.5));
    Runtime::structFieldsEmplace(record->fields, "t", Value::fromString("text"));
    Runtime::structFieldsEmplace(record->fields, "u", Value::fromString("more"));
    return Value::fromStruct(std::move(record));
}

std::string fieldsOf(const Value& record) {
    if (!record.is(ValueKind::Struct)) return Runtime::valueToString(record);
    std::string text;
    for (const auto& field : record.asStruct()->fields)
        text += field.first.text() + "=" + Runtime::valueToString(field.second) + " ";
    return text;
}

// What the host holds: a record r, d = {1: r}, and r's text a second time
// (so that a share dropped once too often shows in its count, not as a
// text freed while r holds it).
struct Held {
    Value r = recordOf(1);
    Value d;
    Value text;
    Held() {
        for (const auto& field : r.asStruct()->fields) {
            if (field.first.text() == "t") text = field.second;
        }
        auto dict = Runtime::makeDictObject();
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(Value::fromInt(1))).first->second = r;
        d = Value::fromDict(std::move(dict));
    }
    // The shares of r, of d and of r's text.
    std::string counts() const {
        return std::to_string(r.asStruct().use_count()) + " " + std::to_string(d.asDict().use_count()) + " " +
               std::to_string(text.asSharedString().use_count());
    }
};

// main(d, r, x) calls f(d, r, x), whose body the case emits: locals 0 d,
// 1 r, 2 x, 3 the record the body works on, 4 its second holder (when the
// case has one), 5 to 7 spares. The outcome is what f returned (a record's
// fields) or raised, then r's fields as the host sees them; each body runs
// on the plain and the instrumented body alike, and every share it took is
// given back once the machine is gone.
std::string runBoth(const BytecodeProgram& program, const Value& x) {
    std::string outcomes[2];
    for (const bool instrumented : {false, true}) {
        Held held;
        const std::string before = held.counts();
        {
            VirtualMachine vm;
            VM::ProfileCounters counters{};
            if (instrumented) vm.profileCounters = &counters;
            EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
            outcomes[instrumented] = runOutcomeText(vm, [&] {
                return fieldsOf(vm.callFunction(program, "main", {held.d, held.r, x}));
            });
            outcomes[instrumented] += " | host r: " + fieldsOf(held.r);
        }
        EXPECT_EQ(held.counts(), before) << (instrumented ? "instrumented" : "plain");
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    return outcomes[0];
}

// Who holds the record local 3 works on besides that local.
struct Holders {
    std::string_view name;
    std::function<void(FunctionBuilder&)> emit;  // leaves the record in local 3
    bool sharesTheHostRecord;
};
const std::vector<Holders>& holders() {
    static const std::vector<Holders> all = {
        {"the local alone",
         [](FunctionBuilder& f) {
             f.newStruct("P").pushInt(1).setField("v").pushFloat(0.5).setField("f");
             f.pushString("text").setField("t").pushString("more").setField("u").storeLocal(3);
         },
         false},
        {"the local and the dictionary", [](FunctionBuilder& f) { entryIntoLocal3(f, 1); }, true},
        {"two locals",
         [](FunctionBuilder& f) {
             f.newStruct("P").pushInt(1).setField("v").pushFloat(0.5).setField("f");
             f.pushString("text").setField("t").pushString("more").setField("u").storeLocal(4).loadLocal(4).storeLocal(
                 3);
         },
         false},
        {"an array and the local",
         [](FunctionBuilder& f) {
             callCore(f, "newArray", 0);
             f.storeLocal(4).loadLocal(4).loadLocal(1);
             callCore(f, "arrayPush", 2);
             f.pop().pushInt(0).storeLocal(5).loadLocal(4).loadLocal(5).arrLoad().storeLocal(3);
         },
         true},
    };
    return all;
}

// The record f returns, as the holder other than local 3 sees it (the local
// itself when nothing else holds it).
void returnThroughTheOtherHolder(FunctionBuilder& f, std::string_view holder) {
    if (holder == "two locals") {
        f.loadLocal(4).ret();
    } else if (holder == "an array and the local") {
        f.loadLocal(4).pushInt(0).arrLoad().ret();
    } else if (holder == "the local and the dictionary") {
        f.loadLocal(0).pushInt(1);
        callCore(f, "dictGet", 2);
        f.ret();
    } else {
        f.loadLocal(3).ret();
    }
}

TEST(RecordSteps, FieldStepsWriteThroughEveryHolder) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Step {
        std::string_view name;
        std::function<void(FunctionBuilder&)> operand;  // pushes the step's operand
        Opcode op;
        const char* field;
        Value x;                       // main's x, local 2
        std::string_view fieldsAfter;  // the record's fields after two steps
    };
    const Step steps[] = {
        {"an Int constant added", [](FunctionBuilder& f) { f.pushInt(5); }, Opcode::AddInt, "v", Value(),
         "u=more v=11 f=0.5 t=text "},
        {"a local subtracted", [](FunctionBuilder& f) { f.loadLocal(2); }, Opcode::SubInt, "v", Value::fromInt(3),
         "u=more v=-5 f=0.5 t=text "},
        {"a local multiplied, wrapping", [](FunctionBuilder& f) { f.loadLocal(2); }, Opcode::MulInt, "v",
         Value::fromInt(kMax), "u=more v=1 f=0.5 t=text "},
        {"a generic Int add wrapping", [](FunctionBuilder& f) { f.loadLocal(2); }, Opcode::Add, "v",
         Value::fromInt(kMax), "u=more v=-1 f=0.5 t=text "},
        {"a Float local added", [](FunctionBuilder& f) { f.loadLocal(2); }, Opcode::Add, "f", Value::fromFloat(0.25),
         "u=more v=1 f=1 t=text "},
        {"a Float constant multiplied", [](FunctionBuilder& f) { f.pushFloat(3.0); }, Opcode::Mul, "f", Value(),
         "u=more v=1 f=4.5 t=text "},
        {"a Float constant subtracted", [](FunctionBuilder& f) { f.pushFloat(0.125); }, Opcode::Sub, "f", Value(),
         "u=more v=1 f=0.25 t=text "},
    };
    for (const Holders& holder : holders()) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + ", held by " + std::string(holder.name));
            ProgramBuilder b;
            b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
            FunctionBuilder& f = b.function("f", 3, 8);
            holder.emit(f);
            // Twice, in a loop: the second step meets the slot the first
            // remembered.
            f.pushInt(0).storeLocal(5).label("loop");
            f.label("first").loadLocal(3).loadLocal(3).getField(step.field);
            step.operand(f);
            f.emit(step.op).setField(step.field).pop();
            f.loadLocal(5).pushInt(1).addInt().storeLocal(5).loadLocal(5).pushInt(2).ltInt().jumpIfTrue("loop");
            returnThroughTheOtherHolder(f, holder.name);
            const BytecodeProgram program = b.load();
            const std::uint8_t byte = program.proof.runCode[b.addressOf("f", "first")];
            EXPECT_TRUE(byte == VM::fusedByte(VM::FusedForm::FieldStep) ||
                        byte == VM::fusedByte(VM::FusedForm::FieldStepInt))
                << static_cast<int>(byte);
            const std::string hostAfter =
                holder.sharesTheHostRecord ? std::string(step.fieldsAfter) : "u=more v=1 f=0.5 t=text ";
            EXPECT_EQ(runBoth(program, step.x),
                      "returned " + std::string(step.fieldsAfter) + " stack 0 | host r: " + hostAfter);
        }
    }
}

// What the step refuses runs as its instructions, which fail where they
// always did: the field read on a holder that is no record, a missing field,
// operands an Int operation refuses, a text added to a number; an Int and a
// Float, and two texts, which the generic operation takes, are written as
// it writes them.
TEST(RecordSteps, FieldStepFailuresKeepTheirMessagesAndOffsets) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> holder;  // leaves it in local 3
        const char* field;
        Opcode op;
        Value x;
        std::string_view expected;
    };
    const auto record = [](FunctionBuilder& f) { f.loadLocal(1).storeLocal(3); };
    // f starts at 21, after main; its holder takes 10 bytes, so the step
    // starts at 31 with its two LoadLocals, its read ends at 46 and its
    // operation at 52. main's call returns to 20.
    const Case cases[] = {
        {"a nil holder", [](FunctionBuilder& f) { f.pushNil().storeLocal(3); }, "v", Opcode::AddInt, Value::fromInt(1),
         "error StructGetField requires Struct base at 46 / f@46 / main@20 stack 0"},
        {"an Int holder", [](FunctionBuilder& f) { f.pushInt(4).storeLocal(3); }, "v", Opcode::AddInt,
         Value::fromInt(1), "error StructGetField requires Struct base at 46 / f@46 / main@20 stack 0"},
        {"a missing field", record, "w", Opcode::AddInt, Value::fromInt(1),
         "error unknown struct field: w at 46 / f@46 / main@20 stack 0"},
        {"an Int operation on a Float field", record, "f", Opcode::AddInt, Value::fromInt(1),
         "raised bad variant access stack 0"},
        {"an Int operation on a nil operand", record, "v", Opcode::SubInt, Value(),
         "raised bad variant access stack 0"},
        {"a text added to an Int field", record, "v", Opcode::Add, Value::fromString("s"),
         "error Add requires (String, String) or numeric operands at 52 / f@52 / main@20 stack 0"},
        {"an Int field plus a Float, written through to the host's record", record, "v", Opcode::Add,
         Value::fromFloat(0.5), "returned u=more v=1.5 f=0.5 t=text  stack 0"},
        {"a text field plus a text", record, "u", Opcode::Add, Value::fromString("s"),
         "returned u=mores v=1 f=0.5 t=text  stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        FunctionBuilder& f = b.function("f", 3, 8);
        c.holder(f);
        f.label("step").loadLocal(3).loadLocal(3).getField(c.field).loadLocal(2).emit(c.op).setField(c.field).pop();
        f.loadLocal(3).ret();
        const BytecodeProgram program = b.load();
        ASSERT_EQ(b.addressOf("f", "step"), 31u);
        const std::string outcome = runBoth(program, c.x);
        EXPECT_EQ(outcome.substr(0, outcome.find(" | ")), c.expected);
    }
}

// `LoadLocal x; JumpIfNil; Pop`: nil jumps, anything else goes on past the
// Pop, through a Ref too; the record tested keeps its holders' shares.
TEST(RecordSteps, NilTestsOfLocals) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> emit;  // leaves the value tested in local 3
        bool isNil;
    };
    const Case cases[] = {
        {"nil", [](FunctionBuilder& f) { f.pushNil().storeLocal(3); }, true},
        {"a missing entry", [](FunctionBuilder& f) { entryIntoLocal3(f, 7); }, true},
        {"a record the dictionary holds too", [](FunctionBuilder& f) { entryIntoLocal3(f, 1); }, false},
        {"a record only the local holds", [](FunctionBuilder& f) { f.newStruct("P").storeLocal(3); }, false},
        {"false", [](FunctionBuilder& f) { f.pushBool(false).storeLocal(3); }, false},
        {"zero", [](FunctionBuilder& f) { f.pushInt(0).storeLocal(3); }, false},
        {"an empty text", [](FunctionBuilder& f) { f.pushString("").storeLocal(3); }, false},
        {"a Ref to a nil local", [](FunctionBuilder& f) { f.pushNil().storeLocal(4).refLocal(4).storeLocal(3); }, true},
        {"a Ref to a record", [](FunctionBuilder& f) { f.loadLocal(1).storeLocal(4).refLocal(4).storeLocal(3); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        FunctionBuilder& f = b.function("f", 3, 8);
        c.emit(f);
        // Twice, in a loop, the count in local 5: "nil" or "set" each time.
        f.pushString("").storeLocal(6).pushInt(0).storeLocal(5).label("loop");
        f.label("test").loadLocal(3).jumpIfNil("nil").pop();
        f.loadLocal(6).pushString("set ").add().storeLocal(6).jump("next");
        f.label("nil").loadLocal(6).pushString("nil ").add().storeLocal(6);
        f.label("next").loadLocal(5).pushInt(1).addInt().storeLocal(5).loadLocal(5).pushInt(2).ltInt().jumpIfTrue(
            "loop");
        f.loadLocal(6).ret();
        const BytecodeProgram program = b.load();
        EXPECT_EQ(program.proof.runCode[b.addressOf("f", "test")], VM::fusedByte(VM::FusedForm::BranchNilLocal));
        EXPECT_EQ(runBoth(program, Value()), std::string("returned ") + (c.isNil ? "nil nil " : "set set ") +
                                                 " stack 0 | host r: u=more v=1 f=0.5 t=text ");
    }
}

// A text read where it stands (a field, an element, an entry) over a text a
// local holds: the local's old text may be its only share, shared with the
// container read from, or the very text read; the texts read stay whole
// wherever else they are held.
TEST(RecordSteps, TextsReadOverTextsIntoLocals) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> prime;  // leaves local 3's old text
        std::function<void(FunctionBuilder&)> read;   // reads a text into local 3
        std::string_view expected;
    };
    // Local 4: an array ["first", "second"] made at run time; r's field t
    // holds "text".
    const auto element = [](std::int64_t at) {
        return
            [at](FunctionBuilder& f) { f.pushInt(at).storeLocal(5).loadLocal(4).loadLocal(5).arrLoad().storeLocal(3); };
    };
    const auto field = [](FunctionBuilder& f) {
        f.loadLocal(1).storeLocal(6).loadLocal(6).getField("t").storeLocal(3);
    };
    const auto entry = [](FunctionBuilder& f) { entryIntoLocal3(f, 2); };
    const auto onlyShare = [](FunctionBuilder& f) { f.pushString("old ").pushString("text").add().storeLocal(3); };
    const auto sharedWithArray = [](FunctionBuilder& f) {
        f.pushInt(1).storeLocal(5).loadLocal(4).loadLocal(5).arrLoad().storeLocal(3);
    };
    const Case cases[] = {
        {"an element over a text only the local holds", onlyShare, element(0), "first|first second"},
        {"an element over the same element", element(0), element(0), "first|first second"},
        {"an element over another element", sharedWithArray, element(0), "first|first second"},
        {"a field over a text only the local holds", onlyShare, field, "text|first second"},
        {"a field over an element", sharedWithArray, field, "text|first second"},
        {"an entry over an element", sharedWithArray, entry, "two|first second"},
        {"the field of a record dropped right after, over a text only the local holds", onlyShare,
         [](FunctionBuilder& f) {
             f.newStruct("Q").pushString("fie").pushString("ld").add().setField("t").storeLocal(6);
             f.loadLocal(6).getField("t").storeLocal(3).pushNil().storeLocal(6);
             f.pushString("other ").pushString("text").add().storeLocal(5);
         },
         "field|first second"},
        {"an entry over a text only the local holds, twice", onlyShare,
         [&](FunctionBuilder& f) {
             entry(f);
             entry(f);
         },
         "two|first second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        b.function("main", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        FunctionBuilder& f = b.function("f", 3, 8);
        callCore(f, "newArray", 0);
        f.storeLocal(4);
        for (const char* word : {"fir", "sec"}) {
            f.loadLocal(4).pushString(word).pushString(word[0] == 'f' ? "st" : "ond").add();
            callCore(f, "arrayPush", 2);
            f.pop();
        }
        f.loadLocal(0).pushInt(2).pushString("t").pushString("wo").add();
        callCore(f, "dictSet", 3);
        f.pop();
        // Twice, in a loop: the second read meets the slots the first remembered.
        f.pushInt(0).storeLocal(7).label("loop");
        c.prime(f);
        c.read(f);
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).loadLocal(7).pushInt(2).ltInt().jumpIfTrue("loop");
        f.loadLocal(3).pushString("|").add().loadLocal(4).pushInt(0).arrLoad().add().pushString(" ").add();
        f.loadLocal(4).pushInt(1).arrLoad().add().ret();
        const BytecodeProgram program = b.load();
        EXPECT_EQ(runBoth(program, Value()),
                  "returned " + std::string(c.expected) + " stack 0 | host r: u=more v=1 f=0.5 t=text ");
    }
}

// A dictionary entry read into a local, dictionary and key in locals
// (`node = nodes[id]`), by the plain body's form that pushes neither: the
// value lands in the local with the shares the get and the store would give
// it, whoever else holds the dictionary, the value or the local's old value,
// and whatever the local, the key or the dictionary's local are (the same
// slot, an inout Ref, another kind).
using Emit = std::function<void(FunctionBuilder&)>;

// d[3] = 30 and d["k"] = "two" beside d[1] = r.
void withMoreEntries(FunctionBuilder& f) {
    f.loadLocal(0).pushInt(3).pushInt(30);
    callCore(f, "dictSet", 3);
    f.loadLocal(0).pushString("k").pushString("t").pushString("wo").add();
    callCore(f, "dictSet", 3);
    f.pop().pop();
}

TEST(RecordSteps, EntryReadsIntoLocalsAsTheirInstructions) {
    struct Case {
        std::string_view name;
        Emit prime;  // before the loop
        std::uint32_t container, key, dest;
        Value x;
        std::string_view expected;
        // The locals main passes as inout Refs (bit i: local i); with any,
        // main returns f's result, or its own local 1 where f wrote it
        // through.
        unsigned inout = 0;
    };
    const Emit nothing = [](FunctionBuilder&) {};
    const Emit recordIn3 = [](FunctionBuilder& f) { f.loadLocal(1).storeLocal(3); };
    const Emit ownRecordIn3 = [](FunctionBuilder& f) { f.newStruct("Q").pushInt(9).setField("w").storeLocal(3); };
    // A dictionary only local 4 holds, {1: a record only it holds}.
    const Emit ownDictIn4 = [](FunctionBuilder& f) {
        callCore(f, "newDict", 0);
        f.storeLocal(4).loadLocal(4).pushInt(1).newStruct("Q").pushInt(9).setField("w");
        callCore(f, "dictSet", 3);
        f.pop();
    };
    // main's call returns to 20; f starts at 21, its case's code at 85.
    const Case cases[] = {
        {"a record over nil", nothing, 0, 2, 3, Value::fromInt(1), "returned u=more v=1 f=0.5 t=text  stack 0"},
        {"a record over the same record", recordIn3, 0, 2, 3, Value::fromInt(1),
         "returned u=more v=1 f=0.5 t=text  stack 0"},
        {"a record over a record only the local holds", ownRecordIn3, 0, 2, 3, Value::fromInt(1),
         "returned u=more v=1 f=0.5 t=text  stack 0"},
        {"an Int over a record", recordIn3, 0, 2, 3, Value::fromInt(3), "returned 30 stack 0"},
        {"a text by a text key over a text only the local holds",
         [](FunctionBuilder& f) { f.pushString("old ").pushString("text").add().storeLocal(3); }, 0, 2, 3,
         Value::fromString("k"), "returned two stack 0"},
        {"a missing key over a record", recordIn3, 0, 2, 3, Value::fromInt(7), "returned nil stack 0"},
        {"a nil key", recordIn3, 0, 2, 3, Value(), "returned nil stack 0"},
        {"a Float key", recordIn3, 0, 2, 3, Value::fromFloat(1.0), "returned nil stack 0"},
        {"a Bool key", recordIn3, 0, 2, 3, Value::fromBool(true), "returned nil stack 0"},
        {"over the dictionary's own local (a record the second time)", nothing, 0, 2, 0, Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 105 / f@118 / "
         "main@20 stack 0"},
        {"over the local holding the only share of the dictionary (a record the second time)", ownDictIn4, 4, 2, 4,
         Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 162 / f@175 / "
         "main@20 stack 0"},
        {"a record only the dictionary holds over one the local holds", ownDictIn4, 4, 2, 3, Value::fromInt(1),
         "returned w=9  stack 0"},
        {"over the key's own local (missing the second time)", nothing, 0, 2, 2, Value::fromInt(3),
         "returned nil stack 0"},
        {"the dictionary as an inout parameter", nothing, 0, 2, 3, Value::fromInt(1),
         "returned u=more v=1 f=0.5 t=text  stack 0", 1},
        {"the key as an inout parameter", nothing, 0, 2, 3, Value::fromInt(3), "returned 30 stack 0", 4},
        {"over an inout parameter, written through", nothing, 0, 2, 1, Value::fromInt(3), "returned 30 stack 0", 2},
        {"an array for a dictionary",
         [](FunctionBuilder& f) {
             callCore(f, "newArray", 0);
             f.storeLocal(4);
         },
         4, 2, 3, Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 123 / f@136 / "
         "main@20 stack 0"},
        {"an Int for a dictionary", [](FunctionBuilder& f) { f.pushInt(4).storeLocal(4); }, 4, 2, 3, Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 115 / f@128 / "
         "main@20 stack 0"},
        {"nil for a dictionary", [](FunctionBuilder& f) { f.pushNil().storeLocal(4); }, 4, 2, 3, Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 115 / f@128 / "
         "main@20 stack 0"},
        {"a text for a dictionary", [](FunctionBuilder& f) { f.pushString("d").storeLocal(4); }, 4, 2, 3,
         Value::fromInt(1),
         "error host module id call failed: moduleId=8, fnId=5: core.dictGet expected (Dict, Any) at 115 / f@128 / "
         "main@20 stack 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 3, 4);
        if (c.inout != 0) {
            for (std::uint32_t i = 0; i < 3; ++i) {
                if ((c.inout >> i) & 1u) {
                    main.refLocal(i);
                } else {
                    main.loadLocal(i);
                }
            }
            main.call("f").storeLocal(3).loadLocal(c.dest == 1 ? 1 : 3).ret();
        } else {
            main.loadLocal(0).loadLocal(1).loadLocal(2).call("f").ret();
        }
        FunctionBuilder& f = b.function("f", 3, 8);
        withMoreEntries(f);
        c.prime(f);
        // Twice, in a loop: the second read meets the local the first wrote.
        f.pushInt(0).storeLocal(7).label("loop");
        f.label("seq").loadLocal(c.container).loadLocal(c.key);
        callCore(f, "dictGet", 2);
        f.storeLocal(c.dest);
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).loadLocal(7).pushInt(2).ltInt().jumpIfTrue("loop");
        f.loadLocal(c.dest).ret();
        const BytecodeProgram program = b.load();
        ASSERT_TRUE(VM::codeProofHolds(program));
        EXPECT_EQ(program.proof.runCode[b.addressOf("f", "seq")], VM::fusedByte(VM::FusedForm::LoadEntry));
        const std::string outcome = runBoth(program, c.x);
        EXPECT_EQ(outcome.substr(0, outcome.find(" | ")), c.expected);
    }
}

// A host's own dictGet in the library's slot is called, as the instructions
// call it.
TEST(RecordSteps, EntryReadHostFunctionInTheLibrarySlotIsCalled) {
    ProgramBuilder b;
    FunctionBuilder& f = b.function("main", 2, 3);
    f.label("seq").loadLocal(0).loadLocal(1);
    callCore(f, "dictGet", 2);
    f.storeLocal(2).loadLocal(2).ret();
    const BytecodeProgram program = b.load();
    EXPECT_EQ(program.proof.runCode[b.addressOf("main", "seq")], VM::fusedByte(VM::FusedForm::LoadEntry));
    for (const bool instrumented : {false, true}) {
        VirtualMachine vm;
        VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        ASSERT_TRUE(vm.registerHostModuleFunction("core", "dictGet", 2, [](const std::vector<Value>& args) {
            return Value::fromInt(static_cast<std::int64_t>(args.size()) + 40);
        }));
        const Held held;
        EXPECT_EQ(runOutcomeText(vm,
                                 [&] {
                                     return fieldsOf(vm.callFunction(program, "main", {held.d, Value::fromInt(1)}));
                                 }),
                  "returned 42 stack 0")
            << (instrumented ? "instrumented" : "plain");
    }
}

}  // namespace RecordStepsCases
}  // namespace
}  // namespace VantaHollow::Testing

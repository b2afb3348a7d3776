// Arrays whose elements are records of one shape or nil (a heap's slots past
// its count, a slot table's holes), handed to a function that reads them,
// tests them against nil, reads and writes their fields, and stores nil,
// records of the array and structs it builds into them. Every case runs
// with the JIT off and on and must answer and fail alike (message, offset
// and call stack); the caller, kept interpreted, reads the array back. A
// caller that builds the slots itself, by pushing or filling nil, compiles
// too and hands them to compiled callees.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/heap_objects.h"
#include "tests/script/jit/jit_random_code.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitRecordSlotsTests {
namespace {

using BrackwenScript::Script::Runtime::makeArrayObject;
using BrackwenScript::Script::Runtime::makeStructObject;
using BrackwenScript::Script::Runtime::SharedName;
using BrackwenScript::Script::Runtime::StructObject;
using BrackwenScript::Script::VM::instructionLength;
using BrackwenScript::Script::VM::Opcode;

// Slot i of a pattern: 'R' a record {key = 10 i + 1, hits = i + 1}, '.' nil,
// 'I' the Int i, 'O' a record of another shape {key = i}.
void pushSlot(FunctionBuilder& fn, char c, std::int64_t i) {
    switch (c) {
        case 'R':
            fn.newStruct("Slot").pushInt(10 * i + 1).setField("key").pushInt(i + 1).setField("hits");
            break;
        case 'O':
            fn.newStruct("Slot").pushInt(i).setField("key");
            break;
        case 'I':
            fn.pushInt(i);
            break;
        default:
            fn.pushNil();
            break;
    }
}

// Sums key * hits of every record of the array in local `array` into local
// `total`, holes skipped; `counter` and `record` are free locals.
void sumSlots(FunctionBuilder& fn, std::uint32_t array, std::uint32_t total, std::uint32_t counter,
              std::uint32_t record, const std::string& name) {
    fn.pushInt(0).storeLocal(total).pushInt(0).storeLocal(counter);
    fn.label(name).loadLocal(counter).loadLocal(array);
    core(fn, "arrayCount", 1).ltInt().jumpIfFalse(name + "End");
    fn.loadLocal(array).loadLocal(counter).arrLoad().storeLocal(record);
    fn.loadLocal(record).jumpIfNil(name + "Hole").pop();
    fn.loadLocal(total).loadLocal(record).getField("key").loadLocal(record).getField("hits").mulInt();
    fn.addInt().storeLocal(total);
    fn.label(name + "Hole").loadLocal(counter).pushInt(1).addInt().storeLocal(counter).jump(name);
    fn.label(name + "End");
}

// main() builds the slots of the pattern, calls f(slots, 0) and returns
// what f answered times 100000 plus sumSlots of the slots afterwards. f
// (slots, n) has `locals` locals and is made by body; it loops (a counted
// loop of n rounds) so that the machine checks its arrays at entry.
std::function<void(ProgramBuilder&)> slotsProgram(std::string pattern, std::uint16_t locals,
                                                  std::function<void(FunctionBuilder&)> body) {
    return [pattern = std::move(pattern), locals, body = std::move(body)](ProgramBuilder& b) {
        FunctionBuilder& main = b.function("main", 0, 5);
        core(main, "newArray", 0).storeLocal(0);
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            main.loadLocal(0);
            pushSlot(main, pattern[i], static_cast<std::int64_t>(i));
            core(main, "arrayPush", 2).pop();
        }
        main.loadLocal(0).pushInt(0).call("f").storeLocal(4);
        sumSlots(main, 0, 3, 1, 2, "check");
        main.loadLocal(4).pushInt(100000).mulInt().loadLocal(3).addInt().ret();
        FunctionBuilder& f = b.function("f", 2, locals);
        loop(f, "warm", locals - 1, 0, [] {});
        body(f);
    };
}

std::string answer(std::int64_t fromF, std::int64_t sum) { return "value 2 " + std::to_string(fromF * 100000 + sum); }

// key * hits of slot i's record as pushSlot makes it.
constexpr std::int64_t slotWeight(std::int64_t i) { return (10 * i + 1) * (i + 1); }

TEST(JitRecordSlots, ReadsTestsAndFieldsAsInterpreted) {
    // Pattern R.RR. : records at 0, 2 and 3.
    const std::int64_t sum = slotWeight(0) + slotWeight(2) + slotWeight(3);
    const std::vector<JitTableCase> cases = {
        {"holes skipped by a nil test",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          sumSlots(f, 0, 2, 3, 4, "sum");
                          f.loadLocal(2).ret();
                      }),
         answer(sum, sum),
         {"f"}},
        {"a field read of a hole fails at the read",
         slotsProgram(
             "R.RR.", 6,
             [](FunctionBuilder& f) { f.loadLocal(0).pushInt(1).arrLoad().label("fail").getField("key").ret(); }),
         "error StructGetField requires Struct base",
         {"f"},
         instructionLength(Opcode::StructGetField)},
        {"an index past the slots fails at the read",
         slotsProgram(
             "R.RR.", 6,
             [](FunctionBuilder& f) { f.loadLocal(0).pushInt(5).label("fail").arrLoad().getField("key").ret(); }),
         "error ArrLoad: index out of range",
         {"f"},
         0},
        {"a field of a record written, the caller sees it",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(2).arrLoad().storeLocal(2);
                          f.loadLocal(2).loadLocal(2).getField("hits").pushInt(10).addInt().setField("hits").pop();
                          f.loadLocal(2).getField("hits").ret();
                      }),
         answer(13, sum + 21 * 10),
         {"f"}},
        {"nil stored makes a hole the nil test sees",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(3).pushNil().arrStore().pop();
                          f.loadLocal(0).pushInt(3).arrLoad().jumpIfNil("hole").pop().pushInt(1).ret();
                          f.label("hole").pushInt(2).ret();
                      }),
         answer(2, sum - slotWeight(3)),
         {"f"}},
        {"a struct built there stored into a hole",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(1).newStruct("Slot").pushInt(7).setField("key");
                          f.pushInt(8).setField("hits").arrStore().pop();
                          f.loadLocal(0).pushInt(1).arrLoad().getField("hits").ret();
                      }),
         answer(8, sum + 56),
         {"f"}},
        {"a record moved down, its old slot emptied",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(4).loadLocal(0).pushInt(0).arrLoad().arrStore().pop();
                          f.loadLocal(0).pushInt(0).pushNil().arrStore().pop();
                          f.loadLocal(0).pushInt(4).arrLoad().getField("key").ret();
                      }),
         answer(1, sum),
         {"f"}},
        {"a record stored over itself keeps it",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(2).arrLoad().storeLocal(2);
                          f.loadLocal(0).pushInt(2).loadLocal(2).arrStore().pop();
                          f.pushNil().storeLocal(2);
                          f.loadLocal(0).pushInt(2).arrLoad().getField("key").ret();
                      }),
         answer(21, sum),
         {"f"}},
        {"a store past the slots fails at the store",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(-1).pushNil().label("fail").arrStore().pop().pushInt(0).ret();
                      }),
         "error ArrStore: index out of range",
         {"f"},
         0},
        {"slots of nil alone take the shape of the struct stored",
         slotsProgram("....", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(2).newStruct("Slot").pushInt(3).setField("key");
                          f.pushInt(4).setField("hits").arrStore().pop();
                          f.loadLocal(0).pushInt(2).arrLoad().getField("key").ret();
                      }),
         answer(3, 12),
         {"f"}},
        {"a record or nil returned to the machine",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(1).arrLoad().jumpIfNil("hole").ret();
                          f.label("hole").loadLocal(0).pushInt(3).arrLoad().ret();
                      }),
         // main multiplies the record: the interpreter's failure.
         "exception ",
         {"f"}},
        {"a slot handed to a compiled callee keeps f interpreted",
         [](ProgramBuilder& b) {
             slotsProgram("R.RR.", 6, [](FunctionBuilder& f) {
                 f.loadLocal(0).pushInt(0).arrLoad().call("g");
                 f.loadLocal(0).pushInt(1).arrLoad().call("g").addInt().ret();
             })(b);
             b.function("g", 1, 1).loadLocal(0).getField("key").ret();
         },
         "error StructGetField requires Struct base",
         {"g"}},
        {"a struct of another shape stored keeps f interpreted",
         slotsProgram("R.RR.", 6,
                      [](FunctionBuilder& f) {
                          f.loadLocal(0).pushInt(1).newStruct("Slot").pushInt(7).setField("key").arrStore().pop();
                          f.pushInt(0).ret();
                      }),
         "error ",
         {}},
        {"an Int among the slots keeps f interpreted",
         slotsProgram("R.IR.", 6,
                      [](FunctionBuilder& f) { f.loadLocal(0).pushInt(0).arrLoad().getField("key").ret(); }),
         "error ",
         {}},
        {"records of two shapes keep f interpreted",
         slotsProgram("R.O.", 6, [](FunctionBuilder& f) { f.loadLocal(0).pushInt(0).arrLoad().getField("key").ret(); }),
         "error ",
         {}},
    };
    checkJitCases(cases);
}

// The second call of f hands it slots that hold an Int: the machine's check
// at entry sends it to the interpreter, which fails as before.
TEST(JitRecordSlots, LaterSlotsOfOtherKindsRunInterpreted) {
    ProgramBuilder b;
    FunctionBuilder& main = b.function("main", 0, 3);
    main.pushInt(0).storeLocal(2);
    for (const std::string_view pattern : {"R.R", "RIR"}) {
        core(main, "newArray", 0).storeLocal(0);
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            main.loadLocal(0);
            pushSlot(main, pattern[i], static_cast<std::int64_t>(i));
            core(main, "arrayPush", 2).pop();
        }
        main.loadLocal(2).loadLocal(0).call("f").addInt().storeLocal(2);
    }
    main.loadLocal(2).ret();
    FunctionBuilder& f = b.function("f", 1, 4);
    sumSlots(f, 0, 3, 1, 2, "sum");
    f.loadLocal(3).ret();
    const BytecodeProgram program = b.load();
    const BothRuns runs = runBothWays(program, {}, registerCoreAndDebug);
    EXPECT_EQ(runs.interpreted.outcome.substr(0, 6), "error ");
    EXPECT_EQ(runs.compiled.compiled, std::vector<std::string>{"f"});
}

// The machine checks every slot at each interpreted Call: slots past the
// bound at the first Call keep f interpreted, slots at it compile f.
TEST(JitRecordSlots, SlotsPastTheCheckedBoundStayInterpreted) {
    for (const std::int64_t count : {std::int64_t{1} << 14, (std::int64_t{1} << 14) + 1}) {
        SCOPED_TRACE(std::to_string(count) + " slots");
        ProgramBuilder b;
        // main: locals 0 slots, 1 i, 2 a record, 3 the sum.
        FunctionBuilder& main = b.function("main", 0, 4);
        core(main, "newArray", 0).storeLocal(0);
        loop(main, "fill", 1, count, [&] {
            main.loadLocal(0).newStruct("Slot").loadLocal(1).setField("key").pushInt(1).setField("hits");
            core(main, "arrayPush", 2).pop();
        });
        main.loadLocal(0).pushInt(3).pushNil().arrStore().pop();
        main.loadLocal(0).call("f").ret();
        FunctionBuilder& f = b.function("f", 1, 5);
        sumSlots(f, 0, 3, 1, 2, "sum");
        f.loadLocal(3).ret();
        const BytecodeProgram program = b.load();
        const BothRuns runs = runBothWays(program, {}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome, "value 2 " + std::to_string(count * (count - 1) / 2 - 3));
        EXPECT_EQ(runs.compiled.compiled,
                  count > (1 << 14) ? std::vector<std::string>{} : std::vector<std::string>{"f"});
    }
}

// A struct handed beside the slots, stored into two of them: it takes the
// slots' shape (with slots of nil alone it gives them its own), and one of
// another shape keeps f interpreted. main answers f's answer times 100000
// plus sumSlots of the slots afterwards.
TEST(JitRecordSlots, StructParameterStoredIntoSlots) {
    struct Case {
        std::string_view name;
        std::string_view pattern;
        bool hits;  // the struct has the slots' hits field
        std::string expected;
        std::vector<std::string> compiled;
    };
    const std::vector<Case> cases = {
        {"beside records and holes", "R..", true, answer(5, 1 + 2 * 30), {"f"}},
        {"beside holes alone", "...", true, answer(5, 2 * 30), {"f"}},
        {"of another shape", "R..", false, "error ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 0, 5);
        core(main, "newArray", 0).storeLocal(0);
        for (std::size_t i = 0; i < c.pattern.size(); ++i) {
            main.loadLocal(0);
            pushSlot(main, c.pattern[i], static_cast<std::int64_t>(i));
            core(main, "arrayPush", 2).pop();
        }
        main.loadLocal(0).newStruct("Slot").pushInt(5).setField("key");
        if (c.hits) main.pushInt(6).setField("hits");
        main.call("f").storeLocal(4);
        sumSlots(main, 0, 3, 1, 2, "check");
        main.loadLocal(4).pushInt(100000).mulInt().loadLocal(3).addInt().ret();
        // f(slots, e): locals 2 the loop's counter.
        FunctionBuilder& f = b.function("f", 2, 3);
        loop(f, "warm", 2, 0, [] {});
        f.loadLocal(0).pushInt(1).loadLocal(1).arrStore().pop();
        f.loadLocal(0).pushInt(2).loadLocal(1).arrStore().pop();
        f.loadLocal(0).pushInt(1).arrLoad().getField("key").ret();
        const BytecodeProgram program = b.load();
        const BothRuns runs = runBothWays(program, {}, registerCoreAndDebug);
        EXPECT_EQ(runs.interpreted.outcome.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(runs.compiled.compiled, c.compiled);
    }
}

// A host's slots, records and holes, changed by f with the JIT off and on:
// every record keeps as many shares after the run as before, less the one
// of the slot f emptied, and the array reads back alike.
TEST(JitRecordSlots, SharesTakenAndDroppedAsInterpreted) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).pushInt(3).call("f").ret();
    // f(slots, rounds): each round moves slot 0 to the first hole, empties
    // slot 0, stores a new record into slot 2 and reads slot 4 into a
    // local. Locals 2 round, 3 record, 4 i.
    FunctionBuilder& f = b.function("f", 2, 5);
    loop(f, "rounds", 2, 3, [&] {
        f.pushInt(1).storeLocal(4);
        f.label("find").loadLocal(0).loadLocal(4).arrLoad().jumpIfNil("found").pop();
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4).jump("find");
        f.label("found").loadLocal(0).loadLocal(4).loadLocal(0).pushInt(0).arrLoad().arrStore().pop();
        f.loadLocal(0).pushInt(0).pushNil().arrStore().pop();
        f.loadLocal(0).pushInt(2).newStruct("Slot").loadLocal(2).setField("key").pushInt(1).setField("hits");
        f.arrStore().pop();
        f.loadLocal(0).pushInt(4).arrLoad().storeLocal(3);
        f.loadLocal(0).pushInt(0).loadLocal(3).arrStore().pop();
    });
    f.loadLocal(0).pushInt(2).arrLoad().getField("key").ret();
    const BytecodeProgram program = b.load();
    std::vector<std::string> readBack[2];
    for (const bool jit : {false, true}) {
        SCOPED_TRACE(jit ? "JIT on" : "JIT off");
        std::vector<std::shared_ptr<StructObject>> records;
        auto array = makeArrayObject();
        for (std::int64_t i = 0; i < 8; ++i) {
            if (i % 2 == 1 && i != 7) {
                array->values().push_back(Value());
                continue;
            }
            auto record = makeStructObject(SharedName("Slot"));
            (void)record->fields.tryEmplace(SharedName("key"), Value::fromInt(i));
            (void)record->fields.tryEmplace(SharedName("hits"), Value::fromInt(i + 1));
            array->values().push_back(Value::fromStruct(record));
            records.push_back(record);
        }
        const Value given = Value::fromArray(array);
        const long arrayCount = array.use_count();
        const JitRun run = runProgram(program, {given}, jit, registerCoreAndDebug, true);
        EXPECT_EQ(run.outcome, "value 2 2");
        if (jit) {
            EXPECT_EQ(run.compiled, std::vector<std::string>{"f"});
        }
        EXPECT_EQ(array.use_count(), arrayCount);
        for (const auto& record : records) readBack[jit].push_back(std::to_string(record.use_count()));
        for (const Value& element : array->values()) {
            readBack[jit].push_back(element.is(BrackwenScript::Script::Runtime::ValueKind::Nil)
                                        ? "nil"
                                        : std::to_string(element.asStruct()->fields.find("key")->second.asInt()));
        }
    }
    EXPECT_EQ(readBack[1], readBack[0]);
}

// ---- slots the caller builds with nil

// main() returns f(). f's locals: 0 the slots, 1 a counter, 2 a record,
// 3 a total, 4 a free one. f makes five slots of nil (five pushes, or one
// core.arrayFill) and goes on with body; the callees below follow it:
// put(slots, i, e) stores e into slot i, take(slots, i) answers slot i,
// clear(slots, i) stores nil there, sum(slots) answers sumSlots and
// relay(slots) answers sum(slots).
std::function<void(ProgramBuilder&)> builtSlotsProgram(bool fill, std::function<void(FunctionBuilder&)> body) {
    return [fill, body = std::move(body)](ProgramBuilder& b) {
        b.function("main", 0, 0).call("f").ret();
        FunctionBuilder& f = b.function("f", 0, 5);
        core(f, "newArray", 0).storeLocal(0);
        if (fill) {
            f.loadLocal(0).pushInt(5).pushNil();
            core(f, "arrayFill", 3).pop();
        } else {
            loop(f, "holes", 1, 5, [&] {
                f.loadLocal(0).pushNil();
                core(f, "arrayPush", 2).pop();
            });
        }
        body(f);
        b.function("put", 3, 3).loadLocal(0).loadLocal(1).loadLocal(2).label("fail").arrStore().pop().pushInt(0).ret();
        b.function("take", 2, 2).loadLocal(0).loadLocal(1).arrLoad().ret();
        b.function("clear", 2, 2).loadLocal(0).loadLocal(1).pushNil().arrStore().pop().pushInt(0).ret();
        FunctionBuilder& sum = b.function("sum", 1, 4);
        sumSlots(sum, 0, 1, 2, 3, "sum");
        sum.loadLocal(1).ret();
        b.function("relay", 1, 1).loadLocal(0).call("sum").ret();
    };
}

// f's call put(slots, i, {key, hits}).
void putSlot(FunctionBuilder& f, std::int64_t i, std::int64_t key, std::int64_t hits) {
    f.loadLocal(0).pushInt(i).newStruct("Slot").pushInt(key).setField("key").pushInt(hits).setField("hits");
    f.call("put").pop();
}

TEST(JitRecordSlots, CallerBuiltSlotsGoToCompiledCallees) {
    const auto putTwoAndSum = [](FunctionBuilder& f) {
        putSlot(f, 1, 7, 2);
        putSlot(f, 3, 5, 3);
        f.loadLocal(0).call("sum").pushInt(1000).mulInt().storeLocal(4);
        sumSlots(f, 0, 3, 1, 2, "check");
        f.loadLocal(4).loadLocal(3).addInt().ret();
    };
    const std::vector<JitTableCase> cases = {
        {"pushed nil, records put by a callee, summed by another and by the caller",
         builtSlotsProgram(false, putTwoAndSum),
         "value 2 29029",
         {"f", "put", "sum"}},
        {"filled with nil, records put by a callee, summed by another and by the caller",
         builtSlotsProgram(true, putTwoAndSum),
         "value 2 29029",
         {"f", "put", "sum"}},
        {"a callee's record read by the caller, its hole tested as nil",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               putSlot(f, 2, 9, 1);
                               f.loadLocal(0).pushInt(2).call("take").getField("key").storeLocal(3);
                               f.loadLocal(0).pushInt(0).call("take").storeLocal(2);
                               f.loadLocal(2).jumpIfNil("hole").pop().loadLocal(3).ret();
                               f.label("hole").loadLocal(3).pushInt(100).addInt().ret();
                           }),
         "value 2 109",
         {"f", "put", "take"}},
        {"a field read of a callee's hole fails in the caller",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               putSlot(f, 2, 9, 1);
                               f.loadLocal(0).pushInt(4).call("take").label("fail").getField("key").ret();
                           }),
         "error StructGetField requires Struct base",
         {"f", "put", "take"},
         instructionLength(Opcode::StructGetField)},
        {"records the caller stores, one emptied by a callee",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               f.loadLocal(0).pushInt(0).newStruct("Slot").pushInt(3).setField("key");
                               f.pushInt(4).setField("hits").arrStore().pop();
                               f.loadLocal(0).pushInt(4).newStruct("Slot").pushInt(5).setField("key");
                               f.pushInt(6).setField("hits").arrStore().pop();
                               f.loadLocal(0).pushInt(0).call("clear").pop();
                               sumSlots(f, 0, 3, 1, 2, "check");
                               f.loadLocal(3).ret();
                           }),
         "value 2 30",
         {"f", "clear"}},
        {"a store past the slots fails in the callee",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               putSlot(f, 5, 1, 1);
                               f.pushInt(0).ret();
                           }),
         "error ArrStore: index out of range",
         {"f", "put"},
         0,
         "put"},
        {"slots handed on by one callee to another",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               putSlot(f, 0, 2, 3);
                               putSlot(f, 4, 1, 5);
                               f.loadLocal(0).call("relay").ret();
                           }),
         "value 2 11",
         {"f", "put", "relay", "sum"}},
        {"slots handed to a library function other than push, fill or count keep f interpreted",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               putSlot(f, 4, 7, 2);
                               f.loadLocal(0);
                               core(f, "arrayPop", 1).getField("key").ret();
                           }),
         "value 2 7",
         {"put"}},
        {"slots of nil alone tested as nil",
         builtSlotsProgram(true,
                           [](FunctionBuilder& f) {
                               f.loadLocal(0).pushInt(3).arrLoad().jumpIfNil("hole").pop().pushInt(1).ret();
                               f.label("hole").pushInt(2).ret();
                           }),
         "value 2 2",
         {"f"}},
        {"a field read of slots of nil alone fails",
         builtSlotsProgram(
             false,
             [](FunctionBuilder& f) { f.loadLocal(0).pushInt(3).arrLoad().label("fail").getField("key").ret(); }),
         "error StructGetField requires Struct base",
         {"f"},
         instructionLength(Opcode::StructGetField)},
        {"slots returned to the interpreter keep f interpreted",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               putSlot(f, 1, 7, 2);
                               f.loadLocal(0).ret();
                           }),
         "value ",
         {"put"}},
        {"records of two shapes stored keep f interpreted",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               f.loadLocal(0).pushInt(0).newStruct("Slot").pushInt(3).setField("key");
                               f.pushInt(4).setField("hits").arrStore().pop();
                               f.loadLocal(0).pushInt(1).newStruct("Slot").pushInt(5).setField("key").arrStore().pop();
                               f.loadLocal(0).pushInt(1).arrLoad().getField("key").ret();
                           }),
         "value 2 5",
         {}},
        {"nil pushed onto an array of Ints keeps f interpreted",
         builtSlotsProgram(false,
                           [](FunctionBuilder& f) {
                               f.loadLocal(0).pushInt(7);
                               core(f, "arrayPush", 2).pop();
                               f.loadLocal(0).pushInt(5).arrLoad().ret();
                           }),
         "value 2 7",
         {}},
    };
    checkJitCases(cases);
}

// ---- random programs

// main(a, b) builds 3 to 7 slots, each a record {key, hits} or nil, calls
// g(slots, a) and answers what g answered plus key * hits of every record
// left. g's statements read a slot (its index a constant, at times past the
// slots, or made of a) and add its key, with or without a nil test before;
// write a record's hits; store nil, a record of another slot or a struct
// built there (at times of another shape) into a slot.
class RecordSlots : public RandomCodeBase {
public:
    // g's locals: 0 slots, 1 a, 2 s, 3 a record, 4 a counter.
    static constexpr std::uint16_t kLocals = 5;

    RecordSlots(std::mt19937_64& rng, FunctionBuilder& f) : RandomCodeBase(rng, f) {}

    void build(std::int64_t slots) {
        slots_ = slots;
        f_.pushInt(0).storeLocal(2);
        countedLoop(4, 3, [&] {
            const int statements = 1 + pick(4);
            for (int i = 0; i < statements; ++i) statement();
        });
        f_.loadLocal(2).ret();
    }

private:
    void index() {
        switch (pick(6)) {
            case 0:
                f_.pushInt(pick(8) == 0 ? slots_ : -pick(2) * (1 + pick(3)));
                break;
            case 1:
                f_.loadLocal(1).pushInt(pick(2)).addInt();
                break;
            default:
                f_.pushInt(pick(static_cast<int>(slots_)));
                break;
        }
    }

    void statement() {
        switch (pick(6)) {
            case 0: {
                // A slot's key added, holes skipped.
                const std::string hole = newLabel();
                f_.loadLocal(0);
                index();
                f_.arrLoad().storeLocal(3).loadLocal(3).jumpIfNil(hole).pop();
                f_.loadLocal(2).loadLocal(3).getField("key").addInt().storeLocal(2).label(hole);
                break;
            }
            case 1:
                // Without the test: a hole fails.
                f_.loadLocal(2).loadLocal(0);
                index();
                f_.arrLoad().getField(pick(2) == 0 ? "key" : "hits").addInt().storeLocal(2);
                break;
            case 2: {
                const std::string hole = newLabel();
                f_.loadLocal(0);
                index();
                f_.arrLoad().storeLocal(3).loadLocal(3).jumpIfNil(hole).pop();
                f_.loadLocal(3).loadLocal(3).getField("hits").loadLocal(1).addInt().setField("hits").pop();
                f_.label(hole);
                break;
            }
            case 3:
                f_.loadLocal(0);
                index();
                f_.pushNil().arrStore().pop();
                break;
            case 4:
                f_.loadLocal(0);
                index();
                f_.loadLocal(0);
                index();
                f_.arrLoad().arrStore().pop();
                break;
            default:
                f_.loadLocal(0);
                index();
                f_.newStruct("Slot").loadLocal(2).setField("key");
                if (pick(10) != 0) f_.loadLocal(1).setField("hits");
                f_.arrStore().pop();
                break;
        }
    }

    std::int64_t slots_ = 0;
};

TEST(JitRecordSlots, RandomProgramsAnswerAsInterpreted) {
    constexpr int kPrograms = 120;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed) * 0x510751ULL);
        ProgramBuilder b;
        const auto slots = static_cast<std::int64_t>(3 + rng() % 5);
        FunctionBuilder& main = b.function("main", 2, 7);
        core(main, "newArray", 0).storeLocal(2);
        for (std::int64_t i = 0; i < slots; ++i) {
            main.loadLocal(2);
            if (rng() % 3 == 0) {
                main.pushNil();
            } else {
                main.newStruct("Slot").loadLocal(0).pushInt(i).addInt().setField("key");
                main.loadLocal(1).pushInt(i).mulInt().setField("hits");
            }
            core(main, "arrayPush", 2).pop();
        }
        main.loadLocal(2).loadLocal(0).call("g").storeLocal(6);
        sumSlots(main, 2, 5, 3, 4, "check");
        main.loadLocal(6).loadLocal(5).addInt().ret();
        RecordSlots g(rng, b.function("g", 2, RecordSlots::kLocals));
        g.build(slots);
        const BytecodeProgram program = b.load();
        for (const auto& [a, c] : {std::pair<std::int64_t, std::int64_t>{1, 2}, {0, 3}, {-2, 5}}) {
            const BothRuns runs = runBothWays(program, {Value::fromInt(a), Value::fromInt(c)}, registerCoreAndDebug);
            if (a == 1 && hasName(runs.compiled.compiled, "g")) ++compiled;
        }
    }
    // Most programs compile g (100 of the 120): those whose first call gave
    // slots of nil alone and that read a field before any store gave them a
    // shape, or that store a struct of another shape, stay interpreted.
    EXPECT_GE(compiled, kPrograms * 3 / 4);
}

// The same g, given slots that h(a, b) builds: nil pushed or filled, then
// records stored into some; h calls g(slots, a) and answers what g answered
// plus key * hits of every record left, read by h itself.
TEST(JitRecordSlots, RandomProgramsOnCallerBuiltSlots) {
    constexpr int kPrograms = 120;
    int compiled = 0;
    for (int seed = 1; seed <= kPrograms; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 rng(static_cast<std::uint64_t>(seed) * 0x51075EULL);
        ProgramBuilder b;
        const auto slots = static_cast<std::int64_t>(3 + rng() % 5);
        b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("h").ret();
        // h(a, b): locals 2 slots, 3 counter, 4 record, 5 total, 6 g's answer.
        FunctionBuilder& h = b.function("h", 2, 7);
        core(h, "newArray", 0).storeLocal(2);
        if (rng() % 2 == 0) {
            h.loadLocal(2).pushInt(slots).pushNil();
            core(h, "arrayFill", 3).pop();
        } else {
            loop(h, "holes", 3, slots, [&] {
                h.loadLocal(2).pushNil();
                core(h, "arrayPush", 2).pop();
            });
        }
        for (std::int64_t i = 0; i < slots; ++i) {
            if (rng() % 3 == 0) continue;
            h.loadLocal(2).pushInt(i).newStruct("Slot").loadLocal(0).pushInt(i).addInt().setField("key");
            h.loadLocal(1).pushInt(i).mulInt().setField("hits").arrStore().pop();
        }
        h.loadLocal(2).loadLocal(0).call("g").storeLocal(6);
        sumSlots(h, 2, 5, 3, 4, "check");
        h.loadLocal(6).loadLocal(5).addInt().ret();
        RecordSlots g(rng, b.function("g", 2, RecordSlots::kLocals));
        g.build(slots);
        const BytecodeProgram program = b.load();
        for (const auto& [a, c] : {std::pair<std::int64_t, std::int64_t>{1, 2}, {0, 3}, {-2, 5}}) {
            const BothRuns runs = runBothWays(program, {Value::fromInt(a), Value::fromInt(c)}, registerCoreAndDebug);
            if (a == 1 && hasName(runs.compiled.compiled, "h")) {
                ++compiled;
                EXPECT_TRUE(hasName(runs.compiled.compiled, "g"));
            }
        }
    }
    // Most programs compile h with g (115 of the 120): those whose g stores
    // a struct of another shape keep both interpreted.
    EXPECT_GE(compiled, kPrograms * 3 / 4);
}

}  // namespace
}  // namespace VantaHollow::Testing::JitRecordSlotsTests

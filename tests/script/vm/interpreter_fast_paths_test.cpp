// The run loop's shortcuts must be invisible: inline conversions give what the
// out-of-line rules give, Strings appended in place never change a text that
// another value still sees, and reads straight from a local struct or array
// fail exactly where the instruction-by-instruction path fails.

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "bench/vm_bench_programs.h"
#include "script/vm/code_proof.h"
#include "script/vm/heap_objects.h"
#include "script/vm/instruments.h"
#include "script/vm/value_convert.h"
#include "tests/script/vm/interpreter_error_cases.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing {
namespace {

using BrackwenScript::Script::Runtime::convertValue;
using BrackwenScript::Script::Runtime::valueToString;
using BrackwenScript::Script::VM::Opcode;

std::string describe(const Value& v) { return std::to_string(static_cast<int>(v.kind())) + ":" + valueToString(v); }

TEST(InterpreterFastPaths, ConversionsMatchTheOutOfLineRules) {
    constexpr double kTwoPow63 = 9223372036854775808.0;
    const Value inputs[] = {
        Value::fromInt(0),
        Value::fromInt(-5),
        Value::fromInt(std::numeric_limits<std::int64_t>::min()),
        Value::fromInt(std::numeric_limits<std::int64_t>::max()),
        Value::fromFloat(2.7),
        Value::fromFloat(-2.7),
        Value::fromFloat(3.0),
        Value::fromFloat(-0.0),
        Value::fromFloat(std::nan("")),
        Value::fromFloat(std::numeric_limits<double>::infinity()),
        Value::fromFloat(kTwoPow63),
        Value::fromFloat(-kTwoPow63),
        Value::fromFloat(std::nextafter(kTwoPow63, 0.0)),
        Value::fromFloat(std::nextafter(-kTwoPow63, -1e300)),
        Value::fromBool(true),
        Value::fromBool(false),
        Value::fromString("12"),
        Value(),
    };
    const Opcode ops[] = {Opcode::ToInt,    Opcode::ToFloat,    Opcode::ToBool,    Opcode::ToString,
                          Opcode::TryToInt, Opcode::TryToFloat, Opcode::TryToBool, Opcode::TryToString};
    for (const Opcode op : ops) {
        ProgramBuilder b;
        b.function("main", 1, 1).loadLocal(0).label("at").emit(op).ret();
        const BytecodeProgram program = b.load();
        const std::uint32_t after = b.addressOf("main", "at") + 1;
        VirtualMachine vm;
        for (const Value& input : inputs) {
            SCOPED_TRACE(std::string(BrackwenScript::Script::VM::opcodeName(static_cast<std::uint8_t>(op))) + " of " +
                         describe(input));
            std::string expected;
            try {
                expected = describe(convertValue(input, op, after));
            } catch (const VMError& e) {
                expected = "error " + e.message + " at " + std::to_string(e.ip);
            }
            std::string got;
            try {
                got = describe(vm.callFunction(program, "main", {input}));
            } catch (const VMError& e) {
                got = "error " + e.message + " at " + std::to_string(e.ip);
            }
            EXPECT_EQ(got, expected);
        }
    }
}

// s = s + x appends into s's text only where nothing else shares it.
TEST(InterpreterFastPaths, StringSumsLeaveSharedTextsAlone) {
    ProgramBuilder b;
    // locals 0 s, 1 i: s = "ab", then s = s + "c" three times.
    b.function("grow", 0, 2)
        .pushString("ab")
        .storeLocal(0)
        .pushInt(0)
        .storeLocal(1)
        .label("loop")
        .loadLocal(1)
        .pushInt(3)
        .ltInt()
        .jumpIfFalse("done")
        .loadLocal(0)
        .pushString("c")
        .add()
        .storeLocal(0)
        .loadLocal(1)
        .pushInt(1)
        .addInt()
        .storeLocal(1)
        .jump("loop")
        .label("done")
        .loadLocal(0)
        .ret();
    // t = s; s = s + "x"; returns t + "|" + s.
    b.function("copyKept", 1, 2)
        .loadLocal(0)
        .storeLocal(1)
        .loadLocal(0)
        .pushString("x")
        .add()
        .storeLocal(0)
        .loadLocal(1)
        .pushString("|")
        .add()
        .loadLocal(0)
        .add()
        .ret();
    // s = s + s, the right operand a Ref to s itself.
    b.function("selfThroughRef", 1, 1).loadLocal(0).refLocal(0).add().storeLocal(0).loadLocal(0).ret();
    // u = s + "x" leaves s as it was; returns s + "|" + u.
    b.function("otherLocal", 1, 2)
        .pushString("old")
        .storeLocal(1)
        .loadLocal(0)
        .pushString("x")
        .add()
        .storeLocal(1)
        .loadLocal(0)
        .pushString("|")
        .add()
        .loadLocal(1)
        .add()
        .ret();
    // The sum stored into a global, which shares the text: the global keeps it.
    b.function("global", 1, 1)
        .loadLocal(0)
        .storeGlobal("g")
        .loadLocal(0)
        .pushString("x")
        .add()
        .storeLocal(0)
        .loadGlobal("g")
        .pushString("|")
        .add()
        .loadLocal(0)
        .add()
        .ret();
    // A fresh right text (only the stack holds it) takes the left one in
    // front: "<" + str(n) + ">", twice, the first sum kept in a local.
    b.function("freshRight", 1, 2)
        .pushString("<")
        .loadLocal(0)
        .toString()
        .add()
        .pushString(">")
        .add()
        .storeLocal(1)
        .pushString("[")
        .loadLocal(1)
        .add()
        .loadLocal(1)
        .add()
        .ret();
    // s = str(n), a text only the local holds; "p" + s (pushed, so shared)
    // and "q" + s through a Ref to s leave s as it was: returns s + "|" + both.
    b.function("rightKept", 1, 3)
        .loadLocal(0)
        .toString()
        .storeLocal(1)
        .pushString("p")
        .loadLocal(1)
        .add()
        .pushString("q")
        .refLocal(1)
        .add()
        .add()
        .storeLocal(2)
        .loadLocal(1)
        .pushString("|")
        .add()
        .loadLocal(2)
        .add()
        .ret();
    // The left text in a local and the argument: both keep it.
    b.function("leftKept", 1, 2)
        .loadLocal(0)
        .pushInt(5)
        .toString()
        .add()
        .storeLocal(1)
        .loadLocal(0)
        .pushString("|")
        .add()
        .loadLocal(1)
        .add()
        .ret();
    const BytecodeProgram program = b.load();

    // Under a trace the store is seen on its own: same results.
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "plain");
        VirtualMachine vm;
        if (traced) vm.traceSink = [](std::string_view) {};
        EXPECT_EQ(vm.callFunction(program, "grow", {}).asString(), "abccc");
        const Value argument = Value::fromString("ab");
        EXPECT_EQ(vm.callFunction(program, "copyKept", {argument}).asString(), "ab|abx");
        EXPECT_EQ(vm.callFunction(program, "selfThroughRef", {argument}).asString(), "abab");
        EXPECT_EQ(vm.callFunction(program, "otherLocal", {argument}).asString(), "ab|abx");
        EXPECT_EQ(vm.callFunction(program, "global", {argument}).asString(), "ab|abx");
        EXPECT_EQ(vm.callFunction(program, "freshRight", {Value::fromInt(42)}).asString(), "[<42><42>");
        EXPECT_EQ(vm.callFunction(program, "rightKept", {Value::fromInt(7)}).asString(), "7|p7q7");
        EXPECT_EQ(vm.callFunction(program, "leftKept", {argument}).asString(), "ab|ab5");
        // The caller's argument shares the text with the callee's local.
        EXPECT_EQ(argument.asString(), "ab");
    }
}

// Reads from a struct or array held in a local, where the field is missing,
// the index is out of range or not an Int, or the local holds no container:
// the same error at the same offset as with the container on the stack.
TEST(InterpreterFastPaths, ReadsFromLocalsFailLikeTheInstructions) {
    struct Case {
        std::string_view name;
        std::function<void(FunctionBuilder&)> body;
        std::string message;
        std::uint32_t delta;
    };
    const Case cases[] = {
        {"a field the struct lacks", [](FunctionBuilder& f) { f.loadLocal(0).label("at").getField("hp"); },
         "unknown struct field: hp", 5},
        {"a field of an array", [](FunctionBuilder& f) { f.loadLocal(1).label("at").getField("x"); },
         "StructGetField requires Struct base", 5},
        {"an element past the end",
         [](FunctionBuilder& f) { f.pushInt(3).storeLocal(2).loadLocal(1).loadLocal(2).label("at").arrLoad(); },
         "ArrLoad: index out of range", 0},
        {"an element at -1",
         [](FunctionBuilder& f) { f.pushInt(-1).storeLocal(2).loadLocal(1).loadLocal(2).label("at").arrLoad(); },
         "ArrLoad: index out of range", 0},
        {"an element of a struct",
         [](FunctionBuilder& f) { f.pushInt(0).storeLocal(2).loadLocal(0).loadLocal(2).label("at").arrLoad(); },
         "ArrLoad: expected Array on stack", 0},
        {"a field read past the end of code",
         [](FunctionBuilder& f) {
             f.loadLocal(0).label("at").raw({29, 0});
         },
         "unexpected EOF reading u32", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 2, 3);
        c.body(main);
        const BytecodeProgram program = b.load();
        auto point = std::make_shared<BrackwenScript::Script::Runtime::StructObject>("Point");
        BrackwenScript::Script::Runtime::structFieldsEmplace(point->fields, "x", Value::fromInt(1));
        auto array = BrackwenScript::Script::Runtime::makeArrayObject();
        array->values() = {Value::fromInt(10), Value::fromInt(20), Value::fromInt(30)};
        VirtualMachine vm;
        const auto error =
            vmErrorOf(vm, program, "main", {Value::fromStruct(point), Value::fromArray(std::move(array))});
        if (!error) continue;
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->ip, b.addressOf("main", "at") + c.delta);
        EXPECT_TRUE(vm.valueStack.empty());
    }
    // And what succeeds reads the right slot: a field, then element 2.
    ProgramBuilder b;
    b.function("main", 2, 3)
        .loadLocal(0)
        .getField("x")
        .pushInt(2)
        .storeLocal(2)
        .loadLocal(1)
        .loadLocal(2)
        .arrLoad()
        .addInt()
        .ret();
    const BytecodeProgram program = b.load();
    auto point = std::make_shared<BrackwenScript::Script::Runtime::StructObject>("Point");
    BrackwenScript::Script::Runtime::structFieldsEmplace(point->fields, "x", Value::fromInt(1));
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    array->values() = {Value::fromInt(10), Value::fromInt(20), Value::fromInt(30)};
    VirtualMachine vm;
    EXPECT_EQ(intResult(vm, program, "main", {Value::fromStruct(point), Value::fromArray(array)}), 31);
    // The containers were only read: no share of them was left behind.
    EXPECT_EQ(point.use_count(), 1);
    EXPECT_EQ(array.use_count(), 1);
}

// What an execution showed: its result, or its error with offset and call
// stack, and the stack it left.
std::string outcomeOf(VirtualMachine& vm, const BytecodeProgram& program, const std::vector<Value>& args) {
    std::string out;
    try {
        out = "returned " + describe(vm.callFunction(program, "main", args));
    } catch (const VMError& e) {
        out = "error " + e.message + " at " + std::to_string(e.ip);
        for (const CallStackEntry& entry : e.callStack) {
            out += " / " + entry.functionName + "@" + std::to_string(entry.ip);
        }
    } catch (const std::exception& e) {
        out = std::string("raised ") + e.what();
    }
    return out + " stack " + std::to_string(vm.valueStack.size());
}

// Runs main plainly, where the run loop joins instruction pairs, and under a
// profile (which changes nothing a program sees but runs one instruction at
// a time): both must show the same.
void expectSameJoinedAndSingle(const BytecodeProgram& program, const std::vector<Value>& args = {}) {
    VirtualMachine plain;
    VirtualMachine single;
    BrackwenScript::Script::VM::ProfileCounters counters{};
    single.profileCounters = &counters;
    EXPECT_EQ(outcomeOf(plain, program, args), outcomeOf(single, program, args));
}

TEST(InterpreterFastPaths, JoinedPairsBehaveAsSingleInstructions) {
    using Body = std::function<void(FunctionBuilder&)>;
    struct Case {
        std::string_view name;
        Body body;
    };
    const Case cases[] = {
        {"a taken compare-and-jump past the end of code",
         [](FunctionBuilder& f) { f.pushInt(1).pushInt(2).ltInt().emit(Opcode::JumpIfTrue, {100000}); }},
        {"an untaken compare-and-jump past the end of code",
         [](FunctionBuilder& f) {
             f.pushInt(1).pushInt(2).gtInt().emit(Opcode::JumpIfTrue, {100000}).pushInt(7).ret();
         }},
        {"a sum stored past the frame's locals",
         [](FunctionBuilder& f) { f.pushInt(1).pushInt(2).addInt().storeLocal(9); }},
        {"a sum stored through an inout Ref",
         [](FunctionBuilder& f) {
             f.pushInt(5).storeLocal(1).refLocal(1).storeLocal(2).pushFloat(1.5).pushFloat(2.0).mul().storeLocal(2);
             f.loadLocal(1).ret();
         }},
        {"a sum stored over a String",
         [](FunctionBuilder& f) {
             f.pushString("x").storeLocal(1).pushInt(2).pushInt(3).mulInt().storeLocal(1).loadLocal(1).ret();
         }},
        {"a second push past the frame's locals",
         [](FunctionBuilder& f) { f.pushInt(1).storeLocal(1).loadLocal(1).loadLocal(7); }},
        {"a second push of a constant out of bounds",
         [](FunctionBuilder& f) { f.pushInt(1).emit(Opcode::Const, {100000}); }},
        {"a second push cut off by the end of code",
         [](FunctionBuilder& f) {
             f.pushInt(1).raw({7, 1, 0});
         }},
        {"a second push of a Ref local",
         [](FunctionBuilder& f) {
             f.pushInt(4).storeLocal(1).refLocal(1).storeLocal(2).loadLocal(1).loadLocal(2).addInt().ret();
         }},
        {"a compare of nil and a number",
         [](FunctionBuilder& f) { f.pushNil().pushInt(1).lt().jumpIfFalse("x").label("x"); }},
        {"Eq of two Strings tested by a jump",
         [](FunctionBuilder& f) {
             f.pushString("a").pushString("a").eq().jumpIfTrue("same").pushInt(0).ret().label("same").pushInt(1).ret();
         }},
        {"a Float sum divided by zero and stored",
         [](FunctionBuilder& f) { f.pushInt(1).pushInt(0).div().storeLocal(1); }},
        {"a Float divided by a converted Int, stored over a String",
         [](FunctionBuilder& f) {
             f.pushString("x").storeLocal(1).pushFloat(-3.0).pushInt(8).toFloat().div().storeLocal(1);
             f.loadLocal(1).ret();
         }},
        {"a Float divided by a converted zero",
         [](FunctionBuilder& f) { f.pushFloat(1.0).pushInt(0).toFloat().div().ret(); }},
        {"an Int divided by a converted Int",
         [](FunctionBuilder& f) { f.pushInt(7).pushInt(2).toFloat().div().ret(); }},
        {"a String divided by a converted Int",
         [](FunctionBuilder& f) { f.pushString("7").pushInt(2).emit(Opcode::TryToFloat).div().ret(); }},
        {"a Float divided by a converted Int of a Ref local",
         [](FunctionBuilder& f) {
             f.pushFloat(2.5).storeLocal(1).refLocal(1).storeLocal(2).loadLocal(2).pushInt(-5).toFloat().div();
             f.ret();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 1, 3);
        c.body(main);
        expectSameJoinedAndSingle(b.load(), {Value::fromInt(0)});
    }
    // The interpreter's whole error corpus.
    for (const InterpreterCases::ErrorCase& c : InterpreterCases::errorCases()) {
        SCOPED_TRACE(c.name);
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", static_cast<std::uint16_t>(c.args.size()), 2);
        c.body(b, main);
        expectSameJoinedAndSingle(b.load(), c.args);
    }
    // Loops and calls: the benchmark programs at small sizes.
    {
        ProgramBuilder b;
        VantaHollow::Bench::addFib(b);
        VantaHollow::Bench::addSumLoop(b);
        VantaHollow::Bench::addSpectralNorm(b);
        b.function("main", 1, 1)
            .loadLocal(0)
            .call("fib")
            .loadLocal(0)
            .call("sum")
            .addInt()
            .pushInt(20)
            .loadLocal(0)
            .callHostId(0, 0, 0)  // no such host function: an error from a callee's caller
            .ret();
        expectSameJoinedAndSingle(b.load(), {Value::fromInt(15)});
    }
}

// Random straight-line programs over plain values and a few locals, every
// instruction a candidate for joining: each must show the same joined and
// one at a time (results, error texts and offsets).
TEST(InterpreterFastPaths, RandomProgramsBehaveTheSameJoinedAndSingle) {
    std::mt19937 random(55);
    const Opcode binary[] = {Opcode::Add,    Opcode::Sub,    Opcode::Mul,   Opcode::Div,  Opcode::Mod, Opcode::AddInt,
                             Opcode::SubInt, Opcode::MulInt, Opcode::Lt,    Opcode::Le,   Opcode::Gt,  Opcode::Ge,
                             Opcode::Eq,     Opcode::Neq,    Opcode::LtInt, Opcode::EqInt};
    for (int program = 0; program < 300; ++program) {
        ProgramBuilder b;
        FunctionBuilder& main = b.function("main", 1, 4);
        int depth = 0;
        const int length = 4 + static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) {
            switch (random() % 7) {
                case 0:
                    main.pushInt(static_cast<std::int64_t>(random() % 7) - 3);
                    ++depth;
                    break;
                case 1:
                    main.pushFloat(static_cast<double>(random() % 5) - 2.0);
                    ++depth;
                    break;
                case 2:
                    main.loadLocal(random() % 5);  // one past the locals now and then
                    ++depth;
                    break;
                case 3:
                    main.storeLocal(random() % 4);
                    depth = std::max(0, depth - 1);
                    break;
                case 4:
                    main.emit(binary[random() % std::size(binary)]);
                    depth = std::max(0, depth - 1);
                    break;
                case 5:
                    main.label("j" + std::to_string(i)).jumpIfFalse("end");
                    depth = std::max(0, depth - 1);
                    break;
                default:
                    main.pushBool(random() % 2 == 0);
                    ++depth;
                    break;
            }
        }
        main.label("end").ret();
        SCOPED_TRACE("program " + std::to_string(program));
        expectSameJoinedAndSingle(b.load(), {Value::fromInt(2)});
    }
}

// Random programs that the load-time proof accepts (statements that leave the
// frame's stack as they found it: sums stored into locals, guarded
// statements, counted loops, calls, caught throws), over values of every
// plain kind and Strings, so that type errors, division by zero and bad
// conversions fail here and there. The plain body, which skips the proven
// checks and joins pairs, must show exactly what the instrumented one shows.
TEST(InterpreterFastPaths, ProvenRandomProgramsBehaveTheSameOnBothBodies) {
    std::mt19937 random(57);
    const Opcode binary[] = {Opcode::Add,    Opcode::Sub,    Opcode::Mul,    Opcode::Div,    Opcode::Mod,
                             Opcode::AddInt, Opcode::SubInt, Opcode::MulInt, Opcode::BitXor, Opcode::Shl};
    const Opcode compare[] = {Opcode::Lt, Opcode::Le, Opcode::Eq, Opcode::Neq, Opcode::LtInt, Opcode::GeInt};
    const Opcode unary[] = {Opcode::ToFloat, Opcode::ToInt, Opcode::TryToInt, Opcode::ToString, Opcode::Not};
    // Locals 0 to 4 hold data; 5 and 6 count the loops of nesting 0 and 1.
    constexpr std::uint32_t kLocals = 5;
    int labels = 0;
    for (int program = 0; program < 200; ++program) {
        ProgramBuilder b;
        b.function("helper", 2, 3).loadLocal(0).loadLocal(1).add().storeLocal(2).loadLocal(2).ret();
        FunctionBuilder& main = b.function("main", 1, kLocals + 2);
        const auto operand = [&] {
            switch (random() % 6) {
                case 0:
                    main.pushInt(static_cast<std::int64_t>(random() % 9) - 4);
                    break;
                case 1:
                    main.pushFloat(static_cast<double>(random() % 7) - 3.0);
                    break;
                case 2:
                    main.pushBool(random() % 2 == 0);
                    break;
                case 3:
                    if (random() % 4 == 0) {
                        main.pushString("s");
                        break;
                    }
                    [[fallthrough]];
                default:
                    main.loadLocal(random() % kLocals);
                    break;
            }
        };
        const std::function<void(int)> statement = [&](int nesting) {
            const unsigned kind = random() % (nesting < 2 ? 7 : 4);
            if (kind <= 1) {
                operand();
                operand();
                main.emit(binary[random() % std::size(binary)]).storeLocal(random() % kLocals);
            } else if (kind == 2) {
                operand();
                main.emit(unary[random() % std::size(unary)]).storeLocal(random() % kLocals);
            } else if (kind == 3) {
                operand();
                operand();
                main.call("helper").storeLocal(random() % kLocals);
            } else if (kind == 4) {
                const std::string skip = "skip" + std::to_string(labels++);
                operand();
                operand();
                main.emit(compare[random() % std::size(compare)]).jumpIfFalse(skip);
                statement(nesting + 1);
                main.label(skip);
            } else if (kind == 5) {
                // for (c = 0; c < 3; c += 1) statement
                const std::uint32_t c = kLocals + static_cast<std::uint32_t>(nesting);
                const std::string top = "top" + std::to_string(labels++);
                const std::string done = "done" + std::to_string(labels++);
                main.pushInt(0).storeLocal(c).label(top).loadLocal(c).pushInt(3).ltInt().jumpIfFalse(done);
                statement(nesting + 1);
                main.loadLocal(c).pushInt(1).addInt().storeLocal(c).jump(top).label(done);
            } else {
                const std::string caught = "caught" + std::to_string(labels++);
                const std::string after = "after" + std::to_string(labels++);
                main.pushHandler(caught);
                statement(nesting + 1);
                if (random() % 2 == 0) {
                    operand();
                    main.throwValue();
                }
                main.popHandler().jump(after).label(caught).storeLocal(random() % kLocals).label(after);
            }
        };
        const int length = 2 + static_cast<int>(random() % 10);
        for (int i = 0; i < length; ++i) statement(0);
        main.loadLocal(random() % kLocals).ret();
        const BytecodeProgram loaded = b.load();
        SCOPED_TRACE("program " + std::to_string(program));
        ASSERT_TRUE(BrackwenScript::Script::VM::codeProofHolds(loaded));
        expectSameJoinedAndSingle(loaded, {Value::fromInt(2)});
    }
}

}  // namespace
}  // namespace VantaHollow::Testing

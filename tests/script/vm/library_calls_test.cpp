// core.arrayPush, core.arrayPop, core.arrayCount, core.dictCount,
// core.setCount, math.abs, math.min and math.max run on the operand stack
// where they cannot fail,
// without the argument pool; everything else takes the host call. It must be
// invisible: each function runs over a table of values on the library
// (plain and instrumented run loops, and with the JIT on) and against the library's own function
// registered by a host, which the stack path never takes. Compared: the
// results, errors (message, offset, call stack), the stack left, what each
// container holds afterwards and the shares of it and of a text it holds.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/math_functions.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/instruments.h"
#include "script/vm/interp_value_ops.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {
namespace {

namespace Runtime = BrackwenScript::Script::Runtime;
namespace Stdlib = BrackwenScript::Script::Stdlib;
using BrackwenScript::Script::VM::findHostFunctionId;

// One row serves both sides of a comparison: module and name find the id the bytecode calls, while
// function is what the hosted machine registers under that same name. argCount is both the number
// of operands the call takes and the arity the host registers.
struct LibraryFunction {
    const char* module;
    const char* name;
    std::uint32_t argCount;
    Value (*function)(const std::vector<Value>&);
};

// Names must stay distinct across modules, because GiveTheLibrarysAnswers looks a row up by name
// alone. AHostsOwnFunctionInTheSlotIsCalled also picks its argument by module and name, so a new
// row needs a fitting value there.
const LibraryFunction kFunctions[] = {
    {"core", "arrayPush", 2, Stdlib::Core::arrayPush},
    {"core", "arrayPop", 1, Stdlib::Core::arrayPop},
    {"core", "arrayCount", 1, Stdlib::Core::arrayCount},
    {"core", "dictCount", 1, Stdlib::Core::dictCount},
    {"core", "setCount", 1, Stdlib::Core::setCount},
    {"math", "abs", 1, Stdlib::Math::abs},
    {"math", "min", 2, Stdlib::Math::min},
    {"math", "max", 2, Stdlib::Math::max},
};

// The arguments the locals from `first` on hold, then the call.
void pushAndCall(FunctionBuilder& f, const LibraryFunction& fn, std::uint32_t first) {
    // Loads the locals first to first + argCount - 1 in argument order: from 2, arrayPush reads
    // locals 2 and 3, while arrayPop reads local 2 alone.
    for (std::uint32_t i = 0; i < fn.argCount; ++i) f.loadLocal(first + i);
    const auto id = findHostFunctionId(fn.module, fn.name);
    // A failed ASSERT returns from this helper only; it also keeps the empty id from being
    // dereferenced on the next line.
    ASSERT_TRUE(id.has_value()) << fn.name;
    f.callHostId(id->moduleId, id->fnId, fn.argCount);
}

// A text long enough to live in a block of its own, so that its shares count.
const Value& heldText() {
    // One text serves the whole test program, so each container holding it adds to a single count
    // that runInner can read. A share leaked by one run stays in the count of the runs after it,
    // so the first mismatch is the one to look at.
    static const Value text = Value::fromString("a text long enough to stand alone in a block");
    return text;
}

// Reserves nothing beyond the elements, so a push onto this array may have to grow it;
// arrayWithRoom covers the other situation.
Value arrayOf(std::vector<Value> values) {
    auto array = Runtime::makeArrayObject();
    array->values().assign(values.begin(), values.end());
    return Value::fromArray(std::move(array));
}

// With room for more: a push appends without growth.
Value arrayWithRoom(std::vector<Value> values) {
    auto array = Runtime::makeArrayObject();
    // Eight slots cover the tables here: an array of two elements pushed onto twice ends with
    // four. With eight or more starting elements this reserve would no longer promise room for a
    // push.
    array->values().reserve(8);
    array->values().assign(values.begin(), values.end());
    return Value::fromArray(std::move(array));
}

Value packedBools(std::initializer_list<bool> bools) {
    auto array = Runtime::makeArrayObject();
    // Bools go in through pushPackedBool and not as whole Values, which is what gives the calls a
    // packed array to work on. For an empty list the loop does nothing and the array stays as
    // makeArrayObject made it.
    for (const bool b : bools) array->pushPackedBool(b);
    return Value::fromArray(std::move(array));
}

Value dictOf(const std::vector<std::pair<Value, Value>>& entries) {
    auto dict = Runtime::makeDictObject();
    for (const auto& [key, value] : entries) {
        // The value is assigned through the entry found or inserted, so a key listed twice keeps
        // its last value. The key conversion is dereferenced without a check: pass only values
        // that can be dictionary keys, as the Ints and texts here are.
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(key)).first->second = value;
    }
    return Value::fromDict(std::move(dict));
}

Value setOf(const std::vector<Value>& elements) {
    auto set = std::make_shared<Runtime::SetObject>();
    // The set is initialized before the first insert. As in dictOf, each element must convert to a
    // key, because the conversion's result is dereferenced unchecked.
    Runtime::initKeySet(set->set);
    for (const Value& v : elements) Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(v));
    return Value::fromSet(std::move(set));
}

// What a value holds after a run, with the shares of a container (besides
// the caller's) or of a text, and whether an array keeps its Bools packed
// (asked first: showing its elements unpacks them).
std::string heldAfter(const Value& v) {
    const bool packed = v.is(ValueKind::Array) && v.asArray()->packed();
    std::string out = shownWithEntries(v) + (packed ? " packed" : "");
    // Contents alone would not show a share kept or dropped by mistake, so the count goes into the
    // compared text and a difference of one fails the test.
    if (v.is(ValueKind::Array)) out += " shares " + std::to_string(v.asArray().use_count());
    if (v.is(ValueKind::Dict)) out += " shares " + std::to_string(v.asDict().use_count());
    if (v.is(ValueKind::Set)) {
        out += " count " + std::to_string(v.asSet()->set.size()) + " shares " + std::to_string(v.asSet().use_count());
    }
    if (v.is(ValueKind::String))
        out += " shares " + std::to_string(BrackwenScript::Script::VM::InterpDetail::shareCount(v));
    return out;
}

// hosted is the reference the other three are compared with. It gets no default library, only the
// functions setUp registers by hand, so its calls cannot take the stack path.
struct LibraryMachines {
    VirtualMachine library;
    VirtualMachine counted;  // a profile taken: the instrumented run loop
    VirtualMachine jitOn;    // the JIT on, counting calls, compiling nothing
    VirtualMachine hosted;   // the library's functions, registered by a host
    BrackwenScript::Script::VM::ProfileCounters counters{};

    bool setUp() {
        // counted keeps the address of a member of this struct, so a LibraryMachines must stay
        // where it is once set up: a copy's machine would still point at the first one's counters.
        counted.profileCounters = &counters;
        jitOn.enableJit(std::make_unique<CountingOnlyJit>());
        bool ok = Stdlib::registerDefaultStdlibVM(library) && Stdlib::registerDefaultStdlibVM(counted) &&
                  Stdlib::registerDefaultStdlibVM(jitOn);
        for (const LibraryFunction& fn : kFunctions) {
            // After one failure the && skips the remaining registrations, and setUp returns false;
            // the tests assert on that before running anything.
            ok = ok && hosted.registerHostModuleFunction(fn.module, fn.name, fn.argCount, fn.function);
        }
        // The programs gather their results with core.newArray, which kFunctions does not list, so
        // hosted needs it as well. It takes any arity because the programs call it with 0, 1 and 2
        // arguments.
        return ok && hosted.registerHostModuleFunction("core", "newArray", BrackwenScript::Script::VM::kAnyArity,
                                                       Stdlib::Core::newArray);
    }
};

// inner(x, y) in a function main calls (errors then carry a call stack);
// locals: 0 x, 1 y, 2 and 3 the case's own. Each case returns its results
// as one array.
struct Case {
    std::string_view name;
    // Emits the code of inner up to, but not including, its ret, and must leave exactly one value
    // on the stack for it. The function is passed in so that one body can serve both one and two
    // arguments.
    std::function<void(FunctionBuilder&, const LibraryFunction&)> body;
};

// The first row must stay first and keep its shape: GiveTheLibrarysAnswers runs kCases[0], and its
// expected texts depend on the two results and on the code offsets of that body.
const Case kCases[] = {
    {"the arguments locals hold, called twice",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         // The second call sees what the first one changed: popping [1, two] twice gives two and
         // then 1, gathered as [two, 1].
         pushAndCall(f, fn, 0);
         pushAndCall(f, fn, 0);
         callCore(f, "newArray", 2);
     }},
    {"the arguments through Refs locals hold",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         // Locals 2 and 3 hold Refs to x and y, so the call's operands are Refs and not the values
         // themselves. For a one-argument function local 3 is set but never loaded.
         f.refLocal(0).storeLocal(2).refLocal(1).storeLocal(3);
         pushAndCall(f, fn, 2);
         callCore(f, "newArray", 1);
     }},
    {"the arguments through Refs locals hold, the result dropped",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         f.refLocal(0).storeLocal(2).refLocal(1).storeLocal(3);
         pushAndCall(f, fn, 2);
         // Only the result may go here. The second call then works on whatever the first left
         // behind x's Ref, so a push through it adds y twice in all.
         f.pop();
         pushAndCall(f, fn, 2);
         callCore(f, "newArray", 1);
     }},
    {"the first argument an array of x made on the stack, its only share the argument's",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         // Wraps x as [x] right on the stack with no local holding it, so the array's last share
         // ends with the call. A pop must still hand back x intact although its array goes away.
         f.loadLocal(0);
         callCore(f, "newArray", 1);
         // y is loaded only when the function takes it: for one argument it would sit on top and
         // be taken in place of the array.
         if (fn.argCount == 2) f.loadLocal(1);
         const auto id = findHostFunctionId(fn.module, fn.name);
         f.callHostId(id->moduleId, id->fnId, fn.argCount);
         callCore(f, "newArray", 1);
     }},
    {"the first argument a copy on the stack, not lent by the local",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         // After dup one copy stays as the operand and the other goes to local 2, so a container x
         // is shared by locals 0 and 2 and by the operand during the call.
         f.loadLocal(0).dup().storeLocal(2);
         if (fn.argCount == 2) f.loadLocal(1);
         const auto id = findHostFunctionId(fn.module, fn.name);
         f.callHostId(id->moduleId, id->fnId, fn.argCount);
         callCore(f, "newArray", 1);
     }},
    {"the result dropped above a value pushed before the arguments",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         // The 7 marks the stack level below the arguments. When the call succeeds, its result is
         // popped and newArray must wrap exactly the 7, giving [7]; a slot too many or too few
         // would put something else there.
         f.pushInt(7);
         pushAndCall(f, fn, 0);
         f.pop();
         callCore(f, "newArray", 1);
     }},
    {"the arguments copied into two more locals, which lend them",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         f.loadLocal(0).storeLocal(2).loadLocal(1).storeLocal(3);
         pushAndCall(f, fn, 2);
         // Loads the lending local again after the call, so the result also shows that local 2
         // still holds x: a push gives nil next to the array with y appended.
         f.loadLocal(2);
         callCore(f, "newArray", 2);
     }},
    {"the first argument an array of x only a local holds, the result stored over that local",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         f.loadLocal(0);
         callCore(f, "newArray", 1);
         f.storeLocal(2).loadLocal(1).storeLocal(3);
         pushAndCall(f, fn, 2);
         // Storing the result over local 2 releases the last share of [x] just after the call. For
         // a pop the result is x itself, which must outlive the array it came from.
         f.storeLocal(2).loadLocal(2);
         callCore(f, "newArray", 1);
     }},
    {"the result dropped, then the call made again",
     [](FunctionBuilder& f, const LibraryFunction& fn) {
         // The first result is discarded but its effect is not: on [1, text] the first pop drops
         // the text and the second returns 1, so the case gives [1].
         pushAndCall(f, fn, 0);
         f.pop();
         pushAndCall(f, fn, 0);
         callCore(f, "newArray", 1);
     }},
};

// Returns makers and not values, because pushes and pops change containers in place; each use
// builds its own. A two-argument function is run over every pairing of these with themselves.
std::vector<std::function<Value()>> argumentValues() {
    // The least Int has no positive counterpart in 64 bits, so abs cannot answer it, while the one
    // above it has kMost as its absolute value, the last that fits. Both sides of that edge are in
    // the table.
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    return {
        [] { return arrayOf({}); },
        [] { return arrayOf({Value::fromInt(5)}); },
        [] { return arrayWithRoom({}); },
        [] {
            return arrayWithRoom({Value::fromInt(1), heldText()});
        },
        [] {
            // The last element is nil, so the first pop returns a nil that was really stored,
            // unlike the nil of an empty array, and the second pop reaches the text.
            return arrayOf({Value::fromInt(1), heldText(), Value()});
        },
        [] {
            // The text is held at two depths. Popping the inner array moves a container that
            // carries a share of the text with it.
            return arrayOf({heldText(), arrayOf({heldText()})});
        },
        [] {
            return packedBools({true, false, true});
        },
        [] { return packedBools({}); },
        [] { return dictOf({}); },
        [] {
            return dictOf({{Value::fromInt(1), heldText()}, {Value::fromString("k"), Value::fromInt(2)}});
        },
        [] { return setOf({}); },
        [] {
            return setOf({Value::fromInt(1), Value::fromString("a"), Value::fromBool(false)});
        },
        [] { return Value::fromInt(0); },
        [] { return Value::fromInt(7); },
        [] { return Value::fromInt(-7); },
        [] { return Value::fromInt(kLeast); },
        [] { return Value::fromInt(kLeast + 1); },
        [] { return Value::fromInt(kMost); },
        [] { return Value::fromFloat(-2.5); },
        [] { return Value::fromFloat(-0.0); },
        [] { return Value(); },
        [] { return Value::fromBool(true); },
        [] { return heldText(); },
    };
}

std::string runInner(VirtualMachine& vm, const BytecodeProgram& program, const Value& x, const Value& y) {
    // The outcome is finished before anything is counted. The argument list and the returned value
    // live only inside the lambda, so the shares read below are those of x, y and whatever the run
    // failed to release.
    const std::string outcome = runOutcomeText(vm, [&] {
        return shownWithEntries(vm.callFunction(program, "main", {x, y}));
    });
    return outcome + " holds " + heldAfter(x) + " / " + heldAfter(y) + " text shares " +
           std::to_string(BrackwenScript::Script::VM::InterpDetail::shareCount(heldText()));
}

BytecodeProgram programFor(const Case& c, const LibraryFunction& fn) {
    ProgramBuilder b;
    // main only forwards x and y, which puts a second frame on the call stack. Changing its
    // instructions shifts the offsets written out in GiveTheLibrarysAnswers.
    b.function("main", 2, 2).loadLocal(0).loadLocal(1).call("inner").ret();
    FunctionBuilder& f = b.function("inner", 2, 4);
    c.body(f, fn);
    f.ret();
    return b.load();
}

TEST(LibraryCallsOnStack, BehaveAsTheLibraryFunctions) {
    LibraryMachines m;
    ASSERT_TRUE(m.setUp());
    const auto values = argumentValues();
    // main takes two arguments in every program, so one-argument functions still need a y. A
    // single nil keeps the inner loop to one pass for them.
    const std::vector<std::function<Value()>> noSecond = {[] { return Value(); }};
    for (const LibraryFunction& fn : kFunctions) {
        for (const Case& c : kCases) {
            // The program does not depend on the values, so one is built for each function and
            // case and shared by all four machines.
            const BytecodeProgram program = programFor(c, fn);
            for (const auto& x : values) {
                for (const auto& y : fn.argCount == 2 ? values : noSecond) {
                    SCOPED_TRACE(std::string(fn.name) + ", " + std::string(c.name) + ": " + shownWithEntries(x()) +
                                 ", " + shownWithEntries(y()));
                    // Each machine gets values of its own: a pop changes them.
                    const std::string expected = runInner(m.hosted, program, x(), y());
                    // The hosted run's arguments are temporaries and already gone here, so each
                    // machine starts from the same share count of heldText unless an earlier run
                    // leaked.
                    EXPECT_EQ(runInner(m.library, program, x(), y()), expected);
                    EXPECT_EQ(runInner(m.counted, program, x(), y()), expected);
                    EXPECT_EQ(runInner(m.jitOn, program, x(), y()), expected);
                }
            }
        }
    }
}

// The answers themselves, not only their agreement.
TEST(LibraryCallsOnStack, GiveTheLibrarysAnswers) {
    // Values can be stored directly here, without makers, because each row runs once and on one
    // machine, so a pop that changes x affects nothing later.
    struct Answer {
        std::string_view name;
        const char* function;
        Value x;
        Value y;
        std::string_view outcome;
    };
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    // Each row makes its call twice through kCases[0], hence two results, such as [2, 2] for the
    // max of -3 and 2. A failing row stops at the first call: offset 21 with one argument and 26
    // with two, the second loadLocal taking the five bytes between. The offset given for inner is
    // 13 further in both, 34 and 39.
    const Answer answers[] = {
        {"a push onto an array with room gives nil", "arrayPush", arrayWithRoom({}), Value::fromInt(4),
         "returned [nil, nil, ] stack 0"},
        {"a push onto no array fails", "arrayPush", Value::fromInt(1), Value::fromInt(4),
         "error host module id call failed: moduleId=8, fnId=32: core.arrayPush expected (Array, Any) at 26 / "
         "inner@39 / main@15 stack 0"},
        {"a pop takes the last element, then the one before", "arrayPop",
         arrayOf({Value::fromInt(1), Value::fromString("two")}), Value(), "returned [two, 1, ] stack 0"},
        {"a pop of an empty array gives nil", "arrayPop", arrayOf({}), Value(), "returned [nil, nil, ] stack 0"},
        {"a pop of packed Bools gives Bools", "arrayPop", packedBools({true, false}), Value(),
         "returned [false, true, ] stack 0"},
        {"a count of packed Bools", "arrayCount", packedBools({true, false, true}), Value(),
         "returned [3, 3, ] stack 0"},
        {"a count of a dictionary", "dictCount", dictOf({{Value::fromInt(1), Value()}}), Value(),
         "returned [1, 1, ] stack 0"},
        {"a count of a set", "setCount", setOf({Value::fromInt(1), Value::fromInt(2)}), Value(),
         "returned [2, 2, ] stack 0"},
        {"the absolute value of a negative Int", "abs", Value::fromInt(-9), Value(), "returned [9, 9, ] stack 0"},
        {"the least Int has no absolute value", "abs", Value::fromInt(kLeast), Value(),
         "error host module id call failed: moduleId=1, fnId=6: math.abs overflow at 21 / inner@34 / main@15 stack 0"},
        {"the smaller of two Ints", "min", Value::fromInt(-3), Value::fromInt(2), "returned [-3, -3, ] stack 0"},
        {"the larger of two Ints", "max", Value::fromInt(-3), Value::fromInt(2), "returned [2, 2, ] stack 0"},
        {"a Float is no Int", "max", Value::fromInt(1), Value::fromFloat(2.0),
         "error host module id call failed: moduleId=1, fnId=8: math.max expected (Int, Int) at 26 / inner@39 / "
         "main@15 stack 0"},
    };
    LibraryMachines m;
    ASSERT_TRUE(m.setUp());
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        const LibraryFunction* fn = nullptr;
        for (const LibraryFunction& candidate : kFunctions) {
            // Compared as string_view, since == on two const char pointers would compare
            // addresses. fn points into the static table, so it stays valid after the loop.
            if (std::string_view(candidate.name) == a.function) fn = &candidate;
        }
        // Stops the test on a name kFunctions does not have, before fn is dereferenced.
        ASSERT_NE(fn, nullptr);
        const BytecodeProgram program = programFor(kCases[0], *fn);
        const std::string outcome = runOutcomeText(m.library, [&] {
            return shownWithEntries(m.library.callFunction(program, "main", {a.x, a.y}));
        });
        EXPECT_EQ(outcome, a.outcome);
    }
}

// A stack drained with its count as the loop's test, each element popped
// onto another array (`while count(a) > 0 do push(out, pop(a))`): the
// popped elements, the order, what is left and every share as the library
// leaves them.
TEST(LibraryCallsOnStack, AStackDrainedByCountAndPop) {
    ProgramBuilder b;
    b.function("main", 1, 1).loadLocal(0).call("drain").ret();
    // locals: 0 a, 1 out
    FunctionBuilder& f = b.function("drain", 1, 2);
    // Makes out before the loop label, so jumping back does not replace it.
    callCore(f, "newArray", 0);
    f.storeLocal(1).label("loop").loadLocal(0);
    callCore(f, "arrayCount", 1);
    // Loads out first and a above it: arrayPop then replaces a with its element, which leaves out
    // and the element in the order arrayPush takes them.
    f.pushInt(0).gtInt().jumpIfFalse("done").loadLocal(1).loadLocal(0);
    callCore(f, "arrayPop", 1);
    callCore(f, "arrayPush", 2);
    // Drops the nil the push returned, so each round ends at the stack depth it began with. After
    // the loop, out and the count left in a are returned together.
    f.pop().jump("loop").label("done").loadLocal(1).loadLocal(0);
    callCore(f, "arrayCount", 1);
    callCore(f, "newArray", 2);
    f.ret();
    const BytecodeProgram program = b.load();

    const std::function<Value()> stacks[] = {
        [] { return arrayOf({}); },
        [] {
            // The nil in the middle must not end the loop, because the test is the count and not
            // the popped element.
            return arrayWithRoom({Value::fromInt(1), heldText(), Value(), Value::fromFloat(2.5)});
        },
        [] {
            return arrayOf({heldText(), arrayOf({heldText()}), heldText()});
        },
        [] {
            return packedBools({true, false, false});
        },
        [] {
            return dictOf({{Value::fromInt(1), Value()}});
        },
        [] { return Value::fromInt(3); },
    };
    LibraryMachines m;
    ASSERT_TRUE(m.setUp());
    for (const auto& stack : stacks) {
        SCOPED_TRACE(shownWithEntries(stack()));
        const std::string expected = runInner(m.hosted, program, stack(), Value());
        EXPECT_EQ(runInner(m.library, program, stack(), Value()), expected);
        EXPECT_EQ(runInner(m.counted, program, stack(), Value()), expected);
        EXPECT_EQ(runInner(m.jitOn, program, stack(), Value()), expected);
    }
}

// A slot runs in place only where the library's own registration bound it,
// with the function's own arity; a host's function bound first keeps it.
TEST(LibraryCallsOnStack, ASlotHasACaseOnlyForTheLibrarysBinding) {
    using BrackwenScript::Script::VM::HostFunctionOrigin;
    using BrackwenScript::Script::VM::InPlaceCall;
    const auto count = findHostFunctionId("core", "arrayCount");
    const auto pop = findHostFunctionId("core", "arrayPop");
    ASSERT_TRUE(count && pop);
    // The same function is bound in each row, so only arity and origin can make the answers
    // differ.
    const auto libraryCount = [](const std::vector<Value>& args) { return Stdlib::Core::arrayCount(args); };
    struct Binding {
        std::string_view name;
        std::uint64_t arity;
        HostFunctionOrigin origin;
        InPlaceCall expected;
    };
    // Only a library binding of exactly one argument gets ArrayCount. Any arity is refused too,
    // although it would admit a call with one argument.
    const Binding bindings[] = {
        {"the library's, of its arity", 1, HostFunctionOrigin::Library, InPlaceCall::ArrayCount},
        {"the library's, of another arity", 2, HostFunctionOrigin::Library, InPlaceCall::None},
        {"the library's, of any arity", BrackwenScript::Script::VM::kAnyArity, HostFunctionOrigin::Library,
         InPlaceCall::None},
        {"a host's, of the library's arity", 1, HostFunctionOrigin::Host, InPlaceCall::None},
    };
    for (const Binding& binding : bindings) {
        SCOPED_TRACE(binding.name);
        // A new registry for each row, since the first binding of a slot stays and would decide
        // the later rows.
        BrackwenScript::Script::VM::HostRegistry registry;
        ASSERT_TRUE(registry.registerPlainFunction("core", "arrayCount", binding.arity, libraryCount, binding.origin));
        // The library's registration after it changes nothing.
        EXPECT_FALSE(
            registry.registerPlainFunction("core", "arrayCount", 1, libraryCount, HostFunctionOrigin::Library));
        // Asked after the second registration was refused, so a host's binding must still give
        // None here, and the library's own must still give ArrayCount.
        EXPECT_EQ(registry.inPlaceCall(count->moduleId, count->fnId), binding.expected);
        // arrayPop was not bound in this registry: binding one slot of a module must not give its
        // neighbour a case.
        EXPECT_EQ(registry.inPlaceCall(pop->moduleId, pop->fnId), InPlaceCall::None);
    }
    VirtualMachine library;
    ASSERT_TRUE(Stdlib::registerDefaultStdlibVM(library));
    EXPECT_EQ(library.hostRegistry.inPlaceCall(pop->moduleId, pop->fnId), InPlaceCall::ArrayPop);
    EXPECT_EQ(library.hostRegistry.inPlaceCall(0, 0), InPlaceCall::None);
    // An id far out of range, first as the function and then as the module, must be answered with
    // None.
    EXPECT_EQ(library.hostRegistry.inPlaceCall(count->moduleId, 100000), InPlaceCall::None);
    EXPECT_EQ(library.hostRegistry.inPlaceCall(100000, count->fnId), InPlaceCall::None);
}

// A host's own function in one of these slots is what runs, whatever the
// arguments: the stack path is the library's alone.
TEST(LibraryCallsOnStack, AHostsOwnFunctionInTheSlotIsCalled) {
    VirtualMachine vm;
    for (const LibraryFunction& fn : kFunctions) {
        // Copied into a string that the lambda captures by value, so each registered function
        // keeps its own name after this pass of the loop ends.
        const std::string name = fn.name;
        ASSERT_TRUE(vm.registerHostModuleFunction(fn.module, fn.name, fn.argCount, [name](const std::vector<Value>&) {
            return Value::fromString("host " + name);
        }));
    }
    for (const LibraryFunction& fn : kFunctions) {
        SCOPED_TRACE(fn.name);
        ProgramBuilder b;
        FunctionBuilder& f = b.function("main", 2, 2);
        pushAndCall(f, fn, 0);
        f.ret();
        const BytecodeProgram program = b.load();
        // Each x is one the library function would accept, so a stack path taken by mistake would
        // succeed and show: abs of -4 would give 4 and not "host abs". arrayPush is tested before
        // the two-argument branch, which would otherwise hand it the Int 3; arrayPop and
        // arrayCount fall through to the array.
        const Value x = fn.argCount == 1 && std::string_view(fn.module) == "math" ? Value::fromInt(-4)
                        : std::string_view(fn.name) == "dictCount"                ? dictOf({})
                        : std::string_view(fn.name) == "setCount"                 ? setOf({})
                        : std::string_view(fn.name) == "arrayPush"                ? arrayWithRoom({})
                        : fn.argCount == 2                                        ? Value::fromInt(3)
                                                                                  : arrayOf({Value::fromInt(1)});
        EXPECT_EQ(Runtime::valueToString(vm.callFunction(program, "main", {x, Value::fromInt(5)})),
                  "host " + std::string(fn.name));
    }
}

}  // namespace
}  // namespace VantaHollow::Testing

/*
 * Exercises the registry through which host functions are called, either by module and function
 * name or by numeric module and function id. A successful registration creates a by-name entry,
 * and a name found in the id table also gets a copy of the function in its slot. The tests
 * register small functions, then compare the two roads: results, arities, refusals and error
 * texts. Bare numbers in the id calls follow the table, where math is module 1 and core is module
 * 8. Each test builds its own registry, so no bindings carry over from one to the next.
 */
#include "script/vm/host_registry.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"

namespace {

using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::VM::HostFunction;
using BrackwenScript::Script::VM::HostRegistry;
using BrackwenScript::Script::VM::kAnyArity;
using BrackwenScript::Script::VM::kHostModuleCount;
using BrackwenScript::Script::VM::kHostModuleFunctionCounts;
using BrackwenScript::Script::VM::PlainHostFunction;
using BrackwenScript::Script::VM::VirtualMachine;
using Args = std::vector<Value>;

// Gives each registration a recognisable result, so a test can tell which of two registrations
// answered. The lambda captures n and therefore has no conversion to a function pointer, which the
// "function object" case further down depends on.
PlainHostFunction returning(std::int64_t n) {
    return [n](const Args&) { return Value::fromInt(n); };
}

// Walks the dense rows by index and counts the non-null slots. Rows and positions start at 0 here
// although ids start at 1, so a binding that landed at an index 0 would be counted too.
std::size_t boundSlotCount(const HostRegistry& registry) {
    std::size_t n = 0;
    for (std::uint32_t m = 0; m < registry.slotRowCount(); ++m) {
        for (std::uint32_t f = 0; f < registry.slotRowLength(m); ++f) {
            n += registry.boundSlot(m, f) != nullptr ? 1 : 0;
        }
    }
    return n;
}

TEST(HostRegistryTest, RefusesWithoutRecordingAnything) {
    HostRegistry registry;
    ASSERT_TRUE(registry.registerPlainFunction("math", "add", 2, returning(1)));
    struct Case {
        std::string_view name;
        std::string module;
        std::string function;
        bool emptyFunction;
    };
    // Each row breaks one rule. The "fresh" rows use a module that does not exist yet, so a
    // refusal that had already created the module would show up in findModule. The last row
    // repeats math.add with arity 1 instead of 2, since a different arity does not make a name
    // new.
    const Case cases[] = {
        {"empty module name", "", "f", false},
        {"empty function name", "fresh", "", false},
        {"empty function", "fresh", "f", true},
        {"name the module already has", "math", "add", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both registration calls get the same bad input, as they take different function types
        // and each must refuse by itself.
        EXPECT_FALSE(registry.registerFunction(
            c.module, c.function, 1,
            c.emptyFunction ? HostFunction() : HostFunction([](auto&, auto&) { return Value(); })));
        EXPECT_FALSE(registry.registerPlainFunction(c.module, c.function, 1,
                                                    c.emptyFunction ? PlainHostFunction() : returning(2)));
        EXPECT_EQ(registry.listFunctions(), std::vector<std::string>{"math.add"});
        EXPECT_EQ(registry.findModule("fresh"), nullptr);
    }
    // The one slot left is that of math.add from the setup, so no refused call bound a second one.
    EXPECT_EQ(boundSlotCount(registry), 1u);
}

TEST(HostRegistryTest, FirstRegistrationStaysOnBothRoads) {
    VirtualMachine vm;
    HostRegistry registry;
    ASSERT_TRUE(registry.registerPlainFunction("math", "add", 2, returning(1)));
    // The refused call differs in both arity and result. If it replaced the entry, arity would
    // read 1 and the by-name call would give 2; if it replaced only the slot, the call by id (1,
    // 1) would give 2.
    EXPECT_FALSE(registry.registerPlainFunction("math", "add", 1, returning(2)));
    EXPECT_EQ(registry.arity("math", "add"), 2u);
    EXPECT_EQ(registry.callByName(vm, "math", "add", {Value(), Value()}).asInt(), 1);
    EXPECT_EQ(registry.callById(vm, 1, 1, {Value(), Value()}).asInt(), 1);
}

TEST(HostRegistryTest, TableNamesBindTheirSlot) {
    HostRegistry registry;
    ASSERT_TRUE(registry.registerPlainFunction("core", "arrayPush", 2, returning(0)));
    // Reaching slot (8, 32) by index needs at least 9 rows and 33 positions in row 8, because
    // index 0 is counted in both directions.
    EXPECT_GE(registry.slotRowCount(), 9u);
    EXPECT_GE(registry.slotRowLength(8), 33u);
    ASSERT_NE(registry.boundSlot(8, 32), nullptr);
    EXPECT_EQ(registry.boundSlot(8, 32)->arity, 2u);
    EXPECT_EQ(boundSlotCount(registry), 1u);
}

TEST(HostRegistryTest, NamesOutsideTheTableAreReachableByNameOnly) {
    VirtualMachine vm;
    HostRegistry registry;
    ASSERT_TRUE(registry.registerPlainFunction("mygame", "spawn", kAnyArity, returning(7)));
    // With no entry in the id table there is no slot to bind, so the by-name entry has to carry
    // the arity and the call alone.
    EXPECT_EQ(boundSlotCount(registry), 0u);
    EXPECT_EQ(registry.arity("mygame", "spawn"), kAnyArity);
    // Arity is an optional: empty for an unknown function in a known module and for an unknown
    // module, which keeps "not found" apart from kAnyArity.
    EXPECT_FALSE(registry.arity("mygame", "despawn").has_value());
    EXPECT_FALSE(registry.arity("other", "spawn").has_value());
    EXPECT_EQ(registry.callByName(vm, "mygame", "spawn", {Value(), Value(), Value()}).asInt(), 7);
    EXPECT_EQ(registry.callByName(vm, "mygame", "spawn", {}).asInt(), 7);
}

TEST(HostRegistryTest, ListsEveryFunctionSorted) {
    HostRegistry registry;
    // Registered out of order on purpose, b before a and y before x, so insertion order cannot
    // pass for sorted order.
    ASSERT_TRUE(registry.registerPlainFunction("b", "x", 0, returning(0)));
    ASSERT_TRUE(registry.registerPlainFunction("a", "y", 0, returning(0)));
    ASSERT_TRUE(registry.registerPlainFunction("a", "x", 0, returning(0)));
    ASSERT_TRUE(registry.registerPlainFunction("core", "arrayPop", 1, returning(0)));
    EXPECT_EQ(registry.listFunctions(), (std::vector<std::string>{"a.x", "a.y", "b.x", "core.arrayPop"}));
}

// A real function, not a lambda with captures, so that its address can be compared with the
// pointer the registry keeps. The arguments 3 and 4 give 7.
Value argumentSum(const Args& args) {
    std::int64_t sum = 0;
    for (const Value& v : args) sum += v.asInt();
    return Value::fromInt(sum);
}
// Takes the machine as well, which makes it the "direct" kind of pointer. For the arguments 3 and
// 4 it gives their count, 2, which cannot be mistaken for the sum 7.
Value argumentCountWithVm(VirtualMachine&, const Args& args) { return Value::fromInt(std::ssize(args)); }

TEST(HostRegistryTest, BareFunctionsAreCalledThroughTheirPointer) {
    VirtualMachine vm;
    HostRegistry registry;
    ASSERT_TRUE(registry.registerPlainFunction("core", "arrayPush", 2, argumentSum));
    ASSERT_TRUE(registry.registerFunction("core", "arrayPop", 2, argumentCountWithVm));
    ASSERT_TRUE(registry.registerPlainFunction("core", "arrayCount", 2, returning(9)));
    const auto& core = *registry.findModule("core");
    struct Case {
        std::string_view name;
        std::uint32_t fnId;
        bool plain;
        bool direct;
        std::int64_t result;
    };
    // The three rows cover the possible targets: a pointer without the machine, a pointer with it,
    // and an object with captures that leaves both pointers null. The ids 32, 33 and 7 are the
    // core slots of arrayPush, arrayPop and arrayCount.
    const Case cases[] = {
        {"plain pointer", 32, true, false, 7},
        {"pointer taking the machine", 33, false, true, 2},
        {"function object", 7, false, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* slot = registry.boundSlot(8, c.fnId);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->target().plain != nullptr, c.plain);
        EXPECT_EQ(slot->target().direct != nullptr, c.direct);
        EXPECT_EQ(registry.callById(vm, 8, c.fnId, {Value::fromInt(3), Value::fromInt(4)}).asInt(), c.result);
        // The function object itself answers alike: host code may hold and
        // call it without the pointers.
        EXPECT_EQ(slot->function(vm, {Value::fromInt(3), Value::fromInt(4)}).asInt(), c.result);
    }
    // The by-name entry must expose the same pointers as the slot, and they must be the registered
    // functions themselves rather than some wrapper around them.
    EXPECT_EQ(registry.findFunction(core, "arrayPush")->target().plain, &argumentSum);
    EXPECT_EQ(registry.findFunction(core, "arrayPop")->target().direct, &argumentCountWithVm);
    EXPECT_EQ(registry.callByName(vm, "core", "arrayPush", {Value::fromInt(3), Value::fromInt(4)}).asInt(), 7);
    EXPECT_EQ(registry.callByName(vm, "core", "arrayPop", {Value::fromInt(3), Value::fromInt(4)}).asInt(), 2);
}

TEST(HostRegistryTest, SlotHoldsItsOwnCopyOfTheFunction) {
    // State held by value is duplicated: the by-name entry and the slot count
    // separately.
    VirtualMachine vm;
    HostRegistry registry;
    ASSERT_TRUE(registry.registerPlainFunction("core", "arrayCount", 0,
                                               [count = 0](const Args&) mutable { return Value::fromInt(++count); }));
    // Two calls through the by-name entry bring its counter to 2. The slot's copy has not run yet,
    // so the call by id gives 1; a shared counter would give 3.
    EXPECT_EQ(registry.findFunction(*registry.findModule("core"), "arrayCount")->function(vm, {}).asInt(), 1);
    EXPECT_EQ(registry.findFunction(*registry.findModule("core"), "arrayCount")->function(vm, {}).asInt(), 2);
    EXPECT_EQ(registry.callById(vm, 8, 7, {}).asInt(), 1);
}

TEST(HostRegistryTest, BindSlotRefusals) {
    HostRegistry registry;
    const HostFunction f = [](VirtualMachine&, const Args&) { return Value(); };
    // Slot (8, 1) is a valid position, so the empty function alone causes this refusal. The next
    // four calls pass a good function and fail on position: module 0, function 0, function 82 just
    // past core's last id 81, and module 34 beyond the table.
    EXPECT_FALSE(registry.bindSlot(8, 1, 0, HostFunction()));
    EXPECT_FALSE(registry.bindSlot(0, 0, 0, f));
    EXPECT_FALSE(registry.bindSlot(8, 0, 0, f));
    EXPECT_FALSE(registry.bindSlot(8, 82, 0, f));
    EXPECT_FALSE(registry.bindSlot(34, 1, 0, f));
    // The last valid position takes the first binding. The repeat with arity 1 is refused, and the
    // arity staying at 3 shows that it left the slot as it was.
    EXPECT_TRUE(registry.bindSlot(8, 81, 3, f));
    EXPECT_FALSE(registry.bindSlot(8, 81, 1, f));
    EXPECT_EQ(registry.boundSlot(8, 81)->arity, 3u);
}

TEST(HostRegistryTest, RegisteringDuringACallMovesNoSlot) {
    // The running function registers a whole module's worth of functions into
    // the registry that holds it; its slot and entry must stay where they are.
    VirtualMachine vm;
    HostRegistry registry;
    const void* slotBefore = nullptr;
    const void* entryBefore = nullptr;
    bool stayed = false;
    // Captures by reference, since the addresses to compare with are stored only after this
    // registration returns; the body reads them when the call runs. Moving the slot or the entry
    // would leave the running function's own captures in freed or moved-from storage.
    ASSERT_TRUE(registry.registerFunction("core", "arrayPush", 2, [&](VirtualMachine&, const Args& args) {
        for (const char* name : {"newArray", "arrayGet", "arraySet", "arrayFill", "arrayPop", "arrayFirst"}) {
            registry.registerPlainFunction("core", name, 1, returning(0));
        }
        // Modules bound for the first time get their rows now.
        registry.registerPlainFunction("math", "seed", 1, returning(0));
        registry.registerPlainFunction("ui", "twoInputDialog", 1, returning(0));
        // Two hundred new module names force the by-name storage to grow well past its starting
        // size, which is when an entry held directly in a growing array would move.
        for (int i = 0; i < 200; ++i) {
            registry.registerPlainFunction("bulk" + std::to_string(i), "f", 1, returning(0));
        }
        stayed = registry.boundSlot(8, 32) == slotBefore &&
                 registry.findFunction(*registry.findModule("core"), "arrayPush") == entryBefore;
        return Value::fromInt(static_cast<std::int64_t>(args.size()));
    }));
    slotBefore = registry.boundSlot(8, 32);
    entryBefore = registry.findFunction(*registry.findModule("core"), "arrayPush");
    EXPECT_EQ(registry.callById(vm, 8, 32, {Value(), Value()}).asInt(), 2);
    // Starts out false, so it also fails if the registered body never ran.
    EXPECT_TRUE(stayed);
}

// A module's dense slots exist from its first bind, at the module's whole
// length in the id table: modules a program never binds hold no slots.
TEST(HostRegistryTest, ModuleRowsAreMadeAtTheirFirstBind) {
    HostRegistry registry;
    // One row more than there are modules, because module ids start at 1 and row 0 belongs to
    // none.
    ASSERT_EQ(registry.slotRowCount(), kHostModuleCount + 1);
    for (std::uint32_t m = 0; m < registry.slotRowCount(); ++m) {
        EXPECT_EQ(registry.slotRowLength(m), 0u) << "module " << m;
    }
    ASSERT_TRUE(registry.registerPlainFunction("core", "newArray", 0, returning(0)));
    for (std::uint32_t m = 1; m < registry.slotRowCount(); ++m) {
        SCOPED_TRACE("module " + std::to_string(m));
        // The counts array is indexed from 0, so module 8 reads element 7. The extra position is
        // the unused function id 0.
        EXPECT_EQ(registry.slotRowLength(m), m == 8 ? kHostModuleFunctionCounts[7] + 1u : 0u);
        EXPECT_EQ(registry.boundSlot(m, 1) != nullptr, m == 8);
        // Function 2 is bound nowhere, so the query must answer false both for an empty row and
        // for an unbound position in core's full row.
        EXPECT_FALSE(registry.runsLibraryFunction(m, 2, 0));
    }
    // The last id of the row is bound in place.
    ASSERT_TRUE(registry.registerPlainFunction("core", "arrayFill", 1, returning(0)));
    EXPECT_EQ(registry.slotRowLength(8), kHostModuleFunctionCounts[7] + 1u);
    EXPECT_NE(registry.boundSlot(8, 81), nullptr);
    EXPECT_EQ(boundSlotCount(registry), 2u);
}

TEST(HostRegistryTest, CallFailures) {
    VirtualMachine vm;
    HostRegistry registry;
    int calls = 0;
    // Shared by both registrations. Each failure below has to be found before the function runs,
    // so the counter must still be 0 at the end.
    const auto counting = [&calls](const Args&) {
        ++calls;
        return Value();
    };
    ASSERT_TRUE(registry.registerPlainFunction("math", "clamp", 3, counting));
    ASSERT_TRUE(registry.registerPlainFunction("mygame", "spawn", 1, counting));
    struct Case {
        std::string_view name;
        std::string module;
        std::string function;
        std::size_t argCount;
        std::string message;
    };
    // Errors by name quote the full name, whichever road the call takes. math exists because clamp
    // was registered, so math.sqrt fails as an unknown function and not as an unknown module.
    const Case byName[] = {
        {"count mismatch through the slot", "math", "clamp", 2, "argument count mismatch calling 'math.clamp'"},
        {"count mismatch by name", "mygame", "spawn", 0, "argument count mismatch calling 'mygame.spawn'"},
        {"unknown module", "nomodule", "f", 0, "unknown host module 'nomodule'"},
        {"unknown function", "mygame", "fly", 0, "unknown host module function 'mygame.fly'"},
        {"table name never registered", "math", "sqrt", 1, "unknown host module function 'math.sqrt'"},
    };
    for (const Case& c : byName) {
        SCOPED_TRACE(c.name);
        try {
            registry.callByName(vm, c.module, c.function, Args(c.argCount));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    struct IdCase {
        std::string_view name;
        std::uint32_t moduleId;
        std::uint32_t fnId;
        std::size_t argCount;
        std::string message;
    };
    // Errors by id can only quote numbers. Unbound positions and ids past the table share one
    // message, while a wrong count also reports both counts: clamp wants 3 and gets 2.
    const IdCase byId[] = {
        {"unbound slot", 1, 10, 1, "unknown host module id call: moduleId=1, fnId=10"},
        {"module without a name", 7, 1, 0, "unknown host module id call: moduleId=7, fnId=1"},
        {"beyond the table", 40, 2, 0, "unknown host module id call: moduleId=40, fnId=2"},
        {"count mismatch", 1, 9, 2,
         "host module id call argument count mismatch: moduleId=1, fnId=9 (expected 3, got 2)"},
    };
    for (const IdCase& c : byId) {
        SCOPED_TRACE(c.name);
        try {
            registry.callById(vm, c.moduleId, c.fnId, Args(c.argCount));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(calls, 0);
}

TEST(HostRegistryTest, CallsForHostCodeCatchNothing) {
    VirtualMachine vm;
    HostRegistry registry;
    using BrackwenScript::Script::VM::VMInternal::HostThrowSignal;
    // The explicit return type is needed because the body has no return statement: it leaves by
    // throwing the signal.
    ASSERT_TRUE(registry.registerFunction("math", "mod", 2, [](VirtualMachine& machine, const Args&) -> Value {
        BrackwenScript::Script::VM::VMInternal::throwHostSignal(machine, Value::fromInt(42));
    }));
    try {
        registry.callByName(vm, "math", "mod", {Value(), Value()});
        ADD_FAILURE() << "no exception";
    } catch (const HostThrowSignal& s) {
        EXPECT_EQ(s.value.asInt(), 42);
    }
    // The call by id must let the same signal through unchanged, rather than turn it into one of
    // the runtime errors checked above.
    EXPECT_THROW(registry.callById(vm, 1, 5, {Value(), Value()}), HostThrowSignal);
}

}  // namespace

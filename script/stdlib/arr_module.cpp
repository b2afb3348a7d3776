// arr: counting, search by equality or by a named script predicate, and the
// sorts (standard order, script ordering, script-computed keys).
//
// Every sort works on a private copy and writes back only when the whole sort
// succeeded: a comparison that throws, or a script that changes the array
// while it is being sorted, never leaves the array with lost or doubled
// elements. Script functions only ever see copies, and each call holds its own
// reference to the array, so the script cannot free it underneath us.

#include "script/stdlib/arr_module.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/stdlib/sort_values.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

using Runtime::ArrayObject;
using Args = std::vector<Value>;
using VM::VirtualMachine;

constexpr std::string_view kArrayParams = "(Array<Any>)";
constexpr std::string_view kArrayValueParams = "(Array<Any>, Any)";
constexpr std::string_view kArrayFunctionParams = "(Array<Any>, String)";

Value indexValue(std::size_t i) { return Value::fromInt(static_cast<std::int64_t>(i)); }

// The resolved first argument as an array; an Array value without an object
// has its own text.
std::shared_ptr<ArrayObject> requireArray(const ArgReader& a) {
    if (!a.isArrayKind(0)) {
        a.shapeError();
    }
    if (a.any(0).hasNullReference()) {
        a.domainError("expected non-null Array");
    }
    return a.any(0).asArray();
}

std::shared_ptr<ArrayObject> readArray(const Args& args, std::string_view name, std::string_view params,
                                       std::size_t count) {
    const ArgReader a(args, name, params);
    a.expectCount(count);
    return requireArray(a);
}

// A call that runs a script function given by name, with the checks in their
// fixed order: count and a String name, current program, the array.

ArrayScriptCall beginScriptCall(VirtualMachine& vm, const Args& args, std::string_view name) {
    const ArgReader a(args, name, kArrayFunctionParams);
    a.expectCount(2);
    const std::string& function = a.functionName(1);
    const BytecodeProgram& program = requireCurrentProgram(vm, name);
    return ArrayScriptCall{vm, program, function, requireArray(a), name};
}

Value count(const Args& args) { return indexValue(readArray(args, "arr.count", kArrayParams, 1)->size()); }

// The needle is compared as given: the equality resolves both sides itself.
Value findIndex(const Args& args) {
    const auto array = readArray(args, "arr.findIndex", kArrayValueParams, 2);
    const auto& elements = array->values();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (Runtime::valuesEqual(elements[i], args[1])) {
            return indexValue(i);
        }
    }
    return {};
}

Value find(const Args& args) {
    const auto array = readArray(args, "arr.find", kArrayValueParams, 2);
    for (const Value& e : array->values()) {
        if (Runtime::valuesEqual(e, args[1])) {
            return e;
        }
    }
    return {};
}

Value findIndexWhere(VirtualMachine& vm, const Args& args) {
    return beginScriptCall(vm, args, "arr.findIndexWhere").findIndexWhere();
}

Value findWhere(VirtualMachine& vm, const Args& args) { return beginScriptCall(vm, args, "arr.findWhere").findWhere(); }

// Closures cannot cross into the host; these names only point the script at
// the named-predicate function to use instead.
Value findIndexIf(const Args&) {
    throw std::runtime_error(
        "arr.findIndexIf is not supported in bytecode VM; use arr.findIndexWhere (named predicate) or compile with "
        "lowering");
}

Value findIf(const Args&) {
    throw std::runtime_error(
        "arr.findIf is not supported in bytecode VM; use arr.findWhere (named predicate) or compile with lowering");
}

Value sortIf(const Args&) {
    throw std::runtime_error(
        "arr.sortIf is not supported in bytecode VM; use arr.sortWhere (named predicate) or compile with lowering");
}

Value sortInPlaceIf(const Args&) {
    throw std::runtime_error(
        "arr.sortInPlaceIf is not supported in bytecode VM; use arr.sortInPlaceWhere (named predicate) or compile "
        "with lowering");
}

Value sort(const Args& args) {
    const auto array = readArray(args, "arr.sort", kArrayParams, 1);
    return makeArrayValue(stableSortedCopy(array->values(), sortValuesLess));
}

Value sortInPlace(const Args& args) {
    const auto array = readArray(args, "arr.sortInPlace", kArrayParams, 1);
    array->values() = stableSortedCopy(array->values(), sortValuesLess);
    return {};
}

Value sortWhere(VirtualMachine& vm, const Args& args) {
    return makeArrayValue(beginScriptCall(vm, args, "arr.sortWhere").sortedWhere());
}

Value sortInPlaceWhere(VirtualMachine& vm, const Args& args) {
    const ArrayScriptCall call = beginScriptCall(vm, args, "arr.sortInPlaceWhere");
    // What the ordering does to the array meanwhile is overwritten by the
    // sorted copy; on failure the array keeps whatever it holds.
    Runtime::ArrayElements sorted = call.sortedWhere();
    call.array->values() = std::move(sorted);
    return {};
}

Value sortBy(VirtualMachine& vm, const Args& args) {
    const ArrayScriptCall call = beginScriptCall(vm, args, "arr.sortBy");
    // Every key is computed, once per element and before any comparison, from
    // the elements the array held when the call began.
    const Runtime::ArrayElements elements = call.array->values();
    std::vector<Value> keys;
    keys.reserve(elements.size());
    for (const Value& element : elements) {
        keys.push_back(call.compute(element));
    }
    // The shared stable sort orders values, so it sorts element positions and
    // compares the keys they stand for.
    std::vector<Value> order;
    order.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        order.push_back(indexValue(i));
    }
    stableSortValues(order, [&](const Value& a, const Value& b) {
        return sortValuesLess(keys[static_cast<std::size_t>(a.asInt())], keys[static_cast<std::size_t>(b.asInt())]);
    });
    Runtime::ArrayElements sorted;
    sorted.reserve(elements.size());
    for (const Value& position : order) {
        sorted.push_back(elements[static_cast<std::size_t>(position.asInt())]);
    }
    return makeArrayValue(std::move(sorted));
}

constexpr std::array<StdlibFunction, 14> kArrTable = {
    plainFn("count", 1, count),
    plainFn("findIndex", 2, findIndex),
    plainFn("find", 2, find),
    vmFn("findIndexWhere", 2, findIndexWhere),
    vmFn("findWhere", 2, findWhere),
    plainFn("findIndexIf", 2, findIndexIf),
    plainFn("findIf", 2, findIf),
    plainFn("sort", 1, sort),
    vmFn("sortWhere", 2, sortWhere),
    vmFn("sortBy", 2, sortBy),
    plainFn("sortIf", 2, sortIf),
    plainFn("sortInPlace", 1, sortInPlace),
    vmFn("sortInPlaceWhere", 2, sortInPlaceWhere),
    plainFn("sortInPlaceIf", 2, sortInPlaceIf),
};

static_assert(ModuleTableChecks::countVmAware(kArrTable) == 5);
static_assert(ModuleTableChecks::namesCoverDenseIds("arr", kArrTable));

}  // namespace

bool registerStdlibVM_arr(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "arr", kArrTable); }

}  // namespace BrackwenScript::Script::Stdlib

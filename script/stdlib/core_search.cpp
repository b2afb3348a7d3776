// core: search by equality, minimum and maximum, sorting in the standard
// order, and search, filtering and sorting with a script function given by
// name.
//
// Every sort works on a copy and writes back only when the whole sort
// succeeded, so a comparison that throws (or a script ordering that is
// inconsistent) leaves the array with exactly the elements it had.

#include <cstdint>
#include <memory>
#include <utility>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/sort_values.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/vm/value_text.h"

namespace BrackwenScript::Script::Stdlib::Core {

using Runtime::ArrayObject;
using Runtime::valuesEqual;

namespace {

Value indexValue(std::size_t i) { return Value::fromInt(static_cast<std::int64_t>(i)); }

// (Array, Any): the elements and the resolved value to look for.
struct ArrayAndValue {
    const Runtime::ArrayElements& elements;
    const Value& value;
};

ArrayAndValue readArrayAndValue(const Args& args, std::string_view name) {
    const ArgReader a(args, name, "(Array, Any)");
    a.expectCount(2);
    return {a.array(0)->values(), a.any(1)};
}

// (Array) for the sorts, where an empty reference has its own text.
const std::shared_ptr<ArrayObject>& readSortableArray(const Args& args, std::string_view name) {
    const ArgReader a(args, name, "(Array)");
    a.expectCount(1);
    if (a.isArrayKind(0) && a.any(0).hasNullReference()) {
        a.domainError("expected non-null Array");
    }
    return a.array(0);
}

Runtime::ArrayElements sortedInStandardOrder(const Runtime::ArrayElements& elements) {
    return stableSortedCopy(elements, sortValuesLess);
}

// What every function taking a script function by name starts with, in the
// order of its checks: shape with a direct String name, current program, the
// array and its reference.

ArrayScriptCall beginPredicateCall(VirtualMachine& vm, const Args& args, std::string_view name) {
    const ArgReader a(args, name, "(Array, String)");
    if (a.size() != 2) {
        a.shapeError();
    }
    const std::string& function = a.functionName(1);
    const BytecodeProgram& program = requireCurrentProgram(vm, name);
    if (!a.isArrayKind(0)) {
        a.shapeError();
    }
    if (a.any(0).hasNullReference()) {
        a.domainError("expected non-null Array");
    }
    return ArrayScriptCall{vm, program, function, a.array(0), name};
}

}  // namespace

Value arrayContains(const Args& args) {
    const auto [elements, value] = readArrayAndValue(args, "core.arrayContains");
    for (const Value& e : elements) {
        if (valuesEqual(e, value)) {
            return Value::fromBool(true);
        }
    }
    return Value::fromBool(false);
}

Value arrayFind(const Args& args) {
    const auto [elements, value] = readArrayAndValue(args, "core.arrayFind");
    for (const Value& e : elements) {
        if (valuesEqual(e, value)) {
            return e;
        }
    }
    return {};
}

Value arrayFindIndex(const Args& args) {
    const auto [elements, value] = readArrayAndValue(args, "core.arrayFindIndex");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (valuesEqual(elements[i], value)) {
            return indexValue(i);
        }
    }
    return {};
}

Value arrayFindLastIndex(const Args& args) {
    const auto [elements, value] = readArrayAndValue(args, "core.arrayFindLastIndex");
    for (std::size_t i = elements.size(); i-- > 0;) {
        if (valuesEqual(elements[i], value)) {
            return indexValue(i);
        }
    }
    return {};
}

namespace {

// Whether `part` equals elements [offset, offset + part.size()) of `whole`.
bool matchesAt(const Runtime::ArrayElements& whole, const Runtime::ArrayElements& part, std::size_t offset) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (!valuesEqual(whole[offset + i], part[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

Value arrayStartsWith(const Args& args) {
    const ArgReader a(args, "core.arrayStartsWith", "(Array, Array)");
    a.expectCount(2);
    const auto& whole = a.array(0)->values();
    const auto& part = a.array(1)->values();
    return Value::fromBool(part.size() <= whole.size() && matchesAt(whole, part, 0));
}

Value arrayEndsWith(const Args& args) {
    const ArgReader a(args, "core.arrayEndsWith", "(Array, Array)");
    a.expectCount(2);
    const auto& whole = a.array(0)->values();
    const auto& part = a.array(1)->values();
    return Value::fromBool(part.size() <= whole.size() && matchesAt(whole, part, whole.size() - part.size()));
}

Value arrayMin(const Args& args) {
    const ArgReader a(args, "core.arrayMin", "(Array)");
    a.expectCount(1);
    const auto& elements = a.array(0)->values();
    if (elements.empty()) {
        return {};
    }
    return sortedInStandardOrder(elements).front();
}

Value arrayMax(const Args& args) {
    const ArgReader a(args, "core.arrayMax", "(Array)");
    a.expectCount(1);
    const auto& elements = a.array(0)->values();
    if (elements.empty()) {
        return {};
    }
    return sortedInStandardOrder(elements).back();
}

Value arraySortInPlace(const Args& args) {
    const auto& array = readSortableArray(args, "core.arraySortInPlace");
    array->values() = sortedInStandardOrder(array->values());
    return {};
}

Value arraySorted(const Args& args) {
    return makeArrayValue(sortedInStandardOrder(readSortableArray(args, "core.arraySorted")->values()));
}

Value arrayFindIndexWhere(VirtualMachine& vm, const Args& args) {
    return beginPredicateCall(vm, args, "core.arrayFindIndexWhere").findIndexWhere();
}

Value arrayFindWhere(VirtualMachine& vm, const Args& args) {
    return beginPredicateCall(vm, args, "core.arrayFindWhere").findWhere();
}

Value arrayAnySatisfyWhere(VirtualMachine& vm, const Args& args) {
    const ArrayScriptCall call = beginPredicateCall(vm, args, "core.arrayAnySatisfyWhere");
    const Runtime::ArrayElements snapshot = call.array->values();
    for (const Value& element : snapshot) {
        if (call.test(element)) {
            return Value::fromBool(true);
        }
    }
    return Value::fromBool(false);
}

Value arrayAllSatisfyWhere(VirtualMachine& vm, const Args& args) {
    const ArrayScriptCall call = beginPredicateCall(vm, args, "core.arrayAllSatisfyWhere");
    const Runtime::ArrayElements snapshot = call.array->values();
    for (const Value& element : snapshot) {
        if (!call.test(element)) {
            return Value::fromBool(false);
        }
    }
    return Value::fromBool(true);
}

Value arrayFilterWhere(VirtualMachine& vm, const Args& args) {
    const ArrayScriptCall call = beginPredicateCall(vm, args, "core.arrayFilterWhere");
    const Runtime::ArrayElements snapshot = call.array->values();
    Runtime::ArrayElements kept;
    for (const Value& element : snapshot) {
        if (call.test(element)) {
            kept.push_back(element);
        }
    }
    return makeArrayValue(std::move(kept));
}

Value arraySortInPlaceWhere(VirtualMachine& vm, const Args& args) {
    const ArrayScriptCall call = beginPredicateCall(vm, args, "core.arraySortInPlaceWhere");
    // Changes the ordering function makes to the array while it runs are
    // overwritten by the sorted copy.
    Runtime::ArrayElements sorted = call.sortedWhere();
    call.array->values() = std::move(sorted);
    return {};
}

Value arraySortedWhere(VirtualMachine& vm, const Args& args) {
    return makeArrayValue(beginPredicateCall(vm, args, "core.arraySortedWhere").sortedWhere());
}

}  // namespace BrackwenScript::Script::Stdlib::Core

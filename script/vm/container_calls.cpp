#include "script/vm/container_calls.h"

#include <exception>
#include <optional>
#include <utility>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_call.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using Runtime::ValueKind;

namespace {

bool liveDirect(const Value& v, ValueKind kind) noexcept { return v.is(kind) && !v.hasNullReference(); }

// The element an Int index names inside the Array, or null.
Value* elementAt(const Value& array, const Value& index) noexcept {
    if (!index.is(ValueKind::Int)) return nullptr;
    std::vector<Value>& elements = array.asArray()->elements;
    const std::int64_t i = index.asInt();
    if (i < 0 || static_cast<std::uint64_t>(i) >= elements.size()) return nullptr;
    return &elements[static_cast<std::size_t>(i)];
}

// Drops the arguments and leaves result in the first one's slot.
void finish(Value* args, std::size_t count, Value&& result) noexcept {
    for (std::size_t i = count; i-- > 1;) args[i] = Value();
    args[0] = std::move(result);
}

const Value kMissing;

// The container argument: the value itself, or the slot that holds it when
// the run loop pushed it borrowed.
const Value& containerOf(const Value& argument) noexcept {
    const Value* holder = InterpDetail::borrowedOf(argument);
    return holder != nullptr ? *holder : argument;
}

// What a get call finds for the arguments just below top, where it stands.
const Value* find(ContainerCall call, const Value* top) noexcept {
    const Value* args = top - 2;
    const Value& container = containerOf(args[0]);
    if (call != ContainerCall::DictGet && liveDirect(container, ValueKind::Array)) return elementAt(container, args[1]);
    if (call == ContainerCall::ArrayGet || !liveDirect(container, ValueKind::Dict)) return nullptr;
    const std::optional<Runtime::ScalarKeyView> key = Runtime::ScalarKeyView::of(args[1]);
    if (!key) return nullptr;
    const Runtime::DictMap& map = container.asDict()->map;
    const auto it = map.find(*key);
    return it == map.end() ? &kMissing : &it->second;
}

bool run(ContainerCall call, Value* top) {
    switch (call) {
        case ContainerCall::ArrayGet:
        case ContainerCall::IndexGet:
        case ContainerCall::DictGet: {
            const Value* found = find(call, top);
            if (found == nullptr) return false;
            finishGet(top, *found);
            return true;
        }
        case ContainerCall::DictContains:
        case ContainerCall::SetContains: {
            Value* args = top - 2;
            const Value& container = containerOf(args[0]);
            const std::optional<Runtime::ScalarKeyView> key = Runtime::ScalarKeyView::of(args[1]);
            if (!key) return false;
            bool found = false;
            if (call == ContainerCall::DictContains) {
                if (!liveDirect(container, ValueKind::Dict)) return false;
                const Runtime::DictMap& map = container.asDict()->map;
                found = map.find(*key) != map.end();
            } else {
                if (!liveDirect(container, ValueKind::Set)) return false;
                const Runtime::KeySet& set = container.asSet()->set;
                found = set.find(*key) != set.end();
            }
            finish(args, 2, Value::fromBool(found));
            return true;
        }
        case ContainerCall::ArraySet:
        case ContainerCall::IndexSet:
        case ContainerCall::DictSet: {
            Value* args = top - 3;
            const Value& container = containerOf(args[0]);
            if (args[2].is(ValueKind::Ref)) return false;
            if (call != ContainerCall::DictSet && liveDirect(container, ValueKind::Array)) {
                Value* element = elementAt(container, args[1]);
                if (element == nullptr) return false;
                *element = std::move(args[2]);
                finish(args, 3, Value());
                return true;
            }
            if (call == ContainerCall::ArraySet || !liveDirect(container, ValueKind::Dict)) return false;
            const std::optional<Runtime::ScalarKeyView> key = Runtime::ScalarKeyView::of(args[1]);
            if (!key) return false;
            Runtime::dictFindOrInsert(container.asDict()->map, *key).first->second = std::move(args[2]);
            finish(args, 3, Value());
            return true;
        }
    }
    return false;
}

}  // namespace

const Value* findInPlace(const HostRegistry& registry, ContainerCall call, std::uint32_t moduleId, std::uint32_t fnId,
                         const Value* top) noexcept {
    if (!registry.runsLibraryFunction(moduleId, fnId, 2)) return nullptr;
    return find(call, top);
}

void finishGet(Value* top, const Value& found) noexcept {
    // The share first: the arguments may hold the last share of what holds it.
    Value result(found);
    finish(top - 2, 2, std::move(result));
}

bool runContainerCallInPlace(const HostRegistry& registry, ContainerCall call, std::uint32_t moduleId,
                             std::uint32_t fnId, Value* top, std::uint64_t opcodeIp) {
    const std::uint64_t argCount =
        call == ContainerCall::ArraySet || call == ContainerCall::DictSet || call == ContainerCall::IndexSet ? 3 : 2;
    if (!registry.runsLibraryFunction(moduleId, fnId, argCount)) return false;
    try {
        return run(call, top);
    } catch (const std::exception& e) {
        throw VMError{ByIdWording{moduleId, fnId}.stdException(e.what()), opcodeIp, {}};
    }
}

}  // namespace BrackwenScript::Script::VM

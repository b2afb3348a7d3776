#pragma once
// Small builders and checks for calling standard-library functions directly
// with argument vectors.

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "script/vm/value.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"

namespace VantaHollow::Testing {

using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using Args = std::vector<Value>;

inline Value I(std::int64_t v) { return Value::fromInt(v); }
inline Value F(double v) { return Value::fromFloat(v); }
inline Value B(bool v) { return Value::fromBool(v); }
inline Value S(std::string v) { return Value::fromString(std::move(v)); }
inline Value Nil() { return Value(); }

inline Value Arr(std::initializer_list<Value> elements) {
    auto a = BrackwenScript::Script::Runtime::makeArrayObject();
    a->values().assign(elements.begin(), elements.end());
    return Value::fromArray(std::move(a));
}

// An Array value whose reference is empty, as a move leaves it.
inline Value EmptyRefOf(Value v) {
    Value taken = std::move(v);
    (void)taken;
    return v;
}

inline Value RawEnum(std::string type, std::string caseName) {
    auto e = std::make_shared<BrackwenScript::Script::Runtime::EnumValue>();
    e->typeName = std::move(type);
    e->caseName = std::move(caseName);
    return Value::fromEnum(std::move(e));
}

inline Value IntEnum(std::string type, std::string caseName, std::int64_t raw) {
    auto e = std::make_shared<BrackwenScript::Script::Runtime::EnumValue>();
    e->typeName = std::move(type);
    e->caseName = std::move(caseName);
    e->hasRawValue = true;
    e->rawValue = raw;
    return Value::fromEnum(std::move(e));
}

inline Value StructOf(std::string type) {
    return Value::fromStruct(std::make_shared<BrackwenScript::Script::Runtime::StructObject>(std::move(type)));
}

inline std::string text(const Value& v) { return BrackwenScript::Script::Runtime::valueToString(v); }

// Display text of every element, joined by ", ", in brackets: "[1, x, nil]".
inline std::string elementsText(const Value& array) {
    std::string out = "[";
    const auto& elements = array.asArray()->values();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        out += (i == 0 ? "" : ", ") + text(elements[i]);
    }
    return out + "]";
}

// The std::runtime_error text of a call, or "" when it did not throw one.
inline std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The display text of a call's result, or its std::runtime_error text.
inline std::string resultOrError(const std::function<Value()>& call) {
    try {
        return text(call());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// Calls the registered function object itself, past the registry's own
// argument-count check, to reach the function's checks.
inline Value callRegistered(BrackwenScript::Script::VM::VirtualMachine& vm, std::string_view module,
                            std::string_view function, const Args& args) {
    using BrackwenScript::Script::VM::HostRegistry;
    const auto* functions = vm.hostRegistry.findModule(module);
    const auto* entry = functions == nullptr ? nullptr : HostRegistry::findFunction(*functions, function);
    if (entry == nullptr) {
        throw std::runtime_error("not registered");
    }
    return entry->function(vm, args);
}

}  // namespace VantaHollow::Testing

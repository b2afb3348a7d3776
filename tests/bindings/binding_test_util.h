#pragma once
// Shared by the binding tests: script calls through the host dispatcher by
// module and function name (so aliases and argument conversions are those a
// script meets), and a headless process.

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "scripting/host_api.h"
#include "scripting/host_api_spec.h"
#include "tests/scripting/host_api_test_values.h"
#include "tools/bytecode_assembler.h"

namespace BindingTesting {

using HostApiTesting::Value;
using Args = std::vector<Value>;

inline Value Call(const Game::Scripting::HostApi& api, std::string_view module, std::string_view function,
                  const Args& args = {}) {
    return Game::Scripting::HostApiSpec::dispatch(api, HostApiTesting::row(module, function), args);
}

inline Value I(std::int64_t v) { return Value::fromInt(v); }
inline Value F(double v) { return Value::fromFloat(v); }
inline Value S(std::string_view v) { return Value::fromString(std::string(v)); }
inline Value B(bool v) { return Value::fromBool(v); }

// Pushes an argument value as a constant in a program built for a test: Ints
// and Floats as themselves, anything else as its string.
inline void PushValue(VantaHollow::Testing::FunctionBuilder& f, const Value& v) {
    switch (v.kind()) {
        case BrackwenScript::Script::Runtime::ValueKind::Int:
            f.pushInt(v.asInt());
            break;
        case BrackwenScript::Script::Runtime::ValueKind::Float:
            f.pushFloat(v.asFloat());
            break;
        default:
            f.pushString(v.asString());
            break;
    }
}

}  // namespace BindingTesting

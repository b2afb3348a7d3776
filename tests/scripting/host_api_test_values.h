/*
 * Finds host API rows, builds script arguments for them and compares the values that come back. A
 * test passes a row to one of the builders, which uses the row's signature kind as an index into
 * kHostSignatures to decide how many values to make. Results are compared through their text form,
 * so a failed check can print both sides. The functions keep no state between calls.
 */
#pragma once
// Shared by the host API tests: rows by name, argument lists that pass or fail
// a signature's check, and value comparison with readable failures.

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "script/vm/value.h"
#include "scripting/host_api_spec.h"

namespace HostApiTesting {

using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::Runtime::ValueKind;
using Game::Scripting::HostApiSpecRow;
using Game::Scripting::HostArgKind;
using Game::Scripting::kHostApiSpecRows;
using Game::Scripting::kHostSignatures;
using Args = std::vector<Value>;

// A missing name marks the test as failed but does not stop it; row 0 is returned only so that the
// reference stays valid.
inline const HostApiSpecRow& row(std::string_view module, std::string_view function) {
    for (const HostApiSpecRow& r : kHostApiSpecRows) {
        if (module == r.module && function == r.function) {
            return r;
        }
    }
    ADD_FAILURE() << "no row " << module << "." << function;
    return kHostApiSpecRows[0];
}

inline Value emptyDict() { return Value::fromDict(std::make_shared<BrackwenScript::Script::Runtime::DictObject>()); }

// Arguments of the kinds the row's signature names.
inline Args validArgs(const HostApiSpecRow& r) {
    Args args;
    // The table's order must match the numeric values of the signature kinds.
    const auto& signature = kHostSignatures[static_cast<std::size_t>(r.signatureKind)];
    for (std::uint32_t i = 0; i < signature.count; ++i) {
        // There is no default, so a new argument kind needs a case here; otherwise the list comes
        // out too short.
        switch (signature.args[i]) {
            case HostArgKind::Int:
                args.push_back(Value::fromInt(1));
                break;
            case HostArgKind::Float:
                args.push_back(Value::fromFloat(1.0));
                break;
            case HostArgKind::String:
                args.push_back(Value::fromString("x"));
                break;
            case HostArgKind::Dict:
                args.push_back(emptyDict());
                break;
        }
    }
    return args;
}

// Nil in every position (no kind accepts it); one Nil for a kind without
// arguments, which is then one too many.
inline Args wrongArgs(const HostApiSpecRow& r) {
    const auto count = kHostSignatures[static_cast<std::size_t>(r.signatureKind)].count;
    return Args(count == 0 ? 1 : count, Value());
}

// The kind is part of the text, so Int 1 and Float 1.0 differ. Floats are shown with six decimals,
// which is also the precision of sameValue.
inline std::string describe(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Nil:
            return "Nil";
        case ValueKind::Bool:
            return v.asBool() ? "Bool true" : "Bool false";
        case ValueKind::Int:
            return "Int " + std::to_string(v.asInt());
        case ValueKind::Float:
            return "Float " + std::to_string(v.asFloat());
        case ValueKind::String:
            return "String \"" + v.asString() + "\"";
        default:
            return "kind " + std::to_string(static_cast<int>(v.kind()));
    }
}

inline ::testing::AssertionResult sameValue(const Value& actual, const Value& expected) {
    if (describe(actual) == describe(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << describe(actual) << ", expected " << describe(expected);
}

}  // namespace HostApiTesting

/*
 * Pairs each binary instruction with two operand Values and the kind and text its result must
 * have. A runner takes the vector from binaryOperatorCases(), puts the left operand on the stack
 * before the right, as plain values or as Refs, runs the op and compares both kind and text. Both
 * are needed because an Int 5 and a String "5" read the same as text. The rows are built once and
 * shared by reference, so callers must treat them as fixed data.
 */
#pragma once
// Results of the binary operator instructions: wrap-around, mixed kinds,
// Strings, NaN, Refs, and the edges of Int division. Shared by the
// interpreter's tests and the JIT's differential corpus.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/opcode.h"
#include "tests/script/vm/interpreter_test_util.h"

namespace VantaHollow::Testing::InterpreterCases {

using Op = BrackwenScript::Script::VM::Opcode;
// -2^63 has no positive counterpart in 64 bits, so multiplying or dividing it by -1 gives 2^63,
// which wraps back to kMin. In C++ that overflow is undefined for signed integers, hence rows of
// its own.
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// 2^63 - 1: adding 1 wraps to kMin, and doubling it gives 2^64 - 2, which is -2 when read as a
// signed 64-bit value.
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Rows fill this aggregate by position, so a new field belongs at the end with a default, or every
// row has to change.
struct OperatorCase {
    // A view, not a copy: rows must pass string literals, as a temporary string would leave it
    // dangling.
    std::string_view name;
    Op op;
    Value left;
    Value right;
    ValueKind kind;
    // Compared exactly with valueToString of the result. As text, "nan" can be matched, while NaN
    // itself never equals NaN. It owns its characters because some rows pass a std::to_string
    // temporary.
    std::string text;
    bool refOperands = false;  // pass both operands as Refs to locals
};

inline const std::vector<OperatorCase>& binaryOperatorCases() {
    // Doubles hold 53 significant bits, so 2^53 + 1 rounds to 2^53. LtInt of 2^53 and 2^53 + 1 is
    // therefore true only when the integers are compared exactly.
    const std::int64_t twoPow53 = std::int64_t{1} << 53;
    // For a negative left operand a bare shift rounds down: -17 >> 3 is -3, while the division
    // gives -2. Adding 7 first mends it, as -10 >> 3 is -2. The same addition to a positive
    // operand could overflow, as with kMax and 2^62. Mod goes with truncation: -7 = -3 * 2 - 1,
    // and 7 = -3 * -2 + 1. String order takes bytes as unsigned: \xc3 is 195, above "z" at 122,
    // but would be negative as a signed char.
    static const std::vector<OperatorCase> cases = {
        {"Add joins Strings", Op::Add, Value::fromString("ab"), Value::fromString("cd"), ValueKind::String, "abcd"},
        {"Add of Int and Float is Float", Op::Add, Value::fromInt(1), Value::fromFloat(2.5), ValueKind::Float, "3.5"},
        {"Add wraps", Op::Add, Value::fromInt(kMax), Value::fromInt(1), ValueKind::Int, std::to_string(kMin)},
        {"AddInt wraps", Op::AddInt, Value::fromInt(kMax), Value::fromInt(1), ValueKind::Int, std::to_string(kMin)},
        {"Sub wraps", Op::Sub, Value::fromInt(kMin), Value::fromInt(1), ValueKind::Int, std::to_string(kMax)},
        {"MulInt wraps", Op::MulInt, Value::fromInt(kMax), Value::fromInt(2), ValueKind::Int, "-2"},
        {"Mul wraps", Op::Mul, Value::fromInt(kMin), Value::fromInt(-1), ValueKind::Int, std::to_string(kMin)},
        {"Div truncates", Op::Div, Value::fromInt(-7), Value::fromInt(2), ValueKind::Int, "-3"},
        // Powers of two divide by a shift that must round as the division does.
        {"Div of a negative Int by 8 truncates", Op::Div, Value::fromInt(-17), Value::fromInt(8), ValueKind::Int, "-2"},
        {"Div of -1 by 2 is 0", Op::Div, Value::fromInt(-1), Value::fromInt(2), ValueKind::Int, "0"},
        {"Div of an exact negative multiple", Op::Div, Value::fromInt(-16), Value::fromInt(8), ValueKind::Int, "-2"},
        {"Div by 1", Op::Div, Value::fromInt(kMin), Value::fromInt(1), ValueKind::Int, std::to_string(kMin)},
        {"Div of the smallest Int by 2^62", Op::Div, Value::fromInt(kMin), Value::fromInt(std::int64_t{1} << 62),
         ValueKind::Int, "-2"},
        {"Div of the largest Int by 2^62", Op::Div, Value::fromInt(kMax), Value::fromInt(std::int64_t{1} << 62),
         ValueKind::Int, "1"},
        {"Div by a negative power of two", Op::Div, Value::fromInt(-17), Value::fromInt(-8), ValueKind::Int, "2"},
        {"Div of the smallest Int by -1 wraps", Op::Div, Value::fromInt(kMin), Value::fromInt(-1), ValueKind::Int,
         std::to_string(kMin)},
        {"Mod of the smallest Int by -1 is 0", Op::Mod, Value::fromInt(kMin), Value::fromInt(-1), ValueKind::Int, "0"},
        {"Mod has the sign of the left", Op::Mod, Value::fromInt(-7), Value::fromInt(2), ValueKind::Int, "-1"},
        {"Mod of 7 by -2", Op::Mod, Value::fromInt(7), Value::fromInt(-2), ValueKind::Int, "1"},
        {"Mod of Floats", Op::Mod, Value::fromFloat(5.5), Value::fromInt(2), ValueKind::Float, "1.5"},
        {"Div by NaN is NaN", Op::Div, Value::fromFloat(1.0), Value::fromFloat(std::nan("")), ValueKind::Float, "nan"},
        {"Lt compares Ints as doubles", Op::Lt, Value::fromInt(twoPow53 + 1), Value::fromInt(twoPow53), ValueKind::Bool,
         "false"},
        {"LtInt compares exactly", Op::LtInt, Value::fromInt(twoPow53), Value::fromInt(twoPow53 + 1), ValueKind::Bool,
         "true"},
        {"Lt orders Strings by byte", Op::Lt, Value::fromString("B"), Value::fromString("a"), ValueKind::Bool, "true"},
        {"Lt of a prefix", Op::Lt, Value::fromString("ab"), Value::fromString("abc"), ValueKind::Bool, "true"},
        {"Lt with bytes above 127", Op::Lt, Value::fromString("z"), Value::fromString("\xc3"), ValueKind::Bool, "true"},
        {"Le of empty Strings", Op::Le, Value::fromString(""), Value::fromString(""), ValueKind::Bool, "true"},
        {"Ge with NaN", Op::Ge, Value::fromFloat(std::nan("")), Value::fromInt(1), ValueKind::Bool, "false"},
        {"Gt of Int and Float", Op::Gt, Value::fromInt(2), Value::fromFloat(1.5), ValueKind::Bool, "true"},
        {"Eq of Int and Float", Op::Eq, Value::fromInt(1), Value::fromFloat(1.0), ValueKind::Bool, "true"},
        {"Eq of nil and false", Op::Eq, Value(), Value::fromBool(false), ValueKind::Bool, "false"},
        {"Neq of equal Strings", Op::Neq, Value::fromString("a"), Value::fromString("a"), ValueKind::Bool, "false"},
        {"GeInt", Op::GeInt, Value::fromInt(3), Value::fromInt(3), ValueKind::Bool, "true"},
        {"NeqInt", Op::NeqInt, Value::fromInt(3), Value::fromInt(4), ValueKind::Bool, "true"},
        {"Shl into the sign bit", Op::Shl, Value::fromInt(1), Value::fromInt(63), ValueKind::Int, std::to_string(kMin)},
        {"Shr is arithmetic", Op::Shr, Value::fromInt(-16), Value::fromInt(2), ValueKind::Int, "-4"},
        {"Shr of -1 by 63", Op::Shr, Value::fromInt(-1), Value::fromInt(63), ValueKind::Int, "-1"},
        {"BitXor", Op::BitXor, Value::fromInt(6), Value::fromInt(3), ValueKind::Int, "5"},
        {"Add dereferences Refs", Op::Add, Value::fromInt(3), Value::fromInt(1), ValueKind::Int, "4", true},
        {"Lt dereferences Refs", Op::Lt, Value::fromString("a"), Value::fromString("b"), ValueKind::Bool, "true", true},
        {"Eq dereferences Refs", Op::Eq, Value::fromInt(5), Value::fromInt(5), ValueKind::Bool, "true", true},
    };
    return cases;
}

}  // namespace VantaHollow::Testing::InterpreterCases

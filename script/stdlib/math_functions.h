#pragma once
// The functions of the `math` module, for its registration table. Plain ones
// take the argument list only; `mod` also takes the machine (it raises a
// catchable script throw); the generator functions take the state that their
// registration shares between them.
//
// No argument is converted and no reference followed (except by `normalize`,
// whose arguments are references): an Int where a Float is expected, or a Ref
// to a Float, is a shape error.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib::Math {

using Runtime::Value;
using Args = std::vector<Value>;

// The exact argument count and, for a kind-checked function, every argument
// of `kind` as passed; else "<name> expected <params>".
void expectCount(const Args& args, std::size_t count, std::string_view qualifiedName, std::string_view params);
void expectShape(const Args& args, std::size_t count, Runtime::ValueKind kind, std::string_view qualifiedName,
                 std::string_view params);

// The argument as a finite double: not a Float is "<name> expected (Float)",
// infinite or NaN is "<name> expected finite Float".
double requireFiniteFloat(const Value& v, std::string_view qualifiedName);
// The result as a Float value, or "<name> produced non-finite Float".
Value finiteFloatResult(double d, std::string_view qualifiedName);

// xorshift32 state of one registration. Never 0: xorshift maps 0 to 0.
struct RngState {
    static constexpr std::uint32_t kInitial = 0x12345678u;
    // What a seed whose low 32 bits are 0 becomes.
    static constexpr std::uint32_t kZeroSeedReplacement = 0x6D2B79F5u;

    std::uint32_t state = kInitial;

    std::uint32_t next() noexcept {
        std::uint32_t x = state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        state = x;
        return x;
    }
};

// Integers.
Value add(const Args& args);
Value sub(const Args& args);
Value mul(const Args& args);
Value div(const Args& args);
Value mod(VM::VirtualMachine& vm, const Args& args);
Value abs(const Args& args);
Value min(const Args& args);
Value max(const Args& args);
Value clamp(const Args& args);

// Floats whose shape check covers the kinds, and the vector helpers.
Value absf(const Args& args);
Value minf(const Args& args);
Value maxf(const Args& args);
Value clampf(const Args& args);
Value dot(const Args& args);
Value cross(const Args& args);
Value length(const Args& args);
Value normalize(const Args& args);

// Floats whose shape check covers the count only.
Value sqrt(const Args& args);
Value pow(const Args& args);
Value floor(const Args& args);
Value ceil(const Args& args);
Value round(const Args& args);
Value sin(const Args& args);
Value cos(const Args& args);
Value tan(const Args& args);
Value atan(const Args& args);
Value atan2(const Args& args);
Value asin(const Args& args);
Value acos(const Args& args);
Value log(const Args& args);
Value exp(const Args& args);
Value log10(const Args& args);
Value ln1p(const Args& args);
Value expm1(const Args& args);
Value sinh(const Args& args);
Value cosh(const Args& args);
Value tanh(const Args& args);
Value atanh(const Args& args);
Value deg2rad(const Args& args);
Value rad2deg(const Args& args);
Value pi(const Args& args);

// The generator.
Value seed(RngState& rng, const Args& args);
Value randU32(RngState& rng, const Args& args);
Value randFloat01(RngState& rng, const Args& args);
Value randInt(RngState& rng, const Args& args);

}  // namespace BrackwenScript::Script::Stdlib::Math

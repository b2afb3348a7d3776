// math: integer arithmetic and the pseudo-random generator.
//
// Integer results wrap modulo 2^64 where the Int range cannot hold them; the
// arithmetic runs on the unsigned pattern so that no overflow is undefined.

#include <limits>

#include "script/stdlib/math_functions.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib::Math {

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<std::int64_t>::min();

std::int64_t wrap(std::uint64_t bits) noexcept { return static_cast<std::int64_t>(bits); }
std::uint64_t bitsOf(std::int64_t v) noexcept { return static_cast<std::uint64_t>(v); }

struct IntPair {
    std::int64_t a;
    std::int64_t b;
};

IntPair twoInts(const Args& args, std::string_view name) {
    expectShape(args, 2, ValueKind::Int, name, "(Int, Int)");
    return {args[0].asInt(), args[1].asInt()};
}

}  // namespace

void expectCount(const Args& args, std::size_t count, std::string_view qualifiedName, std::string_view params) {
    if (args.size() != count) {
        ArgReader(args, qualifiedName, params).shapeError();
    }
}

void expectShape(const Args& args, std::size_t count, ValueKind kind, std::string_view qualifiedName,
                 std::string_view params) {
    expectCount(args, count, qualifiedName, params);
    for (const Value& v : args) {
        if (!v.is(kind)) {
            ArgReader(args, qualifiedName, params).shapeError();
        }
    }
}

Value add(const Args& args) {
    const auto [a, b] = twoInts(args, "math.add");
    return Value::fromInt(wrap(bitsOf(a) + bitsOf(b)));
}

Value sub(const Args& args) {
    const auto [a, b] = twoInts(args, "math.sub");
    return Value::fromInt(wrap(bitsOf(a) - bitsOf(b)));
}

Value mul(const Args& args) {
    const auto [a, b] = twoInts(args, "math.mul");
    return Value::fromInt(wrap(bitsOf(a) * bitsOf(b)));
}

// -2^63 / -1 traps on x86 and is undefined in C++. Like add, sub and mul, the
// quotient wraps: -2^63 / -1 is -2^63, and the remainder is 0.
Value div(const Args& args) {
    const auto [a, b] = twoInts(args, "math.div");
    if (b == 0) {
        throwDomainError("math.div", "divide by zero");
    }
    if (b == -1) {
        return Value::fromInt(wrap(0 - bitsOf(a)));
    }
    return Value::fromInt(a / b);
}

Value mod(VM::VirtualMachine& vm, const Args& args) {
    const auto [a, b] = twoInts(args, "math.mod");
    if (b == 0) {
        // The one failure of the module that scripts can catch.
        VM::VMInternal::throwHostSignal(vm, VM::makeErrorStruct());
    }
    if (b == -1) {
        return Value::fromInt(0);
    }
    return Value::fromInt(a % b);
}

Value abs(const Args& args) {
    expectShape(args, 1, ValueKind::Int, "math.abs", "(Int)");
    const std::int64_t a = args[0].asInt();
    if (a == kIntMin) {
        throwDomainError("math.abs", "overflow");
    }
    return Value::fromInt(a < 0 ? -a : a);
}

Value min(const Args& args) {
    const auto [a, b] = twoInts(args, "math.min");
    return Value::fromInt(b < a ? b : a);
}

Value max(const Args& args) {
    const auto [a, b] = twoInts(args, "math.max");
    return Value::fromInt(b > a ? b : a);
}

Value clamp(const Args& args) {
    expectShape(args, 3, ValueKind::Int, "math.clamp", "(Int, Int, Int)");
    const std::int64_t x = args[0].asInt();
    const std::int64_t lo = args[1].asInt();
    const std::int64_t hi = args[2].asInt();
    if (lo > hi) {
        throwDomainError("math.clamp", "invalid bounds (lo > hi)");
    }
    return Value::fromInt(x < lo ? lo : (hi < x ? hi : x));
}

Value seed(RngState& rng, const Args& args) {
    expectShape(args, 1, ValueKind::Int, "math.seed", "(Int)");
    const auto low = static_cast<std::uint32_t>(bitsOf(args[0].asInt()));
    rng.state = low == 0 ? RngState::kZeroSeedReplacement : low;
    return Value();
}

Value randU32(RngState& rng, const Args& args) {
    expectCount(args, 0, "math.randU32", "()");
    return Value::fromInt(static_cast<std::int64_t>(rng.next()));
}

// A draw x in 1 .. 2^32 - 1 times 2^-32: exact in a double, strictly inside (0, 1).
Value randFloat01(RngState& rng, const Args& args) {
    expectCount(args, 0, "math.randFloat01", "()");
    constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;
    return Value::fromFloat(static_cast<double>(rng.next()) * kTwoToMinus32);
}

// A plain modulo of one 32-bit draw: slightly biased for spans that do not
// divide 2^32 - 1, and spans of 2^32 or more get the draw itself. Scripts rely
// on the sequence as it is, so the reduction stays.
Value randInt(RngState& rng, const Args& args) {
    const auto [lo, hi] = twoInts(args, "math.randInt");
    if (lo > hi) {
        throwDomainError("math.randInt", "invalid bounds (lo > hi)");
    }
    const std::uint64_t x = rng.next();
    const std::uint64_t span = bitsOf(hi) - bitsOf(lo) + 1;  // 0 for the full 64-bit range
    const std::uint64_t offset = span == 0 ? x : x % span;
    return Value::fromInt(wrap(bitsOf(lo) + offset));
}

}  // namespace BrackwenScript::Script::Stdlib::Math

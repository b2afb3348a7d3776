// math: double functions and the 2D vector helpers.
//
// Every Float function runs the same steps, in this order: the shape check,
// each argument through requireFiniteFloat (first to last), the function's
// domain test, the C maths function, then finiteFloatResult. So an infinite
// argument is reported before a domain error, and a domain error before any
// computation.

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "script/stdlib/math_functions.h"
#include "script/stdlib/stdlib_conventions.h"

namespace BrackwenScript::Script::Stdlib::Math {

namespace {

[[noreturn]] void fail(std::string_view qualifiedName, std::string_view rest) {
    std::string message(qualifiedName);
    message.append(rest);
    throw std::runtime_error(message);
}

// A domain test and its condition text, for the functions that have one.
struct Domain {
    bool (*outside)(double) = nullptr;
    std::string_view condition;
};

// The functions from `sqrt` to `rad2deg`: count first, then the kind of each
// argument by the Float rule, whose text differs from the two-argument shape
// message.
Value unary(const Args& args, std::string_view name, double (*compute)(double), Domain domain = {}) {
    expectCount(args, 1, name, "(Float)");
    const double x = requireFiniteFloat(args[0], name);
    if (domain.outside != nullptr && domain.outside(x)) {
        throwDomainError(name, domain.condition);
    }
    return finiteFloatResult(compute(x), name);
}

Value binary(const Args& args, std::string_view name, double (*compute)(double, double)) {
    expectCount(args, 2, name, "(Float, Float)");
    const double a = requireFiniteFloat(args[0], name);
    const double b = requireFiniteFloat(args[1], name);
    return finiteFloatResult(compute(a, b), name);
}

// The kind-checked functions: all arguments Floats as passed, then finite.
template <std::size_t N>
std::array<double, N> finiteFloats(const Args& args, std::string_view name, std::string_view params) {
    expectShape(args, N, ValueKind::Float, name, params);
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = requireFiniteFloat(args[i], name);
    }
    return out;
}

constexpr Domain kUnitInterval{[](double x) { return x < -1.0 || x > 1.0; }, "domain error (|x| > 1)"};
constexpr Domain kPositive{[](double x) { return x <= 0.0; }, "domain error (x <= 0)"};

}  // namespace

double requireFiniteFloat(const Value& v, std::string_view qualifiedName) {
    if (!v.is(ValueKind::Float)) {
        fail(qualifiedName, " expected (Float)");
    }
    const double d = v.asFloat();
    if (!std::isfinite(d)) {
        fail(qualifiedName, " expected finite Float");
    }
    return d;
}

Value finiteFloatResult(double d, std::string_view qualifiedName) {
    if (!std::isfinite(d)) {
        fail(qualifiedName, " produced non-finite Float");
    }
    return Value::fromFloat(d);
}

Value absf(const Args& args) {
    const auto [x] = finiteFloats<1>(args, "math.absf", "(Float)");
    return finiteFloatResult(std::fabs(x), "math.absf");
}

// Ties (+0.0 against -0.0 included) keep the first argument.
Value minf(const Args& args) {
    const auto [a, b] = finiteFloats<2>(args, "math.minf", "(Float, Float)");
    return finiteFloatResult(b < a ? b : a, "math.minf");
}

Value maxf(const Args& args) {
    const auto [a, b] = finiteFloats<2>(args, "math.maxf", "(Float, Float)");
    return finiteFloatResult(b > a ? b : a, "math.maxf");
}

Value clampf(const Args& args) {
    const auto [x, lo, hi] = finiteFloats<3>(args, "math.clampf", "(Float, Float, Float)");
    if (lo > hi) {
        throwDomainError("math.clampf", "invalid bounds (lo > hi)");
    }
    const double low = x < lo ? lo : x;
    return finiteFloatResult(hi < low ? hi : low, "math.clampf");
}

// Plain products and a sum: the build compiles to ISO C++ (no GNU extensions),
// where GCC does not fuse them into a multiply-add, so results match on every
// machine.
Value dot(const Args& args) {
    const auto [ax, ay, bx, by] = finiteFloats<4>(args, "math.dot", "(Float, Float, Float, Float)");
    return finiteFloatResult(ax * bx + ay * by, "math.dot");
}

Value cross(const Args& args) {
    const auto [ax, ay, bx, by] = finiteFloats<4>(args, "math.cross", "(Float, Float, Float, Float)");
    return finiteFloatResult(ax * by - bx * ay, "math.cross");
}

Value length(const Args& args) {
    const auto [x, y] = finiteFloats<2>(args, "math.length", "(Float, Float)");
    return finiteFloatResult(std::hypot(x, y), "math.length");
}

// Both targets are written only once both new values are known to be finite,
// so a failing call leaves the script's variables as they were.
Value normalize(const Args& args) {
    constexpr std::string_view kName = "math.normalize";
    constexpr std::string_view kParams = "(inout Float, inout Float)";
    expectCount(args, 2, kName, kParams);
    Value* targets[2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!args[i].is(ValueKind::Ref)) {
            ArgReader(args, kName, kParams).shapeError();
        }
        // A Ref names a slot the script owns and may write through; the
        // argument list is const only because the call does not reseat it.
        Value* target = Runtime::derefValue(const_cast<Value*>(&args[i]));
        if (target == nullptr || !target->is(ValueKind::Float)) {
            ArgReader(args, kName, kParams).shapeError();
        }
        targets[i] = target;
    }
    const double x = requireFiniteFloat(*targets[0], kName);
    const double y = requireFiniteFloat(*targets[1], kName);
    const double len = std::hypot(x, y);
    if (!std::isfinite(len)) {
        fail(kName, " produced non-finite Float");
    }
    double nx = 0.0;
    double ny = 0.0;
    if (len != 0.0) {
        nx = x / len;
        ny = y / len;
        if (!std::isfinite(nx) || !std::isfinite(ny)) {
            fail(kName, " produced non-finite Float");
        }
    }
    *targets[0] = Value::fromFloat(nx);
    *targets[1] = Value::fromFloat(ny);
    return Value();
}

Value sqrt(const Args& args) {
    // -0.0 is not below 0 and gives -0.0.
    return unary(args, "math.sqrt", [](double x) { return std::sqrt(x); },
                 {[](double x) { return x < 0.0; }, "domain error (x < 0)"});
}

Value pow(const Args& args) {
    return binary(args, "math.pow", [](double b, double e) { return std::pow(b, e); });
}

Value floor(const Args& args) {
    return unary(args, "math.floor", [](double x) { return std::floor(x); });
}
Value ceil(const Args& args) {
    return unary(args, "math.ceil", [](double x) { return std::ceil(x); });
}
// Halves away from zero.
Value round(const Args& args) {
    return unary(args, "math.round", [](double x) { return std::round(x); });
}
Value sin(const Args& args) {
    return unary(args, "math.sin", [](double x) { return std::sin(x); });
}
Value cos(const Args& args) {
    return unary(args, "math.cos", [](double x) { return std::cos(x); });
}
Value tan(const Args& args) {
    return unary(args, "math.tan", [](double x) { return std::tan(x); });
}
Value atan(const Args& args) {
    return unary(args, "math.atan", [](double x) { return std::atan(x); });
}

// atan2(y, x), y first.
Value atan2(const Args& args) {
    return binary(args, "math.atan2", [](double y, double x) { return std::atan2(y, x); });
}

Value asin(const Args& args) {
    return unary(
        args, "math.asin", [](double x) { return std::asin(x); }, kUnitInterval);
}

Value acos(const Args& args) {
    return unary(
        args, "math.acos", [](double x) { return std::acos(x); }, kUnitInterval);
}

Value log(const Args& args) {
    return unary(
        args, "math.log", [](double x) { return std::log(x); }, kPositive);
}
Value exp(const Args& args) {
    return unary(args, "math.exp", [](double x) { return std::exp(x); });
}

Value log10(const Args& args) {
    return unary(
        args, "math.log10", [](double x) { return std::log10(x); }, kPositive);
}

Value ln1p(const Args& args) {
    return unary(args, "math.ln1p", [](double x) { return std::log1p(x); },
                 {[](double x) { return x <= -1.0; }, "domain error (x <= -1)"});
}

Value expm1(const Args& args) {
    return unary(args, "math.expm1", [](double x) { return std::expm1(x); });
}
Value sinh(const Args& args) {
    return unary(args, "math.sinh", [](double x) { return std::sinh(x); });
}
Value cosh(const Args& args) {
    return unary(args, "math.cosh", [](double x) { return std::cosh(x); });
}
Value tanh(const Args& args) {
    return unary(args, "math.tanh", [](double x) { return std::tanh(x); });
}

Value atanh(const Args& args) {
    return unary(args, "math.atanh", [](double x) { return std::atanh(x); },
                 {[](double x) { return x <= -1.0 || x >= 1.0; }, "domain error (|x| >= 1)"});
}

Value deg2rad(const Args& args) {
    return unary(args, "math.deg2rad", [](double x) { return x * 0.017453292519943295; });
}

Value rad2deg(const Args& args) {
    return unary(args, "math.rad2deg", [](double x) { return x * 57.29577951308232; });
}

Value pi(const Args& args) {
    expectCount(args, 0, "math.pi", "()");
    return Value::fromFloat(3.141592653589793);
}

}  // namespace BrackwenScript::Script::Stdlib::Math

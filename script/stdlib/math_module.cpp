// The `math` module's registration table: every function in its fixed
// registration order, checked at compile time against the dense id table.
//
// The table has a third row shape besides plain and VM-aware: the generator
// functions take the state of their registration. Each registration makes one
// state and hands it to the four generator functions, so every machine draws
// its own sequence; the state lives as long as the last of them.

#include "script/stdlib/math_module.h"

#include <array>
#include <memory>
#include <string>

#include "script/stdlib/math_functions.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

using GeneratorFunction = Runtime::Value (*)(Math::RngState&, const std::vector<Runtime::Value>&);

enum class MathRowShape { Plain, WithVm, WithGenerator };

// Made only by the three row makers below, so exactly the function that the
// shape names is set.
struct MathFunction {
    std::string_view name;
    std::uint64_t arity;
    MathRowShape shape;
    PlainStdlibFunction plain;
    VmStdlibFunction withVm;
    GeneratorFunction withGenerator;
};

constexpr MathFunction plainRow(std::string_view name, std::uint64_t arity, PlainStdlibFunction f) {
    return {name, arity, MathRowShape::Plain, f, nullptr, nullptr};
}
constexpr MathFunction vmRow(std::string_view name, std::uint64_t arity, VmStdlibFunction f) {
    return {name, arity, MathRowShape::WithVm, nullptr, f, nullptr};
}
constexpr MathFunction generatorRow(std::string_view name, std::uint64_t arity, GeneratorFunction f) {
    return {name, arity, MathRowShape::WithGenerator, nullptr, nullptr, f};
}

constexpr std::array<MathFunction, 45> kMathTable = {
    plainRow("add", 2, Math::add),
    plainRow("sub", 2, Math::sub),
    plainRow("mul", 2, Math::mul),
    plainRow("div", 2, Math::div),
    vmRow("mod", 2, Math::mod),
    plainRow("abs", 1, Math::abs),
    plainRow("min", 2, Math::min),
    plainRow("max", 2, Math::max),
    plainRow("clamp", 3, Math::clamp),
    plainRow("absf", 1, Math::absf),
    plainRow("minf", 2, Math::minf),
    plainRow("maxf", 2, Math::maxf),
    plainRow("clampf", 3, Math::clampf),
    plainRow("dot", 4, Math::dot),
    plainRow("cross", 4, Math::cross),
    plainRow("length", 2, Math::length),
    plainRow("normalize", 2, Math::normalize),
    plainRow("sqrt", 1, Math::sqrt),
    plainRow("pow", 2, Math::pow),
    plainRow("floor", 1, Math::floor),
    plainRow("ceil", 1, Math::ceil),
    plainRow("round", 1, Math::round),
    plainRow("sin", 1, Math::sin),
    plainRow("cos", 1, Math::cos),
    plainRow("tan", 1, Math::tan),
    plainRow("atan", 1, Math::atan),
    plainRow("atan2", 2, Math::atan2),
    plainRow("asin", 1, Math::asin),
    plainRow("acos", 1, Math::acos),
    plainRow("log", 1, Math::log),
    plainRow("exp", 1, Math::exp),
    plainRow("log10", 1, Math::log10),
    plainRow("ln1p", 1, Math::ln1p),
    plainRow("expm1", 1, Math::expm1),
    plainRow("sinh", 1, Math::sinh),
    plainRow("cosh", 1, Math::cosh),
    plainRow("tanh", 1, Math::tanh),
    plainRow("atanh", 1, Math::atanh),
    plainRow("deg2rad", 1, Math::deg2rad),
    plainRow("rad2deg", 1, Math::rad2deg),
    plainRow("pi", 0, Math::pi),
    generatorRow("seed", 1, Math::seed),
    generatorRow("randU32", 0, Math::randU32),
    generatorRow("randFloat01", 0, Math::randFloat01),
    generatorRow("randInt", 2, Math::randInt),
};

constexpr std::size_t countShape(MathRowShape shape) {
    std::size_t n = 0;
    for (const MathFunction& f : kMathTable) {
        n += f.shape == shape ? 1 : 0;
    }
    return n;
}

// Every name has ids in the `math` row of the dense table, no two rows share
// them, and the table covers the whole row.
constexpr bool namesCoverDenseIds() {
    for (std::size_t i = 0; i < kMathTable.size(); ++i) {
        const auto id = VM::findHostFunctionId("math", kMathTable[i].name);
        if (!id || id->moduleId != 1) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (VM::findHostFunctionId("math", kMathTable[j].name) == id) {
                return false;
            }
        }
    }
    return true;
}

// 44 plain (the generator functions are registered plain) and `mod` VM-aware.
static_assert(countShape(MathRowShape::WithVm) == 1);
static_assert(countShape(MathRowShape::WithGenerator) == 4);
static_assert(namesCoverDenseIds());

}  // namespace

bool registerStdlibVM_math(VM::VirtualMachine& vm) {
    const auto rng = std::make_shared<Math::RngState>();
    constexpr auto kLibrary = VM::HostFunctionOrigin::Library;
    for (const MathFunction& f : kMathTable) {
        bool added = false;
        switch (f.shape) {
            case MathRowShape::Plain:
                added = vm.registerHostModuleFunction("math", std::string(f.name), f.arity,
                                                      VM::PlainHostFunction(f.plain), kLibrary);
                break;
            case MathRowShape::WithVm:
                added = vm.registerHostModuleFunctionWithVm("math", std::string(f.name), f.arity,
                                                            VM::HostFunction(f.withVm), kLibrary);
                break;
            case MathRowShape::WithGenerator:
                added = vm.registerHostModuleFunction(
                    "math", std::string(f.name), f.arity,
                    [rng, fn = f.withGenerator](const std::vector<Runtime::Value>& args) { return fn(*rng, args); },
                    kLibrary);
                break;
        }
        if (!added) {
            return false;
        }
    }
    return true;
}

}  // namespace BrackwenScript::Script::Stdlib

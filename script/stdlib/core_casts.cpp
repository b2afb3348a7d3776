// core: run-time checked casts. The tentative forms (tryAs...) give the
// resolved value or nil; the forced forms (as...) give the value or fail with
// "forced cast failed". A successful cast hands back the same object, never a
// copy and never a reference.

#include <stdexcept>
#include <string_view>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/vm/bytecode_program.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib::Core {

namespace {

constexpr VM::HostFunctionId kTryAsStructId = *VM::findHostFunctionId("core", "tryAsStruct");
constexpr VM::HostFunctionId kTryAsEnumId = *VM::findHostFunctionId("core", "tryAsEnum");
static_assert(kTryAsStructId == VM::HostFunctionId{8, 80});
static_assert(kTryAsEnumId == VM::HostFunctionId{8, 78});

[[noreturn]] void forcedCastFailed() { throw std::runtime_error("forced cast failed"); }

Value forced(Value result) {
    if (result.isNil()) {
        forcedCastFailed();
    }
    return result;
}

Value castToKind(const Args& args, std::string_view name, ValueKind kind) {
    const ArgReader a(args, name, "(Any)");
    a.expectCount(1);
    const Value& v = a.any(0);
    return isLive(v, kind) ? v : Value();
}

// Negative sizes count as 0.
std::size_t wantedSize(std::int64_t n) noexcept { return n < 0 ? 0 : static_cast<std::size_t>(n); }

Value castToFixedArray(const Args& args, std::string_view name) {
    const ArgReader a(args, name, "(Any, Int)");
    a.expectCount(2);
    const std::size_t size = wantedSize(a.integer(1));
    const Value& v = a.any(0);
    return isLive(v, ValueKind::Array) && v.asArray()->size() == size ? v : Value();
}

Value castToFixedDict(const Args& args, std::string_view name) {
    const ArgReader a(args, name, "(Any, Int)");
    a.expectCount(2);
    const std::size_t size = wantedSize(a.integer(1));
    const Value& v = a.any(0);
    return isLive(v, ValueKind::Dict) && v.asDict()->map.size() == size ? v : Value();
}

const BytecodeStructInfo* findStruct(const BytecodeProgram& program, std::string_view name) {
    for (const BytecodeStructInfo& info : program.structs) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

// Whether `typeName` or one of its bases is `wanted`. The walk is bounded by
// the number of struct records, so a cyclic base chain ends as "no match"
// instead of looping.
bool structDerivesFrom(const BytecodeProgram& program, std::string_view typeName, std::string_view wanted) {
    const BytecodeStructInfo* info = findStruct(program, typeName);
    for (std::size_t steps = 0; info != nullptr && steps < program.structs.size(); ++steps) {
        if (!info->base) {
            return false;
        }
        if (*info->base == wanted) {
            return true;
        }
        info = findStruct(program, *info->base);
    }
    return false;
}

}  // namespace

Value tryAsArray(const Args& args) { return castToKind(args, "core.tryAsArray", ValueKind::Array); }
Value asArray(const Args& args) { return forced(castToKind(args, "core.asArray", ValueKind::Array)); }
Value tryAsDict(const Args& args) { return castToKind(args, "core.tryAsDict", ValueKind::Dict); }
Value asDict(const Args& args) { return forced(castToKind(args, "core.asDict", ValueKind::Dict)); }
Value tryAsQueue(const Args& args) { return castToKind(args, "core.tryAsQueue", ValueKind::Queue); }
Value asQueue(const Args& args) { return forced(castToKind(args, "core.asQueue", ValueKind::Queue)); }
Value tryAsSet(const Args& args) { return castToKind(args, "core.tryAsSet", ValueKind::Set); }
Value asSet(const Args& args) { return forced(castToKind(args, "core.asSet", ValueKind::Set)); }

Value tryAsFixedArray(const Args& args) { return castToFixedArray(args, "core.tryAsFixedArray"); }
Value asFixedArray(const Args& args) { return forced(castToFixedArray(args, "core.asFixedArray")); }
Value tryAsFixedDict(const Args& args) { return castToFixedDict(args, "core.tryAsFixedDict"); }
Value asFixedDict(const Args& args) { return forced(castToFixedDict(args, "core.asFixedDict")); }

Value tryAsEnum(const Args& args) {
    const ArgReader a(args, "core.tryAsEnum", "(Any, String)");
    a.expectCount(2);
    const std::string& name = a.string(1);
    const Value& v = a.any(0);
    return isLive(v, ValueKind::Enum) && v.asEnum()->typeName == name ? v : Value();
}

Value tryAsStruct(VirtualMachine& vm, const Args& args) {
    const ArgReader a(args, "core.tryAsStruct", "(Any, String)");
    a.expectCount(2);
    const std::string& name = a.string(1);
    const Value& v = a.any(0);
    if (!isLive(v, ValueKind::Struct)) {
        return {};
    }
    const std::string& typeName = v.asStruct()->typeName;
    if (typeName == name) {
        return v;
    }
    const BytecodeProgram* program = currentProgramOf(vm);
    if (program == nullptr) {
        return {};
    }
    return structDerivesFrom(*program, typeName, name) ? v : Value();
}

// The forced forms ask the registered tentative function through its dense
// ids, the same road a compiled script call takes, so both forms always agree.
Value asStruct(VirtualMachine& vm, const Args& args) {
    const ArgReader a(args, "core.asStruct", "(Any, String)");
    a.expectCount(2);
    (void)a.string(1);
    return forced(vm.callHostModuleFunctionById(kTryAsStructId.moduleId, kTryAsStructId.fnId, Args(args)));
}

Value asEnum(VirtualMachine& vm, const Args& args) {
    const ArgReader a(args, "core.asEnum", "(Any, String)");
    a.expectCount(2);
    (void)a.string(1);
    return forced(vm.callHostModuleFunctionById(kTryAsEnumId.moduleId, kTryAsEnumId.fnId, Args(args)));
}

}  // namespace BrackwenScript::Script::Stdlib::Core

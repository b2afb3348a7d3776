// The `reflect` registration table and the functions on values: typeOf, is,
// get, set and invoke. The metadata queries live in reflect_metadata.cpp.

#include "script/stdlib/reflect_module.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/stdlib/type_names.h"
#include "script/vm/heap_objects.h"
#include "script/vm/virtual_machine.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::Stdlib {

namespace StdlibVMReflectInternal {

namespace {

// The struct object an argument reaches through its Ref chain, held for the
// rest of the call.
std::shared_ptr<Runtime::StructObject> structArg(const Value& arg, std::string_view function) {
    const Value& target = resolveRef(arg);
    if (!target.is(ValueKind::Struct)) {
        throw std::runtime_error("reflect." + std::string(function) + " requires a struct object");
    }
    if (target.hasNullReference()) {
        throw std::runtime_error("reflect." + std::string(function) + " requires a non-null struct object");
    }
    return target.asStruct();
}

const BytecodeStructField& declaredField(const BytecodeProgram& program, const Runtime::StructObject& object,
                                         const std::string& field) {
    const BytecodeStructField* declaration = findFieldInHierarchy(&program, object.typeName.text(), field);
    if (declaration == nullptr) {
        throw std::runtime_error("unknown field '" + field + "' on struct " + object.typeName);
    }
    return *declaration;
}

}  // namespace

Value reflectTypeOf(VirtualMachine&, const Args& args) {
    ArgReader in(args, "reflect.typeOf", "(Any)");
    in.expectCount(1);
    return Value::fromString(typeNameOf(args[0]));
}

Value reflectIs(VirtualMachine& vm, const Args& args) {
    // String arguments are tested on the value itself: a Ref to a String does
    // not pass (ArgReader::functionName).
    ArgReader in(args, "reflect.is", "(Any, String)");
    in.expectCount(2);
    const std::string& text = in.functionName(1);
    TypeNodePtr type;
    try {
        type = parseTypeText(text);
    } catch (const std::exception& e) {
        throw std::runtime_error("reflect.is invalid type name '" + text + "' (" + e.what() + ")");
    }
    return Value::fromBool(valueMatchesType(currentProgramOf(vm), args[0], *type));
}

Value reflectGet(VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "reflect.get", "(Any, String)");
    in.expectCount(2);
    const std::string& field = in.functionName(1);
    const std::shared_ptr<Runtime::StructObject> object = structArg(args[0], "get");
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    const BytecodeStructField& declaration = declaredField(program, *object, field);
    if (const auto found = object->fields.find(field); found != object->fields.end()) {
        return found->second;
    }
    // Stored before it is returned, so a later get sees the same container.
    Value initial = defaultValueForTypeText(declaration.type);
    Runtime::structFieldsEmplace(object->fields, field, initial);
    return initial;
}

Value reflectSet(VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "reflect.set", "(Any, String, Any)");
    in.expectCount(3);
    const std::string& field = in.functionName(1);
    const std::shared_ptr<Runtime::StructObject> object = structArg(args[0], "set");
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    if (!declaredField(program, *object, field).isMutable) {
        throw std::runtime_error("cannot set let field '" + field + "' on struct " + object->typeName);
    }
    // Stored without conversion or check against the declared type. A Ref is
    // the one exception: it may point into the calling frame, which the
    // struct outlives, so the field gets the value it stands for (a chain
    // too long to follow gives nil), as it would from a field store in a
    // script.
    const Value& stored = resolveRef(args[2]);
    Runtime::structFieldsEmplace(object->fields, field, Value()).first->second =
        stored.is(ValueKind::Ref) && stored.asRef() != nullptr ? Value() : stored;
    return Value();
}

Value reflectInvoke(VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "reflect.invoke", "(String, Array)");
    in.expectCount(2);
    const std::string name = in.functionName(0);
    if (!args[1].is(ValueKind::Array)) {
        in.shapeError();
    }
    if (args[1].hasNullReference()) {
        throw std::runtime_error("reflect.invoke expected non-null args array");
    }
    // One copy, so the call cannot change the script's array of arguments.
    const Runtime::ArrayElements& elements = args[1].asArray()->values();
    const std::vector<Value> callArgs(elements.begin(), elements.end());

    if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
        return vm.callHostModuleFunction(name.substr(0, dot), name.substr(dot + 1), callArgs);
    }

    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    const std::optional<std::size_t> index = program.findFunction(name);
    if (!index || *index >= program.functions.size()) {
        throw std::runtime_error("unknown function '" + name + "'");
    }
    if (callArgs.size() != program.functions[*index].arity) {
        throw std::runtime_error("argument count mismatch calling '" + name + "'");
    }
    if (program.functionSignatures.size() == program.functions.size()) {
        for (const BytecodeParamInfo& param : program.functionSignatures[*index].params) {
            if (param.inout) {
                throw std::runtime_error("reflect.invoke cannot call functions with inout parameters ('" + name + "')");
            }
        }
    }
    try {
        return vm.callFunctionRaw(program, name, callArgs);
    } catch (const VM::UncaughtThrow& thrown) {
        // Thrown on at script level, so the caller's own handlers take it.
        VM::VMInternal::throwHostSignal(vm, thrown.value);
    } catch (const VM::VMError& error) {
        throw std::runtime_error(error.message);
    }
}

}  // namespace StdlibVMReflectInternal

namespace {

using namespace StdlibVMReflectInternal;

constexpr std::array<StdlibFunction, 16> kReflectTable = {
    vmFn("types", 0, reflectTypes),
    vmFn("functions", 0, reflectFunctions),
    vmFn("enums", 0, reflectEnums),
    vmFn("enumCases", 1, reflectEnumCases),
    vmFn("typeOf", 1, reflectTypeOf),
    vmFn("is", 2, reflectIs),
    vmFn("get", 2, reflectGet),
    vmFn("set", 3, reflectSet),
    vmFn("invoke", 2, reflectInvoke),
    vmFn("enumCaseInfo", 2, reflectEnumCaseInfo),
    vmFn("fields", 1, reflectFields),
    vmFn("fieldInfo", 2, reflectFieldInfo),
    vmFn("methods", 1, reflectMethods),
    vmFn("methodInfo", 2, reflectMethodInfo),
    vmFn("functionInfo", 1, reflectFunctionInfo),
    vmFn("metadata", 0, reflectMetadata),
};

static_assert(ModuleTableChecks::countVmAware(kReflectTable) == kReflectTable.size());
static_assert(ModuleTableChecks::namesCoverDenseIds("reflect", kReflectTable));

}  // namespace

bool registerStdlibVM_reflect(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "reflect", kReflectTable); }

}  // namespace BrackwenScript::Script::Stdlib

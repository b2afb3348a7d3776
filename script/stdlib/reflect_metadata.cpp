// The `reflect` metadata queries and the whole-program snapshot.
//
// Sections: records (Dicts with keys inserted once each, in a fixed order);
// walks along struct base chains; the queries; the snapshot.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "script/stdlib/reflect_module.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/type_names.h"
#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_registry.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib::StdlibVMReflectInternal {

namespace {

// ---- Records ----

// A Dict with String keys; a key added twice keeps its first value.
class Record {
public:
    Record() : dict_(Runtime::makeDictObject()) {}
    // The value is moved in only when the key is new, which is how the first value wins. Returning
    // the record lets calls chain, even on a temporary, which lives until the end of the full
    // expression.
    Record& add(std::string key, Value value) {
        auto [entry, inserted] = Runtime::dictFindOrInsert(dict_->map, Runtime::DictKey::fromString(std::move(key)));
        if (inserted) {
            entry->second = std::move(value);
        }
        return *this;
    }
    // Moves the Dict out, so the record must not be used again afterwards: a further add would go
    // through a null pointer.
    Value done() { return Value::fromDict(std::move(dict_)); }

private:
    std::shared_ptr<Runtime::DictObject> dict_;
};

Value str(std::string text) { return Value::fromString(std::move(text)); }

Value stringArray(const std::vector<std::string>& names) {
    std::vector<Value> elements;
    elements.reserve(names.size());
    for (const std::string& name : names) {
        elements.push_back(str(name));
    }
    return makeArrayValue(std::move(elements));
}

// The sort has to come first, because std::unique drops only equal neighbours: {"b", "a", "b"}
// becomes {"a", "b", "b"} and then {"a", "b"}.
void sortUnique(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

Value paramRecord(const BytecodeParamInfo& param) {
    return Record()
        .add("name", str(param.name))
        .add("type", str(param.type))
        .add("inout", Value::fromBool(param.inout))
        .done();
}

// "arg0", "arg1"... of type Any, for functions described without a signature.
Value anyParams(std::uint64_t count) {
    // A count of 2 gives records for "arg0" and "arg1"; a count of 0 gives an empty array rather
    // than nil.
    std::vector<Value> params;
    for (std::uint64_t i = 0; i < count; ++i) {
        params.push_back(paramRecord({.name = "arg" + std::to_string(i), .type = "Any", .inout = false}));
    }
    return makeArrayValue(std::move(params));
}

// False for an empty parameter list, so a function without parameters reports hasInout as false.
bool anyInout(const BytecodeFunctionSignature& signature) {
    return std::any_of(signature.params.begin(), signature.params.end(),
                       [](const BytecodeParamInfo& p) { return p.inout; });
}

Value signatureParams(const BytecodeFunctionSignature& signature) {
    std::vector<Value> params;
    params.reserve(signature.params.size());
    for (const BytecodeParamInfo& param : signature.params) {
        params.push_back(paramRecord(param));
    }
    return makeArrayValue(std::move(params));
}

// The two names decide "inherited": a field found in Animal when the question was about Dog has
// declaredIn "Animal" and inherited true, while one found in Dog itself has inherited false. Both
// views are copied or compared here, so the record keeps no reference to them.
Value fieldRecord(const BytecodeStructField& field, std::string_view declaredIn, std::string_view askedAbout) {
    return Record()
        .add("mutable", Value::fromBool(field.isMutable))
        .add("type", str(field.type))
        .add("declaredIn", str(std::string(declaredIn)))
        .add("inherited", Value::fromBool(declaredIn != askedAbout))
        .add("hasDefault", Value::fromBool(field.hasDefault))
        .done();
}

// Arity is taken from the signature's parameter list, so it always equals the length of "params".
// The inherited flag follows the same rule as for fields: a method that Dog declares again counts
// as Dog's own.
Value methodRecord(const BytecodeStructMethod& method, std::string_view declaredIn, std::string_view askedAbout) {
    return Record()
        .add("name", str(method.name))
        .add("declaredIn", str(std::string(declaredIn)))
        .add("inherited", Value::fromBool(declaredIn != askedAbout))
        .add("returnType", str(method.signature.returnType))
        .add("arity", Value::fromInt(static_cast<std::int64_t>(method.signature.params.size())))
        .add("hasInout", Value::fromBool(anyInout(method.signature)))
        .add("params", signatureParams(method.signature))
        .done();
}

// The index must lie within program.functions, since the branch without signatures reads that
// table unchecked; both callers test it first. Both branches add the same keys in the same order,
// so scripts can read either record alike.
Value scriptFunctionRecord(const BytecodeProgram& program, std::size_t index, const std::string& name) {
    // The signature table describes the functions only when it covers all of
    // them; a shorter one describes none.
    const bool signed_ =
        program.functionSignatures.size() == program.functions.size() && index < program.functionSignatures.size();
    Record record;
    record.add("name", str(name)).add("kind", str("script")).add("module", Value());
    if (signed_) {
        const BytecodeFunctionSignature& signature = program.functionSignatures[index];
        record.add("returnType", str(signature.returnType))
            .add("arity", Value::fromInt(static_cast<std::int64_t>(signature.params.size())))
            .add("hasInout", Value::fromBool(anyInout(signature)))
            .add("params", signatureParams(signature));
    } else {
        // Only the arity is known here, so types are given as Any and the parameters get made-up
        // names. An arity of 2 yields "arg0" and "arg1".
        const std::uint16_t arity = program.functions[index].arity;
        record.add("returnType", str("Any"))
            .add("arity", Value::fromInt(arity))
            .add("hasInout", Value::fromBool(false))
            .add("params", anyParams(arity));
    }
    return record.done();
}

// Host functions carry no signature, so the types are Any and hasInout is false. kAnyArity is a
// marker, not a count: it is passed on under "arity", but "params" stays empty, because looping up
// to it would build a record for each number below it.
Value hostFunctionRecord(const std::string& module, const std::string& function, std::uint64_t arity) {
    const bool anyCount = arity == VM::kAnyArity;
    return Record()
        .add("name", str(module + "." + function))
        .add("kind", str("hostModule"))
        .add("module", str(module))
        .add("returnType", str("Any"))
        .add("arity", Value::fromInt(static_cast<std::int64_t>(arity)))
        .add("hasInout", Value::fromBool(false))
        .add("params", anyParams(anyCount ? 0 : arity))
        .done();
}

// Every case gets the same five keys, so a script can read rawType and rawValue without testing
// hasRawValue first. Kind 1 reads rawInt and kind 2 reads rawString; a case with no raw value, or
// with any other kind, gets "None" and nil.
Value caseRecord(const BytecodeEnumInfo& info, const BytecodeEnumCase& c) {
    Record record;
    record.add("enum", str(info.name)).add("case", str(c.name)).add("hasRawValue", Value::fromBool(c.hasRawValue));
    if (c.hasRawValue && c.rawKind == 1) {
        record.add("rawType", str("Int")).add("rawValue", Value::fromInt(c.rawInt));
    } else if (c.hasRawValue && c.rawKind == 2) {
        record.add("rawType", str("String")).add("rawValue", str(c.rawString));
    } else {
        record.add("rawType", str("None")).add("rawValue", Value());
    }
    return record.done();
}

// ---- Walks along base chains ----

struct FieldMembers {
    using Member = BytecodeStructField;
    // The two selector types let one walk serve fields and methods: Member names the element type
    // and of() picks the list to scan.
    static const std::vector<Member>& of(const BytecodeStructInfo& s) { return s.fields; }
};
struct MethodMembers {
    using Member = BytecodeStructMethod;
    static const std::vector<Member>& of(const BytecodeStructInfo& s) { return s.methods; }
};

// Member names of a struct and its bases, base first, each name once, sorted.
// Iterative, so a long base chain cannot exhaust the native stack; a chain
// ends at a struct already entered or one the program does not declare.
template <class Members>
std::vector<std::string> memberNames(const StructIndex& index, std::string_view structName) {
    // Collected from the struct upwards and then read backwards. For C with base B with base A,
    // the chain is [C, B, A] and members are visited from A to C.
    std::vector<const BytecodeStructInfo*> chain;
    std::unordered_set<std::string_view> entered;
    std::string_view current = structName;
    // The insert fails on a name already entered, which ends a cycle: if A has base B and B has
    // base A, the chain is [A, B] and the walk stops when A comes round again.
    while (entered.insert(current).second) {
        const auto found = index.find(current);
        // An undeclared base is no error; the members found so far still count. An undeclared
        // starting name gives an empty list, so queries that must tell this apart call
        // requireStruct first.
        if (found == index.end()) {
            break;
        }
        chain.push_back(found->second);
        if (!found->second->base) {
            break;
        }
        current = *found->second->base;
    }
    // Holds views of the names inside the program's own tables, which stay in place during the
    // walk; only the names returned are copied.
    std::unordered_set<std::string_view> collected;
    std::vector<std::string> names;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& member : Members::of(**it)) {
            if (collected.insert(member.name).second) {
                names.push_back(member.name);
            }
        }
    }
    // Sorting makes the result independent of the order of declaration and of the walk up the
    // chain.
    std::sort(names.begin(), names.end());
    return names;
}

template <class Members>
struct Declaration {
    // Points into the program's tables and is null when no struct on the chain declares the
    // member, so callers must test it before use.
    const typename Members::Member* member = nullptr;
    std::string_view declaredIn;
};

// The most derived declaration of a member, from the struct asked about up its
// base chain.
template <class Members>
Declaration<Members> findDeclaration(const StructIndex& index, std::string_view structName,
                                     std::string_view memberName) {
    std::unordered_set<std::string_view> visited;
    std::string_view current = structName;
    // Goes from derived to base and returns at the first match, so a redeclared member hides the
    // one in the base. An empty name, a repeated struct or an undeclared base ends the search
    // without a result.
    while (!current.empty() && visited.insert(current).second) {
        const auto found = index.find(current);
        if (found == index.end()) {
            break;
        }
        for (const auto& member : Members::of(*found->second)) {
            if (member.name == memberName) {
                // The view refers either to the caller's structName or to a base name stored in
                // the program, so both must outlive the returned declaration.
                return {&member, current};
            }
        }
        if (!found->second->base) {
            break;
        }
        current = *found->second->base;
    }
    return {};
}

// ---- Shared by the queries and the snapshot ----

std::vector<std::string> typeNames(const BytecodeProgram& program) {
    // Structs and enums share one list, so a name used by both appears once.
    std::vector<std::string> names;
    for (const BytecodeStructInfo& s : program.structs) {
        names.push_back(s.name);
    }
    for (const BytecodeEnumInfo& e : program.enums) {
        names.push_back(e.name);
    }
    sortUnique(names);
    return names;
}

// Merges the program's own functions with the host functions. Any struct method held in the
// function table under a dotted name is listed too, alongside the host names of the same form.
std::vector<std::string> functionNames(VirtualMachine& vm, const BytecodeProgram& program) {
    std::vector<std::string> names;
    for (const BytecodeFunction& f : program.functions) {
        names.push_back(f.name);
    }
    for (std::string& hostName : vm.listHostModuleFunctions()) {
        names.push_back(std::move(hostName));
    }
    sortUnique(names);
    return names;
}

// When two enums share a name the first declared one is returned; null means there is none.
const BytecodeEnumInfo* findEnum(const BytecodeProgram& program, std::string_view name) {
    for (const BytecodeEnumInfo& e : program.enums) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// Turns a missing enum into a script-facing error, so callers get a reference they need not test.
const BytecodeEnumInfo& requireEnum(const BytecodeProgram& program, const std::string& name) {
    const BytecodeEnumInfo* info = findEnum(program, name);
    if (info == nullptr) {
        throw std::runtime_error("unknown enum type '" + name + "'");
    }
    return *info;
}

std::vector<std::string> caseNames(const BytecodeEnumInfo& info) {
    std::vector<std::string> names;
    for (const BytecodeEnumCase& c : info.cases) {
        names.push_back(c.name);
    }
    std::sort(names.begin(), names.end());  // a name declared twice stays twice
    return names;
}

// Separates an unknown struct from a known one without members: the former throws here, the latter
// gives an empty list.
void requireStruct(const StructIndex& index, const std::string& name) {
    if (!index.contains(name)) {
        throw std::runtime_error("unknown struct type '" + name + "'");
    }
}

// Module and function of a host function's name: split at the first ".".
std::pair<std::string, std::string> splitHostName(const std::string& name, std::size_t dot) {
    // The dot itself belongs to neither part. With "a.b.c" and dot at 1 the result is "a" and
    // "b.c", so further dots stay in the function name.
    return {name.substr(0, dot), name.substr(dot + 1)};
}

template <class Members>
Value memberNamesQuery(VirtualMachine& vm, const Args& args, std::string_view qualifiedName) {
    // The count is checked before argument 0 is read. The index is built anew for each query and
    // used only within it, so nothing has to be kept in step with the current program.
    ArgReader in(args, qualifiedName, "(String)");
    in.expectCount(1);
    const std::string& structName = in.functionName(0);
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    const StructIndex index = buildStructIndex(program);
    requireStruct(index, structName);
    return stringArray(memberNames<Members>(index, structName));
}

}  // namespace

// ---- The queries ----

Value reflectTypes(VirtualMachine& vm, const Args&) {
    return stringArray(typeNames(requireCurrentProgram(vm, kReflection)));
}

Value reflectFunctions(VirtualMachine& vm, const Args&) {
    return stringArray(functionNames(vm, requireCurrentProgram(vm, kReflection)));
}

Value reflectEnums(VirtualMachine& vm, const Args&) {
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    // The same enum names also appear in the result of reflectTypes, mixed there with the structs.
    std::vector<std::string> names;
    for (const BytecodeEnumInfo& e : program.enums) {
        names.push_back(e.name);
    }
    sortUnique(names);
    return stringArray(names);
}

Value reflectEnumCases(VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "reflect.enumCases", "(String)");
    in.expectCount(1);
    const std::string& enumName = in.functionName(0);
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    // An unknown enum throws, while a known enum without cases gives an empty array.
    return stringArray(caseNames(requireEnum(program, enumName)));
}

Value reflectEnumCaseInfo(VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "reflect.enumCaseInfo", "(String, String)");
    in.expectCount(2);
    const std::string& enumName = in.functionName(0);
    const std::string& caseName = in.functionName(1);
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    const BytecodeEnumInfo& info = requireEnum(program, enumName);
    // The first case of that name wins when it is declared twice, which agrees with the snapshot,
    // where Record keeps the first value added.
    for (const BytecodeEnumCase& c : info.cases) {
        if (c.name == caseName) {
            return caseRecord(info, c);
        }
    }
    throw std::runtime_error("unknown case '" + caseName + "' on enum " + enumName);
}

Value reflectFields(VirtualMachine& vm, const Args& args) {
    return memberNamesQuery<FieldMembers>(vm, args, "reflect.fields");
}

Value reflectMethods(VirtualMachine& vm, const Args& args) {
    return memberNamesQuery<MethodMembers>(vm, args, "reflect.methods");
}

Value reflectFieldInfo(VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "reflect.fieldInfo", "(String, String)");
    in.expectCount(2);
    const std::string& structName = in.functionName(0);
    const std::string& fieldName = in.functionName(1);
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    const StructIndex index = buildStructIndex(program);
    requireStruct(index, structName);
    // Inherited fields are found as well. requireStruct has already passed, so a null member here
    // means that the field is missing from the whole chain, not that the struct is unknown.
    const auto found = findDeclaration<FieldMembers>(index, structName, fieldName);
    if (found.member == nullptr) {
        throw std::runtime_error("unknown field '" + fieldName + "' on struct " + structName);
    }
    return fieldRecord(*found.member, found.declaredIn, structName);
}

Value reflectMethodInfo(VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "reflect.methodInfo", "(String, String)");
    in.expectCount(2);
    const std::string& structName = in.functionName(0);
    const std::string& methodName = in.functionName(1);
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    const StructIndex index = buildStructIndex(program);
    requireStruct(index, structName);
    // The nearest declaration answers: if both Dog and its base Animal declare "speak", asking
    // about Dog describes Dog's version, with inherited false.
    const auto found = findDeclaration<MethodMembers>(index, structName, methodName);
    if (found.member == nullptr) {
        throw std::runtime_error("unknown method '" + methodName + "' on struct " + structName);
    }
    return methodRecord(*found.member, found.declaredIn, structName);
}

Value reflectFunctionInfo(VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "reflect.functionInfo", "(String)");
    in.expectCount(1);
    const std::string& name = in.functionName(0);
    // A dotted name is a host function only, even when the program's function
    // table holds a struct method of that name.
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
        const auto [module, function] = splitHostName(name, dot);
        // This path returns or throws before the current program is asked for, so host functions
        // are described without it.
        const std::optional<std::uint64_t> arity = vm.hostFunctionArity(module, function);
        if (!arity) {
            throw std::runtime_error("unknown function '" + name + "'");
        }
        return hostFunctionRecord(module, function, *arity);
    }
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    const std::optional<std::size_t> index = program.findFunction(name);
    // The range check protects scriptFunctionRecord, which indexes the function table directly.
    if (!index || *index >= program.functions.size()) {
        throw std::runtime_error("unknown function '" + name + "'");
    }
    return scriptFunctionRecord(program, *index, name);
}

// ---- The snapshot ----

namespace {

// Uses the same walks as the single queries, so each entry equals what reflectFieldInfo or
// reflectMethodInfo gives for that name. The lists and the info Dicts include inherited members,
// each described by its most derived declaration.
Value structDescription(const StructIndex& index, const BytecodeStructInfo& info) {
    const std::vector<std::string> fields = memberNames<FieldMembers>(index, info.name);
    const std::vector<std::string> methods = memberNames<MethodMembers>(index, info.name);
    Record fieldInfo;
    for (const std::string& field : fields) {
        const auto found = findDeclaration<FieldMembers>(index, info.name, field);
        if (found.member != nullptr) {
            fieldInfo.add(field, fieldRecord(*found.member, found.declaredIn, info.name));
        }
    }
    Record methodInfo;
    for (const std::string& method : methods) {
        const auto found = findDeclaration<MethodMembers>(index, info.name, method);
        if (found.member != nullptr) {
            methodInfo.add(method, methodRecord(*found.member, found.declaredIn, info.name));
        }
    }
    // The base is reported as written, even when the program does not declare it, and is nil for a
    // struct without one.
    return Record()
        .add("base", info.base ? str(*info.base) : Value())
        .add("fields", stringArray(fields))
        .add("methods", stringArray(methods))
        .add("fieldInfo", fieldInfo.done())
        .add("methodInfo", methodInfo.done())
        .done();
}

// For a case name declared twice, "cases" lists it twice while "caseInfo" has one entry, for the
// first declaration. Lengths of the two may therefore differ.
Value enumDescription(const BytecodeEnumInfo& info) {
    Record caseInfo;
    for (const BytecodeEnumCase& c : info.cases) {
        caseInfo.add(c.name, caseRecord(info, c));
    }
    return Record().add("cases", stringArray(caseNames(info))).add("caseInfo", caseInfo.done()).done();
}

}  // namespace

Value reflectMetadata(VirtualMachine& vm, const Args&) {
    const BytecodeProgram& program = requireCurrentProgram(vm, kReflection);
    // Kept in a variable because it is used twice: for the "functions" list and, at the end, to
    // drive "functionsInfo".
    const std::vector<std::string> functions = functionNames(vm, program);
    Record snapshot;
    snapshot.add("types", stringArray(typeNames(program))).add("functions", stringArray(functions));

    const StructIndex index = buildStructIndex(program);
    std::vector<std::string> structNames;
    for (const BytecodeStructInfo& s : program.structs) {
        structNames.push_back(s.name);
    }
    // Repeated names are not removed here; a second one is described again, but Record drops the
    // result, so each struct name has one entry.
    std::sort(structNames.begin(), structNames.end());
    Record structs;
    for (const std::string& name : structNames) {
        structs.add(name, structDescription(index, *index.at(name)));
    }
    snapshot.add("structs", structs.done());

    std::vector<std::string> enumNames;
    for (const BytecodeEnumInfo& e : program.enums) {
        enumNames.push_back(e.name);
    }
    std::sort(enumNames.begin(), enumNames.end());
    Record enums;
    for (const std::string& name : enumNames) {
        // The names come from this same enum table, so findEnum cannot return null. For a repeated
        // name it gives the first declaration each time.
        enums.add(name, enumDescription(*findEnum(program, name)));
    }
    snapshot.add("enums", enums.done());

    Record functionsInfo;
    // Follows the rules of reflectFunctionInfo, except that a name which cannot be resolved is
    // skipped instead of throwing, so one such name does not lose the whole snapshot.
    for (const std::string& name : functions) {
        if (const std::size_t dot = name.find('.'); dot != std::string::npos) {
            const auto [module, function] = splitHostName(name, dot);
            // A dotted name is looked up among the host functions only. A struct method listed as
            // "Dog.speak" with no host function of that name is thus in "functions" but has no
            // entry in "functionsInfo".
            if (const auto arity = vm.hostFunctionArity(module, function)) {
                functionsInfo.add(name, hostFunctionRecord(module, function, *arity));
            }
        } else if (const auto found = program.findFunction(name); found && *found < program.functions.size()) {
            functionsInfo.add(name, scriptFunctionRecord(program, *found, name));
        }
    }
    snapshot.add("functionsInfo", functionsInfo.done());
    return snapshot.done();
}

}  // namespace BrackwenScript::Script::Stdlib::StdlibVMReflectInternal

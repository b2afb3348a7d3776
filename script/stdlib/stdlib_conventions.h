#pragma once
// What every standard-library function shares: reading and checking its
// arguments (one message format for every module), and calling a script
// function given by name on the machine that called it.
//
// Message formats:
//   shape   "<module>.<function> expected (<Type>, <Type>)"  - count or kind wrong
//   domain  "<module>.<function> <condition in words>"        - after the shape passed
// Functions check the whole shape before they test any domain condition and
// before they change anything.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/heap_objects.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script {
struct BytecodeProgram;
}
namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

using Runtime::Value;
using Runtime::ValueKind;

// The value a Ref chain ends at (at most 16 links, stopping at a null link);
// any other value is itself.
const Value& resolveRef(const Value& v) noexcept;

// True for a value of the kind whose reference is not empty: a moved-from
// container does not count as a container.
bool isLive(const Value& v, ValueKind kind) noexcept;

// The argument list of one call, with the function's qualified name and its
// parameter text ("(Array, Int)") for the shape error. Every accessor that
// finds the wrong kind throws the shape error; typed accessors resolve
// references first.
class ArgReader {
public:
    ArgReader(const std::vector<Value>& args, std::string_view qualifiedName, std::string_view params) noexcept
        : args_(args), name_(qualifiedName), params_(params) {}

    std::size_t size() const noexcept { return args_.size(); }
    void expectCount(std::size_t count) const;

    // Resolved argument of any kind.
    const Value& any(std::size_t i) const noexcept { return resolveRef(args_[i]); }
    std::int64_t integer(std::size_t i) const;
    const std::string& string(std::size_t i) const;
    // A String value itself: a reference to a String is refused (the name of a
    // script function is always passed directly).
    const std::string& functionName(std::size_t i) const;
    const std::shared_ptr<Runtime::ArrayObject>& array(std::size_t i) const;
    const std::shared_ptr<Runtime::DictObject>& dict(std::size_t i) const;
    const std::shared_ptr<Runtime::SetObject>& set(std::size_t i) const;
    const std::shared_ptr<Runtime::QueueObject>& queue(std::size_t i) const;
    // The argument is (after resolving) an Array, with or without a reference;
    // callers that report an empty reference in their own words use this.
    bool isArrayKind(std::size_t i) const noexcept { return any(i).is(ValueKind::Array); }

    [[noreturn]] void shapeError() const;
    // "<qualified name> <condition>".
    [[noreturn]] void domainError(std::string_view condition) const;
    std::string_view qualifiedName() const noexcept { return name_; }

private:
    const Value& expectKind(std::size_t i, ValueKind kind) const;

    const std::vector<Value>& args_;
    std::string_view name_;
    std::string_view params_;
};

// "<qualifiedName> <condition>" as std::runtime_error.
[[noreturn]] void throwDomainError(std::string_view qualifiedName, std::string_view condition);

// The machine's current program, or "<qualifiedName> unavailable (no loaded
// program)".
const BytecodeProgram& requireCurrentProgram(VM::VirtualMachine& vm, std::string_view qualifiedName);
// The machine's current program, or null.
const BytecodeProgram* currentProgramOf(VM::VirtualMachine& vm) noexcept;

// Calls the named script function in a nested execution and returns its Bool
// result; anything else (after resolving references) is "<qualifiedName>
// predicate must return Bool". What the script raises passes through.
bool callScriptPredicate(VM::VirtualMachine& vm, const BytecodeProgram& program, const std::string& function,
                         const std::vector<Value>& args, std::string_view qualifiedName);

// A new Array value holding the given elements; those of a vector from the
// C library's allocator are moved over into the array's own storage.
Value makeArrayValue(Runtime::ArrayElements elements);
Value makeArrayValue(std::vector<Value>&& elements);

// A script function applied to the elements of one array (the functions that
// take an Array and a function name). It holds the array for the whole call:
// the script may drop every other reference to it meanwhile.
struct ArrayScriptCall {
    VM::VirtualMachine& vm;
    const BytecodeProgram& program;
    const std::string& function;
    std::shared_ptr<Runtime::ArrayObject> array;
    std::string_view name;

    // The function's Bool answer for one element, or for a pair (an ordering).
    bool test(const Value& element) const;
    bool less(const Value& a, const Value& b) const;
    // Any result, resolved and copied while the value it leads to still lives.
    Value compute(const Value& element) const;

    // Index of the first element the function accepts, or nil. The length and
    // the element are read afresh before every call, so the walk follows what
    // the function does to the array.
    Value findIndexWhere() const;
    // The first accepted element of a snapshot taken at the start, or nil.
    Value findWhere() const;
    // A stable sort of a copy of the elements by the function's ordering; the
    // array itself is untouched, so a failed sort loses nothing.
    Runtime::ArrayElements sortedWhere() const;
};

}  // namespace BrackwenScript::Script::Stdlib

/*
 * Carries a library call from its raw argument list to a result. Arguments are resolved through
 * references and checked for kind, and a mismatch throws a message built from the function's name
 * and parameter text. Functions that call back into the script fetch the current program, run the
 * named function on the machine and resolve what it returns. The array helpers build searching and
 * sorting on that one callback path, so an exception from the script or from a non-Bool answer
 * leaves them unchanged.
 */
#include "script/stdlib/stdlib_conventions.h"

#include <iterator>
#include <stdexcept>

#include "script/stdlib/sort_values.h"
#include "script/vm/bytecode_program.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib {

const Value& resolveRef(const Value& v) noexcept { return *Runtime::derefValue(&v); }

bool isLive(const Value& v, ValueKind kind) noexcept { return v.is(kind) && !v.hasNullReference(); }

void ArgReader::expectCount(std::size_t count) const {
    if (args_.size() != count) {
        shapeError();
    }
}

// Indexes the list without a bounds check, so expectCount or a size test has to come first. The
// returned reference leads into the argument or the value it refers to, and is good only while
// that value lives.
const Value& ArgReader::expectKind(std::size_t i, ValueKind kind) const {
    const Value& v = any(i);
    if (!isLive(v, kind)) {
        shapeError();
    }
    return v;
}

std::int64_t ArgReader::integer(std::size_t i) const { return expectKind(i, ValueKind::Int).asInt(); }

const std::string& ArgReader::string(std::size_t i) const { return expectKind(i, ValueKind::String).asString(); }

const std::string& ArgReader::functionName(std::size_t i) const {
    // Reads the raw argument instead of going through any(), which would resolve a reference and
    // so accept it.
    const Value& v = args_[i];
    if (!isLive(v, ValueKind::String)) {
        shapeError();
    }
    return v.asString();
}

const std::shared_ptr<Runtime::ArrayObject>& ArgReader::array(std::size_t i) const {
    return expectKind(i, ValueKind::Array).asArray();
}

const std::shared_ptr<Runtime::DictObject>& ArgReader::dict(std::size_t i) const {
    return expectKind(i, ValueKind::Dict).asDict();
}

const std::shared_ptr<Runtime::SetObject>& ArgReader::set(std::size_t i) const {
    return expectKind(i, ValueKind::Set).asSet();
}

const std::shared_ptr<Runtime::QueueObject>& ArgReader::queue(std::size_t i) const {
    return expectKind(i, ValueKind::Queue).asQueue();
}

void ArgReader::shapeError() const {
    std::string message;
    // The 10 is the length of " expected ". For "sqlite.open" and "(String)" that reserves 11 + 10
    // + 8 = 29 characters, exactly the finished message.
    message.reserve(name_.size() + 10 + params_.size());
    message.append(name_).append(" expected ").append(params_);
    throw std::runtime_error(message);
}

void ArgReader::domainError(std::string_view condition) const { throwDomainError(name_, condition); }

void throwDomainError(std::string_view qualifiedName, std::string_view condition) {
    std::string message(qualifiedName);
    message.append(" ").append(condition);
    throw std::runtime_error(message);
}

const BytecodeProgram* currentProgramOf(VM::VirtualMachine& vm) noexcept { return vm.currentProgram; }

const BytecodeProgram& requireCurrentProgram(VM::VirtualMachine& vm, std::string_view qualifiedName) {
    const BytecodeProgram* program = currentProgramOf(vm);
    if (program == nullptr) {
        throwDomainError(qualifiedName, "unavailable (no loaded program)");
    }
    return *program;
}

bool callScriptPredicate(VM::VirtualMachine& vm, const BytecodeProgram& program, const std::string& function,
                         const std::vector<Value>& args, std::string_view qualifiedName) {
    // Held in a local because the resolved reference below may point into it or into something it
    // keeps alive.
    const Value result = vm.callFunction(program, function, args);
    const Value& resolved = resolveRef(result);
    if (!resolved.is(ValueKind::Bool)) {
        throwDomainError(qualifiedName, "predicate must return Bool");
    }
    return resolved.asBool();
}

Value makeArrayValue(Runtime::ArrayElements elements) {
    auto array = Runtime::makeArrayObject();
    array->values() = std::move(elements);
    return Value::fromArray(std::move(array));
}

Value makeArrayValue(std::vector<Value>&& elements) {
    // The two containers are different types, so the storage cannot be handed over whole; the
    // elements are moved one at a time.
    return makeArrayValue(
        Runtime::ArrayElements(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())));
}

bool ArrayScriptCall::test(const Value& element) const {
    return callScriptPredicate(vm, program, function, std::vector<Value>{element}, name);
}

bool ArrayScriptCall::less(const Value& a, const Value& b) const {
    return callScriptPredicate(vm, program, function, std::vector<Value>{a, b}, name);
}

Value ArrayScriptCall::compute(const Value& element) const {
    const Value result = vm.callFunction(program, function, std::vector<Value>{element});
    return resolveRef(result);
}

Value ArrayScriptCall::findIndexWhere() const {
    for (std::size_t i = 0; i < array->size(); ++i) {
        // A copy, not a reference: the function may shrink or regrow the array while it runs. If
        // the first call on three elements removes the last one, index 1 is still tested and the
        // loop then ends.
        const Value element = array->values()[i];
        if (test(element)) {
            return Value::fromInt(static_cast<std::int64_t>(i));
        }
    }
    return {};
}

Value ArrayScriptCall::findWhere() const {
    // The copy fixes which elements are visited, so ones the function adds, removes or replaces
    // meanwhile do not affect the walk or the returned element.
    const Runtime::ArrayElements snapshot = array->values();
    for (const Value& element : snapshot) {
        if (test(element)) {
            return element;
        }
    }
    return {};
}

Runtime::ArrayElements ArrayScriptCall::sortedWhere() const {
    // The copy is made before the first comparison, so changes the ordering function makes to the
    // array do not reach the sort. Its exceptions pass straight out and the half-merged copy is
    // discarded.
    return stableSortedCopy(array->values(), [&](const Value& a, const Value& b) { return less(a, b); });
}

}  // namespace BrackwenScript::Script::Stdlib

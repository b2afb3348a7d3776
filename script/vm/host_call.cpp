#include "script/vm/host_call.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "script/vm/bytecode_program.h"
#include "script/vm/container_calls.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/in_place_calls.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using Runtime::ValueKind;

namespace {

// Empties the call's argument vector however the call ends, so that the
// pool holds no argument's share past its call.
class ArgumentsGuard {
public:
    explicit ArgumentsGuard(std::vector<Value>& args) noexcept : args_(args) {}
    ~ArgumentsGuard() { args_.clear(); }
    ArgumentsGuard(const ArgumentsGuard&) = delete;
    ArgumentsGuard& operator=(const ArgumentsGuard&) = delete;

private:
    std::vector<Value>& args_;
};

class DepthGuard {
public:
    explicit DepthGuard(std::uint64_t& depth) noexcept : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    std::uint64_t& depth_;
};

// How a failure inside the host function is worded for each instruction.
// Texts are built only on failure, so a successful call allocates nothing here.
struct ByNameWording {
    const std::string& module;
    const std::string& function;
    std::string prefix() const { return "CallHostModule '" + module + "." + function + "'"; }
    std::string vmError(const std::string& message) const { return prefix() + " failed: " + message; }
    std::string stdException(const char* what) const { return prefix() + ": " + what; }
    std::string unknown() const { return prefix() + " failed"; }
};

void requireStackValues(const ValueStack& valueStack, std::uint32_t argCount, std::uint64_t opcodeIp) {
    if (valueStack.size() < argCount) {
        throwVMError("call stack underflow (not enough args)", opcodeIp);
    }
}

// The host function's result, made in place. What it throws leaves as a
// VMError worded for the instruction, except a script throw, which is left
// in thrown (the result then Nil).
template <class Wording>
Value callReworded(VirtualMachine& vm, const HostCallTarget& function, const std::vector<Value>& args,
                   std::uint64_t opcodeIp, const Wording& wording, std::optional<Value>& thrown) {
    try {
        return function(vm, args);
    } catch (VMInternal::HostThrowSignal& signal) {
        thrown = std::move(signal.value);
        return {};
    } catch (const VMError& e) {
        throw VMError{wording.vmError(e.message), opcodeIp, {}};
    } catch (const std::exception& e) {
        throw VMError{wording.stdException(e.what()), opcodeIp, {}};
    } catch (...) {
        // Also an UncaughtThrow or VMPaused of a nested execution that the host
        // function let pass: neither may leave this execution as such.
        throw VMError{wording.unknown(), opcodeIp, {}};
    }
}

template <class Wording>
HostCallOutcome runHostCall(VirtualMachine& vm, HostRegistry& registry, ValueStack& valueStack,
                            const HostCallTarget& function, std::uint32_t argCount, std::uint64_t opcodeIp,
                            const Wording& wording) {
    std::uint64_t& depth = registry.callDepth();
    // The pool never moves a depth's vector, so this reference (and the one
    // the host function receives) survives deeper calls that grow the pool.
    std::vector<Value>& args = registry.argumentsAt(depth);
    const DepthGuard guard(depth);
    const ArgumentsGuard emptied(args);
    Runtime::Value* const first = valueStack.end() - argCount;
    // The arguments leave the stack here, so they move: a String or container
    // argument costs no reference-count traffic on the way in. They are moved
    // into place rather than into Nils made first (the pool keeps its
    // capacity, so this allocates only when a call has more arguments than
    // any before it at this depth). A moved-from value owns nothing, which is
    // all the slots above the top must hold, so the top simply drops.
    for (std::size_t i = 0; i < argCount; ++i) {
        args.emplace_back(std::move(first[i]));
    }
    valueStack.setTop(first);

    HostCallOutcome outcome;
    Value result = callReworded(vm, function, args, opcodeIp, wording, outcome.thrown);
    if (outcome.thrown) {
        return outcome;
    }
    // valueStack is the machine's member, which a nested execution moves aside
    // and back, so it is the outer stack again here. The result takes the
    // first argument's slot, which is free whenever there was an argument.
    Runtime::Value* const top = valueStack.end();
    if (top == valueStack.limit()) {
        valueStack.push_back(std::move(result));
    } else {
        InterpDetail::moveInto(*top, result);
        valueStack.setTop(top + 1);
    }
    return {};
}

// The library's dictRemove of a Dict held directly (no Ref) by a key with an
// in-place view (Nil, Bool, Int, String with its text), on the stack: the
// entry's value, or Nil for a key the dictionary lacks, takes the first
// argument's slot. The table's own removal runs, as the library's does, so
// the entries left and their order are the same; the call cannot fail here.
// False, nothing touched, for every other case, which the host call takes.
bool removeEntryInPlace(ValueStack& valueStack) noexcept {
    Value* const args = valueStack.end() - 2;
    if (!ContainerCallDetail::liveDirect(args[0], InterpDetail::kDictKind)) return false;
    Runtime::DictMap& map = InterpDetail::objectOf<Runtime::DictObject>(args[0])->map;
    Value removed;
    if (InterpDetail::kindOf(args[1]) == InterpDetail::kIntKind) {
        // An Int key is removed as an Int: no view of every kind is made,
        // and the Int index answers without one.
        map.eraseIntInto(InterpDetail::intOf(args[1]), removed);
    } else {
        // Out of line: the inline key reads of the run loop's container
        // calls, made here as well, were no longer inlined into the text
        // appends this file is compiled with.
        const std::optional<Runtime::ScalarKeyView> key = Runtime::ScalarKeyView::of(args[1]);
        if (!key) return false;
        map.eraseInto(*key, removed);
    }
    InterpDetail::releaseSlot(args[1]);
    InterpDetail::releaseSlot(args[0]);
    InterpDetail::moveInto(args[0], removed);
    valueStack.setTop(args + 1);
    return true;
}

// Drops the share a container argument holds, in line where it is not the
// last (the script's variable still holds the container, the usual case).
// The slot is left owning nothing, for the result to be written over it.
[[gnu::always_inline]] inline void dropArgumentShare(Value& argument) noexcept {
    if (!InterpDetail::dropShareInLine(argument)) Value::dropShare(InterpDetail::payloadOf(argument));
}

// The library's arrayPop of a live Array held directly with an element: the
// last element moves into the argument's slot. The library reads the
// elements as Values (packed Bools are unpacked first), and so does this.
// An empty array (the library's answer is Nil) takes the host call.
bool popElementInPlace(Value& argument) noexcept {
    if (!ContainerCallDetail::liveDirect(argument, InterpDetail::kArrayKind)) return false;
    Runtime::ArrayElements& elements = InterpDetail::arrayOf(argument)->values();
    if (elements.empty()) return false;
    // Out of the array before its share goes: the argument may hold the last.
    // The element's words are copied raw into a record whose destructor
    // never runs: its share moves through it without a count change.
    alignas(Value) unsigned char popped[sizeof(Value)];
    std::memcpy(popped, &elements.back(), sizeof(Value));
    InterpDetail::setNil(elements.back());
    elements.pop_back();
    dropArgumentShare(argument);
    std::memcpy(static_cast<void*>(&argument), popped, sizeof(Value));
    return true;
}

// The count of a live container of kind held directly, as the library's
// arrayCount (which reads an array's elements as Values too), dictCount and
// setCount give it, in the argument's slot.
template <std::uint8_t kKind>
bool countInPlace(Value& argument) noexcept {
    if (!ContainerCallDetail::liveDirect(argument, kKind)) return false;
    std::size_t count = 0;
    if constexpr (kKind == InterpDetail::kArrayKind) {
        count = InterpDetail::arrayOf(argument)->values().size();
    } else if constexpr (kKind == InterpDetail::kDictKind) {
        count = InterpDetail::objectOf<Runtime::DictObject>(argument)->map.size();
    } else {
        count = InterpDetail::objectOf<Runtime::SetObject>(argument)->set.size();
    }
    dropArgumentShare(argument);
    InterpDetail::setInt(argument, static_cast<std::int64_t>(count));
    return true;
}

// The cases out of line, so that the dispatch below saves no register and
// reaches each with a jump. An array a local holds is counted or popped by
// the run loop's own forms (CountOfLocal, PopOfLocal); these take the rest.
[[gnu::noinline]] bool countArray(Value& argument) noexcept { return countInPlace<InterpDetail::kArrayKind>(argument); }
[[gnu::noinline]] bool popArray(Value& argument) noexcept { return popElementInPlace(argument); }
[[gnu::noinline]] bool countDict(Value& argument) noexcept { return countInPlace<InterpDetail::kDictKind>(argument); }
[[gnu::noinline]] bool countSet(Value& argument) noexcept { return countInPlace<InterpDetail::kSetKind>(argument); }
[[gnu::noinline]] bool removeEntry(ValueStack& valueStack) noexcept { return removeEntryInPlace(valueStack); }

// math.abs of an Int other than the least, whose absolute value the library
// reports as an overflow.
bool absInPlace(Value& x) noexcept {
    if (InterpDetail::kindOf(x) != InterpDetail::kIntKind) return false;
    const std::int64_t a = InterpDetail::intOf(x);
    if (a == std::numeric_limits<std::int64_t>::min()) return false;
    InterpDetail::setInt(x, a < 0 ? -a : a);
    return true;
}

// math.min or math.max of two Ints (the library takes no other kind), the
// first kept on a tie as the library keeps it.
template <bool kMaximum>
bool pickInPlace(ValueStack& valueStack) noexcept {
    Value* const args = valueStack.end() - 2;
    if (InterpDetail::kindOf(args[0]) != InterpDetail::kIntKind ||
        InterpDetail::kindOf(args[1]) != InterpDetail::kIntKind) {
        return false;
    }
    const std::int64_t a = InterpDetail::intOf(args[0]);
    const std::int64_t b = InterpDetail::intOf(args[1]);
    InterpDetail::setInt(args[0], (kMaximum ? b > a : b < a) ? b : a);
    valueStack.setTop(args + 1);
    return true;
}

const std::shared_ptr<std::string>* stringConstant(const BytecodeProgram& program, std::uint32_t index) {
    if (index >= program.constants.size()) {
        return nullptr;
    }
    const Value& c = program.constants[index];
    if (!c.is(ValueKind::String) || c.hasNullReference()) {
        return nullptr;
    }
    return &c.asSharedString();
}

}  // namespace

bool runLibraryCallInPlace(const HostRegistry& registry, std::uint32_t moduleId, std::uint32_t fnId,
                           std::uint32_t argCount, ValueStack& valueStack) noexcept {
    // A case implies the library's function, bound with the case's arity, so
    // only the instruction's own count is compared. The stack holds argCount
    // values: only the plain body calls this, on code whose proof covers
    // every instruction's operands (code_proof.h).
    assert(valueStack.end() - valueStack.begin() >= static_cast<std::ptrdiff_t>(argCount));
    Value* const top = valueStack.end();
    const InPlaceCall call = registry.inPlaceCall(moduleId, fnId);
    // A stack's two, the commonest, ahead of the table of jumps.
    if (call == InPlaceCall::ArrayCount) return argCount == 1 && countArray(top[-1]);
    if (call == InPlaceCall::ArrayPop) return argCount == 1 && popArray(top[-1]);
    switch (call) {
        case InPlaceCall::ArrayCount:
        case InPlaceCall::ArrayPop:
            return false;
        case InPlaceCall::DictRemove:
            return argCount == 2 && removeEntry(valueStack);
        case InPlaceCall::DictCount:
            return argCount == 1 && countDict(top[-1]);
        case InPlaceCall::SetCount:
            return argCount == 1 && countSet(top[-1]);
        case InPlaceCall::Abs:
            return argCount == 1 && absInPlace(top[-1]);
        case InPlaceCall::Min:
            return argCount == 2 && pickInPlace<false>(valueStack);
        case InPlaceCall::Max:
            return argCount == 2 && pickInPlace<true>(valueStack);
        case InPlaceCall::ArrayPush:  // the container calls' own (container_calls.h)
            return false;
        case InPlaceCall::None:
            return false;
    }
    return false;
}

bool libraryCallMayRunInPlace(const HostRegistry& registry, std::uint32_t moduleId, std::uint32_t fnId,
                              std::uint32_t argCount) noexcept {
    const InPlaceCall call = registry.inPlaceCall(moduleId, fnId);
    if (call == InPlaceCall::None || call == InPlaceCall::ArrayPush) return false;
    return kInPlaceCallRows[static_cast<std::size_t>(call) - 1].arity == argCount;
}

HostCallOutcome executeCallHostModule(VirtualMachine& vm, HostRegistry& registry, const BytecodeProgram& program,
                                      ValueStack& valueStack, std::uint32_t moduleConst, std::uint32_t functionConst,
                                      std::uint32_t argCount, std::uint64_t opcodeIp) {
    const auto* moduleText = stringConstant(program, moduleConst);
    if (moduleText == nullptr) {
        throwVMError("CallHostModule: invalid module name const index", opcodeIp);
    }
    const auto* functionText = stringConstant(program, functionConst);
    if (functionText == nullptr) {
        throwVMError("CallHostModule: invalid function name const index", opcodeIp);
    }
    // Held for the whole call so the names in a failure message stay valid
    // whatever the host function does.
    const std::shared_ptr<std::string> module = *moduleText;
    const std::shared_ptr<std::string> function = *functionText;

    const HostRegistry::FunctionMap* functions = registry.findModule(*module);
    if (functions == nullptr) {
        throwVMError("CallHostModule: unknown module '" + *module + "'", opcodeIp);
    }
    const HostRegistryEntry* entry = HostRegistry::findFunction(*functions, *function);
    if (entry == nullptr) {
        throwVMError("CallHostModule: unknown function '" + *module + "." + *function + "'", opcodeIp);
    }
    if (!hostArityAccepts(entry->arity, argCount)) {
        throwVMError("CallHostModule: arity mismatch '" + *module + "." + *function + "' (expected " +
                         std::to_string(entry->arity) + ", got " + std::to_string(argCount) + ")",
                     opcodeIp);
    }
    requireStackValues(valueStack, argCount, opcodeIp);
    return runHostCall(vm, registry, valueStack, entry->target(), argCount, opcodeIp,
                       ByNameWording{*module, *function});
}

HostCallOutcome executeCallHostModuleId(VirtualMachine& vm, HostRegistry& registry, ValueStack& valueStack,
                                        std::uint32_t moduleId, std::uint32_t fnId, std::uint32_t argCount,
                                        std::uint64_t opcodeIp) {
    const HostFunctionEntry* slot = registry.boundSlot(moduleId, fnId);
    if (slot == nullptr) {
        throwVMError(
            "unknown host module id call: moduleId=" + std::to_string(moduleId) + ", fnId=" + std::to_string(fnId),
            opcodeIp);
    }
    if (!hostArityAccepts(slot->arity, argCount)) {
        throwVMError("host module id call argument count mismatch: moduleId=" + std::to_string(moduleId) +
                         ", fnId=" + std::to_string(fnId) + " (expected " + std::to_string(slot->arity) + ", got " +
                         std::to_string(argCount) + ")",
                     opcodeIp);
    }
    requireStackValues(valueStack, argCount, opcodeIp);
    return runHostCall(vm, registry, valueStack, slot->target(), argCount, opcodeIp, ByIdWording{moduleId, fnId});
}

}  // namespace BrackwenScript::Script::VM

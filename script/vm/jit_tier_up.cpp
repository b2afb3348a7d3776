// The JIT step of the Call instruction: call counting, the compile request on
// a function's first call, and the fast path into native code.
//
// The run loop writes its state back before coming here and reloads the
// stack afterwards. Failures of compiled code arrive as the table's pending
// failure record (see jit_interface.h) and are raised here as the
// interpreter would have raised them, with the compiled functions' frames in
// the call stack where the interpreter would have had its own.

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "script/vm/heap_objects.h"
#include "script/vm/interp_refs.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/opcode.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using namespace InterpDetail;

namespace {

// Takes the record out of the table, leaving it clear for the next call.
JitPendingFailure takeFailure(JitDispatchTable& table) noexcept {
    JitPendingFailure failure = std::move(table.failure);
    table.failure.kind = JitFailureKind::None;
    table.failure.ip = 0;
    table.failure.message.clear();
    table.failure.thrown = Value();
    table.failure.frames.clear();
    table.result = Value();
    return failure;
}

// The call stack the interpreter would report: the compiled frames the
// failure collected, innermost first, above the interpreter's own. Every
// compiled frame but the outermost was entered by a compiled caller's Call,
// which ends where that caller's frame stands; the outermost was entered by
// the interpreter's Call at callSite.
std::vector<CallStackEntry> callStackWithCompiledFrames(const BytecodeProgram& program,
                                                        const std::vector<JitFailureFrame>& compiled,
                                                        std::uint64_t callSite, std::span<const CallFrame> frames) {
    constexpr std::uint64_t kCallLength = instructionLength(Opcode::Call);
    std::vector<CallStackEntry> stack = VirtualMachine::captureCallStack(program.functions, frames);
    std::vector<CallStackEntry> entries;
    entries.reserve(compiled.size() + stack.size());
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        CallStackEntry& entry = entries.emplace_back();
        entry.functionIndex = compiled[i].functionIndex;
        entry.functionName = compiled[i].functionIndex < program.functions.size()
                                 ? program.functions[compiled[i].functionIndex].name
                                 : "<unknown>";
        entry.ip = compiled[i].ip;
        entry.callSiteIp = i + 1 < compiled.size() ? compiled[i + 1].ip - kCallLength : callSite;
    }
    for (CallStackEntry& entry : stack) entries.push_back(std::move(entry));
    return entries;
}

// Whether an argument is the array a parameter of compiled code takes: every
// element of the one kind its code reads.
bool arrayOfKind(const Value& v, std::uint8_t elementKind) noexcept {
    if (kindOf(v) != kArrayKind || v.hasNullReference()) return false;
    for (const Value& element : v.asArray()->elements) {
        if (kindOf(element) != elementKind) return false;
    }
    return true;
}

// Whether the globals hold the kinds a compiled function was compiled to
// read; an array's elements come out of the same budget as the arguments'.
bool globalsAsAssumed(const JitGlobalAssumptions& assumed, const std::vector<Value>& globals,
                      std::size_t& elementsLeft) noexcept {
    for (std::uint32_t i = 0; i < assumed.count; ++i) {
        const JitGlobalAssumption& item = assumed.items[i];
        if (item.global >= globals.size()) return false;
        if ((item.kind & kJitArrayOfKind) != 0) {
            const Value& v = globals[item.global];
            if (!arrayOfKind(v, static_cast<std::uint8_t>(item.kind & ~kJitArrayOfKind))) return false;
            const std::size_t count = v.asArray()->elements.size();
            if (count > elementsLeft) return false;
            elementsLeft -= count;
        } else if (kindOf(globals[item.global]) != item.kind) {
            return false;
        }
    }
    return true;
}

// Whether a value is a struct with the shape's fields, in its order, each
// holding its kind.
bool structOfShape(const Value& v, const JitStructShape& shape) noexcept {
    if (kindOf(v) != kStructKind || v.hasNullReference() || shape.fields == nullptr) return false;
    const Runtime::StructFieldMap& fields = v.asStruct()->fields;
    if (fields.size() != shape.count) return false;
    for (std::uint32_t i = 0; i < shape.count; ++i) {
        const Runtime::StructField& field = *(fields.begin() + i);
        if (field.first.record() != shape.fields[i].name || kindOf(field.second) != shape.fields[i].kind) return false;
    }
    return true;
}

// Whether an argument is an array of structs that all have the shape.
bool arrayOfShape(const Value& v, const JitStructShape& shape) noexcept {
    if (kindOf(v) != kArrayKind || v.hasNullReference() || shape.fields == nullptr) return false;
    for (const Value& element : v.asArray()->elements) {
        if (!structOfShape(element, shape)) return false;
    }
    return true;
}

// How many compiled calls may nest below a function entered with framesLeft
// frames and slotsLeft locals slots left beyond its own, so that the one past
// them is where the interpreter's Call would fail; nothing where no count of
// calls says that (the locals of calls below may run out first and differ).
std::optional<std::uint64_t> callsAllowedBelow(const JitCallsBelow* below, std::uint64_t framesLeft,
                                               std::uint64_t slotsLeft) noexcept {
    // Nothing below can take more slots than are left: the frames decide.
    if (below == nullptr || framesLeft * below->repeatedLocals + below->onceLocals <= slotsLeft) return framesLeft;
    // Every call takes the same slots: whichever limit comes first decides.
    if (below->sameLocals <= 0) return std::nullopt;
    return std::min(framesLeft, slotsLeft / static_cast<std::uint64_t>(below->sameLocals));
}

// The locals slots of the compiled frames a caught throw unwound, left in the
// store as the interpreter's unwinding leaves its frames' slots, outermost
// first, until the handler's frame returns.
void keepUnwoundLocals(const BytecodeProgram& program, const std::vector<JitFailureFrame>& compiled,
                       LocalsStore& locals) {
    for (auto frame = compiled.rbegin(); frame != compiled.rend(); ++frame) {
        if (frame->functionIndex >= program.functions.size()) continue;
        std::uint64_t position = 0;
        (void)locals.allocate(program.functions[frame->functionIndex].localCount, position);
    }
}

// A VMError, or a throw no handler of the execution catches, leaving the
// execution with its whole call stack.
[[noreturn, gnu::cold, gnu::noinline]] void raiseFailure(const BytecodeProgram& program, JitPendingFailure& failure,
                                                         std::uint64_t callSite, std::span<const CallFrame> frames) {
    if (failure.kind == JitFailureKind::BadVariantAccess) throw std::bad_variant_access();
    std::vector<CallStackEntry> stack = callStackWithCompiledFrames(program, failure.frames, callSite, frames);
    if (failure.kind == JitFailureKind::Throw) {
        throw UncaughtThrow{detachedValue(failure.thrown), failure.ip, std::move(stack)};
    }
    throw VMError{std::move(failure.message), failure.ip, std::move(stack)};
}

}  // namespace

VirtualMachine::JitCallOutcome VirtualMachine::jitCall(ExecutionContext& context, std::uint64_t f,
                                                       std::uint64_t callSite, Value& thrown, std::uint64_t& thrownIp) {
    const BytecodeProgram& program = *context.program;
    // The backend's code and the counts belong to the first program the
    // machine runs with them. Another program's functions share those
    // indices, so they run interpreted.
    if (program.identity.value() != jitProgram_) {
        if (jitProgram_ != 0) return JitCallOutcome::Interpret;
        jitProgram_ = program.identity.value();
    }
    // The calling frame's own operands: with fewer than the arity the
    // interpreter's Call reports the underflow.
    const std::size_t arity = program.functions[f].arity;
    const std::uint64_t base = context.frames.empty() ? 0 : context.frames.back().stackBase;
    const bool argsGiven = valueStack.size() >= base && valueStack.size() - base >= arity;
    // Counting stops once the function's fate is decided: a function that
    // stays interpreted no longer comes here at all, and a compiled one pays
    // only for its fast path.
    if (jitCallCounts->fate(f) == JitFate::Undecided) {
        JitCallCount& count = jitCallCounts->at(f);
        const std::uint32_t previous = count.calls;
        // Saturating: a wrap back to 0 would ask for compilation again.
        if (previous != std::numeric_limits<std::uint32_t>::max()) count.calls = previous + 1;
        if (jit && (previous == 0 || count.askAgain)) {
            jit->globals = globals.data();
            jit->globalsCount = globals.size();
            jit->hostRegistry = &hostRegistry;
            jit->arguments = argsGiven ? valueStack.end() - arity : nullptr;
            jit->argumentCount = argsGiven ? arity : 0;
            const JitCompileResult result = jit->compile(program, f, jitCallCounts.get());
            jit->arguments = nullptr;
            jit->argumentCount = 0;
            // The request may have grown the counts: take the entry afresh.
            if (result.status == JitCompileStatus::Compiled) jitCallCounts->at(f).compiled = true;
            // Compiled now, or earlier as another function's callee.
            const JitDispatchTable* decidedTable = jit->dispatchTable();
            const bool native = decidedTable != nullptr && compiledCodeAvailable(*decidedTable, f);
            JitCallCount& asked = jitCallCounts->at(f);
            asked.askAgain = false;
            if (!native && result.status == JitCompileStatus::Deferred && asked.deferrals < kJitMaxDeferrals) {
                // The fate stays open: this call runs interpreted, and
                // its callees' first Calls may give them code.
                ++asked.deferrals;
                asked.askAgain = true;
            } else {
                jitCallCounts->decide(f, native ? JitFate::Native : JitFate::Interpreted);
            }
        }
    }
    if (!jit) return JitCallOutcome::Interpret;
    JitDispatchTable* table = jit->dispatchTable();
    if (table == nullptr || !compiledCodeAvailable(*table, f)) return JitCallOutcome::Interpret;

    const JitEntry entry = table->entries[f];
    const BytecodeFunction& function = program.functions[f];
    const std::size_t slots = entry.frameSlots != 0 ? entry.frameSlots : function.localCount;
    if (entry.needsFrame && slots > kJitFrameSlots) return JitCallOutcome::Interpret;
    if (!argsGiven) return JitCallOutcome::Interpret;
    // The function's own frame against the limits, as the interpreter's Call
    // tests it: where it does not fit, that Call reports the overflow.
    const std::uint64_t framesUsed = context.outerFrames + context.frames.size();
    const std::uint64_t slotsUsed = context.outerLocals + context.locals.size();
    if (framesUsed >= kMaxCallDepth || slotsUsed > kMaxLocalSlots || function.localCount > kMaxLocalSlots - slotsUsed) {
        return JitCallOutcome::Interpret;
    }
    const std::optional<std::uint64_t> callsLeft =
        callsAllowedBelow(table->callsBelow != nullptr ? &table->callsBelow[f] : nullptr,
                          kMaxCallDepth - framesUsed - 1, kMaxLocalSlots - slotsUsed - function.localCount);
    if (!callsLeft) return JitCallOutcome::Interpret;

    // Native code takes at most eight words; a wider function never gets an
    // entry, but the table is the backend's and is not trusted for that.
    if (arity > kJitMaxArity) return JitCallOutcome::Interpret;
    Value* args = valueStack.end() - arity;
    std::array<std::int64_t, kJitMaxArity> words{};
    // Elements checked at entry cost their scan on every call: code without
    // a loop may be given only so many.
    constexpr std::size_t kElementsWithoutLoop = 64;
    std::size_t elementsLeft = entry.loops ? std::numeric_limits<std::size_t>::max() : kElementsWithoutLoop;
    bool inFrame = false;
    for (std::size_t i = 0; i < arity; ++i) {
        const std::uint8_t kind = kindOf(args[i]);
        const bool stringParam = (entry.stringArgMask >> i) & 1u;
        if (stringParam) {
            // The code reads this parameter from the frame only.
            if (kind != kStringKind || args[i].hasNullReference()) return JitCallOutcome::Interpret;
            inFrame = true;
        } else if ((entry.arrayArgMask >> i) & 1u) {
            // So is an array, whose elements the code reads as one kind.
            if (kind == kArrayKind && !args[i].hasNullReference()) {
                const std::size_t count = args[i].asArray()->elements.size();
                if (count > elementsLeft) return JitCallOutcome::Interpret;
                elementsLeft -= count;
            }
            if ((entry.structElementMask >> i) & 1u) {
                if (table->structShapes == nullptr || !arrayOfShape(args[i], table->structShapes[f]))
                    return JitCallOutcome::Interpret;
            } else if (!arrayOfKind(args[i], ((entry.floatElementMask >> i) & 1u)  ? kFloatKind
                                             : ((entry.boolElementMask >> i) & 1u) ? kBoolKind
                                                                                   : kIntKind)) {
                return JitCallOutcome::Interpret;
            }
            inFrame = true;
        } else if ((entry.structArgMask >> i) & 1u) {
            // Read and written through its field block; the frame keeps it.
            if (table->structShapes == nullptr || !structOfShape(args[i], table->structShapes[f]))
                return JitCallOutcome::Interpret;
            words[i] = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(args[i].asStruct()->fields.begin()));
            inFrame = true;
        } else if ((entry.floatArgMask >> i) & 1u) {
            if (kind != kFloatKind) return JitCallOutcome::Interpret;
            words[i] = std::bit_cast<std::int64_t>(args[i].asFloat());
        } else if (entry.exactArgKinds && kind != (((entry.boolArgMask >> i) & 1u) ? kBoolKind : kIntKind)) {
            return JitCallOutcome::Interpret;
        } else if (kind == kIntKind) {
            words[i] = intOf(args[i]);
        } else if (kind == kBoolKind) {
            words[i] = boolOf(args[i]) ? 1 : 0;
        } else {
            return JitCallOutcome::Interpret;
        }
    }
    // Strings, arrays and structs travel in the frame; code without one
    // would never see them or keep them alive.
    if (inFrame && !entry.needsFrame) return JitCallOutcome::Interpret;
    if (table->globalAssumptions != nullptr) {
        const JitGlobalAssumptions& assumed = table->globalAssumptions[f];
        if (assumed.count != 0 && !globalsAsAssumed(assumed, globals, elementsLeft)) return JitCallOutcome::Interpret;
    }

    // Made only for code that needs it: 64 Values are 1.5 KB to clear.
    std::optional<std::array<Value, kJitFrameSlots>> frame;
    if (entry.needsFrame) {
        frame.emplace();
        for (std::size_t i = 0; i < arity; ++i) {
            if (((entry.stringArgMask | entry.arrayArgMask | entry.structArgMask) >> i) & 1u)
                (*frame)[i] = std::move(args[i]);
        }
    }
    valueStack.resize(valueStack.size() - arity);

    table->globals = globals.data();
    table->callsLeft = *callsLeft;
    const std::int64_t result = jit->callNative(table, f, frame ? frame->data() : nullptr, words.data());

    if (table->failure.kind != JitFailureKind::None) {
        JitPendingFailure failure = takeFailure(*table);
        // A handler unwinds the compiled frames away, and only the run loop
        // unwinds; without one the throw leaves the execution here, as
        // throwValue would let it, but with the compiled frames.
        if (failure.kind == JitFailureKind::Throw && !context.handlers.empty()) {
            keepUnwoundLocals(program, failure.frames, context.locals);
            thrown = std::move(failure.thrown);
            thrownIp = failure.ip;
            return JitCallOutcome::Threw;
        }
        raiseFailure(program, failure, callSite, context.frames);
    }
    if (entry.returnsArray || entry.returnsStruct) {
        valueStack.push_back(std::exchange(table->result, Value()));
    } else if (entry.returnsNil) {
        valueStack.push_back(Value());
    } else if (entry.returnsFloat) {
        valueStack.push_back(Value::fromFloat(std::bit_cast<double>(result)));
    } else {
        valueStack.push_back(entry.returnsBool ? Value::fromBool(result != 0) : Value::fromInt(result));
    }
    return JitCallOutcome::Completed;
}

}  // namespace BrackwenScript::Script::VM

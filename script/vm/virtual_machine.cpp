// The virtual machine's entry points and execution bookkeeping.
//
//   ValueStack, LocalsStore  storage of the run loop
//   execute                  one execution: state set up, checks, entry frame, cleanup
//   callFunction(Raw)        the public entry points
//   throwValue               unwinding to a script handler
//   captureCallStack         call stacks of errors and throws

#include "script/vm/virtual_machine.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "script/vm/heap_objects.h"
#include "script/vm/interp_refs.h"
#include "script/vm/value_text.h"

namespace BrackwenScript::Script::VM {

[[gnu::weak]] std::unique_ptr<JitCompiler> makeJitBackendAsmJit();

using Runtime::Value;
using namespace InterpDetail;

namespace {

constexpr std::size_t kReservedFrames = 64;
constexpr std::size_t kReservedHandlers = 64;
constexpr std::size_t kMinStackSlots = 64;
// The run loop reads the running code's bytes while it writes the operand
// stack's lowest slots, over and over. Where a slot and a byte just read
// share their offset within a page, the processor holds the read back as if
// it could depend on the write (4K aliasing): a loop whose bytes fell on
// those of its slots ran 6-8 % slower at the same instruction count. Left to
// the heap, where the stack falls moves with every allocation made before it
// (the JIT's setup and compiles among them), so one program ran at two
// speeds with the JIT on, compiling nothing, and off. So the stack's first
// slot lies half a page past the code's start: a program of up to 2 KB of
// code never shares an offset with its first 127 slots, and any program's
// stack falls the same way whatever was allocated before.
constexpr std::size_t kStackPageBytes = 4096;
constexpr std::size_t kStackApartBytes = kStackPageBytes / 2;
// An idle execution keeps at most this much of what a deep run grew, so one
// deep recursion does not pin its memory for the machine's lifetime.
constexpr std::size_t kRetainedFrames = 4096;
constexpr std::size_t kRetainedStackSlots = 1 << 16;

// The default backend lives in the JIT compiler library, which depends on this
// one. The reference is weak so that programs that never link the compiler
// (tools, the interpreter's own tests) still link; enableJit without a backend
// then has nothing to install.
std::unique_ptr<JitCompiler> makeDefaultJitBackend() {
    if (&makeJitBackendAsmJit == nullptr) {
        throw std::logic_error("enableJit: no default JIT backend is linked into this program");
    }
    return makeJitBackendAsmJit();
}

}  // namespace

// ---- ValueStack -------------------------------------------------------------

ValueStack::~ValueStack() { release(); }

void ValueStack::release() noexcept {
    if (storage_ == nullptr) return;
    std::destroy_n(slots_, capacity());
    ::operator delete (storage_, std::align_val_t{kStackPageBytes});
    storage_ = nullptr;
}

void ValueStack::swap(ValueStack& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(lead_, other.lead_);
    std::swap(slots_, other.slots_);
    std::swap(top_, other.top_);
    std::swap(limit_, other.limit_);
}

void ValueStack::keepApartFrom(const void* code) noexcept {
    const std::uintptr_t offset = (reinterpret_cast<std::uintptr_t>(code) + kStackApartBytes) % kStackPageBytes;
    lead_ = (offset + alignof(Value) - 1) / alignof(Value) * alignof(Value) % kStackPageBytes;
}

void ValueStack::grow(std::size_t extra) {
    const std::size_t used = size();
    const std::size_t newCapacity = std::max({capacity() * 2, used + extra, kMinStackSlots});
    auto* storage = static_cast<std::byte*>(
        ::operator new (lead_ + newCapacity * sizeof(Value), std::align_val_t{kStackPageBytes}));
    Value* slots =
        std::uninitialized_default_construct_n(reinterpret_cast<Value*>(storage + lead_), newCapacity) - newCapacity;
    for (std::size_t i = 0; i < used; ++i) moveInto(slots[i], slots_[i]);
    release();
    storage_ = storage;
    slots_ = slots;
    top_ = slots + used;
    limit_ = slots + newCapacity;
}

void ValueStack::reserve(std::size_t n) {
    if (n > capacity()) grow(n - size());
}

void ValueStack::push_back(Value value) {
    if (top_ == limit_) grow(1);
    moveInto(*top_, value);
    ++top_;
}

void ValueStack::pop_back() noexcept {
    --top_;
    releaseSlot(*top_);
}

void ValueStack::resize(std::size_t n) {
    const std::size_t used = size();
    if (n <= used) {
        for (Value* p = slots_ + n; p != top_; ++p) releaseSlot(*p);
    } else {
        reserve(n);
        for (Value* p = top_; p != slots_ + n; ++p) setNil(*p);
    }
    top_ = slots_ + n;
}

// ---- LocalsStore ------------------------------------------------------------

LocalsStore::LocalsStore() {
    chunks_.push_back(Chunk{std::make_unique<Value[]>(kChunkSlots), kChunkSlots, 0, 0});
    enterChunk(0);
}

void LocalsStore::enterChunk(std::size_t index) noexcept {
    Chunk& c = chunks_[index];
    current_ = index;
    top_ = c.slots.get() + c.used;
    end_ = c.slots.get() + c.capacity;
    start_ = c.start;
    topPosition_ = c.start + c.used;
    placeLimit();
}

Value* LocalsStore::allocateInNextChunk(std::size_t count, std::uint64_t& position) {
    const std::uint64_t start = size();
    chunks_[current_].used = static_cast<std::size_t>(topPosition_ - start_);
    const std::size_t next = current_ + 1;
    const std::size_t capacity = std::max(kChunkSlots, count);
    if (next == chunks_.size()) {
        chunks_.push_back(Chunk{std::make_unique<Value[]>(capacity), capacity, 0, 0});
    } else if (chunks_[next].capacity < count) {
        chunks_[next] = Chunk{std::make_unique<Value[]>(capacity), capacity, 0, 0};
    }
    Chunk& c = chunks_[next];
    c.start = start;
    c.used = 0;
    enterChunk(next);
    return nilled(takeInChunk(count, position), count);
}

// Only the slots that hold a share are written, their kind word made Nil
// once the share is dropped: a free slot needs only to own nothing, as every
// slot is written before it is read again (allocate() makes it Nil, a
// call's entry writes its arguments and Nil past them). Every return of a
// call that was handed a container or a text comes here, and most of those
// shares are not the last (the caller still holds the container): they are
// dropped in line.
// The loop calls nothing, so that it saves no registers: the first share it
// cannot drop in line hands the rest of the slots to clearSlotsFrom.
void LocalsStore::clearSlots(Value* first, Value* const end) noexcept {
    for (Value* slot = first; slot != end; ++slot) {
        // One compare where ownsNothing takes two: a valueless slot (a zero
        // payload) is left as it is, owning nothing as it did.
        if (!slot->isReferenceKind()) continue;
        if (!dropShareInLine(*slot)) {
            clearSlotsFrom(slot, end);
            return;
        }
        const std::uint64_t nil = kNilKind;
        std::memcpy(bytesOf(*slot), &nil, sizeof nil);
    }
}

void LocalsStore::clearSlotsFrom(Value* first, Value* end) noexcept {
    for (Value* slot = first; slot != end; ++slot) {
        if (!slot->isReferenceKind()) continue;
        if (!dropShareInLine(*slot)) Value::dropShare(payloadOf(*slot));
        const std::uint64_t nil = kNilKind;
        std::memcpy(bytesOf(*slot), &nil, sizeof nil);
    }
}

void LocalsStore::releaseAcrossChunks(std::uint64_t position) noexcept {
    chunks_[current_].used = static_cast<std::size_t>(topPosition_ - start_);
    while (current_ > 0 && chunks_[current_].start > position) {
        Chunk& c = chunks_[current_];
        for (std::size_t i = 0; i < c.used; ++i) clearSlot(c.slots[i]);
        c.used = 0;
        --current_;
    }
    enterChunk(current_);
    releaseFrom(std::max(position, start_));
}

std::optional<std::uint64_t> LocalsStore::positionOf(const Value* p) const noexcept {
    const std::less<const Value*> below;
    for (std::size_t i = 0; i <= current_; ++i) {
        const Chunk& c = chunks_[i];
        const Value* first = c.slots.get();
        const Value* end = i == current_ ? top_ : first + c.used;
        if (!below(p, first) && below(p, end)) return c.start + static_cast<std::uint64_t>(p - first);
    }
    return std::nullopt;
}

void LocalsStore::trim() noexcept {
    chunks_.resize(1);
    chunks_[0].used = 0;
    enterChunk(0);
}

// ---- Executions -------------------------------------------------------------

Value makeErrorStruct() { return Value::fromStruct(std::make_shared<Runtime::StructObject>("Error")); }

VirtualMachine::VirtualMachine() = default;
VirtualMachine::~VirtualMachine() = default;

// Puts the machine back as it was before the execution, whatever way it ends:
// the outer value stack and program return, this execution's state is freed.
struct VirtualMachine::ExecutionScope {
    VirtualMachine& vm;
    ExecutionContext& context;
    const BytecodeProgram* savedProgram;

    ExecutionScope(VirtualMachine& machine, ExecutionContext& ctx, const BytecodeProgram& program)
        : vm(machine), context(ctx), savedProgram(machine.currentProgram) {
        ++vm.executionDepth_;
        vm.valueStack.swap(context.parkedStack);
        vm.currentProgram = &program;
        context.program = &program;
    }
    ~ExecutionScope() {
        context.frames.clear();
        if (context.frames.capacity() > kRetainedFrames) std::vector<CallFrame>().swap(context.frames);
        context.handlers.clear();
        context.locals.releaseFrom(0);
        context.locals.trim();
        vm.valueStack.clear();
        if (vm.valueStack.capacity() > kRetainedStackSlots) vm.valueStack = ValueStack();
        vm.valueStack.swap(context.parkedStack);
        vm.currentProgram = savedProgram;
        context.program = nullptr;
        --vm.executionDepth_;
    }
    ExecutionScope(const ExecutionScope&) = delete;
    ExecutionScope& operator=(const ExecutionScope&) = delete;
};

Value VirtualMachine::execute(const BytecodeProgram& program, std::uint64_t functionIndex, std::span<const Value> args,
                              bool resetGlobals, const PausedSnapshot* resumeFrom) {
    // Every host function that calls back in adds native frames; the limit
    // turns a runaway chain of callbacks into an error before the native
    // stack runs out.
    if (executionDepth_ >= kMaxExecutionDepth) throwVMError("too many nested executions", 0);
    const bool nested = executionDepth_ > 0;
    if (executionPool_.size() <= executionDepth_) executionPool_.push_back(std::make_unique<ExecutionContext>());
    ExecutionContext& context = *executionPool_[executionDepth_];
    context.outerFrames = 0;
    context.outerLocals = 0;
    for (std::size_t i = 0; i < executionDepth_; ++i) {
        context.outerFrames += executionPool_[i]->frames.size();
        context.outerLocals += executionPool_[i]->locals.size();
    }
    ExecutionScope scope(*this, context, program);
    context.frames.reserve(kReservedFrames);
    context.handlers.reserve(kReservedHandlers);

    if (resumeFrom != nullptr) {
        restoreSnapshot(context, *resumeFrom, nested);
    } else {
        const std::size_t globalCount = program.globalNames.size();
        if (resetGlobals || globals.size() != globalCount) {
            // The outer execution holds Refs into the globals and keeps running
            // after this one; re-creating them under it would pull its slots away.
            if (nested && globals.size() != globalCount) {
                throwVMError("nested execution of a program with a different global count", 0);
            }
            recreateGlobals(globalCount);
        }
        if (functionIndex >= program.functions.size()) throwVMError("function index out of bounds", 0);
        const BytecodeFunction& function = program.functions[functionIndex];
        if (function.localCount < function.arity) throwVMError("function localCount < arity", 0);
        if (args.size() != function.arity) throwVMError("entry argument count mismatch", 0);
        // The host's entry takes the tier-up decision a Call would, so a loop
        // in the entered function runs as native code from its first entry.
        if (jit) {
            if (std::optional<Value> result = jitEnter(context, functionIndex, args)) return std::move(*result);
        }

        std::uint64_t localsBase = 0;
        Value* locals = context.locals.allocate(function.localCount, localsBase);
        for (std::size_t i = 0; i < args.size(); ++i) locals[i] = args[i];
        context.frames.push_back(
            CallFrame{functionIndex, function.entry, 0, kNoCallSite, localsBase, function.localCount, locals});
    }
    if (context.frames.empty()) throwVMError("no execution frames", 0);
    valueStack.keepApartFrom(program.proof.runCode.empty() ? program.code.data() : program.proof.runCode.data());

    try {
        return runSelected(context);
    } catch (VMError& error) {
        if (error.callStack.empty()) error.callStack = captureCallStack(program.functions, context.frames);
        throw;
    }
}

void VirtualMachine::retireGlobalsIfResized(std::size_t count) {
    if (!globalRefsTaken_ || globals.size() == count) return;
    retiredGlobals_.push_back(std::move(globals));
    globals = std::vector<Value>();
    globalRefsTaken_ = false;
}

void VirtualMachine::recreateGlobals(std::size_t count) {
    retireGlobalsIfResized(count);
    globals.assign(count, Value());
}

void VirtualMachine::recreateGlobals(const std::vector<Value>& values) {
    retireGlobalsIfResized(values.size());
    globals = values;
}

void VirtualMachine::enableJit(std::unique_ptr<JitCompiler> backend) {
    if (!backend) backend = makeDefaultJitBackend();
    if (jitCallCounts) {
        jitCallCounts->clear();
    } else {
        jitCallCounts = std::make_unique<JitCallCountMap>();
    }
    jitCallCounts->backEdgesRead = backend->readsBackEdges;
    ++jitCallCounts->version;
    jitBackEdgeCounts = backend->readsBackEdges ? jitCallCounts.get() : nullptr;
    jit = std::move(backend);
    jitProgram_ = 0;
}

Value VirtualMachine::callFunctionRaw(const BytecodeProgram& program, std::string_view name,
                                      const std::vector<Value>& args) {
    const std::optional<std::size_t> index = program.findFunction(name);
    if (!index) throwVMError("unknown function", 0);
    return execute(program, *index, args, false);
}

Value VirtualMachine::callFunction(const BytecodeProgram& program, std::string_view name,
                                   const std::vector<Value>& args) {
    try {
        return callFunctionRaw(program, name, args);
    } catch (UncaughtThrow& thrown) {
        throw VMError{"unhandled thrown error: " + Runtime::valueToString(thrown.value), thrown.ip,
                      std::move(thrown.callStack)};
    }
}

// ---- Throws and call stacks -------------------------------------------------

std::vector<CallStackEntry> VirtualMachine::captureCallStack(const std::vector<BytecodeFunction>& functions,
                                                             std::span<const CallFrame> frames) {
    std::vector<CallStackEntry> entries;
    entries.reserve(frames.size());
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        CallStackEntry& entry = entries.emplace_back();
        entry.functionIndex = frame->functionIndex;
        entry.functionName =
            frame->functionIndex < functions.size() ? functions[frame->functionIndex].name : "<unknown>";
        entry.ip = frame->ip;
        if (frame->callSiteIp != kNoCallSite) entry.callSiteIp = frame->callSiteIp;
    }
    return entries;
}

bool VirtualMachine::throwValue(ThrowContext& context, Value thrown, std::uint64_t ip) {
    if (context.handlers.empty()) {
        // The value leaves the execution, whose locals are about to go.
        throw UncaughtThrow{detachedValue(thrown), ip, captureCallStack(context.functions, context.frames)};
    }
    const HandlerEntry handler = context.handlers.back();
    context.handlers.pop_back();
    // The locals of the frames removed here stay in the store until the
    // handler's frame returns, so a thrown Ref to one of them stays valid.
    while (context.frames.size() > handler.frameDepth) context.frames.pop_back();
    while (!context.handlers.empty() && context.handlers.back().frameDepth > context.frames.size()) {
        context.handlers.pop_back();
    }
    if (valueStack.size() < handler.stackSize) throwVMError("handler stack restore underflow", ip);
    valueStack.resize(handler.stackSize);
    context.frames.back().ip = handler.ip;
    valueStack.push_back(std::move(thrown));
    return true;
}

}  // namespace BrackwenScript::Script::VM

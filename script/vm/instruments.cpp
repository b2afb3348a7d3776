// Pausing an execution into a PausedSnapshot and restoring one.
//
// A snapshot shares no storage with the machine. Refs are the one exception
// to copying values as they are: they point into locals and globals that the
// snapshot does not keep alive, so each is stored as Nil beside a SnapshotRef
// naming its slot, and bound again to the restored slot on resume.

#include <functional>
#include <string>
#include <utility>

#include "script/vm/interp_refs.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using namespace InterpDetail;

namespace {

// Where a Ref of the running execution points, as a place of the snapshot.
struct RefTarget {
    // The defaults describe a target nobody owns, which is what locateRefTarget returns with empty
    // braces when neither search matches.
    SnapshotPlace place = SnapshotPlace::Lost;
    std::uint64_t frame = 0;
    std::uint64_t index = 0;
};

// Compares addresses only and never reads through target. The globals are tried first, then the
// locals storage, whose position is turned into a frame and an index within that frame.
RefTarget locateRefTarget(const Value* target, const ExecutionContext& context, const std::vector<Value>& globals) {
    // The built-in < on pointers into different arrays has an unspecified result, while std::less
    // gives a total order, so a target outside the globals compares reliably here.
    const std::less<const Value*> below;
    if (!globals.empty() && !below(target, globals.data()) && below(target, globals.data() + globals.size())) {
        return {SnapshotPlace::Global, 0, static_cast<std::uint64_t>(target - globals.data())};
    }
    const std::optional<std::uint64_t> position = context.locals.positionOf(target);
    if (position) {
        // Walks from the innermost frame out to the entry frame; k-- > 0 tests before it
        // decrements, so the unsigned k ends the loop after frame 0 without wrapping.
        for (std::size_t k = context.frames.size(); k-- > 0;) {
            const CallFrame& frame = context.frames[k];
            // The range is half open: with localsBase 10 and localCount 4, position 12 is local 2,
            // while position 14 is outside this frame.
            if (*position >= frame.localsBase && *position < frame.localsBase + frame.localCount) {
                return {SnapshotPlace::FrameLocal, k, *position - frame.localsBase};
            }
        }
    }
    // A local of a frame that a throw removed: nothing restores that slot.
    return {};
}

// The copy of v that the snapshot keeps at holder; a non-null Ref becomes Nil
// and a binding.
Value snapshotCopy(const Value& v, SnapshotPlace holder, std::uint64_t holderFrame, std::uint64_t holderIndex,
                   const ExecutionContext& context, const std::vector<Value>& globals, std::vector<SnapshotRef>& refs) {
    // A null Ref points at no slot, so it is copied as it is and needs no binding.
    if (kindOf(v) != kRefKind || refOf(v) == nullptr) return v;
    const RefTarget target = locateRefTarget(refOf(v), context, globals);
    // A Lost target is recorded too. Without that entry the holder would silently stay Nil after a
    // resume instead of the resume being refused.
    refs.push_back(SnapshotRef{holder, holderFrame, holderIndex, target.place, target.frame, target.index});
    return Value();
}

// For the display fields: the value a Ref stands for, never a live pointer.
Value displayCopy(const Value& v) {
    Value copy = detachedValue(v);
    if (kindOf(copy) == kRefKind && refOf(copy) != nullptr) return Value();
    return copy;
}

[[noreturn]] void refuse(const char* message, std::uint64_t ip) { throwVMError(message, ip); }

}  // namespace

// Leaves by throwing VMPaused, never by returning. It needs at least one frame, and the only thing
// it changes in the execution is the top frame's ip.
void VirtualMachine::pauseExecution(ExecutionContext& context, std::uint64_t ip) {
    const BytecodeProgram& program = *context.program;
    PausedSnapshot snapshot;
    snapshot.reason = "paused";
    snapshot.ip = ip;
    if (const BytecodeDebugLocation* location = program.findDebugEntry(static_cast<std::uint32_t>(ip))) {
        snapshot.location = *location;
    }
    // Must come before the call stack and the frames are copied: both read the ip from the frames,
    // and the current one arrives here as an argument.
    context.frames.back().ip = ip;
    snapshot.callStack = captureCallStack(program.functions, context.frames);
    snapshot.resumable = true;

    snapshot.frames.reserve(context.frames.size());
    for (std::size_t k = 0; k < context.frames.size(); ++k) {
        const CallFrame& frame = context.frames[k];
        SnapshotFrame& saved = snapshot.frames.emplace_back();
        saved.functionIndex = frame.functionIndex;
        saved.ip = frame.ip;
        saved.stackBase = frame.stackBase;
        // The sentinel becomes an absent optional, and restoreSnapshot turns that back into
        // kNoCallSite.
        if (frame.callSiteIp != kNoCallSite) saved.callSiteIp = frame.callSiteIp;
        saved.locals.reserve(frame.localCount);
        for (std::uint64_t i = 0; i < frame.localCount; ++i) {
            // If local 1 of frame 2 is a Ref to global 3, Nil is stored here and refs gains holder
            // (FrameLocal, 2, 1) with target (Global, 0, 3). The frame's localsBase is not saved,
            // since a resume allocates new slots.
            saved.locals.push_back(
                snapshotCopy(frame.locals[i], SnapshotPlace::FrameLocal, k, i, context, globals, snapshot.refs));
        }
    }
    snapshot.handlers.reserve(context.handlers.size());
    for (const HandlerEntry& handler : context.handlers) {
        snapshot.handlers.push_back(
            SnapshotHandler{handler.ip, handler.stackSize, handler.frameDepth, handler.flagged == 1});
    }
    snapshot.valueStack.reserve(valueStack.size());
    for (std::size_t i = 0; i < valueStack.size(); ++i) {
        snapshot.valueStack.push_back(
            snapshotCopy(valueStack[i], SnapshotPlace::ValueStack, 0, i, context, globals, snapshot.refs));
    }
    snapshot.globals.reserve(globals.size());
    for (std::size_t g = 0; g < globals.size(); ++g) {
        snapshot.globals.push_back(
            snapshotCopy(globals[g], SnapshotPlace::Global, 0, g, context, globals, snapshot.refs));
    }

    const CallFrame& current = context.frames.back();
    const bool known = current.functionIndex < program.functions.size();
    // The signatures may be fewer than the functions, so the index is checked against both;
    // without a signature every local gets a numbered name.
    const BytecodeFunctionSignature* signature = known && current.functionIndex < program.functionSignatures.size()
                                                     ? &program.functionSignatures[current.functionIndex]
                                                     : nullptr;
    for (std::uint64_t i = 0; i < current.localCount; ++i) {
        // With parameters "a" and an unnamed one, and three locals, the names are "a", "local_1"
        // and "local_2". Each pass adds one name and one value, which keeps the two lists in step.
        if (signature != nullptr && i < signature->params.size() && !signature->params[i].name.empty()) {
            snapshot.localNames.push_back(signature->params[i].name);
        } else {
            snapshot.localNames.push_back("local_" + std::to_string(i));
        }
        snapshot.localValues.push_back(displayCopy(current.locals[i]));
    }
    snapshot.globalNames = program.globalNames;
    snapshot.globalValues.reserve(globals.size());
    for (const Value& global : globals) snapshot.globalValues.push_back(displayCopy(global));

    throw VMPaused{std::move(snapshot)};
}

// Restores in the order the checks depend on: the value stack before the bases and sizes measured
// against it, the frames before the handlers that count them, and the Refs last. Saved positions
// count from the bottom of the value stack and of the frames, so they fit only if both start out
// empty.
void VirtualMachine::restoreSnapshot(ExecutionContext& context, const PausedSnapshot& snapshot, bool nested) {
    const BytecodeProgram& program = *context.program;
    const std::uint64_t ip = snapshot.ip;
    const std::uint64_t codeSize = program.code.size();
    if (!snapshot.resumable || snapshot.frames.empty()) refuse("paused snapshot is not resumable", ip);

    for (const Value& v : snapshot.valueStack) valueStack.push_back(v);
    // The outer execution may hold Refs into the globals: they are assigned
    // in place, never re-created under it.
    if (nested && snapshot.globals.size() != globals.size()) {
        refuse("nested execution of a program with a different global count", ip);
    }
    recreateGlobals(snapshot.globals);
    if (globals.size() != program.globalNames.size()) refuse("paused snapshot globals size mismatch", ip);

    for (const SnapshotFrame& saved : snapshot.frames) {
        if (saved.functionIndex >= program.functions.size()) {
            refuse("paused snapshot frame function index out of bounds", ip);
        }
        const BytecodeFunction& function = program.functions[saved.functionIndex];
        if (saved.locals.size() != function.localCount) refuse("paused snapshot frame locals size mismatch", ip);
        if (saved.ip >= codeSize) refuse("paused snapshot frame ip out of bounds", ip);
        // Equality is allowed: over three restored values a base of 3 is a frame with nothing of
        // its own on the stack yet, and 4 is refused. An ip has no such case, since it must name a
        // byte of the code.
        if (saved.stackBase > valueStack.size()) refuse("paused snapshot frame stack base out of bounds", ip);
        if (saved.callSiteIp && *saved.callSiteIp >= codeSize) {
            refuse("paused snapshot frame callSiteIp out of bounds", ip);
        }
        std::uint64_t localsBase = 0;
        // The slots are new, so their addresses differ from those at the pause; the frame keeps
        // both the pointer and the base.
        Value* locals = context.locals.allocate(saved.locals.size(), localsBase);
        for (std::size_t i = 0; i < saved.locals.size(); ++i) locals[i] = saved.locals[i];
        context.frames.push_back(CallFrame{saved.functionIndex, saved.ip, saved.stackBase,
                                           saved.callSiteIp.value_or(kNoCallSite), localsBase, saved.locals.size(),
                                           locals});
    }
    for (const SnapshotHandler& handler : snapshot.handlers) {
        // frameDepth is a count of frames, not an index: with two frames, 1 and 2 pass while 0 and
        // 3 are refused.
        if (handler.frameDepth == 0 || handler.frameDepth > context.frames.size()) {
            refuse("paused snapshot handler frameDepth out of bounds", ip);
        }
        if (handler.ip >= codeSize) refuse("paused snapshot handler ip out of bounds", ip);
        if (handler.stackSize > valueStack.size()) refuse("paused snapshot handler stack size out of bounds", ip);
        context.handlers.push_back(
            HandlerEntry{handler.ip, handler.stackSize, handler.frameDepth, handler.flagged ? 1u : 0u});
    }

    // Every slot exists now; bind the Refs to them.
    auto slotOf = [&](SnapshotPlace place, std::uint64_t frame, std::uint64_t index) -> Value* {
        // Answers null for a place that does not exist, so a bad index is refused below rather
        // than followed.
        switch (place) {
            case SnapshotPlace::ValueStack:
                return index < valueStack.size() ? &valueStack[index] : nullptr;
            case SnapshotPlace::FrameLocal:
                if (frame >= context.frames.size() || index >= context.frames[frame].localCount) return nullptr;
                return &context.frames[frame].locals[index];
            case SnapshotPlace::Global:
                if (index >= globals.size()) return nullptr;
                // Set for a global asked for as holder as well as one asked for as target.
                globalRefsTaken_ = true;
                return &globals[index];
            case SnapshotPlace::Lost:
                break;
        }
        return nullptr;
    };
    // The order of the entries does not matter: a binding stores the target slot's address, not
    // its value, so a target that is itself a holder may be bound later.
    for (const SnapshotRef& ref : snapshot.refs) {
        Value* holder = slotOf(ref.holder, ref.holderFrame, ref.holderIndex);
        // locateRefTarget never yields a value stack slot, so a snapshot naming one as target is
        // refused like a Lost one.
        Value* target =
            ref.target == SnapshotPlace::ValueStack ? nullptr : slotOf(ref.target, ref.targetFrame, ref.targetIndex);
        if (holder == nullptr || target == nullptr) refuse("paused snapshot reference cannot be restored", ip);
        *holder = Value::fromRef(target);
    }
}

}  // namespace BrackwenScript::Script::VM

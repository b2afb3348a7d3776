#pragma once
// The script virtual machine: runs functions of a loaded BytecodeProgram on a
// stack machine.
//
// Everything that runs script code goes through callFunction or
// callFunctionRaw. Executions nest: a host function called by a running
// script may call back in; the nested execution runs on its own stacks, shares
// the globals, and leaves the outer execution's state untouched however it
// ends. One thread uses a machine at a time; nothing is locked.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/vm/bytecode_program.h"
#include "script/vm/host_registry.h"
#include "script/vm/instruments.h"
#include "script/vm/interp_state.h"
#include "script/vm/jit_interface.h"
#include "script/vm/value.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

// A Struct value of type "Error" without fields: what Mod by zero throws.
[[nodiscard]] Runtime::Value makeErrorStruct();

class VirtualMachine {
public:
    // Nested executions (host functions calling back in) deeper than this
    // raise a VMError rather than exhausting the native stack.
    static constexpr std::size_t kMaxExecutionDepth = 200;
    // A script call that would make more frames than this, or more locals
    // slots than kMaxLocalSlots, across all nested executions, fails with the
    // VMError "stack overflow" at the call: runaway recursion ends as an
    // error long before it exhausts memory (a frame holds up to 65535 locals
    // of 24 bytes, so the slots are bounded apart from the frames).
    static constexpr std::size_t kMaxCallDepth = 100000;
    static constexpr std::size_t kMaxLocalSlots = std::size_t{1} << 22;

    VirtualMachine();
    ~VirtualMachine();
    VirtualMachine(const VirtualMachine&) = delete;
    VirtualMachine& operator=(const VirtualMachine&) = delete;

    // Runs the function of that name with args and returns its result. An
    // uncaught script throw becomes the VMError "unhandled thrown error: "
    // followed by the thrown value's text, with the throw's ip and call stack.
    Runtime::Value callFunction(const BytecodeProgram& program, std::string_view name,
                                const std::vector<Runtime::Value>& args);
    // As callFunction, but an uncaught script throw leaves as UncaughtThrow.
    Runtime::Value callFunctionRaw(const BytecodeProgram& program, std::string_view name,
                                   const std::vector<Runtime::Value>& args);

    // One entry per frame, innermost first.
    [[nodiscard]] static std::vector<CallStackEntry> captureCallStack(const std::vector<BytecodeFunction>& functions,
                                                                      std::span<const CallFrame> frames);

    // Unwinds the running execution to its innermost handler, leaves the value
    // on the stack there and returns true; with no handler it throws
    // UncaughtThrow and does not return.
    bool throwValue(ThrowContext& context, Runtime::Value thrown, std::uint64_t ip);

    // Host function registry (see host_registry.h).
    bool registerHostModuleFunctionWithVm(std::string module, std::string name, std::uint64_t arity,
                                          HostFunction function, HostFunctionOrigin origin = HostFunctionOrigin::Host) {
        return hostRegistry.registerFunction(std::move(module), std::move(name), arity, std::move(function), origin);
    }
    bool registerHostModuleFunction(std::string module, std::string name, std::uint64_t arity,
                                    PlainHostFunction function, HostFunctionOrigin origin = HostFunctionOrigin::Host) {
        return hostRegistry.registerPlainFunction(std::move(module), std::move(name), arity, std::move(function),
                                                  origin);
    }
    bool bindHostFunctionSlot(std::uint32_t moduleId, std::uint32_t fnId, std::uint64_t arity, HostFunction function) {
        return hostRegistry.bindSlot(moduleId, fnId, arity, std::move(function));
    }
    [[nodiscard]] std::optional<std::uint64_t> hostFunctionArity(std::string_view module,
                                                                 std::string_view function) const {
        return hostRegistry.arity(module, function);
    }
    [[nodiscard]] std::vector<std::string> listHostModuleFunctions() const { return hostRegistry.listFunctions(); }
    Runtime::Value callHostModuleFunction(std::string_view module, std::string_view function,
                                          const std::vector<Runtime::Value>& args) {
        return hostRegistry.callByName(*this, module, function, args);
    }
    Runtime::Value callHostModuleFunctionById(std::uint32_t moduleId, std::uint32_t fnId,
                                              const std::vector<Runtime::Value>& args) {
        return hostRegistry.callById(*this, moduleId, fnId, args);
    }

    // Installs a JIT backend (the default asmjit backend when given none),
    // destroying the previous one, and starts counting calls afresh: every
    // function's next Call asks for compilation again.
    void enableJit(std::unique_ptr<JitCompiler> backend = nullptr);

    // Runs one execution. callFunction and callFunctionRaw pass resetGlobals
    // false and no snapshot; a debugger front end resumes a paused execution
    // by passing the snapshot (functionIndex and args are then ignored).
    Runtime::Value execute(const BytecodeProgram& program, std::uint64_t functionIndex,
                           std::span<const Runtime::Value> args, bool resetGlobals,
                           const PausedSnapshot* resumeFrom = nullptr);

    // Instruments; an execution uses those set when it starts. The counter
    // block belongs to the caller.
    TraceSink traceSink;
    PauseHook pauseHook;
    ProfileCounters* profileCounters = nullptr;

    // By-name index, dense slots, host-call argument pool and depth.
    HostRegistry hostRegistry;

    // Null until enableJit.
    std::unique_ptr<JitCallCountMap> jitCallCounts;
    std::unique_ptr<JitCompiler> jit;

    // The program of the innermost running execution; each execution restores
    // the previous one when it ends. Host functions use it to call back in.
    const BytecodeProgram* currentProgram = nullptr;
    // Operand stack of the innermost execution.
    ValueStack valueStack;
    // Global i is global index i, shared by all executions. Created by the
    // first execution of a program and kept while the global count matches.
    std::vector<Runtime::Value> globals;
    // jitCallCounts where the backend reads back edges, else null: the run
    // loop's back edges test this alone, so that with a backend that never
    // reads them they cost what they cost with the JIT off.
    JitCallCountMap* jitBackEdgeCounts = nullptr;

private:
    struct ExecutionScope;

    // Gives globals count slots, all Nil, or (for a snapshot) the given
    // values. A Ref to a global can outlive the execution that took it (an
    // array element handed to the host holds one), so once any was taken, a
    // change of the count moves the old storage aside for the machine's
    // lifetime instead of freeing it under those Refs; they then read the
    // values of their own execution.
    void recreateGlobals(std::size_t count);
    void recreateGlobals(const std::vector<Runtime::Value>& values);
    void retireGlobalsIfResized(std::size_t count);
    bool globalRefsTaken_ = false;
    // The program whose functions the JIT backend compiles (its identity), 0
    // until the first compiled call.
    std::uint64_t jitProgram_ = 0;
    std::vector<std::vector<Runtime::Value>> retiredGlobals_;

    enum class JitCallOutcome { Interpret, Completed, Threw };

    // The run loop: <false, false, false> plain, <true, true, true> with instruments.
    template <bool kPause, bool kTrace, bool kProfile>
    Runtime::Value run(ExecutionContext& context);
    Runtime::Value runSelected(ExecutionContext& context);
    // The JIT step of Call f: counting, first-call compilation and the native
    // fast path. Completed: the result is on valueStack. Threw: compiled code
    // raised a script throw that a handler of the execution catches, now in
    // thrown/thrownIp for the loop to unwind. Errors and uncaught throws of
    // compiled code leave from here with their whole call stack.
    JitCallOutcome jitCall(ExecutionContext& context, std::uint64_t f, std::uint64_t callSite, Runtime::Value& thrown,
                           std::uint64_t& thrownIp);
    // jitCall's call of f, a walk that checks records as it reads them
    // (JitRecordChecks::checkedAsRead): the arguments stay on valueStack
    // until its native code returns, and a call that ends on a record of
    // another shape leaves them there for the interpreter to run it again
    // (Interpret).
    JitCallOutcome jitCallWalk(ExecutionContext& context, std::uint64_t f, std::uint64_t callSite,
                               Runtime::Value& thrown, std::uint64_t& thrownIp);
    // Its native call, with the entry, argument words and calls allowed
    // below that the plan gave: the result, or nothing where it ended on a
    // record of another shape.
    std::optional<std::int64_t> jitRunWalk(ExecutionContext& context, std::uint64_t f, const JitEntry& entry,
                                           const std::int64_t* words, std::uint64_t callsLeft);
    // A native call of f that ended on a record of another shape, which the
    // machine runs again interpreted: the failure cleared, and after a few
    // every call of f runs interpreted.
    void jitWalkMismatched(std::uint64_t f);
    // The JIT step of the host's entry into f, before the entry frame is
    // made: the same counting and decision as a Call's, then the native code
    // when the arguments and limits let it run and no instrument is on. The
    // result, or nothing where f runs interpreted; errors and throws of
    // compiled code leave from here with their whole call stack.
    std::optional<Runtime::Value> jitEnter(ExecutionContext& context, std::uint64_t f,
                                           std::span<const Runtime::Value> args);
    // Counts a call or entry of f and, on the first (or once more after a
    // deferral), asks the backend to compile f for these arguments (null:
    // none to see) and decides its fate. An entry waits while f's callees
    // have had no Call.
    void jitDecide(const BytecodeProgram& program, std::uint64_t f, const Runtime::Value* args, bool entered);
    // Whether the JIT serves this program: the first the machine runs with it.
    bool jitRunsProgram(const BytecodeProgram& program) noexcept;
    // Throws VMPaused with the execution's state before the instruction at ip.
    [[noreturn]] void pauseExecution(ExecutionContext& context, std::uint64_t ip);
    // Rebuilds the execution's frames, locals, handlers, stack and globals.
    void restoreSnapshot(ExecutionContext& context, const PausedSnapshot& snapshot, bool nested);

    // Per nesting depth, the state of the execution running at that depth.
    std::vector<std::unique_ptr<ExecutionContext>> executionPool_;
    std::size_t executionDepth_ = 0;
};

}  // namespace BrackwenScript::Script::VM

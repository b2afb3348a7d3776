#pragma once
// The x86-64 JIT backend: owns the dispatch table and the executable memory
// of every function it compiles, and runs one compile request as a chain:
// callees first (the eager callee scan), then the function itself, which it
// hands to its function translator with a fresh asmjit compiler. Functions
// that call each other, which no order of the chain can serve, compile as
// one group published at once (see compileGroup).
//
// One backend serves one loaded program. Entries go from empty to compiled
// once and never change (a group's members hold what their callers read
// before their code, which comes last); the table never moves, so the
// machine and generated code may hold its address.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "script/jit/jit_block_analysis.h"
#include "script/jit/jit_native_stack.h"
#include "script/jit/jit_request.h"
#include "script/vm/jit_interface.h"

namespace BrackwenScript::Script::VM {

struct JitCallGroup;
struct JitRequest;

// Emits one function into the request's compiler and answers in the request
// (see jit_request.h). False: the function is outside what the translator
// supports; so is any exception it raises.
using JitFunctionTranslator = std::function<bool(JitRequest&)>;

class JitBackendAsmJit final : public JitCompiler {
public:
    // With the engine's code generator as translator.
    JitBackendAsmJit();
    explicit JitBackendAsmJit(JitFunctionTranslator translator);
    ~JitBackendAsmJit() override;

    JitCompileResult compile(const BytecodeProgram& program, std::uint64_t functionIndex,
                             JitCallCountMap* callCounts) override;
    std::optional<std::uint64_t> emptyQuery(std::uintptr_t, std::uintptr_t, std::int32_t, std::uint64_t) override {
        return std::nullopt;
    }
    JitDispatchTable* dispatchTable() override { return &table_; }
    // On the backend's own stack (jit_native_stack.h), sized at every
    // compile for the largest frame of its functions, where the calls below
    // the function may nest deeper than a few levels.
    std::int64_t callNative(JitDispatchTable* table, std::uint64_t function, Runtime::Value* frame,
                            const std::int64_t* words) override;

private:
    struct CodeMemory;

    // One compile on the chain of requests: each function asked for
    // compiles its callees first, so the chain runs from caller to callee.
    struct ChainLink {
        std::uint64_t function = 0;
        const Runtime::Value* given = nullptr;
        std::uint64_t givenCount = 0;
        bool forCompiledCaller = false;
    };
    // A group member's code, made and not yet published.
    struct MadeCode {
        void* base = nullptr;
        JitNativeEntry machine = nullptr;
        const void* compiled = nullptr;
        JitCallsBelow below;
        std::unique_ptr<JitRequest> request;  // its answers, the compiler gone
    };

    // given: the arguments of the function's own Call, or null.
    void compileCallees(const BytecodeProgram& program, std::uint64_t functionIndex, JitCallCountMap* callCounts,
                        const Runtime::Value* given, std::uint64_t givenCount);
    // made: where a group member's code goes unpublished, or null to publish.
    JitCompileStatus translate(const BytecodeProgram& program, std::uint64_t functionIndex, const Runtime::Value* given,
                               std::uint64_t givenCount, const JitCallCountMap* callCounts, bool forCompiledCaller,
                               MadeCode* made = nullptr);
    // Compiles the functions of the chain from link first on, which call
    // each other (the last calls the first), as one group; whether all of
    // them have code now. None has, where one cannot compile.
    bool compileGroup(const BytecodeProgram& program, std::size_t first, JitCallCountMap* callCounts);
    // The group of those functions: whether all have code now. wanted: a
    // function outside that a member waits for, which calls back into the
    // group, and the kinds the member's Call passes it.
    bool compileMembers(const BytecodeProgram& program, const std::vector<ChainLink>& links,
                        JitCallCountMap* callCounts,
                        std::optional<std::pair<std::uint64_t, std::vector<JitPassedKind>>>& wanted);
    // One member's code for the group, compiling the callees outside the
    // group it waits for, as compile does.
    bool translateMember(const BytecodeProgram& program, const ChainLink& link, JitCallCountMap* callCounts,
                         MadeCode& made, std::optional<std::pair<std::uint64_t, std::vector<JitPassedKind>>>& wanted);
    // Compiles callee for the kinds a compiled caller's Call passes it, the
    // arguments standing for them; whether it has code now.
    bool compileForCallSite(const BytecodeProgram& program, std::uint64_t callee,
                            const std::vector<JitPassedKind>& kinds, JitCallCountMap* callCounts);
    // Fills the function's entry and what lies beside it, the entry's code last.
    JitCompileStatus publish(const BytecodeProgram& program, std::uint64_t functionIndex, JitRequest& request,
                             JitNativeEntry entryPoint);
    // What the compiled calls below the function may take of the locals.
    JitCallsBelow callsBelow(const BytecodeProgram& program, std::uint64_t functionIndex,
                             const JitRequest& request) const;

    // Destroyed in reverse: the request set, then the code, then the entries.
    std::unique_ptr<JitEntry[]> entryStorage_;
    // Where compiled callers enter each function (jitCompiledCallSignature),
    // null where none; sized with the entries.
    std::vector<const void*> compiledEntries_;
    // Beside the entries, by function index; set once, before the entry is
    // published, and never moved.
    std::vector<JitGlobalSummary> globalSummaries_;
    // Field names interned, so they outlive the program that gave them.
    std::vector<JitStructResult> structResults_;
    // JitRequest::packedBoolArgs.
    std::vector<std::uint8_t> packedBoolArgs_;
    // JitRequest::packedBoolResults.
    std::vector<std::uint8_t> packedBoolResults_;
    std::vector<std::vector<JitGlobalAssumption>> assumptionItems_;
    std::unique_ptr<JitGlobalAssumptions[]> assumptionStorage_;
    std::vector<std::vector<JitShapeField>> shapeFields_;
    std::unique_ptr<JitStructShape[]> shapeStorage_;
    std::unique_ptr<JitCallsBelow[]> callsBelow_;
    std::unique_ptr<JitRecordChecks[]> recordChecks_;
    std::unique_ptr<CodeMemory> code_;
    JitNativeStack stack_;
    std::size_t largestFrame_ = 0;  // of every function compiled, in bytes
    std::unordered_set<std::uint64_t> compilingNow_;
    std::vector<ChainLink> chain_;
    // The element kinds of the chain's array arguments, while it is not empty.
    JitArgumentElementKinds argumentElementKinds_;
    // Set by a translation declined for a callee without code that is on
    // the chain, so calls back into it.
    std::optional<std::uint64_t> cycleCallee_;
    // Set by a group member's translation declined for a callee without
    // code: the callee and the kinds the Call passes, where plain.
    std::optional<std::pair<std::uint64_t, std::vector<JitPassedKind>>> memberWaitsFor_;
    // The group being compiled, or null: one at a time.
    JitCallGroup* group_ = nullptr;
    // Set for one compile: its arguments stand for a compiled caller's kinds.
    bool forCompiledCaller_ = false;
    // Set by a translation declined for a callee without code that a Call
    // passes plain kinds: the callee and those kinds.
    std::optional<std::pair<std::uint64_t, std::vector<JitPassedKind>>> callSiteCallee_;
    JitDispatchTable table_;
    JitFunctionTranslator translator_;
};

// Byte length of one instruction whose opcode the compiler supports, else 0.
[[nodiscard]] std::uint32_t jitInstructionLength(std::uint8_t opcode) noexcept;

// The Value kind code of Nil, Bool, Int or Float (what the machine checks
// a global or a shaped struct's field against); one no value has for the
// other kinds.
[[nodiscard]] std::uint8_t jitValueKindCode(JitKind kind) noexcept;

// Called by generated code as a pending failure leaves a compiled function:
// adds that function's frame, standing at ip, to the failure's frames.
void jit_fail_add_frame(JitDispatchTable* table, std::uint64_t functionIndex, std::uint64_t ip) noexcept;

}  // namespace BrackwenScript::Script::VM

// The asmjit backend: compile requests, the eager callee scan, the dispatch
// table and the executable memory.
//
// asmjit reports its failures through an error handler that only records
// them: nothing here throws through asmjit, and a recorded failure makes the
// request an internal error. Whatever the translator throws makes the
// function not compilable. Either way the function stays interpreted.

#include "script/jit/jit_backend_asmjit.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "script/jit/jit_codegen.h"
#include "script/jit/jit_request.h"
#include "script/jit/jit_runtime_helpers.h"
#include "script/vm/opcode.h"
#include "script/vm/struct_fields.h"

namespace BrackwenScript::Script::VM {

namespace {

// Opcode byte -> instruction length when the compiler supports it, 0 when a
// function using it stays interpreted.
constexpr std::array<std::uint8_t, 256> kInstructionLengths = [] {
    std::array<std::uint8_t, 256> lengths{};
    for (const OpcodeInfo& info : kOpcodeTable) {
        if (info.jitCompiles()) lengths[static_cast<std::uint8_t>(info.opcode)] = instructionLength(info.opcode);
    }
    return lengths;
}();

// Records the first asmjit failure of a request; never throws.
class ErrorRecorder final : public asmjit::ErrorHandler {
public:
    void handleError(asmjit::Error err, const char*, asmjit::BaseEmitter*) override {
        if (error == asmjit::kErrorOk) error = err;
    }
    asmjit::Error error = asmjit::kErrorOk;
};

// Clears a request-chain mark on every way out of compileChain.
class CompilingMark {
public:
    CompilingMark(std::unordered_set<std::uint64_t>& set, std::uint64_t index) : set_(set), index_(index) {
        set_.insert(index_);
    }
    ~CompilingMark() { set_.erase(index_); }
    CompilingMark(const CompilingMark&) = delete;
    CompilingMark& operator=(const CompilingMark&) = delete;

private:
    std::unordered_set<std::uint64_t>& set_;
    std::uint64_t index_;
};

// Callee-saved general registers that the allocated code of a function
// uses but its prolog does not save (the stack pointer aside).
std::uint32_t unsavedPreservedRegisters(asmjit::x86::Compiler& compiler) {
    std::uint32_t used = 0;
    std::uint32_t saved = 0;
    std::uint32_t preserved = 0;
    const auto note = [&used](const asmjit::Operand& op) {
        if (op.isReg() && op.as<asmjit::BaseReg>().group() == asmjit::RegGroup::kGp) {
            used |= 1u << (op.id() & 31u);
        } else if (op.isMem()) {
            const auto& mem = op.as<asmjit::BaseMem>();
            if (mem.hasBaseReg()) used |= 1u << (mem.baseId() & 31u);
            if (mem.hasIndexReg()) used |= 1u << (mem.indexId() & 31u);
        }
    };
    for (asmjit::BaseNode* node = compiler.firstNode(); node != nullptr; node = node->next()) {
        if (node->isFunc()) {
            const asmjit::FuncNode* func = node->as<asmjit::FuncNode>();
            preserved |= func->detail().preservedRegs(asmjit::RegGroup::kGp);
            saved |= func->frame().dirtyRegs(asmjit::RegGroup::kGp);
        }
        if (!node->isInst()) continue;
        const asmjit::InstNode* inst = node->as<asmjit::InstNode>();
        for (std::uint32_t i = 0; i < inst->opCount(); ++i) note(inst->op(i));
    }
    preserved &= ~(1u << asmjit::x86::Gp::kIdSp);
    return used & preserved & ~saved;
}

// Every return but the last jumps to the function's one epilog: a taken
// branch on the way out of each call. A short epilog (restores and a ret,
// no branch) is copied in place of each such jump instead.
void copyEpilogs(asmjit::x86::Compiler& compiler) {
    constexpr std::size_t kLongestEpilog = 8;
    for (asmjit::BaseNode* node = compiler.firstNode(); node != nullptr; node = node->next()) {
        if (!node->isFunc()) continue;
        auto* func = node->as<asmjit::FuncNode>();
        std::vector<asmjit::InstNode*> epilog;
        bool complete = false;
        for (asmjit::BaseNode* at = func->exitNode()->next(); at != nullptr && epilog.size() < kLongestEpilog;
             at = at->next()) {
            if (at == func->endNode()) break;
            if (!at->isInst()) continue;
            auto* inst = at->as<asmjit::InstNode>();
            if (inst->id() == asmjit::x86::Inst::kIdJmp || inst->id() == asmjit::x86::Inst::kIdCall) break;
            epilog.push_back(inst);
            if (inst->id() == asmjit::x86::Inst::kIdRet) {
                complete = true;
                break;
            }
        }
        if (!complete) continue;
        const asmjit::Label exit = func->exitLabel();
        for (asmjit::BaseNode* at = func->next(); at != nullptr && at != func->endNode();) {
            asmjit::BaseNode* next = at->next();
            if (at->isInst()) {
                auto* inst = at->as<asmjit::InstNode>();
                if (inst->id() == asmjit::x86::Inst::kIdJmp && inst->opCount() == 1 && inst->op(0).isLabel() &&
                    inst->op(0).as<asmjit::Label>().id() == exit.id()) {
                    asmjit::BaseNode* saved = compiler.setCursor(inst);
                    for (const asmjit::InstNode* e : epilog)
                        compiler.emitInst(e->baseInst(), e->operands(), e->opCount());
                    compiler.setCursor(saved == inst ? inst->prev() : saved);
                    compiler.removeNode(inst);
                }
            }
            at = next;
        }
    }
}

// The side of a function's opening test that returns at once, which its
// compiled callers take themselves, goes after the function's last return;
// the branch turns round, so the rest of the function follows the test
// without a taken branch. Left as it is unless the branch is followed by
// straight code ending in a return and then by the branch's own target.
void moveLeafOutOfLine(asmjit::x86::Compiler& compiler, asmjit::InstNode* branch) {
    namespace x86 = asmjit::x86;
    if (branch == nullptr || branch->opCount() != 1 || !branch->op(0).isLabel()) return;
    std::optional<x86::CondCode> taken;
    for (std::uint8_t c = 0; c <= static_cast<std::uint8_t>(x86::CondCode::kMaxValue); ++c) {
        if (x86::Inst::jccFromCond(static_cast<x86::CondCode>(c)) == branch->id())
            taken = static_cast<x86::CondCode>(c);
    }
    if (!taken) return;
    std::vector<asmjit::BaseNode*> leaf;
    asmjit::BaseNode* at = branch->next();
    for (; at != nullptr && at->isInst(); at = at->next()) {
        const asmjit::InstId id = at->as<asmjit::InstNode>()->id();
        leaf.push_back(at);
        if (id == x86::Inst::kIdRet) break;
        if (id == x86::Inst::kIdJmp || id == x86::Inst::kIdCall || (id >= x86::Inst::kIdJa && id <= x86::Inst::kIdJz))
            return;
    }
    if (at == nullptr || !at->isInst() || leaf.empty()) return;
    const asmjit::BaseNode* target = at->next();
    if (target == nullptr || !target->isLabel() ||
        target->as<asmjit::LabelNode>()->labelId() != branch->op(0).as<asmjit::Label>().id()) {
        return;
    }
    // The function's end, after code that never falls through.
    asmjit::BaseNode* end = at->next();
    while (end != nullptr && (end->type() != asmjit::NodeType::kSentinel ||
                              end->as<asmjit::SentinelNode>()->sentinelType() != asmjit::SentinelType::kFuncEnd)) {
        end = end->next();
    }
    if (end == nullptr || end->prev() == nullptr || !end->prev()->isInst()) return;
    const asmjit::InstId last = end->prev()->as<asmjit::InstNode>()->id();
    if (last != x86::Inst::kIdRet && last != x86::Inst::kIdJmp) return;

    asmjit::BaseNode* saved = compiler.setCursor(end->prev());
    const asmjit::Label outOfLine = compiler.newLabel();
    compiler.bind(outOfLine);
    for (asmjit::BaseNode* node : leaf) {
        compiler.removeNode(node);
        compiler.addNode(node);
    }
    compiler.setCursor(saved);
    branch->setId(x86::Inst::jccFromCond(x86::negateCond(*taken)));
    branch->setOp(0, outOfLine);
}

}  // namespace

std::uint32_t jitInstructionLength(std::uint8_t opcode) noexcept { return kInstructionLengths[opcode]; }

std::uint8_t jitValueKindCode(JitKind kind) noexcept {
    using Runtime::ValueKind;
    switch (kind) {
        case JitKind::Nil:
            return static_cast<std::uint8_t>(ValueKind::Nil);
        case JitKind::Bool:
            return static_cast<std::uint8_t>(ValueKind::Bool);
        case JitKind::Int:
            return static_cast<std::uint8_t>(ValueKind::Int);
        case JitKind::Float:
            return static_cast<std::uint8_t>(ValueKind::Float);
        case JitKind::GlobalIntArray:
            return static_cast<std::uint8_t>(kJitArrayOfKind | static_cast<std::uint8_t>(ValueKind::Int));
        case JitKind::GlobalFloatArray:
            return static_cast<std::uint8_t>(kJitArrayOfKind | static_cast<std::uint8_t>(ValueKind::Float));
        default:
            break;
    }
    // No value holds this code, so the function would never be entered.
    return 0xFF;
}

void jit_fail_add_frame(JitDispatchTable* table, std::uint64_t functionIndex, std::uint64_t ip) noexcept {
    // A callee entered too deeply failed at this frame's Call, which ends at ip.
    if (table->failure.ip == kJitIpOfCallersCall && table->failure.frames.empty())
        table->failure.ip = ip - instructionLength(Opcode::Call);
    table->failure.frames.push_back(JitFailureFrame{functionIndex, ip});
}

struct JitBackendAsmJit::CodeMemory {
    asmjit::JitRuntime runtime;
};

JitBackendAsmJit::JitBackendAsmJit() : JitBackendAsmJit(translateFunction) {}

JitBackendAsmJit::JitBackendAsmJit(JitFunctionTranslator translator)
    : code_(std::make_unique<CodeMemory>()), translator_(std::move(translator)) {
    // Compiling is decided at a function's first Call; loops are never
    // counted towards it.
    readsBackEdges = false;
}

JitBackendAsmJit::~JitBackendAsmJit() = default;

std::unique_ptr<JitCompiler> makeJitBackendAsmJit() { return std::make_unique<JitBackendAsmJit>(); }

JitCompileResult JitBackendAsmJit::compile(const BytecodeProgram& program, std::uint64_t functionIndex,
                                           JitCallCountMap* callCounts) {
    const std::uint64_t functionCount = program.functions.size();
    if (functionIndex >= functionCount) return {JitCompileStatus::NotCompilable, {}};
    if (compiledCodeAvailable(table_, functionIndex)) return {JitCompileStatus::AlreadyCompiled, {}};
    if (compilingNow_.contains(functionIndex)) return {JitCompileStatus::NotCompilable, {}};
    const CompilingMark mark(compilingNow_, functionIndex);

    if (table_.entries == nullptr) {
        entryStorage_ = std::make_unique<JitEntry[]>(functionCount);
        compiledEntries_.assign(functionCount, nullptr);
        globalSummaries_.resize(functionCount);
        structResults_.resize(functionCount);
        assumptionItems_.resize(functionCount);
        assumptionStorage_ = std::make_unique<JitGlobalAssumptions[]>(functionCount);
        shapeFields_.resize(functionCount);
        shapeStorage_ = std::make_unique<JitStructShape[]>(functionCount);
        table_.structShapes = shapeStorage_.get();
        table_.entries = entryStorage_.get();
        table_.count = functionCount;
        table_.globalAssumptions = assumptionStorage_.get();
    }
    // The table was sized by the first program; a larger one is not written
    // past its end.
    if (functionIndex >= table_.count) return {JitCompileStatus::NotCompilable, {}};

    // The Call's arguments belong to this function alone, not its callees.
    const Runtime::Value* given = std::exchange(arguments, nullptr);
    const std::uint64_t givenCount = std::exchange(argumentCount, 0);
    compileCallees(program, functionIndex, callCounts, given, givenCount);
    if (program.functions[functionIndex].arity > kJitMaxArity) return {JitCompileStatus::NotCompilable, {}};
    return {translate(program, functionIndex, given, givenCount, callCounts), {}};
}

void JitBackendAsmJit::compileCallees(const BytecodeProgram& program, std::uint64_t functionIndex,
                                      JitCallCountMap* callCounts, const Runtime::Value* given,
                                      std::uint64_t givenCount) {
    const std::uint8_t* code = program.code.data();
    const std::uint64_t end = jitFunctionEnd(program, functionIndex);
    std::uint64_t pos = program.functions[functionIndex].entry;
    std::vector<std::uint64_t> previous;  // the instructions before pos, in order
    while (pos < end) {
        const std::uint8_t op = code[pos];
        const std::uint32_t length = jitInstructionLength(op);
        if (length == 0 || end - pos < length) break;
        if (op == static_cast<std::uint8_t>(Opcode::Call)) {
            const std::uint64_t target = readOperands(code + pos)[0];
            if (target != functionIndex && target < program.functions.size() &&
                !compiledCodeAvailable(table_, target)) {
                // Where the Call passes the function's own parameters, the
                // callee is compiled for the kinds they hold now, as it
                // would be at its own first Call (its entry checks them all
                // the same).
                const std::uint64_t arity = program.functions[target].arity;
                std::vector<Runtime::Value> passed;
                for (std::uint64_t i = 0; given != nullptr && i < arity && arity <= previous.size(); ++i) {
                    const std::uint64_t at = previous[previous.size() - arity + i];
                    const std::uint32_t local = readOperands(code + at)[0];
                    if (static_cast<Opcode>(code[at]) != Opcode::LoadLocal || local >= givenCount) break;
                    passed.push_back(given[local]);
                }
                if (passed.size() == arity && arity != 0) {
                    arguments = passed.data();
                    argumentCount = arity;
                }
                (void)compile(program, target, callCounts);
                arguments = nullptr;
                argumentCount = 0;
            }
        }
        previous.push_back(pos);
        pos += length;
    }
}

JitCompileStatus JitBackendAsmJit::translate(const BytecodeProgram& program, std::uint64_t functionIndex,
                                             const Runtime::Value* given, std::uint64_t givenCount,
                                             const JitCallCountMap* callCounts) {
    // The register allocator may leave a callee-saved register it only
    // filled through its own moves out of the prolog's saves, and the
    // caller would find it clobbered: such code is made again with that
    // register saved.
    std::uint32_t savedRegisters = 0;
    for (int attempt = 0;; ++attempt) {
        ErrorRecorder errors;
        asmjit::CodeHolder holder;
        if (holder.init(code_->runtime.environment()) != asmjit::kErrorOk) return JitCompileStatus::InternalError;
        holder.setErrorHandler(&errors);
        asmjit::x86::Compiler compiler(&holder);

        JitRequest request{.program = program,
                           .functionIndex = functionIndex,
                           .table = table_,
                           .globals = globals,
                           .globalsCount = globalsCount,
                           .hostRegistry = hostRegistry,
                           .globalSummaries = globalSummaries_.data(),
                           .structResults = structResults_.data(),
                           .arguments = given,
                           .argumentCount = givenCount,
                           .compiledEntries = compiledEntries_.data(),
                           .compiler = &compiler,
                           .savedRegisters = savedRegisters};
        try {
            if (!translator_(request)) {
                // A callee compiled as such sees no arguments, and one that
                // takes arrays or structs then stays without code until its
                // own first Call, which is still to come.
                const bool calleeOpen = request.uncompiledCallee && callCounts != nullptr &&
                                        callCounts->fate(*request.uncompiledCallee) == JitFate::Undecided;
                return calleeOpen ? JitCompileStatus::Deferred : JitCompileStatus::NotCompilable;
            }
        } catch (...) {
            return JitCompileStatus::NotCompilable;
        }
        if (errors.error != asmjit::kErrorOk) return JitCompileStatus::InternalError;
        if (compiler.runPasses() != asmjit::kErrorOk || errors.error != asmjit::kErrorOk) {
            return JitCompileStatus::InternalError;
        }
        copyEpilogs(compiler);
        moveLeafOutOfLine(compiler, request.leafBranch);
        const std::uint32_t unsaved = unsavedPreservedRegisters(compiler);
        if (unsaved != 0) {
            if (attempt == 2) return JitCompileStatus::InternalError;
            savedRegisters |= unsaved;
            continue;
        }
        asmjit::x86::Assembler assembler(&holder);
        assembler.addEncodingOptions(compiler.encodingOptions());
        assembler.addDiagnosticOptions(compiler.diagnosticOptions());
        if (compiler.serializeTo(&assembler) != asmjit::kErrorOk || errors.error != asmjit::kErrorOk) {
            return JitCompileStatus::InternalError;
        }
        void* base = nullptr;
        if (code_->runtime.add(&base, &holder) != asmjit::kErrorOk || base == nullptr) {
            return JitCompileStatus::InternalError;
        }
        const auto at = [&](const asmjit::Label& label) -> void* {
            if (!label.isValid() || !holder.isLabelBound(label)) return nullptr;
            return static_cast<std::uint8_t*>(base) + holder.labelOffsetFromBase(label);
        };
        void* machine = request.machineEntry.isValid() ? at(request.machineEntry) : base;
        if (machine == nullptr) return JitCompileStatus::InternalError;
        compiledEntries_[functionIndex] = at(request.compiledEntry);
        return publish(program, functionIndex, request, reinterpret_cast<JitNativeEntry>(machine));
    }
}

JitCompileStatus JitBackendAsmJit::publish(const BytecodeProgram& program, std::uint64_t functionIndex,
                                           JitRequest& request, JitNativeEntry entryPoint) {
    const BytecodeFunction& function = program.functions[functionIndex];
    const std::uint64_t arity = function.arity;
    JitEntry& entry = table_.entries[functionIndex];
    entry.arity = static_cast<std::uint8_t>(arity & 0xFF);
    entry.needsFrame = request.usesFrame ? 1 : 0;
    // The kind the function's Returns give: the interpreter returns whatever
    // value is there, whatever the signature declares.
    entry.returnsBool = request.returnKind == JitKind::Bool ? 1 : 0;
    entry.returnsFloat = request.returnKind == JitKind::Float ? 1 : 0;
    entry.returnsNil = request.returnKind == JitKind::Nil ? 1 : 0;
    entry.returnsArray = request.returnKind == JitKind::Array ? 1 : 0;
    entry.returnsStruct = request.returnKind == JitKind::Struct || request.returnKind == JitKind::ShapedStruct ? 1 : 0;
    entry.returnsFloatElements =
        request.returnKind == JitKind::Array && request.returnElements == JitKind::Float ? 1 : 0;
    const std::uint64_t maskBits = arity < 8 ? arity : 8;
    entry.stringArgMask =
        static_cast<std::uint8_t>(request.stringArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    entry.boolArgMask =
        static_cast<std::uint8_t>(request.boolArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    entry.arrayArgMask =
        static_cast<std::uint8_t>(request.arrayArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    entry.floatElementMask = static_cast<std::uint8_t>(request.floatElementMask & entry.arrayArgMask);
    entry.loops = request.loops ? 1 : 0;
    entry.structElementMask = static_cast<std::uint8_t>(request.structElementMask & entry.arrayArgMask);
    entry.structArgMask =
        static_cast<std::uint8_t>(request.structArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    std::vector<JitShapeField>& shape = shapeFields_[functionIndex];
    for (const JitShapedField& field : request.shape) {
        shape.push_back({field.record, jitValueKindCode(field.kind)});
    }
    shapeStorage_[functionIndex] = {shape.data(), static_cast<std::uint32_t>(shape.size())};
    entry.floatArgMask =
        static_cast<std::uint8_t>(request.floatArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    entry.exactArgKinds = 1;
    entry.frameSlots = static_cast<std::uint16_t>(function.localCount + request.stringTemps);
    std::vector<JitGlobalAssumption>& assumed = assumptionItems_[functionIndex];
    for (const auto& [g, kind] : request.globalSummary.assumes) {
        assumed.push_back({g, jitValueKindCode(kind)});
    }
    assumptionStorage_[functionIndex] = {assumed.data(), static_cast<std::uint32_t>(assumed.size())};
    globalSummaries_[functionIndex] = std::move(request.globalSummary);
    JitStructResult& structResult = structResults_[functionIndex];
    structResult.parameter = request.returnStruct.parameter;
    if (request.returnKind == JitKind::Array && request.returnElements == JitKind::Struct)
        structResult.elementShape = request.shape;
    for (const auto& [name, kind] : request.returnStruct.fields) {
        structResult.fields.emplace(Runtime::internName(name)->text, kind);
    }
    // Published last: the entry counts as compiled from here on.
    entry.code = entryPoint;
    return JitCompileStatus::Compiled;
}

}  // namespace BrackwenScript::Script::VM

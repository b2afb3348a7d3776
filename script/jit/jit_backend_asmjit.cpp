// The asmjit backend: compile requests, the eager callee scan, the dispatch
// table and the executable memory.
//
// asmjit reports its failures through an error handler that only records
// them: nothing here throws through asmjit, and a recorded failure makes the
// request an internal error. Whatever the translator throws makes the
// function not compilable. Either way the function stays interpreted.

#include "script/jit/jit_backend_asmjit.h"

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <optional>
#include <utility>

#include "script/jit/jit_allocated_code.h"
#include "script/jit/jit_analyzer.h"
#include "script/jit/jit_codegen.h"
#include "script/jit/jit_request.h"
#include "script/jit/jit_runtime_helpers.h"
#include "script/vm/opcode.h"
#include "script/vm/struct_fields.h"

namespace BrackwenScript::Script::VM {

namespace {

// A few levels take no more of the caller's stack than a host function
// would, and save the switch.
bool runsOnOwnStack(const JitCallsBelow& below) {
    constexpr std::uint64_t kLevelsOnCallersStack = 8;
    return below.longestChain > kLevelsOnCallersStack;
}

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

// Takes a compile's link off the chain on every way out of it.
template <typename Chain>
class ChainPop {
public:
    ChainPop(Chain& chain, JitArgumentElementKinds& kinds) : chain_(chain), kinds_(kinds) {}
    // The outermost request's end: scripts may change its arrays from here.
    ~ChainPop() {
        chain_.pop_back();
        if (chain_.empty()) kinds_.arrays.clear();
    }
    ChainPop(const ChainPop&) = delete;
    ChainPop& operator=(const ChainPop&) = delete;

private:
    Chain& chain_;
    JitArgumentElementKinds& kinds_;
};

// A scalar of the kind, standing for every one a compiled caller's Call
// passes where a callee is compiled for that Call.
Runtime::Value scalarStandIn(JitKind k) {
    return k == JitKind::String  ? Runtime::Value::fromText("-")
           : k == JitKind::Float ? Runtime::Value::fromFloat(0.0)
           : k == JitKind::Bool  ? Runtime::Value::fromBool(false)
                                 : Runtime::Value::fromInt(0);
}

// Likewise a dictionary or array: one of no entries for Ints (what the
// analysis takes an empty one to hold), else one entry of the kind (key 0).
Runtime::Value standIn(const JitPassedKind& passed) {
    const bool one = passed.elements != JitKind::Int;
    if (passed.kind == JitKind::Dict) {
        auto dict = Runtime::makeDictObject();
        if (one) dict->map.tryEmplace(Runtime::DictKey::fromInt(0), scalarStandIn(passed.elements));
        return Runtime::Value::fromDict(std::move(dict));
    }
    if (passed.kind == JitKind::Array) {
        auto array = Runtime::makeArrayObject();
        if (passed.elements == JitKind::ShapedStruct) {
            array->values().push_back(standIn({JitKind::ShapedStruct, JitKind::Int, passed.fields}));
        } else if (passed.elements == JitKind::Nil) {
            // Records or nil: a hole, and a record where the shape is known.
            if (!passed.fields.empty())
                array->values().push_back(standIn({JitKind::ShapedStruct, JitKind::Int, passed.fields}));
            array->values().push_back(Runtime::Value());
        } else if (one) {
            array->values().push_back(scalarStandIn(passed.elements));
        }
        return Runtime::Value::fromArray(std::move(array));
    }
    if (passed.kind == JitKind::ShapedStruct) {
        // The fields set in the order of their places, which a map given
        // the same names makes again; a callee that takes them elsewhere
        // has another shape, which the caller's Call refuses.
        auto object = Runtime::makeStructObject(Runtime::SharedName("record"));
        for (const JitShapedField& field : passed.fields) {
            const auto name = Runtime::SharedName::fromRecord(static_cast<const Runtime::InternedName*>(field.record));
            object->fields.tryEmplace(name, field.kind == JitKind::Nil ? Runtime::Value() : scalarStandIn(field.kind));
        }
        return Runtime::Value::fromStruct(std::move(object));
    }
    return scalarStandIn(passed.kind);
}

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
        case JitKind::GlobalBoolArray:
            return static_cast<std::uint8_t>(kJitArrayOfKind | static_cast<std::uint8_t>(ValueKind::Bool));
        default:
            break;
    }
    // No value holds this code, so the function would never be entered.
    return 0xFF;
}

void jit_fail_add_frame(JitDispatchTable* table, std::uint64_t functionIndex, std::uint64_t ip) noexcept {
    // An exception thrown again carries no call stack.
    if (table->failure.kind == JitFailureKind::Exception) return;
    try {
        table->failure.frames.push_back(JitFailureFrame{functionIndex, ip});
    } catch (...) {
        // Without memory for the frame, the interpreter could not have
        // reported its call stack either.
        table->failure.kind = JitFailureKind::None;
        jit_fail_exception(table);
    }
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
        packedBoolArgs_.resize(functionCount);
        packedBoolResults_.resize(functionCount);
        assumptionItems_.resize(functionCount);
        assumptionStorage_ = std::make_unique<JitGlobalAssumptions[]>(functionCount);
        shapeFields_.resize(functionCount);
        shapeStorage_ = std::make_unique<JitStructShape[]>(functionCount);
        table_.structShapes = shapeStorage_.get();
        callsBelow_ = std::make_unique<JitCallsBelow[]>(functionCount);
        table_.callsBelow = callsBelow_.get();
        recordChecks_ = std::make_unique<JitRecordChecks[]>(functionCount);
        table_.recordChecks = recordChecks_.get();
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
    const bool forCompiledCaller = std::exchange(forCompiledCaller_, false);
    chain_.push_back({functionIndex, given, givenCount, forCompiledCaller});
    const ChainPop popLink(chain_, argumentElementKinds_);
    compileCallees(program, functionIndex, callCounts, given, givenCount);
    if (program.functions[functionIndex].arity > kJitMaxArity) return {JitCompileStatus::NotCompilable, {}};
    // A callee still without code, whose fate is open, is compiled for the
    // kinds this function's Call passes it (a String to code without a loop
    // too: calls between compiled functions pass it cheaply), and the
    // function is tried again; each callee once.
    std::vector<std::uint64_t> tried;
    for (;;) {
        // Published with a group that a callee's compile made.
        if (compiledCodeAvailable(table_, functionIndex)) return {JitCompileStatus::Compiled, {}};
        callSiteCallee_.reset();
        cycleCallee_.reset();
        const JitCompileStatus status =
            translate(program, functionIndex, given, givenCount, callCounts, forCompiledCaller);
        if (cycleCallee_) {
            // A caller further up the chain waits for this function, which
            // calls it back: the functions from there down call each other.
            const std::uint64_t back = *std::exchange(cycleCallee_, std::nullopt);
            const auto link =
                std::find_if(chain_.begin(), chain_.end(), [back](const ChainLink& l) { return l.function == back; });
            if (link != chain_.end() &&
                compileGroup(program, static_cast<std::size_t>(link - chain_.begin()), callCounts))
                return {JitCompileStatus::Compiled, {}};
            return {status, {}};
        }
        if (!callSiteCallee_) return {status, {}};
        const auto [callee, kinds] = *std::exchange(callSiteCallee_, std::nullopt);
        if (std::find(tried.begin(), tried.end(), callee) != tried.end()) return {status, {}};
        tried.push_back(callee);
        if (!compileForCallSite(program, callee, kinds, callCounts)) return {status, {}};
    }
}

bool JitBackendAsmJit::compileForCallSite(const BytecodeProgram& program, std::uint64_t callee,
                                          const std::vector<JitPassedKind>& kinds, JitCallCountMap* callCounts) {
    std::vector<Runtime::Value> standIns;
    for (const JitPassedKind& k : kinds) standIns.push_back(standIn(k));
    arguments = standIns.data();
    argumentCount = standIns.size();
    forCompiledCaller_ = true;
    (void)compile(program, callee, callCounts);
    arguments = nullptr;
    argumentCount = 0;
    forCompiledCaller_ = false;
    return compiledCodeAvailable(table_, callee);
}

namespace {

// A group has at most this many members.
constexpr std::size_t kGroupMembers = 8;

// The kind every element of an array a group member is given holds, as the
// member's own analysis reads it: Int, Float or Bool (packed Bools as Bools,
// an empty array as Ints); else Unknown.
JitKind givenElementKind(const Runtime::Value& v) {
    if (!v.is(Runtime::ValueKind::Array) || v.hasNullReference()) return JitKind::Unknown;
    if (v.asArray()->packed() && v.asArray()->size() != 0) return JitKind::Bool;
    const Runtime::ArrayElements& elements = v.asArray()->values();
    const JitKind kind = elements.empty() ? JitKind::Int : jitKindOf(elements.front());
    if (!isScalarElementKind(kind)) return JitKind::Unknown;
    for (const Runtime::Value& element : elements) {
        if (jitKindOf(element) != kind) return JitKind::Unknown;
    }
    return kind;
}

// The kind a group member's parameter takes, as the analysis settles it: the
// kind its signature declares, else a Float where its Call gave one, an
// array of Ints, Floats or Bools (the first eight parameters) where it gave
// one, and an Int otherwise; Unknown for any other, which the members do
// not pass one another. Of an array, elements says the kind of its elements.
JitKind groupParamKind(const BytecodeProgram& program, std::uint64_t f, const Runtime::Value* given,
                       std::uint64_t givenCount, std::uint64_t i, JitKind& elements) {
    elements = JitKind::Unknown;
    std::string type;
    if (f < program.functionSignatures.size() && i < program.functionSignatures[f].params.size()) {
        if (program.functionSignatures[f].params[i].inout) return JitKind::Unknown;
        type = program.functionSignatures[f].params[i].type;
    }
    if (type.empty()) {
        if (given == nullptr || i >= givenCount) return JitKind::Int;
        if (given[i].is(Runtime::ValueKind::Array)) {
            elements = i < 8 ? givenElementKind(given[i]) : JitKind::Unknown;
            return elements == JitKind::Unknown ? JitKind::Unknown : JitKind::Array;
        }
        const JitKind k = jitKindOf(given[i]);
        return k == JitKind::Float                       ? JitKind::Float
               : k == JitKind::Int || k == JitKind::Bool ? JitKind::Int
                                                         : JitKind::Unknown;
    }
    return type == "Int"     ? JitKind::Int
           : type == "Bool"  ? JitKind::Bool
           : type == "Float" ? JitKind::Float
                             : JitKind::Unknown;
}

// What a member's Calls are first taken to give: the result its signature
// declares, else what the first Return the code shows the kind of gives (a
// constant, a comparison, a typed Int operation or a conversion); Unknown
// where none does. A guess the code must bear out.
JitKind guessedResult(const BytecodeProgram& program, std::uint64_t f) {
    const std::string type = f < program.functionSignatures.size() ? program.functionSignatures[f].returnType : "";
    if (type == "Int") return JitKind::Int;
    if (type == "Bool") return JitKind::Bool;
    if (type == "Float") return JitKind::Float;
    const std::uint8_t* code = program.code.data();
    const std::uint64_t end = program.functionEnd(f);
    JitKind last = JitKind::Unknown;
    for (std::uint64_t pos = program.functions[f].entry; pos < end;) {
        const std::uint32_t length = jitInstructionLength(code[pos]);
        if (length == 0 || end - pos < length) return JitKind::Unknown;
        const JitInstruction in = decodeJitInstruction(code, pos);
        pos += length;
        if (in.op == Opcode::Return && last != JitKind::Unknown) return last;
        switch (in.op) {
            case Opcode::Const: {
                const JitKind k =
                    in.operand() < program.constants.size() ? jitKindOf(program.constants[in.operand()]) : last;
                last = k == JitKind::Int || k == JitKind::Bool || k == JitKind::Float ? k : JitKind::Unknown;
                break;
            }
            case Opcode::EqInt:
            case Opcode::NeqInt:
            case Opcode::LtInt:
            case Opcode::LeInt:
            case Opcode::GtInt:
            case Opcode::GeInt:
            case Opcode::Eq:
            case Opcode::Neq:
            case Opcode::Lt:
            case Opcode::Le:
            case Opcode::Gt:
            case Opcode::Ge:
            case Opcode::Not:
                last = JitKind::Bool;
                break;
            case Opcode::AddInt:
            case Opcode::SubInt:
            case Opcode::MulInt:
            case Opcode::ToInt:
                last = JitKind::Int;
                break;
            case Opcode::ToFloat:
                last = JitKind::Float;
                break;
            default:
                last = JitKind::Unknown;
                break;
        }
    }
    return JitKind::Unknown;
}

// Whether f's Calls lead, directly or through others, to one of members.
bool callsInto(const BytecodeProgram& program, std::uint64_t f, const std::vector<std::uint32_t>& members) {
    std::vector<bool> seen(program.functions.size(), false);
    std::vector<std::uint64_t> work{f};
    seen[f] = true;
    const std::uint8_t* code = program.code.data();
    while (!work.empty()) {
        const std::uint64_t g = work.back();
        work.pop_back();
        const std::uint64_t end = program.functionEnd(g);
        for (std::uint64_t pos = program.functions[g].entry; pos < end;) {
            const std::uint32_t length = jitInstructionLength(code[pos]);
            if (length == 0 || end - pos < length) break;
            if (code[pos] == static_cast<std::uint8_t>(Opcode::Call)) {
                const std::uint64_t callee = readOperands(code + pos)[0];
                if (std::find(members.begin(), members.end(), callee) != members.end()) return true;
                if (callee < seen.size() && !seen[callee]) {
                    seen[callee] = true;
                    work.push_back(callee);
                }
            }
            pos += length;
        }
    }
    return false;
}

// What the calls below a group's members may take: any member may come
// again below any other.
void mergeCallsBelow(JitCallsBelow& into, const JitCallsBelow& member) {
    into.longestChain = std::max(into.longestChain, member.longestChain);
    into.repeatedLocals = std::max(into.repeatedLocals, member.repeatedLocals);
    into.onceLocals = std::max(into.onceLocals, member.onceLocals);
    if (member.sameLocals == kJitNoCallsBelow || into.sameLocals == member.sameLocals) return;
    into.sameLocals = into.sameLocals == kJitNoCallsBelow ? member.sameLocals : kJitLocalsDiffer;
}

bool plainResult(JitKind k) {
    return k == JitKind::Int || k == JitKind::Bool || k == JitKind::Float || k == JitKind::Nil;
}

}  // namespace

bool JitBackendAsmJit::compileGroup(const BytecodeProgram& program, std::size_t first, JitCallCountMap* callCounts) {
    if (group_ != nullptr || first >= chain_.size()) return false;
    std::vector<ChainLink> links(chain_.begin() + static_cast<std::ptrdiff_t>(first), chain_.end());
    // A function outside the chain that a member waits for and that calls
    // back into the group joins it, for the kinds the member's Call passes
    // (stand-ins for them, as for a callee compiled at its call site).
    std::deque<std::vector<Runtime::Value>> standIns;
    std::vector<std::uint64_t> joined;
    bool done = false;
    while (!done && links.size() <= kGroupMembers) {
        std::optional<std::pair<std::uint64_t, std::vector<JitPassedKind>>> wanted;
        done = compileMembers(program, links, callCounts, wanted);
        if (done || !wanted) break;
        standIns.emplace_back();
        for (const JitPassedKind& k : wanted->second) standIns.back().push_back(standIn(k));
        links.push_back({wanted->first, standIns.back().data(), standIns.back().size(), true});
        // One a compile further up the chain makes is that compile's to
        // mark; it finds it published with the group.
        if (compilingNow_.insert(wanted->first).second) joined.push_back(wanted->first);
    }
    for (const std::uint64_t f : joined) compilingNow_.erase(f);
    return done;
}

bool JitBackendAsmJit::compileMembers(const BytecodeProgram& program, const std::vector<ChainLink>& links,
                                      JitCallCountMap* callCounts,
                                      std::optional<std::pair<std::uint64_t, std::vector<JitPassedKind>>>& wanted) {
    const std::size_t n = links.size();
    JitCallGroup group;
    // What compiled callers read of each member, but the code: Int, Bool
    // and Float parameters in their words, the result the round takes it to
    // give, and a frame of its locals only where it takes arrays of Ints,
    // Floats or Bools, each a share in its parameter's slot (kept as
    // Values: no member's word names packed Bools).
    std::vector<JitEntry> taken(n);
    for (std::size_t m = 0; m < n; ++m) {
        const std::uint64_t f = links[m].function;
        const std::uint64_t arity = program.functions[f].arity;
        if (arity > kJitMaxArity || compiledCodeAvailable(table_, f)) return false;
        JitEntry& entry = taken[m];
        entry.arity = static_cast<std::uint8_t>(arity);
        entry.exactArgKinds = 1;
        entry.loops = 1;
        for (std::uint64_t i = 0; i < arity; ++i) {
            JitKind elements = JitKind::Unknown;
            const JitKind k = groupParamKind(program, f, links[m].given, links[m].givenCount, i, elements);
            if (k == JitKind::Unknown) return false;
            const auto bit = static_cast<std::uint8_t>(1u << i);
            if (k == JitKind::Bool) entry.boolArgMask |= bit;
            if (k == JitKind::Float) entry.floatArgMask |= bit;
            if (k == JitKind::Array) {
                entry.arrayArgMask |= bit;
                if (elements == JitKind::Float) entry.floatElementMask |= bit;
                if (elements == JitKind::Bool) entry.boolElementMask |= bit;
            }
        }
        if (entry.arrayArgMask != 0) {
            entry.compiledFrame = 1;
            entry.frameSlots = static_cast<std::uint16_t>(program.functions[f].localCount);
        }
        group.members.push_back(static_cast<std::uint32_t>(f));
        group.returns.push_back(guessedResult(program, f));
    }
    std::vector<MadeCode> made(n);
    const auto release = [&] {
        for (MadeCode& code : made) {
            if (code.base != nullptr) (void)code_->runtime.release(code.base);
            code = MadeCode{};
        }
    };
    group_ = &group;
    bool done = false;
    // A first round takes each member's Calls of the others to give what
    // guessedResult says, else what the calling member's own Returns give;
    // where the results differ, a second takes them as the first found them,
    // and must find them so.
    for (int round = 0; round < 2 && !done; ++round) {
        for (std::size_t m = 0; m < n; ++m) {
            JitEntry entry = taken[m];
            entry.returnsBool = group.returns[m] == JitKind::Bool ? 1 : 0;
            entry.returnsFloat = group.returns[m] == JitKind::Float ? 1 : 0;
            entry.returnsNil = group.returns[m] == JitKind::Nil ? 1 : 0;
            table_.entries[group.members[m]] = entry;
        }
        bool madeAll = true;
        for (std::size_t m = 0; m < n && madeAll; ++m)
            madeAll = translateMember(program, links[m], callCounts, made[m], wanted);
        if (!madeAll) break;
        bool fits = true;
        bool resultsAgree = true;
        for (std::size_t m = 0; m < n; ++m) {
            const JitRequest& r = *made[m].request;
            // What the callers took: plain words and arrays of the kinds
            // taken, a frame of its locals alone where it takes arrays, no
            // globals.
            fits = fits && made[m].compiled != nullptr && r.usesFrame == (taken[m].compiledFrame != 0) &&
                   r.stringTemps == 0 && (r.stringArgMask | r.structArgMask | r.structElementMask) == 0 &&
                   (r.stringElementMask | r.packedBoolArgMask) == 0 && !r.returnsPackedBools &&
                   r.arrayArgMask == taken[m].arrayArgMask && r.floatElementMask == taken[m].floatElementMask &&
                   r.boolElementMask == taken[m].boolElementMask && r.recordArgMask == 0 &&
                   r.boolArgMask == taken[m].boolArgMask && r.floatArgMask == taken[m].floatArgMask &&
                   plainResult(r.returnKind) && r.globalSummary.assumes.empty() && r.globalSummary.leaves.empty();
            for (const std::uint32_t callee : r.callees) {
                const std::int64_t c = group.find(callee);
                if (c < 0) continue;
                const JitKind assumed = group.returns[static_cast<std::size_t>(c)] != JitKind::Unknown
                                            ? group.returns[static_cast<std::size_t>(c)]
                                            : r.returnKind;
                resultsAgree = resultsAgree && assumed == made[static_cast<std::size_t>(c)].request->returnKind;
            }
        }
        if (!fits) break;
        if (!resultsAgree) {
            for (std::size_t m = 0; m < n; ++m) group.returns[m] = made[m].request->returnKind;
            release();
            continue;
        }
        JitCallsBelow below;
        for (const MadeCode& code : made) mergeCallsBelow(below, code.below);
        done = !runsOnOwnStack(below) || stack_.reserveFor(largestFrame_);
        if (!done) break;
        // Every member's entry for compiled callers first, then the entries
        // the machine reads, each with its code last.
        for (std::size_t m = 0; m < n; ++m) {
            compiledEntries_[group.members[m]] = made[m].compiled;
            callsBelow_[group.members[m]] = below;
        }
        for (std::size_t m = 0; m < n; ++m) {
            table_.entries[group.members[m]] = JitEntry{};
            made[m].request->loops = true;
            (void)publish(program, group.members[m], *made[m].request, made[m].machine);
        }
    }
    group_ = nullptr;
    if (!done) {
        for (const std::uint32_t f : group.members) table_.entries[f] = JitEntry{};
        release();
    }
    return done;
}

bool JitBackendAsmJit::translateMember(const BytecodeProgram& program, const ChainLink& link,
                                       JitCallCountMap* callCounts, MadeCode& made,
                                       std::optional<std::pair<std::uint64_t, std::vector<JitPassedKind>>>& wanted) {
    std::vector<std::uint64_t> tried;
    for (;;) {
        callSiteCallee_.reset();
        cycleCallee_.reset();
        memberWaitsFor_.reset();
        const JitCompileStatus status =
            translate(program, link.function, link.given, link.givenCount, callCounts, link.forCompiledCaller, &made);
        if (status == JitCompileStatus::Compiled) return true;
        if (!memberWaitsFor_) return false;
        const auto [callee, kinds] = *std::exchange(memberWaitsFor_, std::nullopt);
        if (std::find(tried.begin(), tried.end(), callee) != tried.end()) return false;
        tried.push_back(callee);
        const bool atCallSite = std::exchange(callSiteCallee_, std::nullopt).has_value();
        if (atCallSite && compileForCallSite(program, callee, kinds, callCounts)) continue;
        if (group_->members.size() < kGroupMembers && group_->find(callee) < 0 &&
            kinds.size() == program.functions[callee].arity && callsInto(program, callee, group_->members))
            wanted.emplace(callee, kinds);
        return false;
    }
}

void JitBackendAsmJit::compileCallees(const BytecodeProgram& program, std::uint64_t functionIndex,
                                      JitCallCountMap* callCounts, const Runtime::Value* given,
                                      std::uint64_t givenCount) {
    const std::uint8_t* code = program.code.data();
    const std::uint64_t end = program.functionEnd(functionIndex);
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
                // One whose fate is open and that takes arguments of other
                // kinds is left to the function's translation, which
                // compiles it for the kinds its Call passes.
                const bool atCallSite =
                    passed.size() != arity && callCounts != nullptr && callCounts->fate(target) == JitFate::Undecided;
                if (!atCallSite) (void)compile(program, target, callCounts);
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
                                             const JitCallCountMap* callCounts, bool forCompiledCaller,
                                             MadeCode* made) {
    const JitCallGroup* group = group_ != nullptr && group_->find(functionIndex) >= 0 ? group_ : nullptr;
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
        // Padding before a loop is a few long NOPs, not one per byte.
        compiler.addEncodingOptions(asmjit::EncodingOptions::kOptimizedAlign);

        JitRequest request{.program = program,
                           .functionIndex = functionIndex,
                           .table = table_,
                           .globals = globals,
                           .globalsCount = globalsCount,
                           .hostRegistry = hostRegistry,
                           .globalSummaries = globalSummaries_.data(),
                           .structResults = structResults_.data(),
                           .packedBoolArgs = packedBoolArgs_.data(),
                           .packedBoolResults = packedBoolResults_.data(),
                           .arguments = given,
                           .argumentCount = givenCount,
                           .forCompiledCaller = forCompiledCaller,
                           .argumentElementKinds = &argumentElementKinds_,
                           .compiledEntries = compiledEntries_.data(),
                           .group = group,
                           .compiler = &compiler,
                           .savedRegisters = savedRegisters};
        try {
            if (!translator_(request)) {
                // A callee that a compile further up the chain waits for
                // calls this function back: they may compile as a group
                // (one group at a time).
                if (request.uncompiledCallee && group_ == nullptr &&
                    compilingNow_.contains(*request.uncompiledCallee)) {
                    cycleCallee_ = *request.uncompiledCallee;
                }
                // A group member waits for it, whatever its fate.
                if (request.uncompiledCallee && group != nullptr)
                    memberWaitsFor_.emplace(*request.uncompiledCallee, request.uncompiledCalleeKinds);
                // A callee compiled as such sees no arguments, and one that
                // takes arrays or structs then stays without code until its
                // own first Call, which is still to come.
                const bool calleeOpen = request.uncompiledCallee && callCounts != nullptr &&
                                        callCounts->fate(*request.uncompiledCallee) == JitFate::Undecided;
                if (calleeOpen && !request.uncompiledCalleeKinds.empty() &&
                    request.uncompiledCalleeKinds.size() == program.functions[*request.uncompiledCallee].arity) {
                    callSiteCallee_.emplace(*request.uncompiledCallee, std::move(request.uncompiledCalleeKinds));
                }
                return calleeOpen ? JitCompileStatus::Deferred : JitCompileStatus::NotCompilable;
            }
        } catch (...) {
            return JitCompileStatus::NotCompilable;
        }
        if (errors.error != asmjit::kErrorOk) return JitCompileStatus::InternalError;
        if (compiler.runPasses() != asmjit::kErrorOk || errors.error != asmjit::kErrorOk) {
            return JitCompileStatus::InternalError;
        }
        dropHeldReads(request);
        copyEpilogs(compiler);
        moveLeafOutOfLine(compiler, request.leafBranch);
        const std::uint32_t unsaved = unsavedPreservedRegisters(compiler);
        if (unsaved != 0) {
            if (attempt == 2) return JitCompileStatus::InternalError;
            savedRegisters |= unsaved;
            continue;
        }
        // Compiled calls nest as deep as the machine's limit allows: the
        // stack they run on must hold that many frames of the largest (every
        // function a compiled call can enter was compiled before this one).
        const std::size_t frameBytes = nativeFrameBytes(compiler);
        if (frameBytes > JitNativeStack::kMaxFrameBytes) return JitCompileStatus::NotCompilable;
        largestFrame_ = std::max(largestFrame_, frameBytes);
        const JitCallsBelow below = callsBelow(program, functionIndex, request);
        if (runsOnOwnStack(below) && !stack_.reserveFor(largestFrame_)) return JitCompileStatus::NotCompilable;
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
        if (made != nullptr) {
            // Published with the rest of its group.
            made->base = base;
            made->machine = reinterpret_cast<JitNativeEntry>(machine);
            made->compiled = at(request.compiledEntry);
            made->below = below;
            request.compiler = nullptr;
            made->request = std::make_unique<JitRequest>(std::move(request));
            return JitCompileStatus::Compiled;
        }
        compiledEntries_[functionIndex] = at(request.compiledEntry);
        callsBelow_[functionIndex] = below;
        return publish(program, functionIndex, request, reinterpret_cast<JitNativeEntry>(machine));
    }
}

namespace {

// What a native entry run on the backend's stack takes and answers.
struct NativeCall {
    JitNativeEntry code = nullptr;
    JitDispatchTable* table = nullptr;
    Runtime::Value* frame = nullptr;
    const std::int64_t* words = nullptr;
    std::int64_t result = 0;
};

void runNativeCall(void* p) noexcept {
    auto* call = static_cast<NativeCall*>(p);
    const std::int64_t* w = call->words;
    call->result = call->code(call->table, call->frame, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

}  // namespace

std::int64_t JitBackendAsmJit::callNative(JitDispatchTable* table, std::uint64_t function, Runtime::Value* frame,
                                          const std::int64_t* words) {
    // Compiled code never calls back into the machine, so the stack is free
    // here; were it running, the call would go on the caller's stack (which
    // is this one) too.
    const JitRunningTable running(table);
    if (!runsOnOwnStack(callsBelow_[function]) || stack_.running())
        return JitCompiler::callNative(table, function, frame, words);
    NativeCall call{table->entries[function].code, table, frame, words};
    stack_.run(runNativeCall, &call);
    return call.result;
}

JitCallsBelow JitBackendAsmJit::callsBelow(const BytecodeProgram& program, std::uint64_t functionIndex,
                                           const JitRequest& request) const {
    JitCallsBelow below;
    const auto same = [&below](std::int64_t locals) {
        if (locals == kJitNoCallsBelow || below.sameLocals == locals) return;
        below.sameLocals = below.sameLocals == kJitNoCallsBelow ? locals : kJitLocalsDiffer;
    };
    // A group member may come again below itself, through the others.
    if (request.callsItself || request.group != nullptr) {
        below.longestChain = kJitChainUnbounded;
        below.repeatedLocals = program.functions[functionIndex].localCount;
        same(program.functions[functionIndex].localCount);
    }
    // Callees were compiled first, their own records published with them;
    // the members of the function's group are taken as it is.
    for (const std::uint32_t callee : request.callees) {
        const std::uint64_t locals = program.functions[callee].localCount;
        if (request.group != nullptr && request.group->find(callee) >= 0) {
            below.longestChain = kJitChainUnbounded;
            below.repeatedLocals = std::max(below.repeatedLocals, locals);
            same(static_cast<std::int64_t>(locals));
            continue;
        }
        const JitCallsBelow& theirs = callsBelow_[callee];
        below.longestChain = theirs.longestChain == kJitChainUnbounded
                                 ? kJitChainUnbounded
                                 : std::max(below.longestChain, theirs.longestChain + 1);
        below.repeatedLocals = std::max(below.repeatedLocals, theirs.repeatedLocals);
        below.onceLocals = std::max(below.onceLocals, locals + theirs.onceLocals);
        same(static_cast<std::int64_t>(locals));
        same(theirs.sameLocals);
    }
    return below;
}

JitCompileStatus JitBackendAsmJit::publish(const BytecodeProgram& program, std::uint64_t functionIndex,
                                           JitRequest& request, JitNativeEntry entryPoint) {
    const BytecodeFunction& function = program.functions[functionIndex];
    const std::uint64_t arity = function.arity;
    JitEntry& entry = table_.entries[functionIndex];
    entry.arity = static_cast<std::uint8_t>(arity & 0xFF);
    // The machine passes every String in the frame; compiled callers pass a
    // borrowed one in its word.
    entry.needsFrame =
        request.usesFrame || request.stringArgMask != 0 || (request.arrayArgMask & request.structArgMask) != 0 ? 1 : 0;
    entry.compiledFrame = request.usesFrame ? 1 : 0;
    // The kind the function's Returns give: the interpreter returns whatever
    // value is there, whatever the signature declares.
    entry.returnsBool = request.returnKind == JitKind::Bool ? 1 : 0;
    entry.returnsFloat = request.returnKind == JitKind::Float ? 1 : 0;
    entry.returnsNil = request.returnKind == JitKind::Nil ? 1 : 0;
    entry.returnsArray = request.returnKind == JitKind::Array ? 1 : 0;
    entry.returnsStruct = request.returnKind == JitKind::Struct || request.returnKind == JitKind::ShapedStruct ||
                                  isRecordKind(request.returnKind)
                              ? 1
                              : 0;
    entry.returnsFloatElements =
        request.returnKind == JitKind::Array && request.returnElements == JitKind::Float ? 1 : 0;
    entry.returnsBoolElements = request.returnKind == JitKind::Array && request.returnElements == JitKind::Bool ? 1 : 0;
    const std::uint64_t maskBits = arity < 8 ? arity : 8;
    entry.stringArgMask =
        static_cast<std::uint8_t>(request.stringArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    entry.borrowedStringMask = static_cast<std::uint8_t>(request.borrowedArgMask & entry.stringArgMask);
    entry.boolArgMask =
        static_cast<std::uint8_t>(request.boolArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    entry.arrayArgMask =
        static_cast<std::uint8_t>(request.arrayArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    entry.floatElementMask = static_cast<std::uint8_t>(request.floatElementMask & entry.arrayArgMask);
    entry.boolElementMask = static_cast<std::uint8_t>(request.boolElementMask & entry.arrayArgMask);
    entry.stringElementMask = static_cast<std::uint8_t>(request.stringElementMask & entry.arrayArgMask);
    entry.loops = request.loops ? 1 : 0;
    entry.structElementMask = static_cast<std::uint8_t>(request.structElementMask & entry.arrayArgMask);
    entry.structArgMask =
        static_cast<std::uint8_t>(request.structArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
    std::vector<JitShapeField>& shape = shapeFields_[functionIndex];
    for (const JitShapedField& field : request.shape) {
        shape.push_back({field.record, jitValueKindCode(field.kind)});
    }
    if (const auto records =
            static_cast<std::uint8_t>(request.recordArgMask & (maskBits >= 8 ? 0xFFu : (1u << maskBits) - 1u));
        records != 0) {
        // A struct parameter whose elements' bit is set too (jitRecordArgMask);
        // its fields of records marked as such in the shape.
        entry.structArgMask |= records;
        entry.structElementMask |= records;
        entry.needsFrame = 1;
        recordChecks_[functionIndex].checkedAsRead = request.recordsCheckedAsRead;
        for (const JitShapedField& field : request.recordShape) {
            shape.push_back(
                {field.record, isRecordKind(field.kind) ? kJitShapeNestedRecord : jitValueKindCode(field.kind)});
        }
    }
    if ((request.recordSlotsMask & entry.arrayArgMask) != 0) {
        // Arrays of records or nil: both element bits (structElementMask
        // with floatElementMask), checked against the records' plain shape.
        for (const JitShapedField& field : request.recordShape) {
            shape.push_back({field.record, jitValueKindCode(field.kind)});
        }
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
    packedBoolArgs_[functionIndex] = request.packedBoolArgMask;
    packedBoolResults_[functionIndex] = request.returnsPackedBools ? 1 : 0;
    JitStructResult& structResult = structResults_[functionIndex];
    structResult.parameter = request.returnStruct.parameter;
    if (request.recordSlotsMask != 0) structResult.slotsShape = request.recordShape;
    structResult.recordShape = request.returnRecordShape;
    structResult.sharedStructParams = request.sharedStructArgMask;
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

// The kind analysis of one function: a forward walk over its reachable
// instructions that merges the states at jump targets until nothing changes.
//
// Sections: instruction lengths and the function's range; parameter and
// result kinds; the transfer of
// one instruction; the walk.

#include "script/jit/jit_block_analysis.h"

#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_intrinsics.h"
#include "script/vm/opcode.h"

#include <cstring>
#include <deque>

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using Runtime::ValueKind;

namespace {

constexpr std::array<std::uint8_t, 256> kAnyLengths = [] {
    std::array<std::uint8_t, 256> lengths{};
    for (const OpcodeInfo& info : kOpcodeTable) {
        lengths[static_cast<std::uint8_t>(info.opcode)] = static_cast<std::uint8_t>(1 + 4 * info.operandCount);
    }
    return lengths;
}();

std::uint32_t readU32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool isNumeric(JitKind k) { return k == JitKind::Int || k == JitKind::Float; }

JitKind kindOfValue(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Nil: return JitKind::Nil;
        case ValueKind::Bool: return JitKind::Bool;
        case ValueKind::Int: return JitKind::Int;
        case ValueKind::Float: return JitKind::Float;
        case ValueKind::String: return v.hasNullReference() ? JitKind::Unknown : JitKind::String;
        default: return JitKind::Unknown;
    }
}

// Kind of the value a declared type name admits, for parameters and results.
std::optional<JitKind> declaredKind(const std::string& type, bool allowString) {
    if (type.empty() || type == "Int") return JitKind::Int;
    if (type == "Bool") return JitKind::Bool;
    if (allowString && type == "String") return JitKind::String;
    return std::nullopt;
}

// One successor of an instruction.
struct Edge {
    std::uint64_t target;
    JitAnalysisState state;
};

class Walker {
public:
    Walker(const JitAnalysisInput& input, JitFunctionAnalysis& out) : in_(input), out_(out) {}

    bool run();

private:
    bool reject(std::string why) {
        if (out_.rejection.empty()) out_.rejection = std::move(why);
        return false;
    }
    // The effect of the instruction at pos on s; appends its successors.
    bool transfer(std::uint64_t pos, JitAnalysisState s, std::vector<Edge>& edges);
    bool merge(std::uint64_t target, const JitAnalysisState& s);
    bool pop(JitAnalysisState& s, JitKind& k) {
        if (s.stack.empty()) return reject("operand stack underflow");
        k = s.stack.back();
        s.stack.pop_back();
        return true;
    }
    void failAlways(std::uint64_t pos, const char* message) {
        JitInstrInfo& info = out_.info[pos];
        info.mode = JitInstrMode::FailAlways;
        info.failMessage = message;
    }

    const JitAnalysisInput& in_;
    JitFunctionAnalysis& out_;
    std::set<std::uint64_t> boundaries_;
    std::deque<std::uint64_t> work_;
    std::set<std::uint64_t> queued_;
    std::map<std::uint64_t, std::int32_t> tempSlots_;
};

bool Walker::merge(std::uint64_t target, const JitAnalysisState& s) {
    if (!boundaries_.contains(target)) return reject("jump target is not an instruction of the function");
    auto [it, inserted] = out_.before.try_emplace(target, s);
    bool changed = inserted;
    if (!inserted) {
        JitAnalysisState& known = it->second;
        if (known.stack != s.stack) return reject("operand stacks differ where paths meet");
        for (std::size_t i = 0; i < known.locals.size(); ++i) {
            if (known.locals[i] != s.locals[i] && known.locals[i] != JitKind::Unknown) {
                known.locals[i] = JitKind::Unknown;
                changed = true;
            }
        }
    }
    if (changed && queued_.insert(target).second) work_.push_back(target);
    return true;
}

bool Walker::transfer(std::uint64_t pos, JitAnalysisState s, std::vector<Edge>& edges) {
    const BytecodeProgram& program = in_.program;
    const std::uint8_t* code = program.code.data();
    const auto op = static_cast<Opcode>(code[pos]);
    const std::uint32_t length = jitInstructionLength(code[pos]);
    const std::uint32_t operand = length >= 5 ? readU32(code + pos + 1) : 0;
    const std::uint64_t next = pos + length;
    bool fallsThrough = true;
    JitKind a{};
    JitKind b{};
    using enum Opcode;
    switch (op) {
        case Const: {
            if (operand >= program.constants.size()) return reject("constant index out of range");
            const JitKind k = kindOfValue(program.constants[operand]);
            if (k == JitKind::Unknown) return reject("constant of a kind compiled code does not hold");
            s.stack.push_back(k);
            break;
        }
        case LoadLocal:
            if (operand >= out_.localCount) return reject("local index out of range");
            if (s.locals[operand] == JitKind::Unknown) return reject("local of differing kinds is read");
            s.stack.push_back(s.locals[operand]);
            break;
        case StoreLocal:
            if (operand >= out_.localCount) return reject("local index out of range");
            if (!pop(s, a)) return false;
            if (a == JitKind::String) out_.usesFrame = true;
            s.locals[operand] = a;
            break;
        case Pop:
            if (!pop(s, a)) return false;
            break;
        case Dup:
            if (s.stack.empty()) return reject("operand stack underflow");
            s.stack.push_back(s.stack.back());
            break;
        case Add: case Sub: case Mul: case Div: case Mod:
            if (!pop(s, b) || !pop(s, a)) return false;
            if (a == JitKind::String || b == JitKind::String) return reject("String operands of arithmetic");
            if (!isNumeric(a) || !isNumeric(b)) {
                failAlways(pos, "arithmetic requires numeric operands");
                fallsThrough = false;
                break;
            }
            if (op == Mod && (a == JitKind::Float || b == JitKind::Float)) return reject("Float Mod");
            s.stack.push_back(a == JitKind::Float || b == JitKind::Float ? JitKind::Float : JitKind::Int);
            break;
        case AddInt: case SubInt: case MulInt:
        case LtInt: case LeInt: case GtInt: case GeInt: case EqInt: case NeqInt:
            if (!pop(s, b) || !pop(s, a)) return false;
            // Other kinds fail with a library exception, not a script error.
            if (a != JitKind::Int || b != JitKind::Int) return reject("typed Int instruction on another kind");
            s.stack.push_back(op == AddInt || op == SubInt || op == MulInt ? JitKind::Int : JitKind::Bool);
            break;
        case Lt: case Le: case Gt: case Ge:
            if (!pop(s, b) || !pop(s, a)) return false;
            if (a == JitKind::String || b == JitKind::String) return reject("String comparison");
            if (!isNumeric(a) || !isNumeric(b)) {
                failAlways(pos, op == Lt ? "Lt requires numeric operands"
                                         : "relational comparison requires numeric operands");
                fallsThrough = false;
                break;
            }
            s.stack.push_back(JitKind::Bool);
            break;
        case Eq: case Neq:
            if (!pop(s, b) || !pop(s, a)) return false;
            if (a == JitKind::String || b == JitKind::String) return reject("String equality");
            if (a == b && a == JitKind::Nil) {
                out_.info[pos] = {.mode = JitInstrMode::Constant, .constantValue = op == Eq};
            } else if (a != b && !(isNumeric(a) && isNumeric(b))) {
                out_.info[pos] = {.mode = JitInstrMode::Constant, .constantValue = op == Neq};
            }
            s.stack.push_back(JitKind::Bool);
            break;
        case Not:
            if (!pop(s, a)) return false;
            if (a != JitKind::Bool) {
                failAlways(pos, "Not requires Bool operand");
                fallsThrough = false;
                break;
            }
            s.stack.push_back(JitKind::Bool);
            break;
        case BitAnd: case BitOr: case BitXor: case Shl: case Shr:
            if (!pop(s, b) || !pop(s, a)) return false;
            if (a != JitKind::Int || b != JitKind::Int) {
                failAlways(pos, op == Shl || op == Shr ? "shift requires Int operands" : "bitwise requires Int operands");
                fallsThrough = false;
                break;
            }
            s.stack.push_back(JitKind::Int);
            break;
        case BitNot:
            if (!pop(s, a)) return false;
            if (a != JitKind::Int) {
                failAlways(pos, "BitNot requires Int operand");
                fallsThrough = false;
                break;
            }
            s.stack.push_back(JitKind::Int);
            break;
        case Unwrap:
            if (s.stack.empty()) return reject("operand stack underflow");
            if (s.stack.back() == JitKind::Nil) {
                failAlways(pos, "forced unwrap of nil");
                fallsThrough = false;
            }
            break;
        case ToInt: case TryToInt:
            if (!pop(s, a)) return false;
            if (a == JitKind::Int || a == JitKind::Bool || (op == ToInt && a == JitKind::Float)) {
                s.stack.push_back(JitKind::Int);
            } else {
                return reject("conversion to Int of this kind");
            }
            break;
        case ToFloat: case TryToFloat:
            if (!pop(s, a)) return false;
            if (!isNumeric(a) && a != JitKind::Bool) return reject("conversion to Float of this kind");
            s.stack.push_back(JitKind::Float);
            break;
        case ToBool: case TryToBool:
            if (!pop(s, a)) return false;
            if (a == JitKind::Int || a == JitKind::Bool || (op == ToBool && a == JitKind::Float)) {
                s.stack.push_back(JitKind::Bool);
            } else {
                return reject("conversion to Bool of this kind");
            }
            break;
        case Jump:
            if (!merge(operand, s)) return false;
            fallsThrough = false;
            break;
        case JumpIfFalse: case JumpIfTrue:
            if (!pop(s, a)) return false;
            if (a != JitKind::Bool) {
                failAlways(pos, op == JumpIfTrue ? "JumpIfTrue requires Bool condition"
                                                 : "JumpIfFalse requires Bool condition");
                fallsThrough = false;
                break;
            }
            out_.targets.insert(operand);
            if (!merge(operand, s)) return false;
            break;
        case JumpIfNil:
            // Only a Nil is taken (and popped); every other kind stays.
            if (s.stack.empty()) return reject("operand stack underflow");
            if (s.stack.back() == JitKind::Nil) {
                s.stack.pop_back();
                out_.targets.insert(operand);
                if (!merge(operand, s)) return false;
                fallsThrough = false;
            }
            break;
        case Return: {
            if (!pop(s, a)) return false;
            if (a != out_.returnKind) return reject("returns a kind the caller would see differently");
            fallsThrough = false;
            break;
        }
        case Call: {
            if (operand >= program.functions.size()) return reject("callee index out of range");
            const bool self = operand == in_.functionIndex;
            if (!self && !compiledCodeAvailable(in_.table, operand)) return reject("callee is not compiled");
            const std::uint32_t arity = program.functions[operand].arity;
            if (s.stack.size() < arity) return reject("operand stack underflow");
            const JitEntry* entry = self ? nullptr : &in_.table.entries[operand];
            for (std::uint32_t i = arity; i-- > 0;) {
                JitKind expected = JitKind::Int;
                if (self) {
                    expected = out_.params[i];
                } else if ((entry->stringArgMask >> i) & 1u) {
                    expected = JitKind::String;
                } else if ((entry->boolArgMask >> i) & 1u) {
                    expected = JitKind::Bool;
                }
                if (!pop(s, a)) return false;
                if (a != expected) return reject("argument kind differs from the callee's parameter");
            }
            const bool returnsBool = self ? out_.returnKind == JitKind::Bool : entry->returnsBool != 0;
            s.stack.push_back(returnsBool ? JitKind::Bool : JitKind::Int);
            break;
        }
        case LoadGlobal:
            // Every execution starts with all globals Nil and any code may
            // store any kind, so the kind a read yields is known only at run
            // time: reads stay interpreted.
            return reject("global read");
        case StoreGlobal: {
            if (in_.globals == nullptr || operand >= in_.globalsCount) return reject("global index out of range");
            if (!pop(s, a)) return false;
            if (a != JitKind::Int && a != JitKind::Bool && a != JitKind::Float) return reject("global stored with Nil or String");
            break;
        }
        case CallHostModuleId: {
            const std::uint32_t module = operand;
            const std::uint32_t function = readU32(code + pos + 5);
            const std::uint32_t argCount = readU32(code + pos + 9);
            const JitIntrinsic* intrinsic = findJitIntrinsic(module, function, argCount);
            if (intrinsic == nullptr) return reject("standard-library call compiled code does not run");
            if (s.stack.size() < argCount) return reject("operand stack underflow");
            for (std::uint32_t i = argCount; i-- > 0;) {
                if (!pop(s, a)) return false;
                if (intrinsic->args[i] != JitKind::Unknown && a != intrinsic->args[i]) {
                    return reject("standard-library argument of another kind");
                }
            }
            JitInstrInfo& info = out_.info[pos];
            info.intrinsic = intrinsic;
            if (intrinsic->result == JitKind::String) {
                auto [slot, added] = tempSlots_.try_emplace(pos, static_cast<std::int32_t>(out_.localCount + tempSlots_.size()));
                info.tempSlot = slot->second;
                out_.usesFrame = true;
            }
            s.stack.push_back(intrinsic->result);
            break;
        }
        default:
            return reject("instruction compiled code does not run");
    }
    if (fallsThrough) {
        if (next >= out_.end) return reject("code runs past the end of the function");
        edges.push_back({next, std::move(s)});
    }
    return true;
}

bool Walker::run() {
    const BytecodeProgram& program = in_.program;
    const BytecodeFunction& function = program.functions[in_.functionIndex];
    out_.start = function.entry;
    out_.end = jitFunctionEnd(program, in_.functionIndex);
    out_.localCount = function.localCount;
    out_.arity = function.arity;
    if (function.arity > kJitMaxArity) return reject("more than eight parameters");
    if (function.localCount < function.arity) return reject("fewer locals than parameters");
    if (out_.end > program.code.size() || out_.start >= out_.end) return reject("empty code range");

    // Parameters and result as the machine passes and takes them.
    const BytecodeFunctionSignature* signature =
        in_.functionIndex < program.functionSignatures.size() ? &program.functionSignatures[in_.functionIndex]
                                                               : nullptr;
    for (std::uint32_t i = 0; i < function.arity; ++i) {
        std::string type;
        if (signature != nullptr && i < signature->params.size()) {
            if (signature->params[i].inout) return reject("inout parameter");
            type = signature->params[i].type;
        }
        const std::optional<JitKind> kind = declaredKind(type, true);
        if (!kind) return reject("parameter of a kind compiled code does not take");
        out_.params.push_back(*kind);
        if (*kind == JitKind::String) {
            out_.stringArgMask |= static_cast<std::uint8_t>(1u << i);
            out_.usesFrame = true;
        }
        if (*kind == JitKind::Bool) out_.boolArgMask |= static_cast<std::uint8_t>(1u << i);
    }
    out_.returnKind = signature != nullptr && signature->returnType == "Bool" ? JitKind::Bool : JitKind::Int;

    // Instruction boundaries; the whole range must be instructions the
    // compiler knows.
    const std::uint8_t* code = program.code.data();
    for (std::uint64_t pos = out_.start; pos < out_.end;) {
        const std::uint32_t length = jitInstructionLength(code[pos]);
        if (length == 0) return reject("instruction compiled code does not run");
        if (out_.end - pos < length) return reject("instruction runs past the end of the function");
        boundaries_.insert(pos);
        pos += length;
    }

    JitAnalysisState entry;
    entry.locals.assign(out_.localCount, JitKind::Nil);
    for (std::uint32_t i = 0; i < function.arity; ++i) entry.locals[i] = out_.params[i];
    if (!merge(out_.start, entry)) return false;
    std::vector<Edge> edges;
    while (!work_.empty()) {
        const std::uint64_t pos = work_.front();
        work_.pop_front();
        queued_.erase(pos);
        edges.clear();
        out_.info.erase(pos);
        if (!transfer(pos, out_.before.at(pos), edges)) return false;
        for (Edge& edge : edges) {
            if (!merge(edge.target, edge.state)) return false;
        }
    }
    // Jump targets from Jump instructions too.
    for (const auto& [pos, state] : out_.before) {
        const auto op = static_cast<Opcode>(code[pos]);
        if (op == Opcode::Jump) out_.targets.insert(readU32(code + pos + 1));
    }
    out_.stringTemps = static_cast<std::uint16_t>(tempSlots_.size());
    if (out_.localCount + out_.stringTemps > kJitFrameSlots) return reject("more than 64 frame slots");
    return true;
}

}  // namespace

std::uint32_t anyInstructionLength(std::uint8_t opcode) noexcept { return kAnyLengths[opcode]; }

std::uint64_t jitFunctionEnd(const BytecodeProgram& program, std::uint64_t functionIndex) noexcept {
    const std::uint64_t entry = program.functions[functionIndex].entry;
    std::uint64_t end = program.code.size();
    for (const BytecodeFunction& other : program.functions) {
        if (other.entry > entry && other.entry < end) end = other.entry;
    }
    return end;
}

bool analyzeFunction(const JitAnalysisInput& input, JitFunctionAnalysis& out) {
    out = JitFunctionAnalysis{};
    if (input.functionIndex >= input.program.functions.size()) {
        out.rejection = "function index out of range";
        return false;
    }
    Walker walker(input, out);
    return walker.run();
}

}  // namespace BrackwenScript::Script::VM

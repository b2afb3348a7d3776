// The kind analysis of one function: a forward walk over its reachable
// instructions that merges the states at jump targets until nothing changes.
//
// Sections: instruction lengths and the function's range; parameter and
// result kinds; the transfer of
// one instruction; the walk.

#include "script/jit/jit_block_analysis.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_intrinsics.h"
#include "script/vm/host_registry.h"
#include "script/vm/opcode.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using Runtime::ValueKind;

namespace {

constexpr std::array<std::uint8_t, 256> kAnyLengths = [] {
    std::array<std::uint8_t, 256> lengths{};
    for (const OpcodeInfo& info : kOpcodeTable) {
        lengths[static_cast<std::uint8_t>(info.opcode)] = static_cast<std::uint8_t>(instructionLength(info.opcode));
    }
    return lengths;
}();

bool isNumeric(JitKind k) { return k == JitKind::Int || k == JitKind::Float; }

// ---- arrays and structs of the function's own locals

bool isContainer(JitKind k) { return k == JitKind::Array || k == JitKind::Struct; }

// The kinds a struct field holds in compiled code.
bool keepsInField(JitKind k) {
    return k == JitKind::Int || k == JitKind::Bool || k == JitKind::Float || k == JitKind::Nil;
}

bool isStringConstant(const BytecodeProgram& program, std::uint32_t k) {
    return k < program.constants.size() && program.constants[k].is(ValueKind::String) &&
           !program.constants[k].hasNullReference();
}

// Instructions that pop and push as plain kinds leave the owners of the
// entries they touched behind; those read -1 again here.
void settleOwners(JitAnalysisState& s) {
    s.stackOwners.resize(s.stack.size(), -1);
    for (std::size_t i = 0; i < s.stack.size(); ++i) {
        if (!isContainer(s.stack[i])) s.stackOwners[i] = -1;
    }
}

void pushOwned(JitAnalysisState& s, JitKind k, std::int32_t owner) {
    s.stackOwners.resize(s.stack.size(), -1);
    s.stack.push_back(k);
    s.stackOwners.push_back(isContainer(k) ? owner : -1);
}

// The interpreter's text for reading a field that was never set. Compiled
// code holds on to it for as long as the process may run that code.
const char* unknownFieldMessage(std::string_view name) {
    static std::mutex lock;
    static std::set<std::string, std::less<>> texts;
    std::string text = "unknown struct field: ";
    text += name;
    const std::scoped_lock guard(lock);
    return texts.insert(std::move(text)).first->c_str();
}

// A library result that is either the plain kind or Nil.
bool isOptional(JitKind k) { return k == JitKind::OptInt || k == JitKind::OptString; }
JitKind presentKind(JitKind k) { return k == JitKind::OptInt ? JitKind::Int : JitKind::String; }

// How many operands from the top an instruction uses as values of one fixed
// kind. What it does with a result that may be nil would depend on which of
// the two the result holds at run time, so such a use is not compiled.
std::size_t plainOperands(Opcode op) {
    using enum Opcode;
    switch (op) {
        case Add:
        case Sub:
        case Mul:
        case Div:
        case Mod:
        case AddInt:
        case SubInt:
        case MulInt:
        case LtInt:
        case LeInt:
        case GtInt:
        case GeInt:
        case EqInt:
        case NeqInt:
        case Lt:
        case Le:
        case Gt:
        case Ge:
        case BitAnd:
        case BitOr:
        case BitXor:
        case Shl:
        case Shr:
            return 2;
        case Dup:
        case Not:
        case BitNot:
        case ToInt:
        case TryToInt:
        case ToFloat:
        case TryToFloat:
        case ToBool:
        case TryToBool:
        case JumpIfFalse:
        case JumpIfTrue:
        case Return:
        case StoreGlobal:
            return 1;
        default:
            return 0;
    }
}

// What debug.print writes for every value of these kinds.
bool printable(JitKind k) {
    switch (k) {
        case JitKind::Nil:
        case JitKind::Bool:
        case JitKind::Int:
        case JitKind::Float:
        case JitKind::String:
        case JitKind::OptInt:
        case JitKind::OptString:
            return true;
        default:
            return false;
    }
}

JitKind kindOfValue(const Value& v) {
    switch (v.kind()) {
        case ValueKind::Nil:
            return JitKind::Nil;
        case ValueKind::Bool:
            return JitKind::Bool;
        case ValueKind::Int:
            return JitKind::Int;
        case ValueKind::Float:
            return JitKind::Float;
        case ValueKind::String:
            return v.hasNullReference() ? JitKind::Unknown : JitKind::String;
        default:
            return JitKind::Unknown;
    }
}

// Kind of the value a declared type name admits, for parameters and results.
std::optional<JitKind> declaredKind(const std::string& type, bool allowString) {
    if (type.empty() || type == "Int") return JitKind::Int;
    if (type == "Bool") return JitKind::Bool;
    if (allowString && type == "String") return JitKind::String;
    return std::nullopt;
}

// ---- globals

JitKind mergeKinds(JitKind a, JitKind b) { return a == b ? a : JitKind::Unknown; }

std::optional<JitKind> mergeStored(std::optional<JitKind> a, std::optional<JitKind> b) {
    if (!a) return b;
    if (!b) return a;
    return mergeKinds(*a, *b);
}

JitGlobalState mergeGlobal(const JitGlobalState& a, const JitGlobalState& b) {
    return {a.mayHoldEntry || b.mayHoldEntry, mergeStored(a.stored, b.stored)};
}

using GlobalStates = std::map<std::uint32_t, JitGlobalState>;

const JitGlobalState& globalIn(const GlobalStates& globals, std::uint32_t g) {
    static const JitGlobalState kUntouched;
    const auto found = globals.find(g);
    return found == globals.end() ? kUntouched : found->second;
}

// After a call of a function that may leave these: a global it may leave as
// it was keeps what it held before as one possibility.
void applyLeaves(GlobalStates& globals, const GlobalStates& leaves) {
    for (const auto& [g, left] : leaves) {
        JitGlobalState& mine = globals[g];
        if (left.mayHoldEntry) {
            mine.stored = mergeStored(mine.stored, left.stored);
        } else {
            mine = left;
        }
    }
}

GlobalStates mergeLeaves(const GlobalStates& a, const GlobalStates& b) {
    GlobalStates merged;
    for (const auto& [g, state] : a) merged[g] = mergeGlobal(state, globalIn(b, g));
    for (const auto& [g, state] : b) merged[g] = mergeGlobal(globalIn(a, g), state);
    return merged;
}

// One successor of an instruction.
struct Edge {
    std::uint64_t target;
    JitAnalysisState state;
};

class Walker {
public:
    // selfLeaves: what a call of the function itself is taken to leave in
    // the globals.
    Walker(const JitRequest& input, JitFunctionAnalysis& out, const GlobalStates& selfLeaves)
        : in_(input), out_(out), selfLeaves_(selfLeaves) {}

    bool run();
    [[nodiscard]] bool callsItself() const { return callsItself_; }

private:
    bool reject(std::string why) {
        if (out_.rejection.empty()) out_.rejection = std::move(why);
        return false;
    }
    // The effect of the instruction at pos on s; appends its successors.
    bool transfer(std::uint64_t pos, JitAnalysisState s, std::vector<Edge>& edges);
    bool merge(std::uint64_t target, const JitAnalysisState& s);
    bool mergeContainers(JitAnalysisState& known, const JitAnalysisState& s, bool& changed);
    // core.newArray() / NewStruct and the StoreLocal that ends them, as one step.
    bool arrayConstruction(std::uint64_t pos, const JitIntrinsic* intrinsic, JitAnalysisState s,
                           std::vector<Edge>& edges);
    bool structConstruction(std::uint64_t pos, std::uint32_t typeName, JitAnalysisState s, std::vector<Edge>& edges);
    bool fieldAccess(std::uint64_t pos, Opcode op, std::uint32_t name, JitAnalysisState& s, bool& fallsThrough);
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
    JitKind entryKind(std::uint32_t g) const;
    JitKind globalKind(const JitAnalysisState& s, std::uint32_t g) const;
    void assumeEntry(const JitAnalysisState& s, std::uint32_t g);
    // What the function leaves in the globals, and its calls of itself
    // checked against what it assumes.
    bool summarizeGlobals();

    const JitRequest& in_;
    JitFunctionAnalysis& out_;
    std::set<std::uint64_t> boundaries_;
    std::deque<std::uint64_t> work_;
    std::set<std::uint64_t> queued_;
    std::map<std::uint64_t, std::int32_t> tempSlots_;
    const GlobalStates& selfLeaves_;
    bool callsItself_ = false;
};

// The kind global g held when the function was compiled, where compiled code
// can take it as given on entry (the machine checks it there); else Unknown.
JitKind Walker::entryKind(std::uint32_t g) const {
    if (in_.globals == nullptr || g >= in_.globalsCount) return JitKind::Unknown;
    const JitKind k = kindOfValue(in_.globals[g]);
    const bool scalar = k == JitKind::Nil || k == JitKind::Bool || k == JitKind::Int || k == JitKind::Float;
    return scalar ? k : JitKind::Unknown;
}

JitKind Walker::globalKind(const JitAnalysisState& s, std::uint32_t g) const {
    const JitGlobalState& state = globalIn(s.globals, g);
    if (!state.mayHoldEntry) return state.stored.value_or(JitKind::Unknown);
    return state.stored ? mergeKinds(entryKind(g), *state.stored) : entryKind(g);
}

// A use of g's kind here relies on its entry value where that may still be
// in it.
void Walker::assumeEntry(const JitAnalysisState& s, std::uint32_t g) {
    if (globalIn(s.globals, g).mayHoldEntry) out_.globals.assumes[g] = entryKind(g);
}

bool Walker::summarizeGlobals() {
    const std::uint8_t* code = in_.program.code.data();
    bool anyReturn = false;
    for (const auto& [pos, state] : out_.before) {
        const auto op = static_cast<Opcode>(code[pos]);
        if (op == Opcode::Return) {
            // A global absent here was left as entered on this path.
            out_.globals.leaves = anyReturn ? mergeLeaves(out_.globals.leaves, state.globals) : state.globals;
            anyReturn = true;
        } else if (op == Opcode::Call && readOperands(code + pos)[0] == in_.functionIndex) {
            callsItself_ = true;
        }
    }
    std::erase_if(out_.globals.leaves, [](const auto& item) { return !item.second.stored.has_value(); });
    if (!callsItself_) return true;
    // A call of itself enters with what the function assumes, which is
    // known only now.
    for (const auto& [pos, state] : out_.before) {
        if (static_cast<Opcode>(code[pos]) != Opcode::Call || readOperands(code + pos)[0] != in_.functionIndex)
            continue;
        for (const auto& [g, kind] : out_.globals.assumes) {
            if (globalKind(state, g) != kind)
                return reject("calls itself where a global it reads may hold another kind");
        }
    }
    return true;
}

bool Walker::mergeContainers(JitAnalysisState& known, const JitAnalysisState& s, bool& changed) {
    for (std::size_t i = 0; i < s.stack.size(); ++i) {
        const std::int32_t theirs = i < s.stackOwners.size() && isContainer(s.stack[i]) ? s.stackOwners[i] : -1;
        if (known.stackOwners[i] != theirs) return reject("arrays or structs of different locals where paths meet");
    }
    static const std::map<std::string_view, JitKind> kNoFields;
    for (std::uint32_t p = 0; p < known.locals.size(); ++p) {
        if (known.locals[p] != JitKind::Struct) continue;
        if (s.locals[p] != JitKind::Struct) {
            known.structFields.erase(p);  // the local becomes Unknown
            continue;
        }
        const auto found = s.structFields.find(p);
        const std::map<std::string_view, JitKind>& other = found == s.structFields.end() ? kNoFields : found->second;
        std::map<std::string_view, JitKind>& mine = known.structFields[p];
        for (auto& [name, kind] : mine) {
            const auto theirs = other.find(name);
            if (kind != JitKind::Unknown && (theirs == other.end() || theirs->second != kind)) {
                kind = JitKind::Unknown;
                changed = true;
            }
        }
        for (const auto& [name, kind] : other) {
            if (mine.try_emplace(name, JitKind::Unknown).second) changed = true;
        }
    }
    return true;
}

bool Walker::arrayConstruction(std::uint64_t pos, const JitIntrinsic* intrinsic, JitAnalysisState s,
                               std::vector<Edge>& edges) {
    const std::uint8_t* code = in_.program.code.data();
    const std::uint64_t at = pos + jitInstructionLength(code[pos]);
    if (at >= out_.end || static_cast<Opcode>(code[at]) != Opcode::StoreLocal) {
        return reject("core.newArray() not stored straight into a local");
    }
    const std::uint32_t p = readOperands(code + at)[0];
    if (p >= out_.localCount) return reject("local index out of range");
    const std::uint64_t next = at + jitInstructionLength(code[at]);
    if (next >= out_.end) return reject("code runs past the end of the function");
    s.locals[p] = JitKind::Array;
    s.structFields.erase(p);
    out_.usesFrame = true;
    out_.info[pos].intrinsic = intrinsic;
    out_.constructions[pos] = next;
    edges.push_back({next, std::move(s)});
    return true;
}

bool Walker::structConstruction(std::uint64_t pos, std::uint32_t typeName, JitAnalysisState s,
                                std::vector<Edge>& edges) {
    const BytecodeProgram& program = in_.program;
    const std::uint8_t* code = program.code.data();
    if (!isStringConstant(program, typeName)) return reject("struct type name that is not a String constant");
    // Pairs of Const v, StructSetField f; the pattern keeps no stack entries.
    std::map<std::string_view, JitKind> fields;
    std::uint64_t at = pos + jitInstructionLength(code[pos]);
    while (at < out_.end && static_cast<Opcode>(code[at]) == Opcode::Const) {
        const std::uint64_t setter = at + jitInstructionLength(code[at]);
        if (setter >= out_.end || static_cast<Opcode>(code[setter]) != Opcode::StructSetField) {
            return reject("struct built in another shape");
        }
        const std::uint32_t value = readOperands(code + at)[0];
        const std::uint32_t name = readOperands(code + setter)[0];
        if (value >= program.constants.size()) return reject("constant index out of range");
        const JitKind kind = kindOfValue(program.constants[value]);
        if (!keepsInField(kind)) return reject("struct field of a kind compiled code does not keep");
        if (!isStringConstant(program, name)) return reject("field name that is not a String constant");
        fields[program.constants[name].asString()] = kind;
        at = setter + jitInstructionLength(code[setter]);
    }
    if (at >= out_.end || static_cast<Opcode>(code[at]) != Opcode::StoreLocal) {
        return reject("struct built in another shape");
    }
    const std::uint32_t p = readOperands(code + at)[0];
    if (p >= out_.localCount) return reject("local index out of range");
    const std::uint64_t next = at + jitInstructionLength(code[at]);
    if (next >= out_.end) return reject("code runs past the end of the function");
    s.locals[p] = JitKind::Struct;
    s.structFields[p] = std::move(fields);
    out_.usesFrame = true;
    out_.constructions[pos] = next;
    edges.push_back({next, std::move(s)});
    return true;
}

// StructGetField and StructSetField on a struct of one of the function's
// locals, whose fields the walk knows on every path.
bool Walker::fieldAccess(std::uint64_t pos, Opcode op, std::uint32_t name, JitAnalysisState& s, bool& fallsThrough) {
    const BytecodeProgram& program = in_.program;
    if (!isStringConstant(program, name)) return reject("field name that is not a String constant");
    const std::string& field = program.constants[name].asString();
    const std::size_t operands = op == Opcode::StructSetField ? 2 : 1;
    if (s.stack.size() < operands) return reject("operand stack underflow");
    const std::size_t base = s.stack.size() - operands;
    const std::int32_t owner = s.stackOwners[base];
    if (s.stack[base] != JitKind::Struct || owner < 0 || s.locals[owner] != JitKind::Struct) {
        return reject("field access on a value other than a struct its local holds");
    }
    std::map<std::string_view, JitKind>& fields = s.structFields[static_cast<std::uint32_t>(owner)];
    if (op == Opcode::StructSetField) {
        if (!keepsInField(s.stack.back())) return reject("struct field of a kind compiled code does not keep");
        fields[field] = s.stack.back();
        // The struct stays on the stack.
        s.stack.pop_back();
        s.stackOwners.pop_back();
        return true;
    }
    const auto found = fields.find(field);
    if (found == fields.end()) {
        // A name with a zero byte would not survive as a message text.
        if (field.find('\0') != std::string::npos) return reject("field name with a zero byte");
        failAlways(pos, unknownFieldMessage(field));
        fallsThrough = false;
        return true;
    }
    if (found->second == JitKind::Unknown) return reject("field set differently on the paths that meet");
    s.stack.back() = found->second;
    return true;
}

bool Walker::merge(std::uint64_t target, const JitAnalysisState& s) {
    if (!boundaries_.contains(target)) return reject("jump target is not an instruction of the function");
    auto [it, inserted] = out_.before.try_emplace(target, s);
    bool changed = inserted;
    if (inserted) settleOwners(it->second);
    if (!inserted) {
        JitAnalysisState& known = it->second;
        if (known.stack != s.stack) return reject("operand stacks differ where paths meet");
        if (!mergeContainers(known, s, changed)) return false;
        for (std::size_t i = 0; i < known.locals.size(); ++i) {
            if (known.locals[i] != s.locals[i] && known.locals[i] != JitKind::Unknown) {
                known.locals[i] = JitKind::Unknown;
                changed = true;
            }
        }
        const GlobalStates merged = mergeLeaves(known.globals, s.globals);
        if (merged != known.globals) {
            known.globals = merged;
            changed = true;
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
    const std::array<std::uint32_t, kMaxOperands> operands =
        length == 0 ? std::array<std::uint32_t, kMaxOperands>{} : readOperands(code + pos);
    const std::uint32_t operand = operands[0];
    const std::uint64_t next = pos + length;
    bool fallsThrough = true;
    JitKind a{};
    JitKind b{};
    settleOwners(s);
    using enum Opcode;
    for (std::size_t i = 0, n = std::min(plainOperands(op), s.stack.size()); i < n; ++i) {
        if (isOptional(s.stack[s.stack.size() - 1 - i]))
            return reject("a result that may be nil used as a plain value");
    }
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
            pushOwned(s, s.locals[operand], static_cast<std::int32_t>(operand));
            break;
        case StoreLocal: {
            if (operand >= out_.localCount) return reject("local index out of range");
            const std::int32_t owner = s.stackOwners.empty() ? -1 : s.stackOwners.back();
            if (!pop(s, a)) return false;
            if (isContainer(a)) {
                // Only back into its own local, where it already is.
                if (owner != static_cast<std::int32_t>(operand) || s.locals[operand] != a) {
                    return reject("array or struct stored into another local");
                }
                break;
            }
            s.structFields.erase(operand);
            if (a == JitKind::String || a == JitKind::OptString) out_.usesFrame = true;
            s.locals[operand] = a;
            break;
        }
        case Pop:
            if (!pop(s, a)) return false;
            break;
        case Dup:
            if (s.stack.empty()) return reject("operand stack underflow");
            pushOwned(s, s.stack.back(), s.stackOwners.back());
            break;
        case Add:
        case Sub:
        case Mul:
        case Div:
        case Mod:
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
        case AddInt:
        case SubInt:
        case MulInt:
        case LtInt:
        case LeInt:
        case GtInt:
        case GeInt:
        case EqInt:
        case NeqInt:
            if (!pop(s, b) || !pop(s, a)) return false;
            // Other kinds fail with a library exception, not a script error.
            if (a != JitKind::Int || b != JitKind::Int) return reject("typed Int instruction on another kind");
            s.stack.push_back(op == AddInt || op == SubInt || op == MulInt ? JitKind::Int : JitKind::Bool);
            break;
        case Lt:
        case Le:
        case Gt:
        case Ge:
            if (!pop(s, b) || !pop(s, a)) return false;
            if (a == JitKind::String || b == JitKind::String) return reject("String comparison");
            if (!isNumeric(a) || !isNumeric(b)) {
                failAlways(
                    pos, op == Lt ? "Lt requires numeric operands" : "relational comparison requires numeric operands");
                fallsThrough = false;
                break;
            }
            s.stack.push_back(JitKind::Bool);
            break;
        case Eq:
        case Neq:
            if (!pop(s, b) || !pop(s, a)) return false;
            if (isContainer(a) || isContainer(b)) return reject("array or struct compared");
            if (isOptional(a) || isOptional(b)) {
                // Only the test for nil answers the same for every value.
                if (a != JitKind::Nil && b != JitKind::Nil)
                    return reject("a result that may be nil compared with a value");
                s.stack.push_back(JitKind::Bool);
                break;
            }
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
        case BitAnd:
        case BitOr:
        case BitXor:
        case Shl:
        case Shr:
            if (!pop(s, b) || !pop(s, a)) return false;
            if (a != JitKind::Int || b != JitKind::Int) {
                failAlways(pos,
                           op == Shl || op == Shr ? "shift requires Int operands" : "bitwise requires Int operands");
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
            if (isOptional(s.stack.back())) {
                // Fails on nil; past it the value is present.
                s.stack.back() = presentKind(s.stack.back());
            } else if (s.stack.back() == JitKind::Nil) {
                failAlways(pos, "forced unwrap of nil");
                fallsThrough = false;
            }
            break;
        case ToInt:
        case TryToInt:
            if (!pop(s, a)) return false;
            if (a == JitKind::Int || a == JitKind::Bool || (op == ToInt && a == JitKind::Float)) {
                s.stack.push_back(JitKind::Int);
            } else {
                return reject("conversion to Int of this kind");
            }
            break;
        case ToFloat:
        case TryToFloat:
            if (!pop(s, a)) return false;
            if (!isNumeric(a) && a != JitKind::Bool) return reject("conversion to Float of this kind");
            s.stack.push_back(JitKind::Float);
            break;
        case ToBool:
        case TryToBool:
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
        case JumpIfFalse:
        case JumpIfTrue:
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
            if (isOptional(s.stack.back())) {
                const JitKind present = presentKind(s.stack.back());
                s.stack.pop_back();
                out_.targets.insert(operand);
                if (!merge(operand, s)) return false;
                s.stack.push_back(present);
            } else if (s.stack.back() == JitKind::Nil) {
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
            if (self) {
                // Its assumptions are checked once the walk knows them all.
                applyLeaves(s.globals, selfLeaves_);
                break;
            }
            // The callee is entered without the machine's check of the
            // globals, so what it assumes must hold here on every path.
            if (in_.globalSummaries == nullptr) return reject("callee's use of globals is not known");
            const JitGlobalSummary& callee = in_.globalSummaries[operand];
            for (const auto& [g, kind] : callee.assumes) {
                if (globalKind(s, g) != kind) return reject("callee reads a global that may hold another kind here");
                assumeEntry(s, g);
            }
            applyLeaves(s.globals, callee.leaves);
            break;
        }
        case LoadGlobal: {
            // Only compiled stores change a global inside compiled code, so
            // the kind is known unless paths that stored different kinds
            // meet; the entry value is the machine's to check.
            if (in_.globals == nullptr || operand >= in_.globalsCount) return reject("global index out of range");
            const JitKind kind = globalKind(s, operand);
            if (kind == JitKind::Unknown) return reject("global read that may hold a kind compiled code does not read");
            assumeEntry(s, operand);
            s.stack.push_back(kind);
            break;
        }
        case StoreGlobal: {
            if (in_.globals == nullptr || operand >= in_.globalsCount) return reject("global index out of range");
            if (!pop(s, a)) return false;
            if (a != JitKind::Int && a != JitKind::Bool && a != JitKind::Float)
                return reject("global stored with Nil or String");
            s.globals[operand] = JitGlobalState{.mayHoldEntry = false, .stored = a};
            break;
        }
        case CallHostModuleId: {
            const std::uint32_t module = operand;
            const std::uint32_t function = operands[1];
            const std::uint32_t argCount = operands[2];
            // The machine calls whatever its slot holds: an unregistered module
            // fails there, and a host's own function runs there.
            if (in_.hostRegistry == nullptr || !in_.hostRegistry->runsLibraryFunction(module, function, argCount)) {
                return reject("host call slot without the library's function");
            }
            const JitIntrinsic* intrinsic = findJitIntrinsic(module, function, argCount);
            if (intrinsic == nullptr) return reject("standard-library call compiled code does not run");
            if (intrinsic->emit == JitIntrinsicEmit::ArrayNew)
                return arrayConstruction(pos, intrinsic, std::move(s), edges);
            if (s.stack.size() < argCount) return reject("operand stack underflow");
            for (std::uint32_t i = argCount; i-- > 0;) {
                if (!pop(s, a)) return false;
                // An array or struct never leaves the function's own code.
                if (isContainer(a) && intrinsic->args[i] != a) return reject("array or struct passed to the library");
                if (intrinsic->args[i] != JitKind::Unknown && a != intrinsic->args[i]) {
                    return reject("standard-library argument of another kind");
                }
                if (intrinsic->emit == JitIntrinsicEmit::PrintValue && !printable(a)) {
                    return reject("debug.print of a kind compiled code does not print");
                }
            }
            JitInstrInfo& info = out_.info[pos];
            info.intrinsic = intrinsic;
            if (intrinsic->result == JitKind::String || intrinsic->result == JitKind::OptString) {
                auto [slot, added] =
                    tempSlots_.try_emplace(pos, static_cast<std::int32_t>(out_.localCount + tempSlots_.size()));
                info.tempSlot = slot->second;
                out_.usesFrame = true;
            }
            s.stack.push_back(intrinsic->result);
            break;
        }
        case NewStruct:
            return structConstruction(pos, operand, std::move(s), edges);
        case StructGetField:
        case StructSetField:
            if (!fieldAccess(pos, op, operand, s, fallsThrough)) return false;
            break;
        case ArrLoad:
            // A non-Int index fails in the interpreter with a library
            // exception, not a script error.
            if (!pop(s, b) || !pop(s, a)) return false;
            if (a != JitKind::Array || b != JitKind::Int)
                return reject("element read other than an Int index into an array");
            s.stack.push_back(JitKind::Int);
            break;
        case ArrStore: {
            JitKind v{};
            if (!pop(s, v) || !pop(s, b) || !pop(s, a)) return false;
            if (a != JitKind::Array || b != JitKind::Int)
                return reject("element write other than an Int index into an array");
            // Arrays of compiled code hold Ints only, so every read is an Int.
            if (v != JitKind::Int) return reject("array element of a kind other than Int");
            s.stack.push_back(JitKind::Nil);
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
    const BytecodeFunctionSignature* signature = in_.functionIndex < program.functionSignatures.size()
                                                     ? &program.functionSignatures[in_.functionIndex]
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
    // A construction is one step: no path may enter it past its first
    // instruction.
    for (const auto& [head, after] : out_.constructions) {
        const auto inside = out_.before.upper_bound(head);
        if (inside != out_.before.end() && inside->first < after)
            return reject("jump into an array or struct construction");
    }
    // Jump targets from Jump instructions too.
    for (const auto& [pos, state] : out_.before) {
        const auto op = static_cast<Opcode>(code[pos]);
        if (op == Opcode::Jump) out_.targets.insert(readOperands(code + pos)[0]);
    }
    out_.stringTemps = static_cast<std::uint16_t>(tempSlots_.size());
    if (out_.localCount + out_.stringTemps > kJitFrameSlots) return reject("more than 64 frame slots");
    return summarizeGlobals();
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

bool analyzeFunction(const JitRequest& input, JitFunctionAnalysis& out) {
    out = JitFunctionAnalysis{};
    if (input.functionIndex >= input.program.functions.size()) {
        out.rejection = "function index out of range";
        return false;
    }
    // What a call of itself leaves in the globals is the function's own
    // summary: start from nothing and widen it until the walk leaves no more
    // than it was given. It only widens, so this ends.
    GlobalStates selfLeaves;
    for (;;) {
        Walker walker(input, out, selfLeaves);
        if (!walker.run()) return false;
        if (!walker.callsItself()) return true;
        GlobalStates widened = mergeLeaves(selfLeaves, out.globals.leaves);
        if (widened == selfLeaves) {
            out.globals.leaves = std::move(widened);
            return true;
        }
        selfLeaves = std::move(widened);
        out = JitFunctionAnalysis{};
    }
}

}  // namespace BrackwenScript::Script::VM

// The kind analysis of one function: a forward walk over its reachable
// instructions that merges the states at jump targets until nothing changes.
// What each instruction does to the state is its opcode's rule
// (jit_opcode_rules.h).
//
// Sections: kinds of values and declared types; globals; merging where paths
// meet; one instruction; the walk; the function's entry point.

#include "script/jit/jit_block_analysis.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

#include "script/jit/jit_analyzer.h"
#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_intrinsics.h"
#include "script/jit/jit_layout_probes.h"
#include "script/jit/jit_opcode_rules.h"
#include "script/jit/jit_request.h"
#include "script/vm/heap_objects.h"
#include "script/vm/opcode.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using Runtime::ValueKind;

const char* const kJitReturnKindRejection = "returns a kind the caller would see differently";
const char* const kJitElementKindRejection = "array built with elements of another kind than Int";
const char* const kJitDictKeysRejection = "dictionary given a key other than an Int";
const char* const kJitRecordShapeRejection = "struct stored into a local in a shape not chosen yet";

bool isNonZeroIntConstant(const BytecodeProgram& program, std::uint32_t k) noexcept {
    return k < program.constants.size() && jitKindOf(program.constants[k]) == JitKind::Int &&
           program.constants[k].asInt() != 0;
}

JitKind jitKindOf(const Value& v) noexcept {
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

namespace {

// Kind of the value a declared type name admits, for parameters and results.
std::optional<JitKind> declaredKind(const std::string& type, bool allowString) {
    if (type.empty() || type == "Int") return JitKind::Int;
    if (type == "Bool") return JitKind::Bool;
    if (type == "Float") return JitKind::Float;
    if (allowString && type == "String") return JitKind::String;
    return std::nullopt;
}

// Whether a function's code jumps back or calls itself. A text argument
// travels in a frame the machine makes for every call, so only code whose
// work may grow with its loops takes one from its first Call: a function of
// two text lengths, called from an interpreted loop, ran 1.7 times as long
// compiled as interpreted (name scores, 5 rounds on one core).
bool codeLoops(const BytecodeProgram& program, std::uint64_t functionIndex, std::uint64_t start, std::uint64_t end) {
    const std::uint8_t* code = program.code.data();
    for (std::uint64_t pos = start; pos < end;) {
        const std::uint32_t length = jitInstructionLength(code[pos]);
        if (length == 0 || end - pos < length) return false;
        const auto op = static_cast<Opcode>(code[pos]);
        const bool jump =
            op == Opcode::Jump || op == Opcode::JumpIfFalse || op == Opcode::JumpIfTrue || op == Opcode::JumpIfNil;
        if (jump && readOperands(code + pos)[0] <= pos) return true;
        if (op == Opcode::Call && readOperands(code + pos)[0] == functionIndex) return true;
        pos += length;
    }
    return false;
}

// The kind of every element of an array, Int, Float or Bool (or String where
// allowStrings), where it is one kind compiled code reads (an empty array is
// taken as one of Ints); else Unknown.
JitKind arrayElementKind(const Value& v, bool allowStrings) {
    if (!v.is(ValueKind::Array) || v.hasNullReference()) return JitKind::Unknown;
    // Packed Bools stay so: compiled code may take them as they are.
    if (v.asArray()->packed() && v.asArray()->size() != 0) return JitKind::Bool;
    const Runtime::ArrayElements& elements = v.asArray()->values();
    const JitKind kind = elements.empty() ? JitKind::Int : jitKindOf(elements.front());
    if (!isScalarElementKind(kind) && !(allowStrings && kind == JitKind::String)) return JitKind::Unknown;
    for (const Value& element : elements) {
        if (jitKindOf(element) != kind) return JitKind::Unknown;
    }
    return kind;
}

// arrayElementKind of an argument (Strings allowed), from the request's
// record where it keeps one.
JitKind argumentElementKind(const Value& v, JitArgumentElementKinds* known) {
    if (known == nullptr || !v.is(ValueKind::Array) || v.hasNullReference()) return arrayElementKind(v, true);
    const Runtime::ArrayObject* array = v.asArray().get();
    for (const auto& [held, kind] : known->arrays) {
        if (held.asArray().get() == array) return kind;
    }
    const JitKind kind = arrayElementKind(v, true);
    known->arrays.emplace_back(v, kind);
    return kind;
}

// The kind of every value of a dictionary, Int, Float or Bool, where it is
// one kind compiled code writes in place (an empty one is taken as one of
// Ints); else Unknown.
JitKind dictValueKind(const Value& v) {
    if (!v.is(ValueKind::Dict) || v.hasNullReference()) return JitKind::Unknown;
    const Runtime::DictMap& map = v.asDict()->map;
    const JitKind kind = map.empty() ? JitKind::Int : jitKindOf(map.begin()->second);
    if (!isScalarElementKind(kind)) return JitKind::Unknown;
    for (const auto& entry : map) {
        if (jitKindOf(entry.second) != kind) return JitKind::Unknown;
    }
    return kind;
}

// Whether v is a dictionary whose first value is a struct: one a function
// may take with its values checked as read.
bool dictOfStructs(const Value& v) {
    if (!v.is(ValueKind::Dict) || v.hasNullReference()) return false;
    const Runtime::DictMap& map = v.asDict()->map;
    return !map.empty() && map.begin()->second.is(ValueKind::Struct);
}

// Whether v is an array, not of packed Bools, whose first element is a
// struct: one a function may take with its elements checked as read, where
// they are of no one shape it reads by position.
bool arrayOfCheckedStructs(const Value& v) {
    if (!v.is(ValueKind::Array) || v.hasNullReference() || v.asArray()->packed() || v.asArray()->size() == 0)
        return false;
    const Value& first = v.asArray()->values().front();
    return first.is(ValueKind::Struct) && !first.hasNullReference();
}

// The fields of a struct, in its order, where every one holds a kind
// compiled code keeps in a field; with arrays, a field may also hold an
// array of Values all Ints or all Floats (kept as GlobalIntArray or
// GlobalFloatArray: compiled code reads it as a global's, a share in a frame
// slot of the reading instruction, and never replaces it).
std::optional<std::vector<JitShapedField>> fieldsOf(const Value& v, bool arrays = false) {
    if (!v.is(ValueKind::Struct) || v.hasNullReference()) return std::nullopt;
    std::vector<JitShapedField> fields;
    for (const Runtime::StructField& field : v.asStruct()->fields) {
        JitKind kind = jitKindOf(field.second);
        if (arrays && field.second.is(ValueKind::Array) && !field.second.hasNullReference() &&
            !field.second.asArray()->packed()) {
            const JitKind elements = arrayElementKind(field.second, false);
            kind = elements == JitKind::Int     ? JitKind::GlobalIntArray
                   : elements == JitKind::Float ? JitKind::GlobalFloatArray
                                                : JitKind::Unknown;
        }
        if (kind != JitKind::Nil && kind != JitKind::Bool && kind != JitKind::Int && kind != JitKind::Float &&
            kind != JitKind::GlobalIntArray && kind != JitKind::GlobalFloatArray)
            return std::nullopt;
        fields.push_back({field.first.text(), field.first.record(), kind});
    }
    return fields;
}

// The shape of a record parameter given v: a struct whose fields each hold
// Nil, Bool, Int or Float, or a struct of the same fields (or nil) in at
// least one of them, as far as a walk of a few thousand of the structs it
// reaches tells. Such a field has kind `self`. Every struct a walk uses is
// checked (as the code reads it, or at entry), so this is only the first
// Call's answer.
bool nestedRecordShape(const Value& v, JitKind self, std::vector<JitShapedField>& shape) {
    if (!v.is(ValueKind::Struct) || v.hasNullReference() || v.asStruct()->fields.size() == 0) return false;
    const Runtime::StructFieldMap& top = v.asStruct()->fields;
    shape.clear();
    for (const Runtime::StructField& field : top)
        shape.push_back({field.first.text(), field.first.record(), JitKind::Unknown});
    constexpr std::size_t kStructsRead = 4096;
    std::vector<const Runtime::StructObject*> pending{v.asStruct().get()};
    std::size_t read = 0;
    bool nested = false;
    while (!pending.empty() && read < kStructsRead) {
        const Runtime::StructFieldMap& fields = pending.back()->fields;
        pending.pop_back();
        ++read;
        if (fields.size() != shape.size()) return false;
        std::size_t f = 0;
        for (const Runtime::StructField& field : fields) {
            JitShapedField& known = shape[f++];
            if (field.first.record() != known.record) return false;
            JitKind kind = jitKindOf(field.second);
            if (field.second.is(ValueKind::Struct) && !field.second.hasNullReference()) {
                kind = self;
                nested = true;
                pending.push_back(field.second.asStruct().get());
            } else if (kind != JitKind::Nil && !isScalarElementKind(kind)) {
                return false;
            }
            if (known.kind == JitKind::Unknown || known.kind == kind) {
                known.kind = kind;
            } else if ((known.kind == JitKind::Nil && kind == self) || (known.kind == self && kind == JitKind::Nil)) {
                known.kind = self;
            } else {
                return false;
            }
        }
    }
    return nested;
}

bool sameShape(const std::vector<JitShapedField>& a, const std::vector<JitShapedField>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const JitShapedField& x, const JitShapedField& y) {
        return x.record == y.record && x.kind == y.kind;
    });
}

// Whether an argument is a non-empty array of structs that all have one
// shape, the function's (set here when it has none yet).
bool arrayOfOneShape(const Value& v, std::vector<JitShapedField>& shape) {
    // Packed Bools are no structs, and are left packed.
    if (!v.is(ValueKind::Array) || v.hasNullReference() || v.asArray()->size() == 0 || v.asArray()->packed())
        return false;
    std::optional<std::vector<JitShapedField>> first;
    for (const Value& element : v.asArray()->values()) {
        std::optional<std::vector<JitShapedField>> fields = fieldsOf(element);
        if (!fields || (first && !sameShape(*first, *fields))) return false;
        if (!first) first = std::move(fields);
    }
    if (shape.empty()) {
        shape = std::move(*first);
        return !shape.empty();
    }
    return sameShape(shape, *first);
}

// Whether an argument is a struct of the function's shape (set here when it
// has none yet).
bool structOfOneShape(const Value& v, std::vector<JitShapedField>& shape) {
    std::optional<std::vector<JitShapedField>> fields = fieldsOf(v, true);
    if (!fields || fields->empty()) return false;
    if (shape.empty()) {
        shape = std::move(*fields);
        return true;
    }
    return sameShape(shape, *fields);
}

// Gives a state's empty kind lists the arena's memory.
void useArena(JitAnalysisState& s, JitAnalysisArena* arena) {
    s.stack = JitArenaVector<JitKind>(JitArenaAllocator<JitKind>(arena));
    s.locals = JitArenaVector<JitKind>(JitArenaAllocator<JitKind>(arena));
    s.stackOwners = JitArenaVector<std::int32_t>(JitArenaAllocator<std::int32_t>(arena));
}

// Entries whose owner the walk keeps: a local's container, the frame slot
// that holds a struct being built, or the local whose function value it is.
bool keepsOwner(JitKind k) { return isContainerKind(k) || k == JitKind::FreshStruct || k == JitKind::Function; }

// Instructions that pop and push as plain kinds leave the owners of the
// entries they touched behind; those read -1 again here.
void settleOwners(JitAnalysisState& s) {
    s.stackOwners.resize(s.stack.size(), -1);
    for (std::size_t i = 0; i < s.stack.size(); ++i) {
        if (!keepsOwner(s.stack[i])) s.stackOwners[i] = -1;
    }
}

// A struct's fields where paths meet: a field keeps its kind where both
// set it to that kind, else it is Unknown. Whether mine changed.
bool joinFields(std::map<std::string_view, JitKind>& mine, const std::map<std::string_view, JitKind>& other) {
    bool changed = false;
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
    return changed;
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

const JitGlobalState& globalIn(const JitGlobalStates& globals, std::uint32_t g) {
    static const JitGlobalState kUntouched;
    const auto found = globals.find(g);
    return found == globals.end() ? kUntouched : found->second;
}

JitGlobalStates mergeLeaves(const JitGlobalStates& a, const JitGlobalStates& b) {
    JitGlobalStates merged;
    for (const auto& [g, state] : a) merged[g] = mergeGlobal(state, globalIn(b, g));
    for (const auto& [g, state] : b) merged[g] = mergeGlobal(globalIn(a, g), state);
    return merged;
}

}  // namespace

void applyGlobalLeaves(JitGlobalStates& globals, const JitGlobalStates& leaves) {
    for (const auto& [g, left] : leaves) {
        JitGlobalState& mine = globals[g];
        if (left.mayHoldEntry) {
            mine.stored = mergeStored(mine.stored, left.stored);
        } else {
            mine = left;
        }
    }
}

void JitAnalyzer::pushOwned(JitAnalysisState& s, JitKind k, std::int32_t owner) {
    s.stackOwners.resize(s.stack.size(), -1);
    s.stack.push_back(k);
    s.stackOwners.push_back(keepsOwner(k) ? owner : -1);
}

std::int32_t JitAnalyzer::stringTempSlot(std::uint64_t pos) {
    auto [slot, added] = tempSlots_.try_emplace(pos, static_cast<std::int32_t>(out_.localCount + tempSlots_.size()));
    return slot->second;
}

std::int32_t JitAnalyzer::pushArrayShare(const JitInstruction& in, JitAnalysisState& s, JitKind held) {
    const std::int32_t slot = stringTempSlot(in.pos);
    const auto at = static_cast<std::size_t>(slot);
    if (out_.elements.size() <= at) {
        out_.elements.resize(at + 1, JitKind::Int);
        out_.elementsFixed.resize(at + 1, false);
    }
    out_.elements[at] = globalArrayElements(held);
    out_.elementsFixed[at] = true;
    out_.info[in.pos].tempSlot = slot;
    out_.usesFrame = true;
    pushOwned(s, JitKind::Array, slot);
    return slot;
}

bool JitAnalyzer::elementFits(std::int32_t owner, JitKind v) {
    if (owner < 0) return reject("element written into an array no local holds");
    const JitKind held = out_.elements[static_cast<std::size_t>(owner)];
    if (v == held) return true;
    const auto p = static_cast<std::uint32_t>(owner);
    // Nil into an array the function builds: its slots are records or nil,
    // of the shape the records stored or the callees given it show.
    if (v == JitKind::Nil && p >= out_.arity && p < out_.localCount) {
        if (out_.nilSlotLocals.contains(p))
            return isRecordKind(held) || refuseKinds(p, "nil put into an array of other elements than records");
        out_.nilSlotsWanted = p;
        return reject(kJitElementKindRejection);
    }
    // Function values too, pushed onto an array the function builds.
    const bool choosable = isBuiltElementKind(v) || isRowsKind(v) || v == JitKind::Function;
    if (choosable && elementChoices_.guessed.contains(p)) {
        out_.elementsWanted = {p, v};
        return reject(kJitElementKindRejection);
    }
    // The default a builder's first walk takes; an element of another kind
    // puts that kind in its place for the whole function.
    if (held == JitKind::Int && choosable && p >= out_.arity && p < out_.localCount &&
        !elementChoices_.elements.contains(p)) {
        out_.elementsWanted = {p, v};
        return reject(kJitElementKindRejection);
    }
    // Where an array of rows and another array meet in one local (a swap),
    // the walk may have chosen the other's kind for the rows' first.
    if (isRowsKind(held) && isRowsKind(v)) return refuseKinds(p, "arrays of rows of two element kinds in one local");
    if (isRowsKind(held) || isRowsKind(v))
        return refuseKinds(p, "array of rows and array of single elements in one local");
    return refuseKinds(p, "array element of another kind than the array holds");
}

bool JitAnalyzer::recordFits(std::int32_t owner, const std::vector<JitShapedField>& shape) {
    if (owner < 0) return reject("record stored into a dictionary no local holds");
    const auto p = static_cast<std::uint32_t>(owner);
    const JitKind held = out_.elements[p];
    if (isRecordKind(held)) {
        const std::size_t index = recordShapeOf(held);
        if (index < out_.recordShapes.size() && sameShape(out_.recordShapes[index], shape)) return true;
        // Slots of nil alone so far take the shape of the first record.
        if (index < out_.recordShapes.size() && out_.recordShapes[index].empty() && out_.nilSlotLocals.contains(p)) {
            out_.shapeWanted.emplace(index, shape);
            return reject(kJitRecordShapeRejection);
        }
        if (elementChoices_.guessed.contains(p)) {
            out_.recordsWanted = {p, shape};
            return reject(kJitElementKindRejection);
        }
        return reject("records of two shapes in one dictionary");
    }
    if (held == JitKind::Int && p >= out_.arity && !elementChoices_.elements.contains(p)) {
        out_.recordsWanted = {p, shape};
        return reject(kJitElementKindRejection);
    }
    return reject("record stored into a dictionary of other values");
}

bool JitAnalyzer::sameElements(std::uint32_t p, std::uint32_t q) {
    const JitKind from = out_.elements[q];
    if (!isScalarElementKind(from) && !isRowsKind(from))
        return reject("array of texts or structs stored into another local");
    if (!out_.elementsFixed[p]) {
        out_.elements[p] = from;
        out_.elementsFixed[p] = true;
        return true;
    }
    const JitKind held = out_.elements[p];
    if (held == from) return true;
    const auto takes = [](JitKind k) { return isScalarElementKind(k) || isRowsKind(k); };
    if (takes(held) && elementsByDefault(p)) {
        out_.elementsWanted = {p, from};
        return reject(kJitElementKindRejection);
    }
    if (takes(held) && elementsByDefault(q)) {
        out_.elementsWanted = {q, held};
        return reject(kJitElementKindRejection);
    }
    if (isRowsKind(held) && isRowsKind(from)) return refuseKinds(p, "arrays of rows of two element kinds in one local");
    if (isRowsKind(held) || isRowsKind(from))
        return refuseKinds(p, "array of rows and array of single elements in one local");
    return refuseKinds(p, "array stored into a local that holds arrays of another element kind");
}

// A row's slot (past the locals) has its kind from the array of rows.
bool JitAnalyzer::elementsByDefault(std::uint32_t p) const {
    return out_.elements[p] == JitKind::Int && p >= out_.arity && p < out_.localCount &&
           !elementChoices_.elements.contains(p);
}

bool JitAnalyzer::readsBeforeStore(std::uint64_t pos, std::uint32_t p) const {
    using enum Opcode;
    const std::uint8_t* code = request_.program.code.data();
    std::vector<std::uint8_t> seen(out_.end - out_.start, 0);
    std::vector<std::uint64_t> todo{pos};
    while (!todo.empty()) {
        const std::uint64_t at = todo.back();
        todo.pop_back();
        if (!isInstruction(at) || seen[at - out_.start] != 0) continue;
        seen[at - out_.start] = 1;
        const auto op = static_cast<Opcode>(code[at]);
        const std::uint32_t operand = readOperands(code + at)[0];
        if (op == LoadLocal && operand == p) return true;
        if ((op == StoreLocal && operand == p) || op == Return) continue;
        if (op == Jump || op == JumpIfFalse || op == JumpIfTrue || op == JumpIfNil) todo.push_back(operand);
        if (op != Jump) todo.push_back(at + jitInstructionLength(code[at]));
    }
    return false;
}

bool JitAnalyzer::refuseKinds(std::uint32_t p, std::string why) {
    if (passingFixed_.contains(p) && !elementChoices_.scratch.contains(p)) {
        out_.scratchWanted = p;
        return reject(kJitElementKindRejection);
    }
    return reject(std::move(why));
}

bool JitAnalyzer::passesThrough(const JitInstruction& in, std::uint32_t p, std::vector<std::uint64_t>& loads,
                                bool& readPast) {
    readPast = false;
    using enum Opcode;
    const std::uint8_t* code = request_.program.code.data();
    if (!jumpTargetsFound_) {
        for (std::uint64_t pos = out_.start; pos < out_.end; pos += jitInstructionLength(code[pos])) {
            const auto op = static_cast<Opcode>(code[pos]);
            if (op == Jump || op == JumpIfFalse || op == JumpIfTrue || op == JumpIfNil)
                jumpTargets_.insert(readOperands(code + pos)[0]);
        }
        jumpTargetsFound_ = true;
    }
    std::uint64_t pos = in.next;
    while (isInstruction(pos) && !jumpTargets_.contains(pos)) {
        const auto op = static_cast<Opcode>(code[pos]);
        const std::uint32_t operand = readOperands(code + pos)[0];
        if (op == StoreLocal && operand == p) return true;
        if (op == LoadLocal && operand == p) {
            const std::uint64_t store = pos + jitInstructionLength(code[pos]);
            if (!isInstruction(store) || jumpTargets_.contains(store) ||
                static_cast<Opcode>(code[store]) != StoreLocal || readOperands(code + store)[0] == p)
                return false;
            loads.push_back(pos);
            pos = store + jitInstructionLength(code[store]);
            continue;
        }
        if (op == Jump || op == JumpIfFalse || op == JumpIfTrue || op == JumpIfNil || op == Return) break;
        pos += jitInstructionLength(code[pos]);
    }
    readPast = readsBeforeStore(pos, p);
    return !readPast;
}

bool JitAnalyzer::passingStretch(const JitInstruction& in, const JitAnalysisState& s, std::uint32_t p,
                                 std::uint32_t q) {
    if (p >= out_.localCount) return false;
    const JitKind from = out_.elements[q];
    if (!(isScalarElementKind(from) || isRowsKind(from))) return false;
    // Kinds still to be chosen are sameElements' to choose.
    if (elementsByDefault(q) || elementChoices_.guessed.contains(p)) return false;
    const bool scratch = elementChoices_.scratch.contains(p);
    if (!scratch && out_.elementsFixed[p] && (out_.elements[p] == from || elementsByDefault(p))) return false;
    // Entries that still read p's array would need the store's slot.
    for (std::size_t i = 0; i < s.stack.size() && i < s.stackOwners.size(); ++i) {
        if (s.stackOwners[i] == static_cast<std::int32_t>(p)) return false;
    }
    std::vector<std::uint64_t> loads;
    bool readPast = false;
    if (!passesThrough(in, p, loads, readPast)) {
        // Two kinds that meet where p is read: no one kind serves the read.
        if (readPast && !scratch && out_.elementsFixed[p] && !passingFixed_.contains(p))
            reject("arrays of two element kinds in one local meet where it is read");
        return false;
    }
    if (!scratch && !out_.elementsFixed[p]) {
        // The stretch chooses p's kind, as any store does, until p holds
        // arrays of another kind elsewhere (refuseKinds).
        passingFixed_.insert(p);
        return false;
    }
    const std::int32_t own = stringTempSlot(in.pos);
    const auto at = static_cast<std::size_t>(own);
    if (out_.elements.size() <= at) {
        out_.elements.resize(at + 1, JitKind::Int);
        out_.elementsFixed.resize(at + 1, false);
    }
    out_.elements[at] = from;
    out_.elementsFixed[at] = true;
    // Stored on into another local as a row read out of a grid is.
    out_.rowSlots.insert(own);
    for (const std::uint64_t load : loads) stretchOwners_[load] = own;
    return true;
}

bool JitAnalyzer::builtElements(std::uint32_t p, JitKind& kind) {
    const auto chosen = elementChoices_.elements.find(p);
    kind = chosen == elementChoices_.elements.end() ? JitKind::Int : chosen->second;
    if (out_.elementsFixed[p] && out_.elements[p] != kind)
        return refuseKinds(p, "array built into a local that held an array of another kind");
    return true;
}

namespace {

bool isTypedIntBinary(std::uint8_t op) {
    using enum Opcode;
    switch (static_cast<Opcode>(op)) {
        case AddInt:
        case SubInt:
        case MulInt:
        case LtInt:
        case LeInt:
        case GtInt:
        case GeInt:
        case EqInt:
        case NeqInt:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool JitAnalyzer::typedIntUseFollows(std::uint64_t next, std::span<const JitKind> locals) const {
    // Entries pushed above the value: the typed instruction that finds the
    // value among its two operands (above = 0 or 1) takes it. On the way,
    // only loads, constants, typed Int instructions on what was pushed
    // above, none of which shows anything outside the function, and each of
    // which fails only as that instruction would, without offset or stack;
    // and generic arithmetic on Ints pushed above that cannot fail: Add,
    // Sub or Mul (i * i), Div or Mod by an Int constant other than 0
    // (i % 5).
    constexpr int kMostInstructions = 8;
    const BytecodeProgram& program = request_.program;
    const std::uint8_t* code = program.code.data();
    // Of each entry pushed above: whether it is an Int for certain, and
    // whether it is an Int constant other than 0.
    std::array<bool, kMostInstructions> isInt{};
    std::array<bool, kMostInstructions> nonZero{};
    int above = 0;
    std::uint64_t at = next;
    for (int seen = 0; seen < kMostInstructions && at < out_.end; ++seen) {
        const auto op = static_cast<Opcode>(code[at]);
        if (isTypedIntBinary(code[at])) {
            if (above <= 1) return true;
            --above;
            // Past it only where it did not fail: an Int unless it compares.
            isInt[above - 1] = op == Opcode::AddInt || op == Opcode::SubInt || op == Opcode::MulInt;
            nonZero[above - 1] = false;
        } else if (op == Opcode::LoadLocal) {
            const std::uint32_t p = readOperands(code + at)[0];
            isInt[above] = p < locals.size() && locals[p] == JitKind::Int;
            nonZero[above] = false;
            ++above;
        } else if (op == Opcode::Const) {
            const std::uint32_t k = readOperands(code + at)[0];
            isInt[above] = k < program.constants.size() && jitKindOf(program.constants[k]) == JitKind::Int;
            nonZero[above] = isNonZeroIntConstant(program, k);
            ++above;
        } else if ((op == Opcode::Add || op == Opcode::Sub || op == Opcode::Mul) && above >= 2 && isInt[above - 2] &&
                   isInt[above - 1]) {
            --above;
            nonZero[above - 1] = false;
        } else if ((op == Opcode::Div || op == Opcode::Mod) && above >= 2 && isInt[above - 2] && nonZero[above - 1]) {
            --above;
            nonZero[above - 1] = false;
        } else {
            return false;
        }
        at += jitInstructionLength(code[at]);
    }
    return false;
}

bool JitAnalyzer::keyStored(std::uint32_t p, JitKind k) {
    if (k == JitKind::Int || !intKeysOnly(p)) return true;
    out_.keysWanted = p;
    return reject(kJitDictKeysRejection);
}

std::uint32_t JitAnalyzer::storesInto(std::uint32_t p) const {
    const std::uint8_t* code = request_.program.code.data();
    std::uint32_t stores = 0;
    for (std::uint64_t pos = out_.start; pos < out_.end; pos += jitInstructionLength(code[pos])) {
        if (static_cast<Opcode>(code[pos]) == Opcode::StoreLocal && readOperands(code + pos)[0] == p) ++stores;
    }
    return stores;
}

// The kind global g held when the function was compiled, where compiled code
// can take it as given on entry (the machine checks it there: a scalar's
// kind, or every element of an array of Ints or of Floats); else Unknown.
JitKind JitAnalyzer::entryKind(std::uint32_t g) const {
    if (request_.globals == nullptr || g >= request_.globalsCount) return JitKind::Unknown;
    const Value& v = request_.globals[g];
    if (v.is(ValueKind::Array)) {
        switch (arrayElementKind(v, false)) {
            case JitKind::Int:
                return JitKind::GlobalIntArray;
            case JitKind::Float:
                return JitKind::GlobalFloatArray;
            case JitKind::Bool:
                return JitKind::GlobalBoolArray;
            default:
                return JitKind::Unknown;
        }
    }
    const JitKind k = jitKindOf(v);
    const bool scalar = k == JitKind::Nil || k == JitKind::Bool || k == JitKind::Int || k == JitKind::Float;
    return scalar ? k : JitKind::Unknown;
}

JitKind JitAnalyzer::globalKind(const JitAnalysisState& s, std::uint32_t g) const {
    const JitGlobalState& state = globalIn(s.globals, g);
    if (!state.mayHoldEntry) return state.stored.value_or(JitKind::Unknown);
    return state.stored ? mergeKinds(entryKind(g), *state.stored) : entryKind(g);
}

void JitAnalyzer::assumeEntry(const JitAnalysisState& s, std::uint32_t g) {
    if (globalIn(s.globals, g).mayHoldEntry) out_.globals.assumes[g] = entryKind(g);
}

// What a compiled caller knows of the struct it receives: the fields as
// the states before the Returns have them, joined.
void JitAnalyzer::returnedFields() {
    const std::uint8_t* code = request_.program.code.data();
    bool first = true;
    for (const auto& [pos, state] : out_.before) {
        if (static_cast<Opcode>(code[pos]) != Opcode::Return) continue;
        const std::int32_t owner = topOwner(state);
        if (owner < 0) continue;
        const auto found = state.structFields.find(static_cast<std::uint32_t>(owner));
        static const std::map<std::string_view, JitKind> kNoFields;
        const std::map<std::string_view, JitKind>& fields =
            found == state.structFields.end() ? kNoFields : found->second;
        if (first) {
            out_.returnStruct.fields = fields;
            first = false;
        } else {
            joinFields(out_.returnStruct.fields, fields);
        }
    }
}

// A struct of the shape is returned only as the parameter the machine or
// the compiled caller gave: its frame slot holds the object for the one,
// and the other knows what it passed. So every Return follows straight on
// a LoadLocal of one and the same struct parameter, which no StoreLocal of
// the function ever replaces.
bool JitAnalyzer::returnedParameter() {
    const std::uint8_t* code = request_.program.code.data();
    std::int32_t parameter = -1;
    for (const auto& [pos, state] : out_.before) {
        if (static_cast<Opcode>(code[pos]) != Opcode::Return) continue;
        std::uint64_t load = pos;
        while (load > out_.start && !isInstruction(--load)) {
        }
        if (load == pos || out_.targets.contains(pos))
            return reject("struct read by field position returned other than as a parameter");
        const std::uint32_t p = readOperands(code + load)[0];
        if (static_cast<Opcode>(code[load]) != Opcode::LoadLocal || p >= out_.arity ||
            out_.params[p] != JitKind::ShapedStruct || (parameter >= 0 && static_cast<std::int32_t>(p) != parameter))
            return reject("struct read by field position returned other than as one parameter");
        parameter = static_cast<std::int32_t>(p);
    }
    if (parameter >= 0 && storesInto(static_cast<std::uint32_t>(parameter)) != 0)
        return reject("struct parameter returned after its local was replaced");
    out_.returnStruct.parameter = parameter;
    return parameter >= 0 || reject("struct read by field position returned other than as a parameter");
}

bool JitAnalyzer::summarizeGlobals() {
    const std::uint8_t* code = request_.program.code.data();
    bool anyReturn = false;
    for (const auto& [pos, state] : out_.before) {
        const auto op = static_cast<Opcode>(code[pos]);
        if (op == Opcode::Return) {
            // A global absent here was left as entered on this path.
            out_.globals.leaves = anyReturn ? mergeLeaves(out_.globals.leaves, state.globals) : state.globals;
            anyReturn = true;
        } else if (op == Opcode::Call && readOperands(code + pos)[0] == request_.functionIndex) {
            callsItself_ = true;
        }
    }
    std::erase_if(out_.globals.leaves, [](const auto& item) { return !item.second.stored.has_value(); });
    if (!callsItself_) return true;
    // A call of itself enters with what the function assumes, which is
    // known only now.
    for (const auto& [pos, state] : out_.before) {
        if (static_cast<Opcode>(code[pos]) != Opcode::Call || readOperands(code + pos)[0] != request_.functionIndex)
            continue;
        for (const auto& [g, kind] : out_.globals.assumes) {
            if (globalKind(state, g) != kind)
                return reject("calls itself where a global it reads may hold another kind");
        }
    }
    return true;
}

// ---- merging where paths meet

bool JitAnalyzer::mergeContainers(JitAnalysisState& known, const JitAnalysisState& s, bool& changed) {
    for (std::size_t i = 0; i < s.stack.size(); ++i) {
        const std::int32_t theirs = i < s.stackOwners.size() && keepsOwner(s.stack[i]) ? s.stackOwners[i] : -1;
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
        if (joinFields(known.structFields[p], found == s.structFields.end() ? kNoFields : found->second))
            changed = true;
    }
    return true;
}

namespace {

// Where paths meet with Nil on one and a record kind on the other, the
// record kind: it holds nil too (0, as a Nil entry's register). False where
// the stacks differ otherwise.
bool widenRecords(JitArenaVector<JitKind>& known, const JitArenaVector<JitKind>& theirs, bool& changed) {
    if (known.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (known[i] == theirs[i] || (isRecordKind(known[i]) && theirs[i] == JitKind::Nil)) continue;
        if (known[i] != JitKind::Nil || !isRecordKind(theirs[i])) return false;
    }
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (known[i] == JitKind::Nil && isRecordKind(theirs[i])) {
            known[i] = theirs[i];
            changed = true;
        }
    }
    return true;
}

}  // namespace

bool JitAnalyzer::merge(std::uint64_t target, const JitAnalysisState& s) {
    if (!isInstruction(target)) return reject("jump target is not an instruction of the function");
    auto [it, inserted] = out_.before.try_emplace(target, s);
    bool changed = inserted;
    if (inserted) settleOwners(it->second);
    if (!inserted) {
        JitAnalysisState& known = it->second;
        if (known.stack != s.stack && !widenRecords(known.stack, s.stack, changed))
            return reject("operand stacks differ where paths meet");
        if (!mergeContainers(known, s, changed)) return false;
        // The fields of a struct being built: the same names set in the same
        // order on every path; one set to nil on one path and to a record on
        // the other holds the record kind.
        if (known.freshFields.size() != s.freshFields.size())
            return reject("structs built with different fields where paths meet");
        for (const auto& [slot, fields] : s.freshFields) {
            const auto mine = known.freshFields.find(slot);
            if (mine == known.freshFields.end() || mine->second.size() != fields.size())
                return reject("structs built with different fields where paths meet");
            for (std::size_t f = 0; f < fields.size(); ++f) {
                auto& [name, kind] = mine->second[f];
                if (name != fields[f].first) return reject("structs built with different fields where paths meet");
                if (kind == fields[f].second || (isRecordKind(kind) && fields[f].second == JitKind::Nil)) continue;
                if (kind != JitKind::Nil || !isRecordKind(fields[f].second))
                    return reject("structs built with different fields where paths meet");
                kind = fields[f].second;
                changed = true;
            }
        }
        for (std::size_t i = 0; i < known.locals.size(); ++i) {
            if (known.locals[i] == s.locals[i] || known.locals[i] == JitKind::Unknown) continue;
            // A record kind holds nil too (its register 0, as a Nil local's).
            if (isRecordKind(known.locals[i]) && s.locals[i] == JitKind::Nil) continue;
            // A text that may be nil holds a text too: both are the text the
            // local's slot holds (null for nil).
            if (known.locals[i] == JitKind::OptString && s.locals[i] == JitKind::String) continue;
            known.locals[i] = known.locals[i] == JitKind::Nil && isRecordKind(s.locals[i]) ? s.locals[i]
                              : known.locals[i] == JitKind::String && s.locals[i] == JitKind::OptString
                                  ? JitKind::OptString
                                  : JitKind::Unknown;
            changed = true;
        }
        if (!known.globals.empty() || !s.globals.empty()) {
            JitGlobalStates merged = mergeLeaves(known.globals, s.globals);
            if (merged != known.globals) {
                known.globals = std::move(merged);
                changed = true;
            }
        }
    }
    if (changed && queued_[target - out_.start] == 0) {
        queued_[target - out_.start] = 1;
        work_.push_back(target);
        if (elementChoices_.inCodeOrder) std::push_heap(work_.begin(), work_.end(), std::greater<>());
    }
    return true;
}

// ---- one instruction

namespace {

// The values an instruction takes, as its stack effect names them before
// "--" ("args" counts one).
constexpr std::size_t countOperands(std::string_view effect) {
    std::size_t operands = 0;
    const std::string_view taken = effect.substr(0, effect.find("--"));
    for (std::size_t at = 0; at < taken.size();) {
        const std::size_t word = taken.find_first_not_of(' ', at);
        if (word == std::string_view::npos) break;
        ++operands;
        at = taken.find(' ', word);
        if (at == std::string_view::npos) break;
    }
    return operands;
}

// By opcode byte, counted once at compile time.
constexpr std::array<std::uint8_t, 256> kEffectOperands = [] {
    std::array<std::uint8_t, 256> operands{};
    for (const OpcodeInfo& info : kOpcodeTable) {
        operands[static_cast<std::uint8_t>(info.opcode)] = static_cast<std::uint8_t>(countOperands(info.stackEffect));
    }
    return operands;
}();

std::size_t effectOperands(Opcode op) { return kEffectOperands[static_cast<std::uint8_t>(op)]; }

// How many entries off the top of the stack the instruction takes: a Call
// its callee's arity (the whole stack for a callee that does not exist), a
// CallValue its arguments and the value, a host call its argument count,
// any other the values before "--" in its stack effect.
std::size_t operandsTaken(const BytecodeProgram& program, const JitInstruction& in, std::size_t stackSize) {
    switch (in.op) {
        case Opcode::Call:
            return in.operand() < program.functions.size() ? program.functions[in.operand()].arity : stackSize;
        case Opcode::CallValue:
            return std::size_t{in.operand()} + 1;
        case Opcode::CallHostModuleId:
            return in.operands[2];
        default:
            return effectOperands(in.op);
    }
}

// Whether none of the top `operands` entries of the stack is one `held`
// tells of.
template <typename Held>
bool takesNone(const JitAnalysisState& s, std::size_t operands, Held held) {
    for (std::size_t i = 0; i < operands && i < s.stack.size(); ++i) {
        if (held(s.stack[s.stack.size() - 1 - i])) return false;
    }
    return true;
}

// A function value is only dropped or called: CallValue's rule takes the
// one below its arguments, and any other instruction that would take one
// keeps the function interpreted.
bool functionOperandsAllowed(const JitRequest& request, const JitInstruction& in, const JitAnalysisState& s) {
    if (in.op == Opcode::Pop || in.op == Opcode::CallValue) return true;
    const auto isFunction = [](JitKind kind) { return kind == JitKind::Function; };
    // A value that may be no function goes nowhere else.
    const bool checkedOnTop = !s.stack.empty() && isFunction(s.stack.back()) &&
                              s.stackOwners.size() == s.stack.size() &&
                              s.stackOwners.back() == kJitCheckedFunctionOwner;
    if (checkedOnTop && (in.op == Opcode::StructSetField || in.op == Opcode::CallHostModuleId)) return false;
    // A field of a struct, which keeps the value.
    if (in.op == Opcode::StructSetField && s.stack.size() >= 2 && isFunction(s.stack.back()))
        return !isFunction(s.stack[s.stack.size() - 2]);
    // A push onto an array of them, which takes the value as its element.
    if (in.op == Opcode::CallHostModuleId && !s.stack.empty() && isFunction(s.stack.back())) {
        const JitIntrinsic* row = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
        if (row == nullptr || row->emit != JitIntrinsicEmit::ArrayPush || s.stack.size() < 2) return false;
        return !isFunction(s.stack[s.stack.size() - 2]);
    }
    return takesNone(s, operandsTaken(request.program, in, s.stack.size()), isFunction);
}

// An array of function values is read by element, pushed onto and counted,
// or dropped: no other code sees its elements, which are values of the
// function's own MakeFunctions.
bool functionArraysAllowed(const JitRequest& request, const JitFunctionAnalysis& out, const JitInstruction& in,
                           const JitAnalysisState& s) {
    const std::size_t operands = std::min(operandsTaken(request.program, in, s.stack.size()), s.stack.size());
    for (std::size_t i = 0; i < operands; ++i) {
        const std::size_t at = s.stack.size() - 1 - i;
        const std::int32_t owner = at < s.stackOwners.size() ? s.stackOwners[at] : -1;
        if (s.stack[at] != JitKind::Array || owner < 0 || static_cast<std::size_t>(owner) >= out.elements.size() ||
            out.elements[static_cast<std::size_t>(owner)] != JitKind::Function)
            continue;
        if (in.op == Opcode::Pop || (in.op == Opcode::ArrLoad && i == 1)) continue;
        const JitIntrinsic* row = in.op == Opcode::CallHostModuleId
                                      ? findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2])
                                      : nullptr;
        if (row == nullptr || i + 1 != operands ||
            (row->emit != JitIntrinsicEmit::ArrayPush && row->emit != JitIntrinsicEmit::ArrayCount))
            return false;
    }
    return true;
}

// An array whose elements are checked as read (JitKind::CheckedStruct) is
// read by element, the named field of the struct there at once, passed to
// a callee's parameter of that kind, or dropped: its elements are of no
// kind any other instruction could take.
bool checkedArraysAllowed(const JitRequest& request, const JitFunctionAnalysis& out, const JitInstruction& in,
                          const JitAnalysisState& s) {
    const std::size_t operands = std::min(operandsTaken(request.program, in, s.stack.size()), s.stack.size());
    for (std::size_t i = 0; i < operands; ++i) {
        const std::size_t at = s.stack.size() - 1 - i;
        const std::int32_t owner = at < s.stackOwners.size() ? s.stackOwners[at] : -1;
        if (s.stack[at] != JitKind::Array || owner < 0 || static_cast<std::size_t>(owner) >= out.elements.size() ||
            out.elements[static_cast<std::size_t>(owner)] != JitKind::CheckedStruct)
            continue;
        if (in.op != Opcode::Pop && in.op != Opcode::Call && !(in.op == Opcode::ArrLoad && i == 1)) return false;
    }
    return true;
}

}  // namespace

// A struct of the shape (of an array of structs, or a parameter) is moved
// between locals and the stack, read and written by field and passed to
// compiled functions that take a struct of the same shape; every other
// instruction that would take one as an operand keeps the function
// interpreted.
bool JitAnalyzer::shapedOperandsAllowed(const JitInstruction& in, const JitAnalysisState& s) const {
    switch (in.op) {
        case Opcode::LoadLocal:
        case Opcode::StoreLocal:
        case Opcode::Pop:
        case Opcode::Dup:
        case Opcode::StructGetField:
            return true;
        case Opcode::Call:
        case Opcode::CallValue:
            // Its rule takes a struct only for a parameter of the same shape.
        case Opcode::Return:
            // Only a parameter, once the walk is done.
            return true;
        case Opcode::StructSetField:
            // The value; the struct below it is the one written.
            return takesNone(s, 1, [](JitKind kind) { return kind == JitKind::ShapedStruct; });
        default:
            return takesNone(s, operandsTaken(request_.program, in, s.stack.size()),
                             [](JitKind kind) { return kind == JitKind::ShapedStruct; });
    }
}

// A record goes to LoadLocal, StoreLocal, Pop and Dup, to a nil test or an
// unwrap, to a field read or write as its struct, and to the dictionary rows, whose rule takes it only
// as the value a store puts in; a struct being built likewise, but for Dup
// (its fields are known of one entry), and to a push into an array of
// records; a record read out of an array of records, or a struct being
// built, also to a compiled callee that takes a struct of its layout (the
// Call's rule). Any other
// instruction that would take one keeps the function interpreted: a record
// never reaches a global, a Return or a comparison.
bool JitAnalyzer::recordOperandsAllowed(const JitInstruction& in, const JitAnalysisState& s) const {
    switch (in.op) {
        case Opcode::LoadLocal:
        case Opcode::StoreLocal:
        case Opcode::Pop:
        case Opcode::StructGetField:
        case Opcode::StructSetField:
        case Opcode::JumpIfNil:
        case Opcode::Unwrap:
            return true;
        case Opcode::Dup:
            return s.stack.empty() || s.stack.back() != JitKind::FreshStruct;
        case Opcode::Return:
            // A struct built here is the function's record result.
            if (!s.stack.empty() && s.stack.back() == JitKind::FreshStruct) return true;
            // A record of an array of records or nil, to the machine (its rule).
            if (out_.recordSlotsMask != 0 && !s.stack.empty() && isRecordKind(s.stack.back())) return true;
            return takesNone(s, 1, isHeldStructKind);
        case Opcode::CallHostModuleId: {
            if (findJitDictionaryRow(in.operands[0], in.operands[1], in.operands[2]) != nullptr) return true;
            // A push of a struct being built, into an array of records.
            const JitIntrinsic* row = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
            if (row != nullptr && row->emit == JitIntrinsicEmit::ArrayPush && !s.stack.empty() &&
                s.stack.back() == JitKind::FreshStruct)
                return true;
            break;
        }
        case Opcode::ArrStore:
            // The value a store puts into an array of records or nil, whose
            // rule asks for its shape.
            return s.stack.size() < 3 || !isHeldStructKind(s.stack[s.stack.size() - 3]);
        case Opcode::Call:
            // A record read in place goes to the function itself, whose
            // parameter of its kind its rule asks for.
            if (out_.lentRecords && in.operand() == request_.functionIndex) return true;
            // A record of the function's arrays, or a struct built on the
            // operand stack, goes to another compiled function's struct
            // parameter, whose rule asks for its shape.
            if (in.operand() != request_.functionIndex) return true;
            break;
        default:
            break;
    }
    return takesNone(s, operandsTaken(request_.program, in, s.stack.size()), isHeldStructKind);
}

bool JitAnalyzer::transfer(std::uint64_t pos, JitAnalysisState& s) {
    const std::uint8_t* code = request_.program.code.data();
    const JitInstruction in = decodeJitInstruction(code, pos);
    const JitOpcodeRule* rule = findJitOpcodeRule(code[pos]);
    if (rule == nullptr) return reject("instruction compiled code does not run");
    settleOwners(s);
    for (std::size_t i = 0, n = std::min<std::size_t>(rule->plainOperands, s.stack.size()); i < n; ++i) {
        if (isOptionalKind(s.stack[s.stack.size() - 1 - i]))
            return reject("a result that may be nil used as a plain value");
    }
    if (!shapedOperandsAllowed(in, s)) return reject("a struct read by field position used other than by its fields");
    if (!recordOperandsAllowed(in, s)) return reject("a record used other than by its fields or a dictionary store");
    if (!functionOperandsAllowed(request_, in, s)) return reject("a function value used other than by a call");
    if (!functionArraysAllowed(request_, out_, in, s))
        return reject("an array of function values used other than by reads, pushes and counts");
    if (!checkedArraysAllowed(request_, out_, in, s))
        return reject("an array of structs checked as read used other than by a field's function value");
    // Records read in place are the parameters' alone: none is kept in a
    // dictionary, whose records take shares.
    if (out_.lentRecords && in.op == Opcode::CallHostModuleId &&
        findJitDictionaryRow(in.operands[0], in.operands[1], in.operands[2]) != nullptr)
        return reject("dictionary used beside records read in place");
    fallsThrough_ = true;
    successor_ = in.next;
    if (!rule->analyze(*this, in, s)) return false;
    if (fallsThrough_) {
        if (successor_ >= out_.end) return reject("code runs past the end of the function");
        return merge(successor_, s);
    }
    return true;
}

// ---- the walk

bool JitAnalyzer::run() {
    const BytecodeProgram& program = request_.program;
    const BytecodeFunction& function = program.functions[request_.functionIndex];
    out_.start = function.entry;
    out_.end = program.functionEnd(request_.functionIndex);
    out_.localCount = function.localCount;
    out_.arity = function.arity;
    if (function.arity > kJitMaxArity) return reject("more than eight parameters");
    if (function.localCount < function.arity) return reject("fewer locals than parameters");
    if (out_.end > program.code.size() || out_.start >= out_.end) return reject("empty code range");

    out_.elements.assign(function.localCount, JitKind::Int);
    out_.recordShapes = elementChoices_.recordShapes;
    out_.nilSlotLocals = elementChoices_.nilSlots;
    out_.elementsFixed.assign(function.localCount, false);
    for (std::uint32_t i = 0; i < function.arity; ++i) out_.elementsFixed[i] = true;
    const auto given = [&](std::uint32_t i) { return request_.arguments != nullptr && i < request_.argumentCount; };
    std::optional<bool> codeLoopsOnce;
    const auto loops = [&] {
        if (!codeLoopsOnce) codeLoopsOnce = codeLoops(program, request_.functionIndex, out_.start, out_.end);
        return *codeLoopsOnce;
    };
    // Parameters and result as the machine passes and takes them.
    const BytecodeFunctionSignature* signature = request_.functionIndex < program.functionSignatures.size()
                                                     ? &program.functionSignatures[request_.functionIndex]
                                                     : nullptr;
    for (std::uint32_t i = 0; i < function.arity; ++i) {
        std::string type;
        if (signature != nullptr && i < signature->params.size()) {
            if (signature->params[i].inout) return reject("inout parameter");
            type = signature->params[i].type;
        }
        std::optional<JitKind> kind = declaredKind(type, true);
        // A Float, a String (to code that loops, or to any code a compiled
        // caller calls) or an array the first Call passed where no signature
        // names a kind; an array of Strings is held as one the function
        // builds is.
        const JitKind elements = type.empty() && given(i)
                                     ? argumentElementKind(request_.arguments[i], request_.argumentElementKinds)
                                     : JitKind::Unknown;
        if (type.empty() && given(i) && request_.arguments[i].is(ValueKind::Float)) {
            kind = JitKind::Float;
        } else if (type.empty() && given(i) && request_.arguments[i].is(ValueKind::String) &&
                   !request_.arguments[i].hasNullReference() && (loops() || request_.forCompiledCaller)) {
            kind = JitKind::String;
        } else if (type.empty() && given(i) && i < 8 && arrayOfOneShape(request_.arguments[i], out_.shape)) {
            kind = JitKind::Array;
            out_.elements[i] = JitKind::Struct;
            out_.arrayArgMask |= static_cast<std::uint8_t>(1u << i);
            out_.structElementMask |= static_cast<std::uint8_t>(1u << i);
            out_.usesFrame = true;
        } else if (const auto record = elementChoices_.slotRecords.find(i);
                   type.empty() && given(i) && record != elementChoices_.slotRecords.end()) {
            // Its word is its field block; the frame's slot holds its share,
            // as a record local's does.
            kind = recordKind(record->second);
            out_.structArgMask |= static_cast<std::uint8_t>(1u << i);
            out_.sharedStructArgMask |= static_cast<std::uint8_t>(1u << i);
            out_.usesFrame = true;
        } else if (type.empty() && given(i) && i < 8 && structOfOneShape(request_.arguments[i], out_.shape)) {
            // Its word is the address of its field block, which the frame
            // slot keeps alive; the slot must keep it all along.
            kind = JitKind::ShapedStruct;
            out_.elements[i] = JitKind::Struct;
            out_.structArgMask |= static_cast<std::uint8_t>(1u << i);
            out_.usesFrame = true;
        } else if (const auto record = elementChoices_.recordParams.find(i);
                   type.empty() && given(i) && record != elementChoices_.recordParams.end()) {
            // Its word is its field block, 0 for nil; whoever called keeps
            // it alive (the machine in the frame it passes, this function's
            // caller in a record it holds).
            kind = recordKind(record->second);
            out_.recordArgMask |= static_cast<std::uint8_t>(1u << i);
            out_.lentRecords = true;
        } else if (const auto slots = elementChoices_.recordSlots.find(i);
                   type.empty() && given(i) && slots != elementChoices_.recordSlots.end()) {
            // The array its slot keeps; each element read takes a share.
            kind = JitKind::Array;
            out_.elements[i] = recordKind(slots->second);
            const auto bit = static_cast<std::uint8_t>(1u << i);
            out_.arrayArgMask |= bit;
            out_.structElementMask |= bit;
            out_.floatElementMask |= bit;
            out_.recordSlotsMask |= bit;
            out_.usesFrame = true;
        } else if (const JitKind values =
                       type.empty() && given(i) && i < 8 ? dictValueKind(request_.arguments[i]) : JitKind::Unknown;
                   values != JitKind::Unknown) {
            // A dictionary a caller built: its word is its table, which the
            // caller keeps alive (the machine in the frame it passes, a
            // compiled caller in a frame slot of its own or of a caller
            // further up). Its values are of one kind at every entry (the
            // machine scans them, compiled callers pass only dictionaries
            // of that kind), and the function's stores keep them so
            // (elementsFixed).
            kind = JitKind::Dict;
            out_.elements[i] = values;
            const auto bit = static_cast<std::uint8_t>(1u << i);
            out_.arrayArgMask |= bit;
            out_.structArgMask |= bit;
            if (values == JitKind::Float) out_.floatElementMask |= bit;
            if (values == JitKind::Bool) out_.boolElementMask |= bit;
        } else if (type.empty() && given(i) && i < 8 && dictOfStructs(request_.arguments[i])) {
            // Its values are checked as each is read (the entry takes any
            // dictionary: both element bits set), and the function never
            // writes it.
            kind = JitKind::Dict;
            out_.elements[i] = JitKind::Struct;
            const auto bit = static_cast<std::uint8_t>(1u << i);
            out_.arrayArgMask |= bit;
            out_.structArgMask |= bit;
            out_.floatElementMask |= bit;
            out_.boolElementMask |= bit;
        } else if (type.empty() && given(i) && i < 8 && arrayOfCheckedStructs(request_.arguments[i])) {
            // Likewise (the entry takes any array: the element bits all
            // set); the function never writes it.
            kind = JitKind::Array;
            out_.elements[i] = JitKind::CheckedStruct;
            const auto bit = static_cast<std::uint8_t>(1u << i);
            out_.arrayArgMask |= bit;
            out_.structElementMask |= bit;
            out_.floatElementMask |= bit;
            out_.boolElementMask |= bit;
            out_.usesFrame = true;
        } else if (elements != JitKind::Unknown) {
            kind = JitKind::Array;
            out_.elements[i] = elements;
            if (i < 8) {
                out_.arrayArgMask |= static_cast<std::uint8_t>(1u << i);
                if (elements == JitKind::Float) out_.floatElementMask |= static_cast<std::uint8_t>(1u << i);
                if (elements == JitKind::Bool) out_.boolElementMask |= static_cast<std::uint8_t>(1u << i);
                if (elements == JitKind::String) out_.stringElementMask |= static_cast<std::uint8_t>(1u << i);
            }
            out_.usesFrame = true;
        }
        if (!kind) return reject("parameter of a kind compiled code does not take");
        // The machine checks a record parameter's records against the
        // function's one shape.
        if ((out_.recordArgMask != 0 || out_.recordSlotsMask != 0) && !out_.shape.empty())
            return reject("record parameter beside structs read by field position");
        out_.params.push_back(*kind);
        if (*kind == JitKind::String) {
            // Whether the frame holds it is settled once the walk has seen
            // every read of it (settleStringParams).
            out_.stringArgMask |= static_cast<std::uint8_t>(1u << i);
            if (i >= 8) out_.usesFrame = true;
        }
        if (*kind == JitKind::Bool) out_.boolArgMask |= static_cast<std::uint8_t>(1u << i);
        if (*kind == JitKind::Float) out_.floatArgMask |= static_cast<std::uint8_t>(1u << i);
    }
    out_.returnKind = expectedReturn_.value_or(signature != nullptr && signature->returnType == "Bool" ? JitKind::Bool
                                                                                                       : JitKind::Int);

    // Instruction boundaries; the whole range must be instructions the
    // compiler knows.
    const std::uint8_t* code = program.code.data();
    const std::size_t span = out_.end - out_.start;
    instructionAt_.assign(span, 0);
    queued_.assign(span, 0);
    std::size_t instructions = 0;
    for (std::uint64_t pos = out_.start; pos < out_.end;) {
        const std::uint32_t length = jitInstructionLength(code[pos]);
        if (length == 0) return reject("instruction compiled code does not run");
        if (out_.end - pos < length) return reject("instruction runs past the end of the function");
        instructionAt_[pos - out_.start] = 1;
        ++instructions;
        pos += length;
    }
    out_.before.reset(out_.start, span, instructions);
    out_.info.reset(out_.start, span, instructions);

    // Every state is a copy of the entry's, so its lists and theirs take
    // their memory from the analysis' arena.
    out_.arena = std::make_unique<JitAnalysisArena>();
    JitAnalysisState entry;
    useArena(entry, out_.arena.get());
    useArena(scratch_, out_.arena.get());
    entry.locals.assign(out_.localCount, JitKind::Nil);
    for (std::uint32_t i = 0; i < function.arity; ++i) entry.locals[i] = out_.params[i];
    if (!merge(out_.start, entry)) return false;
    while (workHead_ < work_.size()) {
        std::uint64_t pos = 0;
        if (elementChoices_.inCodeOrder) {
            std::pop_heap(work_.begin(), work_.end(), std::greater<>());
            pos = work_.back();
            work_.pop_back();
        } else {
            pos = work_[workHead_++];
            if (workHead_ == work_.size()) {
                work_.clear();
                workHead_ = 0;
            }
        }
        queued_[pos - out_.start] = 0;
        out_.info.erase(pos);
        scratch_ = out_.before.at(pos);
        if (!transfer(pos, scratch_)) return false;
    }
    // A construction (or another step compiled as one) is one step: no path
    // may enter it past its first instruction.
    for (const auto& [head, after] : out_.constructions) {
        const auto inside = out_.before.upper_bound(head);
        if (inside != out_.before.end() && inside->first < after)
            return reject("jump into an array or struct construction");
    }
    // A struct a frame slot holds stays on the operand stack only along one
    // path: which slot holds it may differ by path.
    for (const std::uint64_t target : out_.targets) {
        const auto state = out_.before.find(target);
        // A struct being built is its construction's own slot on every path
        // (the merge holds its owner and fields to one), so it may.
        if (state != out_.before.end() &&
            std::any_of(state->second.stack.begin(), state->second.stack.end(), isRecordKind))
            return reject("a record on the operand stack where paths meet");
    }
    out_.stringTemps = static_cast<std::uint16_t>(tempSlots_.size());
    if (out_.localCount + out_.stringTemps > kJitFrameSlots) return reject("more than 64 frame slots");
    if (out_.returnKind == JitKind::Struct) returnedFields();
    if (isRecordKind(out_.returnKind)) {
        // A compiled caller holds the record as a struct it received, whose
        // fields of records or texts it does not read.
        for (const JitShapedField& field : out_.recordShapes.at(recordShapeOf(out_.returnKind))) {
            const bool plain = field.kind == JitKind::Nil || field.kind == JitKind::Bool ||
                               field.kind == JitKind::Int || field.kind == JitKind::Float;
            out_.returnStruct.fields[field.name] = plain ? field.kind : JitKind::Unknown;
        }
    }
    if (out_.returnKind == JitKind::ShapedStruct && !returnedParameter()) return false;
    return summarizeGlobals();
}

// ---- the function's entry point

namespace {

bool analyzeExpectingReturn(const JitRequest& request, JitFunctionAnalysis& out, std::optional<JitKind> returnKind,
                            const JitElementChoices& elementChoices) {
    out = JitFunctionAnalysis{};
    // What a call of itself leaves in the globals is the function's own
    // summary: start from nothing and widen it until the walk leaves no more
    // than it was given. It only widens, so this ends.
    JitGlobalStates selfLeaves;
    for (;;) {
        JitAnalyzer analyzer(request, out, selfLeaves, elementChoices);
        if (returnKind) analyzer.expectReturn(*returnKind);
        if (!analyzer.run()) return false;
        if (!analyzer.callsItself()) return true;
        JitGlobalStates widened = mergeLeaves(selfLeaves, out.globals.leaves);
        if (widened == selfLeaves) {
            out.globals.leaves = std::move(widened);
            return true;
        }
        selfLeaves = std::move(widened);
        out = JitFunctionAnalysis{};
    }
}

// Parameters without a declared kind that the first Call gave a tree or a
// list of records (nestedRecordShape), in code that loops or calls itself,
// where a walk of them repays the checks of its records (each as the code
// reads it, or the whole tree at entry). Each takes a record shape of its
// own.
void chooseRecordParams(const JitRequest& request, JitElementChoices& choices) {
    const BytecodeProgram& program = request.program;
    const auto f = static_cast<std::uint32_t>(request.functionIndex);
    if (request.arguments == nullptr || f >= program.functions.size()) return;
    const std::uint32_t arity = program.functions[f].arity;
    const BytecodeFunctionSignature* signature =
        f < program.functionSignatures.size() ? &program.functionSignatures[f] : nullptr;
    bool loops = false;
    bool loopsKnown = false;
    for (std::uint32_t i = 0; i < arity && i < 8 && i < request.argumentCount; ++i) {
        if (signature != nullptr && i < signature->params.size() && !signature->params[i].type.empty()) continue;
        if (choices.recordShapes.size() >= kJitRecordShapes) return;
        std::vector<JitShapedField> shape;
        const JitKind self = recordKind(choices.recordShapes.size());
        if (!nestedRecordShape(request.arguments[i], self, shape)) continue;
        if (!loopsKnown) {
            loops = codeLoops(program, f, program.functions[f].entry, program.functionEnd(f));
            loopsKnown = true;
        }
        if (!loops) return;
        // One: the machine checks them against the function's one shape.
        choices.recordParams.emplace(i, choices.recordShapes.size());
        choices.recordShapes.push_back(std::move(shape));
        return;
    }
}

// The shape of an array whose elements are structs of one shape with plain
// fields (Nil, Bool, Int or Float) or nil, at least one of each; an array
// of nils alone takes the shape of the first records the function stores
// (an empty shape until then).
bool recordSlotsShape(const Value& v, std::vector<JitShapedField>& shape) {
    if (!v.is(ValueKind::Array) || v.hasNullReference() || v.asArray()->packed()) return false;
    bool holes = false;
    bool first = true;
    for (const Value& element : v.asArray()->values()) {
        if (element.is(ValueKind::Nil)) {
            holes = true;
            continue;
        }
        std::optional<std::vector<JitShapedField>> fields = fieldsOf(element);
        if (!fields || fields->empty() || (!first && !sameShape(shape, *fields))) return false;
        if (first) shape = std::move(*fields);
        first = false;
    }
    return holes;
}

// Array parameters without a declared kind that the first Call gave records
// or nil (recordSlotsShape), all of one shape: the machine checks them
// against the function's one shape. None beside a record parameter, and
// none of more than kRecordSlotsChecked elements: the machine checks every
// element at each of an interpreted caller's Calls, and bars those calls
// only after a round of them, whose checks of a larger array cost more than
// most runs gain (gridpaths' heap of 640002 slots: 7.8 % more instructions
// with its push and pop compiled, where a sweep of 4096 slots gains 15 %).
constexpr std::size_t kRecordSlotsChecked = 1u << 14;

void chooseRecordSlots(const JitRequest& request, JitElementChoices& choices) {
    const BytecodeProgram& program = request.program;
    const auto f = static_cast<std::uint32_t>(request.functionIndex);
    if (request.arguments == nullptr || f >= program.functions.size() || !choices.recordParams.empty()) return;
    const std::uint32_t arity = program.functions[f].arity;
    const BytecodeFunctionSignature* signature =
        f < program.functionSignatures.size() ? &program.functionSignatures[f] : nullptr;
    std::optional<std::size_t> index;
    for (std::uint32_t i = 0; i < arity && i < 8 && i < request.argumentCount; ++i) {
        if (signature != nullptr && i < signature->params.size() && !signature->params[i].type.empty()) continue;
        std::vector<JitShapedField> shape;
        const Value& given = request.arguments[i];
        if (given.is(ValueKind::Array) && !given.hasNullReference() && given.asArray()->size() > kRecordSlotsChecked)
            continue;
        if (!recordSlotsShape(given, shape)) continue;
        if (!index) {
            if (choices.recordShapes.size() >= kJitRecordShapes) return;
            index = choices.recordShapes.size();
            choices.recordShapes.push_back(std::move(shape));
        } else if (std::vector<JitShapedField>& known = choices.recordShapes[*index]; known.empty()) {
            known = std::move(shape);
        } else if (!shape.empty() && !sameShape(known, shape)) {
            continue;
        }
        choices.recordSlots.emplace(i, *index);
    }
    if (!index) return;
    // A struct of plain fields given beside them takes their shape (and
    // gives it to slots of nil alone).
    for (std::uint32_t i = 0; i < arity && i < 8 && i < request.argumentCount; ++i) {
        if (signature != nullptr && i < signature->params.size() && !signature->params[i].type.empty()) continue;
        std::optional<std::vector<JitShapedField>> fields = fieldsOf(request.arguments[i]);
        if (!fields || fields->empty()) continue;
        std::vector<JitShapedField>& known = choices.recordShapes[*index];
        if (known.empty()) known = *fields;
        if (sameShape(known, *fields)) choices.slotRecords.emplace(i, *index);
    }
}

// Whether nothing a run of the function does can be seen outside it before
// it returns, up to the failure it may end in: it stores no global, array
// element or field, builds no struct, calls no function but itself and no
// host function, and reads only locals, globals, array elements and record
// fields. Such a run can be abandoned before its end and run again from its
// start with the same result, failures included (one that comes first
// comes first again).
bool unseenUntilReturn(const JitRequest& request, const JitFunctionAnalysis& out) {
    const std::uint8_t* code = request.program.code.data();
    for (const auto& entry : out.before) {
        const std::uint64_t pos = entry.first;
        switch (static_cast<Opcode>(code[pos])) {
            case Opcode::Call:
                if (readOperands(code + pos)[0] != request.functionIndex) return false;
                break;
            case Opcode::Const:
            case Opcode::Add:
            case Opcode::Sub:
            case Opcode::Mul:
            case Opcode::Div:
            case Opcode::Mod:
            case Opcode::Return:
            case Opcode::LoadLocal:
            case Opcode::StoreLocal:
            case Opcode::Pop:
            case Opcode::Dup:
            case Opcode::Eq:
            case Opcode::Neq:
            case Opcode::Lt:
            case Opcode::Le:
            case Opcode::Gt:
            case Opcode::Ge:
            case Opcode::Jump:
            case Opcode::JumpIfFalse:
            case Opcode::JumpIfTrue:
            case Opcode::JumpIfNil:
            case Opcode::Not:
            case Opcode::BitAnd:
            case Opcode::BitOr:
            case Opcode::BitXor:
            case Opcode::BitNot:
            case Opcode::Shl:
            case Opcode::Shr:
            case Opcode::Unwrap:
            case Opcode::StructGetField:
            case Opcode::LoadGlobal:
            case Opcode::ToInt:
            case Opcode::ToFloat:
            case Opcode::ToBool:
            case Opcode::ToString:
            case Opcode::TryToInt:
            case Opcode::TryToFloat:
            case Opcode::TryToBool:
            case Opcode::TryToString:
            case Opcode::Throw:
            case Opcode::TryFail:
            case Opcode::AddInt:
            case Opcode::SubInt:
            case Opcode::MulInt:
            case Opcode::LtInt:
            case Opcode::LeInt:
            case Opcode::GtInt:
            case Opcode::GeInt:
            case Opcode::EqInt:
            case Opcode::NeqInt:
            case Opcode::ArrLoad:
                break;
            default:
                return false;
        }
    }
    return true;
}

// The walks of analyzeFunction, in the one order.
bool analyzeInOrder(const JitRequest& request, JitFunctionAnalysis& out, bool inCodeOrder) {
    // The interpreter returns whatever value a Return finds, so the kind of
    // the result is the Returns' own: a first walk meeting a Return of
    // another kind is followed by one expecting that kind (a call of itself
    // gives it too). Likewise a walk that meets the first element of another
    // kind than Int put into an array the function builds runs again with
    // that kind chosen, and one that meets the first key other than an Int
    // stored into a dictionary runs again with that dictionary's keys
    // mixed. Each choice is made once, so the walks end.
    std::optional<JitKind> returnKind;
    JitElementChoices elementChoices;
    elementChoices.inCodeOrder = inCodeOrder;
    guessRecordDictionaries(request.program, static_cast<std::uint32_t>(request.functionIndex), elementChoices);
    chooseRecordParams(request, elementChoices);
    chooseRecordSlots(request, elementChoices);
    for (;;) {
        if (analyzeExpectingReturn(request, out, returnKind, elementChoices)) {
            findEntryReuse(request, out);
            // Checked in line, where the count of fields can be read.
            out.recordsCheckedAsRead =
                out.recordArgMask != 0 && jitRecordCountOffset() >= 0 && unseenUntilReturn(request, out);
            return true;
        }
        if (out.rejection == kJitElementKindRejection && out.scratchWanted &&
            elementChoices.scratch.insert(*out.scratchWanted).second) {
            continue;
        }
        if (out.rejection == kJitElementKindRejection && out.nilSlotsWanted &&
            elementChoices.nilSlots.insert(*out.nilSlotsWanted).second) {
            // Records or nil, of a shape the walks to come find (empty until
            // then), unless records were chosen already.
            const std::uint32_t p = *out.nilSlotsWanted;
            elementChoices.guessed.erase(p);
            const auto chosen = elementChoices.elements.find(p);
            if (chosen == elementChoices.elements.end() || !isRecordKind(chosen->second)) {
                auto& shapes = elementChoices.recordShapes;
                if (shapes.size() == kJitRecordShapes) return false;
                shapes.emplace_back();
                elementChoices.elements[p] = recordKind(shapes.size() - 1);
            }
            continue;
        }
        if (out.rejection == kJitElementKindRejection && out.elementsWanted &&
            elementChoices.guessed.erase(out.elementsWanted->first) != 0) {
            elementChoices.elements[out.elementsWanted->first] = out.elementsWanted->second;
            continue;
        }
        if (out.rejection == kJitElementKindRejection && out.elementsWanted &&
            elementChoices.elements.emplace(out.elementsWanted->first, out.elementsWanted->second).second) {
            continue;
        }
        if (out.rejection == kJitElementKindRejection && out.recordsWanted &&
            (!elementChoices.elements.contains(out.recordsWanted->first) ||
             elementChoices.guessed.erase(out.recordsWanted->first) != 0)) {
            elementChoices.elements.erase(out.recordsWanted->first);
            auto& shapes = elementChoices.recordShapes;
            const auto known = std::find_if(shapes.begin(), shapes.end(), [&](const auto& shape) {
                return sameShape(shape, out.recordsWanted->second);
            });
            const auto index = static_cast<std::size_t>(known - shapes.begin());
            if (known == shapes.end()) {
                if (shapes.size() == kJitRecordShapes) return false;
                shapes.push_back(out.recordsWanted->second);
            }
            elementChoices.elements.emplace(out.recordsWanted->first, recordKind(index));
            continue;
        }
        if (out.rejection == kJitRecordShapeRejection && out.shapeWanted) {
            // Each time a new shape, or a field of one widened from nil to
            // records, so the walks end.
            auto& shapes = elementChoices.recordShapes;
            const auto& [index, shape] = *out.shapeWanted;
            if (index == shapes.size() && index < kJitRecordShapes) {
                shapes.push_back(shape);
                continue;
            }
            if (index < shapes.size() && !sameShape(shapes[index], shape)) {
                shapes[index] = shape;
                continue;
            }
            return false;
        }
        if (out.rejection == kJitDictKeysRejection && out.keysWanted &&
            elementChoices.mixedKeys.insert(*out.keysWanted).second) {
            continue;
        }
        if (out.rejection == kJitReturnKindRejection && out.returnSeen == JitKind::FreshStruct && !returnKind) {
            // A struct built and returned: a record of a shape of its own,
            // its fields filled in by the walks to come.
            auto& shapes = elementChoices.recordShapes;
            if (shapes.size() == kJitRecordShapes) return false;
            shapes.emplace_back();
            returnKind = recordKind(shapes.size() - 1);
            continue;
        }
        if (out.rejection == kJitReturnKindRejection && out.returnSeen != JitKind::Unknown && !returnKind) {
            returnKind = out.returnSeen;
            continue;
        }
        return false;
    }
}

// String parameters compiled callers pass by address; the others are read
// from the frame.
void settleStringParams(const JitRequest& request, JitFunctionAnalysis& out) {
    out.borrowedStringMask = jitBorrowedStringParams(request, out);
    if ((out.stringArgMask & ~out.borrowedStringMask) != 0) out.usesFrame = true;
}

}  // namespace

bool analyzeFunction(const JitRequest& request, JitFunctionAnalysis& out) {
    if (request.functionIndex >= request.program.functions.size()) {
        out = JitFunctionAnalysis{};
        out.rejection = "function index out of range";
        return false;
    }
    if (analyzeInOrder(request, out, false)) {
        settleStringParams(request, out);
        return true;
    }
    // A function the first order keeps interpreted may compile walked in
    // code order (an array read after the loop that fills it, where the
    // first order meets the read first); the first order's reason stands.
    if (out.uncompiledCallee) {
        // The walk ends at the Call, so an array or dictionary the function
        // builds may show the kind it starts with (Ints) where the loop that
        // fills it with another was not walked yet: the kinds of a callee
        // compiled for this call site stand only where the code order's walk
        // meets the same Call with the same kinds.
        if (std::ranges::any_of(out.uncompiledCalleeKinds,
                                [](const JitPassedKind& k) { return isContainerKind(k.kind); })) {
            JitFunctionAnalysis again;
            analyzeInOrder(request, again, true);
            const bool plain = again.uncompiledCallee && !again.uncompiledCalleeKinds.empty() &&
                               std::ranges::none_of(again.uncompiledCalleeKinds,
                                                    [](const JitPassedKind& k) { return isContainerKind(k.kind); });
            if (again.uncompiledCallee != out.uncompiledCallee && plain) {
                // The code order meets another callee first, whose kinds no
                // choice of elements decides (a record's layout its Call
                // checks once the callee has code): that one is compiled
                // first, and the next try walks on to this Call.
                out.uncompiledCallee = again.uncompiledCallee;
                out.uncompiledCalleeKinds = std::move(again.uncompiledCalleeKinds);
            } else if (again.uncompiledCallee &&
                       std::ranges::any_of(again.uncompiledCalleeKinds, [](const JitPassedKind& k) {
                           return k.kind == JitKind::Array && k.elements == JitKind::Nil;
                       })) {
                // An array filled with nil before the Call, a fill the first
                // order may not have walked yet: records or nil, as the code
                // order found them, for the callee it meets first.
                out.uncompiledCallee = again.uncompiledCallee;
                out.uncompiledCalleeKinds = std::move(again.uncompiledCalleeKinds);
            } else if (again.uncompiledCallee != out.uncompiledCallee ||
                       again.uncompiledCalleeKinds != out.uncompiledCalleeKinds) {
                out.uncompiledCalleeKinds.clear();
            }
        }
        return false;
    }
    JitFunctionAnalysis again;
    if (!analyzeInOrder(request, again, true)) return false;
    out = std::move(again);
    settleStringParams(request, out);
    return true;
}

}  // namespace BrackwenScript::Script::VM

// Calls of compiled functions and of the standard library: each opcode's
// analysis beside its code.
//
// Sections: Call; CallHostModuleId and the library rows compiled inline or
// through helpers (jit_intrinsics.h), Float rows apart. The core array and
// dictionary rows are containers and live with them (jit_ops_containers.cpp).
//
// A compiled callee is entered without the machine's checks: the caller
// proves at the call the argument kinds the callee's entry takes and the
// global kinds its summary assumes. A library call is compiled only where the
// machine's slot holds the library's own function.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "script/jit/jit_analyzer.h"
#include "script/jit/jit_backend_asmjit.h"
#include "script/jit/jit_emitter.h"
#include "script/jit/jit_intrinsics.h"
#include "script/jit/jit_layout_probes.h"
#include "script/jit/jit_record_helpers.h"
#include "script/jit/jit_runtime_helpers.h"
#include "script/stdlib/str_functions.h"
#include "script/vm/host_call.h"
#include "script/vm/host_registry.h"

namespace BrackwenScript::Script::VM {

namespace {

namespace x86 = asmjit::x86;
using asmjit::FuncSignatureBuilder;
using asmjit::Imm;
using asmjit::InvokeNode;
using asmjit::Label;
using asmjit::TypeId;
using namespace JitCallArgs;

// ---- Call

// Whether the callee's structs have the caller's shape: the same fields in
// the same order, each of the same kind.
bool sameShapeAs(const JitStructShape* shapes, std::uint32_t callee, const std::vector<JitShapedField>& mine) {
    if (shapes == nullptr) return false;
    const JitStructShape& theirs = shapes[callee];
    if (theirs.count != mine.size()) return false;
    for (std::uint32_t i = 0; i < theirs.count; ++i) {
        if (theirs.fields[i].name != mine[i].record || theirs.fields[i].kind != jitValueKindCode(mine[i].kind))
            return false;
    }
    return true;
}

// Whether the array local p holds records or nil: a parameter the machine
// checked so, or an array the function built with nil.
bool mayHoldNil(const JitFunctionAnalysis& out, std::uint32_t p) {
    if (p < out.arity && p < 8 && ((out.recordSlotsMask >> p) & 1u) != 0) return true;
    return out.nilSlotLocals.contains(p) && isRecordKind(out.elements[p]);
}

JitKind calleeReturnKind(const JitEntry& entry) {
    if (entry.returnsArray) return JitKind::Array;
    if (entry.returnsStruct) return JitKind::Struct;
    if (entry.returnsNil) return JitKind::Nil;
    if (entry.returnsFloat) return JitKind::Float;
    return entry.returnsBool ? JitKind::Bool : JitKind::Int;
}

// Whether every field of a record shape holds Nil, Bool, Int or Float, as a
// struct parameter's fields do.
bool plainRecord(const std::vector<JitShapedField>& shape) {
    return std::all_of(shape.begin(), shape.end(), [](const JitShapedField& f) {
        return f.kind == JitKind::Nil || f.kind == JitKind::Bool || f.kind == JitKind::Int || f.kind == JitKind::Float;
    });
}

// Whether the record on top of the operand stack, the Call's argument with
// `depth` arguments after it, may go to the compiled callee's struct
// parameter: its shape is the
// callee's (fields of Nil, Bool, Int or Float alone, in the same places),
// and it is never nil, the callee reading its field block without a test.
// Nil goes only where the interpreter's callee would meet it, so the record
// must come from an element read of one of the function's arrays of
// records (whose elements are pushed structs, never nil) with only locals
// and constants pushed after it: a record stands where no paths meet, so
// that read is the one that pushed it on every path. The callee neither
// keeps the block nor gives it back (a callee returning its parameter is
// refused), and writes its fields only with values of their kinds; the
// record's own holder (the Call's slot, or the array it was read from,
// which no callee lets go) keeps it for the call. False after a rejection.
bool passedRecordFits(JitAnalyzer& a, const JitInstruction& in, const JitAnalysisState& s, std::uint32_t callee,
                      std::uint32_t depth) {
    const JitRequest& request = a.request();
    const JitFunctionAnalysis& out = a.analysis();
    if (out.lentRecords) return a.reject("record read in place passed to another function");
    const JitKind k = s.stack.back();
    const std::vector<JitShapedField>& mine = out.recordShapes.at(recordShapeOf(k));
    if (!plainRecord(mine) || !sameShapeAs(request.table.structShapes, callee, mine))
        return a.reject("record passed to a function whose structs have another shape");
    if (request.structResults == nullptr || request.structResults[callee].parameter >= 0)
        return a.reject("record passed to a function that returns its struct parameter");
    // The instructions from the function's start to the Call, to walk back
    // over the entries pushed above the record.
    const std::uint8_t* code = request.program.code.data();
    std::vector<JitInstruction> run;
    for (std::uint64_t pos = out.start; pos < in.pos;) {
        const std::uint32_t length = jitInstructionLength(code[pos]);
        if (length == 0 || pos + length > in.pos) return a.reject("record passed from an unread place");
        run.push_back(decodeJitInstruction(code, pos));
        pos = run.back().next;
    }
    std::uint32_t above = depth;
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
        if (above == 0) {
            if (it->op != Opcode::ArrLoad) break;
            // The slots of an array of records or nil may be nil.
            const auto read = out.before.find(it->pos);
            if (read == out.before.end() || read->second.stack.size() < 2 ||
                read->second.stackOwners.size() < read->second.stack.size())
                break;
            const std::int32_t array = read->second.stackOwners[read->second.stack.size() - 2];
            if (array >= 0 && array < 8 && ((out.recordSlotsMask >> array) & 1u)) break;
            if (array >= 0 && out.nilSlotLocals.contains(static_cast<std::uint32_t>(array))) break;
            a.analysis().recordArgReads.insert(it->pos);
            return true;
        }
        if (it->op != Opcode::LoadLocal && it->op != Opcode::Const) break;
        --above;
    }
    return a.reject("record that may be nil passed to another function");
}

// An array of structs a callee returns is read through its structs' field
// blocks, which live as long as the array in the local's slot: so the slot
// is replaced only by this one StoreLocal, and only where nothing holds a
// struct of the array it held. Its structs have the callee's shape, which
// must be the function's (or becomes it).
bool receiveStructArray(JitAnalyzer& a, const JitAnalysisState& s, std::uint32_t p,
                        const std::vector<JitShapedField>& shape) {
    JitFunctionAnalysis& out = a.analysis();
    if (p < out.arity) return a.reject("array of structs stored into a parameter");
    if (a.storesInto(p) != 1) return a.reject("array of structs stored into a local that other stores replace");
    if (s.locals[p] == JitKind::Array || s.locals[p] == JitKind::Unknown) {
        const auto shaped = [](JitKind k) { return k == JitKind::ShapedStruct; };
        if (std::any_of(s.locals.begin(), s.locals.end(), shaped) ||
            std::any_of(s.stack.begin(), s.stack.end(), shaped))
            return a.reject("array of structs replaced while a struct of it is held");
    }
    if (out.shape.empty()) out.shape = shape;
    const bool same = std::equal(
        out.shape.begin(), out.shape.end(), shape.begin(), shape.end(),
        [](const JitShapedField& x, const JitShapedField& y) { return x.record == y.record && x.kind == y.kind; });
    return same || a.reject("array of structs of another shape than the function's");
}

// The local that the StoreLocal straight after a Call names, which takes a
// result living in a frame slot; -1 after a rejection (notStored when no
// such StoreLocal follows).
std::int64_t resultLocal(JitAnalyzer& a, const JitInstruction& in, const char* notStored) {
    const JitFunctionAnalysis& out = a.analysis();
    const std::uint8_t* code = a.request().program.code.data();
    if (in.next >= out.end || static_cast<Opcode>(code[in.next]) != Opcode::StoreLocal) {
        a.reject(notStored);
        return -1;
    }
    const std::uint32_t p = readOperands(code + in.next)[0];
    if (p >= out.localCount) {
        a.reject("local index out of range");
        return -1;
    }
    return p;
}

// The Call and its StoreLocal are one step: the walk goes on after both.
bool resultStored(JitAnalyzer& a, const JitInstruction& in) {
    JitFunctionAnalysis& out = a.analysis();
    const std::uint8_t* code = a.request().program.code.data();
    out.usesFrame = true;
    const std::uint64_t next = in.next + jitInstructionLength(code[in.next]);
    out.constructions[in.pos] = next;
    a.continueAt(next);
    return true;
}

// A callee's array result goes straight into a local (the StoreLocal after
// the Call), whose frame slot holds it from then on, like an array the
// function builds; a local keeps one element kind for the whole function.
// shape: of an array of structs, else null.
bool receiveArray(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s, JitKind elements,
                  const std::vector<JitShapedField>* shape) {
    JitFunctionAnalysis& out = a.analysis();
    const std::int64_t local = resultLocal(a, in, "array result not stored straight into a local");
    if (local < 0) return false;
    const auto p = static_cast<std::uint32_t>(local);
    if (shape != nullptr) {
        if (!receiveStructArray(a, s, p, *shape)) return false;
    } else if (out.elements[p] == JitKind::Struct) {
        return a.reject("array stored into a parameter that held structs read by field position");
    }
    if (out.elementsFixed[p] && out.elements[p] != elements)
        return a.reject("array result stored into a local that held an array of another kind");
    out.elements[p] = elements;
    out.elementsFixed[p] = true;
    s.locals[p] = JitKind::Array;
    s.structFields.erase(p);
    return resultStored(a, in);
}

// A callee's struct result goes straight into a local likewise, which holds
// it as a struct the function built, with the fields the callee's Returns
// leave: the callee built it (or received it so), and nothing else refers
// to it.
bool receiveStruct(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s,
                   const std::map<std::string_view, JitKind>& fields) {
    const std::int64_t local = resultLocal(a, in, "struct result not stored straight into a local");
    if (local < 0) return false;
    const auto p = static_cast<std::uint32_t>(local);
    if (a.analysis().elements[p] == JitKind::Struct)
        return a.reject("struct stored into a parameter that held structs read by field position");
    s.locals[p] = JitKind::Struct;
    s.structFields[p] = fields;
    return resultStored(a, in);
}

// Whether callee is another member of the group the function is compiled
// with: its entry has no code yet, but all a caller reads of it.
bool groupCallee(const JitRequest& request, std::uint32_t callee) {
    return callee != request.functionIndex && request.group != nullptr && request.group->find(callee) >= 0;
}

// What a Call of callee gives: a member of the function's group whose
// result is still open gives what the function's own Returns give, as a
// call of itself does.
JitKind callResultKind(const JitRequest& request, const JitFunctionAnalysis& an, std::uint32_t callee) {
    if (callee == request.functionIndex) return an.returnKind;
    if (groupCallee(request, callee)) {
        const JitKind k = request.group->returns[static_cast<std::size_t>(request.group->find(callee))];
        if (k == JitKind::Unknown) return an.returnKind;
    }
    return calleeReturnKind(request.table.entries[callee]);
}

bool analyzeCall(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const JitRequest& request = a.request();
    const JitFunctionAnalysis& out = a.analysis();
    const std::uint32_t callee = in.operand();
    if (callee >= request.program.functions.size()) return a.reject("callee index out of range");
    const bool self = callee == request.functionIndex;
    const bool grouped = groupCallee(request, callee);
    if (!self && !grouped && !compiledCodeAvailable(request.table, callee)) {
        if (out.rejection.empty()) {
            JitFunctionAnalysis& answer = a.analysis();
            answer.uncompiledCallee = callee;
            // What the Call passes, for a callee the backend may compile for
            // this call site.
            const std::uint32_t arity = request.program.functions[callee].arity;
            answer.uncompiledCalleeKinds.clear();
            for (std::size_t i = 0; arity <= s.stack.size() && i < arity; ++i) {
                const std::size_t at = s.stack.size() - arity + i;
                const JitKind k = s.stack[at];
                // A dictionary or array of one of this function's locals
                // whose values or elements are all Ints, Bools or Floats,
                // which a stand-in holding that kind is; the callee made from
                // it takes no other, and this Call, walked again once it has
                // code, passes it only what the local holds.
                const std::int32_t owner = at < s.stackOwners.size() ? s.stackOwners[at] : -1;
                // (A struct being built is owned by a frame slot, not a local.)
                const JitKind elements =
                    owner >= 0 && isContainerKind(k) ? out.elements[static_cast<std::size_t>(owner)] : JitKind::Unknown;
                const bool ofScalars =
                    (k == JitKind::Dict || k == JitKind::Array) && i < 8 && isScalarElementKind(elements);
                // A record of plain fields, which a stand-in struct of its
                // fields in their places is.
                if (isRecordKind(k) && !out.lentRecords && plainRecord(out.recordShapes.at(recordShapeOf(k)))) {
                    answer.uncompiledCalleeKinds.push_back(
                        {JitKind::ShapedStruct, JitKind::Int, out.recordShapes.at(recordShapeOf(k))});
                    continue;
                }
                // Likewise a struct of this function's shape (a parameter's,
                // or one read out of an array of them).
                if (k == JitKind::ShapedStruct && plainRecord(out.shape)) {
                    answer.uncompiledCalleeKinds.push_back({JitKind::ShapedStruct, JitKind::Int, out.shape});
                    continue;
                }
                // Likewise a struct built on the operand stack.
                if (k == JitKind::FreshStruct && owner >= 0) {
                    const auto shape = freshShape(s, owner);
                    if (shape && plainRecord(*shape)) {
                        answer.uncompiledCalleeKinds.push_back({JitKind::ShapedStruct, JitKind::Int, *shape});
                        continue;
                    }
                }
                // An array of such records or nil, which a stand-in array
                // holding one (where the shape is known) and a hole is.
                if (k == JitKind::Array && i < 8 && owner >= 0 && mayHoldNil(out, static_cast<std::uint32_t>(owner)) &&
                    plainRecord(out.recordShapes.at(recordShapeOf(elements)))) {
                    answer.uncompiledCalleeKinds.push_back(
                        {JitKind::Array, JitKind::Nil, out.recordShapes.at(recordShapeOf(elements))});
                    continue;
                }
                // Likewise an array of such records, which a stand-in array
                // holding one is.
                if (k == JitKind::Array && i < 8 && isRecordKind(elements) && !out.lentRecords &&
                    plainRecord(out.recordShapes.at(recordShapeOf(elements)))) {
                    answer.uncompiledCalleeKinds.push_back(
                        {JitKind::Array, JitKind::ShapedStruct, out.recordShapes.at(recordShapeOf(elements))});
                    continue;
                }
                if (k != JitKind::Int && k != JitKind::Bool && k != JitKind::Float && k != JitKind::String &&
                    !ofScalars) {
                    answer.uncompiledCalleeKinds.clear();
                    break;
                }
                answer.uncompiledCalleeKinds.push_back({k, ofScalars ? elements : JitKind::Int});
            }
        }
        return a.reject("callee is not compiled");
    }
    if (!self && request.compiledEntries == nullptr) return a.reject("callee has no entry for compiled callers");
    if (!self && !grouped && request.compiledEntries[callee] == nullptr)
        return a.reject("callee has no entry for compiled callers");
    const std::uint32_t arity = request.program.functions[callee].arity;
    if (s.stack.size() < arity) return a.reject("operand stack underflow");
    const JitEntry* entry = self ? nullptr : &request.table.entries[callee];
    for (std::uint32_t i = arity; i-- > 0;) {
        JitKind expected = JitKind::Int;
        JitKind elements = JitKind::Int;
        if (self) {
            expected = out.params[i];
            elements = out.elements[i];
        } else if ((jitDictArgMask(*entry) >> i) & 1u) {
            expected = JitKind::Dict;
            // Both element bits: values checked as read, passed only by a
            // caller whose own are.
            const bool checked = ((entry->floatElementMask & entry->boolElementMask) >> i) & 1u;
            elements = checked                                 ? JitKind::Struct
                       : ((entry->floatElementMask >> i) & 1u) ? JitKind::Float
                       : ((entry->boolElementMask >> i) & 1u)  ? JitKind::Bool
                                                               : JitKind::Int;
        } else if ((entry->stringArgMask >> i) & 1u) {
            expected = JitKind::String;
        } else if ((entry->boolArgMask >> i) & 1u) {
            expected = JitKind::Bool;
        } else if ((entry->floatArgMask >> i) & 1u) {
            expected = JitKind::Float;
        } else if (((entry->structArgMask >> i) & 1u) && s.stack.back() == JitKind::FreshStruct) {
            // A struct built here, of the callee's layout: its construction's
            // slot holds it through the call (and until that slot is
            // written again), and its field block goes as the struct's.
            // The pops before left the owners behind: the entry's is at its
            // own depth.
            const std::size_t depth = s.stack.size();
            const std::int32_t built = depth <= s.stackOwners.size() ? s.stackOwners[depth - 1] : -1;
            const auto shape = built >= 0 ? freshShape(s, built) : std::nullopt;
            if (!shape || !plainRecord(*shape) || !sameShapeAs(request.table.structShapes, callee, *shape))
                return a.reject("struct built here passed to a function whose structs have another shape");
            if (request.structResults == nullptr || request.structResults[callee].parameter >= 0)
                return a.reject("struct built here passed to a function that returns its struct parameter");
            s.freshFields.erase(built);
            expected = JitKind::FreshStruct;
        } else if (((entry->structArgMask >> i) & 1u) && isRecordKind(s.stack.back())) {
            // A record read out of one of the function's arrays of records,
            // of the callee's layout: its field block goes as the struct's.
            if (!passedRecordFits(a, in, s, callee, arity - 1 - i)) return false;
            expected = s.stack.back();
        } else if ((entry->structArgMask >> i) & 1u) {
            // The callee reads its fields by position, so the struct must
            // have its layout; the caller's own frame or array keeps it.
            if (!sameShapeAs(request.table.structShapes, callee, out.shape))
                return a.reject("struct passed to a function whose structs have another shape");
            expected = JitKind::ShapedStruct;
        } else if (((entry->structElementMask & entry->floatElementMask & entry->boolElementMask) >> i) & 1u) {
            // Any array, each element checked as the callee reads it:
            // passed only by a caller whose own is.
            expected = JitKind::Array;
            elements = JitKind::CheckedStruct;
        } else if (((entry->structElementMask & entry->floatElementMask) >> i) & 1u) {
            // Records of the callee's shape or nil: an array this function
            // built so, or was given so, whose kind it knows without the
            // machine's check of every element. The callee may store nil
            // and records of the shape into it, which is what this function
            // takes its elements to be.
            const std::int32_t held = JitAnalyzer::topOwner(s);
            if (held < 0 || !mayHoldNil(out, static_cast<std::uint32_t>(held)))
                return a.reject("array of records or nil passed from compiled code");
            const JitKind records = out.elements[static_cast<std::size_t>(held)];
            const std::size_t index = recordShapeOf(records);
            const std::vector<JitShapedField>& mine = out.recordShapes.at(index);
            if (mine.empty() && request.structResults != nullptr && !request.structResults[callee].slotsShape.empty()) {
                // Slots of nil alone so far: the callee's shape.
                a.analysis().shapeWanted.emplace(index, request.structResults[callee].slotsShape);
                return a.reject(kJitRecordShapeRejection);
            }
            if (!plainRecord(mine) || !sameShapeAs(request.table.structShapes, callee, mine))
                return a.reject("array of records or nil passed to a function whose records have another shape");
            expected = JitKind::Array;
            elements = records;
        } else if (const std::int32_t held = JitAnalyzer::topOwner(s);
                   ((entry->structElementMask >> i) & 1u) && held >= 0 &&
                   isRecordKind(out.elements[static_cast<std::size_t>(held)])) {
            if (mayHoldNil(out, static_cast<std::uint32_t>(held)))
                return a.reject("array of records or nil passed to a function that reads no nil");
            // An array of records the function built, each of the callee's
            // layout and never nil (its elements are pushed structs): the
            // callee reads and writes their fields through their blocks,
            // never resizes it and replaces no element, and the Call hands
            // it a share of the array.
            const JitKind records = out.elements[static_cast<std::size_t>(held)];
            const std::vector<JitShapedField>& mine = out.recordShapes.at(recordShapeOf(records));
            if (out.lentRecords || !plainRecord(mine) || !sameShapeAs(request.table.structShapes, callee, mine))
                return a.reject("array of records passed to a function whose structs have another shape");
            expected = JitKind::Array;
            elements = records;
        } else if ((entry->structElementMask >> i) & 1u) {
            // Likewise each of its structs; the callee neither resizes it
            // nor replaces its elements.
            if (!sameShapeAs(request.table.structShapes, callee, out.shape))
                return a.reject("array of structs passed to a function whose structs have another shape");
            expected = JitKind::Array;
            elements = JitKind::Struct;
        } else if ((entry->stringElementMask >> i) & 1u) {
            // Its Strings are shares only its caller's frame accounts for.
            return a.reject("array of Strings passed to a callee");
        } else if ((entry->arrayArgMask >> i) & 1u) {
            expected = JitKind::Array;
            elements = ((entry->floatElementMask >> i) & 1u)  ? JitKind::Float
                       : ((entry->boolElementMask >> i) & 1u) ? JitKind::Bool
                                                              : JitKind::Int;
        }
        const std::int32_t owner = JitAnalyzer::topOwner(s);
        JitKind arg{};
        if (!a.pop(s, arg)) return false;
        if (arg != expected) return a.reject("argument kind differs from the callee's parameter");
        // The callee reads every element as its kind.
        if (arg == JitKind::Array && (owner < 0 || out.elements[static_cast<std::size_t>(owner)] != elements))
            return a.reject("array argument whose elements the callee reads as another kind");
        if (arg == JitKind::Array && elements == JitKind::String)
            return a.reject("array of Strings passed to a callee");
        if (arg == JitKind::Dict) {
            // The callee writes values of its kind in place, and may store
            // keys of any kind, so this function's keys are no longer known
            // to be Ints.
            if (owner < 0 || out.elements[static_cast<std::size_t>(owner)] != elements)
                return a.reject("dictionary argument whose values the callee takes as another kind");
            if (!a.keyStored(static_cast<std::uint32_t>(owner), JitKind::Unknown)) return false;
        }
    }
    const JitKind returned = callResultKind(request, out, callee);
    if (grouped && returned != JitKind::Int && returned != JitKind::Bool && returned != JitKind::Float &&
        returned != JitKind::Nil)
        return a.reject("function that calls it back returns an array or struct");
    if (const std::vector<JitShapedField>* shape =
            self || request.structResults == nullptr || request.structResults[callee].recordShape.empty()
                ? nullptr
                : &request.structResults[callee].recordShape;
        shape != nullptr && returned == JitKind::Struct) {
        // A record or nil the callee read out of its array of them: the
        // Call's frame slot keeps a share, as a call of itself's does.
        if (!plainRecord(*shape)) return a.reject("callee's record result not known");
        JitFunctionAnalysis& mine = a.analysis();
        const auto known = std::find_if(mine.recordShapes.begin(), mine.recordShapes.end(), [&](const auto& fields) {
            return std::equal(fields.begin(), fields.end(), shape->begin(), shape->end(),
                              [](const JitShapedField& x, const JitShapedField& y) {
                                  return x.record == y.record && x.kind == y.kind;
                              });
        });
        if (known == mine.recordShapes.end()) {
            if (mine.recordShapes.size() >= kJitRecordShapes)
                return a.reject("records of more shapes than compiled code tells apart");
            mine.shapeWanted.emplace(mine.recordShapes.size(), *shape);
            return a.reject(kJitRecordShapeRejection);
        }
        const JitKind record = recordKind(static_cast<std::size_t>(known - mine.recordShapes.begin()));
        mine.info[in.pos].tempSlot = a.stringTempSlot(in.pos);
        mine.usesFrame = true;
        mine.recordResults[in.pos] = record;
        s.stack.push_back(record);
    } else if (returned == JitKind::Struct || returned == JitKind::ShapedStruct) {
        if (self) return a.reject("calls itself for a struct");
        if (request.structResults == nullptr) return a.reject("callee's struct result not known");
        const JitStructResult& result = request.structResults[callee];
        if (result.parameter >= 0) {
            // The very struct it was given, of the shape.
            s.stack.push_back(JitKind::ShapedStruct);
        } else if (!receiveStruct(a, in, s, result.fields)) {
            return false;
        }
    } else if (isRecordKind(returned)) {
        // Only a call of itself names the function's own record shapes: its
        // result goes into a frame slot of the Call, which keeps a share.
        if (!self) return a.reject("callee's record result not known");
        JitFunctionAnalysis& mine = a.analysis();
        mine.info[in.pos].tempSlot = a.stringTempSlot(in.pos);
        mine.usesFrame = true;
        s.stack.push_back(returned);
    } else if (returned == JitKind::Array) {
        if (self) return a.reject("calls itself for an array");
        if (request.structResults == nullptr) return a.reject("callee's array result not known");
        const std::vector<JitShapedField>& shape = request.structResults[callee].elementShape;
        const JitKind elements = !shape.empty()                ? JitKind::Struct
                                 : entry->returnsFloatElements ? JitKind::Float
                                 : entry->returnsBoolElements  ? JitKind::Bool
                                                               : JitKind::Int;
        if (!receiveArray(a, in, s, elements, shape.empty() ? nullptr : &shape)) return false;
    } else {
        s.stack.push_back(returned);
    }
    if (self) {
        // Its assumptions are checked once the walk knows them all.
        applyGlobalLeaves(s.globals, a.selfLeaves());
        return true;
    }
    // The callee is entered without the machine's check of the globals, so
    // what it assumes must hold here on every path.
    if (request.globalSummaries == nullptr) return a.reject("callee's use of globals is not known");
    const JitGlobalSummary& summary = request.globalSummaries[callee];
    for (const auto& [g, kind] : summary.assumes) {
        if (a.globalKind(s, g) != kind) return a.reject("callee reads a global that may hold another kind here");
        a.assumeEntry(s, g);
    }
    applyGlobalLeaves(s.globals, summary.leaves);
    return true;
}

}  // namespace

std::optional<JitLeafReturn> jitLeafReturnOf(const BytecodeProgram& program, std::uint32_t function) {
    using enum Opcode;
    const std::uint8_t* code = program.code.data();
    const std::uint64_t end = program.functionEnd(function);
    const std::uint32_t arity = program.functions[function].arity;
    const auto at = [&](std::uint64_t pos) -> std::optional<JitInstruction> {
        if (pos >= end) return std::nullopt;
        const std::uint32_t length = jitInstructionLength(code[pos]);
        if (length == 0 || end - pos < length) return std::nullopt;
        return decodeJitInstruction(code, pos);
    };
    const auto intConstant = [&](const JitInstruction& c) -> std::optional<std::int64_t> {
        if (c.op != Const || c.operand() >= program.constants.size()) return std::nullopt;
        const Runtime::Value& v = program.constants[c.operand()];
        if (jitKindOf(v) != JitKind::Int) return std::nullopt;
        return v.asInt();
    };
    JitLeafReturn leaf;
    const auto load = at(program.functions[function].entry);
    if (!load || load->op != LoadLocal || load->operand() >= arity) return std::nullopt;
    leaf.param = load->operand();
    const auto constant = at(load->next);
    const auto bound = constant ? intConstant(*constant) : std::nullopt;
    if (!bound) return std::nullopt;
    leaf.bound = *bound;
    const auto compare = at(constant->next);
    if (!compare) return std::nullopt;
    const std::optional<x86::CondCode> holds = jitIntCondition(compare->op);
    if (!holds) return std::nullopt;
    const auto jump = at(compare->next);
    if (!jump || (jump->op != JumpIfFalse && jump->op != JumpIfTrue)) return std::nullopt;
    leaf.jump = jump->pos;
    // The return straight after the value it loads, on either side.
    const auto returnsAt = [&](std::uint64_t pos) {
        const auto value = at(pos);
        if (!value) return false;
        const auto ret = at(value->next);
        if (!ret || ret->op != Return) return false;
        if (value->op == LoadLocal && value->operand() < arity) {
            leaf.resultParam = static_cast<std::int32_t>(value->operand());
            return true;
        }
        const auto k = intConstant(*value);
        if (!k) return false;
        leaf.result = *k;
        return true;
    };
    const bool fallsThroughWhen = jump->op == JumpIfFalse;  // the test's value that falls through
    if (returnsAt(jump->next)) {
        leaf.leafWhen = fallsThroughWhen ? *holds : x86::negateCond(*holds);
    } else if (jump->operand() > jump->pos && returnsAt(jump->operand())) {
        leaf.leafWhen = fallsThroughWhen ? x86::negateCond(*holds) : *holds;
    } else {
        return std::nullopt;
    }
    return leaf;
}

namespace {

// Whether the instruction at pos takes the operand-stack entry `depth`
// below the top, a String, and only reads its text while it runs: it passes
// the text's address to a helper that reads it, or to a compiled callee
// that borrows that parameter in turn. Nothing it does keeps a share.
bool readsTextOnly(const JitRequest& request, const JitFunctionAnalysis& an, std::uint64_t pos, std::uint32_t depth) {
    if (pos >= an.end) return false;
    const std::uint8_t* code = request.program.code.data();
    const JitInstruction in = decodeJitInstruction(code, pos);
    switch (in.op) {
        case Opcode::Eq:
        case Opcode::Neq:
            return depth < 2;
        case Opcode::CallHostModuleId: {
            if (depth >= in.operands[2]) return false;
            if (findJitDictionaryRow(in.operands[0], in.operands[1], in.operands[2]) != nullptr) return false;
            if (!an.info.contains(pos) || an.info.at(pos).intrinsic == nullptr) return false;
            const JitIntrinsicEmit emit = an.info.at(pos).intrinsic->emit;
            return emit == JitIntrinsicEmit::Helper || emit == JitIntrinsicEmit::LibraryInt ||
                   emit == JitIntrinsicEmit::LibraryOptInt || emit == JitIntrinsicEmit::PrintValue;
        }
        case Opcode::Call: {
            const std::uint32_t callee = in.operand();
            if (callee == request.functionIndex || callee >= request.program.functions.size()) return false;
            if (!compiledCodeAvailable(request.table, callee)) return false;
            const std::uint32_t arity = request.program.functions[callee].arity;
            if (depth >= arity || arity - 1 - depth >= 8) return false;
            return (request.table.entries[callee].borrowedStringMask >> (arity - 1 - depth)) & 1u;
        }
        default:
            return false;
    }
}

}  // namespace

std::uint8_t jitBorrowedStringParams(const JitRequest& request, const JitFunctionAnalysis& an) {
    std::uint8_t borrowed = an.stringArgMask;
    if (borrowed == 0) return 0;
    const std::uint8_t* code = request.program.code.data();
    const auto drop = [&borrowed](std::uint32_t p) {
        if (p < 8) borrowed = static_cast<std::uint8_t>(borrowed & ~(1u << p));
    };
    for (std::uint64_t pos = an.start; pos < an.end;) {
        const JitInstruction in = decodeJitInstruction(code, pos);
        pos = in.next;
        if (in.op == Opcode::StoreLocal || in.op == Opcode::RefLocal) {
            drop(in.operand());
            continue;
        }
        if (in.op != Opcode::LoadLocal || in.operand() >= 8 || ((borrowed >> in.operand()) & 1u) == 0) continue;
        // Past the values pushed over it, none of which takes anything off
        // the stack, to the instruction that takes it.
        std::uint32_t depth = 0;
        std::uint64_t at = in.next;
        while (at < an.end && depth < 8) {
            const auto op = static_cast<Opcode>(code[at]);
            if (op != Opcode::Const && op != Opcode::LoadLocal) break;
            at += jitInstructionLength(code[at]);
            ++depth;
        }
        if (!readsTextOnly(request, an, at, depth)) drop(in.operand());
    }
    return borrowed;
}

namespace {

// A callee small enough that its code goes in place of the Call: compiled,
// no loops, no calls of any kind, no frame, no globals, at most this many
// instructions, Int, Bool, Float or borrowed String parameters and an Int,
// Bool or Float result. The Call then costs nothing across which the
// caller's values must be saved, and its arguments and result stay in
// registers; a borrowed text is the caller's, which outlives the code.
constexpr std::size_t kInlineInstructions = 32;

// What an inline callee's code is made from, kept until the caller's
// out-of-line code is emitted.
struct InlineCallee {
    InlineCallee(const JitRequest& caller, std::uint32_t callee)
        : request{.program = caller.program,
                  .functionIndex = callee,
                  .table = caller.table,
                  .globals = caller.globals,
                  .globalsCount = caller.globalsCount,
                  .hostRegistry = caller.hostRegistry,
                  .globalSummaries = caller.globalSummaries,
                  .structResults = caller.structResults,
                  .compiledEntries = caller.compiledEntries,
                  .compiler = caller.compiler} {}
    JitRequest request;
    std::vector<Runtime::Value> arguments;
    JitFunctionAnalysis analysis;
    JitInlineSite site;
    std::optional<JitEmitter> emitter;
};

// The callee analysed as its own compilation saw it (its entry's parameter
// kinds), where its code can go in place of the Call; else null.
std::shared_ptr<InlineCallee> inlineCallee(JitEmitter& e, std::uint32_t callee, const std::vector<JitStackEntry>& args,
                                           JitKind returned) {
    const JitRequest& request = e.request();
    const JitEntry& entry = request.table.entries[callee];
    const std::uint8_t framedStrings = entry.stringArgMask & ~entry.borrowedStringMask;
    if (entry.loops != 0 || entry.compiledFrame != 0 ||
        (framedStrings | entry.arrayArgMask | entry.structArgMask | entry.structElementMask) != 0) {
        return nullptr;
    }
    if (returned != JitKind::Int && returned != JitKind::Bool && returned != JitKind::Float) return nullptr;
    if (request.globalSummaries == nullptr || !request.globalSummaries[callee].assumes.empty() ||
        !request.globalSummaries[callee].leaves.empty()) {
        return nullptr;
    }
    auto inlined = std::make_shared<InlineCallee>(request, callee);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((entry.floatArgMask >> i) & 1u) {
            inlined->arguments.push_back(Runtime::Value::fromFloat(0.0));
        } else if ((entry.stringArgMask >> i) & 1u) {
            inlined->arguments.push_back(Runtime::Value::fromString(std::string()));
        } else {
            inlined->arguments.push_back(Runtime::Value::fromInt(0));
        }
    }
    inlined->request.arguments = inlined->arguments.data();
    inlined->request.argumentCount = inlined->arguments.size();
    // A String no signature declares is taken as the compiled callers'.
    inlined->request.forCompiledCaller = true;
    JitFunctionAnalysis& an = inlined->analysis;
    if (!analyzeFunction(inlined->request, an)) return nullptr;
    if (an.usesFrame || an.stringTemps != 0 || an.returnKind != returned || an.params.size() != args.size() ||
        an.before.size() > kInlineInstructions) {
        return nullptr;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const JitKind k = args[i].kind;
        const bool borrowed = k == JitKind::String && !args[i].lentElement && ((an.borrowedStringMask >> i) & 1u);
        if (k != an.params[i] || (k != JitKind::Int && k != JitKind::Bool && k != JitKind::Float && !borrowed))
            return nullptr;
    }
    const std::uint8_t* code = request.program.code.data();
    for (const auto& [pos, state] : an.before) {
        const auto op = static_cast<Opcode>(code[pos]);
        if (op == Opcode::Call || op == Opcode::CallValue) return nullptr;
        // A library row that is one plain helper call, which never fails
        // (a borrowed text's length, its prefix test), may stay.
        if (op == Opcode::CallHostModuleId && (!an.info.contains(pos) || an.info.at(pos).intrinsic == nullptr ||
                                               an.info.at(pos).intrinsic->emit != JitIntrinsicEmit::Helper))
            return nullptr;
    }
    return inlined;
}

// The callee's code in place of the Call, after the Call's test of the
// limits: what it reports on failure is what its compiled code reports.
bool emitInlineCall(JitEmitter& e, const std::shared_ptr<InlineCallee>& inlined, const std::vector<JitStackEntry>& args,
                    JitKind returned) {
    x86::Compiler& cc = e.cc();
    JitInlineSite& site = inlined->site;
    site.caller = &e;
    site.args = args;
    site.done = cc.newLabel();
    site.callStub = e.frameStub();
    site.result.kind = returned;
    if (returned == JitKind::Float) {
        site.result.xmm = cc.newXmmSd("inlineRet");
    } else {
        site.result.gp = cc.newInt64("inlineRet");
    }
    JitEmitter& callee = inlined->emitter.emplace(inlined->request, inlined->analysis, site);
    if (!callee.runInline()) return false;
    cc.bind(site.done);
    e.outOfLine([inlined] { inlined->emitter->emitColdCode(); });
    if (returned == JitKind::Float) {
        e.pushXmm(site.result.xmm);
    } else {
        e.pushGp(returned, site.result.gp);
    }
    return true;
}

// A callee's frame of up to this many slots is made Nil and let go in line:
// the helpers' calls and loops cost a recursive builder's call more than
// the slots' own stores and tests.
constexpr std::uint32_t kInlineFrameSlots = 16;

// The kinds below String hold no share: a slot of one owns nothing.
static_assert(static_cast<std::uint8_t>(Runtime::ValueKind::Nil) == 0 &&
              static_cast<std::uint8_t>(Runtime::ValueKind::Float) == 3 &&
              static_cast<std::uint8_t>(Runtime::ValueKind::String) == 4);

// The callee's frame lies in this function's own stack frame, and every
// store, load and test of its slots addresses it there directly: held in a
// register instead, its address was spilled across the call and read back
// before each use.
x86::Mem frameBytes(const x86::Mem& block, std::int32_t at, std::uint32_t size) {
    x86::Mem m = block.cloneAdjusted(at);
    m.setSize(size);
    return m;
}

// The frame's address, for a helper or the callee.
x86::Gp frameAddress(x86::Compiler& cc, const x86::Mem& block) {
    x86::Gp frame = cc.newIntPtr("calleeFrame");
    cc.lea(frame, block);
    return frame;
}

// The callee's frame made of Nil slots, as jit_frame_init makes it: every
// word zero. The slots of `givenSlots` are left as they are: the Call writes
// each whole (emitArrayShareInto) before anything reads the frame.
void emitFrameInit(JitEmitter& e, const x86::Mem& block, std::uint32_t slots, std::uint8_t givenSlots) {
    x86::Compiler& cc = e.cc();
    if (slots > kInlineFrameSlots) {
        e.invoke(reinterpret_cast<const void*>(&jit_frame_init), TypeId::kInt64,
                 {argPtr(frameAddress(cc, block)), argI32(static_cast<std::int64_t>(slots))});
        return;
    }
    // Whether bytes [from, to) lie inside slots the Call writes whole.
    const auto given = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t at = from; at < to; at += kJitSlotStride - at % kJitSlotStride) {
            const auto slot = static_cast<std::uint32_t>(at / kJitSlotStride);
            if (slot >= 8 || ((givenSlots >> slot) & 1u) == 0) return false;
        }
        return true;
    };
    const auto bytes = static_cast<std::int32_t>(slots * sizeof(Runtime::Value));
    x86::Xmm zero = cc.newXmm("zeroFrame");
    bool zeroed = false;
    std::int32_t at = 0;
    for (; at + 16 <= bytes; at += 16) {
        if (given(at, at + 16)) continue;
        if (!zeroed) cc.xorps(zero, zero);
        zeroed = true;
        cc.movups(frameBytes(block, at, 16), zero);
    }
    if (at < bytes && !given(at, bytes)) {
        if (!zeroed) cc.xorps(zero, zero);
        cc.movq(frameBytes(block, at, 8), zero);
    }
}

constexpr auto kArrayKindCode = static_cast<std::uint8_t>(Runtime::ValueKind::Array);

// Slot `slot` of the callee's new frame takes a share of the array slot
// `from` of this function's frame holds, as jit_frame_copy_slot does: in
// line, one count taken and three words copied, where the process runs one
// thread and the slot holds an array with a share; else through the helper,
// after the slot is made Nil (emitFrameInit left it as it was).
void emitArrayShareInto(JitEmitter& e, const x86::Mem& block, std::uint32_t slot, std::int32_t from) {
    x86::Compiler& cc = e.cc();
    const std::int32_t dst = static_cast<std::int32_t>(slot) * kJitSlotStride;
    const auto viaHelper = [&e, &cc, block, slot, from, dst] {
        x86::Xmm zero = cc.newXmm("zeroSlot");
        cc.xorps(zero, zero);
        cc.movups(frameBytes(block, dst, 16), zero);
        cc.movq(frameBytes(block, dst + 16, 8), zero);
        e.invoke(reinterpret_cast<const void*>(&jit_frame_copy_slot), TypeId::kVoid,
                 {argPtr(frameAddress(cc, block)), argI32(slot), argPtr(e.frame()), argI32(from)});
    };
    if (!shareMovesInLine()) {
        viaHelper();
        return;
    }
    const std::int32_t src = from * kJitSlotStride;
    const Label slow = cc.newLabel();
    const Label done = cc.newLabel();
    x86::Gp word = cc.newIntPtr("arrayWord");
    x86::Gp control = cc.newIntPtr("arrayControl");
    jumpUnlessAlone(cc, word, slow);
    cc.cmp(x86::byte_ptr(e.frame(), src + kJitSlotKind), Imm(kArrayKindCode));
    cc.jne(slow);
    cc.mov(control, x86::qword_ptr(e.frame(), src + kJitSlotControl));
    cc.test(control, control);
    cc.jz(slow);
    cc.add(x86::dword_ptr(control, jitShareCountOffset()), Imm(1));
    for (std::int32_t at = 0; at < kJitSlotControl; at += 8) {
        cc.mov(word, x86::qword_ptr(e.frame(), src + at));
        cc.mov(frameBytes(block, dst + at, 8), word);
    }
    cc.mov(frameBytes(block, dst + kJitSlotControl, 8), control);
    cc.bind(done);
    e.outOfLine([&cc, viaHelper, slow, done] {
        cc.bind(slow);
        viaHelper();
        cc.jmp(done);
    });
}

// The callee's frame let go after the call, as jit_frame_drop does. The
// slots the Call gave arrays (bits of `arraySlots`) first drop those shares
// in line where the slot still holds an array whose share is not the last
// and the process runs one thread, and become Nil. Then, where every slot
// holds a kind that owns nothing (what a callee that moved its records and
// texts out leaves), the slots' kinds read and nothing else; else, out of
// line, the helper for the whole frame. The kinds that own nothing are those
// below 4, so their bits together stay below 4 too: one test and one branch
// for the frame, where a test of each slot cost every compiled call site a
// branch (and the compile more work).
void emitFrameRelease(JitEmitter& e, const x86::Mem& block, std::uint32_t slots, std::uint8_t arraySlots) {
    x86::Compiler& cc = e.cc();
    if (slots > kInlineFrameSlots) {
        e.invoke(reinterpret_cast<const void*>(&jit_frame_drop), TypeId::kVoid,
                 {argPtr(frameAddress(cc, block)), argI32(static_cast<std::int64_t>(slots))});
        return;
    }
    if (arraySlots != 0 && shareMovesInLine()) {
        const Label dropped = cc.newLabel();
        x86::Gp control = cc.newIntPtr("droppedControl");
        jumpUnlessAlone(cc, control, dropped);
        for (std::uint32_t j = 0; j < 8 && j < slots; ++j) {
            if (((arraySlots >> j) & 1u) == 0) continue;
            const std::int32_t at = static_cast<std::int32_t>(j) * kJitSlotStride;
            const Label kept = cc.newLabel();
            cc.cmp(frameBytes(block, at + kJitSlotKind, 1), Imm(kArrayKindCode));
            cc.jne(kept);
            cc.mov(control, frameBytes(block, at + kJitSlotControl, 8));
            cc.test(control, control);
            cc.jz(kept);
            cc.cmp(x86::dword_ptr(control, jitShareCountOffset()), Imm(1));
            cc.jle(kept);
            cc.sub(x86::dword_ptr(control, jitShareCountOffset()), Imm(1));
            cc.mov(frameBytes(block, at + kJitSlotKind, 1), Imm(0));
            cc.bind(kept);
        }
        cc.bind(dropped);
    }
    x86::Gp kinds = cc.newUInt32("frameKinds");
    cc.movzx(kinds, frameBytes(block, kJitSlotKind, 1));
    for (std::uint32_t i = 1; i < slots; ++i)
        cc.or_(kinds.r8(), frameBytes(block, static_cast<std::int32_t>(i) * kJitSlotStride + kJitSlotKind, 1));
    cc.test(kinds.r8(), Imm(static_cast<std::uint8_t>(~std::uint8_t{3})));
    const Label held = cc.newLabel();
    const Label released = cc.newLabel();
    cc.jnz(held);
    cc.bind(released);
    e.outOfLine([&e, &cc, block, slots, held, released] {
        cc.bind(held);
        e.invoke(reinterpret_cast<const void*>(&jit_frame_drop), TypeId::kVoid,
                 {argPtr(frameAddress(cc, block)), argI32(static_cast<std::int64_t>(slots))});
        cc.jmp(released);
    });
}

bool emitCall(JitEmitter& e, const JitInstruction& in) {
    x86::Compiler& cc = e.cc();
    const JitRequest& request = e.request();
    const JitFunctionAnalysis& an = e.analysis();
    const BytecodeProgram& program = request.program;
    const std::uint32_t callee = in.operand();
    const bool self = callee == request.functionIndex;
    const std::uint32_t arity = program.functions[callee].arity;
    std::uint8_t stringMask = 0;    // in the callee's frame
    std::uint8_t borrowedMask = 0;  // their addresses in the words
    std::uint8_t arrayMask = 0;
    std::uint8_t dictMask = 0;  // their tables in the words
    // Struct parameters whose slot in the callee's frame takes a share.
    std::uint8_t sharedMask = 0;
    bool needsFrame = false;
    std::uint32_t frameSlots = 0;
    if (self) {
        borrowedMask = an.borrowedStringMask;
        stringMask = static_cast<std::uint8_t>(an.stringArgMask & ~borrowedMask);
        dictMask = static_cast<std::uint8_t>(an.arrayArgMask & an.structArgMask);
        arrayMask = static_cast<std::uint8_t>(an.arrayArgMask & ~dictMask);
        needsFrame = an.usesFrame;
        frameSlots = an.localCount + an.stringTemps;
        sharedMask = an.sharedStructArgMask;
    } else {
        const JitEntry& entry = request.table.entries[callee];
        borrowedMask = entry.borrowedStringMask;
        stringMask = static_cast<std::uint8_t>(entry.stringArgMask & ~borrowedMask);
        dictMask = jitDictArgMask(entry);
        arrayMask = static_cast<std::uint8_t>(entry.arrayArgMask & ~dictMask);
        needsFrame = entry.compiledFrame != 0;
        frameSlots = entry.frameSlots != 0 ? entry.frameSlots : program.functions[callee].localCount;
        if (request.structResults != nullptr) sharedMask = request.structResults[callee].sharedStructParams;
    }
    if (needsFrame && frameSlots < 1) return false;
    if (sharedMask != 0 && !needsFrame) return false;
    // The array parameters whose words name packed Bools.
    const std::uint8_t packedBools = e.packedBoolsTakenBy(callee);

    const std::vector<JitStackEntry> args = e.popEntries(arity);

    JitKind returned = callResultKind(request, an, callee);
    // A record or nil from a callee's array of them, as the walk named it.
    if (const auto record = an.recordResults.find(in.pos); record != an.recordResults.end()) returned = record->second;
    x86::Gp result = cc.newInt64("callRet");
    // The interpreter's Call tests the depth and locals limits first.
    e.checkCallDepth(in.pos);
    if (!self) {
        if (const auto inlined = inlineCallee(e, callee, args, returned))
            return emitInlineCall(e, inlined, args, returned);
    }
    // The callee's leaf return taken here, past its frame and the call,
    // where the test sends it there.
    const std::optional<JitLeafReturn> leaf =
        returned == JitKind::Int ? jitLeafReturnOf(program, callee) : std::nullopt;
    const bool shortcut =
        leaf && args[leaf->param].kind == JitKind::Int &&
        (leaf->resultParam < 0 || args[static_cast<std::size_t>(leaf->resultParam)].kind == JitKind::Int);
    const Label done = cc.newLabel();
    if (shortcut) {
        if (leaf->resultParam >= 0) {
            cc.mov(result, args[static_cast<std::size_t>(leaf->resultParam)].gp);
        } else if (leaf->result == 0) {
            cc.xor_(result.r32(), result.r32());
        } else {
            cc.mov(result, Imm(leaf->result));
        }
        const x86::Gp& tested = args[leaf->param].gp;
        if (leaf->bound >= std::numeric_limits<std::int32_t>::min() &&
            leaf->bound <= std::numeric_limits<std::int32_t>::max()) {
            cc.cmp(tested, Imm(leaf->bound));
        } else {
            cc.cmp(tested, e.constGp(leaf->bound));
        }
        cc.j(leaf->leafWhen, done);
    }
    x86::Mem block;
    if (needsFrame) {
        block = cc.newStack(static_cast<std::uint32_t>(frameSlots * sizeof(Runtime::Value)), 8);
        // The slots given arrays are written whole below.
        std::uint8_t arraySlots = 0;
        for (std::uint32_t j = 0; j < arity && j < 8; ++j) {
            if (((arrayMask >> j) & 1u) == 0) continue;
            if (args[j].kind != JitKind::Array || args[j].slot < 0) return false;
            arraySlots = static_cast<std::uint8_t>(arraySlots | (1u << j));
        }
        emitFrameInit(e, block, frameSlots, arraySlots);
        for (std::uint32_t j = 0; j < arity && j < 8; ++j) {
            const JitStackEntry& s = args[j];
            if ((arrayMask >> j) & 1u) {
                // The callee's slot takes a share of the array the local's slot holds.
                emitArrayShareInto(e, block, j, s.slot);
                continue;
            }
            if ((sharedMask >> j) & 1u) {
                // The struct the callee may store: a share of what this
                // frame's slot holds.
                if (s.slot < 0) return false;
                e.invoke(reinterpret_cast<const void*>(&jit_frame_copy_slot), TypeId::kVoid,
                         {argPtr(frameAddress(cc, block)), argI32(j), argPtr(e.frame()), argI32(s.slot)});
                continue;
            }
            if (!((stringMask >> j) & 1u)) continue;
            if (s.kind != JitKind::String) return false;
            if (s.slot == -1) {
                e.invoke(reinterpret_cast<const void*>(&jit_frame_set_string_raw), TypeId::kVoid,
                         {argPtr(frameAddress(cc, block)), argI32(j), argPtr(s.gp)});
            } else {
                e.invoke(reinterpret_cast<const void*>(&jit_frame_copy_slot), TypeId::kVoid,
                         {argPtr(frameAddress(cc, block)), argI32(j), argPtr(e.frame()), argI32(s.slot)});
            }
        }
    }

    // A struct built here goes as its field block, where a struct of its
    // count of fields keeps it.
    std::vector<x86::Gp> blockOf(arity);
    for (std::uint32_t i = 0; i < arity; ++i) {
        if (args[i].kind != JitKind::FreshStruct) continue;
        if (self || request.table.structShapes == nullptr) return false;
        const JitRecordBlock where = jitRecordBlock(request.table.structShapes[callee].count);
        if (where.offset < 0) return false;
        blockOf[i] = cc.newIntPtr("builtBlock");
        if (where.inObject) {
            cc.lea(blockOf[i], x86::ptr(args[i].gp, where.offset));
        } else {
            cc.mov(blockOf[i], x86::qword_ptr(args[i].gp, where.offset));
        }
    }
    // A Float goes as its bits in an integer word.
    std::vector<x86::Gp> floatBits(arity);
    for (std::uint32_t i = 0; i < arity; ++i) {
        if (args[i].kind != JitKind::Float) continue;
        floatBits[i] = e.bitsOf(args[i].xmm);
    }
    // A parameter that takes packed Bools is handed the array's first
    // storage, beside the Values this function holds where it holds those.
    std::vector<x86::Gp> boolsOf(arity);
    for (std::uint32_t i = 0; i < arity && i < 8; ++i) {
        if (((packedBools >> i) & 1u) == 0 || args[i].kind != JitKind::Array || e.packedAt(in.pos, arity - 1 - i))
            continue;
        boolsOf[i] = cc.newIntPtr("bools");
        cc.lea(boolsOf[i], x86::ptr(args[i].gp, -jitValueLayout().valuesFromBoolsOffset));
    }
    // Straight to the code in the compiled-call convention: the function's
    // own entry, or a callee's, which was compiled before this caller and
    // stays where it is.
    const FuncSignatureBuilder signature = jitCompiledCallSignature(arity, needsFrame);
    const x86::Gp calleeFrame = needsFrame ? frameAddress(cc, block) : x86::Gp();
    InvokeNode* node = nullptr;
    if (self) {
        cc.invoke(&node, e.entryLabel(), signature);
    } else if (groupCallee(request, callee)) {
        // A member of the function's group, published with it: its entry
        // is read from its slot, filled before any member runs.
        x86::Gp target = cc.newIntPtr("groupEntry");
        cc.mov(target, Imm(reinterpret_cast<std::intptr_t>(&request.compiledEntries[callee])));
        cc.mov(target, x86::qword_ptr(target));
        cc.invoke(&node, target, signature);
    } else {
        cc.invoke(&node, Imm(reinterpret_cast<std::intptr_t>(request.compiledEntries[callee])), signature);
    }
    std::uint32_t next = 0;
    if (needsFrame) node->setArg(next++, calleeFrame);
    for (std::uint32_t i = 0; i < arity; ++i, ++next) {
        if ((borrowedMask >> i) & 1u) {
            // A constant's text or one a slot of this frame holds: either
            // outlives the call.
            if (args[i].kind != JitKind::String || args[i].lentElement) return false;
            node->setArg(next, args[i].gp);
        } else if ((dictMask >> i) & 1u) {
            // Its table: this frame's slot, or a caller's further up, keeps
            // the dictionary alive, and the callee replaces neither.
            if (args[i].kind != JitKind::Dict) return false;
            node->setArg(next, args[i].gp);
        } else if ((arrayMask >> i) & 1u) {
            // Its elements: the callee's frame holds a share of the array.
            if (args[i].kind != JitKind::Array) return false;
            node->setArg(next, boolsOf[i].isValid() ? boolsOf[i] : args[i].gp);
        } else if ((stringMask >> i) & 1u) {
            node->setArg(next, Imm(0));
        } else if (args[i].kind == JitKind::Float) {
            node->setArg(next, floatBits[i]);
        } else if (args[i].kind == JitKind::FreshStruct) {
            node->setArg(next, blockOf[i]);
        } else {
            node->setArg(next, args[i].gp);
        }
    }
    node->setArg(next, e.levels());
    node->setRet(0, result);

    if (needsFrame) emitFrameRelease(e, block, frameSlots, arrayMask);
    e.checkCallResult(result);
    if (shortcut) cc.bind(done);
    const bool givenStruct = returned == JitKind::Struct && request.structResults[callee].parameter >= 0;
    if (givenStruct) {
        // The struct given as that argument: the caller's frame or array
        // keeps it, and the callee's Return left its Nil slot in the result.
        e.pushGp(JitKind::ShapedStruct, args[static_cast<std::size_t>(request.structResults[callee].parameter)].gp);
    } else if (returned == JitKind::Array || returned == JitKind::Struct) {
        // Into the StoreLocal's slot, which nothing on the stack may still
        // be reading.
        const std::uint64_t after = an.constructions.at(in.pos);
        const auto p = static_cast<std::int32_t>(readOperands(program.code.data() + in.next)[0]);
        if (e.slotHeld(p)) return false;
        const void* take = returned != JitKind::Array ? reinterpret_cast<const void*>(&jit_frame_take_struct)
                           : e.packedBools(p)         ? reinterpret_cast<const void*>(&jit_frame_take_bools)
                                                      : reinterpret_cast<const void*>(&jit_frame_take_result);
        e.localWritten(static_cast<std::uint32_t>(p));
        e.invoke(take, TypeId::kIntPtr, {argPtr(e.table()), argPtr(e.frame()), argI32(p)})
            ->setRet(0, e.local(static_cast<std::size_t>(p)));
        e.resumeAt(after);
    } else if (isRecordKind(returned)) {
        // A call of itself (the struct it built), or a record or nil a
        // callee read out of its array of them: from the table's result
        // into the Call's slot, and its field block (0 for nil).
        const JitInstrInfo* info = e.infoAt(in.pos);
        if (info == nullptr || info->tempSlot < 0 || e.slotHeld(info->tempSlot)) return false;
        // A field of the struct being built that takes it at once: moved
        // there from the table, without the slot between.
        if (emitResultIntoField(e, in.next, &request.table.result)) return true;
        x86::Gp block = cc.newIntPtr("record");
        e.invoke(reinterpret_cast<const void*>(&jit_frame_take_record), TypeId::kIntPtr,
                 {argPtr(e.table()), argPtr(e.frame()), argI32(info->tempSlot)})
            ->setRet(0, block);
        e.pushGp(returned, block, info->tempSlot);
    } else if (returned == JitKind::Float) {
        x86::Xmm value = cc.newXmmSd("callRetFloat");
        cc.movq(value, result);
        e.pushXmm(value);
    } else {
        e.pushGp(returned, result);
    }
    return true;
}

// ---- MakeFunction and CallValue
//
// A function value is compiled only where the function knows which
// functions it may be: MakeFunction F stored at once into a local, whose
// values are then those of the MakeFunctions that store into it anywhere in
// the function. Its CallValue calls the one it may be as a Call of it would,
// with the same checks, limits and failures; where it may be one of
// several, the index the local's register holds picks among Calls of each
// that takes the argument count, and any other fails as the interpreter's
// CallValue does. The value itself, which owns nothing the interpreter
// would let go of later than this, never exists. A value that may be of a
// function the function does not know, or of none, keeps the function
// interpreted.

// The local whose array the MakeFunction at pos is pushed onto at once
// (LoadLocal p before it, core.arrayPush after), if it is.
std::optional<std::uint32_t> madeAndPushed(JitAnalyzer& a, std::uint64_t previous, std::uint64_t pos) {
    const JitFunctionAnalysis& out = a.analysis();
    const std::uint8_t* code = a.request().program.code.data();
    const std::uint64_t push = pos + jitInstructionLength(code[pos]);
    if (previous >= out.end || push >= out.end || static_cast<Opcode>(code[previous]) != Opcode::LoadLocal ||
        static_cast<Opcode>(code[push]) != Opcode::CallHostModuleId ||
        out.end - push < jitInstructionLength(code[push]))
        return std::nullopt;
    const JitInstruction in = decodeJitInstruction(code, push);
    const JitIntrinsic* row = findJitIntrinsic(in.operands[0], in.operands[1], in.operands[2]);
    if (row == nullptr || row->emit != JitIntrinsicEmit::ArrayPush) return std::nullopt;
    return readOperands(code + previous)[0];
}

// The functions the MakeFunctions of the function store into each local
// (MakeFunction then StoreLocal; any other MakeFunction is rejected where
// the walk reaches it), found once for the whole function so that a
// CallValue reached first knows them all.
void findFunctionTargets(JitAnalyzer& a) {
    JitFunctionAnalysis& out = a.analysis();
    if (out.functionsFound) return;
    out.functionsFound = true;
    out.functionTargets.assign(out.localCount, {});
    const auto insert = [](std::vector<std::uint32_t>& into, std::uint32_t f) {
        const auto at = std::lower_bound(into.begin(), into.end(), f);
        if (at == into.end() || *at != f) into.insert(at, f);
    };
    const std::uint8_t* code = a.request().program.code.data();
    std::uint64_t previous = out.end;
    for (std::uint64_t pos = out.start; pos < out.end;) {
        const std::uint32_t length = jitInstructionLength(code[pos]);
        if (length == 0 || out.end - pos < length) break;
        const std::uint64_t next = pos + length;
        if (static_cast<Opcode>(code[pos]) == Opcode::MakeFunction) {
            const std::uint32_t f = readOperands(code + pos)[0];
            insert(out.madeFunctions, f);
            if (next < out.end && static_cast<Opcode>(code[next]) == Opcode::StoreLocal) {
                const std::uint32_t p = readOperands(code + next)[0];
                if (p < out.localCount) insert(out.functionTargets[p], f);
            }
            if (const std::optional<std::uint32_t> array = madeAndPushed(a, previous, pos)) {
                insert(out.arrayFunctions[*array], f);
                out.pushesOfMade.insert(next);
            }
        }
        previous = pos;
        pos = next;
    }
    // Each function's code runs from its entry to the next function's.
    const BytecodeProgram& program = a.request().program;
    std::vector<std::uint64_t> entries;
    entries.reserve(program.functions.size() + 1);
    for (const BytecodeFunction& function : program.functions) entries.push_back(function.entry);
    entries.push_back(program.code.size());
    std::sort(entries.begin(), entries.end());
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        for (std::uint64_t pos = entries[i]; pos < entries[i + 1];) {
            const std::uint32_t length = jitInstructionLength(code[pos]);
            if (length == 0 || entries[i + 1] - pos < length) break;
            if (static_cast<Opcode>(code[pos]) == Opcode::MakeFunction &&
                readOperands(code + pos)[0] < program.functions.size())
                insert(out.programFunctions, readOperands(code + pos)[0]);
            pos += length;
        }
    }
}

// MakeFunction and its StoreLocal are one step: the walk goes on after both.
// Without one, the value goes onto the stack, owned by no local.
bool analyzeMakeFunction(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const std::uint32_t f = in.operand();
    if (f >= a.request().program.functions.size()) return a.reject("function index out of range");
    findFunctionTargets(a);
    const std::uint8_t* program = a.request().program.code.data();
    if (in.next >= a.analysis().end || static_cast<Opcode>(program[in.next]) != Opcode::StoreLocal) {
        JitAnalyzer::pushOwned(s, JitKind::Function, -1);
        return true;
    }
    const std::int64_t p = resultLocal(a, in, "function value not stored into a local at once");
    if (p < 0) return false;
    JitFunctionAnalysis& out = a.analysis();
    // A parameter's kinds are its caller's. Any other local takes the value
    // as it takes an Int: its register changes, its slot stays as it was.
    if (static_cast<std::uint32_t>(p) < out.arity) return a.reject("function value stored into a parameter");
    s.locals[static_cast<std::size_t>(p)] = JitKind::Function;
    s.structFields.erase(static_cast<std::uint32_t>(p));
    const std::uint8_t* code = a.request().program.code.data();
    const std::uint64_t next = in.next + jitInstructionLength(code[in.next]);
    out.constructions[in.pos] = next;
    a.continueAt(next);
    return true;
}

bool emitMakeFunction(JitEmitter& e, const JitInstruction& in) {
    const JitFunctionAnalysis& an = e.analysis();
    if (!an.constructions.contains(in.pos)) {
        x86::Gp index = e.cc().newInt64("function");
        e.cc().mov(index, Imm(in.operand()));
        e.pushGp(JitKind::Function, index);
        return true;
    }
    const std::uint64_t after = an.constructions.at(in.pos);
    const auto p = readOperands(e.request().program.code.data() + in.next)[0];
    // The register holds the index, which a CallValue of a local that may
    // hold several functions compares; the local's kind says it is one.
    e.localWritten(p);
    e.cc().mov(e.local(p), Imm(in.operand()));
    e.resumeAt(after);
    return true;
}

// The Call of the function the value below the arguments is, as its own
// instruction: the failures a Call reports at its offset are the ones
// CallValue reports at its own.
JitInstruction callOf(const JitInstruction& in, std::uint32_t callee) {
    JitInstruction call = in;
    call.op = Opcode::Call;
    call.operands[0] = callee;
    return call;
}

bool analyzeCallValue(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const JitRequest& request = a.request();
    const std::uint32_t argCount = in.operand();
    if (s.stack.size() < std::size_t{argCount} + 1) return a.reject("operand stack underflow");
    const std::size_t at = s.stack.size() - argCount - 1;
    if (s.stack[at] != JitKind::Function) return a.reject("value called is not known to be a function");
    for (std::size_t i = at + 1; i < s.stack.size(); ++i) {
        if (s.stack[i] == JitKind::Function) return a.reject("function value passed to a function");
    }
    findFunctionTargets(a);
    const JitFunctionAnalysis& out = a.analysis();
    const std::int32_t owner = at < s.stackOwners.size() ? s.stackOwners[at] : -1;
    if (owner >= 0 && static_cast<std::size_t>(owner) >= out.functionTargets.size())
        return a.reject("function value of no known function");
    // A value no local holds was made bare or read from an array of them;
    // one read from array p has the owner -2 - p.
    const std::vector<std::uint32_t>* mayBe = &out.madeFunctions;
    if (owner == kJitAnyFunctionOwner || owner == kJitCheckedFunctionOwner) {
        mayBe = &out.programFunctions;
    } else if (owner >= 0) {
        mayBe = &out.functionTargets[static_cast<std::size_t>(owner)];
    } else if (owner <= -2 && out.arrayFunctionsExact) {
        const auto pushed = out.arrayFunctions.find(static_cast<std::uint32_t>(-2 - owner));
        if (pushed == out.arrayFunctions.end()) return a.reject("function value of no known function");
        a.analysis().arrayFunctionsUsed = true;
        mayBe = &pushed->second;
    }
    if (mayBe->empty()) return a.reject("function value of no known function");
    JitValueCall call;
    // A field's value is read as the field is at the CallValue.
    call.noFunction = owner == kJitAnyFunctionOwner || owner == kJitCheckedFunctionOwner;
    for (const std::uint32_t f : *mayBe) {
        // Where the interpreter fails, compiled code fails alike.
        if (request.program.functions[f].arity != argCount) {
            call.mismatch = true;
            continue;
        }
        // A call of itself or of its group through a value would make the
        // function's own walk depend on it.
        if (f == request.functionIndex || groupCallee(request, f))
            return a.reject("function value of itself or of its group");
        call.targets.push_back(f);
    }
    if (call.targets.empty()) return a.reject("function value called with another argument count");
    s.stack.erase(s.stack.begin() + static_cast<std::ptrdiff_t>(at));
    if (at < s.stackOwners.size()) s.stackOwners.erase(s.stackOwners.begin() + static_cast<std::ptrdiff_t>(at));
    if (!call.chosenAtRunTime()) {
        const std::uint32_t callee = call.targets.front();
        a.analysis().valueCallTargets[in.pos] = std::move(call);
        return analyzeCall(a, callOf(in, callee), s);
    }
    // Each Call of one it may be leaves the same kinds behind, and a plain
    // result on the stack, which the paths then share.
    std::optional<JitAnalysisState> after;
    for (const std::uint32_t f : call.targets) {
        const JitKind returned = callResultKind(request, a.analysis(), f);
        if (returned != JitKind::Int && returned != JitKind::Bool && returned != JitKind::Float &&
            returned != JitKind::Nil && compiledCodeAvailable(request.table, f))
            return a.reject("function value of a function that returns an array or struct");
        JitAnalysisState trial = s;
        if (!analyzeCall(a, callOf(in, f), trial)) return false;
        if (after && !(trial == *after)) return a.reject("function values whose calls leave different kinds");
        after = std::move(trial);
    }
    s = std::move(*after);
    a.analysis().valueCallTargets[in.pos] = std::move(call);
    return true;
}

// One Call of each function the value may be, picked by the index the
// value's register holds, each path's result into one register; an index of
// none of them is one of another argument count.
bool emitCallChosenAtRunTime(JitEmitter& e, const JitInstruction& in, const JitValueCall& call,
                             const JitStackEntry& value, const std::vector<JitStackEntry>& args) {
    x86::Compiler& cc = e.cc();
    const JitKind returned = e.analysis().before.at(in.next).stack.back();
    const bool isFloat = returned == JitKind::Float;
    x86::Gp result;
    x86::Xmm floatResult;
    if (isFloat) {
        floatResult = cc.newXmmSd("valueCallRet");
    } else {
        result = cc.newInt64("valueCallRet");
    }
    const Label done = cc.newLabel();
    if (call.noFunction) {
        // The interpreter's test that the value is a function comes first.
        const Label none = cc.newLabel();
        cc.cmp(value.gp, Imm(kJitFieldNoFunction));
        cc.je(none);
        e.failOutOfLine(none, "indirect call requires function value", in.pos);
        // A host's function value found in a dictionary's record.
        const Label host = cc.newLabel();
        cc.cmp(value.gp, Imm(kJitFieldHostFunction));
        cc.je(host);
        e.failOutOfLine(host, "indirect call requires VM function value", in.pos);
    }
    std::vector<JitStackEntry>& stack = e.stack();
    const std::size_t depth = stack.size();
    for (std::size_t i = 0; i < call.targets.size(); ++i) {
        const bool last = i + 1 == call.targets.size();
        const Label other = cc.newLabel();
        if (!last || call.mismatch) {
            cc.cmp(value.gp.r32(), Imm(call.targets[i]));
            cc.jne(other);
        }
        stack.insert(stack.end(), args.begin(), args.end());
        if (!emitCall(e, callOf(in, call.targets[i]))) return false;
        if (stack.size() != depth + 1 || stack.back().kind != returned) return false;
        const JitStackEntry got = stack.back();
        stack.pop_back();
        if (isFloat) {
            cc.movaps(floatResult, got.xmm);
        } else if (got.gp.isValid()) {
            cc.mov(result, got.gp);
        } else {
            cc.xor_(result.r32(), result.r32());
        }
        if (!last || call.mismatch) cc.jmp(done);
        cc.bind(other);
    }
    if (call.mismatch) {
        // The interpreter's test of the count comes before its depth test.
        e.failNow("indirect call arity mismatch", in.pos);
    }
    cc.bind(done);
    if (isFloat) {
        e.pushXmm(floatResult);
    } else {
        e.pushGp(returned, result);
    }
    return true;
}

bool emitCallValue(JitEmitter& e, const JitInstruction& in) {
    const auto found = e.analysis().valueCallTargets.find(in.pos);
    std::vector<JitStackEntry>& stack = e.stack();
    if (found == e.analysis().valueCallTargets.end() || stack.size() < std::size_t{in.operand()} + 1) return false;
    const JitValueCall& call = found->second;
    if (!call.chosenAtRunTime()) {
        // The value's register held only the index the analysis already knows.
        stack.erase(stack.end() - static_cast<std::ptrdiff_t>(in.operand()) - 1);
        return emitCall(e, callOf(in, call.targets.front()));
    }
    const std::vector<JitStackEntry> args = e.popEntries(in.operand());
    const JitStackEntry value = e.popEntry();
    return emitCallChosenAtRunTime(e, in, call, value, args);
}

// ---- CallHostModuleId

// The failure of a `str` row compiled as a helper (a length, an emptiness,
// containment and prefix or suffix tests) given nil where it takes a String:
// the library's own check of its arguments' kinds, which words every wrong
// kind alike, run once here and worded as the registry words a failed call
// by id. Null for the other rows, which compiled code hands no text that
// may be nil. Kept for as long as the process may run the code.
const char* nilTextFailure(const JitIntrinsic& row) {
    if (row.emit != JitIntrinsicEmit::Helper) return nullptr;
    using LibraryFunction = Runtime::Value (*)(const Stdlib::Str::Args&);
    const std::pair<const void*, LibraryFunction> rows[] = {
        {reinterpret_cast<const void*>(&jit_str_len), &Stdlib::Str::len},
        {reinterpret_cast<const void*>(&jit_str_is_empty), &Stdlib::Str::isEmpty},
        {reinterpret_cast<const void*>(&jit_str_contains), &Stdlib::Str::contains},
        {reinterpret_cast<const void*>(&jit_str_has_prefix), &Stdlib::Str::hasPrefix},
        {reinterpret_cast<const void*>(&jit_str_has_suffix), &Stdlib::Str::hasSuffix},
    };
    const auto named =
        std::find_if(std::begin(rows), std::end(rows), [&](const auto& r) { return r.first == row.helper; });
    if (named == std::end(rows)) return nullptr;
    const LibraryFunction function = named->second;
    static std::mutex lock;
    static std::map<std::uint32_t, std::string> made;
    const std::lock_guard<std::mutex> held(lock);
    const auto known = made.find(row.function);
    if (known != made.end()) return known->second.c_str();
    const ByIdWording wording{row.module, row.function};
    std::string message;
    try {
        (void)function(Stdlib::Str::Args(row.argCount, Runtime::Value()));
        return nullptr;
    } catch (const std::exception& e) {
        message = wording.stdException(e.what());
    }
    return made.emplace(row.function, std::move(message)).first->second.c_str();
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

bool analyzeHostCall(JitAnalyzer& a, const JitInstruction& in, JitAnalysisState& s) {
    const JitRequest& request = a.request();
    const std::uint32_t module = in.operands[0];
    const std::uint32_t function = in.operands[1];
    const std::uint32_t argCount = in.operands[2];
    // The machine calls whatever its slot holds: an unregistered module fails
    // there, and a host's own function runs there.
    if (request.hostRegistry == nullptr || !request.hostRegistry->runsLibraryFunction(module, function, argCount)) {
        return a.reject("host call slot without the library's function");
    }
    if (const JitIntrinsic* row = findJitDictionaryRow(module, function, argCount))
        return analyzeDictionaryCall(a, in, *row, s);
    const JitIntrinsic* intrinsic = findJitIntrinsic(module, function, argCount);
    if (intrinsic == nullptr) return a.reject("standard-library call compiled code does not run");
    if (intrinsic->emit == JitIntrinsicEmit::ArrayNew) return analyzeArrayConstruction(a, in, *intrinsic, s);
    if (s.stack.size() < argCount) return a.reject("operand stack underflow");
    const bool resizes =
        intrinsic->emit == JitIntrinsicEmit::ArrayPush || intrinsic->emit == JitIntrinsicEmit::ArrayFill;
    const JitFunctionAnalysis& out = a.analysis();
    // What a push or fill puts into the array, its last argument.
    JitKind element = JitKind::Unknown;
    std::int32_t builtSlot = -1;  // of a struct built on the operand stack that goes in
    for (std::uint32_t i = argCount; i-- > 0;) {
        const std::int32_t owner = JitAnalyzer::topOwner(s);
        if (resizes && i + 1 == argCount && !s.stack.empty() && s.stack.back() == JitKind::FreshStruct &&
            s.stackOwners.size() == s.stack.size())
            builtSlot = s.stackOwners.back();
        JitKind arg{};
        if (!a.pop(s, arg)) return false;
        if (resizes && i + 1 == argCount) element = arg;
        const JitKind ownerElements = owner >= 0 ? out.elements[static_cast<std::size_t>(owner)] : JitKind::Unknown;
        if (arg == JitKind::Array && i + 1 == argCount && intrinsic->emit == JitIntrinsicEmit::ArrayPush &&
            isScalarElementKind(ownerElements)) {
            // A row pushed onto an array of rows, which takes a share of it.
            element = ownerElements == JitKind::Int     ? JitKind::GlobalIntArray
                      : ownerElements == JitKind::Float ? JitKind::GlobalFloatArray
                                                        : JitKind::GlobalBoolArray;
            continue;
        }
        // An array or struct never leaves the function's own code.
        if (isContainerKind(arg) && intrinsic->args[i] != arg) return a.reject("array or struct passed to the library");
        // An array of rows is read, counted and pushed onto only.
        if (arg == JitKind::Array && isRowsKind(ownerElements) && intrinsic->emit != JitIntrinsicEmit::ArrayPush &&
            intrinsic->emit != JitIntrinsicEmit::ArrayCount)
            return a.reject("array of arrays passed to the library");
        if (arg == JitKind::Array && resizes &&
            (owner < 0 || static_cast<std::uint32_t>(owner) < out.arity ||
             static_cast<std::uint32_t>(owner) >= out.localCount ||
             !(isBuiltElementKind(ownerElements) || isRecordKind(ownerElements) ||
               ((isRowsKind(ownerElements) || ownerElements == JitKind::Function) &&
                intrinsic->emit == JitIntrinsicEmit::ArrayPush)))) {
            return a.reject("length of an array the function was given changed");
        }
        // An array holds one kind, so that every read of it has that kind.
        if (arg == JitKind::Array && resizes && element == JitKind::FreshStruct) {
            if (intrinsic->emit != JitIntrinsicEmit::ArrayPush) return a.reject("array filled with one struct");
            if (!pushedRecordFits(a, s, owner, builtSlot)) return false;
        } else if (arg == JitKind::Array && resizes && !a.elementFits(owner, element)) {
            return false;
        } else if (arg == JitKind::Array && element == JitKind::Function) {
            // A value made elsewhere: what reads of any array of them give
            // is no longer the arrays' own pushes.
            findFunctionTargets(a);
            JitFunctionAnalysis& mine = a.analysis();
            if (!mine.pushesOfMade.contains(in.pos)) {
                if (mine.arrayFunctionsUsed) return a.reject("function value pushed onto an array already called from");
                mine.arrayFunctionsExact = false;
            }
        }
        // A text that may be nil fails where it is nil as the library does.
        const bool nilText =
            arg == JitKind::OptString && intrinsic->args[i] == JitKind::String && nilTextFailure(*intrinsic) != nullptr;
        if (intrinsic->args[i] != JitKind::Unknown && arg != intrinsic->args[i] && !nilText) {
            return a.reject("standard-library argument of another kind");
        }
        if (intrinsic->emit == JitIntrinsicEmit::PrintValue && !printable(arg)) {
            return a.reject("debug.print of a kind compiled code does not print");
        }
    }
    JitInstrInfo& info = a.analysis().info[in.pos];
    info.intrinsic = intrinsic;
    if (intrinsic->result == JitKind::String || intrinsic->result == JitKind::OptString) {
        info.tempSlot = a.stringTempSlot(in.pos);
        a.analysis().usesFrame = true;
    }
    s.stack.push_back(intrinsic->result);
    return true;
}

// The library's Float rows: finite arguments, the domain test, the helper or
// the inline instruction, a finite result, each failure with the library's
// text at the call instruction itself.
bool emitFloatIntrinsic(JitEmitter& e, std::uint64_t pos, const JitIntrinsic& in,
                        const std::vector<JitStackEntry>& args) {
    x86::Compiler& cc = e.cc();
    x86::Xmm r = cc.newXmmSd(in.name);
    if (in.emit == JitIntrinsicEmit::FloatPi) {
        constexpr double kPi = 3.141592653589793;
        std::int64_t bits;
        std::memcpy(&bits, &kPi, sizeof bits);
        cc.movq(r, e.constGp(bits));
        e.pushXmm(r);
        return true;
    }
    for (const JitStackEntry& a : args) {
        if (a.kind != JitKind::Float) return false;
    }
    // One text serves every argument, so checking them in any order reports
    // what the library reports for the first one it rejects.
    for (const JitStackEntry& a : args) e.failUnlessFinite(a.xmm, in.nonFiniteArgMessage, pos);
    switch (in.emit) {
        case JitIntrinsicEmit::FloatHelper:
        case JitIntrinsicEmit::FloatSqrt: {
            // The arguments are finite by now, so no comparison is unordered;
            // -0.0 compares equal to zero, as in the library.
            switch (in.domain) {
                case JitFloatDomain::Any:
                    break;
                case JitFloatDomain::NotNegative:
                    e.failUnlessAbove(args[0].xmm, 0.0, true, in.failMessage, pos);
                    break;
                case JitFloatDomain::Positive:
                    e.failUnlessAbove(args[0].xmm, 0.0, false, in.failMessage, pos);
                    break;
                case JitFloatDomain::AboveMinusOne:
                    e.failUnlessAbove(args[0].xmm, -1.0, false, in.failMessage, pos);
                    break;
                case JitFloatDomain::ClosedUnit:
                    e.failUnlessAbove(args[0].xmm, -1.0, true, in.failMessage, pos);
                    e.failUnlessBelow(args[0].xmm, 1.0, true, in.failMessage, pos);
                    break;
                case JitFloatDomain::OpenUnit:
                    e.failUnlessAbove(args[0].xmm, -1.0, false, in.failMessage, pos);
                    e.failUnlessBelow(args[0].xmm, 1.0, false, in.failMessage, pos);
                    break;
                case JitFloatDomain::OrderedBounds: {
                    Label ordered = cc.newLabel();
                    cc.ucomisd(args[2].xmm, args[1].xmm);
                    cc.jae(ordered);
                    e.failNow(in.failMessage, pos);
                    cc.bind(ordered);
                    break;
                }
            }
            if (in.emit == JitIntrinsicEmit::FloatSqrt) {
                cc.sqrtsd(r, args[0].xmm);
                break;
            }
            std::vector<JitCallArg> helperArgs;
            for (const JitStackEntry& a : args) helperArgs.push_back(argF64(a.xmm));
            e.invokeArgs(in.helper, TypeId::kFloat64, helperArgs)->setRet(0, r);
            break;
        }
        // minsd and maxsd answer their source operand on a tie and on equal
        // zeros of either sign, which is the library's first argument here.
        case JitIntrinsicEmit::FloatMin:
            e.copyFloat(r, args[1].xmm);
            cc.minsd(r, args[0].xmm);
            break;
        case JitIntrinsicEmit::FloatMax:
            e.copyFloat(r, args[1].xmm);
            cc.maxsd(r, args[0].xmm);
            break;
        default:
            return false;
    }
    // The root of a finite number that is not negative is finite.
    if (in.emit != JitIntrinsicEmit::FloatSqrt) e.failUnlessFinite(r, in.nonFiniteResultMessage, pos);
    e.pushXmm(r);
    return true;
}

bool emitHostCall(JitEmitter& e, const JitInstruction& instruction) {
    const std::uint64_t pos = instruction.pos;
    const JitInstrInfo* found = e.infoAt(pos);
    if (found == nullptr || found->intrinsic == nullptr) return false;
    const JitInstrInfo& info = *found;
    const JitIntrinsic& in = *info.intrinsic;
    if (findJitDictionaryRow(in.module, in.function, in.argCount) != nullptr)
        return emitDictionaryCall(e, instruction, in);
    x86::Compiler& cc = e.cc();
    const std::vector<JitStackEntry> args = e.popEntries(in.argCount);
    if (in.result == JitKind::Float) return emitFloatIntrinsic(e, pos, in, args);
    if (isArrayRow(in.emit)) return emitArrayIntrinsic(e, instruction, in, args);
    x86::Gp r = cc.newInt64(in.name);
    switch (in.emit) {
        case JitIntrinsicEmit::IntAdd:
            cc.mov(r, args[0].gp);
            cc.add(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntSub:
            cc.mov(r, args[0].gp);
            cc.sub(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntMul:
            cc.mov(r, args[0].gp);
            cc.imul(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntMin:
            cc.mov(r, args[0].gp);
            cc.cmp(args[1].gp, args[0].gp);
            cc.cmovl(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntMax:
            cc.mov(r, args[0].gp);
            cc.cmp(args[1].gp, args[0].gp);
            cc.cmovg(r, args[1].gp);
            break;
        case JitIntrinsicEmit::IntAbs: {
            // The registry reports a host failure at the call instruction itself.
            Label inRange = cc.newLabel();
            x86::Gp smallest = e.constGp(std::numeric_limits<std::int64_t>::min());
            cc.cmp(args[0].gp, smallest);
            cc.jne(inRange);
            e.failNow(in.failMessage, pos);
            cc.bind(inRange);
            cc.mov(r, args[0].gp);
            cc.neg(r);
            cc.cmovs(r, args[0].gp);
            break;
        }
        case JitIntrinsicEmit::IntClamp: {
            const x86::Gp& v = args[0].gp;
            const x86::Gp& lo = args[1].gp;
            const x86::Gp& hi = args[2].gp;
            Label ordered = cc.newLabel();
            cc.cmp(lo, hi);
            cc.jle(ordered);
            e.failNow(in.failMessage, pos);
            cc.bind(ordered);
            cc.mov(r, v);
            cc.cmp(r, lo);
            cc.cmovl(r, lo);
            cc.cmp(r, hi);
            cc.cmovg(r, hi);
            break;
        }
        case JitIntrinsicEmit::Helper: {
            std::vector<JitCallArg> helperArgs;
            for (const JitStackEntry& a : args) {
                if (a.kind == JitKind::Float) return false;
                if (a.kind == JitKind::OptString) {
                    // Nil fails at the call, as the library's check does.
                    const char* message = nilTextFailure(in);
                    if (message == nullptr) return false;
                    const Label isNil = cc.newLabel();
                    cc.test(a.gp, a.gp);
                    cc.jz(isNil);
                    e.failOutOfLine(isNil, message, pos);
                }
                helperArgs.push_back(a.kind == JitKind::String || a.kind == JitKind::OptString ? argPtr(a.gp)
                                                                                               : argI64(a.gp));
            }
            e.invokeArgs(in.helper, TypeId::kInt64, helperArgs)->setRet(0, r);
            break;
        }
        case JitIntrinsicEmit::PrintValue: {
            const JitStackEntry& v = args[0];
            // The registry reports a host failure at the call instruction itself.
            const auto print = [&](auto* helper, std::vector<JitCallArg> helperArgs) {
                helperArgs.insert(helperArgs.begin(), argPtr(e.table()));
                helperArgs.push_back(argU64(pos));
                e.invokeArgs(reinterpret_cast<const void*>(helper), TypeId::kVoid, helperArgs);
            };
            switch (v.kind) {
                case JitKind::Nil:
                    print(&jit_debug_print_nil, {});
                    break;
                case JitKind::Bool:
                    print(&jit_debug_print_bool, {argI64(v.gp)});
                    break;
                case JitKind::Int:
                    print(&jit_debug_print_int, {argI64(v.gp)});
                    break;
                case JitKind::Float:
                    print(&jit_debug_print_float, {argF64(v.xmm)});
                    break;
                case JitKind::String:
                case JitKind::OptString:
                    print(&jit_debug_print_string, {argPtr(v.gp)});
                    break;
                case JitKind::OptInt: {
                    Label present = cc.newLabel();
                    Label done = cc.newLabel();
                    cc.test(v.nil, v.nil);
                    cc.jz(present);
                    print(&jit_debug_print_nil, {});
                    cc.jmp(done);
                    cc.bind(present);
                    print(&jit_debug_print_int, {argI64(v.gp)});
                    cc.bind(done);
                    break;
                }
                default:
                    return false;
            }
            // The text of a line may not be made.
            e.checkPending();
            cc.xor_(r.r32(), r.r32());
            break;
        }
        case JitIntrinsicEmit::LibraryInt:
        case JitIntrinsicEmit::LibraryOptInt:
        case JitIntrinsicEmit::LibraryString:
        case JitIntrinsicEmit::LibraryStringReusing: {
            // The registry reports a failure at the call instruction itself.
            const bool reusing = in.emit == JitIntrinsicEmit::LibraryStringReusing;
            const bool text = in.emit == JitIntrinsicEmit::LibraryString || reusing;
            if (text && info.tempSlot < 0) return false;
            if (in.helper == reinterpret_cast<const void*>(&jit_lib_str_from_int) &&
                emitIntTextJoin(e, instruction.next, args[0]))
                return true;
            std::vector<JitCallArg> helperArgs{argPtr(e.table())};
            if (text) {
                helperArgs.push_back(argPtr(e.frame()));
                helperArgs.push_back(argI32(info.tempSlot));
            }
            for (const JitStackEntry& a : args) {
                if (a.kind != JitKind::String && a.kind != JitKind::Int) return false;
                helperArgs.push_back(a.kind == JitKind::String ? argPtr(a.gp) : argI64(a.gp));
                if (reusing && a.kind == JitKind::String) {
                    // A library result's slot (past the locals) that no other
                    // argument or operand-stack entry reads.
                    const bool alone = a.slot >= static_cast<std::int32_t>(e.analysis().localCount) &&
                                       !e.slotHeld(a.slot) &&
                                       std::count_if(args.begin(), args.end(),
                                                     [&](const JitStackEntry& o) { return o.slot == a.slot; }) == 1;
                    helperArgs.push_back(argI32(alone ? a.slot : -1));
                }
            }
            x86::Mem nilWord;
            if (in.emit == JitIntrinsicEmit::LibraryOptInt) {
                nilWord = cc.newStack(8, 8);
                x86::Gp nilAddress = cc.newIntPtr();
                cc.lea(nilAddress, nilWord);
                helperArgs.push_back(argPtr(nilAddress));
            }
            helperArgs.push_back(argU64(pos));
            e.invokeArgs(in.helper, text ? TypeId::kIntPtr : TypeId::kInt64, helperArgs)->setRet(0, r);
            e.checkPending();
            e.pushGp(in.result, r, text ? info.tempSlot : -1);
            if (in.emit == JitIntrinsicEmit::LibraryOptInt) {
                e.stack().back().nil = cc.newInt64();
                cc.mov(e.stack().back().nil, nilWord);
            }
            return true;
        }
        default:
            return false;
    }
    e.pushGp(in.result, r);
    return true;
}

constexpr std::array<JitOpcodeRule, 4> kCallRules{{
    {Opcode::Call, 0, analyzeCall, emitCall},
    {Opcode::CallHostModuleId, 0, analyzeHostCall, emitHostCall},
    {Opcode::MakeFunction, 0, analyzeMakeFunction, emitMakeFunction},
    {Opcode::CallValue, 0, analyzeCallValue, emitCallValue},
}};
static_assert(rulesCoverFamily(kCallRules, JitOpcodeFamily::Calls));

}  // namespace

std::span<const JitOpcodeRule> jitCallRules() noexcept { return kCallRules; }

}  // namespace BrackwenScript::Script::VM

// The machine's side of compiled walks that check records as they read them
// (JitRecordChecks::checkedAsRead): the check of one record, the native call
// that keeps its arguments until it returns, and what a call that ended on
// a record of another shape leaves behind. Apart from jit_tier_up.cpp, whose
// calls of every other compiled function stay as they were compiled.

#include <cstddef>
#include <new>
#include <optional>

#include "script/vm/heap_objects.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using namespace InterpDetail;

bool jitRecordOfShape(const Value& v, const JitStructShape& shape) noexcept {
    const Runtime::StructObject* object = kindOf(v) == kStructKind ? structOf(v) : nullptr;
    if (object == nullptr || shape.fields == nullptr) return false;
    const Runtime::StructFieldMap& fields = object->fields;
    if (fields.size() != shape.count) return false;
    const Runtime::StructField* field = fields.begin();
    // Compiled code finds the block where every struct of that many fields
    // keeps it: inside the map for a few, on the heap past that.
    const auto at = reinterpret_cast<std::uintptr_t>(field);
    const auto map = reinterpret_cast<std::uintptr_t>(&fields);
    if ((at >= map && at < map + sizeof fields) != (shape.count <= Runtime::StructFieldMap::kInlineFields))
        return false;
    for (std::uint32_t i = 0; i < shape.count; ++i, ++field) {
        if (field->first.record() != shape.fields[i].name) return false;
        const std::uint8_t kind = kindOf(field->second);
        if (kind == shape.fields[i].kind) continue;
        if (shape.fields[i].kind != kJitShapeNestedRecord) return false;
        if (kind != kNilKind && (kind != kStructKind || structOf(field->second) == nullptr)) return false;
    }
    return true;
}

namespace {

// Lets go of every slot.
void releaseSlots(Value* slots, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) releaseSlot(slots[i]);
}

}  // namespace

void VirtualMachine::jitWalkMismatched(std::uint64_t f) {
    JitDispatchTable& table = *jit->dispatchTable();
    clearJitFailure(table);
    if (++table.recordChecks[f].mismatches >= kJitRecordMismatchesAllowed) {
        jitCallCounts->decide(f, JitFate::Interpreted);
    }
}

std::optional<std::int64_t> VirtualMachine::jitRunWalk(ExecutionContext& context, std::uint64_t f,
                                                       const JitEntry& entry, const std::int64_t* words,
                                                       std::uint64_t callsLeft) {
    const BytecodeProgram& program = *context.program;
    JitDispatchTable* table = jit->dispatchTable();
    const std::size_t arity = program.functions[f].arity;
    Value* args = valueStack.end() - arity;
    // The frame the code reads and writes (entry.frameSlots, which a walk
    // always has, else the function's locals), all Nil but a copy of each
    // argument the code reads there.
    const std::size_t slots = entry.frameSlots != 0 ? entry.frameSlots : program.functions[f].localCount;
    alignas(Value) std::byte storage[kJitFrameSlots * sizeof(Value)];
    Value* frame = std::launder(reinterpret_cast<Value*>(storage));
    for (std::size_t i = 0; i < slots; ++i) {
        setNil(frame[i]);
        if (i < arity && (((entry.stringArgMask | entry.arrayArgMask | entry.structArgMask) >> i) & 1u) != 0) {
            copyInto(frame[i], args[i]);
        }
    }
    table->globals = globals.data();
    table->callsLeft = callsLeft;
    const std::int64_t result = jit->callNative(table, f, frame, words);
    releaseSlots(frame, slots);
    if (table->failure.kind == JitFailureKind::RecordMismatch) {
        jitWalkMismatched(f);
        return std::nullopt;
    }
    // The code called nothing that could have moved the stack.
    releaseSlots(args, arity);
    valueStack.setTop(args);
    return result;
}

}  // namespace BrackwenScript::Script::VM

#include "script/vm/fused_code.h"

#include <array>
#include <optional>
#include <string_view>

#include "core/byte_reader.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/interp_operators.h"

namespace BrackwenScript::Script::VM {

namespace {

static_assert(kLastFusedByte == 0xFF, "every byte from the first internal one up is internal");

constexpr bool fusedBytesAreNoOpcodes() {
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        if (isInternalByte(static_cast<std::uint8_t>(byte)) &&
            findOpcodeInfo(static_cast<std::uint8_t>(byte)) != nullptr)
            return false;
    }
    return findOpcodeInfo(0) == nullptr && !isInternalByte(0);
}
static_assert(fusedBytesAreNoOpcodes(), "internal instruction bytes must not be opcodes of the file format");

constexpr bool fusedBytesAreOrdered() {
    unsigned next = kFirstFusedByte;
#define VH_FIELD_PAIR_ORDER(name, number, length) \
    if ((number) != next++ || (length) != kFieldPairLength) return false;
    VH_FUSED_FIELD_PAIR_LIST(VH_FIELD_PAIR_ORDER)
#undef VH_FIELD_PAIR_ORDER
    if (next != kFirstLoopByte || kFieldPairByte != kFirstFusedByte) return false;
#define VH_LOOP_ORDER(name, number, op, head) \
    if ((number) != next++) return false;
    VH_FUSED_LOOP_LIST(VH_LOOP_ORDER)
#undef VH_LOOP_ORDER
    if (next != kLoadFieldByte) return false;
#define VH_FIELD_READ_ORDER(name, number, length) \
    if ((number) != next++ || (length) != kLoadFieldLength) return false;
    VH_FUSED_FIELD_READ_LIST(VH_FIELD_READ_ORDER)
#undef VH_FIELD_READ_ORDER
    if (next != kFirstPushByte) return false;
#define VH_PUSH_ORDER(name, number, op) \
    if ((number) != next++) return false;
    VH_FUSED_PUSH_LIST(VH_PUSH_ORDER)
#undef VH_PUSH_ORDER
    if (next != kLoadElementByte) return false;
#define VH_READ_ORDER(name, number, length) \
    if ((number) != next++ || (length) != kLoadElementLength) return false;
    VH_FUSED_READ_LIST(VH_READ_ORDER)
#undef VH_READ_ORDER
    if (next != kMathSqrtByte) return false;
#define VH_LIBRARY_ORDER(name, number, module, function, argCount) \
    if ((number) != next++) return false;
    VH_LIBRARY_CALL_LIST(VH_LIBRARY_ORDER)
#undef VH_LIBRARY_ORDER
    if (next != kFieldWriteEndByte) return false;
#define VH_END_ORDER(name, number, length) \
    if ((number) != next++) return false;
    VH_FUSED_END_LIST(VH_END_ORDER)
#undef VH_END_ORDER
    if (next != kFirstSequenceByte) return false;
#define VH_FUSED_ORDER(name, number, op, shape)                                                                  \
    if ((number) != next++ || ((number) >= kFirstStoreJumpByte) != (FusedShape::shape == FusedShape::StoreJump)) \
        return false;
    VH_FUSED_LIST(VH_FUSED_ORDER)
#undef VH_FUSED_ORDER
    if (next != kLastSequenceByte + 1u) return false;
#define VH_CONTAINER_ORDER(name, number, function, argCount) \
    if ((number) != next++) return false;
    VH_CONTAINER_CALL_LIST(VH_CONTAINER_ORDER)
#undef VH_CONTAINER_ORDER
    if (next != kLastContainerCallByte + 1u) return false;
#define VH_WRITE_ORDER(name, number, length)                                \
    if ((number) != next++) return false;                                   \
    if (std::string_view(#name) == "StoreElement" &&                        \
        ((number) != kStoreElementByte || (length) != kStoreElementLength)) \
        return false;                                                       \
    if (std::string_view(#name) == "StoreField" && (number) != kStoreFieldByte) return false;
    VH_FUSED_WRITE_LIST(VH_WRITE_ORDER)
#undef VH_WRITE_ORDER
    return next == kLastFusedByte + 1u && kFirstContainerCallByte == kLastSequenceByte + 1u;
}
static_assert(fusedBytesAreOrdered(), "internal bytes run from the first to the last, trailing Jumps last");

// One run of internal bytes (fusedBytesAreNoOpcodes covers their being no
// opcodes): in their lists' order one after the other from the run's first
// byte, up to its last (to exactly its last when the run is full).
template <std::size_t N>
constexpr bool runsInOrder(const std::array<std::uint8_t, N>& bytes, unsigned first, unsigned last, bool full) {
    unsigned next = first;
    for (const std::uint8_t byte : bytes) {
        if (byte != next++) return false;
    }
    return full ? next == last + 1 : next - 1 <= last;
}
#define VH_BYTE_OF(name, number, ...) std::uint8_t{number},
static_assert(runsInOrder(std::array{VH_FUSED_CONSTANT_LIST(VH_BYTE_OF) VH_FUSED_LOOP_CONSTANT_LIST(VH_BYTE_OF)},
                          kFirstConstantFormByte, kLastConstantFormByte, true) &&
                  std::array{VH_FUSED_LOOP_CONSTANT_LIST(VH_BYTE_OF)}[0] == kFirstLoopConstantByte,
              "the constant forms fill their run of internal bytes in order");
static_assert(runsInOrder(std::array{VH_FUSED_FIELD_UPDATE_LIST(VH_BYTE_OF) VH_FUSED_FIELD_OPERAND_LIST(VH_BYTE_OF)},
                          kFirstFieldFormByte, kLastFieldFormByte, false),
              "the field forms' bytes run in order inside their own range");
static_assert(runsInOrder(std::array{VH_FUSED_TOP_LIST(VH_BYTE_OF) VH_FUSED_TOP_ELEMENT_LIST(VH_BYTE_OF)},
                          kFirstTopFormByte, kLastTopFormByte, false) &&
                  std::array{VH_FUSED_TOP_ELEMENT_LIST(VH_BYTE_OF)}[0] == kTopElementByte,
              "the stack-top forms' bytes run in order inside their own range");
static_assert(runsInOrder(std::array{VH_FUSED_CALL_LIST(VH_BYTE_OF)}, kFirstCallFormByte, kLastCallFormByte, false),
              "the call forms' bytes run in order inside their own range");
#undef VH_BYTE_OF
static_assert(kLastConstantFormByte < kFirstFieldFormByte && kLastFieldFormByte < kFirstTopFormByte &&
                  kLastTopFormByte < kFirstCallFormByte && kLastCallFormByte < kFirstFusedByte,
              "the runs of internal bytes lie apart");

// The field forms' named bytes and lengths are their lists' own.
constexpr bool fieldFormsAreTheirLists() {
#define VH_FIELD_FORM(name, number, length)                                                                           \
    if (std::string_view(#name) == "FieldUpdate" && ((number) != kFieldUpdateByte || (length) != kFieldUpdateLength)) \
        return false;                                                                                                 \
    if (std::string_view(#name) == "FieldUpdateByField" &&                                                            \
        ((number) != kFieldUpdateByFieldByte || (length) != kFieldUpdateByFieldLength))                               \
        return false;                                                                                                 \
    if (std::string_view(#name) == "StoreFieldOperand" &&                                                             \
        ((number) != kFieldOperandByte || (length) != kFieldOperandLength))                                           \
        return false;
    VH_FUSED_FIELD_UPDATE_LIST(VH_FIELD_FORM)
    VH_FUSED_FIELD_OPERAND_LIST(VH_FIELD_FORM)
#undef VH_FIELD_FORM
    return true;
}
static_assert(fieldFormsAreTheirLists(), "the field forms' bytes and lengths match their lists");

// The call form for n arguments is the list's n-th entry.
constexpr bool callFormsCountTheirArguments() {
    unsigned arguments = 1;
#define VH_CALL_FORM_ORDER(name, number, count) \
    if ((count) != arguments++ || (number) != kFirstCallFormByte + (count)-1) return false;
    VH_FUSED_CALL_LIST(VH_CALL_FORM_ORDER)
#undef VH_CALL_FORM_ORDER
    return true;
}
static_assert(callFormsCountTheirArguments(), "the call form of n arguments is the n-th byte of its run");
#define VH_CALL_FORM_COUNT(...) +1
constexpr std::size_t kCallFormCount = 0 VH_FUSED_CALL_LIST(VH_CALL_FORM_COUNT);
#undef VH_CALL_FORM_COUNT

constexpr std::uint8_t byteOf(Opcode op) { return static_cast<std::uint8_t>(op); }

enum class TopSecond : std::uint8_t { Local, IntConst, FloatConst };

// The stack-top form of operation with a second operand of form second.
std::optional<std::uint8_t> topFormByte(std::uint8_t operation, TopSecond second) {
#define VH_TOP_MATCH(name, number, op, form) \
    if (second == TopSecond::form && operation == byteOf(Opcode::op)) return std::uint8_t{number};
    VH_FUSED_TOP_LIST(VH_TOP_MATCH)
#undef VH_TOP_MATCH
    return std::nullopt;
}

// How many bytes from its start a fused sequence covers, given its internal
// byte; every byte of it may be decoded by its handler, so nothing else is
// fused inside. A field write (and update) reaches to its Pop, after the
// FieldWriteEnd that follows it.
std::size_t fusedSpan(std::uint8_t byte) {
#define VH_SHAPED_SPAN(name, number, op, shape)                              \
    if (byte == (number)) {                                                  \
        return FusedShape::shape == FusedShape::StoreJump ? kFusedJumpLength \
               : FusedShape::shape == FusedShape::Push    ? kFusedPushLength \
                                                          : kFusedLength;       \
    }
    VH_FUSED_LIST(VH_SHAPED_SPAN)
    VH_FUSED_CONSTANT_LIST(VH_SHAPED_SPAN)
#undef VH_SHAPED_SPAN
#define VH_LOOP_SPAN(name, number, op, head) \
    if (byte == (number)) return kFusedJumpLength;
    VH_FUSED_LOOP_LIST(VH_LOOP_SPAN)
    VH_FUSED_LOOP_CONSTANT_LIST(VH_LOOP_SPAN)
#undef VH_LOOP_SPAN
#define VH_PUSH_SPAN(name, number, op) \
    if (byte == (number)) return kFusedPushLength;
    VH_FUSED_PUSH_LIST(VH_PUSH_SPAN)
#undef VH_PUSH_SPAN
#define VH_LENGTH_SPAN(name, number, length) \
    if (byte == (number)) return (length);
    VH_FUSED_READ_LIST(VH_LENGTH_SPAN)
    VH_FUSED_FIELD_READ_LIST(VH_LENGTH_SPAN)
    VH_FUSED_FIELD_PAIR_LIST(VH_LENGTH_SPAN)
    VH_FUSED_FIELD_OPERAND_LIST(VH_LENGTH_SPAN)
    VH_FUSED_WRITE_LIST(VH_LENGTH_SPAN)
    VH_FUSED_FIELD_UPDATE_LIST(VH_LENGTH_SPAN)
    VH_FUSED_TOP_ELEMENT_LIST(VH_LENGTH_SPAN)
#undef VH_LENGTH_SPAN
#define VH_CALL_SPAN(name, number, arguments) \
    if (byte == (number)) return callFormLength(arguments);
    VH_FUSED_CALL_LIST(VH_CALL_SPAN)
#undef VH_CALL_SPAN
    return 1;
}

// The internal byte of the sequence whose middle instruction is operation
// and whose shape is shape.
std::optional<std::uint8_t> fusedByte(std::uint8_t operation, FusedShape shape) {
#define VH_FUSED_MATCH(name, number, op, form) \
    if (shape == FusedShape::form && operation == byteOf(Opcode::op)) return std::uint8_t{number};
    VH_FUSED_LIST(VH_FUSED_MATCH)
#undef VH_FUSED_MATCH
    return std::nullopt;
}

// The internal byte of the sequence whose middle instruction is operation,
// whose shape is shape and whose second operand is a constant of kind kind.
std::optional<std::uint8_t> constantFormByte(std::uint8_t operation, FusedShape shape, Runtime::ValueKind kind) {
    // A generic Add, Sub or Mul with an Int constant runs as its Int form:
    // on two Ints both give the wrapped result, and the Int form leaves
    // anything else to the original instruction.
    if (kind == Runtime::ValueKind::Int) {
        if (operation == byteOf(Opcode::Add)) operation = byteOf(Opcode::AddInt);
        if (operation == byteOf(Opcode::Sub)) operation = byteOf(Opcode::SubInt);
        if (operation == byteOf(Opcode::Mul)) operation = byteOf(Opcode::MulInt);
    }
#define VH_CONSTANT_MATCH(name, number, op, form)                                                                      \
    if (shape == FusedShape::form && operation == byteOf(Opcode::op)) {                                                \
        const bool intOperation = std::string_view(#op).ends_with("Int");                                              \
        if (kind == (intOperation ? Runtime::ValueKind::Int : Runtime::ValueKind::Float)) return std::uint8_t{number}; \
    }
    VH_FUSED_CONSTANT_LIST(VH_CONSTANT_MATCH)
#undef VH_CONSTANT_MATCH
    return std::nullopt;
}

// The internal byte of the counting loop step whose operation is operation
// by step and whose head compares by compare and leaves by branch, the
// head's limit a constant or not: for a step of 1, the first entry that
// names that head (left by JumpIfFalse), else the one for any head.
std::optional<std::uint8_t> loopByte(std::uint8_t operation, std::int64_t step, std::uint8_t compare,
                                     std::uint8_t branch, bool constantLimit) {
    std::optional<std::uint8_t> any;
#define VH_LOOP_MATCH(name, number, op, head)                            \
    if (operation == byteOf(Opcode::op)) {                               \
        if (std::string_view(head).empty()) {                            \
            if (!any) any = std::uint8_t{number};                        \
        } else if (step == 1 && branch == byteOf(Opcode::JumpIfFalse) && \
                   std::string_view(opcodeName(compare)) == (head)) {    \
            return std::uint8_t{number};                                 \
        }                                                                \
    }
    if (constantLimit) {
        VH_FUSED_LOOP_CONSTANT_LIST(VH_LOOP_MATCH)
    } else {
        VH_FUSED_LOOP_LIST(VH_LOOP_MATCH)
    }
#undef VH_LOOP_MATCH
    return any;
}

// Whether byte is the internal byte of a compare of two Ints and its
// branch; constant says whether it is the form with an Int constant.
bool isIntBranchByte(std::uint8_t byte, bool& constant) {
    for (const Opcode op :
         {Opcode::LtInt, Opcode::LeInt, Opcode::GtInt, Opcode::GeInt, Opcode::EqInt, Opcode::NeqInt}) {
        if (fusedByte(byteOf(op), FusedShape::Branch) == byte) {
            constant = false;
            return true;
        }
        if (constantFormByte(byteOf(op), FusedShape::Branch, Runtime::ValueKind::Int) == byte) {
            constant = true;
            return true;
        }
    }
    return false;
}

// The internal byte of the pushed-result sequence whose operation is
// operation.
std::optional<std::uint8_t> pushByte(std::uint8_t operation) {
#define VH_PUSH_MATCH(name, number, op) \
    if (operation == byteOf(Opcode::op)) return std::uint8_t{number};
    VH_FUSED_PUSH_LIST(VH_PUSH_MATCH)
#undef VH_PUSH_MATCH
    return std::nullopt;
}

// The byte of the library container or maths function that a
// CallHostModuleId with these operands calls, if any.
// What an instruction of a field write's value takes from the stack and
// gives back. Only instructions that cannot call out, store, branch or
// throw a script value through anything but their own failure qualify, so
// nothing between the struct's push and its StructSetField can change the
// local that holds the struct or look at its stack slot.
struct ValueStep {
    std::uint8_t takes;
    std::uint8_t gives;
};

std::optional<ValueStep> fieldValueStep(std::uint8_t byte) {
    switch (static_cast<Opcode>(byte)) {
        case Opcode::LoadLocal:
        case Opcode::Const:
        case Opcode::LoadGlobal:
            return ValueStep{0, 1};
        case Opcode::StructGetField:
        case Opcode::Not:
        case Opcode::BitNot:
        case Opcode::Unwrap:
        case Opcode::ToInt:
        case Opcode::ToFloat:
        case Opcode::ToBool:
        case Opcode::TryToInt:
        case Opcode::TryToFloat:
        case Opcode::TryToBool:
            return ValueStep{1, 1};
        case Opcode::Dup:
            return ValueStep{1, 2};
        case Opcode::ArrLoad:
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::Div:
        case Opcode::Mod:
        case Opcode::AddInt:
        case Opcode::SubInt:
        case Opcode::MulInt:
        case Opcode::Eq:
        case Opcode::Neq:
        case Opcode::Lt:
        case Opcode::Le:
        case Opcode::Gt:
        case Opcode::Ge:
        case Opcode::LtInt:
        case Opcode::LeInt:
        case Opcode::GtInt:
        case Opcode::GeInt:
        case Opcode::EqInt:
        case Opcode::NeqInt:
        case Opcode::BitAnd:
        case Opcode::BitOr:
        case Opcode::BitXor:
        case Opcode::Shl:
        case Opcode::Shr:
            return ValueStep{2, 1};
        default:
            return std::nullopt;
    }
}

std::optional<std::uint8_t> containerCallByte(const std::uint8_t* call) {
    const std::uint32_t moduleId = vh::core::LoadU32(call + 1);
    const std::uint32_t fnId = vh::core::LoadU32(call + 5);
    const std::uint32_t argCount = vh::core::LoadU32(call + 9);
#define VH_CONTAINER_MATCH(name, number, function, arguments)                                                     \
    {                                                                                                             \
        constexpr std::optional<HostFunctionId> id = findHostFunctionId("core", function);                        \
        static_assert(id.has_value(), "a container function without a dense id");                                 \
        if (id->moduleId == moduleId && id->fnId == fnId && argCount == (arguments)) return std::uint8_t{number}; \
    }
    VH_CONTAINER_CALL_LIST(VH_CONTAINER_MATCH)
#undef VH_CONTAINER_MATCH
#define VH_LIBRARY_MATCH(name, number, module, function, arguments)                                               \
    {                                                                                                             \
        constexpr std::optional<HostFunctionId> id = findHostFunctionId(module, function);                        \
        static_assert(id.has_value(), "a library function without a dense id");                                   \
        if (id->moduleId == moduleId && id->fnId == fnId && argCount == (arguments)) return std::uint8_t{number}; \
    }
    VH_LIBRARY_CALL_LIST(VH_LIBRARY_MATCH)
#undef VH_LIBRARY_MATCH
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> buildFusedCode(std::span<const std::uint8_t> code, std::span<const std::uint8_t> roles,
                                         std::span<const Runtime::Value> constants,
                                         std::span<const std::uint16_t> arities) {
    std::vector<std::uint8_t> fused(code.begin(), code.end());
    if (roles.size() != code.size()) return fused;
    const std::size_t size = code.size();
    // Only the first byte of a sequence changes: it must be read as an
    // opcode by every function that reaches it, and control must enter the
    // rest only through it.
    const auto startOnly = [&](std::size_t at) {
        return at < size && (roles[at] & (kRoleStart | kRoleOperand)) == kRoleStart;
    };
    const auto inside = [&](std::size_t at) { return startOnly(at) && (roles[at] & kRoleLanding) == 0; };
    const auto is = [&](std::size_t at, Opcode op) { return code[at] == byteOf(op); };
    // Operand bytes that nothing decodes as an instruction or lands on.
    const auto plainOperands = [&](std::size_t at, std::size_t length) {
        for (std::size_t i = at + 1; i < at + length; ++i) {
            if (roles[i] != kRoleOperand) return false;
        }
        return true;
    };
    // Where the StructSetField of the field write starting with the LoadLocal
    // at `at` stands: its value is a run of plain instructions that never
    // reach down to the struct's slot and leave exactly one value on it,
    // then StructSetField and Pop follow, all entered only from `at`.
    const auto fieldWriteEnd = [&](std::size_t at) -> std::optional<std::size_t> {
        if (size - at < instructionLength(Opcode::LoadLocal) || !plainOperands(at, 5)) return std::nullopt;
        std::size_t depth = 1;  // the struct's slot
        std::size_t pos = at + instructionLength(Opcode::LoadLocal);
        for (std::size_t steps = 0; steps <= kFieldValueMaxInstructions; ++steps) {
            if (pos >= size || !inside(pos)) return std::nullopt;
            if (is(pos, Opcode::StructSetField)) {
                const std::size_t pop = pos + instructionLength(Opcode::StructSetField);
                if (depth != 2 || pop >= size || !plainOperands(pos, 5) || !inside(pop) || !is(pop, Opcode::Pop)) {
                    return std::nullopt;
                }
                return pos;
            }
            const std::optional<ValueStep> step = fieldValueStep(code[pos]);
            if (!step || depth < std::size_t{1} + step->takes) return std::nullopt;
            const std::size_t length = instructionLength(static_cast<Opcode>(code[pos]));
            if (size - pos < length || !plainOperands(pos, length)) return std::nullopt;
            depth = depth - step->takes + step->gives;
            pos += length;
        }
        return std::nullopt;
    };
    // The field update that the field write starting at `at` is, if any,
    // given where its StructSetField stands (the walk above went through
    // every start before it): the field read from the same local, updated
    // by a product of a local or constant and another one or a field of the
    // same struct.
    const auto fieldUpdate = [&](std::size_t at, std::size_t end) -> std::optional<std::uint8_t> {
        const auto operandAt = [&](std::size_t offset) { return vh::core::LoadU32(code.data() + at + offset + 1); };
        const auto factor = [&](std::size_t offset) {
            return is(at + offset, Opcode::LoadLocal) || is(at + offset, Opcode::Const);
        };
        const auto sameStruct = [&](std::size_t offset) {
            return is(at + offset, Opcode::LoadLocal) && operandAt(offset) == operandAt(0);
        };
        const auto updates = [&](std::size_t mulAt, std::size_t setAt) {
            return is(at + mulAt, Opcode::Mul) &&
                   (is(at + mulAt + 1, Opcode::Add) || is(at + mulAt + 1, Opcode::Sub)) &&
                   operandAt(kFieldUpdateGetAt) == operandAt(setAt);
        };
        if (!sameStruct(kFieldUpdateReadAt) || !is(at + kFieldUpdateGetAt, Opcode::StructGetField) ||
            !factor(kFieldUpdateXAt)) {
            return std::nullopt;
        }
        if (end == at + kFieldUpdateSetAt && factor(kFieldUpdateYAt) && updates(kFieldUpdateMulAt, kFieldUpdateSetAt))
            return kFieldUpdateByte;
        if (end == at + kFieldUpdateByFieldSetAt && sameStruct(kFieldUpdateYAt) &&
            is(at + kFieldUpdateByFieldGetAt, Opcode::StructGetField) &&
            updates(kFieldUpdateByFieldMulAt, kFieldUpdateByFieldSetAt)) {
            return kFieldUpdateByFieldByte;
        }
        return std::nullopt;
    };

    // The call form of the LoadLocal at `at`: its run of LoadLocals, entered
    // only from `at`, ends at a Call whose callee takes exactly that many
    // arguments.
    const auto callFormByte = [&](std::size_t at) -> std::optional<std::uint8_t> {
        for (std::size_t arguments = 1; arguments <= kCallFormCount; ++arguments) {
            const std::size_t call = at + arguments * kCallFormArgumentLength;
            if (size - at < callFormLength(arguments) || !inside(call) || !plainOperands(call, 5)) {
                return std::nullopt;
            }
            if (arguments > 1) {
                const std::size_t load = call - kCallFormArgumentLength;
                if (!is(load, Opcode::LoadLocal) || !plainOperands(load, 5)) return std::nullopt;
            }
            if (!is(call, Opcode::Call)) continue;
            const std::uint32_t callee = vh::core::LoadU32(code.data() + call + 1);
            if (callee >= arities.size() || arities[callee] != arguments) return std::nullopt;
            return static_cast<std::uint8_t>(kFirstCallFormByte + arguments - 1);
        }
        return std::nullopt;
    };
    // The LoadLocals inside a call form start nothing of their own: the
    // form's handler reads their bytes as they are.
    std::size_t callFormEnd = 0;

    for (std::size_t at = 0; at < size; ++at) {
        if ((roles[at] & kRoleStart) == 0) continue;
        if (isInternalByte(code[at])) {
            // Such a byte fails as "unknown opcode" in both bodies.
            fused[at] = 0;
            continue;
        }
        if (!startOnly(at) || at < callFormEnd) continue;
        if (is(at, Opcode::LoadLocal) && plainOperands(at, 5)) {
            if (const std::optional<std::uint8_t> internal = callFormByte(at)) {
                fused[at] = *internal;
                callFormEnd = at + fusedSpan(*internal);
                continue;
            }
        }
        if (is(at, Opcode::CallHostModuleId)) {
            if (size - at < instructionLength(Opcode::CallHostModuleId)) continue;
            if (const std::optional<std::uint8_t> internal = containerCallByte(code.data() + at)) fused[at] = *internal;
            continue;
        }
        if (!is(at, Opcode::LoadLocal)) continue;
        if (size - at >= kStoreElementLength && inside(at + kStoreElementIndexAt) &&
            inside(at + kStoreElementValueAt) && inside(at + kStoreElementStoreAt) && inside(at + kStoreElementPopAt) &&
            is(at + kStoreElementIndexAt, Opcode::LoadLocal) && is(at + kStoreElementValueAt, Opcode::LoadLocal) &&
            is(at + kStoreElementStoreAt, Opcode::ArrStore) && is(at + kStoreElementPopAt, Opcode::Pop)) {
            fused[at] = kStoreElementByte;
            continue;
        }
        if (size - at >= kLoadElementLength && inside(at + kLoadElementIndexAt) && inside(at + kLoadElementLoadAt) &&
            inside(at + kLoadElementStoreAt) && is(at + kLoadElementIndexAt, Opcode::LoadLocal) &&
            is(at + kLoadElementLoadAt, Opcode::ArrLoad) && is(at + kLoadElementStoreAt, Opcode::StoreLocal)) {
            fused[at] = kLoadElementByte;
            continue;
        }
        // An operation sequence, else a field write.
        const auto sequenceByte = [&]() -> std::optional<std::uint8_t> {
            if (size - at < kFusedPushLength) return std::nullopt;
            const std::size_t second = at + kFusedSecondAt;
            const std::size_t operation = at + kFusedOperationAt;
            const std::size_t last = at + kFusedLastAt;
            if (!inside(second) || !inside(operation)) return std::nullopt;
            if (!is(second, Opcode::LoadLocal) && !is(second, Opcode::Const)) return std::nullopt;
            // A constant's kind, which the proof's index check keeps in range.
            std::optional<Runtime::ValueKind> constantKind;
            const Runtime::Value* stepConstant = nullptr;
            if (is(second, Opcode::Const)) {
                const std::uint32_t k = vh::core::LoadU32(code.data() + second + 1);
                if (k >= constants.size()) return std::nullopt;
                constantKind = constants[k].kind();
                stepConstant = &constants[k];
            }
            // The generic compares, and the generic stores with a trailing
            // Jump, decode their second operand as they run.
            const auto formByte = [&](FusedShape shape) -> std::optional<std::uint8_t> {
                const std::uint8_t op = code[operation];
                const bool genericCompare = op == byteOf(Opcode::Lt) || op == byteOf(Opcode::Le) ||
                                            op == byteOf(Opcode::Gt) || op == byteOf(Opcode::Ge);
                const bool genericJumpStore =
                    shape == FusedShape::StoreJump &&
                    (op == byteOf(Opcode::Add) || op == byteOf(Opcode::Sub) || op == byteOf(Opcode::Mul));
                if (!constantKind || genericCompare || (genericJumpStore && *constantKind != Runtime::ValueKind::Int)) {
                    return shape == FusedShape::Push ? pushByte(op) : fusedByte(op, shape);
                }
                return constantFormByte(op, shape, *constantKind);
            };
            if (size - at >= kFusedLength && inside(last)) {
                if (is(last, Opcode::JumpIfFalse) || is(last, Opcode::JumpIfTrue)) {
                    return formByte(FusedShape::Branch);
                }
                if (is(last, Opcode::StoreLocal)) {
                    const std::size_t jump = at + kFusedLength;
                    const bool withJump = size - at >= kFusedJumpLength && inside(jump) && is(jump, Opcode::Jump);
                    // A counter stepped by an Int constant and a jump back to
                    // a fused test of that counter (already fused: it lies
                    // before the step).
                    const std::uint32_t counter = vh::core::LoadU32(code.data() + at + 1);
                    if (withJump && constantKind == Runtime::ValueKind::Int &&
                        vh::core::LoadU32(code.data() + last + 1) == counter) {
                        const std::uint32_t head = vh::core::LoadU32(code.data() + jump + 1);
                        bool constantLimit = false;
                        if (head + kFusedLength <= at && isIntBranchByte(fused[head], constantLimit) &&
                            vh::core::LoadU32(code.data() + head + 1) == counter) {
                            if (const std::optional<std::uint8_t> internal =
                                    loopByte(code[operation], stepConstant->asInt(), code[head + kFusedOperationAt],
                                             code[head + kFusedLastAt], constantLimit)) {
                                return internal;
                            }
                        }
                    }
                    return formByte(withJump ? FusedShape::StoreJump : FusedShape::Store);
                }
            }
            return formByte(FusedShape::Push);
        };
        if (const std::optional<std::uint8_t> internal = sequenceByte()) {
            fused[at] = *internal;
        } else if (size - at >= kFieldPairLength && inside(at + kFieldPairFirstGetAt) &&
                   inside(at + kFieldPairSecondAt) && inside(at + kFieldPairSecondGetAt) &&
                   inside(at + kFieldPairOperationAt) && inside(at + kFieldPairStoreAt) &&
                   is(at + kFieldPairFirstGetAt, Opcode::StructGetField) &&
                   is(at + kFieldPairSecondAt, Opcode::LoadLocal) &&
                   is(at + kFieldPairSecondGetAt, Opcode::StructGetField) &&
                   (is(at + kFieldPairOperationAt, Opcode::Add) || is(at + kFieldPairOperationAt, Opcode::Sub) ||
                    is(at + kFieldPairOperationAt, Opcode::Mul)) &&
                   is(at + kFieldPairStoreAt, Opcode::StoreLocal)) {
            fused[at] = kFieldPairByte;
        } else if (size - at >= kLoadFieldLength && inside(at + kLoadFieldGetAt) &&
                   is(at + kLoadFieldGetAt, Opcode::StructGetField)) {
            fused[at] = kLoadFieldByte;
            if (size - at >= kFieldOperandLength && inside(at + kFieldOperandXAt) &&
                inside(at + kFieldOperandOperationAt) && inside(at + kFieldOperandStoreAt) &&
                (is(at + kFieldOperandXAt, Opcode::LoadLocal) || is(at + kFieldOperandXAt, Opcode::Const)) &&
                (is(at + kFieldOperandOperationAt, Opcode::Add) || is(at + kFieldOperandOperationAt, Opcode::Sub) ||
                 is(at + kFieldOperandOperationAt, Opcode::Mul)) &&
                is(at + kFieldOperandStoreAt, Opcode::StoreLocal)) {
                fused[at] = kFieldOperandByte;
            }
        } else if (const std::optional<std::size_t> end = fieldWriteEnd(at)) {
            fused[at] = kStoreFieldByte;
            fused[*end] = kFieldWriteEndByte;
            if (const std::optional<std::uint8_t> update = fieldUpdate(at, *end)) fused[at] = *update;
        }
    }
    // The stack top with a pushed local or constant, wherever no sequence
    // fused above covers the push: their handlers read their own bytes as
    // the original instructions (a second operand's form among them).
    std::size_t covered = 0;
    for (std::size_t at = 0; at < size; ++at) {
        if ((roles[at] & kRoleStart) == 0) continue;
        if (fused[at] != code[at]) {
            std::size_t end = at + fusedSpan(fused[at]);
            if (fused[at] == kStoreFieldByte || fused[at] == kFieldUpdateByte || fused[at] == kFieldUpdateByFieldByte) {
                // To the Pop after the write's StructSetField.
                if (const std::optional<std::size_t> write = fieldWriteEnd(at)) {
                    end = *write + instructionLength(Opcode::StructSetField) + instructionLength(Opcode::Pop);
                }
            }
            if (end > covered) covered = end;
            continue;
        }
        if (at < covered || !startOnly(at) || size - at < kTopFormLength) continue;
        if (size - at >= kTopElementLength && is(at, Opcode::LoadLocal) && inside(at + kTopElementIndexAt) &&
            inside(at + kTopElementLoadAt) && inside(at + kTopElementOperationAt) &&
            is(at + kTopElementIndexAt, Opcode::LoadLocal) && is(at + kTopElementLoadAt, Opcode::ArrLoad)) {
            const std::uint8_t op = code[at + kTopElementOperationAt];
            if (op == byteOf(Opcode::Add) || op == byteOf(Opcode::Sub) || op == byteOf(Opcode::Mul)) {
                fused[at] = kTopElementByte;
                covered = at + kTopElementLength;
                continue;
            }
        }
        const std::size_t operation = at + kTopFormOperationAt;
        if (!inside(operation)) continue;
        std::uint8_t op = code[operation];
        std::optional<std::uint8_t> internal;
        if (is(at, Opcode::LoadLocal)) {
            if (op != byteOf(Opcode::Div)) internal = topFormByte(op, TopSecond::Local);
        } else if (is(at, Opcode::Const)) {
            // A constant's kind, which the proof's index check keeps in range.
            const std::uint32_t k = vh::core::LoadU32(code.data() + at + 1);
            if (k >= constants.size()) continue;
            const Runtime::Value& constant = constants[k];
            if (constant.kind() == Runtime::ValueKind::Int) {
                if (op == byteOf(Opcode::Add)) op = byteOf(Opcode::AddInt);
                if (op == byteOf(Opcode::Sub)) op = byteOf(Opcode::SubInt);
                if (op == byteOf(Opcode::Mul)) op = byteOf(Opcode::MulInt);
                if (op != byteOf(Opcode::Div) || InterpDetail::isPositivePowerOfTwo(constant.asInt()))
                    internal = topFormByte(op, TopSecond::IntConst);
            } else if (constant.kind() == Runtime::ValueKind::Float) {
                if (op != byteOf(Opcode::Div) || constant.asFloat() != 0.0)
                    internal = topFormByte(op, TopSecond::FloatConst);
            }
        }
        if (internal) fused[at] = *internal;
    }
    return fused;
}

}  // namespace BrackwenScript::Script::VM

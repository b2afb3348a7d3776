#include "script/vm/fused_code.h"

#include <optional>
#include <string_view>

#include "core/byte_reader.h"
#include "script/vm/host_function_ids.h"

namespace BrackwenScript::Script::VM {

namespace {

constexpr bool fusedBytesAreNoOpcodes() {
    for (unsigned byte = kFirstFusedByte; byte <= kLastFusedByte; ++byte) {
        if (findOpcodeInfo(static_cast<std::uint8_t>(byte)) != nullptr) return false;
    }
    return findOpcodeInfo(0) == nullptr;
}
static_assert(fusedBytesAreNoOpcodes(), "internal instruction bytes must not be opcodes of the file format");

constexpr bool fusedBytesAreOrdered() {
    unsigned next = kFirstFusedByte;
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
        return false;
    VH_FUSED_WRITE_LIST(VH_WRITE_ORDER)
#undef VH_WRITE_ORDER
    return next == kLastFusedByte + 1u && kFirstContainerCallByte == kLastSequenceByte + 1u;
}
static_assert(fusedBytesAreOrdered(), "internal bytes run from the first to the last, trailing Jumps last");

constexpr std::uint8_t byteOf(Opcode op) { return static_cast<std::uint8_t>(op); }

// The internal byte of the sequence whose middle instruction is operation
// and whose shape is shape.
std::optional<std::uint8_t> fusedByte(std::uint8_t operation, FusedShape shape) {
#define VH_FUSED_MATCH(name, number, op, form) \
    if (shape == FusedShape::form && operation == byteOf(Opcode::op)) return std::uint8_t{number};
    VH_FUSED_LIST(VH_FUSED_MATCH)
#undef VH_FUSED_MATCH
    return std::nullopt;
}

// The byte of the library container function that a CallHostModuleId with
// these operands calls, if any.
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
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> buildFusedCode(std::span<const std::uint8_t> code, std::span<const std::uint8_t> roles) {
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

    for (std::size_t at = 0; at < size; ++at) {
        if ((roles[at] & kRoleStart) == 0) continue;
        if (code[at] >= kFirstFusedByte && code[at] <= kLastFusedByte) {
            // Such a byte fails as "unknown opcode" in both bodies.
            fused[at] = 0;
            continue;
        }
        if (!startOnly(at)) continue;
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
        if (size - at < kFusedLength) continue;
        const std::size_t second = at + kFusedSecondAt;
        const std::size_t operation = at + kFusedOperationAt;
        const std::size_t last = at + kFusedLastAt;
        if (!inside(second) || !inside(operation) || !inside(last)) continue;
        if (!is(second, Opcode::LoadLocal) && !is(second, Opcode::Const)) continue;
        std::optional<std::uint8_t> internal;
        if (is(last, Opcode::JumpIfFalse) || is(last, Opcode::JumpIfTrue)) {
            internal = fusedByte(code[operation], FusedShape::Branch);
        } else if (is(last, Opcode::StoreLocal)) {
            const std::size_t jump = at + kFusedLength;
            const bool withJump = size - at >= kFusedJumpLength && inside(jump) && is(jump, Opcode::Jump);
            internal = fusedByte(code[operation], withJump ? FusedShape::StoreJump : FusedShape::Store);
        }
        if (internal) fused[at] = *internal;
    }
    return fused;
}

}  // namespace BrackwenScript::Script::VM

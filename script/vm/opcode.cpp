#include "script/vm/opcode.h"

namespace BrackwenScript::Script::VM {

namespace {

constexpr const char* kUnknownOpcodeName = "<unknown>";

// Indexed by the opcode byte. The table's names come from string literals,
// so their data is terminated.
constexpr std::array<const char*, 256> kNameByByte = [] {
    std::array<const char*, 256> names{};
    names.fill(kUnknownOpcodeName);
    for (const OpcodeInfo& info : kOpcodeTable) {
        if (info.inNameTable()) names[static_cast<std::uint8_t>(info.opcode)] = info.name.data();
    }
    return names;
}();

}  // namespace

const char* opcodeName(std::uint8_t opcode) noexcept { return kNameByByte[opcode]; }

}  // namespace BrackwenScript::Script::VM

// The table of rules by opcode byte, gathered from the family files.

#include "script/jit/jit_opcode_rules.h"

#include "script/jit/jit_backend_asmjit.h"

namespace BrackwenScript::Script::VM {

// Decodes single instructions for the JIT's passes and finds an opcode's rule by direct index into
// a table gathered once from the five families.
JitInstruction decodeJitInstruction(const std::uint8_t* code, std::uint64_t pos) noexcept {
    JitInstruction in;
    in.pos = pos;
    in.op = static_cast<Opcode>(code[pos]);
    const std::uint32_t length = jitInstructionLength(code[pos]);
    // A length of 0 leaves the operands zero and next equal to pos, so stepping by next would not
    // advance.
    if (length != 0) in.operands = readOperands(code + pos);
    in.next = pos + length;
    return in;
}

const JitOpcodeRule* findJitOpcodeRule(std::uint8_t opcode) noexcept {
    static const std::array<const JitOpcodeRule*, 256> kRules = [] {
        std::array<const JitOpcodeRule*, 256> rules{};
        for (const std::span<const JitOpcodeRule> family :
             {jitValueRules(), jitArithmeticRules(), jitJumpRules(), jitCallRules(), jitContainerRules()}) {
            // The table keeps addresses, so each family's rules must outlive it; bytes without a
            // rule stay null.
            for (const JitOpcodeRule& rule : family) rules[static_cast<std::uint8_t>(rule.opcode)] = &rule;
        }
        return rules;
    }();
    return kRules[opcode];
}

}  // namespace BrackwenScript::Script::VM

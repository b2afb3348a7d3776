#include "script/vm/element_reads.h"

#include <string>

#include "core/byte_reader.h"
#include "script/vm/fused_code.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/opcode.h"
#include "script/vm/string_calls.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using namespace InterpDetail;

namespace {

// The fused container calls that take a text key lent: the key is their
// last argument, pushed right before the call.
bool takesLentKey(std::uint8_t byte) noexcept {
    return byte == fusedByte(FusedForm::DictGet) || byte == fusedByte(FusedForm::DictContains) ||
           byte == fusedByte(FusedForm::SetContains) || byte == fusedByte(FusedForm::SetInsert);
}

// Whether the instruction at `at` is str.len of one argument and the
// machine's slot holds the library's own function (the bit of LenOfLocal,
// the fused form of the same call).
bool isLibraryLen(const std::uint8_t* at, std::uint32_t libraryCalls) noexcept {
    using namespace StringCallDetail;
    return *at == static_cast<std::uint8_t>(Opcode::CallHostModuleId) &&
           ((libraryCalls >> kLibraryBit[fusedByte(FusedForm::LenOfLocal)]) & 1u) != 0 &&
           vh::core::LoadU32(at + 1) == kLen->moduleId && vh::core::LoadU32(at + 5) == kLen->fnId &&
           vh::core::LoadU32(at + 9) == 1;
}

}  // namespace

ElementReadStep pushOwnedElement(const Value& element, Value* top, const std::uint8_t* next,
                                 std::uint32_t libraryCalls) noexcept {
    if (kindOf(element) == kStringKind) {
        if (takesLentKey(*next)) {
            setBorrowed(*top, &element);
            return {next, top + 1};
        }
        if (const std::string* text = objectOf<std::string>(element);
            text != nullptr && isLibraryLen(next, libraryCalls)) {
            setInt(*top, static_cast<std::int64_t>(text->size()));
            return {next + instructionLength(Opcode::CallHostModuleId), top + 1};
        }
    }
    copyInto(*top, element);
    return {next, top + 1};
}

}  // namespace BrackwenScript::Script::VM

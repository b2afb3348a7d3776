#include "script/vm/element_reads.h"

#include <string>

#include "core/byte_reader.h"
#include "script/vm/bytecode_program.h"
#include "script/vm/fused_code.h"
#include "script/vm/heap_objects.h"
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

// The field a StructGetField (or a LentCallee, read alike) at `at` reads of
// the record element, where
// the instruction's remembered slot holds it (op_StructGetField's own
// test); null otherwise, for the instruction to run as itself: a miss
// there finds the field and remembers its slot, or fails as it would.
const Runtime::StructField* cachedFieldRead(const Value& element, const std::uint8_t* at,
                                            const BytecodeProgram& program) noexcept {
    if ((*at | kLentCalleeBit) != fusedByte(FusedForm::LentCallee)) return nullptr;
    const std::uint32_t k = vh::core::LoadU32(at + 1);
    if (k >= program.constants.size() || kindOf(program.constants[k]) != kStringKind) return nullptr;
    Runtime::StructObject* object = structOf(element);
    if (object == nullptr) return nullptr;
    // The site is the instruction's end, as the run loop's caches key it.
    const std::size_t site =
        static_cast<std::size_t>(at - program.proof.runCode.data()) + instructionLength(Opcode::StructGetField);
    return program.fieldSites.cached(object->fields, k, site);
}

}  // namespace

ElementReadStep pushOwnedElement(const Value& element, Value* top, const std::uint8_t* next, std::uint32_t libraryCalls,
                                 const BytecodeProgram& program) noexcept {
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
    } else if (kindOf(element) == kStructKind) {
        // `records[i].name`: the field copied out of the record the array
        // keeps, the record itself never pushed.
        if (const Runtime::StructField* field = cachedFieldRead(element, next, program)) {
            copyInto(*top, field->second);
            return {next + instructionLength(Opcode::StructGetField), top + 1};
        }
    }
    copyInto(*top, element);
    return {next, top + 1};
}

}  // namespace BrackwenScript::Script::VM

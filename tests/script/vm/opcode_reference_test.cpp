// The opcode reference in script/vm/OPCODES.md is printed from the opcode
// list and the fused forms' table; this test fails when they differ, so the
// reference cannot drift.
// VH_WRITE_OPCODE_REFERENCE=1 rewrites the file instead of failing.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "script/vm/fused_code.h"
#include "script/vm/opcode.h"

namespace {

using BrackwenScript::Script::VM::FusedGuard;
using BrackwenScript::Script::VM::GuardKind;
using BrackwenScript::Script::VM::kFusedForms;
using BrackwenScript::Script::VM::kFusedFormTexts;
using BrackwenScript::Script::VM::kOpcodeTable;
using BrackwenScript::Script::VM::OpcodeInfo;
using BrackwenScript::Script::VM::OpcodeTier;
using BrackwenScript::Script::VM::OperandKind;
using BrackwenScript::Script::VM::readOperands;

// The letters must match the legend that renderReference prints above the table. There is no
// default case, so a compiler that checks enum switches can point out a new operand kind; the
// final "?" covers a value that is no enumerator.
const char* operandLetter(OperandKind kind) {
    switch (kind) {
        case OperandKind::Constant:
            return "K";
        case OperandKind::Local:
            return "L";
        case OperandKind::Global:
            return "G";
        case OperandKind::Target:
            return "T";
        case OperandKind::Function:
            return "F";
        case OperandKind::ArgCount:
            return "n";
        case OperandKind::ModuleId:
            return "M";
        case OperandKind::FunctionId:
            return "H";
    }
    return "?";
}

// The wording answers the JIT column's question whether compiled code runs the instruction. Interp
// and Unnamed both mean no; Unnamed adds that traces show the instruction without its name.
const char* tierText(OpcodeTier tier) {
    switch (tier) {
        case OpcodeTier::Jit:
            return "yes";
        case OpcodeTier::Interp:
            return "no";
        case OpcodeTier::Unnamed:
            return "no (unnamed)";
    }
    return "?";
}

// A bar inside a cell would end it.
std::string cellText(std::string_view text) {
    std::string cell(text);
    // The search resumes two past the match because the bar now sits one place further on, behind
    // its backslash. In "a|b" the bar at 1 becomes "\|" at 1 and 2, and the search goes on at 3;
    // resuming at 2 would find the same bar again and never end.
    for (std::size_t at = cell.find('|'); at != std::string::npos; at = cell.find('|', at + 2))
        cell.replace(at, 1, "\\|");
    return cell;
}

// Text for the Guard column. Most kinds map to a fixed phrase; Host and LoopHead also read other
// fields of the guard, so those fields must be set for these two kinds. None gives an empty cell.
std::string guardText(const FusedGuard& guard) {
    switch (guard.kind) {
        case GuardKind::None:
            return "";
        case GuardKind::Outside:
            return "outside any earlier form";
        case GuardKind::CalleeTakesAll:
            return "the callee takes exactly these";
        case GuardKind::Host:
            // With module core, function arrayPush and argCount 2 this reads `core.arrayPush` with
            // 2. The explicit std::string conversions give operator+ a string on each side of the
            // chain.
            return "`" + std::string(guard.module) + "." + std::string(guard.function) + "` with " +
                   std::to_string(guard.argCount);
        case GuardKind::LoopHead:
            // Here function holds the name printed before JumpIfFalse, and an empty one stands for
            // any Int compare. With LtInt and a Const limit the cell ends in "`LtInt`,
            // JumpIfFalse, an Int constant"; any limit other than Const reads as a local.
            return std::string("back to a fused head: ") +
                   (guard.function.empty() ? "any Int compare" : "`" + std::string(guard.function) + "`, JumpIfFalse") +
                   (guard.limit == BrackwenScript::Script::VM::LimitForm::Const ? ", an Int constant" : ", a local");
        case GuardKind::FieldWrite:
            return "a field write";
        case GuardKind::EndOfFieldWrite:
            return "placed by a field write";
        case GuardKind::Borrow:
            return "lent to the instruction after the run";
        case GuardKind::DictUpdate:
            return "an entry update's End row follows, after a plain run or none";
        case GuardKind::DictUpdateEnd:
            return "placed by an entry update";
        case GuardKind::KeyLend:
            return "a dictionary get or contains, or a set contains";
        case GuardKind::KeyRead:
            return "a text constant; a dictionary get or contains, or a set contains";
        case GuardKind::ElementKey:
            return "a dictionary get or contains, or a set contains or insert";
        case GuardKind::LentCallee:
            return "plain pushes, then a CallValue of as many";
    }
    return "?";
}

// Builds the whole file in memory, so the test can compare it or write it as one string. The fixed
// prose is compared too: a changed word here makes the file on disk differ until it is rewritten.
// Rows keep the order of the tables they come from.
std::string renderReference() {
    std::ostringstream out;
    out << "# Opcodes\n\n"
           "Printed from `VH_OPCODE_LIST` in `opcode.h` by `tests/script/vm/opcode_reference_test.cpp`, which fails\n"
           "when this file differs; `VH_WRITE_OPCODE_REFERENCE=1` makes it rewrite the file.\n\n"
           "Operands are unsigned 32-bit little-endian numbers after the opcode byte: K constant index, L local\n"
           "slot, G global index, T absolute code offset, F function index, n argument count, M dense host module\n"
           "id, H dense host function id. The stack effect reads `before -- after`, deepest value first. JIT: whether\n"
           "compiled code runs the instruction; a function that uses one marked no stays interpreted. Unnamed\n"
           "instructions print as `<unknown>` in traces and diagnostics.\n\n"
           "| No. | Opcode | Operands | Stack | JIT | Meaning |\n"
           "|---:|---|---|---|---|---|\n";
    for (const OpcodeInfo& info : kOpcodeTable) {
        std::string operands;
        // Only the first operandCount entries are printed, with one space between them. A host
        // call by name gives "K K n", and an instruction without operands leaves the cell empty.
        for (std::size_t i = 0; i < info.operandCount; ++i) {
            if (i > 0) operands += ' ';
            operands += operandLetter(info.operands[i]);
        }
        // The cast prints the opcode as its number. Only the stack effect goes through cellText;
        // name and meaning are written as they stand, so they must hold no bar.
        out << "| " << static_cast<unsigned>(info.opcode) << " | `" << info.name << "` | " << operands << " | `"
            << cellText(info.stackEffect) << "` | " << tierText(info.tier) << " | " << info.meaning << " |\n";
    }
    out << "\n## Fused forms\n\n"
           "Printed from `VH_FUSED_FORM_LIST` in `fused_code.h`, which describes the shapes and guards. The plain\n"
           "run loop runs a proven program from a copy of its code in which each of these sequences starts with\n"
           "the form's internal byte (never valid in a program file) and runs in one dispatch, or as its\n"
           "instructions when its values are not those its fast path takes. At every reached instruction the\n"
           "rows are tried in this order and the first whose shape and guard hold is taken. Length 0: it varies.\n\n"
           "| Byte | Form | Length | Shape | Guard |\n"
           "|---:|---|---:|---|---|\n";
    // One index walks both arrays, so kFusedFormTexts must list its entries in the same order as
    // kFusedForms and be at least as long. A swapped pair would print one form's name beside
    // another's byte and guard.
    for (std::size_t i = 0; i < kFusedForms.size(); ++i) {
        const auto& form = kFusedForms[i];
        // Eight chars are ample for "0x", two hex digits and the terminating null. The 02 in the
        // format keeps small bytes at two digits, as in 0x0A.
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", form.byte);
        // The cast makes the length print as a number; an integer of char size would be streamed
        // as a character.
        out << "| " << byte << " | `" << kFusedFormTexts[i].name << "` | " << static_cast<unsigned>(form.shape.length)
            << " | `" << cellText(kFusedFormTexts[i].shapeText) << "` | " << guardText(form.guard) << " |\n";
    }
    return out.str();
}

// The rewrite, when asked for, comes before the read, so the same run then compares the file it
// has just written.
TEST(OpcodeReferenceTest, FileMatchesTheOpcodeList) {
    const std::filesystem::path path = std::filesystem::path(VH_SOURCE_DIR) / "script/vm/OPCODES.md";
    const std::string expected = renderReference();
    const char* write = std::getenv("VH_WRITE_OPCODE_REFERENCE");
    // Only the exact value "1" rewrites; an unset variable, "0" or "true" leaves the file alone.
    // The null test must come first, because strcmp may not be given a null pointer.
    if (write != nullptr && std::strcmp(write, "1") == 0) {
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file before it is opened for reading below. Binary mode here and there keeps
        // each newline a single byte on every platform.
        std::ofstream(path, std::ios::binary) << expected;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing; run with VH_WRITE_OPCODE_REFERENCE=1";
    // The stream buffer iterators copy every byte, white space included. The braces matter: with
    // parentheses this line could be parsed as the declaration of a function.
    const std::string actual{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(actual, expected) << path << " is out of date; run with VH_WRITE_OPCODE_REFERENCE=1";
}

// readOperands is given the bytes alone, so the number of operands has to come from the table row
// of the opcode in the first byte. The cases cover rows with zero, one, two and three operands.
TEST(OpcodeReferenceTest, ReadOperandsTakesOnlyTheRowsOperands) {
    using BrackwenScript::Script::VM::Opcode;
    struct Case {
        Opcode op;
        std::array<std::uint32_t, 3> expected;
    };
    // Twelve operand bytes follow every opcode here; only as many operands as
    // the row lists may be read, the rest stay 0.
    const Case cases[] = {
        {Opcode::Add, {0, 0, 0}},
        {Opcode::Jump, {0x04030201u, 0, 0}},
        {Opcode::CallStructMethod, {0x04030201u, 0x08070605u, 0}},
        {Opcode::CallHostModuleId, {0x04030201u, 0x08070605u, 0x0C0B0A09u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        // The twelve values all differ, so a wrong offset or byte order shows in the result. Bytes
        // 1 to 4 make 0x04030201, the low byte first, and the second operand, bytes 5 to 8, makes
        // 0x08070605.
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(c.op), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        EXPECT_EQ(readOperands(bytes), c.expected);
    }
}

}  // namespace

/*
 * Checks the opcode table, the name lookup and the operand reader against values written out by
 * hand, and then the assembler that other tests build their programs with. The first two tests
 * walk all 256 byte values, so gaps in the numbering are covered as well as instructions.
 * Everything rests on one encoding: an opcode byte followed by four little-endian bytes per
 * operand, which makes an instruction 1 + 4n bytes long. The offsets expected of the assembler are
 * added up from those lengths. Each assembler test works on builders of its own, so the tests
 * share no changing state and can run in any order.
 */
#include "script/vm/opcode.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/byte_reader.h"
#include "tools/bytecode_assembler.h"

namespace {

using BrackwenScript::Script::VM::findOpcodeInfo;
using BrackwenScript::Script::VM::instructionLength;
using BrackwenScript::Script::VM::Opcode;
using BrackwenScript::Script::VM::opcodeInfo;
using BrackwenScript::Script::VM::opcodeName;
using BrackwenScript::Script::VM::OperandKind;
using VantaHollow::Testing::ProgramBuilder;

// The numbering as the compiler emits it, written out independently of the
// engine's table. Empty means "<unknown>" in the name table.
constexpr std::array<std::string_view, 103> kExpectedNames = {
    "",
    "Const",
    "Add",
    "Sub",
    "Mul",
    "Div",
    "Return",
    "LoadLocal",
    "StoreLocal",
    "Pop",
    "Eq",
    "Jump",
    "JumpIfFalse",
    "Lt",
    "Neq",
    "Le",
    "Gt",
    "Ge",
    "Call",
    "JumpIfTrue",
    "Not",
    "BitAnd",
    "BitOr",
    "BitXor",
    "BitNot",
    "Shl",
    "Shr",
    "Unwrap",
    "NewStruct",
    "StructGetField",
    "StructSetField",
    "LoadGlobal",
    "StoreGlobal",
    "ToInt",
    "ToFloat",
    "ToBool",
    "ToString",
    "TryToInt",
    "TryToFloat",
    "TryToBool",
    "TryToString",
    "",
    "",
    "",
    "",
    "",  // 41 to 45: handler instructions, absent from the name table
    "CallHostModule",
    "",  // 47 is no instruction
    "AddInt",
    "SubInt",
    "MulInt",
    "LtInt",
    "LeInt",
    "JumpIfNil",
    "GtInt",
    "GeInt",
    "EqInt",
    "NeqInt",
    "ArrLoad",
    "ArrStore",
    "",
    "",
    "",
    "",
    "",
    "",  // 60 to 65
    "RefLocal",
    "RefGlobal",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",  // 68 to 84
    "Dup",
    "Mod",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",  // 87 to 98
    "CallHostModuleId",
    "CallStructMethod",
    "MakeFunction",
    "CallValue",
};

// Bytes from 103 up lie past the expected list and must give "<unknown>", just like the empty
// entries inside it: byte 47 and byte 200 are treated alike.
TEST(OpcodeNameTest, NamesEveryByteValue) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("opcode byte " + std::to_string(byte));
        const char* name = opcodeName(static_cast<std::uint8_t>(byte));
        // A fatal check, since building a string_view from a null pointer below would be
        // undefined.
        ASSERT_NE(name, nullptr);
        const std::string_view expected =
            byte < static_cast<int>(kExpectedNames.size()) ? kExpectedNames[static_cast<std::size_t>(byte)] : "";
        EXPECT_EQ(std::string_view(name), expected.empty() ? "<unknown>" : expected);
    }
}

// findOpcodeInfo answers null for a byte that is no instruction, which lets this test ask about
// every byte; opcodeInfo takes an Opcode and is used here for one that exists.
TEST(OpcodeTableTest, HoldsExactlyTheInstructionNumbers) {
    // The handler instructions are real instructions even though the name
    // table does not list them.
    auto isInstruction = [](int n) {
        // The ranges add up to 66 instructions: 46 from 1 to 46, 12 from 48 to 59, the four single
        // numbers, and 4 from 99 to 102. Byte 0 and byte 47 fall outside. A new instruction needs
        // its number added here.
        return (n >= 1 && n <= 46) || (n >= 48 && n <= 59) || n == 66 || n == 67 || n == 85 || n == 86 ||
               (n >= 99 && n <= 102);
    };
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("opcode byte " + std::to_string(byte));
        EXPECT_EQ(findOpcodeInfo(static_cast<std::uint8_t>(byte)) != nullptr, isInstruction(byte));
    }
    // The table row carries a name even for a handler instruction, for which opcodeName gives
    // "<unknown>".
    EXPECT_EQ(opcodeInfo(Opcode::PushFlaggedHandler).name, "PushFlaggedHandler");
}

// Each case states the operand kinds of one instruction in order. The count at the end closes the
// gap the cases leave: an instruction with operands that has no case here makes the test fail.
TEST(OpcodeTableTest, OperandsFollowTheEncoding) {
    using enum OperandKind;
    struct Case {
        std::string_view name;
        Opcode op;
        std::vector<OperandKind> operands;
    };
    const Case cases[] = {
        {"constant load names a constant", Opcode::Const, {Constant}},
        {"local access names a slot", Opcode::LoadLocal, {Local}},
        {"local store names a slot", Opcode::StoreLocal, {Local}},
        {"local reference names a slot", Opcode::RefLocal, {Local}},
        {"global access names a global", Opcode::LoadGlobal, {Global}},
        {"global store names a global", Opcode::StoreGlobal, {Global}},
        {"global reference names a global", Opcode::RefGlobal, {Global}},
        {"jump takes a target", Opcode::Jump, {Target}},
        {"conditional jump takes a target", Opcode::JumpIfFalse, {Target}},
        {"jump on true takes a target", Opcode::JumpIfTrue, {Target}},
        {"jump on nil takes a target", Opcode::JumpIfNil, {Target}},
        {"handler takes a target", Opcode::PushHandler, {Target}},
        {"flagged handler takes a target", Opcode::PushFlaggedHandler, {Target}},
        {"call names a function", Opcode::Call, {Function}},
        {"function value names a function", Opcode::MakeFunction, {Function}},
        {"struct creation names its type", Opcode::NewStruct, {Constant}},
        {"field read names the field", Opcode::StructGetField, {Constant}},
        {"field write names the field", Opcode::StructSetField, {Constant}},
        {"host call by name: module, function, count", Opcode::CallHostModule, {Constant, Constant, ArgCount}},
        {"host call by id: module, function, count", Opcode::CallHostModuleId, {ModuleId, FunctionId, ArgCount}},
        {"method call: name and count", Opcode::CallStructMethod, {Constant, ArgCount}},
        {"value call: count", Opcode::CallValue, {ArgCount}},
    };
    std::size_t withOperands = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& info = opcodeInfo(c.op);
        // Fatal, because the loop below indexes info.operands by the expected count and the two
        // must agree first.
        ASSERT_EQ(info.operandCount, c.operands.size());
        for (std::size_t i = 0; i < c.operands.size(); ++i) EXPECT_EQ(info.operands[i], c.operands[i]);
        // The length is derived from the operand count: 5 bytes for a jump, 9 for a method call,
        // 13 for a host call.
        EXPECT_EQ(instructionLength(c.op), 1 + 4 * c.operands.size());
    }
    // Each comparison adds 0 or 1. There are 22 cases, so a 23rd table row with operands breaks
    // the equality. This holds only while no opcode appears in two cases, since a double would
    // hide a missing one.
    for (const auto& info : BrackwenScript::Script::VM::kOpcodeTable) withOperands += info.operandCount > 0;
    EXPECT_EQ(withOperands, std::size(cases)) << "every other instruction is a single byte";
}

// readU32Operand takes ip by reference and moves it past the operand when the read succeeds. When
// fewer than four bytes are left it throws a VMError that carries the ip where the operand should
// have started.
TEST(OperandReadTest, ReadsFourBytesOrFailsAtTheOperand) {
    using BrackwenScript::Script::VM::readU32Operand;
    using BrackwenScript::Script::VM::VMError;
    // Seven bytes: an opcode, one operand and two more. Reading at 1 gives 0x12345678; reading at
    // 3 takes 34 12 AA BB, which is 0xBBAA1234 and uses the last byte.
    const std::vector<std::uint8_t> code = {11, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
    struct Case {
        std::string_view name;
        std::uint64_t ip;
        std::optional<std::uint32_t> value;  // absent: the read fails
    };
    // The last case puts ip past the end, where a bounds test that subtracts ip from the size
    // would wrap: 7 - 9 in unsigned arithmetic is a huge number, not a negative one.
    const Case cases[] = {
        {"operand right after the opcode", 1, 0x12345678u},
        {"operand ending exactly at the end of code", 3, 0xBBAA1234u},
        {"three bytes left", 4, std::nullopt},
        {"ip at the end of code", 7, std::nullopt},
        {"ip beyond the end of code", 9, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t ip = c.ip;
        if (c.value) {
            EXPECT_EQ(readU32Operand(code, ip), *c.value);
            EXPECT_EQ(ip, c.ip + 4);
            continue;
        }
        // A try block instead of EXPECT_THROW, because the message and ip of the caught error are
        // checked too.
        try {
            (void)readU32Operand(code, ip);
            // Reached only when the read returned. Without it a read that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << "no VMError";
        } catch (const VMError& e) {
            EXPECT_EQ(e.message, "unexpected EOF reading u32");
            EXPECT_EQ(e.ip, c.ip);
        }
    }
}

TEST(AssemblerTest, EncodesOperandsLittleEndianAfterTheOpcode) {
    ProgramBuilder b;
    // The three operands show different things: the first the byte order, the 7 that a small
    // number still takes four bytes, and the last that the full 32-bit range fits. With the Return
    // byte that makes 1 + 12 + 1 = 14 bytes.
    b.function("main", 0, 0).emit(Opcode::CallHostModuleId, {0x04030201u, 7, 0xFFFFFFFFu}).emit(Opcode::Return);
    const auto code = b.assemble().code;
    const std::vector<std::uint8_t> expected = {99, 0x01, 0x02, 0x03, 0x04, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 6};
    EXPECT_EQ(code, expected);
}

TEST(AssemblerTest, ResolvesLabelsToAbsoluteOffsetsAndCalleesByName) {
    ProgramBuilder b;
    b.function("first", 0, 0).pushInt(1).ret();  // 6 bytes
    // Offsets in this function: the call at 6, top and its jumpIfFalse at 11, the jump at 16, end
    // and its ret at 21. Third therefore starts at 22. Both the callee and the label end are used
    // before they are defined.
    b.function("second", 0, 0)
        .call("third")  // declared later
        .label("top")
        .jumpIfFalse("end")
        .jump("top")
        .label("end")
        .ret();
    b.function("third", 0, 0).ret();
    const auto image = b.assemble();

    // Fatal, since the lines below index the function list.
    ASSERT_EQ(image.functions.size(), 3u);
    EXPECT_EQ(image.functions[1].entry, 6u);
    EXPECT_EQ(b.entryOf("third"), image.functions[2].entry);
    EXPECT_EQ(b.addressOf("second", "top"), 11u);
    EXPECT_EQ(b.addressOf("second", "end"), 21u);

    // Reads the four operand bytes at a code offset. An operand starts one byte after its opcode,
    // hence 7, 12 and 17 for the instructions at 6, 11 and 16.
    auto operandAt = [&](std::size_t at) { return vh::core::LoadU32(image.code.data() + at); };
    EXPECT_EQ(operandAt(7), 2u) << "call operand is the callee's index";
    EXPECT_EQ(operandAt(12), 21u) << "forward jump lands on the absolute offset of its label";
    EXPECT_EQ(operandAt(17), 11u) << "backward jump likewise";
}

// Equal constants share one entry, while the Int 5 and the String "5" stay apart. The host call by
// name puts "core" and "print" among the constants, so the later pushString("core") adds nothing.
TEST(AssemblerTest, InternsConstantsAndGlobals) {
    ProgramBuilder b;
    b.function("main", 0, 0)
        .pushInt(5)
        .pushString("5")
        .pushInt(5)
        .pushFloat(0.0)
        .pushFloat(-0.0)
        .pushEnum("Color", "Red")
        .pushEnum("Color", "Red")
        .callHost("core", "print", 1)
        .pushString("core")
        .storeGlobal("score")
        .loadGlobal("score")
        .loadGlobal("lives");
    const auto image = b.assemble();
    // The two zeros count separately although 0.0 == -0.0 is true, so a lookup by plain equality
    // would merge them and leave six entries.
    EXPECT_EQ(image.constants.size(), 7u) << "5, \"5\", 0.0, -0.0, Color.Red, \"core\", \"print\"";
    // Global names have a table of their own, in order of first use. Storing and then loading
    // score makes one entry.
    EXPECT_EQ(image.globalNames, (std::vector<std::string>{"score", "lives"}));
}

// Mistakes surface at two moments. A wrong operand count, a byte that is no opcode and a repeated
// label must throw from the builder call itself, as those cases never assemble. Names that could
// still be defined later are judged in assemble.
TEST(AssemblerTest, RejectsMistakesInTheTestProgram) {
    struct Case {
        std::string_view name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*write)(ProgramBuilder&);
    };
    const Case cases[] = {
        {"operand count differs from the table",
         [](ProgramBuilder& b) { b.function("f", 0, 0).emit(Opcode::Jump, {}); }},
        {"byte that is no opcode", [](ProgramBuilder& b) { b.function("f", 0, 0).emit(Opcode{47}); }},
        {"jump to a missing label",
         [](ProgramBuilder& b) {
             // The jump alone cannot fail, since its label may still follow; assemble is the point
             // at which the label has to exist.
             b.function("f", 0, 0).jump("nowhere");
             (void)b.assemble();
         }},
        {"label in another function",
         [](ProgramBuilder& b) {
             // Labels belong to the function they are placed in, so f having the label does not
             // help the jump in g.
             b.function("f", 0, 0).label("here");
             b.function("g", 0, 0).jump("here");
             (void)b.assemble();
         }},
        {"call to an undeclared function",
         [](ProgramBuilder& b) {
             b.function("f", 0, 0).call("g");
             (void)b.assemble();
         }},
        {"label defined twice", [](ProgramBuilder& b) { b.function("f", 0, 0).label("a").ret().label("a"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder per case, so that nothing left by a rejected program reaches the next
        // one.
        ProgramBuilder b;
        EXPECT_THROW(c.write(b), std::invalid_argument);
    }
}

}  // namespace

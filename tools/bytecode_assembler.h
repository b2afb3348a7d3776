#pragma once

// Test tooling: an assembler for the instruction set, on top of the image
// writer. Functions are declared by name, arity and local count and filled
// one instruction per call; constants and global names are interned; jump and
// handler targets are labels, resolved to absolute code offsets; calls name
// their callee, which may be declared later.
//
//   ProgramBuilder b;
//   b.function("main", 0, 1)
//       .pushInt(3).storeLocal(0)
//       .label("loop")
//       .loadLocal(0).pushInt(0).gt().jumpIfFalse("end")
//       .loadLocal(0).pushInt(1).sub().storeLocal(0).jump("loop")
//       .label("end")
//       .loadLocal(0).ret();
//   BytecodeProgram program = b.load();
//
// Functions are laid out in declaration order. Errors in the test program
// itself (an unknown label or callee, an operand count that does not match
// the opcode) raise std::invalid_argument when it is assembled.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "script/vm/opcode.h"
#include "tools/bytecode_writer.h"

namespace VantaHollow::Testing {

class ProgramBuilder;

class FunctionBuilder {
public:
    using Opcode = BrackwenScript::Script::VM::Opcode;

    FunctionBuilder(ProgramBuilder& program, std::string name, std::uint16_t arity, std::uint16_t localCount);

    const std::string& name() const { return name_; }
    // Bytes emitted so far: the offset of the next instruction from the entry.
    std::uint32_t size() const { return static_cast<std::uint32_t>(code_.size()); }

    // Any instruction with its operands as numbers; the count must match the
    // opcode table. The way to write out-of-range indexes and raw targets.
    FunctionBuilder& emit(Opcode op, std::initializer_list<std::uint32_t> operands = {});
    // Bytes as they stand, for code that is no valid instruction stream.
    FunctionBuilder& raw(std::initializer_list<std::uint8_t> bytes);

    // Marks the next instruction; labels are local to the function.
    FunctionBuilder& label(std::string name);
    // A debug entry for the source position of the next instruction.
    FunctionBuilder& at(std::string fileName, std::uint32_t line, std::uint32_t column = 0, std::uint32_t offset = 0);
    // Sets this function's entry of the signature table.
    FunctionBuilder& signature(std::string returnType,
                               std::vector<BrackwenScript::Script::BytecodeParamInfo> params = {});

    // Constants (Const with an interned constant).
    FunctionBuilder& pushNil();
    FunctionBuilder& pushBool(bool value);
    FunctionBuilder& pushInt(std::int64_t value);
    FunctionBuilder& pushFloat(double value);
    FunctionBuilder& pushString(std::string value);
    FunctionBuilder& pushEnum(std::string typeName, std::string caseName);

    // Locals and globals; globals by name are interned into the global names.
    FunctionBuilder& loadLocal(std::uint32_t slot) { return emit(Opcode::LoadLocal, {slot}); }
    FunctionBuilder& storeLocal(std::uint32_t slot) { return emit(Opcode::StoreLocal, {slot}); }
    FunctionBuilder& refLocal(std::uint32_t slot) { return emit(Opcode::RefLocal, {slot}); }
    FunctionBuilder& loadGlobal(std::string_view name);
    FunctionBuilder& storeGlobal(std::string_view name);
    FunctionBuilder& refGlobal(std::string_view name);

    // Stack.
    FunctionBuilder& pop() { return emit(Opcode::Pop); }
    FunctionBuilder& dup() { return emit(Opcode::Dup); }

    // Arithmetic, comparison and logic.
    FunctionBuilder& add() { return emit(Opcode::Add); }
    FunctionBuilder& sub() { return emit(Opcode::Sub); }
    FunctionBuilder& mul() { return emit(Opcode::Mul); }
    FunctionBuilder& div() { return emit(Opcode::Div); }
    FunctionBuilder& mod() { return emit(Opcode::Mod); }
    FunctionBuilder& addInt() { return emit(Opcode::AddInt); }
    FunctionBuilder& subInt() { return emit(Opcode::SubInt); }
    FunctionBuilder& mulInt() { return emit(Opcode::MulInt); }
    FunctionBuilder& eq() { return emit(Opcode::Eq); }
    FunctionBuilder& neq() { return emit(Opcode::Neq); }
    FunctionBuilder& lt() { return emit(Opcode::Lt); }
    FunctionBuilder& le() { return emit(Opcode::Le); }
    FunctionBuilder& gt() { return emit(Opcode::Gt); }
    FunctionBuilder& ge() { return emit(Opcode::Ge); }
    FunctionBuilder& eqInt() { return emit(Opcode::EqInt); }
    FunctionBuilder& neqInt() { return emit(Opcode::NeqInt); }
    FunctionBuilder& ltInt() { return emit(Opcode::LtInt); }
    FunctionBuilder& leInt() { return emit(Opcode::LeInt); }
    FunctionBuilder& gtInt() { return emit(Opcode::GtInt); }
    FunctionBuilder& geInt() { return emit(Opcode::GeInt); }
    FunctionBuilder& logicalNot() { return emit(Opcode::Not); }
    FunctionBuilder& bitAnd() { return emit(Opcode::BitAnd); }
    FunctionBuilder& bitOr() { return emit(Opcode::BitOr); }
    FunctionBuilder& bitXor() { return emit(Opcode::BitXor); }
    FunctionBuilder& bitNot() { return emit(Opcode::BitNot); }
    FunctionBuilder& shl() { return emit(Opcode::Shl); }
    FunctionBuilder& shr() { return emit(Opcode::Shr); }

    // Conversions.
    FunctionBuilder& unwrap() { return emit(Opcode::Unwrap); }
    FunctionBuilder& toInt() { return emit(Opcode::ToInt); }
    FunctionBuilder& toFloat() { return emit(Opcode::ToFloat); }
    FunctionBuilder& toBool() { return emit(Opcode::ToBool); }
    FunctionBuilder& toString() { return emit(Opcode::ToString); }
    FunctionBuilder& tryToInt() { return emit(Opcode::TryToInt); }
    FunctionBuilder& tryToFloat() { return emit(Opcode::TryToFloat); }
    FunctionBuilder& tryToBool() { return emit(Opcode::TryToBool); }
    FunctionBuilder& tryToString() { return emit(Opcode::TryToString); }

    // Control flow to labels of this function.
    FunctionBuilder& jump(std::string label) { return emitTarget(Opcode::Jump, std::move(label)); }
    FunctionBuilder& jumpIfFalse(std::string label) { return emitTarget(Opcode::JumpIfFalse, std::move(label)); }
    FunctionBuilder& jumpIfTrue(std::string label) { return emitTarget(Opcode::JumpIfTrue, std::move(label)); }
    FunctionBuilder& jumpIfNil(std::string label) { return emitTarget(Opcode::JumpIfNil, std::move(label)); }
    FunctionBuilder& pushHandler(std::string label) { return emitTarget(Opcode::PushHandler, std::move(label)); }
    FunctionBuilder& pushFlaggedHandler(std::string label) {
        return emitTarget(Opcode::PushFlaggedHandler, std::move(label));
    }
    FunctionBuilder& popHandler() { return emit(Opcode::PopHandler); }
    FunctionBuilder& throwValue() { return emit(Opcode::Throw); }
    FunctionBuilder& tryFail() { return emit(Opcode::TryFail); }
    FunctionBuilder& ret() { return emit(Opcode::Return); }

    // Calls; script functions by name, resolved when the program is assembled.
    FunctionBuilder& call(std::string function) { return emitFunction(Opcode::Call, std::move(function)); }
    FunctionBuilder& makeFunction(std::string function) {
        return emitFunction(Opcode::MakeFunction, std::move(function));
    }
    FunctionBuilder& callValue(std::uint32_t argCount) { return emit(Opcode::CallValue, {argCount}); }
    FunctionBuilder& callHost(std::string_view module, std::string_view function, std::uint32_t argCount);
    FunctionBuilder& callHostId(std::uint32_t moduleId, std::uint32_t functionId, std::uint32_t argCount) {
        return emit(Opcode::CallHostModuleId, {moduleId, functionId, argCount});
    }
    FunctionBuilder& callMethod(std::string_view method, std::uint32_t argCount);

    // Structs and arrays.
    FunctionBuilder& newStruct(std::string_view typeName);
    FunctionBuilder& getField(std::string_view field);
    FunctionBuilder& setField(std::string_view field);
    FunctionBuilder& arrLoad() { return emit(Opcode::ArrLoad); }
    FunctionBuilder& arrStore() { return emit(Opcode::ArrStore); }

private:
    friend class ProgramBuilder;

    struct Fixup {
        std::uint32_t at;  // offset of the operand within this function
        std::string name;
    };
    struct DebugMark {
        std::uint32_t at;
        BrackwenScript::Script::BytecodeDebugLocation location;
    };

    FunctionBuilder& emitTarget(Opcode op, std::string label);
    FunctionBuilder& emitFunction(Opcode op, std::string function);
    FunctionBuilder& emitConstant(Opcode op, const ImageConstant& constant);
    void put32(std::uint32_t value);

    ProgramBuilder* program_;
    std::string name_;
    std::uint16_t arity_;
    std::uint16_t localCount_;
    std::vector<std::uint8_t> code_;
    std::map<std::string, std::uint32_t, std::less<>> labels_;
    std::vector<Fixup> labelFixups_;
    std::vector<Fixup> functionFixups_;
    std::vector<DebugMark> debugMarks_;
    std::optional<BrackwenScript::Script::BytecodeFunctionSignature> signature_;
};

class ProgramBuilder {
public:
    ProgramBuilder() = default;
    // Functions keep a pointer back to their program.
    ProgramBuilder(const ProgramBuilder&) = delete;
    ProgramBuilder& operator=(const ProgramBuilder&) = delete;

    // Declares a function; the reference stays valid as long as the builder.
    FunctionBuilder& function(std::string name, std::uint16_t arity, std::uint16_t localCount);

    // The index of an equal constant, adding it when new. Floats are equal
    // when their bits are, so 0.0 and -0.0 stay apart.
    std::uint32_t constant(const ImageConstant& constant);
    // The index of a global name, adding it when new.
    std::uint32_t global(std::string_view name);

    ProgramBuilder& addStruct(BrackwenScript::Script::BytecodeStructInfo info);
    ProgramBuilder& addEnum(BrackwenScript::Script::BytecodeEnumInfo info);
    // An entry at an absolute ip, written after the entries of the functions'
    // at() marks.
    ProgramBuilder& addDebugEntry(BrackwenScript::Script::BytecodeDebugEntry entry);
    ProgramBuilder& nativeModule(std::string name);
    ProgramBuilder& nativeManifest(std::string path);

    // Absolute code offsets, as the assembled program will have them.
    std::uint32_t entryOf(std::string_view function) const;
    std::uint32_t addressOf(std::string_view function, std::string_view label) const;

    // The image with labels and callees resolved. The signature table runs up
    // to the last function that was given a signature; functions before it
    // without one get an empty signature.
    BytecodeImage assemble() const;
    std::vector<std::uint8_t> build(std::uint16_t version = 14) const;
    // Builds and loads; a refused image raises std::runtime_error.
    BrackwenScript::Script::BytecodeProgram load(std::uint16_t version = 14) const;

private:
    using ConstantKey = std::tuple<std::uint8_t, bool, std::int64_t, std::uint64_t, std::string, std::string>;

    const FunctionBuilder& functionNamed(std::string_view name) const;

    std::deque<FunctionBuilder> functions_;
    std::vector<ImageConstant> constants_;
    std::map<ConstantKey, std::uint32_t> constantIndex_;
    std::vector<std::string> globalNames_;
    std::vector<BrackwenScript::Script::BytecodeStructInfo> structs_;
    std::vector<BrackwenScript::Script::BytecodeEnumInfo> enums_;
    std::vector<BrackwenScript::Script::BytecodeDebugEntry> debugEntries_;
    std::vector<std::string> nativeModuleNames_;
    std::vector<std::string> nativeManifestPaths_;
};

}  // namespace VantaHollow::Testing

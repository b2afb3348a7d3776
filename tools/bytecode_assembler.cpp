/*
 * Builds bytecode programs from chained calls, one function at a time, and turns symbolic jump
 * targets and callees into numbers at the end. Each FunctionBuilder gathers its own code bytes,
 * with zero placeholders for operands not yet known, and asks the shared ProgramBuilder for
 * constant and global indexes as it goes. assemble then joins the functions in declaration order,
 * fills the placeholders and copies the tables into an image, which build turns into bytes and
 * load reads back. These three leave the builder unchanged, so they can be called again after more
 * code is added.
 */
#include "tools/bytecode_assembler.h"

#include <bit>
#include <stdexcept>
#include <utility>

namespace VantaHollow::Testing {

namespace Script = BrackwenScript::Script;
namespace VM = BrackwenScript::Script::VM;

FunctionBuilder::FunctionBuilder(ProgramBuilder& program, std::string name, std::uint16_t arity,
                                 std::uint16_t localCount)
    : program_(&program), name_(std::move(name)), arity_(arity), localCount_(localCount) {}

// Least significant byte first, so 0x0102 is stored as 02 01 00 00. The patch step in assemble
// overwrites placeholders in the same order.
void FunctionBuilder::put32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) code_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Both checks come before the first byte is written, so a rejected call leaves the code as it was.
// Each operand takes four bytes after the one-byte opcode, so an instruction with two operands
// adds nine bytes.
FunctionBuilder& FunctionBuilder::emit(Opcode op, std::initializer_list<std::uint32_t> operands) {
    const VM::OpcodeInfo* info = VM::findOpcodeInfo(static_cast<std::uint8_t>(op));
    if (!info) throw std::invalid_argument("emit: byte " + std::to_string(static_cast<int>(op)) + " is no opcode");
    if (operands.size() != info->operandCount) {
        throw std::invalid_argument("emit: " + std::string(info->name) + " takes " +
                                    std::to_string(info->operandCount) + " operands, given " +
                                    std::to_string(operands.size()));
    }
    code_.push_back(static_cast<std::uint8_t>(op));
    for (std::uint32_t operand : operands) put32(operand);
    return *this;
}

// Skips the opcode table, but the bytes still count towards size(), so later labels, fixups and
// debug marks move along with them.
FunctionBuilder& FunctionBuilder::raw(std::initializer_list<std::uint8_t> bytes) {
    code_.insert(code_.end(), bytes.begin(), bytes.end());
    return *this;
}

// Binds the name to the current code size, so a label set after the last instruction points just
// past the function's code.
FunctionBuilder& FunctionBuilder::label(std::string name) {
    // The name is copied into the map, not moved, because the error message still needs it. On a
    // duplicate the first offset stays.
    if (!labels_.emplace(name, size()).second) {
        throw std::invalid_argument("label '" + name + "' defined twice in " + name_);
    }
    return *this;
}

FunctionBuilder& FunctionBuilder::at(std::string fileName, std::uint32_t line, std::uint32_t column,
                                     std::uint32_t offset) {
    // The position is relative to the function; assemble adds the function's entry to make it an
    // absolute ip.
    debugMarks_.push_back(
        {size(), {.fileName = std::move(fileName), .offset = offset, .line = line, .column = column}});
    return *this;
}

FunctionBuilder& FunctionBuilder::signature(std::string returnType, std::vector<Script::BytecodeParamInfo> params) {
    signature_ = Script::BytecodeFunctionSignature{.returnType = std::move(returnType), .params = std::move(params)};
    return *this;
}

// Writes a zero operand and notes where it lies, since the label may be defined later. An
// instruction that starts at offset 10 ends at 15, so its operand is noted at 11.
FunctionBuilder& FunctionBuilder::emitTarget(Opcode op, std::string label) {
    // This has to run first: it throws unless the opcode takes exactly one operand, and that is
    // what makes size() - 4 the start of the operand.
    emit(op, {0});
    labelFixups_.push_back({size() - 4, std::move(label)});
    return *this;
}

// Works like emitTarget, but the placeholder later receives the callee's index in the function
// table, not a code offset.
FunctionBuilder& FunctionBuilder::emitFunction(Opcode op, std::string function) {
    emit(op, {0});
    functionFixups_.push_back({size() - 4, std::move(function)});
    return *this;
}

// Interning happens before emit checks the opcode, so the constant stays in the pool even when
// emit throws.
FunctionBuilder& FunctionBuilder::emitConstant(Opcode op, const ImageConstant& constant) {
    return emit(op, {program_->constant(constant)});
}

FunctionBuilder& FunctionBuilder::pushNil() { return emitConstant(Opcode::Const, ImageConstant::ofNil()); }
FunctionBuilder& FunctionBuilder::pushBool(bool value) {
    return emitConstant(Opcode::Const, ImageConstant::ofBool(value));
}
FunctionBuilder& FunctionBuilder::pushInt(std::int64_t value) {
    return emitConstant(Opcode::Const, ImageConstant::ofInt(value));
}
FunctionBuilder& FunctionBuilder::pushFloat(double value) {
    return emitConstant(Opcode::Const, ImageConstant::ofFloat(value));
}
FunctionBuilder& FunctionBuilder::pushString(std::string value) {
    return emitConstant(Opcode::Const, ImageConstant::ofString(std::move(value)));
}
FunctionBuilder& FunctionBuilder::pushEnum(std::string typeName, std::string caseName) {
    return emitConstant(Opcode::Const, ImageConstant::ofEnum(std::move(typeName), std::move(caseName)));
}

FunctionBuilder& FunctionBuilder::loadGlobal(std::string_view name) {
    return emit(Opcode::LoadGlobal, {program_->global(name)});
}
FunctionBuilder& FunctionBuilder::storeGlobal(std::string_view name) {
    return emit(Opcode::StoreGlobal, {program_->global(name)});
}
FunctionBuilder& FunctionBuilder::refGlobal(std::string_view name) {
    return emit(Opcode::RefGlobal, {program_->global(name)});
}

// Both names go into the constant pool as strings. When they are new and differ, the module gets
// the lower index; when they are equal, both operands hold the same index.
FunctionBuilder& FunctionBuilder::callHost(std::string_view module, std::string_view function, std::uint32_t argCount) {
    const std::uint32_t moduleConstant = program_->constant(ImageConstant::ofString(std::string(module)));
    const std::uint32_t functionConstant = program_->constant(ImageConstant::ofString(std::string(function)));
    return emit(Opcode::CallHostModule, {moduleConstant, functionConstant, argCount});
}

// The method is named by a string constant and not by a function index, so no fixup is recorded
// and assemble does not check that the method exists.
FunctionBuilder& FunctionBuilder::callMethod(std::string_view method, std::uint32_t argCount) {
    return emit(Opcode::CallStructMethod, {program_->constant(ImageConstant::ofString(std::string(method))), argCount});
}

FunctionBuilder& FunctionBuilder::newStruct(std::string_view typeName) {
    return emitConstant(Opcode::NewStruct, ImageConstant::ofString(std::string(typeName)));
}
FunctionBuilder& FunctionBuilder::getField(std::string_view field) {
    return emitConstant(Opcode::StructGetField, ImageConstant::ofString(std::string(field)));
}
FunctionBuilder& FunctionBuilder::setField(std::string_view field) {
    return emitConstant(Opcode::StructSetField, ImageConstant::ofString(std::string(field)));
}

// Growing a deque at its end leaves references to its elements valid, so builders handed out
// earlier stay usable. A repeated name is accepted; lookups by name then find the first one
// declared.
FunctionBuilder& ProgramBuilder::function(std::string name, std::uint16_t arity, std::uint16_t localCount) {
    return functions_.emplace_back(*this, std::move(name), arity, localCount);
}

// Looks the constant up by a key of kind and payload. Interning the int 3, a string and the int 3
// again returns 0, 1 and 0, and the pool holds two constants.
std::uint32_t ProgramBuilder::constant(const ImageConstant& c) {
    // Only the payload that the kind writes takes part in equality.
    ConstantKey key{c.kind, false, 0, 0, {}, {}};
    // A kind outside this list leaves the key with the kind alone, so constants of such a kind
    // merge. That fits writeConstant, which writes no payload for them.
    switch (static_cast<Script::BytecodeConstantKind>(c.kind)) {
        case Script::BytecodeConstantKind::Nil:
            break;
        case Script::BytecodeConstantKind::Bool:
            std::get<1>(key) = c.boolValue;
            break;
        case Script::BytecodeConstantKind::Int:
            std::get<2>(key) = c.intValue;
            break;
        case Script::BytecodeConstantKind::Float:
            // Bits also give NaN a proper equality and order, which the map needs and a double key
            // would not provide.
            std::get<3>(key) = std::bit_cast<std::uint64_t>(c.floatValue);
            break;
        case Script::BytecodeConstantKind::String:
            std::get<4>(key) = c.text;
            break;
        case Script::BytecodeConstantKind::Enum:
            std::get<4>(key) = c.text;
            std::get<5>(key) = c.caseName;
            break;
    }
    // The size is read before the push below, so it is the index the new constant is about to get.
    // Map and vector must grow together for this to hold.
    const auto [it, added] = constantIndex_.try_emplace(std::move(key), static_cast<std::uint32_t>(constants_.size()));
    if (added) constants_.push_back(c);
    return it->second;
}

// A name's position in the list is its index, so names must not be reordered or removed once an
// instruction holds one.
std::uint32_t ProgramBuilder::global(std::string_view name) {
    for (std::size_t i = 0; i < globalNames_.size(); ++i) {
        if (globalNames_[i] == name) return static_cast<std::uint32_t>(i);
    }
    globalNames_.emplace_back(name);
    return static_cast<std::uint32_t>(globalNames_.size() - 1);
}

ProgramBuilder& ProgramBuilder::addStruct(Script::BytecodeStructInfo info) {
    structs_.push_back(std::move(info));
    return *this;
}

ProgramBuilder& ProgramBuilder::addEnum(Script::BytecodeEnumInfo info) {
    enums_.push_back(std::move(info));
    return *this;
}

ProgramBuilder& ProgramBuilder::addDebugEntry(Script::BytecodeDebugEntry entry) {
    debugEntries_.push_back(std::move(entry));
    return *this;
}

ProgramBuilder& ProgramBuilder::nativeModule(std::string name) {
    nativeModuleNames_.push_back(std::move(name));
    return *this;
}

ProgramBuilder& ProgramBuilder::nativeManifest(std::string path) {
    nativeManifestPaths_.push_back(std::move(path));
    return *this;
}

const FunctionBuilder& ProgramBuilder::functionNamed(std::string_view name) const {
    for (const FunctionBuilder& f : functions_) {
        if (f.name() == name) return f;
    }
    throw std::invalid_argument("no function named '" + std::string(name) + "'");
}

// Adds up the code sizes of the functions declared before the wanted one: with sizes 12, 7 and 20
// the third starts at 19. The result goes stale when an earlier function grows, so ask once their
// code is complete.
std::uint32_t ProgramBuilder::entryOf(std::string_view function) const {
    const FunctionBuilder& wanted = functionNamed(function);
    std::uint32_t entry = 0;
    for (const FunctionBuilder& f : functions_) {
        // Compared by address because names can repeat.
        if (&f == &wanted) break;
        entry += f.size();
    }
    return entry;
}

std::uint32_t ProgramBuilder::addressOf(std::string_view function, std::string_view label) const {
    const FunctionBuilder& f = functionNamed(function);
    const auto it = f.labels_.find(label);
    if (it == f.labels_.end()) {
        throw std::invalid_argument("no label '" + std::string(label) + "' in " + std::string(function));
    }
    return entryOf(function) + it->second;
}

// Works in two passes: the first takes each function's index and entry from the code sizes, the
// second appends the code and fills the placeholders. Only the image is patched; the builders keep
// their zeros.
BytecodeImage ProgramBuilder::assemble() const {
    BytecodeImage image;
    image.constants = constants_;
    image.globalNames = globalNames_;

    // Entries first: calls may name functions declared after the caller.
    std::map<std::string, std::uint32_t, std::less<>> functionIndex;
    std::vector<std::uint32_t> entries;
    std::uint32_t entry = 0;
    for (const FunctionBuilder& f : functions_) {
        // An existing name is left alone, so calls to a duplicated name reach the first function,
        // as in functionNamed. The later one still gets its own index and entry.
        functionIndex.try_emplace(f.name(), static_cast<std::uint32_t>(entries.size()));
        entries.push_back(entry);
        entry += f.size();
    }

    std::size_t signatureCount = 0;
    for (std::size_t i = 0; i < functions_.size(); ++i) {
        // With signatures on functions 0 and 2 out of four, the count ends at 3 and entry 1 stays
        // empty.
        if (functions_[i].signature_) signatureCount = i + 1;
    }
    image.functionSignatures.resize(signatureCount);

    // The indexing is unchecked, so a function's code must be in the image before its fixups are
    // applied.
    auto patch = [&image](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            image.code[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };

    for (std::size_t i = 0; i < functions_.size(); ++i) {
        const FunctionBuilder& f = functions_[i];
        const std::uint32_t base = entries[i];
        image.functions.push_back({.name = f.name_, .entry = base, .arity = f.arity_, .localCount = f.localCount_});
        if (f.signature_) image.functionSignatures[i] = *f.signature_;
        // Appending in the order of the first pass means the image holds exactly base bytes here,
        // which is what makes base plus an offset the right place.
        image.code.insert(image.code.end(), f.code_.begin(), f.code_.end());

        for (const FunctionBuilder::Fixup& fixup : f.labelFixups_) {
            const auto target = f.labels_.find(fixup.name);
            if (target == f.labels_.end()) {
                throw std::invalid_argument("unknown label '" + fixup.name + "' in " + f.name_);
            }
            // Both sides are shifted by base: with base 40, an operand at 11 and a label at 6,
            // bytes 51 to 54 receive 46.
            patch(base + fixup.at, base + target->second);
        }
        for (const FunctionBuilder::Fixup& fixup : f.functionFixups_) {
            const auto callee = functionIndex.find(fixup.name);
            if (callee == functionIndex.end()) {
                throw std::invalid_argument("unknown function '" + fixup.name + "' called from " + f.name_);
            }
            // Only the place is shifted here; the value is a table index and takes no base.
            patch(base + fixup.at, callee->second);
        }
        for (const FunctionBuilder::DebugMark& mark : f.debugMarks_) {
            image.debugEntries.push_back({.ip = base + mark.at, .location = mark.location});
        }
    }

    image.structs = structs_;
    image.enums = enums_;
    // Nothing sorts the entries by ip: they stay in function order, then mark order, then the
    // order of the addDebugEntry calls.
    image.debugEntries.insert(image.debugEntries.end(), debugEntries_.begin(), debugEntries_.end());
    image.nativeModuleNames = nativeModuleNames_;
    image.nativeManifestPaths = nativeManifestPaths_;
    return image;
}

std::vector<std::uint8_t> ProgramBuilder::build(std::uint16_t version) const {
    return writeBytecodeImage(assemble(), version);
}

// Goes through the written bytes and not the image, so the loader sees just what build returns for
// this version.
Script::BytecodeProgram ProgramBuilder::load(std::uint16_t version) const { return loadImage(build(version)); }

}  // namespace VantaHollow::Testing

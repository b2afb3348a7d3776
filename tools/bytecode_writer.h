#pragma once

// Test tooling: writes .vhbc images. The engine only reads them; its compiler
// is a separate tool, so tests make their programs here.
//
// BytecodeImage mirrors the file section by section and writeBytecodeImage
// lays it out for any version: sections that the version does not carry are
// left out, exactly as an older compiler would. Most tests want the assembler
// on top of this (bytecode_assembler.h); this level is for tests that need
// exact control over every table, malformed ones included.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/vm/bytecode_program.h"

namespace VantaHollow::Testing {

// One entry of the constant table as written. kind is the raw kind byte, so
// a test can write kinds the loader rejects; the payload fields that the
// kind does not use are ignored.
struct ImageConstant {
    std::uint8_t kind = 0;
    bool boolValue = false;
    std::int64_t intValue = 0;
    double floatValue = 0;
    std::string text{};      // String text, or the enum type name
    std::string caseName{};  // enum case name

    static ImageConstant ofNil();
    static ImageConstant ofBool(bool value);
    static ImageConstant ofInt(std::int64_t value);
    static ImageConstant ofFloat(double value);
    static ImageConstant ofString(std::string value);
    static ImageConstant ofEnum(std::string typeName, std::string caseName);
};

// The image's tables in file order. Records are the program model's own, so
// an image and the program loaded from it compare field by field. A debug
// entry's offset is written as u32 and must fit in one.
struct BytecodeImage {
    std::vector<ImageConstant> constants{};
    std::vector<std::string> globalNames{};
    std::vector<BrackwenScript::Script::BytecodeFunction> functions{};
    std::vector<BrackwenScript::Script::BytecodeFunctionSignature> functionSignatures{};
    std::vector<BrackwenScript::Script::BytecodeStructInfo> structs{};
    std::vector<BrackwenScript::Script::BytecodeEnumInfo> enums{};
    std::vector<BrackwenScript::Script::BytecodeDebugEntry> debugEntries{};
    std::vector<std::string> nativeModuleNames{};
    std::vector<std::string> nativeManifestPaths{};
    std::vector<std::uint8_t> code{};
};

// Where one field of a written image lies, with the name by which the loader
// reports it when the image ends inside it ("function name length",
// "struct field mutable", "code", ...).
struct ImageField {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last byte; equal to begin for an empty field
    std::string name{};
};

// Writes the image as the given version. Any u16 is accepted so that tests
// can write versions the loader refuses; sections are gated as for the
// nearest valid version. Names longer than 65535 bytes raise
// std::length_error. When fields is given, it receives every field in
// file order.
[[nodiscard]] std::vector<std::uint8_t> writeBytecodeImage(const BytecodeImage& image, std::uint16_t version = 14,
                                                           std::vector<ImageField>* fields = nullptr);

// Loads an image into a program, raising std::runtime_error with the loader's
// error text when it is refused.
[[nodiscard]] BrackwenScript::Script::BytecodeProgram loadImage(std::span<const std::uint8_t> bytes);

}  // namespace VantaHollow::Testing

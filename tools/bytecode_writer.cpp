/*
 * Serializes a bytecode image into the little-endian layout that the loader takes, and loads such
 * bytes back. writeBytecodeImage walks the tables in a fixed order and hands the records to small
 * writer functions, while ImageOut gathers the bytes and, if the caller passed a list, notes the
 * place and name of each field. The version decides which of the optional tables are written; the
 * others are dropped without notice. Lengths are checked against the width of their fields, but
 * content is not: kinds, entries and indexes go out as given.
 */
#include "tools/bytecode_writer.h"

#include <bit>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "script/vm/bytecode_loader.h"

namespace VantaHollow::Testing {

namespace Script = BrackwenScript::Script;

// Nil is the default-constructed constant, so the members' defaults must go on meaning nil.
ImageConstant ImageConstant::ofNil() { return {}; }

ImageConstant ImageConstant::ofBool(bool value) {
    ImageConstant c;
    c.kind = static_cast<std::uint8_t>(Script::BytecodeConstantKind::Bool);
    c.boolValue = value;
    return c;
}

ImageConstant ImageConstant::ofInt(std::int64_t value) {
    ImageConstant c;
    c.kind = static_cast<std::uint8_t>(Script::BytecodeConstantKind::Int);
    c.intValue = value;
    return c;
}

ImageConstant ImageConstant::ofFloat(double value) {
    ImageConstant c;
    c.kind = static_cast<std::uint8_t>(Script::BytecodeConstantKind::Float);
    c.floatValue = value;
    return c;
}

ImageConstant ImageConstant::ofString(std::string value) {
    ImageConstant c;
    c.kind = static_cast<std::uint8_t>(Script::BytecodeConstantKind::String);
    c.text = std::move(value);
    return c;
}

// The type name shares the text member with string constants; only the kind tells the two apart.
ImageConstant ImageConstant::ofEnum(std::string typeName, std::string caseName) {
    ImageConstant c;
    c.kind = static_cast<std::uint8_t>(Script::BytecodeConstantKind::Enum);
    c.text = std::move(typeName);
    c.caseName = std::move(caseName);
    return c;
}

namespace {

// Appends little-endian fields and, when asked, notes where each one lies.
class ImageOut {
public:
    // The list is borrowed and may be null, which turns noting off. It is not cleared, so new
    // fields follow what it already holds.
    explicit ImageOut(std::vector<ImageField>* fields) : fields_(fields) {}

    // Moves the buffer out, so this should be the last call on the object.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

    void u8(std::uint8_t value, std::string_view name) { little(value, name); }
    void u16(std::uint16_t value, std::string_view name) { little(value, name); }
    void u32(std::uint32_t value, std::string_view name) { little(value, name); }
    // The cast keeps the bit pattern, so -1 is written as eight FF bytes.
    void i64(std::int64_t value, std::string_view name) { little(static_cast<std::uint64_t>(value), name); }
    void f64(double value, std::string_view name) { little(std::bit_cast<std::uint64_t>(value), name); }
    void flag(bool value, std::string_view name) { u8(value ? 1 : 0, name); }

    // Empty data still notes a field, with begin equal to end.
    void bytes(std::span<const std::uint8_t> data, std::string_view name) {
        const std::size_t begin = bytes_.size();
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        note(begin, name);
    }
    // Writes neither length nor terminator; callers with text of varying size must write the
    // length first.
    void text(std::string_view data, std::string_view name) {
        bytes(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), name);
    }

    // A u16 length and the bytes; the loader names the length field after the
    // string with " length" appended.
    void shortString(std::string_view data, std::string_view name) {
        // Tested before anything is written, because the cast below would turn a size of 65536
        // into 0.
        if (data.size() > std::numeric_limits<std::uint16_t>::max()) {
            throw std::length_error("short string longer than 65535 bytes: " + std::string(name));
        }
        u16(static_cast<std::uint16_t>(data.size()), std::string(name) + " length");
        text(data, name);
    }

    void count(std::size_t value, std::string_view name) {
        if (value > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("table too large");
        u32(static_cast<std::uint32_t>(value), name);
    }

private:
    // The argument's type sets the field width, so the casts in the callers matter: 14 as a u16
    // becomes 0E 00, as a u32 it becomes 0E 00 00 00.
    template <class T>
    void little(T value, std::string_view name) {
        const std::size_t begin = bytes_.size();
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        note(begin, name);
    }
    void note(std::size_t begin, std::string_view name) {
        // The range is half open, with begin taken before the append and the end read after it. In
        // a fresh image the magic covers 0 to 4 and the version 4 to 6.
        if (fields_) fields_->push_back({begin, bytes_.size(), std::string(name)});
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<ImageField>* fields_;
};

// The kind byte decides which payload follows. String constants carry a 32-bit length, while both
// names of an enum constant go through shortString and stop at 65535 bytes.
void writeConstant(ImageOut& out, const ImageConstant& c) {
    out.u8(c.kind, "constant kind");
    switch (c.kind) {
        case static_cast<std::uint8_t>(Script::BytecodeConstantKind::Bool):
            out.flag(c.boolValue, "bool constant");
            break;
        case static_cast<std::uint8_t>(Script::BytecodeConstantKind::Int):
            out.i64(c.intValue, "int constant");
            break;
        case static_cast<std::uint8_t>(Script::BytecodeConstantKind::Float):
            out.f64(c.floatValue, "float constant");
            break;
        case static_cast<std::uint8_t>(Script::BytecodeConstantKind::String):
            out.count(c.text.size(), "string length");
            out.text(c.text, "string data");
            break;
        case static_cast<std::uint8_t>(Script::BytecodeConstantKind::Enum):
            out.shortString(c.text, "enum name");
            out.shortString(c.caseName, "enum case");
            break;
        // Nil and kinds not listed above consist of the kind byte alone.
        default:
            break;
    }
}

// Serves both the function signature table and the methods inside struct records, so a change here
// alters both layouts.
void writeSignature(ImageOut& out, const Script::BytecodeFunctionSignature& signature) {
    out.shortString(signature.returnType, "function return type");
    out.count(signature.params.size(), "function param metadata count");
    for (const Script::BytecodeParamInfo& param : signature.params) {
        out.shortString(param.name, "param name");
        out.shortString(param.type, "param type");
        out.flag(param.inout, "param inout");
    }
}

void writeStruct(ImageOut& out, const Script::BytecodeStructInfo& info) {
    out.shortString(info.name, "struct name");
    // The flag is written even without a base, so a reader can tell whether a base name or the
    // field count comes next.
    out.flag(info.base.has_value(), "struct base flag");
    if (info.base) out.shortString(*info.base, "struct base");
    out.count(info.fields.size(), "struct field metadata count");
    for (const Script::BytecodeStructField& field : info.fields) {
        out.shortString(field.name, "struct field name");
        out.shortString(field.type, "struct field type");
        out.flag(field.isMutable, "struct field mutable");
        out.flag(field.hasDefault, "struct field hasDefault");
    }
    out.count(info.methods.size(), "struct method metadata count");
    for (const Script::BytecodeStructMethod& method : info.methods) {
        out.shortString(method.name, "struct method name");
        writeSignature(out, method.signature);
    }
}

// The payload follows the raw kind alone, whatever hasRawValue says.
void writeEnum(ImageOut& out, const Script::BytecodeEnumInfo& info) {
    out.shortString(info.name, "enum name");
    out.flag(info.rawType.has_value(), "enum raw type flag");
    if (info.rawType) out.shortString(*info.rawType, "enum raw type");
    out.count(info.cases.size(), "enum case metadata count");
    for (const Script::BytecodeEnumCase& enumCase : info.cases) {
        out.shortString(enumCase.name, "enum case name");
        out.flag(enumCase.hasRawValue, "enum case raw flag");
        out.u8(enumCase.rawKind, "enum case raw kind");
        // A case with a one-letter name and raw kind 1 takes 2 + 1 + 1 + 1 + 8 = 13 bytes. With a
        // kind other than 1 or 2 it ends after the first 5.
        if (enumCase.rawKind == 1) out.i64(enumCase.rawInt, "enum case raw int");
        if (enumCase.rawKind == 2) out.shortString(enumCase.rawString, "enum case raw string");
    }
}

void writeDebugEntry(ImageOut& out, const Script::BytecodeDebugEntry& entry) {
    // Checked ahead of the first field, so an entry refused for its offset leaves no bytes and no
    // notes behind.
    if (entry.location.offset > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("debug entry offset does not fit in u32");
    }
    out.u32(entry.ip, "debug ip");
    out.shortString(entry.location.fileName, "debug filename");
    out.u32(entry.location.line, "debug line");
    out.u32(entry.location.column, "debug column");
    out.u32(static_cast<std::uint32_t>(entry.location.offset), "debug offset");
}

void writeStrings(ImageOut& out, const std::vector<std::string>& table, std::string_view countName,
                  std::string_view name) {
    out.count(table.size(), countName);
    for (const std::string& text : table) out.shortString(text, name);
}

}  // namespace

// The order of the statements is the file layout, and each table follows its own count. When a
// length check throws, the bytes are lost, but the fields noted so far remain in the caller's
// list.
std::vector<std::uint8_t> writeBytecodeImage(const BytecodeImage& image, std::uint16_t version,
                                             std::vector<ImageField>* fields) {
    ImageOut out(fields);
    out.text("VHBC", "magic");
    // Written as given, with no check that the version is a known one; the same number then
    // controls the tables below.
    out.u16(version, "version");

    out.count(image.constants.size(), "constant count");
    for (const ImageConstant& c : image.constants) writeConstant(out, c);

    // For an older version the names are left out, yet the code is written unchanged, including
    // instructions that hold global indexes.
    if (version >= Script::kGlobalNamesSinceVersion) {
        writeStrings(out, image.globalNames, "global count", "global name");
    }

    out.count(image.functions.size(), "function count");
    for (const Script::BytecodeFunction& function : image.functions) {
        out.shortString(function.name, "function name");
        // The entry is not compared with the code size, so an image can carry one that lies
        // outside its code.
        out.u32(function.entry, "function entry");
        out.u16(function.arity, "function arity");
        out.u16(function.localCount, "function locals");
    }

    if (version >= Script::kSignaturesSinceVersion) {
        // This count stands apart from the function count, since assemble ends the table at the
        // last function that has a signature.
        out.count(image.functionSignatures.size(), "function signature metadata count");
        for (const auto& signature : image.functionSignatures) writeSignature(out, signature);
    }
    // Structs and enums share one version limit, so both tables are present or both are absent.
    if (version >= Script::kTypeMetadataSinceVersion) {
        out.count(image.structs.size(), "struct metadata count");
        for (const auto& info : image.structs) writeStruct(out, info);
        out.count(image.enums.size(), "enum metadata count");
        for (const auto& info : image.enums) writeEnum(out, info);
    }
    if (version >= Script::kDebugEntriesSinceVersion) {
        out.count(image.debugEntries.size(), "debug entry count");
        for (const auto& entry : image.debugEntries) writeDebugEntry(out, entry);
    }
    if (version >= Script::kNativeModuleNamesSinceVersion) {
        writeStrings(out, image.nativeModuleNames, "native module name count", "native module name");
    }
    if (version >= Script::kNativeManifestPathsSinceVersion) {
        writeStrings(out, image.nativeManifestPaths, "native manifest path count", "native manifest path");
    }

    // The code comes last and under no version condition; its size is written even when it is
    // zero.
    out.count(image.code.size(), "code size");
    out.bytes(image.code, "code");
    return out.take();
}

// The loader reports a refusal by returning a message. It becomes an exception here, so a caller
// gets a program only when loading succeeded.
Script::BytecodeProgram loadImage(std::span<const std::uint8_t> bytes) {
    Script::BytecodeProgram program;
    if (auto error = Script::loadBytecodeProgram(bytes, program)) {
        throw std::runtime_error("bytecode image refused: " + *error);
    }
    return program;
}

}  // namespace VantaHollow::Testing

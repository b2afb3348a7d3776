/*
 * Decodes a serialized bytecode image into a BytecodeProgram, or returns a text that says which
 * item stopped it. A cursor walks the bytes once from front to back, and the record readers build
 * on each other: strings and numbers at the bottom, then single records, then counted tables, then
 * the whole image. The format carries no section tags, so the order of the reads and the version
 * number alone decide what the next bytes mean. The code comes last in the image, which is why
 * offsets into it are checked only after everything has been read. An empty optional means success
 * throughout, and the first error is passed straight up.
 */
#include "script/vm/bytecode_loader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "core/byte_reader.h"
#include "script/vm/code_proof.h"
#include "script/vm/heap_objects.h"

// Sections, in file order: header and constants, global names, functions,
// signatures, structs, enums, debug entries, native module names, native
// manifest paths, code, then validation of the offsets against the code and
// the proof of the run loop's operand checks.

namespace BrackwenScript::Script {

namespace {

using Error = std::optional<std::string>;

// The label and suffix are joined without a separator, so a suffix brings its own leading space:
// "enum name" with " length" ends the message in "enum name length".
Error eofWhileReading(std::string_view what, std::string_view suffix = {}) {
    std::string message = "unexpected EOF while reading ";
    message.append(what).append(suffix);
    return message;
}

// Bounds-checked little-endian reads over the image. A failed read consumes
// nothing; the caller reports it and stops.
class Reader {
public:
    // Keeps a view and not a copy, so the image must outlive the reader. What the program keeps is
    // copied out by text() and raw().
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - pos_; }

    bool u8(std::uint8_t& out) { return little(out); }
    bool u16(std::uint16_t& out) { return little(out); }
    bool u32(std::uint32_t& out) { return little(out); }
    // Any nonzero byte counts as true, not just 1. On failure `out` keeps the value it had.
    bool flag(bool& out) {
        std::uint8_t byte = 0;
        if (!u8(byte)) return false;
        out = byte != 0;
        return true;
    }
    // Read as unsigned bits and then converted, so eight bytes of 0xFF give -1.
    bool i64(std::int64_t& out) {
        std::uint64_t bits = 0;
        if (!little(bits)) return false;
        out = static_cast<std::int64_t>(bits);
        return true;
    }
    // The eight bytes are taken as the bit pattern of the double, with no numeric conversion, so
    // negative zero and infinities come through unchanged.
    bool f64(double& out) {
        std::uint64_t bits = 0;
        if (!little(bits)) return false;
        out = std::bit_cast<double>(bits);
        return true;
    }
    bool text(std::size_t size, std::string& out) {
        // Compares with what is left instead of testing pos_ + size against the end, a sum that a
        // huge size could wrap. A size of zero succeeds even at the very end and gives an empty
        // string.
        if (remaining() < size) return false;
        out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), size);
        pos_ += size;
        return true;
    }
    bool raw(std::size_t size, std::vector<std::uint8_t>& out) {
        if (remaining() < size) return false;
        out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + size));
        pos_ += size;
        return true;
    }

private:
    template <class T>
    bool little(T& out) {
        // LoadLittleEndian gets a bare pointer and cannot know where the image ends, so this check
        // has to come before it.
        if (remaining() < sizeof(T)) return false;
        out = vh::core::LoadLittleEndian<T>(bytes_.data() + pos_);
        pos_ += sizeof(T);
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    // Never passes bytes_.size(), because each advance follows a check against remaining(); the
    // subtraction there relies on this and so cannot wrap.
    std::size_t pos_ = 0;
};

// A count in the file may claim far more entries than the image could hold;
// reserving by it would let a few bytes demand gigabytes. minEntrySize is the
// smallest encoding of one entry, so the bound never cuts a valid table.
template <class T>
void reserveFor(std::vector<T>& table, std::uint32_t count, const Reader& reader, std::size_t minEntrySize) {
    // With 100 bytes left and entries of at least 2 bytes, a count of 1,000,000 reserves room for
    // 50. The false count is not reported here: the entry reads run out of bytes and say so.
    // minEntrySize must not be zero, as it divides.
    table.reserve(std::min<std::size_t>(count, reader.remaining() / minEntrySize));
}

// Each minimum adds up the fixed parts of a record with its strings and tables empty; a short
// string is then just its 2-byte length. They must follow the read functions below when a record
// changes, though they only steer reservation: one set too high costs extra reallocations, not
// entries.
constexpr std::size_t kShortStringMin = 2;
// A nil constant is nothing but its kind byte.
constexpr std::size_t kConstantMin = 1;
// Name, entry, arity and local count: 2 + 4 + 2 + 2 = 10 bytes.
constexpr std::size_t kFunctionMin = kShortStringMin + 4 + 2 + 2;
constexpr std::size_t kSignatureMin = kShortStringMin + 4;
constexpr std::size_t kParamMin = 2 * kShortStringMin + 1;
constexpr std::size_t kStructMin = kShortStringMin + 1 + 4 + 4;
constexpr std::size_t kFieldMin = 2 * kShortStringMin + 2;
// A method is a name followed by a whole signature, so 2 + 6 = 8 bytes.
constexpr std::size_t kMethodMin = kShortStringMin + kSignatureMin;
constexpr std::size_t kEnumMin = kShortStringMin + 1 + 4;
constexpr std::size_t kEnumCaseMin = kShortStringMin + 2;
constexpr std::size_t kDebugEntryMin = 4 + kShortStringMin + 3 * 4;

// The length is 16 bits, so such a string holds at most 65535 bytes. The label goes into the
// error, which tells a missing length from missing text.
Error readShortString(Reader& reader, std::string_view label, std::string& out) {
    std::uint16_t size = 0;
    if (!reader.u16(size)) return eofWhileReading(label, " length");
    if (!reader.text(size, out)) return eofWhileReading(label);
    return std::nullopt;
}

// Differs from readTable in that the entries are bare strings, so the caller supplies the label
// for a broken entry as well as the one for the count.
Error readStringTable(Reader& reader, std::string_view countLabel, std::string_view label,
                      std::vector<std::string>& table) {
    std::uint32_t count = 0;
    if (!reader.u32(count)) return eofWhileReading(countLabel);
    reserveFor(table, count, reader, kShortStringMin);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string text;
        if (Error e = readShortString(reader, label, text)) return e;
        table.push_back(std::move(text));
    }
    return std::nullopt;
}

Error readConstant(Reader& reader, Runtime::Value& out) {
    std::uint8_t kind = 0;
    if (!reader.u8(kind)) return eofWhileReading("constant kind");
    // There is no default case: a byte that matches no enumerator drops out of the switch to the
    // error at the end.
    switch (static_cast<BytecodeConstantKind>(kind)) {
        case BytecodeConstantKind::Nil:
            out = Runtime::Value();
            return std::nullopt;
        case BytecodeConstantKind::Bool: {
            bool flag = false;
            if (!reader.flag(flag)) return eofWhileReading("bool constant");
            out = Runtime::Value::fromBool(flag);
            return std::nullopt;
        }
        case BytecodeConstantKind::Int: {
            std::int64_t number = 0;
            if (!reader.i64(number)) return eofWhileReading("int constant");
            out = Runtime::Value::fromInt(number);
            return std::nullopt;
        }
        case BytecodeConstantKind::Float: {
            double number = 0;
            if (!reader.f64(number)) return eofWhileReading("float constant");
            out = Runtime::Value::fromFloat(number);
            return std::nullopt;
        }
        case BytecodeConstantKind::String: {
            // String constants have a 32-bit length, unlike the names elsewhere in the image, so
            // literals may be longer than 65535 bytes.
            std::uint32_t size = 0;
            if (!reader.u32(size)) return eofWhileReading("string length");
            std::string text;
            if (!reader.text(size, text)) return eofWhileReading("string data");
            out = Runtime::Value::fromString(std::move(text));
            // Hashed here, once: every run's first lookup by the constant,
            // or by an element or local that shares it, then finds the hash
            // kept. Never stale: the program's share keeps the text from
            // being appended to in place.
            Runtime::hashTextKey(out.asString(), out.textKeyHash());
            return std::nullopt;
        }
        case BytecodeConstantKind::Enum: {
            std::string typeName;
            std::string caseName;
            if (Error e = readShortString(reader, "enum name", typeName)) return e;
            if (Error e = readShortString(reader, "enum case", caseName)) return e;
            // Every enum constant gets an object of its own, even when two name the same case. The
            // names cannot be checked against the program's enums here, as that table comes later
            // in the image.
            auto enumValue = std::make_shared<Runtime::EnumValue>();
            enumValue->typeName = std::move(typeName);
            enumValue->caseName = std::move(caseName);
            out = Runtime::Value::fromEnum(std::move(enumValue));
            return std::nullopt;
        }
    }
    // An unknown kind cannot be skipped, since nothing in the image says how many bytes its
    // payload takes.
    return "unknown constant kind";
}

// The entry offset is stored unchecked, because the code size is not known yet; validateOffsets
// looks at it later.
Error readFunction(Reader& reader, BytecodeFunction& out) {
    if (Error e = readShortString(reader, "function name", out.name)) return e;
    if (!reader.u32(out.entry)) return eofWhileReading("function entry");
    if (!reader.u16(out.arity)) return eofWhileReading("function arity");
    if (!reader.u16(out.localCount)) return eofWhileReading("function locals");
    return std::nullopt;
}

// Shared by the signature table and struct method records.
Error readSignature(Reader& reader, BytecodeFunctionSignature& out) {
    // The error texts say "function" even when the signature belongs to a struct method.
    if (Error e = readShortString(reader, "function return type", out.returnType)) return e;
    std::uint32_t count = 0;
    if (!reader.u32(count)) return eofWhileReading("function param metadata count");
    reserveFor(out.params, count, reader, kParamMin);
    for (std::uint32_t i = 0; i < count; ++i) {
        BytecodeParamInfo param;
        if (Error e = readShortString(reader, "param name", param.name)) return e;
        if (Error e = readShortString(reader, "param type", param.type)) return e;
        if (!reader.flag(param.inout)) return eofWhileReading("param inout");
        out.params.push_back(std::move(param));
    }
    return std::nullopt;
}

Error readStruct(Reader& reader, BytecodeStructInfo& out) {
    if (Error e = readShortString(reader, "struct name", out.name)) return e;
    bool hasBase = false;
    if (!reader.flag(hasBase)) return eofWhileReading("struct base flag");
    // Without the flag no name follows and out.base keeps its default. Reading one regardless
    // would take the first two bytes of the field count for a length.
    if (hasBase) {
        std::string base;
        if (Error e = readShortString(reader, "struct base", base)) return e;
        out.base = std::move(base);
    }

    std::uint32_t fieldCount = 0;
    if (!reader.u32(fieldCount)) return eofWhileReading("struct field metadata count");
    reserveFor(out.fields, fieldCount, reader, kFieldMin);
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
        BytecodeStructField field;
        if (Error e = readShortString(reader, "struct field name", field.name)) return e;
        if (Error e = readShortString(reader, "struct field type", field.type)) return e;
        if (!reader.flag(field.isMutable)) return eofWhileReading("struct field mutable");
        if (!reader.flag(field.hasDefault)) return eofWhileReading("struct field hasDefault");
        out.fields.push_back(std::move(field));
    }

    // The method count sits behind the last field, so it can be found only by decoding all the
    // fields.
    std::uint32_t methodCount = 0;
    if (!reader.u32(methodCount)) return eofWhileReading("struct method metadata count");
    reserveFor(out.methods, methodCount, reader, kMethodMin);
    for (std::uint32_t i = 0; i < methodCount; ++i) {
        BytecodeStructMethod method;
        if (Error e = readShortString(reader, "struct method name", method.name)) return e;
        if (Error e = readSignature(reader, method.signature)) return e;
        out.methods.push_back(std::move(method));
    }
    return std::nullopt;
}

// The raw kind byte is always there; what follows depends on it alone, not on
// the raw flag.
Error readEnumCase(Reader& reader, BytecodeEnumCase& out) {
    if (Error e = readShortString(reader, "enum case name", out.name)) return e;
    if (!reader.flag(out.hasRawValue)) return eofWhileReading("enum case raw flag");
    if (!reader.u8(out.rawKind)) return eofWhileReading("enum case raw kind");
    // Kind 1 brings eight more bytes, kind 2 a short string, and any other value nothing, which
    // makes the smallest case 2 + 1 + 1 = 4 bytes.
    if (out.rawKind == 1 && !reader.i64(out.rawInt)) return eofWhileReading("enum case raw int");
    if (out.rawKind == 2) {
        if (Error e = readShortString(reader, "enum case raw string", out.rawString)) return e;
    }
    return std::nullopt;
}

Error readEnum(Reader& reader, BytecodeEnumInfo& out) {
    if (Error e = readShortString(reader, "enum name", out.name)) return e;
    bool hasRawType = false;
    if (!reader.flag(hasRawType)) return eofWhileReading("enum raw type flag");
    // As with a struct's base, the name is in the image only when the flag is set, and out.rawType
    // is otherwise left alone.
    if (hasRawType) {
        std::string rawType;
        if (Error e = readShortString(reader, "enum raw type", rawType)) return e;
        out.rawType = std::move(rawType);
    }
    std::uint32_t count = 0;
    if (!reader.u32(count)) return eofWhileReading("enum case metadata count");
    reserveFor(out.cases, count, reader, kEnumCaseMin);
    for (std::uint32_t i = 0; i < count; ++i) {
        BytecodeEnumCase enumCase;
        if (Error e = readEnumCase(reader, enumCase)) return e;
        out.cases.push_back(std::move(enumCase));
    }
    return std::nullopt;
}

Error readDebugEntry(Reader& reader, BytecodeDebugEntry& out) {
    if (!reader.u32(out.ip)) return eofWhileReading("debug ip");
    if (Error e = readShortString(reader, "debug filename", out.location.fileName)) return e;
    if (!reader.u32(out.location.line)) return eofWhileReading("debug line");
    if (!reader.u32(out.location.column)) return eofWhileReading("debug column");
    // Goes through a 32-bit local so that exactly four bytes are read, whatever type
    // location.offset has.
    std::uint32_t offset = 0;
    if (!reader.u32(offset)) return eofWhileReading("debug offset");
    out.location.offset = offset;
    return std::nullopt;
}

// Reads a u32 count, then entries that are appended only once complete.
template <class Record, class ReadEntry>
Error readTable(Reader& reader, std::string_view countLabel, std::size_t minEntrySize, std::vector<Record>& table,
                ReadEntry readEntry) {
    std::uint32_t count = 0;
    if (!reader.u32(count)) return eofWhileReading(countLabel);
    reserveFor(table, count, reader, minEntrySize);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A fresh record for each entry, because the readers leave optional parts untouched when
        // absent: a reused one could carry an earlier struct's base into the next. If an entry
        // fails, the table keeps those before it.
        Record record;
        if (Error e = readEntry(reader, record)) return e;
        table.push_back(std::move(record));
    }
    return std::nullopt;
}

Error readSections(Reader& reader, BytecodeProgram& program) {
    std::string magic;
    if (!reader.text(4, magic)) return eofWhileReading("magic");
    if (magic != "VHBC") return "bad bytecode magic";

    std::uint16_t version = 0;
    if (!reader.u16(version)) return eofWhileReading("version");
    // Checked before any table, since the version decides which of the sections below exist.
    if (version < kMinBytecodeVersion || version > kMaxBytecodeVersion) return "unsupported bytecode version";

    if (Error e = readTable(reader, "constant count", kConstantMin, program.constants, readConstant)) return e;
    // An older image has no global count at all: the function count follows the constants
    // directly, and globalNames stays empty. Each version test below works the same way, and a
    // wrong one would misread everything after it.
    if (version >= kGlobalNamesSinceVersion) {
        if (Error e = readStringTable(reader, "global count", "global name", program.globalNames)) return e;
    }
    if (Error e = readTable(reader, "function count", kFunctionMin, program.functions, readFunction)) return e;
    if (version >= kSignaturesSinceVersion) {
        if (Error e = readTable(reader, "function signature metadata count", kSignatureMin, program.functionSignatures,
                                readSignature)) {
            return e;
        }
    }
    if (version >= kTypeMetadataSinceVersion) {
        if (Error e = readTable(reader, "struct metadata count", kStructMin, program.structs, readStruct)) return e;
        if (Error e = readTable(reader, "enum metadata count", kEnumMin, program.enums, readEnum)) return e;
    }
    if (version >= kDebugEntriesSinceVersion) {
        if (Error e = readTable(reader, "debug entry count", kDebugEntryMin, program.debugEntries, readDebugEntry)) {
            return e;
        }
    }
    if (version >= kNativeModuleNamesSinceVersion) {
        if (Error e =
                readStringTable(reader, "native module name count", "native module name", program.nativeModuleNames)) {
            return e;
        }
    }
    if (version >= kNativeManifestPathsSinceVersion) {
        if (Error e = readStringTable(reader, "native manifest path count", "native manifest path",
                                      program.nativeManifestPaths)) {
            return e;
        }
    }

    std::uint32_t codeSize = 0;
    if (!reader.u32(codeSize)) return eofWhileReading("code size");
    // raw() compares the size with the bytes left before it allocates, so a false size of
    // gigabytes fails without claiming the memory.
    if (!reader.raw(codeSize, program.code)) return eofWhileReading("code");
    return std::nullopt;
}

// An offset equal to the code size is accepted: it names the end of the
// code, which the interpreter's fetch check reports when reached.
Error validateOffsets(const BytecodeProgram& program) {
    const std::size_t codeSize = program.code.size();
    for (const BytecodeFunction& function : program.functions) {
        // With 10 bytes of code an entry of 10 passes and 11 does not; with no code at all only 0
        // passes.
        if (function.entry > codeSize) return "function entry out of bounds";
    }
    for (const BytecodeDebugEntry& entry : program.debugEntries) {
        if (entry.ip > codeSize) return "debug entry ip out of bounds";
    }
    return std::nullopt;
}

}  // namespace

// Returns nothing on success and the error text otherwise. After a failure `program` may hold the
// sections read so far, so callers must not run it.
std::optional<std::string> loadBytecodeProgram(std::span<const std::uint8_t> bytes, BytecodeProgram& program) {
    // The table readers append, so contents left from an earlier load would otherwise end up in
    // front of the new entries.
    program = BytecodeProgram{};
    Reader reader(bytes);
    if (Error e = readSections(reader, program)) return e;
    if (Error e = validateOffsets(program)) return e;
    // Comes last because it needs the finished program, with its offsets already known to lie
    // within the code.
    VM::proveCode(program);
    return std::nullopt;
}

}  // namespace BrackwenScript::Script

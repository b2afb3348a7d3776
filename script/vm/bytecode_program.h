#pragma once

// A loaded script program: the tables of one .vhbc image plus the lookups
// that build themselves on first use (functions by name, source locations by
// instruction offset, struct methods along the base chain).
//
// A program is filled once by loadBytecodeProgram and is read-only afterwards
// apart from those lookups. The lookups mutate the program without a lock, so
// a program must not be first used from several threads at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/vm/field_sites.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script {

// Kind byte of a constant in the image; the numbers equal the value kinds
// that the constants load as.
enum class BytecodeConstantKind : std::uint8_t {
    Nil = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Enum = 5,
};

// Records are built with designated initialisers in tools and tests; the
// explicit {} on class members lets those leave fields out without warnings.

struct BytecodeFunction {
    std::string name{};
    std::uint32_t entry = 0;  // offset of the first instruction in the code block
    std::uint16_t arity = 0;
    std::uint16_t localCount = 0;

    bool operator==(const BytecodeFunction&) const = default;
};

struct BytecodeParamInfo {
    std::string name{};
    std::string type{};
    bool inout = false;

    bool operator==(const BytecodeParamInfo&) const = default;
};

struct BytecodeFunctionSignature {
    std::string returnType{};
    std::vector<BytecodeParamInfo> params{};

    bool operator==(const BytecodeFunctionSignature&) const = default;
};

struct BytecodeStructField {
    std::string name{};
    std::string type{};
    bool isMutable = false;  // the field's `mutable` flag; that name is a C++ keyword
    bool hasDefault = false;

    bool operator==(const BytecodeStructField&) const = default;
};

struct BytecodeStructMethod {
    std::string name{};
    BytecodeFunctionSignature signature{};

    bool operator==(const BytecodeStructMethod&) const = default;
};

struct BytecodeStructInfo {
    std::string name{};
    std::optional<std::string> base{};  // name of the base struct
    std::vector<BytecodeStructField> fields{};
    std::vector<BytecodeStructMethod> methods{};

    bool operator==(const BytecodeStructInfo&) const = default;
};

struct BytecodeEnumCase {
    std::string name{};
    bool hasRawValue = false;
    std::uint8_t rawKind = 0;  // 1: rawInt holds the raw value, 2: rawString does, else none
    std::int64_t rawInt = 0;
    std::string rawString{};

    bool operator==(const BytecodeEnumCase&) const = default;
};

struct BytecodeEnumInfo {
    std::string name{};
    std::optional<std::string> rawType{};
    std::vector<BytecodeEnumCase> cases{};

    bool operator==(const BytecodeEnumInfo&) const = default;
};

struct BytecodeDebugLocation {
    std::string fileName{};
    std::uint64_t offset = 0;  // the compiler's own position value, carried unchanged
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    bool operator==(const BytecodeDebugLocation&) const = default;
};

struct BytecodeDebugEntry {
    std::uint32_t ip = 0;  // the location holds from this code offset on
    BytecodeDebugLocation location{};

    bool operator==(const BytecodeDebugEntry&) const = default;
};

// Tells program objects apart for what was made from one of them (compiled
// code points into its constants): every program object, a copy or a moved-to
// one included, gets its own number, and no number is used twice.
class ProgramIdentity {
public:
    ProgramIdentity() noexcept : value_(next()) {}
    ProgramIdentity(const ProgramIdentity&) noexcept : value_(next()) {}
    ProgramIdentity& operator=(const ProgramIdentity&) noexcept {
        value_ = next();
        return *this;
    }
    ~ProgramIdentity() = default;
    [[nodiscard]] std::uint64_t value() const noexcept { return value_; }

private:
    static std::uint64_t next() noexcept;
    std::uint64_t value_;
};

// What a call into one function reads, in one record per function, so that
// the plain run loop's call makes one lookup and compares and advances by
// byte counts it need not scale (a count of values times sizeof(Value)).
struct CallShape {
    std::uint32_t entry = 0;
    std::uint32_t arity = 0;
    std::uint32_t localCount = 0;
    std::uint32_t argumentBytes = 0;
    std::uint32_t localBytes = 0;
    std::uint32_t stackRoom = 0;  // as CodeProof::stackRoom
    std::uint64_t roomBytes = 0;  // stackRoom's values
};

// What the loader proved of a program's code (see code_proof.h). When it
// holds, the plain run loop leaves out the checks it covers; it is tied to the
// code, constants and functions it was made from by their sizes.
struct CodeProof {
    bool holds = false;
    std::uint64_t codeSize = 0;
    std::uint64_t constantCount = 0;
    std::uint64_t functionCount = 0;
    // Per function: the most values a frame of it keeps on the operand stack.
    std::vector<std::uint32_t> stackRoom{};
    // Per function, its calls' record.
    std::vector<CallShape> callShapes{};
    // The plain run loop's copy of the code, with common sequences fused
    // (fused_code.h); the same length and offsets as the code.
    std::vector<std::uint8_t> runCode{};
};

struct BytecodeProgram {
    // Hashes std::string keys and looks them up by std::string_view without
    // building a temporary string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using NameMap = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

    // What structMethodCache records for a method that does not exist.
    static constexpr std::size_t kNoFunction = std::numeric_limits<std::size_t>::max();

    std::vector<Runtime::Value> constants;
    std::vector<std::string> globalNames;  // empty for version 1 images
    std::vector<BytecodeFunction> functions;
    std::vector<BytecodeFunctionSignature> functionSignatures;  // signature i describes function i
    std::vector<BytecodeStructInfo> structs;
    std::vector<BytecodeEnumInfo> enums;
    std::vector<BytecodeDebugEntry> debugEntries;  // ascending by ip
    std::vector<std::string> nativeModuleNames;
    std::vector<std::string> nativeManifestPaths;
    std::vector<std::uint8_t> code;

    // Built on first use; the lookups are const because callers that only
    // read the program still need them.
    mutable std::optional<NameMap> functionIndex;
    mutable std::optional<NameMap> structIndex;
    mutable NameMap structMethodCache;
    // Struct instructions' interned names and last-found field slots.
    mutable Runtime::FieldSites fieldSites;

    ProgramIdentity identity;
    CodeProof proof;

    // The lowest index of the functions with exactly this name.
    [[nodiscard]] std::optional<std::size_t> findFunction(std::string_view name) const;
    // End of a function's code: the next function's entry above its own, or
    // the end of the code.
    [[nodiscard]] std::uint64_t functionEnd(std::uint64_t functionIndex) const noexcept;

    // The location that holds at ip: the last entry whose ip is at most the
    // given one, or the first entry when ip lies below all of them. Null only
    // when the program has no debug entries. Valid as long as the program.
    [[nodiscard]] const BytecodeDebugLocation* findDebugEntry(std::uint32_t ip) const;

    // The function "<struct>.<method>" of the struct itself or of the nearest
    // base that defines it, trying at most 64 names (the struct and up to 63
    // bases), which also ends cyclic base chains. Results, misses included,
    // are cached under the name asked about.
    [[nodiscard]] std::optional<std::size_t> resolveStructMethod(std::string_view structName,
                                                                 std::string_view methodName) const;
};

}  // namespace BrackwenScript::Script

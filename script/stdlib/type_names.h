#pragma once
// Type texts in the script language's own notation, as `reflect` reads and
// writes them: the parser ("Array<Int>?", "func(inout x: Int) -> Bool"), the
// test of a value against a parsed type, the canonical type name of a value,
// the struct subtype test and field lookup along base chains, and the default
// value of a declared field type.
//
// Nothing here keeps state between calls. Parse and match failures are
// std::runtime_error with the messages scripts see; the other operations never
// fail (a cycle, a missing record or a missing program gives false or none).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/vm/bytecode_program.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::Stdlib::StdlibVMReflectInternal {

enum class TypeNodeKind : std::int32_t {
    FunctionType = 0,
    NamedType = 1,
};

// One parsed type; never changed after parsing. An optional type is the named
// type "Optional" with exactly one argument. A function type keeps nothing of
// its parameters or result: they are read only to accept the text.
struct TypeNode {
    TypeNodeKind kind = TypeNodeKind::NamedType;
    std::string name;  // empty for FunctionType
    std::vector<std::shared_ptr<const TypeNode>> args;
};
using TypeNodePtr = std::shared_ptr<const TypeNode>;

// A type tree taller than this (generic arguments, "?" wrappers, function
// parameters and results all count) fails with kTypeTooDeepMessage: deeper
// texts would exhaust the native stack while parsing or freeing the tree.
inline constexpr int kMaxTypeNesting = 64;
inline constexpr std::string_view kTypeTooDeepMessage = "type text nested too deeply";

// A cursor over one type text; the caller keeps the text alive. Every step
// first skips whitespace (space, tab, line feed, vertical tab, form feed,
// carriage return).
class TypeParser {
public:
    explicit TypeParser(std::string_view text) noexcept : text_(text), length_(text.size()) {}

    // A primary type followed by any number of "?".
    TypeNodePtr parseType();
    // A function type when the keyword "func" stands next, else a named type.
    TypeNodePtr parsePrimary();

    // Takes c when it stands next.
    bool consume(char c);
    // Takes c or fails with "expected '<c>'".
    void expect(char c);
    // A letter or "_", then letters, digits and "_"; else "expected identifier".
    std::string parseIdentifier();
    // Takes word only when no letter, digit or "_" follows it.
    bool consumeKeyword(std::string_view word);
    void skipWhitespace() noexcept;

    bool atEnd() const noexcept { return position_ >= length_; }
    std::size_t position() const noexcept { return position_; }

private:
    // A node with the height of its tree (a leaf is 1).
    struct Parsed {
        TypeNodePtr node;
        int height = 1;
    };
    Parsed parseTypeTree();
    Parsed parsePrimaryTree();
    void parseFunctionRest();
    bool identifierCharAt(std::size_t at) const noexcept;

    std::string_view text_;
    std::size_t length_;
    std::size_t position_ = 0;
    int depth_ = 0;
};

// One type for the whole text; anything but whitespace after it fails with
// "unexpected trailing characters".
TypeNodePtr parseTypeText(std::string_view text);

// Whether the value (after its Ref chain) is of the type. Struct and enum names
// need the program: without one, "reflection unavailable (no loaded program)";
// a name the program declares as neither, "unknown type name '<name>'".
bool valueMatchesType(const BytecodeProgram* program, const Runtime::Value& value, const TypeNode& type);

// The canonical type name of a value ("Void", "Array<Int?>",
// "Dict<String,Int>", a struct's type name...). Never fails: a container met
// again inside itself, or nested deeper than kMaxTypeNameDepth, is "Any".
inline constexpr int kMaxTypeNameDepth = 64;
std::string typeNameOf(const Runtime::Value& value);

// Struct name -> first struct record of that name, over the program's structs.
using StructIndex = std::unordered_map<std::string_view, const BytecodeStructInfo*>;
StructIndex buildStructIndex(const BytecodeProgram& program);

// True when derived is base or reaches it through its base chain.
bool isSameOrDerivedStruct(const BytecodeProgram* program, std::string_view derived, std::string_view base);

// The declaration of a field in the struct or the nearest base that declares
// it; owned by the program. Null without a program, for a missing struct or
// when the chain ends (or comes back to a struct already visited).
const BytecodeStructField* findFieldInHierarchy(const BytecodeProgram* program, std::string_view structName,
                                                std::string_view fieldName);

// A new value for a field of that declared type that holds nothing yet.
Runtime::Value defaultValueForTypeText(std::string_view typeText);

}  // namespace BrackwenScript::Script::Stdlib::StdlibVMReflectInternal

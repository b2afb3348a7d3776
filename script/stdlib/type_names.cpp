// Sections: the parser; matching a value against a type; the type name of a
// value; struct base chains; default field values.

#include "script/stdlib/type_names.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"

namespace BrackwenScript::Script::Stdlib::StdlibVMReflectInternal {

using Runtime::Value;
using Runtime::ValueKind;

namespace {

// Turns type text into a tree of type nodes, tests script values against such a tree, and goes the
// other way by deriving a type name from a live value. The parser works by recursive descent on
// one forward position and reports bad text by throwing std::runtime_error. Matching needs the
// loaded program only for struct and enum names; for structs it then walks the chain of base
// names, as the field lookup does too. Default values work from the raw type text without parsing
// it. No state outlasts a call: each lookup and naming run builds its own index or cache.
constexpr std::string_view kNoProgramMessage = "reflection unavailable (no loaded program)";

// These tests compare plain characters, so the result does not depend on the C locale, and a char
// with a negative value simply fails them. Names are therefore ASCII only.
bool isWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isIdentifierStart(char c) noexcept { return isAsciiLetter(c) || c == '_'; }
bool isIdentifierChar(char c) noexcept { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

TypeNodePtr makeNamed(std::string name, std::vector<TypeNodePtr> args = {}) {
    auto node = std::make_shared<TypeNode>();
    node->kind = TypeNodeKind::NamedType;
    node->name = std::move(name);
    node->args = std::move(args);
    return node;
}

// "T?" and "Optional<T>" end up as the same node, so matching has to know only one form.
TypeNodePtr makeOptionalType(TypeNodePtr inner) { return makeNamed("Optional", {std::move(inner)}); }

}  // namespace

// ---- The parser ----

void TypeParser::skipWhitespace() noexcept {
    while (position_ < length_ && isWhitespace(text_[position_])) {
        ++position_;
    }
}

// A position past the end gives false, so callers may ask about the character after a word without
// checking the length first.
bool TypeParser::identifierCharAt(std::size_t at) const noexcept { return at < length_ && isIdentifierChar(text_[at]); }

// Blanks are skipped even when the character is not found, so a failed call can still move the
// position, though never past anything but whitespace.
bool TypeParser::consume(char c) {
    skipWhitespace();
    if (position_ < length_ && text_[position_] == c) {
        ++position_;
        return true;
    }
    return false;
}

void TypeParser::expect(char c) {
    if (!consume(c)) {
        std::string message = "expected '";
        message.push_back(c);
        message.push_back('\'');
        throw std::runtime_error(message);
    }
}

std::string TypeParser::parseIdentifier() {
    skipWhitespace();
    if (position_ >= length_ || !isIdentifierStart(text_[position_])) {
        throw std::runtime_error("expected identifier");
    }
    const std::size_t start = position_;
    while (identifierCharAt(position_)) {
        ++position_;
    }
    return std::string(text_.substr(start, position_ - start));
}

// The word must end where an identifier would end: "func(" matches "func", while "function" does
// not and stays available to be read as a type name. On failure only leading blanks have been
// passed.
bool TypeParser::consumeKeyword(std::string_view word) {
    skipWhitespace();
    if (text_.substr(position_).starts_with(word) && !identifierCharAt(position_ + word.size())) {
        position_ += word.size();
        return true;
    }
    return false;
}

// Height matters only while the tree is being built, so the callers of these two get the bare
// node.
TypeNodePtr TypeParser::parseType() { return parseTypeTree().node; }
TypeNodePtr TypeParser::parsePrimary() { return parsePrimaryTree().node; }

TypeParser::Parsed TypeParser::parseTypeTree() {
    // Two limits work together here. depth_ counts the calls now open and is checked before going
    // deeper, which bounds the recursion of the parser itself; the height in Parsed bounds the
    // finished tree, which can grow without recursion.
    if (++depth_ > kMaxTypeNesting) {
        throw std::runtime_error(std::string(kTypeTooDeepMessage));
    }
    Parsed parsed = parsePrimaryTree();
    while (consume('?')) {
        if (++parsed.height > kMaxTypeNesting) {
            throw std::runtime_error(std::string(kTypeTooDeepMessage));
        }
        parsed.node = makeOptionalType(std::move(parsed.node));
    }
    // Only open nesting counts, not siblings: both arguments of "Dict<Int, Int>" are parsed at the
    // same depth.
    --depth_;
    return parsed;
}

void TypeParser::parseFunctionRest() {
    expect('(');
    if (!consume(')')) {
        for (;;) {
            // An identifier followed by ":" is the parameter's name; otherwise
            // it is read again below as the parameter's type. The marker may
            // also stand before the name ("inout y: Float", as signatures are
            // printed), so a leading "inout" is tried as a marker once more.
            const std::size_t beforeName = position_;
            skipWhitespace();
            if (position_ >= length_ || !isIdentifierStart(text_[position_])) {
                throw std::runtime_error("expected identifier");
            }
            const std::size_t nameStart = position_;
            while (identifierCharAt(position_)) {
                ++position_;
            }
            // Whether "inout" is a marker or a name depends on what follows. In "inout: Float" it
            // is the parameter's name, in "inout y: Float" a marker before the name y, and in
            // "inout Float" a marker before a type with no name.
            const bool leadingMarker = text_.substr(nameStart, position_ - nameStart) == "inout";
            skipWhitespace();
            if (position_ < length_ && text_[position_] == ':') {
                ++position_;
            } else if (leadingMarker && position_ < length_ && isIdentifierStart(text_[position_])) {
                while (identifierCharAt(position_)) {
                    ++position_;
                }
                skipWhitespace();
                if (position_ < length_ && text_[position_] == ':') {
                    ++position_;
                } else {
                    // The second word was a type and not a name, as in "inout Float". Going back
                    // to before the marker lets the test below skip "inout" and the type parser
                    // read "Float".
                    position_ = beforeName;
                }
            } else {
                // No colon followed, so the word belongs to the type. For "func(func()->Int)" this
                // goes back to the inner "func", which is then parsed as a whole type.
                position_ = beforeName;
            }
            skipWhitespace();
            if (text_.substr(position_).starts_with("inout") && !identifierCharAt(position_ + 5)) {
                position_ += 5;
            }
            // The parameter type is checked for syntax and its node dropped, since a function node
            // records neither parameters nor result.
            parseTypeTree();
            skipWhitespace();
            if (position_ < length_ && text_[position_] == ')') {
                ++position_;
                break;
            }
            expect(',');
        }
    }
    skipWhitespace();
    // The result type is optional. A "?" after it is taken by the parse of the result, so
    // "func()->Int?" is a function with an optional result and not an optional function.
    if (text_.substr(position_).starts_with("->")) {
        position_ += 2;
        parseTypeTree();
    }
}

TypeParser::Parsed TypeParser::parsePrimaryTree() {
    if (consumeKeyword("func")) {
        parseFunctionRest();
        auto node = std::make_shared<TypeNode>();
        node->kind = TypeNodeKind::FunctionType;
        // The height is 1 whatever the signature contains, because none of its types is kept in
        // the tree. Nesting inside the signature is still limited by depth_.
        return {std::move(node), 1};
    }
    std::string name = parseIdentifier();
    std::vector<TypeNodePtr> args;
    int height = 1;
    if (consume('<')) {
        if (consume('>')) {
            throw std::runtime_error("generic argument list cannot be empty");
        }
        for (;;) {
            Parsed arg = parseTypeTree();
            // An argument may itself be at the limit, for instance through many "?" marks, and the
            // enclosing type puts one more level on top of it.
            if (arg.height + 1 > kMaxTypeNesting) {
                throw std::runtime_error(std::string(kTypeTooDeepMessage));
            }
            // The tallest argument decides: in "Dict<Int, Array<Int>>" the arguments have heights
            // 1 and 2, so the whole has height 3.
            height = std::max(height, arg.height + 1);
            args.push_back(std::move(arg.node));
            skipWhitespace();
            // One ">" is taken at a time, so the ">>" in "Array<Array<Int>>" closes the inner list
            // first and then the outer one.
            if (position_ < length_ && text_[position_] == '>') {
                ++position_;
                break;
            }
            expect(',');
        }
    }
    return {makeNamed(std::move(name), std::move(args)), height};
}

TypeNodePtr parseTypeText(std::string_view text) {
    TypeParser parser(text);
    TypeNodePtr node = parser.parseType();
    parser.skipWhitespace();
    // The whole text has to be one type. "Int x" parses as Int and then fails here, while blanks
    // at either end are accepted.
    if (!parser.atEnd()) {
        throw std::runtime_error("unexpected trailing characters");
    }
    return node;
}

// ---- Matching a value against a type ----

bool valueMatchesType(const BytecodeProgram* program, const Value& value, const TypeNode& type) {
    // Optional unwraps by looping, not recursing.
    const TypeNode* node = &type;
    // A Ref is judged by the value it refers to. The built-in names are tested before the
    // program's, so a struct or enum that shares such a name is not reached.
    const Value& v = *Runtime::derefValue(&value);
    for (;;) {
        if (node->kind == TypeNodeKind::FunctionType) {
            return v.is(ValueKind::Function) || v.is(ValueKind::Closure);
        }
        const std::string& name = node->name;
        if (name == "Any") {
            return true;
        }
        if (name == "Void") {
            return v.isNil();
        }
        if (name == "Bool") {
            return v.is(ValueKind::Bool);
        }
        if (name == "Int") {
            return v.is(ValueKind::Int);
        }
        if (name == "Float") {
            return v.is(ValueKind::Float);
        }
        if (name == "String") {
            return v.is(ValueKind::String);
        }
        if (name == "Byte") {
            // The cast lets one comparison check both ends of the range: -1 becomes
            // 18446744073709551615 and fails, 0 and 255 pass, 256 fails. A byte has no value kind
            // of its own; it is an Int in this range.
            return v.is(ValueKind::Int) && static_cast<std::uint64_t>(v.asInt()) <= 255;
        }
        if (name == "Optional" && node->args.size() == 1) {
            // Nil is accepted before the inner type is looked at, so an unknown name inside an
            // optional raises an error only for a value that is not nil.
            if (v.isNil()) {
                return true;
            }
            node = node->args.front().get();
            continue;
        }
        if (name == "Array") {
            // Only the container kind is compared. The type arguments are not checked against the
            // elements, so an array of strings matches "Array<Int>"; the same holds for Set, Queue
            // and Dict.
            return v.is(ValueKind::Array);
        }
        if (name == "Set") {
            return v.is(ValueKind::Set);
        }
        if (name == "Queue") {
            return v.is(ValueKind::Queue);
        }
        if (name == "Dict") {
            return v.is(ValueKind::Dict);
        }
        // Built-in names have been answered by now, so a missing program is an error only when a
        // name has to be looked up in it.
        if (program == nullptr) {
            throw std::runtime_error(std::string(kNoProgramMessage));
        }
        for (const BytecodeStructInfo& s : program->structs) {
            // Finding the name settles the answer: a value of another kind gives false, and the
            // error below is left for names the program does not know. A struct also matches the
            // type of any of its bases.
            if (s.name == name) {
                return v.is(ValueKind::Struct) && !v.hasNullReference() &&
                       isSameOrDerivedStruct(program, v.asStruct()->typeName.text(), name);
            }
        }
        for (const BytecodeEnumInfo& e : program->enums) {
            if (e.name == name) {
                return v.is(ValueKind::Enum) && !v.hasNullReference() && v.asEnum()->typeName == name;
            }
        }
        throw std::runtime_error("unknown type name '" + name + "'");
    }
}

// ---- The type name of a value ----

namespace {

// The element summary of a sequence: the one name all non-nil elements share,
// with "?" when a nil was met; "Any" (or "Any?") as soon as two names differ.
class ElementSummary {
public:
    // False once the scan may stop.
    bool addNil() noexcept {
        // A nil says nothing about the common name, so the scan goes on.
        optional_ = true;
        return true;
    }
    bool addName(std::string name) {
        if (!common_) {
            common_ = std::move(name);
            return true;
        }
        if (*common_ != name) {
            // Once two names differ no later name can change the answer, so the scan stops, and a
            // nil further on is not seen: [nil, 1, "a"] gives "Any?" while [1, "a", nil] gives
            // "Any".
            mixed_ = true;
            return false;
        }
        return true;
    }
    std::string result() const {
        // With no name at all the sequence was empty, giving "Any", or held only nils, giving
        // "Any?".
        if (mixed_ || !common_) {
            return optional_ ? "Any?" : "Any";
        }
        if (optional_ && !common_->ends_with('?')) {
            return *common_ + "?";
        }
        return *common_;
    }

private:
    bool optional_ = false;
    bool mixed_ = false;
    std::optional<std::string> common_;
};

std::string keyTypeName(const Runtime::DictKey& key) {
    switch (key.kind()) {
        case Runtime::DictKeyKind::Bool:
            return "Bool";
        case Runtime::DictKeyKind::Int:
            return "Int";
        case Runtime::DictKeyKind::String:
            return "String";
        case Runtime::DictKeyKind::Enum:
            return key.asEnum().typeName;
        case Runtime::DictKeyKind::StructKey:
            return key.asStructKey() ? key.asStructKey()->typeName : "Any";
        default:
            return "Any";
    }
}

// Names containers recursively. `open` holds the containers being named on
// the current path (met again: a cycle, named "Any"); `done` remembers each
// finished container's name, so a value that shares one container many times
// over is still named in time linear in its distinct containers.
class TypeNamer {
public:
    // Scalars, enums and structs are named at any depth; depth limits only containers, which go
    // through container().
    std::string name(const Value& value, int depth) {
        const Value& v = *Runtime::derefValue(&value);
        switch (v.kind()) {
            case ValueKind::Nil:
                return "Void";
            case ValueKind::Bool:
                return "Bool";
            case ValueKind::Int:
                return "Int";
            case ValueKind::Float:
                return "Float";
            case ValueKind::String:
                return "String";
            case ValueKind::Enum:
                return v.hasNullReference() ? "Any" : v.asEnum()->typeName;
            case ValueKind::Struct:
                return v.hasNullReference() ? "Any" : v.asStruct()->typeName.text();
            case ValueKind::Function:
            case ValueKind::Closure:
                return "func()->Any";
            case ValueKind::Array:
                return v.hasNullReference() ? "Array<Any>" : container(v.asArray().get(), depth, [&] {
                    return "Array<" + summarise(v.asArray()->values(), depth) + ">";
                });
            case ValueKind::Queue:
                return v.hasNullReference() ? "Queue<Any>" : container(v.asQueue().get(), depth, [&] {
                    return "Queue<" + summarise(v.asQueue()->items, depth) + ">";
                });
            case ValueKind::Set:
                return v.hasNullReference() ? "Set<Any>" : container(v.asSet().get(), depth, [&] {
                    ElementSummary keys;
                    for (const Runtime::DictKey& key : v.asSet()->set) {
                        if (!keys.addName(keyTypeName(key))) {
                            break;
                        }
                    }
                    return "Set<" + keys.result() + ">";
                });
            case ValueKind::Dict:
                return v.hasNullReference()
                           ? "Dict<Any,Any>"
                           : container(v.asDict().get(), depth, [&] { return dictName(*v.asDict(), depth); });
            default:
                return "Any";
        }
    }

private:
    template <class Build>
    std::string container(const void* object, int depth, Build build) {
        // An array that holds itself is in open_ when it is met the second time, so the inner one
        // is "Any" and the whole is "Array<Any>". At the depth limit the answer is "Any" even for
        // a container already in done_.
        if (depth >= kMaxTypeNameDepth || open_.contains(object)) {
            return "Any";
        }
        if (const auto found = done_.find(object); found != done_.end()) {
            return found->second;
        }
        open_.insert(object);
        std::string result = build();
        // The object leaves open_ as soon as it is named, so the same container met again beside
        // this one, and not inside it, counts as shared and takes its name from done_.
        open_.erase(object);
        done_.emplace(object, result);
        return result;
    }

    template <class Sequence>
    std::string summarise(const Sequence& elements, int depth) {
        ElementSummary summary;
        for (const Value& element : elements) {
            // A nil element is not named "Void" but marks the sequence as optional: [1, nil, 2]
            // gives "Int?".
            const bool goOn = element.isNil() ? summary.addNil() : summary.addName(name(element, depth + 1));
            if (!goOn) {
                break;
            }
        }
        return summary.result();
    }

    std::string dictName(const Runtime::DictObject& dict, int depth) {
        ElementSummary keys;
        for (const auto& entry : dict.map) {
            if (!keys.addName(keyTypeName(entry.first))) {
                break;
            }
        }
        // Values get a pass of their own because each summary may stop early. In a single loop,
        // two differing key types would also end the scan of the values.
        ElementSummary values;
        for (const auto& entry : dict.map) {
            const Value& element = entry.second;
            const bool goOn = element.isNil() ? values.addNil() : values.addName(name(element, depth + 1));
            if (!goOn) {
                break;
            }
        }
        return "Dict<" + keys.result() + "," + values.result() + ">";
    }

    std::unordered_set<const void*> open_;
    std::unordered_map<const void*, std::string> done_;
};

}  // namespace

std::string typeNameOf(const Value& value) {
    // A new namer for each call, because its cache is keyed by object address: between calls a
    // container can change, or another object can take its address.
    TypeNamer namer;
    return namer.name(value, 0);
}

// ---- Struct base chains ----

StructIndex buildStructIndex(const BytecodeProgram& program) {
    StructIndex index;
    index.reserve(program.structs.size());
    for (const BytecodeStructInfo& s : program.structs) {
        // The index points into program.structs, so it must not be used after that vector changes
        // or is destroyed.
        index.emplace(s.name, &s);  // the first record of a name wins
    }
    return index;
}

bool isSameOrDerivedStruct(const BytecodeProgram* program, std::string_view derived, std::string_view base) {
    if (program == nullptr) {
        return false;
    }
    // Equal names match without asking whether the program has such a struct, but only after the
    // null test: without a program even equal names give false.
    if (derived == base) {
        return true;
    }
    const StructIndex index = buildStructIndex(*program);
    std::unordered_set<std::string_view> visited;
    std::string_view current = derived;
    for (;;) {
        // A name seen before means the base chain loops, as when A names B as its base and B names
        // A; without this test the walk would not end.
        if (current.empty() || !visited.insert(current).second) {
            return false;
        }
        const auto found = index.find(current);
        if (found == index.end() || !found->second->base) {
            return false;
        }
        current = *found->second->base;
        // The base's name is compared before its record is looked up, so a base that is named but
        // has no record still matches.
        if (current == base) {
            return true;
        }
    }
}

const BytecodeStructField* findFieldInHierarchy(const BytecodeProgram* program, std::string_view structName,
                                                std::string_view fieldName) {
    if (program == nullptr) {
        return nullptr;
    }
    const StructIndex index = buildStructIndex(*program);
    std::unordered_set<std::string_view> visited;
    std::string_view current = structName;
    for (;;) {
        if (current.empty() || !visited.insert(current).second) {
            return nullptr;
        }
        const auto found = index.find(current);
        if (found == index.end()) {
            return nullptr;
        }
        // The struct's own fields come before those of its base, so a field declared again in a
        // derived struct hides the inherited one. The pointer returned leads into the program and
        // is valid only as long as its struct records are.
        for (const BytecodeStructField& field : found->second->fields) {
            if (field.name == fieldName) {
                return &field;
            }
        }
        if (!found->second->base) {
            return nullptr;
        }
        current = *found->second->base;
    }
}

// ---- Default field values ----

Value defaultValueForTypeText(std::string_view typeText) {
    // Tested first so that the mark wins over the type before it: "Int?" starts as nil, not 0, and
    // "Array<Int>?" as nil, not an empty array.
    if (typeText.ends_with('?')) {
        return Value();
    }
    if (typeText == "Int" || typeText == "Byte") {
        return Value::fromInt(0);
    }
    if (typeText == "Float") {
        return Value::fromFloat(0.0);
    }
    if (typeText == "Bool") {
        return Value::fromBool(false);
    }
    if (typeText == "String") {
        return Value::fromString(std::string());
    }
    // Prefix tests on purpose: "Array<Int>" and a struct named "ArrayInfo"
    // both start out as an empty array.
    if (typeText.starts_with("Array")) {
        return Value::fromArray(Runtime::makeArrayObject());
    }
    if (typeText.starts_with("Set")) {
        auto set = std::make_shared<Runtime::SetObject>();
        Runtime::initKeySet(set->set);
        return Value::fromSet(std::move(set));
    }
    if (typeText.starts_with("Dict")) {
        return Value::fromDict(Runtime::makeDictObject());
    }
    if (typeText.starts_with("Queue")) {
        return Value::fromQueue(std::make_shared<Runtime::QueueObject>());
    }
    if (!typeText.empty() && isIdentifierStart(typeText.front())) {
        return Value::fromStruct(std::make_shared<Runtime::StructObject>(std::string(typeText)));
    }
    // Reached by empty text and by text whose first character is neither an ASCII letter nor an
    // underscore, such as a digit or a blank; the default is then nil.
    return Value();
}

}  // namespace BrackwenScript::Script::Stdlib::StdlibVMReflectInternal

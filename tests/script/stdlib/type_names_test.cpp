// Type texts: parsing, matching values against them, naming values, struct
// base chains and default field values.

#include "script/stdlib/type_names.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "script/vm/heap_objects.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using namespace BrackwenScript::Script::Stdlib::StdlibVMReflectInternal;
using BrackwenScript::Script::BytecodeEnumInfo;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::BytecodeStructField;
using BrackwenScript::Script::BytecodeStructInfo;
namespace Runtime = BrackwenScript::Script::Runtime;

// The tree as text: named types with their arguments, "func" for a function
// type.
std::string render(const TypeNode& node) {
    // Parameters and result are dropped, so a case that expects "func" shows only that the text
    // was accepted, not how `inout` or the parameter names were read.
    if (node.kind == TypeNodeKind::FunctionType) {
        return "func";
    }
    std::string out = node.name;
    if (!node.args.empty()) {
        out += "<";
        for (std::size_t i = 0; i < node.args.size(); ++i) {
            // The comma goes in front of every argument but the first, with no blank, so
            // "Dict<String, Int>" renders as "Dict<String,Int>". A question mark has no form of
            // its own here: it shows up as the Optional node the parser built.
            out += (i == 0 ? "" : ",") + render(*node.args[i]);
        }
        out += ">";
    }
    return out;
}

std::string typeNamesParsed(const std::string& text) {
    // Turning the exception into text lets accepted and rejected inputs share one table. Only
    // std::runtime_error and types derived from it are caught; anything else escapes and fails the
    // test.
    try {
        return render(*parseTypeText(text));
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}

std::string repeat(std::string_view unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

TEST(TypeParserTest, ReadsTypeTexts) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string expected;
    };
    // The cases around "func" pin down that the keyword is a whole word: "funcs" and "function"
    // stay plain names, while "func" alone demands a parenthesis. The same goes for the marker,
    // since "inoutValue" is read as one type name. An unclosed list reports a missing ',' rather
    // than a missing bracket, because after an argument the parser complains about the separator.
    const Case cases[] = {
        {"question mark wraps in Optional", "Int?", "Optional<Int>"},
        {"Optional written out gives the same tree", "Optional<Int>", "Optional<Int>"},
        {"blanks before, between and after all tokens", " \tArray < Int > ?\n", "Optional<Array<Int>>"},
        {"two question marks nest", "Int??", "Optional<Optional<Int>>"},
        {"several generic arguments", "Dict<String, Array<Int?>>", "Dict<String,Array<Optional<Int>>>"},
        {"named parameters with inout and a result", "func(x: Int, inout y: Float) -> Bool", "func"},
        {"unnamed parameters", "func(Int, String)", "func"},
        {"inout without a name", "func(inout Int)", "func"},
        {"no parameters", "func()", "func"},
        {"inoutValue is a type, not the marker", "func(inoutValue)", "func"},
        {"marker after the name", "func(x: inout Int)", "func"},
        {"a parameter named inout", "func(inout: Int)", "func"},
        {"marker before a type that is no name", "func(inout y)", "func"},
        {"function type as a generic argument", "Array<func(Int) -> Int>?", "Optional<Array<func>>"},
        {"function is a named type", "function", "function"},
        {"funcs is a named type", "funcs", "funcs"},
        {"underscores and digits", "_my_Type2", "_my_Type2"},
        {"empty text", "", "error: expected identifier"},
        {"only blanks", "   ", "error: expected identifier"},
        {"comma before the closing bracket", "Array<Int,>", "error: expected identifier"},
        {"empty generic list", "Array<>", "error: generic argument list cannot be empty"},
        {"empty generic list with a blank", "Array< >", "error: generic argument list cannot be empty"},
        {"unclosed generic list", "Array<Int", "error: expected ','"},
        {"missing comma", "Dict<String Int>", "error: expected ','"},
        {"func without parentheses", "func", "error: expected '('"},
        {"unclosed parameter list", "func(x: Int", "error: expected ','"},
        {"parameter that is no identifier", "func(1)", "error: expected identifier"},
        {"arrow without a result", "func() ->", "error: expected identifier"},
        {"name starting with a digit", "9lives", "error: expected identifier"},
        {"qualified name", "Foo.Bar", "error: unexpected trailing characters"},
        {"second word", "Int Int", "error: unexpected trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(typeNamesParsed(c.text), c.expected);
    }
}

TEST(TypeParserTest, DeepNestingFailsCleanly) {
    struct Case {
        std::string_view name;
        std::string text;
        std::string expected;
    };
    const std::string tooDeep = "error: type text nested too deeply";
    // The boundary counts the innermost type as a level: 63 Arrays around Int make 64 levels and
    // pass, 64 Arrays make 65 and fail. Question marks count the same way, though they nest
    // without brackets. The huge inputs guard against unbounded recursion, which could exhaust the
    // stack. The function levels are never closed, so the depth error has to come before the
    // parser reaches the end of the text.
    const Case cases[] = {
        {"nesting at the limit", repeat("Array<", 63) + "Int" + repeat(">", 63),
         repeat("Array<", 63) + "Int" + repeat(">", 63)},
        {"generic arguments past the limit", repeat("Array<", 64) + "Int" + repeat(">", 64), tooDeep},
        {"optionals past the limit", "Int" + repeat("?", 64), tooDeep},
        {"a hundred thousand generic levels", repeat("Array<", 100000) + "Int" + repeat(">", 100000), tooDeep},
        {"a hundred thousand question marks", "Int" + repeat("?", 100000), tooDeep},
        {"a hundred thousand function levels", repeat("func(", 100000), tooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(typeNamesParsed(c.text), c.expected);
    }
}

// Structs A, B (base A), Point, a cycle C <-> D, and the enum Color.
class TypeProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramBuilder b;
        // The layout feeds the hierarchy tests: B declares x again with another type to hide A's
        // x, while z exists only in A and must be found through the base. C and D name each other
        // as base, so a walk without a stop would never end, and Orphan names a base that is not
        // declared.
        b.addStruct({.name = "A", .fields = {{.name = "x", .type = "Int"}, {.name = "z", .type = "String"}}});
        b.addStruct(
            {.name = "B", .base = "A", .fields = {{.name = "x", .type = "Float"}, {.name = "y", .type = "Int"}}});
        b.addStruct({.name = "Point"});
        b.addStruct({.name = "C", .base = "D", .fields = {{.name = "c", .type = "Int"}}});
        b.addStruct({.name = "D", .base = "C"});
        b.addStruct({.name = "Orphan", .base = "Missing"});
        b.addEnum({.name = "Color", .cases = {{.name = "red"}}});
        b.function("main", 0, 0).pushNil().ret();
        program_ = b.load();
    }

    BytecodeProgram program_;
};

Value function() { return Value::fromFunction(std::make_shared<Runtime::FunctionObject>()); }

TEST_F(TypeProgramTest, MatchesValuesAgainstTypes) {
    // The Ref case below stores the address of this local, so it must outlive the table and the
    // loop.
    Value target = I(7);
    struct Case {
        std::string_view name;
        Value value;
        std::string type;
        std::string expected;  // "true", "false" or the error
    };
    const Case cases[] = {
        {"nil is Any", Nil(), "Any", "true"},
        {"nil is Void", Nil(), "Void", "true"},
        {"nil is an optional Int", Nil(), "Int?", "true"},
        {"nil is an optional struct", Nil(), "Optional<Point>", "true"},
        {"nil is not Int", Nil(), "Int", "false"},
        {"Int inside Optional", I(3), "Int?", "true"},
        {"String is not an optional Int", S("x"), "Int??", "false"},
        {"-1 is no Byte", I(-1), "Byte", "false"},
        {"255 is a Byte", I(255), "Byte", "true"},
        {"256 is no Byte", I(256), "Byte", "false"},
        {"generic arguments are not examined", Arr({S("a")}), "Array<Int>", "true"},
        {"a function matches a function type", function(), "func() -> Int", "true"},
        {"an Int is no function", I(1), "func()", "false"},
        {"derived struct matches its base", StructOf("B"), "A", "true"},
        {"base struct does not match the derived", StructOf("A"), "B", "false"},
        {"a struct on a base cycle does not match elsewhere", StructOf("C"), "A", "false"},
        {"a struct on a base cycle matches a struct of the cycle", StructOf("C"), "D", "true"},
        {"an Int is no struct", I(1), "Point", "false"},
        {"enum of that type", RawEnum("Color", "red"), "Color", "true"},
        {"enum of another type", RawEnum("Shade", "red"), "Color", "false"},
        {"a Ref is followed", Value::fromRef(&target), "Int", "true"},
        {"Optional without arguments is a user type", I(1), "Optional", "unknown type name 'Optional'"},
        {"unknown name", I(1), "Nope", "unknown type name 'Nope'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing stays outside resultOrError, so a type text that fails to parse ends the test
        // with an exception instead of being compared as a matching error.
        const TypeNodePtr type = parseTypeText(c.type);
        // B wraps the bool in a Value so that a verdict and a thrown error can both be compared as
        // text with the expected column.
        EXPECT_EQ(resultOrError([&] { return B(valueMatchesType(&program_, c.value, *type)); }), c.expected);
    }
}

TEST_F(TypeProgramTest, MatchingWithoutAProgram) {
    // Built-in types need no program, so a null one is accepted here; only a user type such as
    // Point has to be looked up and therefore throws.
    EXPECT_TRUE(valueMatchesType(nullptr, I(1), *parseTypeText("Int?")));
    EXPECT_EQ(errorOf([&] { valueMatchesType(nullptr, StructOf("Point"), *parseTypeText("Point")); }),
              "reflection unavailable (no loaded program)");
}

TEST_F(TypeProgramTest, WalksBaseChains) {
    struct Case {
        std::string_view name;
        std::string_view structName;
        std::string_view field;
        std::string expected;  // "<type>" of the declaration found, or "none"
    };
    // The search begins at the named struct and moves up: for B, "x" stops at B's own Float and
    // never reaches A's Int, while "z" is missing in B and found in A as String. From D, "c" takes
    // one step along the cycle to C. A missing field, struct or base ends in a null result, not an
    // exception.
    const Case cases[] = {
        {"own field hides the base field", "B", "x", "Float"},
        {"field of the base", "B", "z", "String"},
        {"field of the struct itself", "A", "x", "Int"},
        {"base does not see derived fields", "A", "y", "none"},
        {"cycle without the field", "C", "nothing", "none"},
        {"field on a cycle", "D", "c", "Int"},
        {"undeclared base", "Orphan", "x", "none"},
        {"undeclared struct", "Nope", "x", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BytecodeStructField* field = findFieldInHierarchy(&program_, c.structName, c.field);
        EXPECT_EQ(field == nullptr ? "none" : field->type, c.expected);
    }
    EXPECT_EQ(findFieldInHierarchy(nullptr, "A", "x"), nullptr);
    EXPECT_TRUE(isSameOrDerivedStruct(&program_, "B", "A"));
    // Equal names count as the same struct even when the program declares no such struct. The null
    // program further down is the exception: there even A against A is false.
    EXPECT_TRUE(isSameOrDerivedStruct(&program_, "Nope", "Nope"));
    EXPECT_FALSE(isSameOrDerivedStruct(&program_, "C", "A"));
    EXPECT_FALSE(isSameOrDerivedStruct(&program_, "Orphan", "Missing2"));
    EXPECT_FALSE(isSameOrDerivedStruct(nullptr, "A", "A"));
}

Value dictOf(std::initializer_list<std::pair<Value, Value>> entries) {
    auto dict = Runtime::makeDictObject();
    for (const auto& [key, value] : entries) {
        // An existing key is found rather than added twice, so a repeated key keeps the last value
        // given. The key conversion is dereferenced without a check, so callers must pass only
        // values that can serve as dictionary keys.
        Runtime::dictFindOrInsert(dict->map, *Runtime::valueToDictKey(key)).first->second = value;
    }
    return Value::fromDict(std::move(dict));
}

Value setOf(std::initializer_list<Value> keys) {
    auto set = std::make_shared<Runtime::SetObject>();
    Runtime::initKeySet(set->set);
    for (const Value& key : keys) {
        // The converted key is dereferenced unchecked here as well, so nothing but valid key
        // values may be passed in.
        Runtime::keySetInsert(set->set, *Runtime::valueToDictKey(key));
    }
    return Value::fromSet(std::move(set));
}

Value queueOf(std::initializer_list<Value> items) {
    auto queue = std::make_shared<Runtime::QueueObject>();
    queue->items.assign(items.begin(), items.end());
    return Value::fromQueue(std::move(queue));
}

TEST(TypeNameTest, NamesValues) {
    // Two cases hold a Ref to this local, so it has to stay alive until the loop is done.
    Value target = Arr({I(1)});
    struct Case {
        std::string_view name;
        Value value;
        std::string expected;
    };
    // Elements of one type give that type, a nil among them adds "?", and differing types give
    // Any. The order matters once both occur: {1, "a", nil} is Array<Any>, since the types already
    // differ before the nil is reached, but {nil, 1, "a"} is Array<Any?>, since the nil came
    // first. A container with nothing to judge by falls back to Any for each argument.
    const Case cases[] = {
        {"nil", Nil(), "Void"},
        {"scalars", Arr({B(true)}), "Array<Bool>"},
        {"float", F(1.5), "Float"},
        {"string", S("s"), "String"},
        {"two Ints", Arr({I(1), I(2)}), "Array<Int>"},
        {"Int and nil", Arr({I(1), Nil()}), "Array<Int?>"},
        {"empty array", Arr({}), "Array<Any>"},
        {"only nil", Arr({Nil()}), "Array<Any?>"},
        {"mixed before nil", Arr({I(1), S("a"), Nil()}), "Array<Any>"},
        {"nil before mixed", Arr({Nil(), I(1), S("a")}), "Array<Any?>"},
        {"nested arrays", Arr({Arr({I(1)}), Arr({I(2)})}), "Array<Array<Int>>"},
        {"optional inner array", Arr({Arr({I(1)}), Nil()}), "Array<Array<Int>?>"},
        {"a Ref element is named by its target", Arr({Value::fromRef(&target)}), "Array<Array<Int>>"},
        {"dictionary", dictOf({{S("a"), I(1)}, {S("b"), I(2)}}), "Dict<String,Int>"},
        {"dictionary with nil values", dictOf({{I(1), Nil()}, {I(2), F(1)}}), "Dict<Int,Float?>"},
        {"empty dictionary", dictOf({}), "Dict<Any,Any>"},
        {"set", setOf({I(1), I(2)}), "Set<Int>"},
        {"set of enums", setOf({RawEnum("Color", "red")}), "Set<Color>"},
        {"queue", queueOf({S("a"), Nil()}), "Queue<String?>"},
        {"struct", StructOf("Point"), "Point"},
        {"enum", RawEnum("Color", "red"), "Color"},
        {"function", function(), "func()->Any"},
        {"a Ref is named by its target", Value::fromRef(&target), "Array<Int>"},
        {"null Ref", Value::fromRef(nullptr), "Any"},
        {"array without its object", EmptyRefOf(Arr({})), "Array<Any>"},
        {"struct without its object", EmptyRefOf(StructOf("P")), "Any"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(typeNameOf(c.value), c.expected);
    }
}

TEST(TypeNameTest, SelfContainingAndDeepValuesGetAName) {
    // An array that holds itself, directly and through a dictionary.
    Value loop = Arr({I(1)});
    // The array now holds an Int followed by itself. Those two differ in type, so the element type
    // becomes Any, and the name must come out without following the loop for ever.
    loop.asArray()->values().push_back(loop);
    EXPECT_EQ(typeNameOf(loop), "Array<Any>");
    Value viaDict = dictOf({{S("self"), Nil()}});
    // The dictionary must exist before an array can hold it, so its only entry starts as nil and
    // is replaced here. Naming goes from the dictionary to the array and back to the dictionary,
    // where it is cut off with Any, giving Dict<String,Array<Any>>.
    viaDict.asDict()->map.begin()->second = Arr({viaDict});
    EXPECT_EQ(typeNameOf(viaDict), "Dict<String,Array<Any>>");

    // Nesting far past the bound.
    Value deep = I(0);
    for (int i = 0; i < 10000; ++i) {
        deep = Arr({deep});
    }
    // Only the start is compared, so the test does not depend on the depth at which the name is
    // cut short.
    EXPECT_TRUE(typeNameOf(deep).starts_with("Array<Array<"));

    // Each level holds the level below twice: 2^200 paths, 200 arrays.
    Value shared = I(0);
    // After three rounds there are 3 arrays but 8 paths down to the 0, and each further round
    // doubles the paths. Visiting every path would never finish, and limiting the depth alone
    // would still leave the doubling at each level above the limit.
    for (int i = 0; i < 200; ++i) {
        shared = Arr({shared, shared});
    }
    EXPECT_TRUE(typeNameOf(shared).starts_with("Array<Array<"));

    // Release the cycles and the deep chain without recursing through it.
    loop.asArray()->values().clear();
    // Replacing the value drops the dictionary's hold on the array that points back to it. Without
    // this the two would keep each other alive after the test.
    viaDict.asDict()->map.begin()->second = Nil();
    while (deep.is(ValueKind::Array)) {
        // The copy keeps the inner array alive while the assignment below releases the outer one.
        // Each round thus frees a single level; dropping `deep` in one go would nest 10000
        // destructor calls.
        Value inner = deep.asArray()->values()[0];
        deep = inner;
    }
}

TEST(DefaultValueTest, DefaultsFollowTheDeclaredType) {
    struct Case {
        std::string_view name;
        std::string_view typeText;
        std::string expected;  // typeNameOf the default, or "nil"
    };
    // The expected column names the value produced, not the type asked for: a nil default reads
    // "Void", Byte yields an Int, and containers are empty, so their arguments read Any whatever
    // the text said. Text that names no type gives nil here, whereas parseTypeText throws on the
    // same "9lives" and on empty text.
    const Case cases[] = {
        {"optional", "Int?", "Void"},
        {"optional struct", "Point?", "Void"},
        {"Int", "Int", "Int"},
        {"Byte is an Int", "Byte", "Int"},
        {"Float", "Float", "Float"},
        {"Bool", "Bool", "Bool"},
        {"String", "String", "String"},
        {"generic array", "Array<Int>", "Array<Any>"},
        {"prefix Set", "Settings", "Set<Any>"},
        {"dictionary", "Dict<String,Int>", "Dict<Any,Any>"},
        {"queue", "Queue<Int>", "Queue<Any>"},
        {"struct", "Point", "Point"},
        {"underscore struct", "_hidden", "_hidden"},
        {"digit first", "9lives", "Void"},
        {"empty text", "", "Void"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(typeNameOf(defaultValueForTypeText(c.typeText)), c.expected);
    }
    // The type name says nothing about the content, so zero and the empty string are checked
    // separately.
    EXPECT_EQ(defaultValueForTypeText("Int").asInt(), 0);
    EXPECT_EQ(defaultValueForTypeText("String").asString(), "");
    // The call receives only the type text and no program, so it has no declaration from which to
    // fill in fields; the struct carries its name and nothing else.
    EXPECT_TRUE(defaultValueForTypeText("Point").asStruct()->fields.empty());
    // Every call makes a new container.
    EXPECT_NE(defaultValueForTypeText("Array").asArray(), defaultValueForTypeText("Array").asArray());
}

}  // namespace

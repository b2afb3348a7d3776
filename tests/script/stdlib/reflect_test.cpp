// The `reflect` module against programs built with the test assembler:
// values by name (typeOf, is, get, set, invoke), the metadata queries, and the
// whole-program snapshot checked against the queries.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/stdlib/reflect_module.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_registry.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
using BrackwenScript::Script::BytecodeEnumCase;
using BrackwenScript::Script::BytecodeParamInfo;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::BytecodeStructMethod;
using BrackwenScript::Script::Stdlib::registerStdlibVM_core;
using BrackwenScript::Script::Stdlib::registerStdlibVM_reflect;
using BrackwenScript::Script::VM::VirtualMachine;
using BrackwenScript::Script::VM::VMError;
namespace Runtime = BrackwenScript::Script::Runtime;

// Arrays as [a, b], Dicts as {key: value, ...} with keys in byte order (a
// Dict's own iteration order is no part of what is checked), Strings bare.
std::string reflectShow(const Value& v) {
    // A null Array or Dict has no object to walk and falls through to text. The recursion goes
    // down to the leaves, so a value passed here must not contain itself.
    if (v.is(ValueKind::Array) && !v.hasNullReference()) {
        std::string out = "[";
        const auto& elements = v.asArray()->values();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            out += (i == 0 ? "" : ", ") + reflectShow(elements[i]);
        }
        return out + "]";
    }
    if (v.is(ValueKind::Dict) && !v.hasNullReference()) {
        // The entries are collected first and joined after sorting, since the map's own order must
        // not reach the expected strings.
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& [key, value] : v.asDict()->map) {
            // The key is turned back into a Value so that it prints by the same rules as any other
            // value.
            entries.emplace_back(text(Runtime::dictKeyToValue(key)), reflectShow(value));
        }
        // Pairs sort by key text and then by shown value, so the output is the same on every run.
        std::sort(entries.begin(), entries.end());
        std::string out = "{";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            out += (i == 0 ? "" : ", ") + entries[i].first + ": " + entries[i].second;
        }
        return out + "}";
    }
    return text(v);
}

// Looks up a String key in a Dict and returns a reference into it, so the outer Dict must outlive
// the result. An absent key gives the text "<missing>" instead of an error, and a comparison then
// fails with a readable difference. Nested calls walk down the snapshot one level at a time.
const Value& entry(const Value& dict, const std::string& key) {
    const auto found = dict.asDict()->map.find(Runtime::DictKey::fromString(key));
    if (found == dict.asDict()->map.end()) {
        // Static because the function returns a reference, which must stay valid after the call.
        static const Value missing = S("<missing>");
        return missing;
    }
    return found->second;
}

using VantaHollow::Testing::callRegistered;

// Shortens the signature tables below. The parameter is passed by value unless the third argument
// marks it inout.
BytecodeParamInfo param(std::string name, std::string type, bool inout = false) {
    return {.name = std::move(name), .type = std::move(type), .inout = inout};
}

// The program most tests reflect on: structs with a base chain, a cycle, an
// undeclared base and a duplicate name; enums with raw values; functions that
// all have signatures.
void buildDeclarations(ProgramBuilder& b) {
    // The root of the base chain. z is the one immutable field with a default, and move has the
    // one inout parameter among the declared methods.
    b.addStruct(
        {.name = "A",
         .fields = {{.name = "x", .type = "Int", .isMutable = true},
                    {.name = "z", .type = "String", .isMutable = false, .hasDefault = true},
                    {.name = "items", .type = "Array<Int>", .isMutable = true}},
         .methods = {{.name = "len", .signature = {.returnType = "Int"}},
                     {.name = "move", .signature = {.returnType = "Void", .params = {param("by", "Int", true)}}}}});
    // Redeclares x as Float and len with another return type, so queries must choose between the
    // derived and the base declaration. The field maybe names a Point, which is declared nowhere
    // in this program.
    b.addStruct({.name = "B",
                 .base = "A",
                 .fields = {{.name = "y", .type = "Int", .isMutable = true},
                            {.name = "x", .type = "Float", .isMutable = true},
                            {.name = "maybe", .type = "Point?", .isMutable = true}},
                 .methods = {{.name = "len", .signature = {.returnType = "Float"}},
                             {.name = "scale", .signature = {.returnType = "B", .params = {param("f", "Float")}}}}});
    // C and D name each other as base, so a walk up the chain must notice a struct it has already
    // visited or it would never end.
    b.addStruct({.name = "C", .base = "D", .fields = {{.name = "c", .type = "Int"}}});
    b.addStruct({.name = "D", .base = "C", .fields = {{.name = "d", .type = "Int"}}});
    // The base does not exist: the walk has to stop there and still report the struct's own field.
    b.addStruct({.name = "Orphan", .base = "Missing", .fields = {{.name = "own", .type = "Int"}}});
    // In byte order the capital letter comes first: A, a, b.
    b.addStruct({.name = "Names", .fields = {{.name = "b"}, {.name = "A"}, {.name = "a"}}});
    b.addStruct({.name = "Dup", .fields = {{.name = "first", .type = "Int"}}});
    // The second record of the same name. The queries answer from the first, so the field named
    // second must not appear.
    b.addStruct({.name = "Dup", .fields = {{.name = "second", .type = "Int"}}});
    b.addStruct({.name = "Shared"});
    b.addEnum({.name = "Color", .cases = {{.name = "red"}, {.name = "green"}, {.name = "blue"}}});
    // Kind 1 reads the Int and kind 2 the String. Kind 9 is neither, so the case keeps its raw
    // flag but is described with type None and nil.
    b.addEnum({.name = "Code",
               .cases = {BytecodeEnumCase{.name = "seven", .hasRawValue = true, .rawKind = 1, .rawInt = 7},
                         BytecodeEnumCase{.name = "text", .hasRawValue = true, .rawKind = 2, .rawString = "t"},
                         BytecodeEnumCase{.name = "odd", .hasRawValue = true, .rawKind = 9}}});
    // Has the same name as a struct, which types must list once, and repeats a case, which
    // enumCases lists twice but the snapshot's caseInfo can hold only once.
    b.addEnum({.name = "Shared", .cases = {{.name = "b"}, {.name = "a"}, {.name = "b"}}});
}

// SetUp registers the modules and fills the builder but does not load it. A test can therefore add
// functions of its own first, and then either call useProgram, which makes the program current for
// direct calls, or load it and run it through callFunction.
class ReflectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test programs use core to make, read and count arrays, so it is needed beside
        // reflect.
        ASSERT_TRUE(registerStdlibVM_core(vm_));
        ASSERT_TRUE(registerStdlibVM_reflect(vm_));
        buildDeclarations(builder_);
        builder_.function("main", 0, 0).signature("Void").pushNil().ret();
        // Each function here carries a signature, because reflect ignores the signature table
        // unless it covers the whole function table.
        builder_.function("twice", 1, 1).signature("Int", {param("n", "Int")}).loadLocal(0).pushInt(2).mul().ret();
        // Throws its own argument, so a test can choose the value that has to come out of invoke.
        builder_.function("thrower", 1, 1).signature("Void", {param("v", "Any")}).loadLocal(0).throwValue();
        // Reads index 3 of an empty array, which ends in a runtime error and not in a value that a
        // script throws.
        builder_.function("failer", 0, 0)
            .signature("Int")
            .callHost("core", "newArray", 0)
            .pushInt(3)
            .callHost("core", "arrayGet", 2)
            .ret();
        // Does nothing with its parameter: the inout mark alone must make invoke refuse it.
        builder_.function("withInout", 1, 1).signature("Void", {param("x", "Int", true)}).pushNil().ret();
        builder_.function("pair", 2, 2)
            .signature("Bool", {param("a", "Int"), param("b", "String")})
            .pushBool(true)
            .ret();
        // A method sits in the function table under the struct's name and a dot. The functions
        // query lists it, but functionInfo does not know it.
        builder_.function("A.len", 1, 1).signature("Int", {param("self", "A")}).pushInt(0).ret();
    }
    // Members are destroyed in reverse order, program_ before vm_, so without this the machine
    // would briefly point at a program that is gone.
    void TearDown() override { vm_.currentProgram = nullptr; }

    // Loads the program and makes it current, as a running script would.
    void useProgram() {
        program_ = builder_.load();
        // Points at the member itself, so assigning a new program to program_ later changes what
        // the machine sees through this pointer.
        vm_.currentProgram = &program_;
    }
    // Runs the registered function directly. No program is started, so currentProgram stays what
    // the test has set.
    Value call(std::string_view function, const Args& args = {}) {
        return callRegistered(vm_, "reflect", function, args);
    }
    // Gives the result or the error as text. Only std::runtime_error is turned into text; an
    // exception that is not one fails the test.
    std::string shown(std::string_view function, const Args& args = {}) {
        try {
            return reflectShow(call(function, args));
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    }
    // Runs a script function that is expected to fail and returns the machine's message. An empty
    // string means it returned normally, so a caller that needs an error has to check for that.
    std::string errorOfScript(std::string_view function) {
        try {
            vm_.callFunction(program_, function, {});
        } catch (const VMError& e) {
            return e.message;
        }
        return "";
    }

    VirtualMachine vm_;
    ProgramBuilder builder_;
    BytecodeProgram program_;
};

TEST_F(ReflectTest, RegistrationStopsAtTheFirstRefusal) {
    VirtualMachine fresh;
    // Takes the name get in advance, so that registration must stop when it reaches that function.
    ASSERT_TRUE(fresh.registerHostModuleFunction("reflect", "get", 2, [](const Args&) { return Value(); }));
    EXPECT_FALSE(registerStdlibVM_reflect(fresh));
    // Besides the get placed above, six functions were registered and stay. The dense id of get is
    // 14, as a program further down shows, so functions are not registered in id order.
    EXPECT_EQ(fresh.listHostModuleFunctions(),
              (std::vector<std::string>{"reflect.enumCases", "reflect.enums", "reflect.functions", "reflect.get",
                                        "reflect.is", "reflect.typeOf", "reflect.types"}));
    // These two lines look at the fixture's machine, where registration ran to its end.
    EXPECT_EQ(vm_.hostFunctionArity("reflect", "set"), 3u);
    EXPECT_EQ(vm_.hostFunctionArity("reflect", "metadata"), 0u);
}

TEST_F(ReflectTest, QueriesDescribeTheProgram) {
    useProgram();
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // The names of B come from both levels: x, z and items from A, then y, x and maybe from B,
    // with x listed once and described as B's Float. The arity of a method does not count the
    // receiver, so move has arity 1. A host function has no signature, so its parameters are made
    // up from its arity as arg0, arg1 and so on with type Any; a host function that takes any
    // number has arity -1 and an empty list.
    const Case cases[] = {
        {"types: sorted, a name shared by a struct and an enum once",
         "types",
         {},
         "[A, B, C, Code, Color, D, Dup, Names, Orphan, Shared]"},
        {"enums", "enums", {}, "[Code, Color, Shared]"},
        {"enum cases sorted", "enumCases", {S("Color")}, "[blue, green, red]"},
        {"enum cases declared twice stay twice", "enumCases", {S("Shared")}, "[a, b, b]"},
        {"fields: base first, a redeclared name once", "fields", {S("B")}, "[items, maybe, x, y, z]"},
        {"fields in byte order", "fields", {S("Names")}, "[A, a, b]"},
        {"fields with an undeclared base", "fields", {S("Orphan")}, "[own]"},
        {"fields around a base cycle", "fields", {S("C")}, "[c, d]"},
        {"fields of the first of two records", "fields", {S("Dup")}, "[first]"},
        {"methods with inherited ones", "methods", {S("B")}, "[len, move, scale]"},
        {"redeclared field is the derived one",
         "fieldInfo",
         {S("B"), S("x")},
         "{declaredIn: B, hasDefault: false, inherited: false, mutable: true, type: Float}"},
        {"inherited field",
         "fieldInfo",
         {S("B"), S("z")},
         "{declaredIn: A, hasDefault: true, inherited: true, mutable: false, type: String}"},
        {"field only an undeclared base could hold",
         "fieldInfo",
         {S("Orphan"), S("x")},
         "unknown field 'x' on struct Orphan"},
        {"field declared nowhere on a cycle",
         "fieldInfo",
         {S("C"), S("nothing")},
         "unknown field 'nothing' on struct C"},
        {"method with an inout parameter",
         "methodInfo",
         {S("B"), S("move")},
         "{arity: 1, declaredIn: A, hasInout: true, inherited: true, name: move, params: [{inout: true, name: by, "
         "type: Int}], returnType: Void}"},
        {"overriding method",
         "methodInfo",
         {S("B"), S("len")},
         "{arity: 0, declaredIn: B, hasInout: false, inherited: false, name: len, params: [], returnType: Float}"},
        {"unknown method", "methodInfo", {S("A"), S("scale")}, "unknown method 'scale' on struct A"},
        {"script function with a signature",
         "functionInfo",
         {S("pair")},
         "{arity: 2, hasInout: false, kind: script, module: nil, name: pair, params: [{inout: false, name: a, "
         "type: Int}, {inout: false, name: b, type: String}], returnType: Bool}"},
        {"struct method by its table name", "functionInfo", {S("A.len")}, "unknown function 'A.len'"},
        {"host function of any arity",
         "functionInfo",
         {S("core.newArray")},
         "{arity: -1, hasInout: false, kind: hostModule, module: core, name: core.newArray, params: [], "
         "returnType: Any}"},
        {"host function of arity 2",
         "functionInfo",
         {S("reflect.fieldInfo")},
         "{arity: 2, hasInout: false, kind: hostModule, module: reflect, name: reflect.fieldInfo, params: "
         "[{inout: false, name: arg0, type: Any}, {inout: false, name: arg1, type: Any}], returnType: Any}"},
        {"unknown host function", "functionInfo", {S("core.nope")}, "unknown function 'core.nope'"},
        {"unknown script function", "functionInfo", {S("nope")}, "unknown function 'nope'"},
        {"raw Int case",
         "enumCaseInfo",
         {S("Code"), S("seven")},
         "{case: seven, enum: Code, hasRawValue: true, rawType: Int, rawValue: 7}"},
        {"raw String case",
         "enumCaseInfo",
         {S("Code"), S("text")},
         "{case: text, enum: Code, hasRawValue: true, rawType: String, rawValue: t}"},
        {"raw flag with an unknown kind",
         "enumCaseInfo",
         {S("Code"), S("odd")},
         "{case: odd, enum: Code, hasRawValue: true, rawType: None, rawValue: nil}"},
        {"case without a raw value",
         "enumCaseInfo",
         {S("Color"), S("red")},
         "{case: red, enum: Color, hasRawValue: false, rawType: None, rawValue: nil}"},
        {"unknown case", "enumCaseInfo", {S("Color"), S("pink")}, "unknown case 'pink' on enum Color"},
        {"unknown enum", "enumCases", {S("Shade")}, "unknown enum type 'Shade'"},
        {"unknown struct", "fields", {S("Ghost")}, "unknown struct type 'Ghost'"},
        {"unknown struct for a method", "methodInfo", {S("Ghost"), S("len")}, "unknown struct type 'Ghost'"},
        {"a number for a name", "fields", {I(1)}, "reflect.fields expected (String)"},
        {"missing second name", "fieldInfo", {S("A")}, "reflect.fieldInfo expected (String, String)"},
        {"non-String case name", "enumCaseInfo", {S("Color"), I(0)}, "reflect.enumCaseInfo expected (String, String)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.function, c.args), c.expected);
    }

    // Also holds the names of the registered host functions, so the test checks the order and a
    // few known names instead of one full text.
    const Value functions = call("functions");
    const auto& names = functions.asArray()->values();
    std::vector<std::string> listed;
    for (const Value& n : names) {
        listed.push_back(n.asString());
    }
    // The sorting spans both kinds: script names and dotted host names form one list.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    for (std::string_view expected : {"A.len", "main", "pair", "core.newArray", "reflect.functions"}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << expected;
    }
}

TEST_F(ReflectTest, ChecksArgumentsThenProgramThenLookups) {
    // A Ref to a String is no String argument.
    Value name = S("A");
    // With a program loaded and A declared in it, the kind of the argument is the only thing left
    // that can fail.
    useProgram();
    EXPECT_EQ(shown("fields", {Value::fromRef(&name)}), "reflect.fields expected (String)");

    // From here on no program is current, so each row shows whether a check comes before or after
    // the need for one.
    vm_.currentProgram = nullptr;
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // The row with Ghost gets the missing-program error and not an unknown struct, so the program
    // is checked before the lookup. A wrong argument kind is reported earlier still. Host
    // functions are described from the registry, and built-in type names need no declarations, so
    // these rows succeed without a program.
    const Case cases[] = {
        {"types", "types", {}, "reflection unavailable (no loaded program)"},
        {"functions", "functions", {}, "reflection unavailable (no loaded program)"},
        {"metadata", "metadata", {}, "reflection unavailable (no loaded program)"},
        {"fields", "fields", {S("Ghost")}, "reflection unavailable (no loaded program)"},
        {"enum case info", "enumCaseInfo", {S("Color"), S("red")}, "reflection unavailable (no loaded program)"},
        {"script function info", "functionInfo", {S("main")}, "reflection unavailable (no loaded program)"},
        {"shape before program", "methods", {I(1)}, "reflect.methods expected (String)"},
        {"host function info needs no program",
         "functionInfo",
         {S("reflect.metadata")},
         "{arity: 0, hasInout: false, kind: hostModule, module: reflect, name: reflect.metadata, params: [], "
         "returnType: Any}"},
        {"typeOf needs no program", "typeOf", {Arr({I(1)})}, "Array<Int>"},
        {"is with built-in types needs no program", "is", {I(1), S("Int?")}, "true"},
        {"is with a struct name needs a program", "is", {I(1), S("A")}, "reflection unavailable (no loaded program)"},
        {"get checks the struct first", "get", {I(1), S("x")}, "reflect.get requires a struct object"},
        {"get then needs a program", "get", {StructOf("A"), S("x")}, "reflection unavailable (no loaded program)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.function, c.args), c.expected);
    }
}

TEST_F(ReflectTest, SignaturesAreAllOrNothing) {
    // Only the first function has a signature: the table is shorter than the
    // function table, so no function is described by it.
    ProgramBuilder b;
    // The only signature in the program, with an inout mark that must have no effect below.
    b.function("first", 1, 1).signature("Int", {param("n", "Int", true)}).loadLocal(0).ret();
    b.function("pair", 2, 2).pushNil().ret();
    program_ = b.load();
    // Guards the premise: two functions but one signature. If the builder filled in the second,
    // the rest of the test would prove nothing.
    ASSERT_EQ(program_.functionSignatures.size(), 1u);
    vm_.currentProgram = &program_;
    // Falls back to what the function table knows, the name and the arity of 2, with made-up
    // parameter names and type Any.
    EXPECT_EQ(shown("functionInfo", {S("pair")}),
              "{arity: 2, hasInout: false, kind: script, module: nil, name: pair, params: [{inout: false, name: "
              "arg0, type: Any}, {inout: false, name: arg1, type: Any}], returnType: Any}");
    // Even the function whose signature is present is described without it: n has become arg0, and
    // hasInout is false.
    EXPECT_EQ(shown("functionInfo", {S("first")}),
              "{arity: 1, hasInout: false, kind: script, module: nil, name: first, params: [{inout: false, name: "
              "arg0, type: Any}], returnType: Any}");
    // Nor does invoke refuse the parameter that the partial table marks inout.
    EXPECT_EQ(shown("invoke", {S("first"), Arr({I(5)})}), "5");
}

TEST_F(ReflectTest, MetadataMatchesTheQueries) {
    useProgram();
    // One call returns what the separate queries return piece by piece. The test takes the names
    // from the snapshot and asks the matching query about each, so the two ways of describing a
    // program cannot drift apart unnoticed.
    const Value snapshot = call("metadata");
    EXPECT_EQ(reflectShow(entry(snapshot, "types")), shown("types"));
    EXPECT_EQ(reflectShow(entry(snapshot, "functions")), shown("functions"));

    // A reference into snapshot, which must therefore live until the end of the test. The same
    // holds for the references taken below.
    const Value& structs = entry(snapshot, "structs");
    // Nine struct records were added, two of them named Dup, which leaves eight names.
    EXPECT_EQ(structs.asDict()->map.size(), 8u);  // Dup once
    for (const char* name : {"A", "B", "C", "D", "Orphan", "Names", "Dup", "Shared"}) {
        SCOPED_TRACE(name);
        const Value& description = entry(structs, name);
        EXPECT_EQ(reflectShow(entry(description, "fields")), shown("fields", {S(name)}));
        EXPECT_EQ(reflectShow(entry(description, "methods")), shown("methods", {S(name)}));
        // The names come from the snapshot's own list, so a field that is listed but has no record
        // shows up as "<missing>" against the query's text.
        for (const Value& field : entry(description, "fields").asArray()->values()) {
            EXPECT_EQ(reflectShow(entry(entry(description, "fieldInfo"), field.asString())),
                      shown("fieldInfo", {S(name), field}));
        }
        for (const Value& method : entry(description, "methods").asArray()->values()) {
            EXPECT_EQ(reflectShow(entry(entry(description, "methodInfo"), method.asString())),
                      shown("methodInfo", {S(name), method}));
        }
    }
    // A struct without a base has nil here, not an absent key, which entry would show as
    // "<missing>".
    EXPECT_EQ(reflectShow(entry(entry(structs, "A"), "base")), "nil");
    EXPECT_EQ(reflectShow(entry(entry(structs, "B"), "base")), "A");

    const Value& enums = entry(snapshot, "enums");
    for (const char* name : {"Code", "Color", "Shared"}) {
        SCOPED_TRACE(name);
        const Value& description = entry(enums, name);
        EXPECT_EQ(reflectShow(entry(description, "cases")), shown("enumCases", {S(name)}));
        // For the enum Shared this visits b twice, and both times it finds the same record.
        for (const Value& c : entry(description, "cases").asArray()->values()) {
            EXPECT_EQ(reflectShow(entry(entry(description, "caseInfo"), c.asString())),
                      shown("enumCaseInfo", {S(name), c}));
        }
    }
    // Three cases are declared, but b repeats and a Dict keeps a key once, so two records remain.
    EXPECT_EQ(entry(entry(enums, "Shared"), "caseInfo").asDict()->map.size(), 2u);

    const Value& functionsInfo = entry(snapshot, "functionsInfo");
    // Counts the names that do have a record, for the comparison of sizes after the loop.
    std::size_t described = 0;
    for (const Value& name : entry(snapshot, "functions").asArray()->values()) {
        SCOPED_TRACE(name.asString());
        const Value& record = entry(functionsInfo, name.asString());
        // The method is listed among the functions but has no record, in line with functionInfo,
        // which answers that it is unknown.
        if (name.asString() == "A.len") {
            EXPECT_EQ(reflectShow(record), "<missing>");
            continue;
        }
        EXPECT_EQ(reflectShow(record), shown("functionInfo", {name}));
        ++described;
    }
    // Equal sizes show that functionsInfo holds no record for a name missing from the list.
    EXPECT_EQ(functionsInfo.asDict()->map.size(), described);
}

TEST_F(ReflectTest, MetadataOfAProgramWithoutDeclarations) {
    ProgramBuilder b;
    b.function("main", 0, 0).pushNil().ret();
    program_ = b.load();
    vm_.currentProgram = &program_;
    const Value snapshot = call("metadata");
    // Empty containers are expected, not absent keys, so a reader of the snapshot need not test
    // for each part.
    EXPECT_EQ(reflectShow(entry(snapshot, "types")), "[]");
    EXPECT_EQ(reflectShow(entry(snapshot, "structs")), "{}");
    EXPECT_EQ(reflectShow(entry(snapshot, "enums")), "{}");
    // Host functions belong to the machine and not to the program, so they are described even when
    // the program declares no types.
    EXPECT_EQ(reflectShow(entry(entry(snapshot, "functionsInfo"), "reflect.metadata")),
              "{arity: 0, hasInout: false, kind: hostModule, module: reflect, name: reflect.metadata, params: [], "
              "returnType: Any}");
    // main has no signature here, so its return type is Any; with the fixture's signature it would
    // be Void.
    EXPECT_EQ(reflectShow(entry(entry(snapshot, "functionsInfo"), "main")),
              "{arity: 0, hasInout: false, kind: script, module: nil, name: main, params: [], returnType: Any}");
}

TEST_F(ReflectTest, TypeOfAndIs) {
    useProgram();
    Value typeText = S("Int");
    // Wraps Int in 200 layers: one pass gives Array<Int>, two give Array<Array<Int>>. The text is
    // well formed, so only its depth can be the reason for the refusal.
    std::string deep = "Int";
    for (int i = 0; i < 200; ++i) {
        deep = "Array<" + deep + ">";
    }
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // Two sources of errors can be told apart: text that cannot be parsed is reported with the
    // prefix "reflect.is invalid type name", while a well-formed name that no declaration has
    // keeps the matcher's own message. nil matches Optional<Point> although no Point is declared
    // in this program. A B counts as an A because its base chain leads there.
    const Case cases[] = {
        {"typeOf nil", "typeOf", {Nil()}, "Void"},
        {"typeOf struct", "typeOf", {StructOf("B")}, "B"},
        {"derived is base", "is", {StructOf("B"), S("A")}, "true"},
        {"blanks around the type", "is", {I(3), S("  Int  ")}, "true"},
        {"optional struct", "is", {Nil(), S("Optional<Point>")}, "true"},
        {"a second word",
         "is",
         {I(3), S("Int Int")},
         "reflect.is invalid type name 'Int Int' (unexpected trailing characters)"},
        {"an empty type", "is", {I(3), S("")}, "reflect.is invalid type name '' (expected identifier)"},
        {"matcher errors are not wrapped", "is", {I(3), S("Nope")}, "unknown type name 'Nope'"},
        {"a Ref to the type text", "is", {I(3), Value::fromRef(&typeText)}, "reflect.is expected (Any, String)"},
        {"typeOf without an argument", "typeOf", {}, "reflect.typeOf expected (Any)"},
        {"a type nested too deeply",
         "is",
         {I(3), S(deep)},
         "reflect.is invalid type name '" + deep + "' (type text nested too deeply)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.function, c.args), c.expected);
    }
}

TEST_F(ReflectTest, GetFillsDefaultsAndSetStoresAsGiven) {
    useProgram();
    Value b = StructOf("B");
    // Gives direct access to the stored fields, to see what get leaves behind in the object.
    const auto object = b.asStruct();

    // Defaults of the declared type, stored on first read.
    EXPECT_EQ(reflectShow(call("get", {b, S("y")})), "0");
    EXPECT_EQ(reflectShow(call("get", {b, S("z")})), "");
    EXPECT_EQ(reflectShow(call("get", {b, S("maybe")})), "nil");
    const Value items = call("get", {b, S("items")});
    EXPECT_EQ(reflectShow(items), "[]");
    // The second read returns the same array object as the first, so an element pushed into it
    // would still be there on a later read.
    EXPECT_EQ(call("get", {b, S("items")}).asArray(), items.asArray());
    // The object started without fields. Reading y, z, maybe and items stored one default each,
    // and the repeated read of items added none.
    EXPECT_EQ(object->fields.size(), 4u);

    // A value of any kind is stored unchanged in a mutable field.
    EXPECT_EQ(reflectShow(call("set", {b, S("y"), S("text")})), "nil");
    EXPECT_EQ(reflectShow(call("get", {b, S("y")})), "text");

    // Through a Ref, and through a chain of 16 Refs.
    std::vector<Value> chain(17);
    chain[0] = b;
    // Element i is i Refs away from the struct: chain[1] needs one step, chain[16] needs sixteen.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        chain[i] = Value::fromRef(&chain[i - 1]);
    }
    EXPECT_EQ(reflectShow(call("set", {chain[1], S("x"), F(2.5)})), "nil");
    // Reads back through the longest accepted chain what was written through the shortest, so both
    // reach the same object.
    EXPECT_EQ(reflectShow(call("get", {chain[16], S("x")})), "2.5");
    // One step more than get will follow, so the struct at the end is no longer found.
    const Value tooLong = Value::fromRef(&chain[16]);

    Value ghost = StructOf("Ghost");
    // Puts x into the object directly, without a declaration. get must still refuse it, because
    // the declared fields decide and not what the object happens to hold.
    Runtime::structFieldsEmplace(ghost.asStruct()->fields, "x", I(1));
    struct Case {
        std::string_view name;
        std::string_view function;
        Args args;
        std::string expected;
    };
    // Two kinds of null have different messages: a null Ref leads to no struct at all, while a
    // struct value without its object has the right kind but nothing to read. z is refused by set
    // even though an earlier get has already stored its default.
    const Case cases[] = {
        {"let field", "set", {b, S("z"), S("new")}, "cannot set let field 'z' on struct B"},
        {"undeclared field", "get", {b, S("w")}, "unknown field 'w' on struct B"},
        {"undeclared field on set", "set", {b, S("w"), I(1)}, "unknown field 'w' on struct B"},
        {"undeclared struct holding the field", "get", {ghost, S("x")}, "unknown field 'x' on struct Ghost"},
        {"17 Refs", "get", {tooLong, S("x")}, "reflect.get requires a struct object"},
        {"null Ref", "set", {Value::fromRef(nullptr), S("x"), I(1)}, "reflect.set requires a struct object"},
        {"struct without an object",
         "get",
         {EmptyRefOf(StructOf("B")), S("x")},
         "reflect.get requires a non-null struct object"},
        {"set struct without an object",
         "set",
         {EmptyRefOf(StructOf("B")), S("x"), I(1)},
         "reflect.set requires a non-null struct object"},
        {"field name not a String", "get", {b, I(1)}, "reflect.get expected (Any, String)"},
        {"set without a value", "set", {b, S("x")}, "reflect.set expected (Any, String, Any)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.function, c.args), c.expected);
    }
    EXPECT_EQ(reflectShow(call("get", {b, S("z")})), "");  // the failed set changed nothing
}

TEST_F(ReflectTest, SetNeverStoresARefIntoTheCallersFrame) {
    // The field must keep the value, not a pointer to a local slot that is
    // gone once the function returns.
    builder_.function("setsRef", 1, 2)
        .pushInt(5)
        .storeLocal(1)
        .loadLocal(0)
        .pushString("y")
        .refLocal(1)
        .callHost("reflect", "set", 3)
        .pop()
        .pushInt(6)
        .storeLocal(1)
        .pushNil()
        .ret();
    // Reads the field from a separate call, after the frame of setsRef has ended.
    builder_.function("readsY", 1, 1).loadLocal(0).pushString("y").callHost("reflect", "get", 2).ret();
    program_ = builder_.load();
    const Value b = StructOf("B");
    // No program is made current by hand: callFunction provides it for as long as the script runs.
    vm_.callFunction(program_, "setsRef", {b});
    const Value y = vm_.callFunction(program_, "readsY", {b});
    // The kind is checked first, so a stored Ref fails here before anything tries to read it as an
    // Int.
    ASSERT_TRUE(y.is(ValueKind::Int));
    EXPECT_EQ(y.asInt(), 5);
}

TEST_F(ReflectTest, InvokeCallsByName) {
    useProgram();
    // Runs the function without reflect to learn the message, which invoke must then repeat word
    // for word.
    std::string failerMessage = errorOfScript("failer");
    // An empty text would mean that the function did not fail, and the row that uses it would lose
    // its meaning.
    ASSERT_FALSE(failerMessage.empty());
    Value args = Arr({I(1)});
    struct Case {
        std::string_view name;
        Args args;
        std::string expected;
    };
    // A dotted name is split at its first dot, so core.array.Count asks module core for a function
    // array.Count. Argument counts are checked for script and host functions alike, with the same
    // wording. The list of arguments must be an Array itself: a Ref to one is not followed, and an
    // Array without its object has a message of its own.
    const Case cases[] = {
        {"script function", {S("twice"), Arr({I(21)})}, "42"},
        {"too many arguments", {S("twice"), Arr({I(1), I(2)})}, "argument count mismatch calling 'twice'"},
        {"unknown function", {S("nope"), Arr({})}, "unknown function 'nope'"},
        {"inout parameter",
         {S("withInout"), Arr({I(1)})},
         "reflect.invoke cannot call functions with inout parameters ('withInout')"},
        {"runtime error keeps only its message", {S("failer"), Arr({})}, failerMessage},
        {"host function by dotted name", {S("core.arrayCount"), Arr({Arr({I(1), I(2)})})}, "2"},
        {"unknown host module", {S("nomod.fn"), Arr({})}, "unknown host module 'nomod'"},
        {"two dots: the rest is the function",
         {S("core.array.Count"), Arr({})},
         "unknown host module function 'core.array.Count'"},
        {"host arity", {S("core.arrayCount"), Arr({})}, "argument count mismatch calling 'core.arrayCount'"},
        {"Int for the arguments", {S("twice"), I(1)}, "reflect.invoke expected (String, Array)"},
        {"Dict for the arguments",
         {S("twice"), Value::fromDict(Runtime::makeDictObject())},
         "reflect.invoke expected (String, Array)"},
        {"Ref to an Array", {S("twice"), Value::fromRef(&args)}, "reflect.invoke expected (String, Array)"},
        {"Array without its object", {S("twice"), EmptyRefOf(Arr({}))}, "reflect.invoke expected non-null args array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown("invoke", c.args), c.expected);
    }
    // Host functions need no program.
    vm_.currentProgram = nullptr;
    // The registry finds a host function without a program, whereas the script function in the
    // next line needs one to be looked up in.
    EXPECT_EQ(shown("invoke", {S("reflect.typeOf"), Arr({S("s")})}), "String");
    EXPECT_EQ(shown("invoke", {S("twice"), Arr({I(1)})}), "reflection unavailable (no loaded program)");
}

TEST_F(ReflectTest, ScriptsReachReflectByNameAndById) {
    // invoke re-raises the called function's throw into the caller's handler.
    builder_.function("catches", 0, 0)
        .pushHandler("caught")
        .pushString("thrower")
        .pushString("boom")
        .callHost("core", "newArray", 1)
        .callHost("reflect", "invoke", 2)
        .ret()
        .label("caught")
        .storeGlobal("thrown")
        .pushString("caught ")
        .loadGlobal("thrown")
        .add()
        .ret();
    // The same call without a handler: the throw leaves both functions and ends as a VMError with
    // the thrown text.
    builder_.function("uncaught", 0, 0)
        .pushString("thrower")
        .pushString("boom")
        .callHost("core", "newArray", 1)
        .callHost("reflect", "invoke", 2)
        .ret();
    // set, get and typeOf by their dense ids.
    builder_.function("byId", 0, 1)
        .newStruct("B")
        .storeLocal(0)
        .loadLocal(0)
        .pushString("y")
        .pushInt(5)
        .callHostId(6, 15, 3)
        .pop()
        .loadLocal(0)
        .pushString("y")
        .callHostId(6, 14, 2)
        .callHostId(6, 12, 1)
        .ret();
    // A query made inside an invoked function sees the same program.
    builder_.function("countTypes", 0, 0).callHost("reflect", "types", 0).callHost("core", "arrayCount", 1).ret();
    // Calls countTypes through invoke with an empty argument list. The result must be 10, the
    // number of distinct type names in this program.
    builder_.function("nested", 0, 0)
        .pushString("countTypes")
        .callHost("core", "newArray", 0)
        .callHost("reflect", "invoke", 2)
        .ret();
    // Loads without making the program current, so that the last check can show what the machine
    // itself does with currentProgram.
    program_ = builder_.load();
    EXPECT_EQ(text(vm_.callFunction(program_, "catches", {})), "caught boom");
    EXPECT_EQ(errorOfScript("uncaught"), "unhandled thrown error: boom");
    EXPECT_EQ(text(vm_.callFunction(program_, "byId", {})), "Int");
    EXPECT_EQ(text(vm_.callFunction(program_, "nested", {})), "10");
    // The machine sets the pointer for the length of a call and puts back the earlier value, null
    // here, even after the call that ended in an error.
    EXPECT_EQ(vm_.currentProgram, nullptr);
}

}  // namespace

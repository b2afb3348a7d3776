// The `json` module: parsing into JsonValue trees, writing them back, writing
// any script value, the accessors and the last-error text.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "script/stdlib/json_module.h"
#include "script/vm/heap_objects.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"
#include "tools/bytecode_assembler.h"

namespace {

using namespace VantaHollow::Testing;
namespace Json = BrackwenScript::Script::Stdlib::Json;
namespace Runtime = BrackwenScript::Script::Runtime;
using BrackwenScript::Script::Stdlib::StdlibVMJsonInternal::kMaxJsonDepth;
using Runtime::DictKey;

// A JsonValue with the given "kind" field (Nil: none) and payload field.
Value jsonValue(Value kind, std::string_view field = {}, Value payload = Value()) {
    Value v = StructOf("JsonValue");
    auto& fields = v.asStruct()->fields;
    // A Nil kind leaves the field out instead of storing nil, so jsonValue(Nil()) is a struct
    // without "kind", as the "kind missing" cases need.
    if (!kind.isNil()) {
        Runtime::structFieldsEmplace(fields, "kind", kind);
    }
    // The payload is added just when a field name is given: jsonValue(I(2)) has a kind and no
    // "int" field, which is how the missing-payload cases are built.
    if (!field.empty()) {
        Runtime::structFieldsEmplace(fields, field, payload);
    }
    return v;
}

// A missing field comes back as the String "<absent>", so a failed comparison shows that the field
// was not there rather than that it held nil.
Value field(const Value& structValue, std::string_view name) {
    const auto& fields = structValue.asStruct()->fields;
    const auto it = fields.find(name);
    return it == fields.end() ? S("<absent>") : it->second;
}

// The values are assigned through the found or inserted entry, so when an equal key is listed
// twice the later value replaces the earlier one.
Value dictWith(std::initializer_list<std::pair<DictKey, Value>> entries) {
    auto dict = Runtime::makeDictObject();
    for (const auto& [key, value] : entries) {
        Runtime::dictFindOrInsert(dict->map, key).first->second = value;
    }
    return Value::fromDict(std::move(dict));
}

// The error text is state of the module that outlives the call which set it, and no VirtualMachine
// is needed to read it. Read it before the next parse or stringify, since those replace or clear
// it.
std::string errorText() { return text(Json::error({})); }

// The innermost pair of brackets is an empty array and counts as a level: depth 3 gives "[[[]]]".
// The depth must not be negative, because the cast to size_t would turn it into a huge length.
std::string jsonNested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonParseTest, BuildsJsonValueTrees) {
    // The root array holds one element of each of the other kinds plus, inside the object, a
    // nested array, so one parse reaches all seven kind numbers.
    const Value root = Json::parse({S(R"([1, 2.5, "s", null, true, {"b": 1, "a": [2]}])")});
    ASSERT_TRUE(root.is(ValueKind::Struct));
    EXPECT_EQ(root.asStruct()->typeName, "JsonValue");
    EXPECT_EQ(text(Json::kind({root})), "5");
    const Value elements = Json::asArray({root});
    ASSERT_EQ(elements.asArray()->size(), 6u);
    // Joining the kind digits checks six elements in one comparison: 2 int, 3 float, 4 string, 0
    // null, 1 bool, 6 object. The root itself was 5, array.
    std::string kinds;
    for (const Value& e : elements.asArray()->values()) {
        kinds += text(Json::kind({e}));
    }
    EXPECT_EQ(kinds, "234016");
    // This refers into the array held by `elements`, which therefore has to stay alive for the
    // checks below.
    const auto& e = elements.asArray()->values();
    EXPECT_EQ(text(Json::asInt({e[0]})), "1");
    EXPECT_EQ(text(Json::asFloat({e[1]})), "2.5");
    EXPECT_EQ(text(Json::asString({e[2]})), "s");
    EXPECT_EQ(field(e[3], "kind").asInt(), 0);
    EXPECT_EQ(e[3].asStruct()->fields.size(), 1u);  // null has no payload
    EXPECT_EQ(text(Json::asBool({e[4]})), "true");
    const Value object = Json::asObject({e[5]});
    // Here just the presence of the members is checked. Their order shows in the stringify check
    // below, where the source's "b" before "a" comes out as "a" before "b".
    EXPECT_EQ(object.asDict()->map.size(), 2u);
    EXPECT_TRUE(object.asDict()->map.contains(DictKey::fromString("a")));
    EXPECT_TRUE(object.asDict()->map.contains(DictKey::fromString("b")));
    // Back to compact text, members in name order.
    EXPECT_EQ(text(Json::stringify({root})), R"([1,2.5,"s",null,true,{"a":[2],"b":1}])");
    EXPECT_TRUE(Json::error({}).isNil());
}

// Equal strings of one document may share their text; each is still a value
// of its own: appending to one (in place, where the text is unshared) leaves
// the others and the tree as they were.
TEST(JsonParseTest, EqualStringsStayIndependentValues) {
    using BrackwenScript::Script::VM::VirtualMachine;
    VirtualMachine vm;
    // appendX calls json.asString by name, so the module has to be registered in this machine
    // before the function is run.
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerStdlibVM_json(vm));
    ProgramBuilder b;
    // One argument and two local slots: slot 0 is the JsonValue, slot 1 the string taken out of
    // it. The sum is stored back into the slot its left operand came from, the script's form of s
    // = s + "x", which is where an append in place could touch shared text.
    b.function("appendX", 1, 2)
        .loadLocal(0)
        .callHost("json", "asString", 1)
        .storeLocal(1)
        .loadLocal(1)
        .pushString("x")
        .add()
        .storeLocal(1)
        .loadLocal(1)
        .ret();
    const auto program = b.load();
    const std::string longText(40, 'l');
    const std::string quotedLong = '"' + longText + '"';
    // The raw string stops after the object's comma, and the long text is then added twice. The
    // elements are therefore "ab" at 0 and 1, the object at 2, and the 40-character text at 3 and
    // 4.
    const Value root = Json::parse({S(R"(["ab", "ab", {"k": "ab"}, )" + quotedLong + ", " + quotedLong + "]")});
    // The Value returned by asArray is a temporary, yet the reference stays valid: the accessor
    // hands out the payload array shared with the tree, and `root` keeps that array alive.
    const auto& e = Json::asArray({root}).asArray()->values();
    ASSERT_EQ(e.size(), 5u);
    // The order matters: if this append changed text shared with the second element, the next call
    // would return "abxx" instead of "abx".
    EXPECT_EQ(text(vm.callFunction(program, "appendX", {e[0]})), "abx");
    EXPECT_EQ(text(vm.callFunction(program, "appendX", {e[1]})), "abx");
    EXPECT_EQ(text(vm.callFunction(program, "appendX", {e[4]})), longText + "x");
    // Writing the whole tree also covers the copies that were not appended to, the "ab" under "k"
    // and the long text at index 3.
    EXPECT_EQ(text(Json::stringify({root})), R"(["ab","ab",{"k":"ab"},)" + quotedLong + "," + quotedLong + "]");
}

// Integers that fit in 64 bits, signed or unsigned, become Ints, and everything with a fraction,
// an exponent or a larger size becomes a Float. The text of a Float shows six significant digits
// here, so 18446744073709551616 appears as 1.84467e+19.
TEST(JsonParseTest, Numbers) {
    struct Case {
        std::string_view name;
        std::string text;
        std::int64_t kind;
        std::string shown;
    };
    // The wrapping follows the 64-bit pattern: 18446744073709551615 is 2^64 - 1, all bits set,
    // which read as signed is -1; 9223372036854775808 is 2^63, just the top bit, which read as
    // signed is -2^63.
    const Case cases[] = {
        {"largest unsigned becomes -1", "18446744073709551615", 2, "-1"},
        {"above the signed range wraps", "9223372036854775808", 2, "-9223372036854775808"},
        {"smallest signed", "-9223372036854775808", 2, "-9223372036854775808"},
        {"beyond 64 bits is a float", "18446744073709551616", 3, "1.84467e+19"},
        {"exponent makes a float", "1e2", 3, "100"},
        {"negative zero stays a float", "-0.0", 3, "-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value v = Json::parse({S(c.text)});
        ASSERT_TRUE(v.is(ValueKind::Struct)) << errorText();
        EXPECT_EQ(field(v, "kind").asInt(), c.kind);
        // The payload field's name follows from the kind, with anything other than 2 looked up as
        // "float". A case of a third kind would need this line extended.
        EXPECT_EQ(text(field(v, c.kind == 2 ? "int" : "float")), c.shown);
    }
}

TEST(JsonParseTest, ErrorTextLifecycle) {
    // Library texts are checked by their beginning only.
    const std::string_view kParseError = "[json.exception.parse_error";
    struct Case {
        std::string_view name;
        std::string text;
    };
    // The explicit length 7 keeps the zero byte and what follows it. Built from the bare literal,
    // the string would end at "[1," and the case would merely test a cut-off array.
    const Case cases[] = {
        {"lone opening brace", "{"}, {"comments are not allowed", "[1] // note"},      {"trailing garbage", "[1] x"},
        {"empty text", ""},          {"zero byte inside", std::string("[1,\0 2]", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Json::parse({S(c.text)}).isNil());
        EXPECT_TRUE(errorText().starts_with(kParseError)) << errorText();
    }
    // A usage error leaves the text alone; a good parse clears it.
    EXPECT_EQ(errorOf([] { Json::parse({I(5)}); }), "json.parse expected (String)");
    EXPECT_EQ(errorOf([] { Json::parse({}); }), "json.parse expected (String)");
    // The text still present is the one left by the last case of the loop, so the two usage errors
    // above neither replaced nor cleared it.
    EXPECT_TRUE(errorText().starts_with(kParseError));
    // The reference below stores this variable's address, so the text needs a named Value that
    // outlives the call. parse follows the reference to the String.
    Value textValue = S("[]");
    EXPECT_TRUE(Json::parse({Value::fromRef(&textValue)}).is(ValueKind::Struct));
    EXPECT_TRUE(Json::error({}).isNil());
    EXPECT_EQ(errorOf([] { Json::error({I(1)}); }), "json.error expected ()");
}

TEST(JsonParseTest, DepthIsLimited) {
    // The limit itself is still accepted: 512 nested arrays parse, and the 513th level is what
    // makes the next line fail.
    EXPECT_TRUE(Json::parse({S(jsonNested(kMaxJsonDepth))}).is(ValueKind::Struct)) << errorText();
    EXPECT_TRUE(Json::parse({S(jsonNested(kMaxJsonDepth + 1))}).isNil());
    EXPECT_EQ(errorText(), "json.parse: nesting deeper than 512 levels");
    // Far deeper text fails the same way, without exhausting the stack.
    EXPECT_TRUE(Json::parse({S(jsonNested(200000))}).isNil());
    // These brackets are never closed, so the text is both too deep and incomplete. The check is
    // for nil alone and does not say which of the two is reported.
    EXPECT_TRUE(Json::parse({S(std::string(200000, '['))}).isNil());
}

TEST(JsonStringifyTest, PayloadRules) {
    // An int and a null wrapped as JsonValues, used below as the payload that is written as
    // [7,null].
    const Value array = Arr({jsonValue(I(2), "int", I(7)), jsonValue(I(0))});
    struct Case {
        std::string_view name;
        Value value;
        std::string result;  // the text, or the error text after nil
    };
    // The kind picks the payload field. A missing field falls back to that kind's empty value,
    // while a present one of the wrong type is an error. The one conversion is Int to float: I(2)
    // is written as 2.0, but F(1.0) in an int payload is refused. A bad nested element gives the
    // same message as a bad top-level argument.
    const Case cases[] = {
        {"Int in a float payload is written as a float", jsonValue(I(3), "float", I(2)), "2.0"},
        {"missing bool payload is false", jsonValue(I(1)), "false"},
        {"missing int payload is 0", jsonValue(I(2)), "0"},
        {"missing float payload is 0.0", jsonValue(I(3)), "0.0"},
        {"missing string payload is empty", jsonValue(I(4)), "\"\""},
        {"missing array payload", jsonValue(I(5)), "[]"},
        {"missing object payload", jsonValue(I(6)), "{}"},
        {"moved-from array payload", jsonValue(I(5), "array", EmptyRefOf(Arr({}))), "[]"},
        {"array of JsonValues", jsonValue(I(5), "array", array), "[7,null]"},
        {"object of JsonValues",
         jsonValue(I(6), "object", dictWith({{DictKey::fromString("k"), jsonValue(I(4), "string", S("v\"q"))}})),
         "{\"k\":\"v\\\"q\"}"},
        {"non-ASCII stays as it is", jsonValue(I(4), "string", S("h\xc3\xa9")), "\"h\xc3\xa9\""},
        {"not a JsonValue", I(5), "json.stringify expected (JsonValue)"},
        {"struct of another type", StructOf("Other"), "json.stringify expected (JsonValue)"},
        {"kind 7", jsonValue(I(7)), "json.stringify: invalid JsonValue.kind"},
        {"kind missing", jsonValue(Nil()), "json.stringify: invalid JsonValue.kind"},
        {"kind as a String", jsonValue(S("1")), "json.stringify: invalid JsonValue.kind"},
        {"String in a bool payload", jsonValue(I(1), "bool", S("x")), "json.stringify: invalid JsonValue.bool payload"},
        {"Float in an int payload", jsonValue(I(2), "int", F(1.0)), "json.stringify: invalid JsonValue.int payload"},
        {"String in a float payload", jsonValue(I(3), "float", S("1")),
         "json.stringify: invalid JsonValue.float payload"},
        {"Int in a string payload", jsonValue(I(4), "string", I(1)),
         "json.stringify: invalid JsonValue.string payload"},
        {"Dict as array payload", jsonValue(I(5), "array", dictWith({})),
         "json.stringify: expected Array<JsonValue> payload"},
        {"Array as object payload", jsonValue(I(6), "object", Arr({})),
         "json.stringify: expected Dict<String, JsonValue> payload"},
        {"Int key", jsonValue(I(6), "object", dictWith({{DictKey::fromInt(1), jsonValue(I(0))}})),
         "json.stringify: object keys must be String"},
        {"element that is no JsonValue", jsonValue(I(5), "array", Arr({I(1)})), "json.stringify expected (JsonValue)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value result = Json::stringify({c.value});
        // One result column is enough for both outcomes: if a case expecting text fails, its error
        // text is compared with that text, and if a case expecting an error succeeds, the written
        // text is compared with the error. Either way the mismatch shows.
        if (result.isNil()) {
            EXPECT_EQ(errorText(), c.result);
        } else {
            EXPECT_EQ(text(result), c.result);
            EXPECT_TRUE(Json::error({}).isNil());
        }
    }
    // Invalid UTF-8 fails in the library (its text checked by its beginning).
    EXPECT_TRUE(Json::stringify({jsonValue(I(4), "string", S("\xff"))}).isNil());
    // The byte 0xff cannot occur in valid UTF-8. Including the number 316 in the prefix pins the
    // library's specific error, not just its family of type errors.
    EXPECT_TRUE(errorText().starts_with("[json.exception.type_error.316]")) << errorText();
    EXPECT_EQ(errorOf([] { Json::stringify({}); }), "json.stringify expected (JsonValue)");
}

TEST(JsonStringifyTest, CyclicTreeHitsTheDepthLimit) {
    // A JsonValue array that holds itself would recurse for ever.
    Value payload = Arr({});
    const Value root = jsonValue(I(5), "array", payload);
    // `root` and `payload` share one array object, so adding `root` after it was built closes the
    // loop: struct, array, the same struct again.
    payload.asArray()->values().push_back(root);
    EXPECT_TRUE(Json::stringify({root}).isNil());
    // stringify reports the cycle as excessive depth, since it counts levels and does not name a
    // cycle. stringifyAny, tested further down, names the container that repeats.
    EXPECT_EQ(errorText(), "json.stringify: nesting deeper than 512 levels");
    payload.asArray()->values().clear();  // break the cycle so it is freed
}

TEST(JsonStringifyAnyTest, EveryValueKind) {
    // The "reference" case keeps the address of this Value, so it has to outlive the table.
    Value target = I(42);
    // The fields go in as name, callback, hp, and the expected text has them as callback, hp,
    // name, which shows that the output order does not follow insertion.
    Value withFunction = StructOf("Player");
    Runtime::structFieldsEmplace(withFunction.asStruct()->fields, "name", S("ann"));
    Runtime::structFieldsEmplace(withFunction.asStruct()->fields, "callback",
                                 Value::fromFunction(std::make_shared<Runtime::FunctionObject>()));
    Runtime::structFieldsEmplace(withFunction.asStruct()->fields, "hp", I(3));
    Value queue = Value::fromQueue(std::make_shared<Runtime::QueueObject>());
    queue.asQueue()->items = {I(1), S("two")};
    Value set = Value::fromSet(std::make_shared<Runtime::SetObject>());
    // The SetObject is made directly rather than by a helper, so its key table is set up here
    // before the first insert.
    Runtime::initKeySet(set.asSet()->set);
    Runtime::keySetInsert(set.asSet()->set, DictKey::fromEnum("Color", "Red"));
    auto stringEnum = std::make_shared<Runtime::EnumValue>();
    *stringEnum = {"Dir", "Up", true, std::string("up")};
    struct Case {
        std::string_view name;
        Value value;
        std::string json;
    };
    // An enum is written as its raw value when it has one and as "Type.Member" otherwise. The two
    // keys that share the text "1" collapse into one member; both hold "x", so the case does not
    // depend on which one wins. A JsonValue gets no special treatment here: its own fields "int"
    // and "kind" are written, where stringify would give just 1.
    const Case cases[] = {
        {"nil", Nil(), "null"},
        {"bool", B(true), "true"},
        {"int", I(-3), "-3"},
        {"float", F(1.5), "1.5"},
        {"string", S("a\nb"), "\"a\\nb\""},
        {"enum without raw value", RawEnum("Color", "Red"), "\"Color.Red\""},
        {"enum with Int raw value", IntEnum("Level", "High", 3), "3"},
        {"enum with String raw value", Value::fromEnum(stringEnum), "\"up\""},
        {"struct: sorted fields, function as null", withFunction, R"({"callback":null,"hp":3,"name":"ann"})"},
        {"array", Arr({I(1), Arr({}), Nil()}), "[1,[],null]"},
        {"queue front to back", queue, R"([1,"two"])"},
        {"set of keys as texts", set, R"(["Color.Red"])"},
        {"dict with Int and String keys of one text",
         dictWith({{DictKey::fromInt(1), S("x")}, {DictKey::fromString("1"), S("x")}}), R"({"1":"x"})"},
        {"dict key texts", dictWith({{DictKey::fromBool(false), I(0)}, {DictKey(), I(1)}}), R"({"false":0,"null":1})"},
        {"function", Value::fromFunction(std::make_shared<Runtime::FunctionObject>()), "null"},
        {"reference", Value::fromRef(&target), "42"},
        {"reference leading nowhere", Value::fromRef(nullptr), "null"},
        {"moved-from containers", Arr({EmptyRefOf(Arr({})), EmptyRefOf(dictWith({})), EmptyRefOf(StructOf("S"))}),
         "[[],{},{}]"},
        {"JsonValue written as a plain struct", jsonValue(I(2), "int", I(1)), R"({"int":1,"kind":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(Json::stringifyAny({c.value})), c.json) << errorText();
    }
    EXPECT_EQ(errorOf([] { Json::stringifyAny({}); }), "json.stringifyAny expected (Any)");
    // The argument count is exact: two arguments are refused like none.
    EXPECT_EQ(errorOf([] { Json::stringifyAny({I(1), I(2)}); }), "json.stringifyAny expected (Any)");
}

// JSON member names have to be strings, so a struct used as a key is written as its text. The
// fields are inserted as y, x and appear as x, y, and the String value "a" stands in that text
// without quotes.
TEST(JsonStringifyAnyTest, StructKeysAsText) {
    Value point = StructOf("P");
    Runtime::structFieldsEmplace(point.asStruct()->fields, "y", I(2));
    Runtime::structFieldsEmplace(point.asStruct()->fields, "x", S("a"));
    const auto key = Runtime::valueToDictKey(point);
    // The conversion returns an optional, and the dereference below is valid just when it holds a
    // key, so the test stops here otherwise.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(text(Json::stringifyAny({dictWith({{*key, I(1)}})})), R"({"{x=a,y=2}":1})");
}

TEST(JsonStringifyAnyTest, CyclesFailSharedObjectsDoNot) {
    struct Case {
        std::string_view name;
        // A function instead of a ready Value, so that each cycle comes into being inside the
        // loop, next to the code that breaks it again.
        std::function<Value()> make;  // builds a container that reaches itself
        std::string error;
    };
    const Case cases[] = {
        {"array",
         [] {
             Value a = Arr({});
             // What is added is another handle to the same array, so the array now owns itself and
             // would not be freed by reference counting alone.
             a.asArray()->values().push_back(a);
             return a;
         },
         "json.stringifyAny: cycle detected (array)"},
        {"dict",
         [] {
             Value d = dictWith({});
             Runtime::dictFindOrInsert(d.asDict()->map, DictKey::fromString("me")).first->second = d;
             return d;
         },
         "json.stringifyAny: cycle detected (dict)"},
        {"struct through an array",
         [] {
             Value s = StructOf("Node");
             // The loop runs struct, array, struct. Writing starts at the struct, so that is the
             // first object met a second time, and the error names the struct and not the array in
             // between.
             Runtime::structFieldsEmplace(s.asStruct()->fields, "next", Arr({s}));
             return s;
         },
         "json.stringifyAny: cycle detected (struct)"},
        {"queue",
         [] {
             Value q = Value::fromQueue(std::make_shared<Runtime::QueueObject>());
             q.asQueue()->items.push_back(q);
             return q;
         },
         "json.stringifyAny: cycle detected (queue)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value cyclic = c.make();
        EXPECT_TRUE(Json::stringifyAny({cyclic}).isNil());
        EXPECT_EQ(errorText(), c.error);
        // Break the cycle so the objects are freed.
        if (cyclic.is(ValueKind::Array)) cyclic.asArray()->values().clear();
        // Each branch empties the container that closes the loop. `cyclic` still holds the object
        // meanwhile, so it is not destroyed while its own contents are being cleared.
        if (cyclic.is(ValueKind::Dict)) Runtime::initDictMap(cyclic.asDict()->map);
        if (cyclic.is(ValueKind::Struct)) cyclic.asStruct()->fields = Runtime::StructFieldMap();
        if (cyclic.is(ValueKind::Queue)) cyclic.asQueue()->items.clear();
    }
    // The same array appears twice side by side but does not contain itself. It is therefore no
    // cycle and is written out in full both times.
    const Value shared = Arr({I(1)});
    EXPECT_EQ(text(Json::stringifyAny({Arr({shared, shared})})), "[[1],[1]]");
    EXPECT_TRUE(Json::error({}).isNil());
}

TEST(JsonStringifyAnyTest, DepthIsLimited) {
    // The loop starts at 1 because the empty array already is one level: chain(1) is [] and
    // chain(3) is [[[]]].
    const auto chain = [](int depth) {
        Value v = Arr({});
        for (int i = 1; i < depth; ++i) {
            v = Arr({v});
        }
        return v;
    };
    // Each level contributes one opening and one closing bracket and nothing else, so 512 levels
    // give 1024 characters.
    EXPECT_EQ(text(Json::stringifyAny({chain(kMaxJsonDepth)})).size(), static_cast<std::size_t>(2 * kMaxJsonDepth));
    EXPECT_TRUE(Json::stringifyAny({chain(kMaxJsonDepth + 1)}).isNil());
    EXPECT_EQ(errorText(), "json.stringifyAny: nesting deeper than 512 levels");
}

TEST(JsonAccessorTest, KindsAndPayloads) {
    using Fn = Value (*)(const Args&);
    const Value array = Arr({});
    // Kept as a named variable because one case below refers to it by address.
    Value intValue = jsonValue(I(2), "int", I(9));
    struct Case {
        std::string_view name;
        Fn fn;
        Value value;
        std::string result;
    };
    // There are two kinds of refusal. A JsonValue of another kind, without its payload or with a
    // kind outside 0 to 6 gives nil, while an argument that is no JsonValue at all is a usage
    // error. This differs from stringify, which writes 0 for a missing int payload and reports
    // kind 9 as invalid.
    const Case cases[] = {
        {"kind", Json::kind, jsonValue(I(4), "string", S("x")), "4"},
        {"kind through a reference", Json::kind, Value::fromRef(&intValue), "2"},
        {"kind out of range", Json::kind, jsonValue(I(9)), "nil"},
        {"kind missing", Json::kind, jsonValue(Nil()), "nil"},
        {"asInt", Json::asInt, intValue, "9"},
        {"asInt of a string", Json::asInt, jsonValue(I(4), "string", S("9")), "nil"},
        {"asInt without payload", Json::asInt, jsonValue(I(2)), "nil"},
        {"asBool", Json::asBool, jsonValue(I(1), "bool", B(false)), "false"},
        {"asFloat", Json::asFloat, jsonValue(I(3), "float", F(0.25)), "0.25"},
        {"asString", Json::asString, jsonValue(I(4), "string", S("s")), "s"},
        {"asArray", Json::asArray, jsonValue(I(5), "array", array), "<array size=0>"},
        {"asObject of an array", Json::asObject, jsonValue(I(5), "array", array), "nil"},
        {"asObject", Json::asObject, jsonValue(I(6), "object", dictWith({})), "<dict size=0>"},
        {"kind of another struct", Json::kind, StructOf("Other"), "json.kind expected (JsonValue)"},
        {"asInt of another struct", Json::asInt, StructOf("Other"), "json.asInt expected (JsonValue)"},
        {"asBool of an Int", Json::asBool, I(1), "json.asBool expected (JsonValue)"},
        {"asFloat of nil", Json::asFloat, Nil(), "json.asFloat expected (JsonValue)"},
        {"asString of a moved-from struct", Json::asString, EmptyRefOf(StructOf("JsonValue")),
         "json.asString expected (JsonValue)"},
        {"asArray of a Dict", Json::asArray, dictWith({}), "json.asArray expected (JsonValue)"},
        {"asObject of a String", Json::asObject, S("{}"), "json.asObject expected (JsonValue)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outcomes, a returned value and a raised error, become one string, so the table can
        // mix them.
        EXPECT_EQ(resultOrError([&] { return c.fn({c.value}); }), c.result);
    }
    // The payload is handed out shared, not copied.
    EXPECT_EQ(Json::asArray({jsonValue(I(5), "array", array)}).asArray(), array.asArray());
    EXPECT_EQ(errorOf([] { Json::asInt({}); }), "json.asInt expected (JsonValue)");
}

TEST(JsonProgramTest, ScriptsReachTheModuleByNameAndDenseId) {
    using BrackwenScript::Script::VM::VirtualMachine;
    VirtualMachine vm;
    ASSERT_TRUE(BrackwenScript::Script::Stdlib::registerStdlibVM_json(vm));
    ProgramBuilder b;
    // The numbers passed to callHostId are module id, function id and argument count. The parsed
    // tree stays on the stack and becomes the argument of stringify, so a call by id feeds a call
    // by name.
    b.function("main", 0, 0)
        .pushString("[1, {\"k\": null}]")
        .callHostId(13, 3, 1)  // parse
        .callHost("json", "stringify", 1)
        .ret();
    // The nil that parse returns is popped and the reason fetched by a separate call, which works
    // because the error text outlives the call that set it.
    b.function("failed", 0, 0)
        .pushString("{")
        .callHost("json", "parse", 1)
        .pop()
        .callHostId(13, 1, 0)  // error
        .ret();
    const auto program = b.load();
    EXPECT_EQ(text(vm.callFunction(program, "main", {})), R"([1,{"k":null}])");
    EXPECT_TRUE(text(vm.callFunction(program, "failed", {})).starts_with("[json.exception.parse_error"));

    // error is fourth in the fixed order.
    VirtualMachine partial;
    // Taking the name json.error beforehand makes the module's own registration fail partway.
    ASSERT_TRUE(partial.registerHostModuleFunction("json", "error", 0, [](const Args&) { return Value(); }));
    EXPECT_FALSE(BrackwenScript::Script::Stdlib::registerStdlibVM_json(partial));
    // The three functions registered before the clash stay in place, and nothing after it is
    // added. A failed registration thus leaves the machine with part of the module, plus the
    // function that was there first.
    EXPECT_EQ(partial.listHostModuleFunctions(),
              (std::vector<std::string>{"json.error", "json.parse", "json.stringify", "json.stringifyAny"}));
}

}  // namespace

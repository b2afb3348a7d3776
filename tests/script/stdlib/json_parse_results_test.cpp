// json.parse beside a reference: the library's own document, converted to
// JsonValue trees the way they were first built from it. Trees, key orders and error
// texts must be the same for every text in the table, whether the module's own
// reader takes the text or leaves it to the library.

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "script/stdlib/json_module.h"
#include "script/stdlib/json_reader.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/vm/heap_objects.h"
#include "tests/script/stdlib/stdlib_test_values.h"

namespace {

using namespace VantaHollow::Testing;
namespace Json = BrackwenScript::Script::Stdlib::Json;
namespace Runtime = BrackwenScript::Script::Runtime;
namespace Stdlib = BrackwenScript::Script::Stdlib;
using BrackwenScript::Script::Stdlib::StdlibVMJsonInternal::kMaxJsonDepth;
using BrackwenScript::Script::Stdlib::StdlibVMJsonInternal::readJsonText;
using nlohmann::json;

// Checks json.parse by turning its result and the reference's result into text and comparing the
// two strings. The reference parses with nlohmann, converts the document to JsonValue trees and
// dumps them; the module's tree goes through the same dump. Both routes write a failure as "error:
// " and its message, so one comparison covers trees and errors alike. Two of the tests also call
// the module's own reader directly, to see whether it took the text itself. Inputs come from fixed
// tables, from helpers that build nesting and repeated names, and from a seeded generator.
std::string number(double d) {
    char buffer[40];
    // Seventeen significant digits tell any two different finite doubles apart, and the sign of
    // -0.0 is kept, so a result off by one last bit shows up as different text. The longest forms
    // have about 24 characters and fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return buffer;
}

// ---- the reference --------------------------------------------------------------

struct DepthError {};

// Inserts "kind" first and the payload second; the dump lists fields in walk order, so this order
// is part of what is compared. An empty field name means no payload, as for null.
Value referenceValue(std::int64_t kind, std::string_view field = {}, Value payload = Value()) {
    Value v = StructOf("JsonValue");
    Runtime::structFieldsEmplace(v.asStruct()->fields, "kind", I(kind));
    if (!field.empty()) Runtime::structFieldsEmplace(v.asStruct()->fields, field, std::move(payload));
    return v;
}

// The depth is the number of containers around this value. A container counts itself, hence depth
// + 1: an array at the top is level 1, 512 levels pass and the 513th throws.
Value convertReference(const json& j, int depth) {
    switch (j.type()) {
        case json::value_t::boolean:
            return referenceValue(1, "bool", B(j.get<bool>()));
        case json::value_t::number_integer:
            return referenceValue(2, "int", I(j.get<std::int64_t>()));
        case json::value_t::number_unsigned:
            // Values past the signed range keep their bits: 18446744073709551615 becomes -1, and
            // 9223372036854775808 becomes the smallest signed integer.
            return referenceValue(2, "int", I(static_cast<std::int64_t>(j.get<std::uint64_t>())));
        case json::value_t::number_float:
            return referenceValue(3, "float", F(j.get<double>()));
        case json::value_t::string:
            return referenceValue(4, "string", S(j.get<std::string>()));
        case json::value_t::array: {
            if (depth + 1 > kMaxJsonDepth) throw DepthError{};
            std::vector<Value> elements;
            for (const json& element : j) elements.push_back(convertReference(element, depth + 1));
            return referenceValue(5, "array", Stdlib::makeArrayValue(std::move(elements)));
        }
        case json::value_t::object: {
            if (depth + 1 > kMaxJsonDepth) throw DepthError{};
            auto dict = Runtime::makeDictObject();
            // The library's object has already merged repeated names, keeping the last value, and
            // is walked in byte order of the names. Each name therefore arrives here once.
            for (const auto& [name, member] : j.items()) {
                Runtime::dictFindOrInsert(dict->map, Runtime::DictKey::fromString(name)).first->second =
                    convertReference(member, depth + 1);
            }
            return referenceValue(6, "object", Value::fromDict(std::move(dict)));
        }
        // Null ends up here and gets kind 0 with no second field.
        default:
            return referenceValue(0);
    }
}

// Declared early because the reference uses it, while its body stands with the code for the
// module's side.
void dumpTree(const Value& v, std::string& out);

std::string reference(const std::string& text) {
    try {
        std::string out;
        // The whole text is parsed before the depth is looked at, so a syntax error anywhere wins
        // over nesting that is too deep. The arguments ask for no callback, for exceptions on
        // errors, and for comments to be refused.
        dumpTree(convertReference(json::parse(text, nullptr, true, false), 0), out);
        return out;
    } catch (const DepthError&) {
        return "error: json.parse: nesting deeper than 512 levels";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// ---- the module's tree, dumped the same way ----------------------------------------

void dumpTree(const Value& v, std::string& out) {
    // Takes a JsonValue struct, never nil. The text "[1]" comes out as
    // <kind;array;>[<kind;int;>i:1,] with a comma after each element, which is harmless because
    // both sides are written the same way.
    const auto& fields = v.asStruct()->fields;
    // The fields in walk order, which scripts see when they list them.
    out += "<";
    for (const auto& field : fields) out += field.first.text() + ";";
    out += ">";
    // Looks the field up without a check, so the tree must hold the payload that its kind calls
    // for.
    const auto payload = [&](std::string_view name) { return fields.find(name)->second; };
    switch (fields.find("kind")->second.asInt()) {
        case 1:
            out += payload("bool").asBool() ? "b:true" : "b:false";
            return;
        case 2:
            out += "i:" + std::to_string(payload("int").asInt());
            return;
        case 3:
            out += "f:" + number(payload("float").asFloat());
            return;
        case 4:
            out += "s:\"" + payload("string").asString() + "\"";
            return;
        case 5:
            out += "[";
            for (const Value& element : payload("array").asArray()->values()) {
                dumpTree(element, out);
                out += ",";
            }
            out += "]";
            return;
        case 6:
            out += "{";
            // Members are written in the dict's own walk order and not sorted first, so a
            // difference in key order makes the texts differ.
            for (const auto& [key, member] : payload("object").asDict()->map) {
                out += std::string(key.asString()) + "=";
                dumpTree(member, out);
                out += ",";
            }
            out += "}";
            return;
        default:
            out += "null";
            return;
    }
}

std::string parsed(const std::string& input) {
    const Value v = Json::parse({S(input)});
    // Nil means that the parse failed. A JSON null is not nil but a struct of kind 0, so the two
    // can't be confused. The message is fetched at once, before another parse.
    if (v.isNil()) return "error: " + text(Json::error({}));
    std::string out;
    dumpTree(v, out);
    return out;
}

std::string dumped(const Value& tree) {
    std::string out;
    dumpTree(tree, out);
    return out;
}

// nested(2) gives "[[]]". Nothing is put between the innermost pair, so an opener that ends in a
// colon leaves a member without a value, and a caller who wants valid text must insert one there.
// With the five-character opener {"a": that place is depth * 5.
std::string nested(int depth, std::string_view open = "[", std::string_view close = "]") {
    std::string out;
    for (int i = 0; i < depth; ++i) out += open;
    for (int i = 0; i < depth; ++i) out += close;
    return out;
}

// Objects with many and repeated keys, arrays, every kind of scalar.
std::string randomDocument(std::mt19937& random, int depth) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Containers are kinds 5 and 6, which can be picked only down to depth 4. Values at depth 5
    // are scalars, so the recursion ends.
    const int kind = depth > 4 ? pick(5) : pick(7);
    switch (kind) {
        case 0:
            return "null";
        case 1:
            return pick(2) ? "true" : "false";
        case 2:
            // The generator gives 0 to 4294967295, and the shift centres that on zero: from
            // -2147483648 to 2147483647.
            return std::to_string(static_cast<std::int64_t>(random()) - 2147483648LL);
        case 3:
            // Scales by a power of two from -20 to 19, which gives fractions, exponent forms and,
            // where the product is whole, numbers without a decimal point that are read as
            // integers.
            return number(std::ldexp(static_cast<double>(random()), pick(40) - 20));
        case 4:
            // The doubled backslash puts the six-character escape into the document, so the reader
            // has to decode it.
            return "\"s" + std::to_string(pick(50)) + "\\u00e9\"";
        case 5: {
            std::string out = "[";
            for (int i = 0, n = pick(12); i < n; ++i) out += (i ? "," : "") + randomDocument(random, depth + 1);
            return out + "]";
        }
        default: {
            std::string out = "{";
            // Up to 29 members draw from 40 names, so repeated names are common and the rule that
            // the last value wins is tested at random places too.
            for (int i = 0, n = pick(30); i < n; ++i)
                out += (i ? ",\"k" : "\"k") + std::to_string(pick(40)) + "\":" + randomDocument(random, depth + 1);
            return out + "}";
        }
    }
}

TEST(JsonParseResultsTest, TreesKeyOrdersAndErrorsMatchTheReference) {
    // The elements are std::string because one text contains a zero byte and is built with an
    // explicit length of 7; a plain literal would end at that byte.
    const std::string cases[] = {
        // Values and numbers at their edges.
        "null",
        "true",
        " false ",
        "0",
        "-0",
        "-0.0",
        "1E2",
        "2.5e-3",
        "9223372036854775807",
        "-9223372036854775808",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "1e400",
        "-1e-400",
        "123456789012345678901234567890",
        // Strings: escapes, surrogate pairs, raw UTF-8 and bad bytes.
        R"("a\"b\\c\/\b\f\n\r\t")",
        R"("\u00e9\ud83d\ude00")",
        "\"\xc3\xa9\xe2\x82\xac\"",
        R"("\ud83d")",
        "\"\xff\"",
        "\"tab\there\"",
        // Containers: empty, mixed, key order by bytes, repeated keys keep the last value.
        "[]",
        "{}",
        R"([1, 2.5, "s", null, true, {"b": 1, "a": [2]}])",
        R"({"z": 1, "\u00e9": 2, "A": 3, "a": 4, "": 5})",
        R"({"k": 1, "j": 2, "k": 3})",
        // Names of every length to nine bytes that differ at each place,
        // with bytes past 0x7F, so that each length's reading is ordered.
        R"({"abcdefgh": 1, "abcdefg": 2, "abcdefgi": 3, "abcd": 4, "abcde": 5, "abce": 6, "abc": 7, "ab": 8,
            "abcdeff": 9, "abcdefgha": 10, "abcdefg\u00e9": 11, "b": 12, "abcd\u00e9": 13, "a\u00e9": 14,
            "abcdefga": 15, "abdd": 16, "abcdf": 17, "abcdeg": 18, "abcdefh": 19, "a": 20, "abcdefgh": 21})",
        R"({"k": {"x": 1}, "k": [2], "a": {"k": 1, "k": 2}})",
        // Errors.
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\" 1}",
        "[1] // note",
        "[1] x",
        std::string("[1,\0 2]", 7),
        "'a'",
        "[01]",
        "[1.]",
        // Depth: at the limit, past it, and past it with a later syntax error.
        nested(kMaxJsonDepth),
        nested(kMaxJsonDepth + 1),
        nested(kMaxJsonDepth + 1) + " x",
        nested(kMaxJsonDepth + 1, "{\"a\":", "}"),
        nested(kMaxJsonDepth, "[{\"a\":", "}]"),
        "[" + nested(kMaxJsonDepth) + ",1]",
        "[" + nested(kMaxJsonDepth) + ",1,]",
    };
    for (const std::string& c : cases) {
        // Shortens the trace, as the nesting cases run to a thousand characters and more.
        SCOPED_TRACE(c.size() > 80 ? c.substr(0, 80) + "..." : c);
        EXPECT_EQ(parsed(c), reference(c));
    }

    // A fixed seed makes each run draw the same sequence of numbers, so a failing document can be
    // produced again.
    std::mt19937 random(57);
    for (int i = 0; i < 40; ++i) {
        const std::string document = randomDocument(random, 0);
        SCOPED_TRACE(document.substr(0, 200));
        const std::string expected = reference(document);
        // A generated document must be valid. Without this check, two equal error texts would pass
        // and no tree would have been compared.
        ASSERT_FALSE(expected.starts_with("error")) << expected;
        EXPECT_EQ(parsed(document), expected);
    }
}

// The module's own reader takes well-formed text and gives the library's
// tree; everything the library would refuse, and the few forms it reads
// differently (a byte order mark, a number out of a double's range, nesting
// past the limit), it leaves to the library, and json.parse still gives the
// library's result.
TEST(JsonParseResultsTest, OwnReaderTakesWellFormedTextAndLeavesTheRest) {
    struct Case {
        std::string_view name;
        std::string text;
        // Whether the module's own reader returns a value for the text. It says nothing about
        // validity alone: some refused texts, such as the deepest nesting, are well formed.
        bool taken;
    };
    const std::string longText(40, 'x');
    const Case cases[] = {
        {"space of every kind between tokens", " \t\n\r[ 1 ,\t2 ,\n{ \"a\" : null } ]\r\n", true},
        {"scalars at the top", "-12", true},
        {"integers at the signed edges", "[9223372036854775807,-9223372036854775808]", true},
        {"integers past the signed range keep their bit pattern", "[9223372036854775808,18446744073709551615]", true},
        {"integers past 64 bits are doubles", "[18446744073709551616,-9223372036854775809,99999999999999999999]", true},
        {"fractions and exponents", "[0.5,-0.0,1E2,1e+2,2.5e-3,0e0,-0E-0,1.7976931348623157e308,4.9e-324]", true},
        {"a double rounded correctly",
         "[0.1,2.2250738585072011e-308,9007199254740993,1.00000000000000011102230246251565]", true},
        {"fractions at the edges of an exact division",
         "[9007199254740.992,9007199254740.993,-0.0000000000000000000001,0.00000000000000000000001,"
         "123456789.0123456789,0.1,0.7,-7211.525383542443,1234567.125]",
         true},
        {"number past a double's range", "1.8e308", false},
        {"number that underflows", "[2.4e-324]", false},
        {"every escape", R"("a\"b\\c\/\b\f\n\r\t\u00e9\u00E9\u0000z")", true},
        {"surrogate pairs at both ends", R"(["\ud800\udc00","\udbff\udfff"])", true},
        {"high surrogate without its low one", R"("\ud83d")", false},
        {"high surrogate before another escape", R"("\ud83d\u0041")", false},
        {"low surrogate alone", R"("\udc00")", false},
        {"short hex escape", R"("\u12")", false},
        {"unknown escape", R"("\x41")", false},
        {"two-byte forms at their edges", "\"\xc2\x80\xdf\xbf\"", true},
        {"three-byte forms at their edges", "\"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\"", true},
        {"four-byte forms at their edges", "\"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"", true},
        {"delete is plain", "\"\x7f\"", true},
        {"overlong two-byte form", "\"\xc1\xbf\"", false},
        {"overlong three-byte form", "\"\xe0\x9f\xbf\"", false},
        {"encoded surrogate", "\"\xed\xa0\x80\"", false},
        {"overlong four-byte form", "\"\xf0\x8f\xbf\xbf\"", false},
        {"past the last code point", "\"\xf4\x90\x80\x80\"", false},
        {"lead byte that never leads", "\"\xf5\x80\x80\x80\"", false},
        {"continuation byte alone", "\"\x80\"", false},
        {"sequence cut by the quote", "\"\xe2\x82\"", false},
        {"sequence cut by the end", "\"\xe2\x82", false},
        {"control byte in a string", "\"a\x1f\"", false},
        {"zero byte in a string", std::string("\"a\0b\"", 5), false},
        {"long strings with escapes and UTF-8 past the first bytes",
         "[\"" + longText + "\\n" + longText + "\",\"" + longText + "\xc3\xa9" + longText + "\",\"" + longText + "\"]",
         true},
        {"string ending at the end of the text", "\"" + longText, false},
        {"names with escapes, one the same as a plain name", R"({"a":1,"\u0061":2,"\n":3,"b\u00e9":4})", true},
        {"many members, repeated, past the in-place sort",
         R"({"k9":1,"k1":2,"k8":3,"k2":4,"k7":5,"k3":6,"k6":7,"k4":8,"k5":9,"k0":10,"ka":11,"kb":12,"kc":13,"kd":14,"ke":15,"kf":16,"kg":17,"k1":18,"k5":19})",
         true},
        {"empty containers", "[[],{},[{}]]", true},
        {"nesting at the limit", nested(kMaxJsonDepth), true},
        {"nesting past the limit", nested(kMaxJsonDepth + 1), false},
        {"objects nested at the limit", nested(kMaxJsonDepth - 1, "{\"a\":", "}").insert((kMaxJsonDepth - 1) * 5, "{}"),
         true},
        {"byte order mark", "\xef\xbb\xbf[1]", false},
        {"empty text", "", false},
        {"literal cut short", "[tru]", false},
        {"literal run on", "truex", false},
        {"two values", "true false", false},
        {"trailing comma", "{\"a\":1,}", false},
        {"leading zero", "[01]", false},
        {"sign alone", "[-]", false},
        {"exponent without digits", "[1e+]", false},
        {"zero byte after the value", std::string("[1]\0", 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = reference(c.text);
        // Compared for each row, taken or not, so the hand-over to the library is tested together
        // with the reader's own results.
        EXPECT_EQ(parsed(c.text), expected);
        const std::optional<Value> own = readJsonText(c.text);
        // Needed beside the comparison above, which would also pass if the reader left everything
        // to the library.
        EXPECT_EQ(own.has_value(), c.taken);
        if (own.has_value()) {
            EXPECT_EQ(dumped(*own), expected);
        }
    }
}

// An object of `count` distinct names given in a scrambled order, short
// ones and ones past a key's inline text, then `repeats` of them again (the
// first, the last and one between, in turn) with new values.
std::string objectOf(int count, int repeats) {
    const auto name = [](int i) {
        // Every fourth name is long. Since 101 is prime, i * 37 % 101 gives different numbers for
        // i from 0 to 100, so the names are distinct up to a count of 101. The first four numbers
        // are 0, 37, 74 and 10.
        return (i % 4 == 3 ? "a member name past sixteen bytes " : "m") + std::to_string(i * 37 % 101);
    };
    std::string out = "{";
    for (int i = 0; i < count; ++i) {
        // Stepping by 7 visits each index once as long as the count isn't a multiple of 7, so a
        // new size must respect that. For 8 the order is 0, 7, 6, 5, 4, 3, 2, 1. A count of 0
        // skips the loop, and with it the remainder by zero.
        out += (i ? ",\"" : "\"") + name((i * 7) % count) + "\":" + std::to_string(i);
    }
    // Positions by index, which coincide when the count is small: for one member all three are 0.
    // Repeats need a count of at least 1.
    const int again[] = {0, count - 1, count / 2};
    for (int r = 0; r < repeats; ++r) {
        // The new value is an array where the first was an integer, so keeping the wrong one is
        // plain to see. objectOf(1, 2) gives {"m0":0,"m0":[100],"m0":[101]}, and the tree must
        // hold [101].
        out += ",\"" + name(again[r % 3]) + "\":[" + std::to_string(100 + r) + "]";
    }
    return out + "}";
}

// Objects are made at their size with their names in byte order and a
// repeated name's last value: every size the table is built at, and repeated
// names at each end of the order, give the reference's tree.
TEST(JsonParseResultsTest, ObjectsOfEverySizeAndRepeatedNamesMatchTheReference) {
    struct Case {
        std::string_view name;
        std::string text;
    };
    const Case cases[] = {
        {"no members", "{}"},
        {"one member", objectOf(1, 0)},
        {"one member given three times", objectOf(1, 2)},
        {"the eight a small table holds", objectOf(8, 0)},
        {"eight, the first, last and a middle one repeated", objectOf(8, 3)},
        {"nine, past a small table", objectOf(9, 0)},
        {"nine with repeats", objectOf(9, 4)},
        {"seventeen, past the in-place sort", objectOf(17, 3)},
        {"a hundred", objectOf(100, 0)},
        {"a hundred with repeats", objectOf(100, 6)},
        {"a repeated name escaped in one place and plain in another", R"({"b":1,"\u0062":2,"a":3,"\u0061":4})"},
        {"objects of many sizes nested in arrays",
         "[" + objectOf(3, 1) + ",[" + objectOf(9, 2) + "," + objectOf(0, 0) + "],{\"k\":" + objectOf(12, 1) + "}]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = reference(c.text);
        // Guards against a mistake in the builder: a malformed object would otherwise only compare
        // one error text with another.
        ASSERT_FALSE(expected.starts_with("error")) << expected;
        EXPECT_EQ(parsed(c.text), expected);
        const std::optional<Value> own = readJsonText(c.text);
        // The own reader must take each of these texts, so there is no column for it in the table.
        // Asserted because the next line reads the value.
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(dumped(*own), expected);
    }
}

}  // namespace

// json.parse beside a reference: the library's own document, converted to
// JsonValue trees the way they were first built from it. Trees, key orders and error
// texts must be the same for every text in the table.

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "script/stdlib/json_module.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/vm/heap_objects.h"
#include "tests/script/stdlib/stdlib_test_values.h"

namespace {

using namespace VantaHollow::Testing;
namespace Json = BrackwenScript::Script::Stdlib::Json;
namespace Runtime = BrackwenScript::Script::Runtime;
namespace Stdlib = BrackwenScript::Script::Stdlib;
using BrackwenScript::Script::Stdlib::StdlibVMJsonInternal::kMaxJsonDepth;
using nlohmann::json;

std::string number(double d) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", d);
    return buffer;
}

// ---- the reference --------------------------------------------------------------

struct DepthError {};

Value referenceValue(std::int64_t kind, std::string_view field = {}, Value payload = Value()) {
    Value v = StructOf("JsonValue");
    Runtime::structFieldsEmplace(v.asStruct()->fields, "kind", I(kind));
    if (!field.empty()) Runtime::structFieldsEmplace(v.asStruct()->fields, field, std::move(payload));
    return v;
}

Value convertReference(const json& j, int depth) {
    switch (j.type()) {
        case json::value_t::boolean:
            return referenceValue(1, "bool", B(j.get<bool>()));
        case json::value_t::number_integer:
            return referenceValue(2, "int", I(j.get<std::int64_t>()));
        case json::value_t::number_unsigned:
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
            for (const auto& [name, member] : j.items()) {
                Runtime::dictFindOrInsert(dict->map, Runtime::DictKey::fromString(name)).first->second =
                    convertReference(member, depth + 1);
            }
            return referenceValue(6, "object", Value::fromDict(std::move(dict)));
        }
        default:
            return referenceValue(0);
    }
}

void dumpTree(const Value& v, std::string& out);

std::string reference(const std::string& text) {
    try {
        std::string out;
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
    const auto& fields = v.asStruct()->fields;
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
            for (const Value& element : payload("array").asArray()->elements) {
                dumpTree(element, out);
                out += ",";
            }
            out += "]";
            return;
        case 6:
            out += "{";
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
    if (v.isNil()) return "error: " + text(Json::error({}));
    std::string out;
    dumpTree(v, out);
    return out;
}

std::string nested(int depth, std::string_view open = "[", std::string_view close = "]") {
    std::string out;
    for (int i = 0; i < depth; ++i) out += open;
    for (int i = 0; i < depth; ++i) out += close;
    return out;
}

// Objects with many and repeated keys, arrays, every kind of scalar.
std::string randomDocument(std::mt19937& random, int depth) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int kind = depth > 4 ? pick(5) : pick(7);
    switch (kind) {
        case 0:
            return "null";
        case 1:
            return pick(2) ? "true" : "false";
        case 2:
            return std::to_string(static_cast<std::int64_t>(random()) - 2147483648LL);
        case 3:
            return number(std::ldexp(static_cast<double>(random()), pick(40) - 20));
        case 4:
            return "\"s" + std::to_string(pick(50)) + "\\u00e9\"";
        case 5: {
            std::string out = "[";
            for (int i = 0, n = pick(12); i < n; ++i) out += (i ? "," : "") + randomDocument(random, depth + 1);
            return out + "]";
        }
        default: {
            std::string out = "{";
            for (int i = 0, n = pick(30); i < n; ++i)
                out += (i ? ",\"k" : "\"k") + std::to_string(pick(40)) + "\":" + randomDocument(random, depth + 1);
            return out + "}";
        }
    }
}

TEST(JsonParseResultsTest, TreesKeyOrdersAndErrorsMatchTheReference) {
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
        SCOPED_TRACE(c.size() > 80 ? c.substr(0, 80) + "..." : c);
        EXPECT_EQ(parsed(c), reference(c));
    }

    std::mt19937 random(57);
    for (int i = 0; i < 40; ++i) {
        const std::string document = randomDocument(random, 0);
        SCOPED_TRACE(document.substr(0, 200));
        const std::string expected = reference(document);
        ASSERT_FALSE(expected.starts_with("error")) << expected;
        EXPECT_EQ(parsed(document), expected);
    }
}

}  // namespace

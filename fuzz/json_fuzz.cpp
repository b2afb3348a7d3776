// JSON text: the script `json` module's parse, its text back out through
// stringify, and the engine's own JSON documents (settings, sidecars) read
// from the same text. The module's own reader is held to the library's
// parser: every text it takes must give the library's tree exactly (field
// order, key order, every payload bit), and json.parse must give what the
// library gives, error text included.

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_document.h"
#include "fuzz/fuzz_support.h"
#include "script/stdlib/json_module.h"
#include "script/stdlib/json_reader.h"
#include "script/vm/heap_objects.h"

namespace ScriptJson = BrackwenScript::Script::Stdlib::Json;
namespace JsonInternal = BrackwenScript::Script::Stdlib::StdlibVMJsonInternal;
namespace Runtime = BrackwenScript::Script::Runtime;
using Runtime::Value;
using Runtime::ValueKind;

namespace {

bool sameTree(const Value& a, const Value& b);

bool samePayload(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case ValueKind::Nil:
            return true;
        case ValueKind::Bool:
            return a.asBool() == b.asBool();
        case ValueKind::Int:
            return a.asInt() == b.asInt();
        case ValueKind::Float: {
            const double x = a.asFloat();
            const double y = b.asFloat();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case ValueKind::String:
            return a.asString() == b.asString();
        case ValueKind::Struct:
            return sameTree(a, b);
        case ValueKind::Array: {
            const auto& x = a.asArray()->values();
            const auto& y = b.asArray()->values();
            if (x.size() != y.size()) {
                return false;
            }
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!sameTree(x[i], y[i])) {
                    return false;
                }
            }
            return true;
        }
        case ValueKind::Dict: {
            const auto& x = a.asDict()->map;
            const auto& y = b.asDict()->map;
            if (x.size() != y.size()) {
                return false;
            }
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
                if (i->first.asString() != j->first.asString() || !sameTree(i->second, j->second)) {
                    return false;
                }
            }
            return true;
        }
        default:
            return false;
    }
}

// Two JsonValue structs: the same type name, fields in the same walk order,
// equal payloads.
bool sameTree(const Value& a, const Value& b) {
    if (!a.is(ValueKind::Struct) || !b.is(ValueKind::Struct)) {
        return false;
    }
    const Runtime::StructObject& x = *a.asStruct();
    const Runtime::StructObject& y = *b.asStruct();
    if (!(x.typeName == y.typeName) || x.fields.size() != y.fields.size()) {
        return false;
    }
    for (auto i = x.fields.begin(), j = y.fields.begin(); i != x.fields.end(); ++i, ++j) {
        if (!(i->first == j->first) || !samePayload(i->second, j->second)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (vh::fuzz::QuietLog(), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Value parsed = ScriptJson::parse({Value::fromString(text)});

    std::string libraryError;
    const Value byLibrary = JsonInternal::parseWithLibrary(text, libraryError);
    if (parsed.isNil() != byLibrary.isNil() || (!parsed.isNil() && !sameTree(parsed, byLibrary))) {
        __builtin_trap();
    }
    if (parsed.isNil()) {
        const Value error = ScriptJson::error({});
        if (error.isNil() || error.asString() != libraryError) {
            __builtin_trap();
        }
    }
    if (const std::optional<Value> own = JsonInternal::readJsonText(text)) {
        if (byLibrary.isNil() || !sameTree(*own, byLibrary)) {
            __builtin_trap();
        }
    }

    if (!parsed.isNil()) {
        (void)ScriptJson::stringify({parsed});
        (void)ScriptJson::stringifyAny({parsed});
    }
    // The document's strict parse throws the parser's exception on bad text.
    ::Json::Object document;
    try {
        document.loadFromString(text.c_str());
        std::ostringstream out;
        (void)document.saveToStream(out);
    } catch (const std::exception&) {
    }
    return 0;
}

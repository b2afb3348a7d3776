// The `json` module over nlohmann JSON (default object type: members ordered
// by name). JSON text is read by the module's own reader (json_reader.h);
// what that leaves, faults included, is read from the library parser's events.
//
// Sections: the last-error text; JSON text -> JsonValue (parse);
// JsonValue -> library value (stringify); any value -> library value
// (stringifyAny); the functions; the registration table.

#include "script/stdlib/json_module.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "script/stdlib/json_reader.h"
#include "script/stdlib/json_tree.h"
#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/vm/dict_key.h"
#include "script/vm/heap_objects.h"

namespace BrackwenScript::Script::Stdlib {

namespace Json {

namespace {

using nlohmann::json;
using StdlibVMJsonInternal::JsonKind;
using StdlibVMJsonInternal::kMaxJsonDepth;

// ---- the last-error text ----------------------------------------------------------

// Process-wide and shared by every virtual machine. Used from the script
// thread only: nothing guards it.
std::string lastJsonError;

// A struct counts as a JsonValue by this type name alone; its fields are checked later, when they
// are read.
constexpr std::string_view kJsonValueType = "JsonValue";

// In the conversions below, the exception ends in the catch of stringify, stringifyAny or
// parseWithLibrary, which turns it into error text and a Nil result.
[[noreturn]] void fail(std::string message) { throw std::runtime_error(std::move(message)); }

// depth counts containers, the outermost being 1, so exactly kMaxJsonDepth nested containers are
// still accepted.
void checkDepth(int depth, std::string_view function) {
    if (depth > kMaxJsonDepth) {
        fail(std::string(function) + ": nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
}

// The struct object of a JsonValue (after references), or null.
const Runtime::StructObject* asJsonValue(const Value& v) {
    const Value& resolved = resolveRef(v);
    // The liveness test has to come first, because the type name is read through the struct
    // pointer.
    if (!isLive(resolved, ValueKind::Struct) || resolved.asStruct()->typeName != kJsonValueType) {
        return nullptr;
    }
    // A borrowed pointer: the object stays owned by the value, which has to outlive its use.
    return resolved.asStruct().get();
}

// Null means the field is missing, which callers treat differently from a field holding an
// unsuitable value. The pointer refers into the object's own field table.
const Value* fieldOf(const Runtime::StructObject& object, std::string_view name) {
    const auto it = object.fields.find(name);
    return it == object.fields.end() ? nullptr : &it->second;
}

// The "kind" field as a number 0..6, or -1 when it is missing or not one.
std::int64_t validKind(const Runtime::StructObject& object) {
    const Value* field = fieldOf(object, "kind");
    if (field == nullptr) {
        return -1;
    }
    const Value& kind = resolveRef(*field);
    // The type is tested before asInt is used, and the range before anyone casts the number to
    // JsonKind.
    if (!kind.is(ValueKind::Int) || kind.asInt() < 0 || kind.asInt() > static_cast<std::int64_t>(JsonKind::Object)) {
        return -1;
    }
    return kind.asInt();
}

// ---- JSON text -> JsonValue -------------------------------------------------------

// What the module's own reader leaves to the library is read from the
// library parser's events, with no library document made on the way. Each
// open container keeps its finished children until it closes.
class JsonValueBuilder {
public:
    explicit JsonValueBuilder(std::size_t textSize) : maker_(textSize) {}

    // The parser reports a failure as a library exception; it is thrown as is
    // so json.error shows the library's own text.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        // Being a template, this throws the library's concrete exception type and does not slice
        // it down to a base class. parseWithLibrary catches it.
        throw ex;
    }

    // Each scalar event makes its node and hands it to add, which decides where it belongs or
    // drops it while skipping. Returning true tells the parser to continue.
    bool null() { return add(maker_.null()); }
    bool boolean(bool value) { return add(maker_.boolean(value)); }
    bool number_integer(json::number_integer_t value) { return add(maker_.integer(static_cast<std::int64_t>(value))); }
    bool number_unsigned(json::number_unsigned_t value) {
        // The 64-bit pattern: numbers above the signed range turn negative.
        return add(maker_.integer(static_cast<std::int64_t>(value)));
    }
    bool number_float(json::number_float_t value, const std::string&) { return add(maker_.number(value)); }
    bool string(std::string& value) { return add(maker_.string(value)); }
    // JSON text has no binary values; the library's event interface requires the callback all the
    // same.
    bool binary(json::binary_t&) { return add(maker_.null()); }

    // The element count the parser passes is ignored; children are collected until the matching
    // end event.
    bool start_array(std::size_t) { return open(false); }
    bool start_object(std::size_t) { return open(true); }
    // A copy, not a move: the parser's buffer keeps the room of the longest
    // token so far (a long number, say), and a name moved out of it would
    // carry all of that room along.
    bool key(std::string& name) {
        // While skipping, the innermost frame belongs to a container outside the skipped part, so
        // its pending name must not be overwritten. Otherwise a key arrives inside an open object,
        // so open_ is at least 1.
        if (skipping_ == 0) {
            frames_[open_ - 1].pendingKey.assign(name);
        }
        return true;
    }
    bool end_array() {
        // Ends pair up with the starts counted in open. The container being skipped leaves no node
        // in its parent, as the whole parse is bound to fail in finish.
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        // The frame is popped before add runs, so the finished array lands in its parent. The
        // reference stays valid because popping only lowers open_ and frames_ does not change
        // here.
        Frame& frame = frames_[--open_];
        // The frame's buffer grew by doubling and stays with the frame for
        // the next array at this depth.
        StdlibVMJsonInternal::JsonTreeMaker::closeArray(frame.array, frame.values);
        frame.values.clear();
        return add(std::move(frame.array.value));
    }
    bool end_object() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        Frame& frame = frames_[--open_];
        // The views point into frame.names, so the names may be cleared only after closeObject.
        // One view buffer serves all depths, since an object is closed completely before the next
        // one closes.
        nameViews_.assign(frame.names.begin(), frame.names.end());
        // names[i] belongs to values[i]. Repeated member names are passed on in text order;
        // nothing before this call merges them.
        maker_.closeObject(frame.object, nameViews_, frame.values);
        frame.names.clear();
        frame.values.clear();
        return add(std::move(frame.object.value));
    }

    // The tree, or the failure a successful parse still ends in.
    Value finish() {
        // Reached only after the parser has accepted the whole text. A depth of one past the limit
        // makes checkDepth throw, which gives the same wording as the other depth errors.
        if (tooDeep_) {
            checkDepth(kMaxJsonDepth + 1, "json.parse");
        }
        return std::move(result_);
    }

private:
    // The state of one open container. For an object, names and values have equal length between
    // events.
    struct Frame {
        bool isObject = false;
        StdlibVMJsonInternal::OpenArray array;
        StdlibVMJsonInternal::OpenObject object;
        // An object's member names, beside their values.
        std::vector<std::string> names;
        std::vector<Value> values;
        // Holds a member's name from its key event until its value is complete. A nested container
        // works in its own frame, so the name survives until that container closes.
        std::string pendingKey;
    };

    // Past the depth limit the rest of that container is only parsed, so a
    // later syntax error still wins over the depth error, as it always has.
    bool open(bool isObject) {
        // With kMaxJsonDepth containers open, the next start sets tooDeep_ and begins skipping.
        // Every start inside it raises skipping_ too, so that the ends balance.
        if (skipping_ > 0 || open_ + 1 > static_cast<std::size_t>(kMaxJsonDepth)) {
            tooDeep_ = true;
            ++skipping_;
            return true;
        }
        // Frames are reused by depth. Growing the vector may move them, so no Frame reference may
        // be held across a call to open.
        if (open_ == frames_.size()) {
            frames_.emplace_back();
        }
        Frame& frame = frames_[open_++];
        // Set on every use, because the reused frame may last have served the other kind of
        // container.
        frame.isObject = isObject;
        if (isObject) {
            frame.object = maker_.openObject();
        } else {
            frame.array = maker_.openArray();
        }
        return true;
    }

    // Puts a finished value where it belongs: dropped while skipping, the result when nothing is
    // open, else the next child of the innermost container.
    bool add(Value value) {
        if (skipping_ > 0) {
            return true;
        }
        if (open_ == 0) {
            result_ = std::move(value);
            return true;
        }
        Frame& frame = frames_[open_ - 1];
        if (frame.isObject) {
            // The name is stored only now, together with its value, which keeps the two lists in
            // step. Moving it out is fine because the next key event assigns a new one.
            frame.names.push_back(std::move(frame.pendingKey));
        }
        frame.values.push_back(std::move(value));
        return true;
    }

    StdlibVMJsonInternal::JsonTreeMaker maker_;
    // Frames stay allocated once made; open_ of them are in use.
    std::vector<Frame> frames_;
    std::vector<std::string_view> nameViews_;
    // frames_[0] to frames_[open_ - 1] are in use, outermost first.
    std::size_t open_ = 0;
    // Containers open beyond the depth limit; 0 means that events build the tree.
    std::size_t skipping_ = 0;
    // Stays set once raised, so a builder serves a single parse.
    bool tooDeep_ = false;
    Value result_;
};

// ---- JsonValue -> library value ----------------------------------------------------------

json jsonValueToJson(const Value& v, int depth) {
    // Runs for every nested node as well, so one array element or member that is not a JsonValue
    // fails the whole conversion.
    const Runtime::StructObject* object = asJsonValue(v);
    if (object == nullptr) {
        fail("json.stringify expected (JsonValue)");
    }
    const std::int64_t kind = validKind(*object);
    if (kind < 0) {
        fail("json.stringify: invalid JsonValue.kind");
    }
    // Returns null only for a missing field, for which each kind below has a default: false, 0,
    // 0.0, "", [] or {}. A field that is present with the wrong type is an error instead.
    const auto payloadOf = [&](std::string_view name) -> const Value* {
        const Value* field = fieldOf(*object, name);
        return field == nullptr ? nullptr : &resolveRef(*field);
    };
    switch (static_cast<JsonKind>(kind)) {
        case JsonKind::Null:
            return nullptr;
        case JsonKind::Bool: {
            const Value* p = payloadOf("bool");
            if (p == nullptr) {
                return false;
            }
            if (!p->is(ValueKind::Bool)) {
                fail("json.stringify: invalid JsonValue.bool payload");
            }
            return p->asBool();
        }
        case JsonKind::Int: {
            const Value* p = payloadOf("int");
            if (p == nullptr) {
                return 0;
            }
            if (!p->is(ValueKind::Int)) {
                fail("json.stringify: invalid JsonValue.int payload");
            }
            return p->asInt();
        }
        case JsonKind::Float: {
            const Value* p = payloadOf("float");
            if (p == nullptr) {
                return 0.0;
            }
            // An Int payload is accepted for a Float node and widened first, so 3 is written as
            // 3.0.
            if (p->is(ValueKind::Int)) {
                return static_cast<double>(p->asInt());
            }
            if (!p->is(ValueKind::Float)) {
                fail("json.stringify: invalid JsonValue.float payload");
            }
            return p->asFloat();
        }
        case JsonKind::String: {
            const Value* p = payloadOf("string");
            if (p == nullptr) {
                return "";
            }
            if (!isLive(*p, ValueKind::String)) {
                fail("json.stringify: invalid JsonValue.string payload");
            }
            return p->asString();
        }
        case JsonKind::Array: {
            json out = json::array();
            const Value* p = payloadOf("array");
            if (p == nullptr) {
                return out;
            }
            if (!p->is(ValueKind::Array)) {
                fail("json.stringify: expected Array<JsonValue> payload");
            }
            // A null array reference counts as empty, like a missing payload. This test has to
            // precede asArray()->values().
            if (p->hasNullReference()) {
                return out;
            }
            // The root is converted at depth 0 and its container counts as level 1. No visited set
            // is kept here, so this check is also what ends the recursion when a tree contains
            // itself.
            checkDepth(depth + 1, "json.stringify");
            for (const Value& element : p->asArray()->values()) {
                out.push_back(jsonValueToJson(element, depth + 1));
            }
            return out;
        }
        case JsonKind::Object: {
            json out = json::object();
            const Value* p = payloadOf("object");
            if (p == nullptr) {
                return out;
            }
            if (!p->is(ValueKind::Dict)) {
                fail("json.stringify: expected Dict<String, JsonValue> payload");
            }
            if (p->hasNullReference()) {
                return out;
            }
            checkDepth(depth + 1, "json.stringify");
            for (const auto& [key, member] : p->asDict()->map) {
                // Keys of other types are refused here, whereas stringifyAny turns them into text.
                if (key.kind() != Runtime::DictKeyKind::String) {
                    fail("json.stringify: object keys must be String");
                }
                out[key.asString()] = jsonValueToJson(member, depth + 1);
            }
            return out;
        }
    }
    // Not reached for a kind that validKind accepts, as each has its own case above.
    return nullptr;
}

// ---- any value -> library value -----------------------------------------------------------------

std::string dictKeyToText(const Runtime::DictKey& key) {
    // The text does not show the key's type: Bool true and String "true" both give "true".
    switch (key.kind()) {
        case Runtime::DictKeyKind::Nil:
            return "null";
        case Runtime::DictKeyKind::Bool:
            return key.asBool() ? "true" : "false";
        case Runtime::DictKeyKind::Int:
            return std::to_string(key.asInt());
        case Runtime::DictKeyKind::String:
            return std::string(key.asString());
        case Runtime::DictKeyKind::Enum:
            return key.asEnum().typeName + "." + key.asEnum().caseName;
        case Runtime::DictKeyKind::StructKey: {
            const auto& structKey = key.asStructKey();
            if (structKey == nullptr) {
                return "null";
            }
            // Fields are written in stored order without quoting, recursing into nested struct
            // keys. A key with x = 1 and y = 2 gives "{x=1,y=2}".
            std::string text = "{";
            for (std::size_t i = 0; i < structKey->fields.size(); ++i) {
                text +=
                    (i == 0 ? "" : ",") + structKey->fields[i].first + "=" + dictKeyToText(structKey->fields[i].second);
            }
            return text + "}";
        }
    }
    return "null";
}

// Containers on the path from the root to the value being converted: meeting
// one again is a cycle. An object reached along two paths is no cycle.
class AnyConverter {
public:
    // depth is the number of containers around v, 0 at the root. The container helpers check and
    // recurse with depth + 1. References are resolved first, so cycles are recognised by the
    // object itself and not by the reference to it.
    json convert(const Value& v, int depth) {
        const Value& value = resolveRef(v);
        switch (value.kind()) {
            case ValueKind::Nil:
                return nullptr;
            case ValueKind::Bool:
                return value.asBool();
            case ValueKind::Int:
                return value.asInt();
            case ValueKind::Float:
                return value.asFloat();
            case ValueKind::String:
                // Both arms are wrapped in json to give the conditional one type. A null string
                // becomes null, while null arrays, queues, sets, dicts and structs become empty
                // containers.
                return value.hasNullReference() ? json(nullptr) : json(value.asString());
            case ValueKind::Enum:
                return enumToJson(value);
            case ValueKind::Struct:
                return structToJson(value, depth);
            case ValueKind::Array:
                return value.hasNullReference()
                           ? json::array()
                           : sequenceToJson(value.asArray()->values(), value.asArray().get(), "array", depth);
            case ValueKind::Queue:
                return value.hasNullReference()
                           ? json::array()
                           : sequenceToJson(value.asQueue()->items, value.asQueue().get(), "queue", depth);
            case ValueKind::Set:
                return setToJson(value, depth);
            case ValueKind::Dict:
                return dictToJson(value, depth);
            default:
                // Functions, closures and references that lead nowhere.
                return nullptr;
        }
    }

private:
    // Keeps a container in visiting_ for exactly as long as its children are being converted,
    // including when an exception unwinds. Removing it afterwards is what lets siblings share an
    // object.
    class Visit {
    public:
        Visit(AnyConverter& converter, const void* identity, std::string_view kindName, int depth)
            : converter_(converter), identity_(identity) {
            // On a cycle the insert changes nothing and the constructor throws, so this guard's
            // destructor does not run. The entry still belongs to the outer guard, which removes
            // it.
            if (!converter_.visiting_.insert(identity_).second) {
                fail("json.stringifyAny: cycle detected (" + std::string(kindName) + ")");
            }
            // The entry was added just above, and a constructor that throws gets no destructor
            // call, so it has to be erased by hand. Testing for a cycle first means a cycle is
            // reported as one and not as excessive depth.
            if (depth > kMaxJsonDepth) {
                converter_.visiting_.erase(identity_);
                checkDepth(depth, "json.stringifyAny");
            }
        }
        ~Visit() { converter_.visiting_.erase(identity_); }
        // A copy would erase the entry when the first of the two guards ends, while the container
        // is still being converted.
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

    private:
        AnyConverter& converter_;
        const void* identity_;
    };

    static json enumToJson(const Value& value) {
        if (value.hasNullReference()) {
            return nullptr;
        }
        const Runtime::EnumValue& e = *value.asEnum();
        // An integer or string raw value is written as itself. Without one, the enum is written as
        // type and case name, such as "Color.Red".
        if (e.hasRawValue) {
            if (const auto* raw = std::get_if<std::int64_t>(&e.rawValue)) {
                return *raw;
            }
            if (const auto* raw = std::get_if<std::string>(&e.rawValue)) {
                return *raw;
            }
        }
        return e.typeName + "." + e.caseName;
    }

    json structToJson(const Value& value, int depth) {
        json out = json::object();
        if (value.hasNullReference()) {
            return out;
        }
        const Runtime::StructObject* object = value.asStruct().get();
        // The guard needs a name: an unnamed temporary would be destroyed at once and leave the
        // fields unprotected. It comes after the null test so that null is not recorded as an
        // object.
        const Visit visit(*this, object, "struct", depth + 1);
        // The library's object keeps member names in ascending byte order.
        for (const auto& [name, field] : object->fields) {
            out[name] = convert(field, depth + 1);
        }
        return out;
    }

    template <typename Sequence>
    json sequenceToJson(const Sequence& elements, const void* identity, std::string_view kindName, int depth) {
        // Shared by arrays and queues; kindName only feeds the cycle message. The identity is the
        // heap object, not the element list, so it matches what other paths record.
        const Visit visit(*this, identity, kindName, depth + 1);
        json out = json::array();
        for (const Value& element : elements) {
            out.push_back(convert(element, depth + 1));
        }
        return out;
    }

    json setToJson(const Value& value, int depth) {
        json out = json::array();
        if (value.hasNullReference()) {
            return out;
        }
        const Visit visit(*this, value.asSet().get(), "set", depth + 1);
        // Elements are hashable keys, not values, so they come out as text: a set of 1 and 2 gives
        // ["1","2"], in the set's own iteration order.
        for (const Runtime::DictKey& key : value.asSet()->set) {
            out.push_back(dictKeyToText(key));
        }
        return out;
    }

    json dictToJson(const Value& value, int depth) {
        json out = json::object();
        if (value.hasNullReference()) {
            return out;
        }
        const Visit visit(*this, value.asDict().get(), "dict", depth + 1);
        // Keys with the same text: the one visited last wins.
        for (const auto& [key, member] : value.asDict()->map) {
            // Int 1 and String "1", for example, both become the member "1".
            out[dictKeyToText(key)] = convert(member, depth + 1);
        }
        return out;
    }

    // Addresses of the containers being converted, used for comparison only; nothing is owned
    // through them.
    std::unordered_set<const void*> visiting_;
};

// The strict handler throws on invalid UTF-8, which the callers turn into error text and Nil. The
// library writes NaN and infinities as null.
std::string serialise(const json& j) {
    // Compact, non-ASCII bytes as they are, invalid UTF-8 an error.
    return j.dump(-1, ' ', false, json::error_handler_t::strict);
}

// shapeError must not return, as object is dereferenced right after it. The result refers to the
// struct held by the argument and must not outlive args.
const Runtime::StructObject& requireJsonValue(const Args& args, std::string_view name) {
    const ArgReader reader(args, name, "(JsonValue)");
    reader.expectCount(1);
    const Runtime::StructObject* object = asJsonValue(args[0]);
    if (object == nullptr) {
        reader.shapeError();
    }
    return *object;
}

// The accessors share one body, bound to a kind; the payload field is named
// after the kind.
struct AccessorInfo {
    std::string_view name;
    // Has to match the payload names used in jsonValueToJson, or the accessors and stringify would
    // read different fields.
    std::string_view field;
};

constexpr AccessorInfo accessorInfo(JsonKind kind) {
    switch (kind) {
        case JsonKind::Bool:
            return {"json.asBool", "bool"};
        case JsonKind::Int:
            return {"json.asInt", "int"};
        case JsonKind::Float:
            return {"json.asFloat", "float"};
        case JsonKind::String:
            return {"json.asString", "string"};
        case JsonKind::Array:
            return {"json.asArray", "array"};
        case JsonKind::Object:
            return {"json.asObject", "object"};
        // Null carries no payload and so has no accessor; the empty entry only completes the
        // switch.
        default:
            return {"", ""};
    }
}

// Kind is a template parameter, so the names are settled at compile time.
template <JsonKind Kind>
Value accessor(const Args& args) {
    constexpr AccessorInfo info = accessorInfo(Kind);
    const Runtime::StructObject& object = requireJsonValue(args, info.name);
    // No conversion between kinds: asFloat on an Int node gives Nil, although stringify accepts an
    // Int payload in a Float node.
    if (validKind(object) != static_cast<std::int64_t>(Kind)) {
        return Value();
    }
    const Value* field = fieldOf(object, info.field);
    // The field is handed back as stored, with references left unresolved. A missing field gives
    // Nil here, not the default that stringify would use.
    return field == nullptr ? Value() : *field;
}

}  // namespace

// ---- the functions -------------------------------------------------------------------------------

Value parse(const Args& args) {
    // The arguments are checked outside the try and before the error text is cleared, so a wrongly
    // formed call is not turned into a Nil result.
    const ArgReader reader(args, "json.parse", "(String)");
    reader.expectCount(1);
    const std::string& text = reader.string(0);
    // Cleared on every parse, so that json.error describes the latest conversion and not an
    // earlier one.
    lastJsonError.clear();
    try {
        // An empty optional means this reader leaves the text to the library, which then starts
        // again from the beginning. Nothing of the first attempt is kept.
        if (std::optional<Value> tree = StdlibVMJsonInternal::readJsonText(text)) {
            return std::move(*tree);
        }
    } catch (const std::exception& e) {
        lastJsonError = e.what();
        return Value();
    }
    // Writes any failure straight into lastJsonError and returns Nil, in line with the catch
    // above.
    return StdlibVMJsonInternal::parseWithLibrary(text, lastJsonError);
}

Value stringify(const Args& args) {
    // Only the count is checked here. A single argument of the wrong type is found by
    // jsonValueToJson inside the try, so it gives Nil and an error text, where the accessors call
    // shapeError.
    ArgReader(args, "json.stringify", "(JsonValue)").expectCount(1);
    lastJsonError.clear();
    try {
        return Value::fromString(serialise(jsonValueToJson(args[0], 0)));
    } catch (const std::exception& e) {
        lastJsonError = e.what();
        return Value();
    }
}

Value stringifyAny(const Args& args) {
    ArgReader(args, "json.stringifyAny", "(Any)").expectCount(1);
    lastJsonError.clear();
    try {
        // A new converter for each call, so the set of visited containers starts empty.
        AnyConverter converter;
        return Value::fromString(serialise(converter.convert(args[0], 0)));
    } catch (const std::exception& e) {
        lastJsonError = e.what();
        return Value();
    }
}

// Reading the text does not clear it; the next parse, stringify or stringifyAny does. Nil means
// that the latest of these left no error.
Value error(const Args& args) {
    ArgReader(args, "json.error", "()").expectCount(0);
    return lastJsonError.empty() ? Value() : Value::fromString(lastJsonError);
}

// A missing or out-of-range kind gives Nil, while an argument that is not a JsonValue is an
// argument error.
Value kind(const Args& args) {
    const std::int64_t k = validKind(requireJsonValue(args, "json.kind"));
    return k < 0 ? Value() : Value::fromInt(k);
}

// Each wrapper gives the table an ordinary function for one instance of the shared template.
Value asBool(const Args& args) { return accessor<JsonKind::Bool>(args); }
Value asInt(const Args& args) { return accessor<JsonKind::Int>(args); }
Value asFloat(const Args& args) { return accessor<JsonKind::Float>(args); }
Value asString(const Args& args) { return accessor<JsonKind::String>(args); }
Value asArray(const Args& args) { return accessor<JsonKind::Array>(args); }
Value asObject(const Args& args) { return accessor<JsonKind::Object>(args); }

}  // namespace Json

// Usable without parse: it clears the caller's error text itself and catches what the parser or
// finish throws.
Value StdlibVMJsonInternal::parseWithLibrary(const std::string& text, std::string& error) {
    error.clear();
    try {
        Json::JsonValueBuilder builder(text.size());
        // The true makes text after the first complete value an error, and the false refuses
        // comments. The returned flag can be ignored because the callbacks return true and
        // parse_error throws.
        Json::json::sax_parse(text, &builder, Json::json::input_format_t::json, true, false);
        return builder.finish();
    } catch (const std::exception& e) {
        error = e.what();
        return Value();
    }
}

// ---- registration ------------------------------------------------------------------------------------

namespace {

// The array size has to follow the number of entries, and each argument count has to equal the one
// its function checks, such as 0 for error.
constexpr std::array<StdlibFunction, 11> kJsonTable = {
    plainFn("parse", 1, Json::parse),
    plainFn("stringify", 1, Json::stringify),
    plainFn("stringifyAny", 1, Json::stringifyAny),
    plainFn("error", 0, Json::error),
    plainFn("kind", 1, Json::kind),
    plainFn("asBool", 1, Json::asBool),
    plainFn("asInt", 1, Json::asInt),
    plainFn("asFloat", 1, Json::asFloat),
    plainFn("asString", 1, Json::asString),
    plainFn("asArray", 1, Json::asArray),
    plainFn("asObject", 1, Json::asObject),
};

// Holds as long as every entry takes just the arguments. A function that also needs the virtual
// machine would require this check to change with the table.
static_assert(ModuleTableChecks::countVmAware(kJsonTable) == 0);
static_assert(ModuleTableChecks::namesCoverDenseIds("json", kJsonTable));

}  // namespace

bool registerStdlibVM_json(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "json", kJsonTable); }

}  // namespace BrackwenScript::Script::Stdlib

#pragma once
// The `json` module: JSON text to a tree of "JsonValue" structs and back, any
// script value straight to JSON text, and the text of the last failure for
// json.error. Failures of the conversion itself are results (Nil) plus that
// text; only wrong argument shapes throw.

#include <cstdint>
#include <string>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

bool registerStdlibVM_json(VM::VirtualMachine& vm);

namespace StdlibVMJsonInternal {

// The "kind" field of a JsonValue; scripts compare it by number.
enum class JsonKind : std::int64_t {
    Null = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Array = 5,
    Object = 6,
};

// Nesting levels of arrays, objects and other containers that a conversion
// follows in either direction; deeper data fails like any other conversion
// error rather than exhausting the native stack.
inline constexpr int kMaxJsonDepth = 512;

// What json.parse gives for `text` when the library's parser reads all of
// it: the tree, or Nil with the failure's text in `error` (emptied first).
// The module's own reader must give the same tree for every text it takes.
Runtime::Value parseWithLibrary(const std::string& text, std::string& error);

}  // namespace StdlibVMJsonInternal

namespace Json {

using Runtime::Value;
using Args = std::vector<Value>;

Value parse(const Args& args);
Value stringify(const Args& args);
Value stringifyAny(const Args& args);
Value error(const Args& args);
Value kind(const Args& args);
Value asBool(const Args& args);
Value asInt(const Args& args);
Value asFloat(const Args& args);
Value asString(const Args& args);
Value asArray(const Args& args);
Value asObject(const Args& args);

}  // namespace Json

}  // namespace BrackwenScript::Script::Stdlib

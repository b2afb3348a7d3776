#pragma once
// The module's own reader of JSON text, for the documents scripts load every
// frame: well-formed UTF-8 text read in one pass, straight into JsonValue
// structs. It gives exactly the tree the library's parser gives, or nothing:
// text with any fault, a byte order mark, nesting past kMaxJsonDepth or a
// number that does not fit a double in range is left to the library, which
// gives its result and its own error text.

#include <optional>
#include <string>

#include "script/vm/value.h"

namespace BrackwenScript::Script::Stdlib::StdlibVMJsonInternal {

// `text` is read up to its size; its terminating zero byte (std::string
// keeps one) marks the end.
std::optional<Runtime::Value> readJsonText(const std::string& text);

}  // namespace BrackwenScript::Script::Stdlib::StdlibVMJsonInternal

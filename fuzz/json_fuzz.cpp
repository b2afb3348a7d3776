// JSON text: the script `json` module's parse, its text back out through
// stringify, and the engine's own JSON documents (settings, sidecars) read
// from the same text.

#include <cstdint>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "core/json_document.h"
#include "fuzz/fuzz_support.h"
#include "script/stdlib/json_module.h"

namespace ScriptJson = BrackwenScript::Script::Stdlib::Json;
using BrackwenScript::Script::Runtime::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (vh::fuzz::QuietLog(), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Value parsed = ScriptJson::parse({Value::fromString(text)});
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

// Type texts and `str.fmt` format strings: the first byte splits the input
// into a type text for `reflect`'s parser (whose result is then matched
// against values of each kind) and a format string applied to one value of
// each kind.

#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "script/stdlib/str_format.h"
#include "script/stdlib/type_names.h"
#include "script/vm/heap_objects.h"

namespace Reflect = BrackwenScript::Script::Stdlib::StdlibVMReflectInternal;
using BrackwenScript::Script::Runtime::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t split = 1 + (data[0] % (size));
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view typeText = rest.substr(0, split - 1);
    const std::string_view format = rest.substr(typeText.size());
    static const std::vector<Value> values = {
        Value(),
        Value::fromBool(true),
        Value::fromInt(-42),
        Value::fromFloat(2.5),
        Value::fromString("text"),
        Value::fromArray(std::make_shared<BrackwenScript::Script::Runtime::ArrayObject>()),
    };
    try {
        const Reflect::TypeNodePtr type = Reflect::parseTypeText(typeText);
        for (const Value& v : values) {
            try {
                (void)Reflect::valueMatchesType(nullptr, v, *type);
            } catch (const std::exception&) {
            }
        }
        (void)Reflect::defaultValueForTypeText(typeText);
    } catch (const std::exception&) {
    }
    try {
        (void)BrackwenScript::Script::Stdlib::strFormat(format, values);
    } catch (const std::exception&) {
    }
    return 0;
}

#pragma once
// Making the JsonValue structs of a parsed document. Both readers of JSON
// text (the module's own and the library's event reader behind it) build
// through one maker, so a document gives the same tree whichever reads it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/stdlib/json_module.h"
#include "script/vm/block_pool.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::Runtime {
class ArrayObject;
struct DictObject;
}  // namespace BrackwenScript::Script::Runtime

namespace BrackwenScript::Script::Stdlib::StdlibVMJsonInternal {

using Runtime::Value;

// A container's JsonValue, made when the container opens and filled when it
// closes: a tree's blocks then lie in the order in which dropping it visits
// them, each value's struct and container before its members, rather than
// after them, so that the drop reads memory forward.
struct OpenArray {
    Value value;
    Runtime::ArrayObject* array = nullptr;
};
struct OpenObject {
    Value value;
    Runtime::DictObject* dict = nullptr;
};

// One maker per parse.
class JsonTreeMaker {
public:
    // `textSize`: the length of the document, which sizes the table of
    // recent strings.
    explicit JsonTreeMaker(std::size_t textSize);

    Value null();
    Value boolean(bool value);
    // The 64-bit pattern: an unsigned number above the signed range arrives
    // here already negative.
    Value integer(std::int64_t value);
    Value number(double value);
    Value string(std::string_view text);
    OpenArray openArray();
    // The elements are moved out.
    static void closeArray(const OpenArray& open, std::span<Value> elements);
    OpenObject openObject();
    // Member i is names[i] with values[i], in the order given; the values
    // are moved out. The Dict holds them in ascending byte order of their
    // names, and a name given twice keeps its last value.
    void closeObject(const OpenObject& open, std::span<const std::string_view> names, std::span<Value> values);

private:
    Value make(JsonKind kind, Value payload);
    std::shared_ptr<std::string> sharedText(std::string_view text);

    std::size_t textSlots_;
    std::vector<std::shared_ptr<std::string>, Runtime::PoolAllocator<std::shared_ptr<std::string>>> recentTexts_;
    // Positions of an object's members, sorted by name, and the first bytes
    // of each name.
    std::vector<std::uint32_t> order_;
    std::vector<std::uint64_t> prefixes_;
};

}  // namespace BrackwenScript::Script::Stdlib::StdlibVMJsonInternal

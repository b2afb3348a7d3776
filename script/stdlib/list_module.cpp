// list: a script array used as a growable list. Every argument is resolved
// through references first, so the list never stores a reference; an Array
// value without an object gets the shape text like any other wrong kind.

#include "script/stdlib/list_module.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/stdlib_module_table.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

using Args = std::vector<Value>;

// The position an Int index names, or none when it lies outside the list (no
// counting from the end).
std::optional<std::size_t> positionOf(std::int64_t index, std::size_t length) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= length) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(index);
}

Value len(const Args& args) {
    const ArgReader a(args, "list.len", "(Array)");
    a.expectCount(1);
    return Value::fromInt(static_cast<std::int64_t>(a.array(0)->size()));
}

Value get(const Args& args) {
    const ArgReader a(args, "list.get", "(Array, Int)");
    a.expectCount(2);
    const auto& elements = a.array(0)->values();
    const auto position = positionOf(a.integer(1), elements.size());
    return position ? elements[*position] : Value();
}

Value set(const Args& args) {
    const ArgReader a(args, "list.set", "(Array, Int, Any)");
    a.expectCount(3);
    // Held here: overwriting the slot may drop what kept the list alive.
    const auto list = a.array(0);
    auto& elements = list->values();
    const auto position = positionOf(a.integer(1), elements.size());
    if (!position) {
        a.domainError("index out of bounds");
    }
    // Copied before the slot is overwritten: the value may be that very slot
    // or something only the old element keeps alive.
    Value copy = a.any(2);
    elements[*position] = std::move(copy);
    return {};
}

Value push(const Args& args) {
    const ArgReader a(args, "list.push", "(Array, Any)");
    a.expectCount(2);
    auto& elements = a.array(0)->values();
    // Copied before the vector may reallocate under a value that lives in it.
    Value copy = a.any(1);
    elements.push_back(std::move(copy));
    return {};
}

Value pop(const Args& args) {
    const ArgReader a(args, "list.pop", "(Array)");
    a.expectCount(1);
    auto& elements = a.array(0)->values();
    if (elements.empty()) {
        return {};
    }
    Value last = std::move(elements.back());
    elements.pop_back();
    return last;
}

constexpr std::array<StdlibFunction, 5> kListTable = {
    plainFn("len", 1, len),   plainFn("get", 2, get), plainFn("set", 3, set),
    plainFn("push", 2, push), plainFn("pop", 1, pop),
};

static_assert(ModuleTableChecks::countVmAware(kListTable) == 0);
static_assert(ModuleTableChecks::namesCoverDenseIds("list", kListTable));

}  // namespace

bool registerStdlibVM_list(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "list", kListTable); }

}  // namespace BrackwenScript::Script::Stdlib

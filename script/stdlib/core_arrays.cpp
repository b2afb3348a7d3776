// core: array construction, element access, in-place updates, removal and
// slicing. None of these compare elements or call script code.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/stdlib_conventions.h"

namespace BrackwenScript::Script::Stdlib::Core {

namespace {

// The cast to unsigned happens only once the index is known to be non-negative, so its value
// survives the comparison with the unsigned count. With a count of 3, indexes 0 to 2 pass while -1
// and 3 fail; an empty array has no valid index.
bool validIndex(std::int64_t index, std::size_t count) noexcept {
    return index >= 0 && static_cast<std::uint64_t>(index) < count;
}

// n clamped to [0, count]; n is already known to be non-negative.
std::size_t clampCount(std::int64_t n, std::size_t count) noexcept {
    // With a count of 3, n = 2 stays 2 and n = 5 becomes 3. The comparison is made in 64 bits, so
    // n is narrowed only when it is already below the count.
    return static_cast<std::uint64_t>(n) < count ? static_cast<std::size_t>(n) : count;
}

// Copies the half-open range [begin, end) into a new array and leaves the source alone. Callers
// must keep begin <= end <= size; begin equal to end gives an empty array.
Value sliceToArray(const Runtime::ArrayElements& elements, std::size_t begin, std::size_t end) {
    return makeArrayValue(Runtime::ArrayElements(elements.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 elements.begin() + static_cast<std::ptrdiff_t>(end)));
}

// Shape (Array, Int) then a non-negative count.
struct ArrayAndCount {
    // A reference to the array's own storage, not a copy: erasing through it changes the script's
    // array, and the struct must not outlive that array.
    Runtime::ArrayElements& elements;
    std::int64_t count;
};

// Only the lower bound of the count is checked here. Each caller decides what a count above the
// size means: the slicing functions clamp it, the removing ones refuse it.
ArrayAndCount readArrayAndCount(const Args& args, std::string_view name) {
    const ArgReader a(args, name, "(Array, Int)");
    a.expectCount(2);
    auto& array = a.array(0);
    const std::int64_t n = a.integer(1);
    if (n < 0) {
        a.domainError("count must be non-negative");
    }
    return {array->values(), n};
}

// Hands back the array's own storage, so callers that pop, clear or reverse through the reference
// change the script's array itself.
Runtime::ArrayElements& readSingleArray(const Args& args, std::string_view name) {
    const ArgReader a(args, name, "(Array)");
    a.expectCount(1);
    return a.array(0)->values();
}

}  // namespace

// Takes any number of arguments, so there is no count check; a call with none gives an empty
// array.
Value newArray(const Args& args) {
    // Arguments are resolved so that no array ever holds a Ref into a frame or
    // a global that may be gone by the time the element is read.
    Runtime::ArrayElements elements;
    elements.reserve(args.size());
    for (const Value& v : args) {
        elements.push_back(resolveRef(v));
    }
    return makeArrayValue(std::move(elements));
}

Value arrayGet(const Args& args) {
    const ArgReader a(args, "core.arrayGet", "(Array, Int)");
    a.expectCount(2);
    const auto& elements = a.array(0)->values();
    const std::int64_t index = a.integer(1);
    // Negative indexes do not count from the end: with 3 elements, both -1 and 3 are errors.
    if (!validIndex(index, elements.size())) {
        a.domainError("index out of range");
    }
    return elements[static_cast<std::size_t>(index)];
}

Value arraySet(const Args& args) {
    const ArgReader a(args, "core.arraySet", "(Array, Int, Any)");
    a.expectCount(3);
    auto& elements = a.array(0)->values();
    const std::int64_t index = a.integer(1);
    // An index equal to the size is refused as well, so a set replaces an existing element and
    // never grows the array.
    if (!validIndex(index, elements.size())) {
        a.domainError("index out of range");
    }
    elements[static_cast<std::size_t>(index)] = a.any(2);
    return {};
}

Value arrayCount(const Args& args) {
    return Value::fromInt(static_cast<std::int64_t>(readSingleArray(args, "core.arrayCount").size()));
}

// The storage is passed on without a move, so the original keeps its elements.
Value arraySnapshot(const Args& args) { return makeArrayValue(readSingleArray(args, "core.arraySnapshot")); }

Value arrayPush(const Args& args) {
    const ArgReader a(args, "core.arrayPush", "(Array, Any)");
    a.expectCount(2);
    Runtime::ArrayObject& array = *a.array(0);
    // A Bool onto packed Bools or an empty array stays a byte.
    if (const Value& v = a.any(1); !v.is(ValueKind::Bool) || !array.pushPackedBool(v.asBool())) {
        // Reached by values that are not Bools and by a Bool the packed push turned down. When the
        // packed push succeeds this line is skipped, so the value is added once.
        array.values().push_back(v);
    }
    return {};
}

// An empty array gives a default Value here, where arrayRemoveLast raises an error.
Value arrayPop(const Args& args) {
    auto& elements = readSingleArray(args, "core.arrayPop");
    if (elements.empty()) {
        return {};
    }
    // The value has to be moved out before pop_back destroys its slot.
    Value last = std::move(elements.back());
    elements.pop_back();
    return last;
}

Value arrayFirst(const Args& args) {
    const auto& elements = readSingleArray(args, "core.arrayFirst");
    return elements.empty() ? Value() : elements.front();
}

Value arrayLast(const Args& args) {
    const auto& elements = readSingleArray(args, "core.arrayLast");
    return elements.empty() ? Value() : elements.back();
}

Value arrayClear(const Args& args) {
    readSingleArray(args, "core.arrayClear").clear();
    return {};
}

Value arrayFill(const Args& args) {
    const ArgReader a(args, "core.arrayFill", "(Array, Int, Any)");
    a.expectCount(3);
    Runtime::ArrayObject& array = *a.array(0);
    const std::int64_t count = a.integer(1);
    // Must come before the casts to size_t below, which would turn -1 into an enormous element
    // count.
    if (count < 0) {
        a.domainError("count must be >= 0");
    }
    // Bools a byte each, as the run loop reads and writes them.
    if (const Value& fill = a.any(2); fill.is(ValueKind::Bool) && count <= Runtime::ArrayObject::kLargestPackedFill) {
        array.fillPackedBools(static_cast<std::size_t>(count), fill.asBool());
        return {};
    }
    // Replaces the old contents and length together: [1, 2, 3] filled with two 7s becomes [7, 7],
    // and a count of 0 empties the array. Bool fills above the packed limit also end up here.
    array.values().assign(static_cast<std::size_t>(count), a.any(2));
    return {};
}

Value arrayInsert(const Args& args) {
    const ArgReader a(args, "core.arrayInsert", "(Array, Any, Int)");
    a.expectCount(3);
    auto& elements = a.array(0)->values();
    const std::int64_t index = a.integer(2);
    // An index equal to the size is allowed, unlike in validIndex: inserting at 3 into 3 elements
    // appends.
    if (index < 0 || static_cast<std::uint64_t>(index) > elements.size()) {
        a.domainError("index out of range");
    }
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(index), a.any(1));
    return {};
}

Value arrayRemoveAt(const Args& args) {
    const ArgReader a(args, "core.arrayRemoveAt", "(Array, Int)");
    a.expectCount(2);
    auto& elements = a.array(0)->values();
    const std::int64_t index = a.integer(1);
    if (!validIndex(index, elements.size())) {
        a.domainError("index out of range");
    }
    const auto it = elements.begin() + static_cast<std::ptrdiff_t>(index);
    // Taken out before the erase closes the gap: removing index 1 from [a, b, c] returns b and
    // leaves [a, c].
    Value removed = std::move(*it);
    elements.erase(it);
    return removed;
}

Value arrayRemoveFirst(const Args& args) {
    auto& elements = readSingleArray(args, "core.arrayRemoveFirst");
    // Unlike arrayFirst, an empty array is an error, raised before the element access below.
    if (elements.empty()) {
        throwDomainError("core.arrayRemoveFirst", "on empty Array");
    }
    Value removed = std::move(elements.front());
    elements.erase(elements.begin());
    return removed;
}

Value arrayRemoveLast(const Args& args) {
    auto& elements = readSingleArray(args, "core.arrayRemoveLast");
    if (elements.empty()) {
        throwDomainError("core.arrayRemoveLast", "on empty Array");
    }
    Value removed = std::move(elements.back());
    elements.pop_back();
    return removed;
}

Value arrayRemoveFirstN(const Args& args) {
    auto [elements, n] = readArrayAndCount(args, "core.arrayRemoveFirstN");
    // Tested before anything is erased, so a refused count leaves the array unchanged. A count
    // equal to the size empties it.
    if (static_cast<std::uint64_t>(n) > elements.size()) {
        throwDomainError("core.arrayRemoveFirstN", "count out of range");
    }
    elements.erase(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(n));
    return {};
}

Value arrayRemoveLastN(const Args& args) {
    auto [elements, n] = readArrayAndCount(args, "core.arrayRemoveLastN");
    if (static_cast<std::uint64_t>(n) > elements.size()) {
        throwDomainError("core.arrayRemoveLastN", "count out of range");
    }
    // The check above keeps this subtraction from wrapping, so the resize can only shrink: 5
    // elements with n = 2 keep the first 3.
    elements.resize(elements.size() - static_cast<std::size_t>(n));
    return {};
}

Value arrayPrefix(const Args& args) {
    auto [elements, n] = readArrayAndCount(args, "core.arrayPrefix");
    return sliceToArray(elements, 0, clampCount(n, elements.size()));
}

Value arraySuffix(const Args& args) {
    auto [elements, n] = readArrayAndCount(args, "core.arraySuffix");
    // With 5 elements, n = 2 copies positions 3 and 4. n = 9 is clamped to 5, so the start is 0
    // and the whole array is copied; unclamped, the subtraction would wrap.
    return sliceToArray(elements, elements.size() - clampCount(n, elements.size()), elements.size());
}

Value arrayDropFirst(const Args& args) {
    const auto& elements = readSingleArray(args, "core.arrayDropFirst");
    // Starting at 1 in an empty array would put the start past the end, so the empty case starts
    // at 0.
    return sliceToArray(elements, elements.empty() ? 0 : 1, elements.size());
}

Value arrayDropFirstN(const Args& args) {
    auto [elements, n] = readArrayAndCount(args, "core.arrayDropFirstN");
    // A count beyond the size makes start and end equal, which gives an empty array instead of an
    // error.
    return sliceToArray(elements, clampCount(n, elements.size()), elements.size());
}

Value arrayDropLast(const Args& args) {
    const auto& elements = readSingleArray(args, "core.arrayDropLast");
    // For an empty array, size() - 1 would wrap around to a huge end position.
    return sliceToArray(elements, 0, elements.empty() ? 0 : elements.size() - 1);
}

Value arrayDropLastN(const Args& args) {
    auto [elements, n] = readArrayAndCount(args, "core.arrayDropLastN");
    return sliceToArray(elements, 0, elements.size() - clampCount(n, elements.size()));
}

Value arrayAppendAll(const Args& args) {
    const ArgReader a(args, "core.arrayAppendAll", "(Array, Array)");
    a.expectCount(2);
    auto& target = a.array(0)->values();
    const auto& source = a.array(1)->values();
    // Compares the identity of the storage, not the contents: two distinct arrays with equal
    // elements take the other branch.
    if (&target == &source) {
        // Appending to itself: copy first so the elements present at the call
        // are appended exactly once, whatever the growth does to the storage.
        const Runtime::ArrayElements copy = source;
        target.insert(target.end(), copy.begin(), copy.end());
    } else {
        target.insert(target.end(), source.begin(), source.end());
    }
    return {};
}

Value arraySwapAt(const Args& args) {
    const ArgReader a(args, "core.arraySwapAt", "(Array, Int, Int)");
    a.expectCount(3);
    auto& elements = a.array(0)->values();
    const std::int64_t i = a.integer(1);
    const std::int64_t j = a.integer(2);
    // Both indexes are checked before the swap, even when they are equal, so a bad one leaves the
    // array untouched.
    if (!validIndex(i, elements.size()) || !validIndex(j, elements.size())) {
        a.domainError("index out of range");
    }
    if (i != j) {
        Runtime::swapValues(elements[static_cast<std::size_t>(i)], elements[static_cast<std::size_t>(j)]);
    }
    return {};
}

Value arrayReverse(const Args& args) {
    auto& elements = readSingleArray(args, "core.arrayReverse");
    std::reverse(elements.begin(), elements.end());
    return {};
}

Value arrayReversed(const Args& args) {
    const auto& elements = readSingleArray(args, "core.arrayReversed");
    // Copies from last to first into a new array; arrayReverse is the one that reorders in place.
    return makeArrayValue(Runtime::ArrayElements(elements.rbegin(), elements.rend()));
}

}  // namespace BrackwenScript::Script::Stdlib::Core

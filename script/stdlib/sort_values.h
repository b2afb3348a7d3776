#pragma once
// The standard sort order of array elements and the stable sort used by every
// sort of the standard library.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::Stdlib {

// Strict less-than over resolved values: numbers by value (Int and Float both
// as double), Bools false first, Strings byte-wise, enum cases by raw value.
// Throws std::runtime_error ("arr.sort ...") for a pair it cannot order.
bool sortValuesLess(const Runtime::Value& a, const Runtime::Value& b);

// Stable bottom-up merge sort. `less` may be inconsistent or throw: every
// index stays within its run, so nothing outside `values` is ever read. It
// moves elements between `values` and a buffer, so after a throw `values`
// holds moved-from husks; callers sort a copy and keep it only on success.
template <class Values, class Less>
void stableSortValues(Values& values, Less&& less) {
    const std::size_t n = values.size();
    if (n < 2) {
        return;
    }
    Values buffer(n);
    Values* src = &values;
    Values* dst = &buffer;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            // Take from the right run only when it is strictly less: equal
            // elements keep their order.
            while (i < mid && j < hi) {
                if (less((*src)[j], (*src)[i])) {
                    (*dst)[k++] = std::move((*src)[j++]);
                } else {
                    (*dst)[k++] = std::move((*src)[i++]);
                }
            }
            while (i < mid) {
                (*dst)[k++] = std::move((*src)[i++]);
            }
            while (j < hi) {
                (*dst)[k++] = std::move((*src)[j++]);
            }
        }
        std::swap(src, dst);
    }
    if (src != &values) {
        values.swap(buffer);
    }
}

// A stably sorted copy of `values`; `values` itself is never touched, so a
// failing comparison leaves the caller's elements exactly as they were.
template <class Values, class Less>
Values stableSortedCopy(const Values& values, Less&& less) {
    Values sorted = values;
    stableSortValues(sorted, std::forward<Less>(less));
    return sorted;
}

}  // namespace BrackwenScript::Script::Stdlib

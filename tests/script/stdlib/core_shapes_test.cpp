// Every core function names itself and all its parameters when called with
// the wrong number of arguments (what a direct call of the function object
// sees; through the registry the count is refused before the call).

#include <variant>

#include <gtest/gtest.h>

#include "script/stdlib/core_functions.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"

namespace {

using namespace VantaHollow::Testing;
namespace Core = BrackwenScript::Script::Stdlib::Core;
using BrackwenScript::Script::VM::VirtualMachine;

using Plain = Value (*)(const Args&);
using WithVm = Value (*)(VirtualMachine&, const Args&);

// Describes one function by its name, argument count and parameter list, from which the test
// derives both the calls and the expected message.
struct ShapeCase {
    // Written without the "core." prefix, which the test adds when it builds the expected message.
    std::string_view name;
    // Holds one of two signatures, since some casts and the functions ending in Where also need
    // the machine. The compiler picks the alternative from the function's own type, so a row needs
    // no extra marker.
    std::variant<Plain, WithVm> fn;
    // The correct number of script arguments. The machine isn't counted: asEnum has 2, although
    // its C++ function takes the machine as well.
    std::size_t arity;
    // Compared as exact text, including the parentheses and the single space after each comma. It
    // must name as many parameters as the arity says, or the row contradicts itself.
    std::string_view params;
};

// Short names for the lists that many rows repeat; rarer lists are spelled out in their rows.
constexpr std::string_view kAA = "(Array, Any)";
constexpr std::string_view kAI = "(Array, Int)";
constexpr std::string_view kAS = "(Array, String)";

// A new core function with a fixed number of arguments needs a row here, and the expected table
// size in the test must be raised with it.
const ShapeCase kCases[] = {
    {"arrayGet", Core::arrayGet, 2, kAI},
    {"arraySet", Core::arraySet, 3, "(Array, Int, Any)"},
    {"arrayCount", Core::arrayCount, 1, "(Array)"},
    {"arraySnapshot", Core::arraySnapshot, 1, "(Array)"},
    {"arrayPush", Core::arrayPush, 2, kAA},
    {"arrayPop", Core::arrayPop, 1, "(Array)"},
    {"arrayFirst", Core::arrayFirst, 1, "(Array)"},
    {"arrayLast", Core::arrayLast, 1, "(Array)"},
    {"arrayClear", Core::arrayClear, 1, "(Array)"},
    {"arrayFill", Core::arrayFill, 3, "(Array, Int, Any)"},
    {"arrayInsert", Core::arrayInsert, 3, "(Array, Any, Int)"},
    {"arrayRemoveAt", Core::arrayRemoveAt, 2, kAI},
    {"arrayRemoveFirst", Core::arrayRemoveFirst, 1, "(Array)"},
    {"arrayRemoveLast", Core::arrayRemoveLast, 1, "(Array)"},
    {"arrayRemoveFirstN", Core::arrayRemoveFirstN, 2, kAI},
    {"arrayRemoveLastN", Core::arrayRemoveLastN, 2, kAI},
    {"arrayPrefix", Core::arrayPrefix, 2, kAI},
    {"arraySuffix", Core::arraySuffix, 2, kAI},
    {"arrayDropFirst", Core::arrayDropFirst, 1, "(Array)"},
    {"arrayDropFirstN", Core::arrayDropFirstN, 2, kAI},
    {"arrayDropLast", Core::arrayDropLast, 1, "(Array)"},
    {"arrayDropLastN", Core::arrayDropLastN, 2, kAI},
    {"arrayAppendAll", Core::arrayAppendAll, 2, "(Array, Array)"},
    {"arraySwapAt", Core::arraySwapAt, 3, "(Array, Int, Int)"},
    {"arrayReverse", Core::arrayReverse, 1, "(Array)"},
    {"arrayReversed", Core::arrayReversed, 1, "(Array)"},
    {"dictGet", Core::dictGet, 2, "(Dict, Any)"},
    {"dictSet", Core::dictSet, 3, "(Dict, Any, Any)"},
    {"dictCount", Core::dictCount, 1, "(Dict)"},
    {"dictContains", Core::dictContains, 2, "(Dict, Any)"},
    {"dictRemove", Core::dictRemove, 2, "(Dict, Any)"},
    {"dictClear", Core::dictClear, 1, "(Dict)"},
    {"dictKeysSnapshot", Core::dictKeysSnapshot, 1, "(Dict)"},
    {"setNew", Core::setNew, 0, "()"},
    {"setCount", Core::setCount, 1, "(Set)"},
    {"setInsert", Core::setInsert, 2, "(Set, Any)"},
    {"setContains", Core::setContains, 2, "(Set, Any)"},
    {"setRemove", Core::setRemove, 2, "(Set, Any)"},
    {"setKeysSnapshot", Core::setKeysSnapshot, 1, "(Set)"},
    {"queueNew", Core::queueNew, 0, "()"},
    {"queueCount", Core::queueCount, 1, "(Queue)"},
    {"queueEnqueue", Core::queueEnqueue, 2, "(Queue, Any)"},
    {"queueDequeue", Core::queueDequeue, 1, "(Queue)"},
    {"queueSnapshot", Core::queueSnapshot, 1, "(Queue)"},
    {"indexGet", Core::indexGet, 2, "(Array|Dict, Any)"},
    {"indexSet", Core::indexSet, 3, "(Array|Dict, Any, Any)"},
    {"tryAsArray", Core::tryAsArray, 1, "(Any)"},
    {"asArray", Core::asArray, 1, "(Any)"},
    {"tryAsDict", Core::tryAsDict, 1, "(Any)"},
    {"asDict", Core::asDict, 1, "(Any)"},
    {"tryAsQueue", Core::tryAsQueue, 1, "(Any)"},
    {"asQueue", Core::asQueue, 1, "(Any)"},
    {"tryAsSet", Core::tryAsSet, 1, "(Any)"},
    {"asSet", Core::asSet, 1, "(Any)"},
    {"tryAsFixedArray", Core::tryAsFixedArray, 2, "(Any, Int)"},
    {"asFixedArray", Core::asFixedArray, 2, "(Any, Int)"},
    {"tryAsFixedDict", Core::tryAsFixedDict, 2, "(Any, Int)"},
    {"asFixedDict", Core::asFixedDict, 2, "(Any, Int)"},
    {"tryAsEnum", Core::tryAsEnum, 2, "(Any, String)"},
    {"asEnum", Core::asEnum, 2, "(Any, String)"},
    {"tryAsStruct", Core::tryAsStruct, 2, "(Any, String)"},
    {"asStruct", Core::asStruct, 2, "(Any, String)"},
    {"arrayContains", Core::arrayContains, 2, kAA},
    {"arrayFind", Core::arrayFind, 2, kAA},
    {"arrayFindIndex", Core::arrayFindIndex, 2, kAA},
    {"arrayFindLastIndex", Core::arrayFindLastIndex, 2, kAA},
    {"arrayStartsWith", Core::arrayStartsWith, 2, "(Array, Array)"},
    {"arrayEndsWith", Core::arrayEndsWith, 2, "(Array, Array)"},
    {"arrayMin", Core::arrayMin, 1, "(Array)"},
    {"arrayMax", Core::arrayMax, 1, "(Array)"},
    {"arraySortInPlace", Core::arraySortInPlace, 1, "(Array)"},
    {"arraySorted", Core::arraySorted, 1, "(Array)"},
    {"arrayFindIndexWhere", Core::arrayFindIndexWhere, 2, kAS},
    {"arrayFindWhere", Core::arrayFindWhere, 2, kAS},
    {"arrayAnySatisfyWhere", Core::arrayAnySatisfyWhere, 2, kAS},
    {"arrayAllSatisfyWhere", Core::arrayAllSatisfyWhere, 2, kAS},
    {"arrayFilterWhere", Core::arrayFilterWhere, 2, kAS},
    {"arraySortInPlaceWhere", Core::arraySortInPlaceWhere, 2, kAS},
    {"arraySortedWhere", Core::arraySortedWhere, 2, kAS},
};

// Calls each listed function once with too many and once with too few arguments, or with two
// surplus counts where fewer isn't possible. Only the count is wrong on purpose, and the message
// must still name the whole parameter list.
TEST(CoreShapesTest, WrongCountNamesEveryParameter) {
    // One machine serves all rows. Nothing is registered on it, because the functions are called
    // directly and should refuse the count before they need anything from it.
    VirtualMachine vm;
    // Guards against a row being lost or added by accident. It is an EXPECT, so the rows are still
    // checked when the number is off.
    EXPECT_EQ(std::size(kCases), 79u);  // all but newArray and newDict, which take any count
    for (const ShapeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // An arity of 2 is tried with 3 and 1 arguments, and an arity of 1 with 2 and 0. For an
        // arity of 0 the counts are 1 and 2, because 0 - 1 in an unsigned type would wrap to a
        // huge number and ask for that many arguments.
        for (const std::size_t count : {c.arity + 1, c.arity == 0 ? c.arity + 2 : c.arity - 1}) {
            // Makes count default values. They needn't suit the parameters, since the message is
            // the same for a wrong count and a wrong kind. With 0 arguments there is no first
            // element, so the functions have to check the count before they read any.
            const Args args(count);
            // Stays empty if the call goes through, which then fails the comparison below.
            const std::string message = errorOf([&] {
                // get_if gives a null pointer when the row holds the other signature, so this both
                // tests and fetches the function.
                if (const auto* plain = std::get_if<Plain>(&c.fn)) {
                    (*plain)(args);
                } else {
                    // With only two alternatives this must be the one held, so std::get can't
                    // throw here; a third signature would need its own branch.
                    std::get<WithVm>(c.fn)(vm, args);
                }
            });
            // For arrayGet this gives "core.arrayGet expected (Array, Int)", the same text that
            // the array tests expect for a Float index. A renamed function therefore needs its
            // message and its row changed together.
            EXPECT_EQ(message, "core." + std::string(c.name) + " expected " + std::string(c.params));
        }
    }
}

}  // namespace

// The `core` module's registration table: every function in its fixed
// registration order. The compile-time checks below tie it to the dense id
// table, so a misspelt or missing name fails the build, not a script.

#include <array>

#include "script/stdlib/core_functions.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/stdlib/stdlib_registration.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

// Rows hold the script name, the argument count and the function; plainFn takes those without a
// machine parameter, vmFn those with one. The count must agree with the function's own check:
// dictSet has 3 here and expectCount(3) in its body. newDict accepts any count here and tests for
// an even one itself. A row's position is not its dense id: tryAsStruct is the 18th row, yet
// core_casts.cpp asserts function id 80 for it. A new function needs its row, a larger array size,
// a declaration in core_functions.h and a dense id.
constexpr std::array<StdlibFunction, 81> kCoreTable = {
    plainFn("newArray", VM::kAnyArity, Core::newArray),
    plainFn("newDict", VM::kAnyArity, Core::newDict),
    plainFn("arrayGet", 2, Core::arrayGet),
    plainFn("arraySet", 3, Core::arraySet),
    plainFn("dictGet", 2, Core::dictGet),
    plainFn("dictSet", 3, Core::dictSet),
    plainFn("arrayCount", 1, Core::arrayCount),
    plainFn("dictCount", 1, Core::dictCount),
    plainFn("dictContains", 2, Core::dictContains),
    plainFn("dictRemove", 2, Core::dictRemove),
    plainFn("dictClear", 1, Core::dictClear),
    plainFn("indexGet", 2, Core::indexGet),
    plainFn("indexSet", 3, Core::indexSet),
    plainFn("tryAsArray", 1, Core::tryAsArray),
    plainFn("asArray", 1, Core::asArray),
    plainFn("tryAsDict", 1, Core::tryAsDict),
    plainFn("asDict", 1, Core::asDict),
    vmFn("tryAsStruct", 2, Core::tryAsStruct),
    vmFn("asStruct", 2, Core::asStruct),
    plainFn("tryAsEnum", 2, Core::tryAsEnum),
    vmFn("asEnum", 2, Core::asEnum),
    plainFn("tryAsFixedArray", 2, Core::tryAsFixedArray),
    plainFn("asFixedArray", 2, Core::asFixedArray),
    plainFn("tryAsFixedDict", 2, Core::tryAsFixedDict),
    plainFn("asFixedDict", 2, Core::asFixedDict),
    plainFn("arraySnapshot", 1, Core::arraySnapshot),
    plainFn("dictKeysSnapshot", 1, Core::dictKeysSnapshot),
    plainFn("queueNew", 0, Core::queueNew),
    plainFn("queueCount", 1, Core::queueCount),
    plainFn("queueEnqueue", 2, Core::queueEnqueue),
    plainFn("queueDequeue", 1, Core::queueDequeue),
    plainFn("queueSnapshot", 1, Core::queueSnapshot),
    plainFn("setNew", 0, Core::setNew),
    plainFn("setCount", 1, Core::setCount),
    plainFn("setInsert", 2, Core::setInsert),
    plainFn("setContains", 2, Core::setContains),
    plainFn("setRemove", 2, Core::setRemove),
    plainFn("setKeysSnapshot", 1, Core::setKeysSnapshot),
    plainFn("arrayPush", 2, Core::arrayPush),
    plainFn("arrayPop", 1, Core::arrayPop),
    plainFn("arrayFirst", 1, Core::arrayFirst),
    plainFn("arrayLast", 1, Core::arrayLast),
    plainFn("arrayClear", 1, Core::arrayClear),
    plainFn("arrayFill", 3, Core::arrayFill),
    plainFn("arrayInsert", 3, Core::arrayInsert),
    plainFn("arrayRemoveAt", 2, Core::arrayRemoveAt),
    plainFn("arrayRemoveFirst", 1, Core::arrayRemoveFirst),
    plainFn("arrayRemoveLast", 1, Core::arrayRemoveLast),
    plainFn("arrayRemoveFirstN", 2, Core::arrayRemoveFirstN),
    plainFn("arrayRemoveLastN", 2, Core::arrayRemoveLastN),
    plainFn("arrayPrefix", 2, Core::arrayPrefix),
    plainFn("arraySuffix", 2, Core::arraySuffix),
    plainFn("arrayDropFirst", 1, Core::arrayDropFirst),
    plainFn("arrayDropFirstN", 2, Core::arrayDropFirstN),
    plainFn("arrayDropLast", 1, Core::arrayDropLast),
    plainFn("arrayDropLastN", 2, Core::arrayDropLastN),
    plainFn("arrayAppendAll", 2, Core::arrayAppendAll),
    plainFn("arrayContains", 2, Core::arrayContains),
    plainFn("arrayStartsWith", 2, Core::arrayStartsWith),
    plainFn("arrayEndsWith", 2, Core::arrayEndsWith),
    plainFn("arrayFindIndex", 2, Core::arrayFindIndex),
    plainFn("arrayFindLastIndex", 2, Core::arrayFindLastIndex),
    plainFn("arrayFind", 2, Core::arrayFind),
    plainFn("arraySwapAt", 3, Core::arraySwapAt),
    plainFn("arrayReverse", 1, Core::arrayReverse),
    plainFn("arrayReversed", 1, Core::arrayReversed),
    plainFn("arrayMin", 1, Core::arrayMin),
    plainFn("arrayMax", 1, Core::arrayMax),
    vmFn("arrayFindIndexWhere", 2, Core::arrayFindIndexWhere),
    vmFn("arrayFindWhere", 2, Core::arrayFindWhere),
    vmFn("arrayAnySatisfyWhere", 2, Core::arrayAnySatisfyWhere),
    vmFn("arrayAllSatisfyWhere", 2, Core::arrayAllSatisfyWhere),
    vmFn("arrayFilterWhere", 2, Core::arrayFilterWhere),
    plainFn("arraySortInPlace", 1, Core::arraySortInPlace),
    vmFn("arraySortInPlaceWhere", 2, Core::arraySortInPlaceWhere),
    plainFn("arraySorted", 1, Core::arraySorted),
    vmFn("arraySortedWhere", 2, Core::arraySortedWhere),
    plainFn("tryAsQueue", 1, Core::tryAsQueue),
    plainFn("asQueue", 1, Core::asQueue),
    plainFn("tryAsSet", 1, Core::tryAsSet),
    plainFn("asSet", 1, Core::asSet),
};

// The ten are tryAsStruct, asStruct, asEnum and the seven functions ending in Where. Moving a
// function between plainFn and vmFn changes this number, so the switch has to be made knowingly,
// along with the signature.
static_assert(ModuleTableChecks::countVmAware(kCoreTable) == 10);
// The initializer alone would accept fewer rows than the array size, so the match with the id
// table is checked separately. The module name must be the one passed to registerStdlibModule
// below and used for the id lookups in core_casts.cpp.
static_assert(ModuleTableChecks::namesCoverDenseIds("core", kCoreTable));

}  // namespace

// Passes on the result of registerStdlibModule unchanged, so the caller is the one to act on it.
// asStruct and asEnum reach tryAsStruct and tryAsEnum through the machine by id, so they depend on
// this registration having been made on the same machine, even when called directly from C++.
bool registerStdlibVM_core(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "core", kCoreTable); }

}  // namespace BrackwenScript::Script::Stdlib

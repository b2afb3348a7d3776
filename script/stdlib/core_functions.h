/*
 * Declares the native functions behind the script-visible `core` names, all sharing one calling
 * shape: a list of Values in, one Value out. The registration table pairs each with a name and an
 * argument count, so a changed signature or count has to be carried over there. The machine
 * parameter is present where a function must look into the running program or call back through
 * the machine.
 */
#pragma once
// The functions of the `core` module, for its registration table and for
// tests that call them directly. Plain functions take the argument list only;
// the VM-aware ones also take the calling machine.

#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {
// A forward declaration is enough, since the machine is passed by reference only.
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib::Core {

using Runtime::Value;
using Args = std::vector<Value>;
using VM::VirtualMachine;

// Arrays: construction, access, in-place updates, removal and slicing.
Value newArray(const Args& args);
Value arrayGet(const Args& args);
Value arraySet(const Args& args);
Value arrayCount(const Args& args);
Value arraySnapshot(const Args& args);
Value arrayPush(const Args& args);
Value arrayPop(const Args& args);
Value arrayFirst(const Args& args);
Value arrayLast(const Args& args);
Value arrayClear(const Args& args);
Value arrayFill(const Args& args);
Value arrayInsert(const Args& args);
Value arrayRemoveAt(const Args& args);
Value arrayRemoveFirst(const Args& args);
Value arrayRemoveLast(const Args& args);
Value arrayRemoveFirstN(const Args& args);
Value arrayRemoveLastN(const Args& args);
Value arrayPrefix(const Args& args);
Value arraySuffix(const Args& args);
Value arrayDropFirst(const Args& args);
Value arrayDropFirstN(const Args& args);
Value arrayDropLast(const Args& args);
Value arrayDropLastN(const Args& args);
Value arrayAppendAll(const Args& args);
Value arraySwapAt(const Args& args);
Value arrayReverse(const Args& args);
Value arrayReversed(const Args& args);

// Dictionaries, sets, queues and generic indexing.
Value newDict(const Args& args);
Value dictGet(const Args& args);
Value dictSet(const Args& args);
Value dictCount(const Args& args);
Value dictContains(const Args& args);
Value dictRemove(const Args& args);
Value dictClear(const Args& args);
Value dictKeysSnapshot(const Args& args);
Value setNew(const Args& args);
Value setCount(const Args& args);
Value setInsert(const Args& args);
Value setContains(const Args& args);
Value setRemove(const Args& args);
Value setKeysSnapshot(const Args& args);
Value queueNew(const Args& args);
Value queueCount(const Args& args);
Value queueEnqueue(const Args& args);
Value queueDequeue(const Args& args);
Value queueSnapshot(const Args& args);
Value indexGet(const Args& args);
Value indexSet(const Args& args);

// Casts.
Value tryAsArray(const Args& args);
Value asArray(const Args& args);
Value tryAsDict(const Args& args);
Value asDict(const Args& args);
Value tryAsQueue(const Args& args);
Value asQueue(const Args& args);
Value tryAsSet(const Args& args);
Value asSet(const Args& args);
// The second argument is the exact size wanted; a negative size counts as 0 and so matches an
// empty array.
Value tryAsFixedArray(const Args& args);
Value asFixedArray(const Args& args);
Value tryAsFixedDict(const Args& args);
Value asFixedDict(const Args& args);
Value tryAsEnum(const Args& args);
// Takes the machine, unlike tryAsEnum, because it calls that function through its host id.
Value asEnum(VirtualMachine& vm, const Args& args);
// An exact type name matches without a program; matching a base needs the machine's current
// program.
Value tryAsStruct(VirtualMachine& vm, const Args& args);
Value asStruct(VirtualMachine& vm, const Args& args);

// Search by equality, standard order, and script predicates and orderings.
Value arrayContains(const Args& args);
Value arrayFind(const Args& args);
// Gives nil when nothing matches, not -1. For 7 in [7, 5, 7] this gives 0 and arrayFindLastIndex
// gives 2.
Value arrayFindIndex(const Args& args);
Value arrayFindLastIndex(const Args& args);
Value arrayStartsWith(const Args& args);
// An empty second array matches any array, as in arrayStartsWith.
Value arrayEndsWith(const Args& args);
Value arrayMin(const Args& args);
Value arrayMax(const Args& args);
Value arraySortInPlace(const Args& args);
Value arraySorted(const Args& args);
Value arrayFindIndexWhere(VirtualMachine& vm, const Args& args);
Value arrayFindWhere(VirtualMachine& vm, const Args& args);
// For an empty array this is false and arrayAllSatisfyWhere is true.
Value arrayAnySatisfyWhere(VirtualMachine& vm, const Args& args);
Value arrayAllSatisfyWhere(VirtualMachine& vm, const Args& args);
Value arrayFilterWhere(VirtualMachine& vm, const Args& args);
Value arraySortInPlaceWhere(VirtualMachine& vm, const Args& args);
Value arraySortedWhere(VirtualMachine& vm, const Args& args);

}  // namespace BrackwenScript::Script::Stdlib::Core

#pragma once
// The library's array, dictionary and set get/set/contains functions run by
// the plain run loop on its operand stack, without the host-call machinery
// (argument pool, function pointer, result value), at the call sites the
// loader marked (fused_code.h).
//
// Only the case in which the library function cannot fail runs here: the
// machine's slot holds the library's own function, the container is a live
// Array, Dict or Set held directly (no Ref) or borrowed from the slot that
// holds it (interp_value_ops.h), the key has an in-place view (Nil, Bool,
// Int, String) or the index is an Int inside the Array, and a stored value is
// no Ref. Everything else makes the host call, so results, error texts and
// offsets are the library's; the run loop gives a borrowed container back
// its share first.

#include <cstdint>

#include "script/vm/fused_code.h"
#include "script/vm/host_registry.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// Each call is named by the internal byte of its fused form, which the run
// loop hands over as it finds it.
enum class ContainerCall : std::uint8_t {
    ArrayGet = fusedByte(FusedForm::ArrayGet),
    ArraySet = fusedByte(FusedForm::ArraySet),
    DictGet = fusedByte(FusedForm::DictGet),
    DictSet = fusedByte(FusedForm::DictSet),
    DictContains = fusedByte(FusedForm::DictContains),
    SetContains = fusedByte(FusedForm::SetContains),
    IndexGet = fusedByte(FusedForm::IndexGet),
    IndexSet = fusedByte(FusedForm::IndexSet),
};

// For a get (ArrayGet, IndexGet, DictGet) whose two arguments are the values
// just below top: the element or entry value the call would return, where it
// stands (a static Nil for a key the dictionary lacks), when the call runs
// here; null otherwise. Nothing is touched.
[[nodiscard]] const Runtime::Value* findInPlace(const HostRegistry& registry, ContainerCall call,
                                                std::uint32_t moduleId, std::uint32_t fnId,
                                                const Runtime::Value* top) noexcept;

// The arguments of a get just below top dropped, a copy of found in the
// first one's slot: found may be what findInPlace returned or a part of it,
// and the copy is taken before the arguments go.
void finishGet(Runtime::Value* top, const Runtime::Value& found) noexcept;

// The arguments of call are the values just below top. When the call runs
// here, they are gone, the result stands where the first one stood (the
// stack is one value above it) and the answer is true; otherwise nothing was
// touched. An allocation failure while inserting is worded as the host call
// words it, at opcodeIp.
[[nodiscard]] bool runContainerCallInPlace(const HostRegistry& registry, ContainerCall call, std::uint32_t moduleId,
                                           std::uint32_t fnId, Runtime::Value* top, std::uint64_t opcodeIp);

}  // namespace BrackwenScript::Script::VM

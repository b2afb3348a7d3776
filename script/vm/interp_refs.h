#pragma once
// Keeping Refs within the lifetime of what they point at.
//
// A Ref is a plain pointer to a local slot or a global slot. Wherever a Ref
// could end up somewhere that outlives its target (a global, a struct field,
// an array element, a caller's stack, the host), it is replaced by a copy of
// the value it stands for. Refs that stay within their target's lifetime,
// such as inout parameters passed down to callees, are left alone.

#include <cstdint>
#include <vector>

#include "script/vm/interp_state.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM::InterpDetail {

// v with every Ref resolved: the value at the end of the chain (a null Ref
// stays as it is, a looping chain gives Nil). For values leaving an execution.
[[nodiscard]] Runtime::Value detachedValue(const Runtime::Value& v);

// The Ref v is about to be stored into a global, field or element: resolved
// unless it points at a global.
void detachForLongLivedStore(Runtime::Value& v, const std::vector<Runtime::Value>& globals);

// The Ref v is about to be stored into dest, a local slot or (through an
// inout Ref) any slot: resolved unless its target lives at least as long as
// dest does.
void detachForSlotStore(Runtime::Value& v, const Runtime::Value* dest, const LocalsStore& locals,
                        const std::vector<Runtime::Value>& globals);

// The Ref v is returned by a frame whose locals start at position base:
// resolved when it points at or above base, where the slots are about to go.
void detachFromReleasedLocals(Runtime::Value& v, std::uint64_t base, const LocalsStore& locals);

}  // namespace BrackwenScript::Script::VM::InterpDetail

/*
 * Replaces a Ref by a copy of its value when the place it is headed for may outlive its target.
 * The detach functions differ only in how they judge that: by the globals' address range, by
 * positions in the locals storage, or by both.
 */
#include "script/vm/interp_refs.h"

#include <functional>

#include "script/vm/interp_value_ops.h"

namespace BrackwenScript::Script::VM::InterpDetail {

using Runtime::Value;

namespace {

// std::less orders unrelated pointers too, which the built-in < does not promise.
bool isGlobalSlot(const Value* p, const std::vector<Value>& globals) {
    const std::less<const Value*> below;
    const Value* first = globals.data();
    return !globals.empty() && !below(p, first) && below(p, first + globals.size());
}

void resolveInPlace(Value& v) {
    Value resolved = detachedValue(v);
    v = std::move(resolved);
}

}  // namespace

Value detachedValue(const Value& v) {
    if (kindOf(v) != kRefKind) return v;
    const Value* end = Runtime::derefValue(&v);
    // A Ref with a target still standing at the end means the chain loops, and Nil is returned
    // instead.
    if (kindOf(*end) != kRefKind || refOf(*end) == nullptr) return *end;
    return Value();
}

void detachForLongLivedStore(Value& v, const std::vector<Value>& globals) {
    const Value* target = refOf(v);
    if (target == nullptr || isGlobalSlot(target, globals)) return;
    resolveInPlace(v);
}

void detachForSlotStore(Value& v, const Value* dest, const LocalsStore& locals, const std::vector<Value>& globals) {
    const Value* target = refOf(v);
    if (target == nullptr || isGlobalSlot(target, globals)) return;
    const std::optional<std::uint64_t> targetAt = locals.positionOf(target);
    const std::optional<std::uint64_t> destAt = locals.positionOf(dest);
    // Positions grow with call depth, so a lower position lives longer. A
    // target outside this execution belongs to an outer one, which outlives
    // every local of this execution but not a global.
    if (targetAt ? (destAt && *targetAt <= *destAt) : destAt.has_value()) return;
    resolveInPlace(v);
}

void detachFromReleasedLocals(Value& v, std::uint64_t base, const LocalsStore& locals) {
    const Value* target = refOf(v);
    if (target == nullptr) return;
    const std::optional<std::uint64_t> targetAt = locals.positionOf(target);
    // Must run while the slots are still in use, since the copy reads the target. With base 8, a
    // target at 8 is resolved and one at 7 kept.
    if (targetAt && *targetAt >= base) resolveInPlace(v);
}

}  // namespace BrackwenScript::Script::VM::InterpDetail

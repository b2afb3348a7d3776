#include "script/vm/string_calls.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "script/vm/host_call.h"
#include "script/vm/interp_operators.h"
#include "script/vm/interp_value_ops.h"
#include "script/vm/value_text.h"
#include "script/vm/vm_error.h"

namespace BrackwenScript::Script::VM {

using Runtime::Value;
using Runtime::ValueKind;

namespace {

// What the library accepts as a String argument: the text itself, no Ref.
bool textHeld(const Value& v) noexcept { return v.is(ValueKind::String) && !v.hasNullReference(); }

bool run(StringCall call, Value* top) {
    switch (call) {
        case StringCall::Len: {
            Value& arg = top[-1];
            if (!textHeld(arg)) return false;
            const auto size = static_cast<std::int64_t>(arg.asString().size());
            // The slot's own helpers rather than Value's assignment, which
            // the compiler may leave out of line here.
            InterpDetail::releaseSlot(arg);
            InterpDetail::setInt(arg, size);
            return true;
        }
        case StringCall::FromInt: {
            Value& arg = top[-1];
            if (!arg.is(ValueKind::Int)) return false;
            // arg holds an Int, so the text moves in without an assignment's
            // release of what it held.
            Value text = Value::fromIntText(InterpDetail::intOf(arg));
            InterpDetail::moveInto(arg, text);
            return true;
        }
        case StringCall::Concat: {
            Value& left = top[-2];
            Value& right = top[-1];
            if (!textHeld(left) || !textHeld(right)) return false;
            // A text only its own slot holds may take the other one: no value
            // anywhere else can see it change.
            if (!InterpDetail::appendStringInPlace(left, right, nullptr)) {
                InterpDetail::assignValue(left, Runtime::joinedString(left.asString(), right.asString()));
            }
            InterpDetail::releaseSlot(right);
            return true;
        }
    }
    return false;
}

}  // namespace

bool runStringCallInPlace(const HostRegistry& registry, StringCall call, std::uint32_t moduleId, std::uint32_t fnId,
                          Value* top, std::uint64_t opcodeIp) {
    if (!registry.runsLibraryFunction(moduleId, fnId, call == StringCall::Concat ? 2 : 1)) return false;
    try {
        return run(call, top);
    } catch (const std::exception& e) {
        throw VMError{ByIdWording{moduleId, fnId}.stdException(e.what()), opcodeIp, {}};
    }
}

}  // namespace BrackwenScript::Script::VM

/*
 * Wraps a host function's value or an error message and its ip in an exception struct, moving the
 * payload in.
 */
#include "script/vm/vm_error.h"

#include <utility>

namespace BrackwenScript::Script::VM {

namespace VMInternal {

void throwHostSignal(VirtualMachine& /*vm*/, Runtime::Value value) { throw HostThrowSignal{std::move(value)}; }

}  // namespace VMInternal

[[gnu::cold, gnu::noinline]] void throwVMError(std::string message, std::uint64_t ip) {
    throw VMError{std::move(message), ip, {}};
}

}  // namespace BrackwenScript::Script::VM

#pragma once
// The `hash` module (MD5 digests as lowercase hexadecimal text) and the
// `base64` module (the standard RFC 4648 alphabet with padding, no line
// breaks). Arguments are followed through references; texts are raw bytes.

#include <string>
#include <string_view>
#include <vector>

#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {
class VirtualMachine;
}

namespace BrackwenScript::Script::Stdlib {

bool registerStdlibVM_hash(VM::VirtualMachine& vm);
bool registerStdlibVM_base64(VM::VirtualMachine& vm);

namespace Hash {

using Runtime::Value;
using Args = std::vector<Value>;

Value md5(const Args& args);
Value base64Encode(const Args& args);
Value base64Decode(const Args& args);

// 32 lowercase hexadecimal digits of the RFC 1321 digest of the bytes.
std::string md5Hex(std::string_view bytes);

}  // namespace Hash

}  // namespace BrackwenScript::Script::Stdlib

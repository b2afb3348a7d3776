#pragma once
// The code generator: one analysed function into the request's asmjit
// compiler (see jit_function_compiler.h for what it receives and reports).

namespace BrackwenScript::Script::VM {

struct JitTranslation;

// False, or an exception, when the function is not compilable.
bool translateFunction(JitTranslation& translation);

}  // namespace BrackwenScript::Script::VM

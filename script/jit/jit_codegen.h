#pragma once
// The function compiler: the analysis of one requested function, then its
// code into the request's asmjit compiler (see jit_request.h for what it
// receives and answers).

namespace BrackwenScript::Script::VM {

struct JitRequest;

// False, or an exception, when the function is not compilable.
bool translateFunction(JitRequest& request);

}  // namespace BrackwenScript::Script::VM

#pragma once
// The seam between the backend and the code generator: what one function's
// translation receives and reports. Includes asmjit; only the backend and
// the code generator need it.

#include <cstdint>

#include <asmjit/x86.h>

#include "script/jit/jit_block_analysis.h"
#include "script/vm/bytecode_program.h"
#include "script/vm/jit_interface.h"
#include "script/vm/value.h"

namespace BrackwenScript::Script::VM {

// The request itself is the analysis's: the table is read for the flags of
// callees, which are compiled before their callers; globals, host functions
// and summaries are the machine's as they stand at the request.
struct JitTranslation : JitRequest {
    asmjit::x86::Compiler& compiler;

    // Reported by the translator for the function's entry.
    bool usesFrame = false;          // reads or writes Value slots of a frame
    std::uint8_t stringArgMask = 0;  // parameters (below 8) read as Strings
    std::uint8_t boolArgMask = 0;    // parameters (below 8) that take a Bool
    std::uint16_t stringTemps = 0;   // frame slots beyond the locals for String results
    JitGlobalSummary globalSummary{};
};

// The native signature every translated function is emitted with: int64
// (table, frame, eight int64 words), in the host calling convention.
inline asmjit::FuncSignatureT<std::int64_t, void*, void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                              std::int64_t, std::int64_t, std::int64_t, std::int64_t>
jitNativeSignature() {
    return asmjit::FuncSignatureT<std::int64_t, void*, void*, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                  std::int64_t, std::int64_t, std::int64_t, std::int64_t>(asmjit::CallConvId::kHost);
}

}  // namespace BrackwenScript::Script::VM

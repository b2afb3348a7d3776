// Bytecode files: the loader, then main() (or the first function, with Nil
// arguments) run by the interpreter with the standard library's modules that
// touch nothing outside the process, stopped through the pause hook after an
// instruction budget or a time budget, whichever comes first; the time is
// also checked at every call and return.

#include <chrono>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "script/stdlib/arr_module.h"
#include "script/stdlib/dict_module.h"
#include "script/stdlib/hash_module.h"
#include "script/stdlib/json_module.h"
#include "script/stdlib/list_module.h"
#include "script/stdlib/math_module.h"
#include "script/stdlib/reflect_module.h"
#include "script/stdlib/stdlib_registration.h"
#include "script/stdlib/str_module.h"
#include "script/vm/bytecode_loader.h"
#include "script/vm/virtual_machine.h"

#if defined(__SANITIZE_ADDRESS__)
#define VH_FUZZ_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_FUZZ_LSAN 1
#endif
#endif
#ifdef VH_FUZZ_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace VM = BrackwenScript::Script::VM;
namespace Stdlib = BrackwenScript::Script::Stdlib;
using BrackwenScript::Script::BytecodeProgram;
using BrackwenScript::Script::Runtime::Value;

constexpr std::uint64_t kInstructionBudget = 200000;
constexpr auto kTimeBudget = std::chrono::milliseconds(200);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BytecodeProgram program;
    if (BrackwenScript::Script::loadBytecodeProgram(std::span(data, size), program)) return 0;
    if (program.functions.empty()) return 0;

    VM::VirtualMachine vm;
    for (auto* registrar : {Stdlib::registerStdlibVM_core, Stdlib::registerStdlibVM_math, Stdlib::registerStdlibVM_str,
                            Stdlib::registerStdlibVM_arr, Stdlib::registerStdlibVM_list, Stdlib::registerStdlibVM_dict,
                            Stdlib::registerStdlibVM_hash, Stdlib::registerStdlibVM_base64,
                            Stdlib::registerStdlibVM_json, Stdlib::registerStdlibVM_reflect})
        registrar(vm);
    std::uint64_t executed = 0;
    std::uint64_t frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
    vm.pauseHook = [&](const VM::PauseInfo& at) {
        ++executed;
        if (executed >= kInstructionBudget) return true;
        // The clock every 1,024 instructions, and at every call and return:
        // one call can cost more than thousands of plain instructions (a
        // frame of tens of thousands of locals to set up).
        const bool frameChanged = at.frameCount != frames;
        frames = at.frameCount;
        return ((executed & 1023) == 0 || frameChanged) && std::chrono::steady_clock::now() > deadline;
    };
    const std::size_t entry = program.findFunction("main").value_or(0);
    const std::vector<Value> args(program.functions[entry].arity);
    // Script values are reference counted, so a program can tie a struct,
    // array or dictionary into a cycle that is never freed; that is the
    // language's memory model, not a defect of the machine, so what the
    // program allocates is not reported as a leak.
#ifdef VH_FUZZ_LSAN
    __lsan_disable();
#endif
    try {
        vm.execute(program, entry, args, true);
    } catch (const VM::VMError&) {
    } catch (const VM::UncaughtThrow&) {
    } catch (const VM::VMPaused&) {
    } catch (const std::exception&) {
    }
#ifdef VH_FUZZ_LSAN
    __lsan_enable();
#endif
    return 0;
}

// One side of bench/compare-lua-dict.sh: a script fills a dictionary with n
// entries and reads every entry back `rounds` times, as a whole process;
// bench/lua/dict.lua does the same in Lua 5.4. Int keys are spread (i * 7919)
// so that neither side can use a dense array; String keys ("k" then the
// number) are made once, before the timed work, on both sides. Prints the
// value under the last key plus the sum of every value read, which the other
// side must match.
// Usage: vh_dict_bench int|string <n> <rounds>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/heap_objects.h"
#include "script/vm/host_function_ids.h"
#include "script/vm/virtual_machine.h"
#include "tools/bytecode_assembler.h"

namespace {

using BrackwenScript::Script::Runtime::Value;
using BrackwenScript::Script::VM::findHostFunctionId;
using VantaHollow::Testing::FunctionBuilder;
using VantaHollow::Testing::ProgramBuilder;

constexpr std::int64_t kSpread = 7919;

// The dense-id calls a compiler emits for the core library.
FunctionBuilder& core(FunctionBuilder& f, std::string_view name, std::uint32_t argCount) {
    const auto id = findHostFunctionId("core", name);
    return f.callHostId(id->moduleId, id->fnId, argCount);
}

// Leaves the key of entry i (local `i`) on the stack.
using PushKey = void (*)(FunctionBuilder&, std::uint32_t i);

void intKey(FunctionBuilder& f, std::uint32_t i) { f.loadLocal(i).pushInt(kSpread).mulInt(); }
// Local 6 holds the array of String keys.
void stringKey(FunctionBuilder& f, std::uint32_t i) { f.loadLocal(6).loadLocal(i).arrLoad(); }

// bench(n, rounds): locals n, rounds, dict, i, sum, round, keys.
void addBench(ProgramBuilder& b, bool stringKeys) {
    const PushKey key = stringKeys ? stringKey : intKey;
    FunctionBuilder& f = b.function("bench", 2, 7);
    if (stringKeys) {
        core(f, "newArray", 0).storeLocal(6).pushInt(0).storeLocal(3);
        f.label("keys").loadLocal(3).loadLocal(0).ltInt().jumpIfFalse("keysDone");
        f.loadLocal(6).pushString("k").loadLocal(3).toString().add();
        core(f, "arrayPush", 2).pop();
        f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("keys").label("keysDone");
    }
    core(f, "newDict", 0).storeLocal(2).pushInt(0).storeLocal(3);
    f.label("insert").loadLocal(3).loadLocal(0).ltInt().jumpIfFalse("inserted");
    f.loadLocal(2);
    key(f, 3);
    f.loadLocal(3);
    core(f, "dictSet", 3).pop();
    f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("insert").label("inserted");
    // sum = d[key(n - 1)]
    f.loadLocal(0).pushInt(1).subInt().storeLocal(3).loadLocal(2);
    key(f, 3);
    core(f, "dictGet", 2).storeLocal(4);
    f.pushInt(0).storeLocal(5);
    f.label("round").loadLocal(5).loadLocal(1).ltInt().jumpIfFalse("done");
    f.pushInt(0).storeLocal(3);
    f.label("lookup").loadLocal(3).loadLocal(0).ltInt().jumpIfFalse("roundDone");
    f.loadLocal(4).loadLocal(2);
    key(f, 3);
    core(f, "dictGet", 2).add().storeLocal(4);
    f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("lookup");
    f.label("roundDone").loadLocal(5).pushInt(1).addInt().storeLocal(5).jump("round");
    f.label("done").loadLocal(4).ret();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string_view(argv[1]) != "int" && std::string_view(argv[1]) != "string")) {
        std::fprintf(stderr, "usage: vh_dict_bench int|string <n> <rounds>\n");
        return 2;
    }
    const std::int64_t n = std::atoll(argv[2]);
    const std::int64_t rounds = std::atoll(argv[3]);
    if (n < 1 || rounds < 0) {
        std::fprintf(stderr, "n must be at least 1 and rounds at least 0\n");
        return 2;
    }
    BrackwenScript::Script::VM::VirtualMachine vm;
    if (!BrackwenScript::Script::Stdlib::registerStdlibVM_core(vm)) {
        return 1;
    }
    ProgramBuilder b;
    addBench(b, std::string_view(argv[1]) == "string");
    const auto program = b.load();
    const Value sum = vm.callFunction(program, "bench", {Value::fromInt(n), Value::fromInt(rounds)});
    std::printf("%lld\n", static_cast<long long>(sum.asInt()));
    return 0;
}

// One side of bench/compare-lua-dict.sh: a script fills a dictionary with n
// entries and reads every entry back `rounds` times, as a whole process;
// bench/lua/dict.lua does the same in Lua 5.4. Four kinds of key, each the
// same on both sides; all but the first are made once, before the timed work:
//   int          i * 7919, computed where it is used: evenly spaced, so that
//                neither side can use a dense array
//   int-random   the top 62 bits of successive states of a 64-bit linear
//                congruential generator: spread at random over 62 bits
//   string       "k" then the number (up to 7 bytes)
//   string-long  one of 21 prefixes of 12 to 32 bytes, then 10000000 + i:
//                20 to 40 bytes, longer than a text kept inline
// Prints the value under the last key plus the sum of every value read, and
// the last key, which the other side must match.
// Usage: vh_dict_bench int|int-random|string|string-long <n> <rounds>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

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
// The generator of random keys: state = state * kMultiplier + kIncrement
// (mod 2^64), the key the state's top 62 bits. Lua's integers wrap alike.
constexpr std::int64_t kMultiplier = 6364136223846793005;
constexpr std::int64_t kIncrement = 1442695040888963407;
constexpr std::int64_t kLow62 = (std::int64_t{1} << 62) - 1;
constexpr int kPrefixes = 21;

enum class Keys { Int, IntRandom, String, StringLong };

// The text before the number of a long key: 12 to 32 bytes.
std::string Prefix(int k) { return "level.entity" + std::string("abcdefghijklmnopqrst").substr(0, k); }

// The dense-id calls a compiler emits for the core library.
FunctionBuilder& core(FunctionBuilder& f, std::string_view name, std::uint32_t argCount) {
    const auto id = findHostFunctionId("core", name);
    return f.callHostId(id->moduleId, id->fnId, argCount);
}

// Leaves the key of entry i (local `i`) on the stack: computed for spread
// Int keys, else read from the array of keys made before the timed work
// (local 6).
void pushKey(FunctionBuilder& f, Keys keys, std::uint32_t i) {
    if (keys == Keys::Int) {
        f.loadLocal(i).pushInt(kSpread).mulInt();
    } else {
        f.loadLocal(6).loadLocal(i).arrLoad();
    }
}

// Fills local 6 with the n keys (local 3 counts; local 7 holds the generator's
// state or the array of prefixes).
void makeKeys(FunctionBuilder& f, Keys keys) {
    if (keys == Keys::StringLong) {
        for (int k = 0; k < kPrefixes; ++k) f.pushString(Prefix(k));
        core(f, "newArray", kPrefixes).storeLocal(7);
    } else {
        f.pushInt(1).storeLocal(7);
    }
    core(f, "newArray", 0).storeLocal(6).pushInt(0).storeLocal(3);
    f.label("keys").loadLocal(3).loadLocal(0).ltInt().jumpIfFalse("keysDone");
    f.loadLocal(6);
    switch (keys) {
        case Keys::IntRandom:
            f.loadLocal(7).pushInt(kMultiplier).mulInt().pushInt(kIncrement).addInt().storeLocal(7);
            f.loadLocal(7).pushInt(2).shr().pushInt(kLow62).bitAnd();
            break;
        case Keys::String:
            f.pushString("k").loadLocal(3).toString().add();
            break;
        case Keys::StringLong:
            f.loadLocal(7).loadLocal(3).pushInt(kPrefixes).mod().arrLoad();
            f.loadLocal(3).pushInt(10000000).addInt().toString().add();
            break;
        case Keys::Int:
            break;
    }
    core(f, "arrayPush", 2).pop();
    f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("keys").label("keysDone");
}

// bench(n, rounds) = [sum, last key]: locals n, rounds, dict, i, sum, round,
// keys, generator.
void addBench(ProgramBuilder& b, Keys keys) {
    const auto key = [keys](FunctionBuilder& f, std::uint32_t i) { pushKey(f, keys, i); };
    FunctionBuilder& f = b.function("bench", 2, 8);
    if (keys != Keys::Int) makeKeys(f, keys);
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
    f.label("done").loadLocal(0).pushInt(1).subInt().storeLocal(3).loadLocal(4);
    key(f, 3);
    core(f, "newArray", 2).ret();
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::pair<std::string_view, Keys> kKinds[] = {{"int", Keys::Int},
                                                            {"int-random", Keys::IntRandom},
                                                            {"string", Keys::String},
                                                            {"string-long", Keys::StringLong}};
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const auto& k) { return argc == 4 && k.first == argv[1]; });
    if (kind == std::end(kKinds)) {
        std::fprintf(stderr, "usage: vh_dict_bench int|int-random|string|string-long <n> <rounds>\n");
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
    addBench(b, kind->second);
    const auto program = b.load();
    Value result;
    try {
        result = vm.callFunction(program, "bench", {Value::fromInt(n), Value::fromInt(rounds)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vh_dict_bench: %s\n", e.what());
        return 1;
    }
    const auto& pair = result.asArray()->values();
    const Value& last = pair.at(1);
    const std::string lastKey =
        last.is(BrackwenScript::Script::Runtime::ValueKind::Int) ? std::to_string(last.asInt()) : last.asString();
    std::printf("%lld %s\n", static_cast<long long>(pair.at(0).asInt()), lastKey.c_str());
    return 0;
}

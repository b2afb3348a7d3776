// Compiled code that runs out of memory fails as the interpreter does: each
// shape below grows one thing in a loop (a text, a chain of records, an
// array, a dictionary, a set) under an address-space limit just above what
// the process uses, with the JIT off and on. Both must end the entry call
// with the same exception, and the next call on the same machine must
// answer as the first did.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include <sys/resource.h>

#include "script/stdlib/str_module.h"
#include "tests/script/jit/jit_test_support.h"

namespace VantaHollow::Testing::JitOutOfMemoryTests {
namespace {

// Room past what the process maps when the limit is set: enough for the
// machine's own allocations along the way, small enough that a shape fills
// it within a fraction of a second.
constexpr rlim_t kRoom = rlim_t{128} << 20;

// The process's mapped bytes (the first figure of /proc/self/statm, in pages).
rlim_t mappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;
    const int read = std::fscanf(statm, "%lu", &pages);
    std::fclose(statm);
    return read == 1 ? static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The soft address-space limit set to kRoom past what the process maps, the
// limit before given back when it ends.
class AddressSpaceLimit {
public:
    AddressSpaceLimit() {
        getrlimit(RLIMIT_AS, &before_);
        rlimit limited = before_;
        limited.rlim_cur = mappedBytes() + kRoom;
        if (before_.rlim_max != RLIM_INFINITY && limited.rlim_cur > before_.rlim_max)
            limited.rlim_cur = before_.rlim_max;
        set_ = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &before_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool set() const { return set_; }

private:
    rlimit before_{};
    bool set_ = false;
};

// Bytes the C library's allocator has handed out and not had back.
std::int64_t bytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// What a call ended with: its answer, or the kind of exception that left it
// (a VMError with its text, as library calls word a failure).
std::string callOutcome(VirtualMachine& vm, const BytecodeProgram& program, std::int64_t n) {
    try {
        return outcomeText(vm.callFunctionRaw(program, "f", {Value::fromInt(n)}));
    } catch (const VMError& e) {
        return "VMError " + e.message;
    } catch (const UncaughtThrow&) {
        return "uncaught throw";
    } catch (const std::bad_alloc&) {
        return "std::bad_alloc";
    } catch (const std::length_error&) {
        return "std::length_error";
    } catch (const std::exception& e) {
        return std::string("other exception ") + typeid(e).name();
    }
}

void registerModules(VirtualMachine& vm) {
    registerCoreAndDebug(vm);
    BrackwenScript::Script::Stdlib::registerStdlibVM_str(vm);
}

// for (i = 0; i < n; ++i) { body; round = i }, n the parameter (local 0), i
// local 1: the global `round` tells how far a failed call got.
void upToN(FunctionBuilder& fn, const std::function<void()>& body) {
    fn.pushInt(0).storeLocal(1).label("loop").loadLocal(1).loadLocal(0).ltInt().jumpIfFalse("done");
    body();
    fn.loadLocal(1).storeGlobal("round");
    fn.loadLocal(1).pushInt(1).addInt().storeLocal(1).jump("loop").label("done");
}

struct Shape {
    std::string_view name;
    std::function<void(FunctionBuilder&)> body;  // f(n), locals 0 n, 1 i, 2 and up its own
};

const Shape kShapes[] = {
    {"a text doubled by +",
     [](FunctionBuilder& f) {
         f.pushString("0123456789abcdef").storeLocal(2);
         upToN(f, [&] { f.loadLocal(2).loadLocal(2).add().storeLocal(2); });
         libraryRow(f.loadLocal(2), "str", "len", 1).ret();
     }},
    {"a text joined with an Int",
     [](FunctionBuilder& f) {
         f.pushString("").storeLocal(2);
         upToN(f, [&] { f.loadLocal(2).loadLocal(1).toString().add().storeLocal(2); });
         libraryRow(f.loadLocal(2), "str", "len", 1).ret();
     }},
    {"a chain of records, three fields set on each, one a text",
     [](FunctionBuilder& f) {
         f.pushNil().storeLocal(2);
         upToN(f, [&] {
             f.newStruct("Node").loadLocal(1).setField("value").loadLocal(2).setField("next");
             f.pushString("node ").loadLocal(1).toString().add().setField("label").storeLocal(2);
         });
         f.loadLocal(2).getField("value").ret();
     }},
    {"Int pushes onto an array",
     [](FunctionBuilder& f) {
         libraryRow(f, "core", "newArray", 0).storeLocal(2);
         upToN(f, [&] { libraryRow(f.loadLocal(2).loadLocal(1), "core", "arrayPush", 2).pop(); });
         libraryRow(f.loadLocal(2), "core", "arrayCount", 1).ret();
     }},
    {"Int keys put in a dictionary",
     [](FunctionBuilder& f) {
         libraryRow(f, "core", "newDict", 0).storeLocal(2);
         upToN(f, [&] { libraryRow(f.loadLocal(2).loadLocal(1).loadLocal(1), "core", "dictSet", 3).pop(); });
         libraryRow(f.loadLocal(2), "core", "dictCount", 1).ret();
     }},
    {"text keys put in a dictionary",
     [](FunctionBuilder& f) {
         libraryRow(f, "core", "newDict", 0).storeLocal(2);
         upToN(f, [&] {
             libraryRow(f.loadLocal(2).pushString("k").loadLocal(1).toString().add().loadLocal(1), "core", "dictSet", 3)
                 .pop();
         });
         libraryRow(f.loadLocal(2), "core", "dictCount", 1).ret();
     }},
    {"Int keys put in a set",
     [](FunctionBuilder& f) {
         libraryRow(f, "core", "setNew", 0).storeLocal(2);
         upToN(f, [&] { libraryRow(f.loadLocal(2).loadLocal(1), "core", "setInsert", 2).pop(); });
         libraryRow(f.loadLocal(2), "core", "setCount", 1).ret();
     }},
};

// More rounds than any shape fills kRoom in.
constexpr std::int64_t kHuge = std::int64_t{1} << 26;
constexpr std::int64_t kKeptAtMost = std::int64_t{1} << 20;

struct MachineRun {
    std::string first;            // f(small)
    std::string limited;          // f(kHuge) under the limit
    std::int64_t lastRound = -1;  // of f(kHuge)
    std::int64_t kept = 0;        // bytes in use after f(kHuge) past those before
    std::string second;           // f(small) again
    bool limitSet = false;
    bool compiled = false;
};

MachineRun runShape(const BytecodeProgram& program, bool jit) {
    constexpr std::int64_t kSmall = 5;
    VirtualMachine vm;
    registerModules(vm);
    std::uint64_t nativeCalls = 0;
    if (jit) vm.enableJit(std::make_unique<CountingJitBackend>(nativeCalls));
    MachineRun run;
    // The first call compiles f, so that no compile runs under the limit.
    run.first = callOutcome(vm, program, kSmall);
    const std::int64_t before = bytesInUse();
    {
        const AddressSpaceLimit limit;
        run.limitSet = limit.set();
        run.limited = callOutcome(vm, program, kHuge);
    }
    run.kept = bytesInUse() - before;
    const auto round = std::find(program.globalNames.begin(), program.globalNames.end(), "round");
    const Value& last = vm.globals[static_cast<std::size_t>(round - program.globalNames.begin())];
    if (last.kind() == BrackwenScript::Script::Runtime::ValueKind::Int) run.lastRound = last.asInt();
    run.second = callOutcome(vm, program, kSmall);
    if (jit) {
        const auto* table = vm.jit->dispatchTable();
        run.compiled = table != nullptr && table->count > 0 && table->entries[0].code != nullptr && nativeCalls == 3;
    }
    return run;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(JitOutOfMemory, EndsTheCallAsTheInterpreterDoesAndTheMachineGoesOn) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer reserves more address space than any limit the test could set";
    }
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        ProgramBuilder b;
        shape.body(b.function("f", 1, 4));
        const BytecodeProgram program = b.load();
        const MachineRun interpreted = runShape(program, false);
        const MachineRun compiled = runShape(program, true);
        ASSERT_TRUE(interpreted.limitSet && compiled.limitSet);
        EXPECT_TRUE(compiled.compiled);
        // Memory ran out: the interpreter's call ended with an exception
        // (a library call's worded as the registry words it), before its
        // last round.
        EXPECT_TRUE(interpreted.limited.starts_with("std::") || interpreted.limited.starts_with("VMError"))
            << interpreted.limited;
        EXPECT_LT(interpreted.lastRound, kHuge - 1);
        // Compiled code ends its call alike, at the round that failed: no
        // round past it runs.
        EXPECT_EQ(compiled.limited, interpreted.limited);
        EXPECT_LT(compiled.lastRound, kHuge - 1);
        // Every value the call held is let go: what stays in use (caches, a
        // pool's spare blocks) is small next to what the call filled.
        EXPECT_LT(interpreted.kept, kKeptAtMost);
        EXPECT_LT(compiled.kept, kKeptAtMost);
        // And the machine goes on.
        EXPECT_EQ(compiled.first, interpreted.first);
        EXPECT_EQ(interpreted.second, interpreted.first);
        EXPECT_EQ(compiled.second, compiled.first);
    }
}

}  // namespace
}  // namespace VantaHollow::Testing::JitOutOfMemoryTests

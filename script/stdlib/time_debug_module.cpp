// Sections: the clock and blocking sleeps; the `time` functions; `debug`;
// registration tables.

#include "script/stdlib/time_debug_module.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <thread>

#include "script/stdlib/stdlib_conventions.h"
#include "script/stdlib/stdlib_module_table.h"
#include "script/stdlib/task_module.h"
#include "script/vm/value_text.h"
#include "script/vm/virtual_machine.h"

namespace BrackwenScript::Script::Stdlib {

namespace {

using Args = std::vector<Value>;
using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::nanoseconds;

constexpr std::int64_t kNanosPerMilli = 1'000'000;
constexpr std::int64_t kMaxNanos = std::numeric_limits<std::int64_t>::max();

// ---- The clock and blocking sleeps ----

std::int64_t clockNanos() { return std::chrono::duration_cast<Nanoseconds>(Clock::now().time_since_epoch()).count(); }

std::int64_t clockMillis() { return clockNanos() / kNanosPerMilli; }

// Blocks until the clock has advanced by at least ms milliseconds. The
// deadline is held at the largest representable clock value rather than
// wrapping, and the thread sleeps again after any early wake.
void blockFor(std::int64_t ms) {
    if (ms <= 0) {
        return;
    }
    const std::int64_t start = clockNanos();
    const std::int64_t deadline = ms > (kMaxNanos - start) / kNanosPerMilli ? kMaxNanos : start + ms * kNanosPerMilli;
    for (std::int64_t now = start; now < deadline; now = clockNanos()) {
        std::this_thread::sleep_for(Nanoseconds(deadline - now));
    }
}

// Int arguments of `time` are Int values themselves: a Ref is not followed.
std::int64_t intArg(const ArgReader& in, const Args& args, std::size_t i) {
    if (!args[i].is(ValueKind::Int)) {
        in.shapeError();
    }
    return args[i].asInt();
}

// ---- The `time` functions ----

Value timeNowMs(const Args& args) {
    ArgReader in(args, "time.nowMs", "()");
    in.expectCount(0);
    return Value::fromInt(clockMillis());
}

Value timeSleep(const Args& args) {
    ArgReader in(args, "time.sleep", "(Int)");
    in.expectCount(1);
    const std::int64_t ms = intArg(in, args, 0);
    if (ms < 0) {
        in.domainError("expected non-negative milliseconds");
    }
    blockFor(ms);
    return Value();
}

Value timeSleepUntil(const Args& args) {
    ArgReader in(args, "time.sleepUntil", "(Int)");
    in.expectCount(1);
    const std::int64_t until = intArg(in, args, 0);
    const std::int64_t now = clockMillis();
    if (now < until) {
        // The clock is never negative, so the difference cannot overflow.
        blockFor(until - now);
    }
    return Value();
}

Value timeSleepUntilTaskComplete(VM::VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "time.sleepUntilTaskComplete", "(Int)");
    in.expectCount(1);
    Task::waitForTaskCompletion(vm, intArg(in, args, 0), 0);
    return Value();
}

Value timeSleepUntilTaskCompletePoll(VM::VirtualMachine& vm, const Args& args) {
    ArgReader in(args, "time.sleepUntilTaskCompletePoll", "(Int, Int)");
    in.expectCount(2);
    const std::int64_t id = intArg(in, args, 0);
    const std::int64_t pollMs = intArg(in, args, 1);
    Task::waitForTaskCompletion(vm, id, pollMs);
    return Value();
}

// ---- `debug` ----

Value debugPrint(const Args& args) {
    ArgReader in(args, "debug.print", "(Any)");
    in.expectCount(1);
    // Converted first, so a value that fails to convert writes nothing.
    const std::string text = Runtime::valueToString(args[0]);
    writePrintedLine(text);
    return Value();
}

}  // namespace

// The C library's stdout, which std::cout writes to at once while the two
// are synchronised (nothing here turns that off): the same bytes in the same
// order, without the stream library's set-up, which a program that includes
// <iostream> anywhere runs at every start.
void writePrintedLine(std::string_view text) noexcept {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

namespace {

// ---- Registration tables ----

constexpr std::array<StdlibFunction, 5> kTimeTable = {
    plainFn("nowMs", 0, timeNowMs),
    plainFn("sleep", 1, timeSleep),
    plainFn("sleepUntil", 1, timeSleepUntil),
    vmFn("sleepUntilTaskComplete", 1, timeSleepUntilTaskComplete),
    vmFn("sleepUntilTaskCompletePoll", 2, timeSleepUntilTaskCompletePoll),
};
static_assert(ModuleTableChecks::countVmAware(kTimeTable) == 2);
static_assert(ModuleTableChecks::namesCoverDenseIds("time", kTimeTable));

constexpr std::array<StdlibFunction, 1> kDebugTable = {
    plainFn("print", 1, debugPrint),
};
static_assert(ModuleTableChecks::countVmAware(kDebugTable) == 0);
static_assert(ModuleTableChecks::namesCoverDenseIds("debug", kDebugTable));

}  // namespace

bool registerStdlibVM_debug(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "debug", kDebugTable); }

bool registerStdlibVM_time(VM::VirtualMachine& vm) { return registerStdlibModule(vm, "time", kTimeTable); }

}  // namespace BrackwenScript::Script::Stdlib

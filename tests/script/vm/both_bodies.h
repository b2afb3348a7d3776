#pragma once
// A program's outcome on the plain run loop, checked against the
// instrumented one: for the tests of fused forms, which only the plain body
// runs.

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/instruments.h"
#include "script/vm/interp_value_ops.h"
#include "tests/script/vm/interpreter_test_util.h"
#include "tests/script/vm/value_shown.h"

namespace VantaHollow::Testing {

// main(args) run on a machine with the default library (and what setUp adds)
// on each body: the outcome (runOutcomeText, the value with its entries),
// expected alike on both. With runs above 1, main runs that many times on
// each machine, every run's outcome expected alike: a share a release
// missed and left in a slot is written over by the next run's frames, and
// so never comes back, where the machine's end would have dropped it.
inline std::string outcomeOnBothBodies(const BytecodeProgram& program, const std::vector<Value>& args,
                                       const std::function<void(VirtualMachine&)>& setUp = {}, int runs = 1) {
    std::string outcomes[2];
    for (const bool instrumented : {false, true}) {
        VirtualMachine vm;
        BrackwenScript::Script::VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
        if (setUp) setUp(vm);
        for (int run = 0; run < runs; ++run) {
            const std::string outcome =
                runOutcomeText(vm, [&] { return shownWithEntries(vm.callFunction(program, "main", args)); });
            if (run == 0) outcomes[instrumented] = outcome;
            EXPECT_EQ(outcome, outcomes[instrumented]) << "run " << run;
        }
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    return outcomes[0];
}

// An array of these values.
inline Value arrayOfValues(std::initializer_list<Value> values) {
    auto array = BrackwenScript::Script::Runtime::makeArrayObject();
    array->values().assign(values.begin(), values.end());
    return Value::fromArray(std::move(array));
}

// How many hold each array argument, as one text ("-" for a non-array).
inline std::string arrayShares(const std::vector<Value>& values) {
    std::string out;
    for (const Value& v : values) {
        out += v.kind() == BrackwenScript::Script::Runtime::ValueKind::Array ? std::to_string(v.asArray().use_count())
                                                                             : "-";
        out += " ";
    }
    return out;
}

// main run twice on each body's machine, the JIT off or counting, with fresh
// arguments from args() for every run (the program may write into them):
// every outcome alike; after each run counts() of the arguments reads as it
// did before the run (by default how many hold each array argument), and
// once the arguments go, `text` is held by as many as before the runs.
inline std::string outcomeWithSharesKept(
    const BytecodeProgram& program, const std::function<std::vector<Value>()>& args, const Value& text, bool jit,
    const std::function<std::string(const std::vector<Value>&)>& counts = arrayShares) {
    std::string first;
    const long textShares = BrackwenScript::Script::VM::InterpDetail::shareCount(text);
    for (const bool instrumented : {false, true}) {
        VirtualMachine vm;
        BrackwenScript::Script::VM::ProfileCounters counters{};
        if (instrumented) vm.profileCounters = &counters;
        EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(vm));
        if (jit) vm.enableJit(std::make_unique<CountingOnlyJit>());
        for (int run = 0; run < 2; ++run) {
            const char* body = instrumented ? "instrumented" : "plain";
            std::string outcome;
            {
                const std::vector<Value> values = args();
                const std::string before = counts(values);
                outcome =
                    runOutcomeText(vm, [&] { return shownWithEntries(vm.callFunction(program, "main", values)); });
                EXPECT_EQ(counts(values), before) << body << " run " << run;
            }
            EXPECT_EQ(BrackwenScript::Script::VM::InterpDetail::shareCount(text), textShares) << body << " run " << run;
            if (first.empty()) first = outcome;
            EXPECT_EQ(outcome, first) << body << " run " << run;
        }
    }
    return first;
}

}  // namespace VantaHollow::Testing

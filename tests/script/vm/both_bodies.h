#pragma once
// A program's outcome on the plain run loop, checked against the
// instrumented one: for the tests of fused forms, which only the plain body
// runs.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/instruments.h"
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

}  // namespace VantaHollow::Testing

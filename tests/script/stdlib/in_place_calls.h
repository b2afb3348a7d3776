#pragma once
// For the tests of library calls the plain run loop makes on its operand
// stack: one machine runs the plain body (calls in place), the other the
// instrumented one (host calls, under a profile that changes nothing a
// program sees), and what a program gives back must be the same on both.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/instruments.h"
#include "script/vm/virtual_machine.h"
#include "tests/script/stdlib/stdlib_test_values.h"

namespace VantaHollow::Testing {

// main's result (or error with offset and call stack), then every argument
// as it stands afterwards, each value shown by `show`.
inline std::string inPlaceCallOutcome(BrackwenScript::Script::VM::VirtualMachine& vm,
                                      const BrackwenScript::Script::BytecodeProgram& program,
                                      const std::vector<Value>& args,
                                      const std::function<std::string(const Value&)>& show) {
    std::string out;
    try {
        out = "returned " + show(vm.callFunction(program, "main", args));
    } catch (const BrackwenScript::Script::VM::VMError& e) {
        out = "error " + e.message + " at " + std::to_string(e.ip);
        for (const BrackwenScript::Script::VM::CallStackEntry& entry : e.callStack) {
            out += " / " + entry.functionName + "@" + std::to_string(entry.ip);
        }
    } catch (const std::exception& e) {
        out = std::string("raised ") + e.what();
    }
    for (const Value& arg : args) out += " | " + show(arg);
    return out;
}

struct PlainAndInstrumented {
    explicit PlainAndInstrumented(std::function<std::string(const Value&)> show) : show(std::move(show)) {
        EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(plain));
        EXPECT_TRUE(BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(single));
        single.profileCounters = &counters;
    }
    // Fresh arguments for each body, since calls may change them; returns
    // the plain body's outcome.
    std::string expectSame(const BrackwenScript::Script::BytecodeProgram& program,
                           const std::function<std::vector<Value>()>& makeArgs) {
        const std::string inPlace = inPlaceCallOutcome(plain, program, makeArgs(), show);
        EXPECT_EQ(inPlace, inPlaceCallOutcome(single, program, makeArgs(), show));
        return inPlace;
    }
    std::function<std::string(const Value&)> show;
    BrackwenScript::Script::VM::VirtualMachine plain;
    BrackwenScript::Script::VM::VirtualMachine single;
    BrackwenScript::Script::VM::ProfileCounters counters{};
};

}  // namespace VantaHollow::Testing

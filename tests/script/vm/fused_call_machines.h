#pragma once
// The machines a fused library call is checked on: the library's own
// function run by the plain run loop and by the instrumented one, and a
// host's own function of the same name in the library's slot, likewise.

#include <cstdint>
#include <string>
#include <vector>

#include "script/stdlib/stdlib_registration.h"
#include "script/vm/instruments.h"
#include "script/vm/value.h"
#include "script/vm/virtual_machine.h"

namespace VantaHollow::Testing {

struct FusedCallMachines {
    BrackwenScript::Script::VM::VirtualMachine plain;
    // A profile taken makes these run the instrumented body.
    BrackwenScript::Script::VM::VirtualMachine single;
    BrackwenScript::Script::VM::VirtualMachine hosted;
    BrackwenScript::Script::VM::VirtualMachine hostedSingle;
    BrackwenScript::Script::VM::ProfileCounters counters{};

    // The hosted machines have no other library, so a later library call
    // fails alike on both; their function answers its argument count plus
    // 41. False when a registration failed.
    bool setUp(const std::string& module, const std::string& name, std::uint64_t arity) {
        single.profileCounters = &counters;
        hostedSingle.profileCounters = &counters;
        bool ok = BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(plain) &&
                  BrackwenScript::Script::Stdlib::registerDefaultStdlibVM(single);
        for (BrackwenScript::Script::VM::VirtualMachine* vm : {&hosted, &hostedSingle}) {
            ok = ok && vm->registerHostModuleFunction(
                           module, name, arity, [](const std::vector<BrackwenScript::Script::Runtime::Value>& args) {
                               return BrackwenScript::Script::Runtime::Value::fromInt(
                                   static_cast<std::int64_t>(args.size()) + 41);
                           });
        }
        return ok;
    }
};

}  // namespace VantaHollow::Testing

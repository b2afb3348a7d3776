#pragma once
// Dispatch through function fields of records found in a dictionary keyed
// by Int, beside vm_compare_fresh2_programs.h's handlervm: an event bus whose
// listeners are records {on} found by the event's kind, and a turnstile whose
// states are records {step} found by the state. Each handler takes an Int
// array, a record of an array of records and an Int. As in
// vm_compare_fresh_programs.h, the function named after the program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// eventbus(n): n events, event i being events[i mod 16] (kind k mod 4,
// amount (7k mod 23) + 1 for event k), each handed to the listener of its
// kind with totals [balance, refused, interest] and i: credit adds the
// amount to the balance and answers it; debit takes it off where the balance
// covers it (answers 1) and else counts a refusal (answers 0); interest adds
// balance mod 97 and answers 2; audit answers the refusals so far. Returns
// the answers' sum plus the balance and the interest.
inline void addEventBus(ProgramBuilder& b) {
    // Each listener(totals, ev, i).
    FunctionBuilder& credit = b.function("onCredit", 3, 3);
    credit.loadLocal(0).pushInt(0).loadLocal(0).pushInt(0).arrLoad().loadLocal(1).getField("amount").addInt();
    credit.arrStore().pop().loadLocal(1).getField("amount").ret();
    FunctionBuilder& debit = b.function("onDebit", 3, 3);
    debit.loadLocal(0).pushInt(0).arrLoad().loadLocal(1).getField("amount").geInt().jumpIfFalse("refuse");
    debit.loadLocal(0).pushInt(0).loadLocal(0).pushInt(0).arrLoad().loadLocal(1).getField("amount").subInt();
    debit.arrStore().pop().pushInt(1).ret();
    debit.label("refuse").loadLocal(0).pushInt(1).loadLocal(0).pushInt(1).arrLoad().pushInt(1).addInt();
    debit.arrStore().pop().pushInt(0).ret();
    FunctionBuilder& interest = b.function("onInterest", 3, 3);
    interest.loadLocal(0).pushInt(2).loadLocal(0).pushInt(2).arrLoad();
    interest.loadLocal(0).pushInt(0).arrLoad().pushInt(97).mod().addInt().arrStore().pop().pushInt(2).ret();
    FunctionBuilder& audit = b.function("onAudit", 3, 3);
    audit.loadLocal(0).pushInt(1).arrLoad().ret();
    // deliver(events, listeners, totals, n): locals 4 i, 5 ev, 6 sum
    {
        FunctionBuilder& f = b.function("deliver", 4, 7);
        f.pushInt(0).storeLocal(6);
        countedLoop(f, "event", 4, 0, 3, [&] {
            f.loadLocal(0).loadLocal(4).pushInt(16).mod().arrLoad().storeLocal(5);
            f.loadLocal(6).loadLocal(1).loadLocal(5).getField("kind");
            callLibrary(f, "core", "dictGet", 2).getField("on");
            f.loadLocal(2).loadLocal(5).loadLocal(4).callValue(3).addInt().storeLocal(6);
        });
        f.loadLocal(6).loadLocal(2).pushInt(0).arrLoad().addInt().loadLocal(2).pushInt(2).arrLoad().addInt().ret();
    }
    // eventbus(n): locals 0 n, 1 events, 2 listeners, 3 totals, 4 k, 5 count
    FunctionBuilder& f = b.function("eventbus", 1, 6);
    f.pushInt(16).storeLocal(5);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    countedLoop(f, "events", 4, 0, 5, [&] {
        f.loadLocal(1).newStruct("Event").loadLocal(4).pushInt(4).mod().setField("kind");
        f.loadLocal(4).pushInt(7).mulInt().pushInt(23).mod().pushInt(1).addInt().setField("amount");
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    const char* listeners[] = {"onCredit", "onDebit", "onInterest", "onAudit"};
    for (std::int64_t kind = 0; kind < 4; ++kind) {
        f.loadLocal(2).pushInt(kind).newStruct("Listener").makeFunction(listeners[kind]).setField("on");
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(3).storeLocal(5);
    filledArray(f, "totals", 3, 4, 5, [&] { f.pushInt(0); });
    f.loadLocal(1).loadLocal(2).loadLocal(3).loadLocal(0).call("deliver").ret();
}

// gatesteps(n): a turnstile fed n inputs, input i being inputs[i mod 32]
// (for input k: coin 1 where (5k + 1) mod 7 < 3, push 1 where 3k mod 5 < 2,
// else 0), each handed to the record of the current state with counts
// [passes, coins, alarms] and i; the record's step answers the next state.
// Locked (0): a coin unlocks (counted), else a push raises the alarm
// (counted), else stays. Unlocked (1): a push lets one through (counted) and
// locks, else a coin is counted and it stays. Alarm (2): a coin resets it to
// locked, else it stays. Returns passes + 3 coins + 7 alarms + the last
// state.
inline void addGateSteps(ProgramBuilder& b) {
    // bump(counts, c): counts[c] = counts[c] + 1, on the stack of a step.
    const auto bump = [](FunctionBuilder& h, std::int64_t c) {
        h.loadLocal(0).pushInt(c).loadLocal(0).pushInt(c).arrLoad().pushInt(1).addInt().arrStore().pop();
    };
    // Each step(counts, in, i).
    FunctionBuilder& locked = b.function("stepLocked", 3, 3);
    locked.loadLocal(1).getField("coin").pushInt(1).eqInt().jumpIfFalse("noCoin");
    bump(locked, 1);
    locked.pushInt(1).ret();
    locked.label("noCoin").loadLocal(1).getField("push").pushInt(1).eqInt().jumpIfFalse("still");
    bump(locked, 2);
    locked.pushInt(2).ret();
    locked.label("still").pushInt(0).ret();
    FunctionBuilder& open = b.function("stepOpen", 3, 3);
    open.loadLocal(1).getField("push").pushInt(1).eqInt().jumpIfFalse("noPush");
    bump(open, 0);
    open.pushInt(0).ret();
    open.label("noPush").loadLocal(1).getField("coin").pushInt(1).eqInt().jumpIfFalse("stay");
    bump(open, 1);
    open.label("stay").pushInt(1).ret();
    FunctionBuilder& alarm = b.function("stepAlarm", 3, 3);
    alarm.loadLocal(1).getField("coin").pushInt(1).eqInt().jumpIfFalse("ring").pushInt(0).ret();
    alarm.label("ring").pushInt(2).ret();
    // drive(inputs, states, counts, n): locals 4 i, 5 in, 6 state
    {
        FunctionBuilder& f = b.function("drive", 4, 7);
        f.pushInt(0).storeLocal(6);
        countedLoop(f, "input", 4, 0, 3, [&] {
            f.loadLocal(0).loadLocal(4).pushInt(32).mod().arrLoad().storeLocal(5);
            f.loadLocal(1).loadLocal(6);
            callLibrary(f, "core", "dictGet", 2).getField("step");
            f.loadLocal(2).loadLocal(5).loadLocal(4).callValue(3).storeLocal(6);
        });
        f.loadLocal(2).pushInt(0).arrLoad();
        f.loadLocal(2).pushInt(1).arrLoad().pushInt(3).mulInt().addInt();
        f.loadLocal(2).pushInt(2).arrLoad().pushInt(7).mulInt().addInt();
        f.loadLocal(6).addInt().ret();
    }
    // gatesteps(n): locals 0 n, 1 inputs, 2 states, 3 counts, 4 k, 5 count
    FunctionBuilder& f = b.function("gatesteps", 1, 6);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (std::int64_t k = 0; k < 32; ++k) {
        const std::int64_t coin = (5 * k + 1) % 7 < 3 ? 1 : 0;
        const std::int64_t push = (3 * k) % 5 < 2 ? 1 : 0;
        f.loadLocal(1).newStruct("Input").pushInt(coin).setField("coin").pushInt(push).setField("push");
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    const char* steps[] = {"stepLocked", "stepOpen", "stepAlarm"};
    for (std::int64_t state = 0; state < 3; ++state) {
        f.loadLocal(2).pushInt(state).newStruct("State").makeFunction(steps[state]).setField("step");
        callLibrary(f, "core", "dictSet", 3).pop();
    }
    f.pushInt(3).storeLocal(5);
    filledArray(f, "counts", 3, 4, 5, [&] { f.pushInt(0); });
    f.loadLocal(1).loadLocal(2).loadLocal(3).loadLocal(0).call("drive").ret();
}

}  // namespace VantaHollow::Bench

#pragma once
// Fields of records tested against constants, beside
// vm_compare_s28handler_programs.h's gatesteps, in two other shapes: a token
// machine whose step switches on the token's Int kind, and a filter that
// counts records by a text status and an Int priority. As in
// vm_compare_fresh_programs.h, the function named after the program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// kindswitch(n): n tokens, token i being tokens[i mod 24] (kind (7k mod 11)
// mod 4, value k mod 10 for token k), each fed to a machine m = [state, acc,
// total, errors, resets], whose state the step answers and the loop sums. A
// digit (kind 0) folds its value into acc (acc 10 + value, mod 1000003) and
// moves state 0 to 1; a sign (1) in state 1 adds acc to the total (mod
// 1000003), clears acc and moves to 2, in any other state counts an error; a
// space (2) moves state 2 to 0; a reset (3) clears state and acc and counts
// itself. Returns the answers' sum + total + 7 errors + 13 resets.
inline void addKindSwitch(ProgramBuilder& b) {
    // m[c] = m[c] + 1, on the stack of a step.
    const auto bump = [](FunctionBuilder& h, std::int64_t c) {
        h.loadLocal(0).pushInt(c).loadLocal(0).pushInt(c).arrLoad().pushInt(1).addInt().arrStore().pop();
    };
    // m[c] = v for an Int constant v.
    const auto put = [](FunctionBuilder& h, std::int64_t c, std::int64_t v) {
        h.loadLocal(0).pushInt(c).pushInt(v).arrStore().pop();
    };
    // feed(m, tok): the state after the token.
    {
        FunctionBuilder& h = b.function("feed", 2, 2);
        h.loadLocal(1).getField("kind").pushInt(0).eqInt().jumpIfFalse("notDigit");
        h.loadLocal(0).pushInt(1).loadLocal(0).pushInt(1).arrLoad().pushInt(10).mulInt();
        h.loadLocal(1).getField("value").addInt().pushInt(1000003).mod().arrStore().pop();
        h.loadLocal(0).pushInt(0).arrLoad().pushInt(0).eqInt().jumpIfFalse("done");
        put(h, 0, 1);
        h.jump("done");
        h.label("notDigit").loadLocal(1).getField("kind").pushInt(1).eqInt().jumpIfFalse("notSign");
        h.loadLocal(0).pushInt(0).arrLoad().pushInt(1).eqInt().jumpIfFalse("badSign");
        h.loadLocal(0).pushInt(2).loadLocal(0).pushInt(2).arrLoad().loadLocal(0).pushInt(1).arrLoad().addInt();
        h.pushInt(1000003).mod().arrStore().pop();
        put(h, 1, 0);
        put(h, 0, 2);
        h.jump("done");
        h.label("badSign");
        bump(h, 3);
        h.jump("done");
        h.label("notSign").loadLocal(1).getField("kind").pushInt(2).eqInt().jumpIfFalse("reset");
        h.loadLocal(0).pushInt(0).arrLoad().pushInt(2).eqInt().jumpIfFalse("done");
        put(h, 0, 0);
        h.jump("done");
        h.label("reset");
        put(h, 0, 0);
        put(h, 1, 0);
        bump(h, 4);
        h.label("done").loadLocal(0).pushInt(0).arrLoad().ret();
    }
    // run(tokens, m, n): locals 3 i, 4 sum
    {
        FunctionBuilder& f = b.function("run", 3, 5);
        f.pushInt(0).storeLocal(4);
        countedLoop(f, "token", 3, 0, 2, [&] {
            f.loadLocal(4).loadLocal(1).loadLocal(0).loadLocal(3).pushInt(24).mod().arrLoad().call("feed");
            f.addInt().storeLocal(4);
        });
        f.loadLocal(4).loadLocal(1).pushInt(2).arrLoad().addInt();
        f.loadLocal(1).pushInt(3).arrLoad().pushInt(7).mulInt().addInt();
        f.loadLocal(1).pushInt(4).arrLoad().pushInt(13).mulInt().addInt().ret();
    }
    // kindswitch(n): locals 0 n, 1 tokens, 2 m, 3 k, 4 count
    FunctionBuilder& f = b.function("kindswitch", 1, 5);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (std::int64_t k = 0; k < 24; ++k) {
        f.loadLocal(1).newStruct("Token").pushInt((7 * k) % 11 % 4).setField("kind").pushInt(k % 10);
        f.setField("value");
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    f.pushInt(5).storeLocal(4);
    filledArray(f, "machine", 2, 3, 4, [&] { f.pushInt(0); });
    f.loadLocal(1).loadLocal(2).loadLocal(0).call("run").ret();
}

// statusfilter(n): n looks at records[i mod 64] (for record k: status "open"
// where k mod 5 < 2, "held" where it is 2, else "closed"; priority 3k mod 4;
// size 13k mod 17 + 1), counting the open ones, summing the sizes of the
// open ones whose priority is not 0 and counting those not closed. Returns
// open + 3 size + 7 live.
inline void addStatusFilter(ProgramBuilder& b) {
    // scan(records, n): locals 2 i, 3 rec, 4 open, 5 size, 6 live
    {
        FunctionBuilder& f = b.function("scan", 2, 7);
        f.pushInt(0).storeLocal(4).pushInt(0).storeLocal(5).pushInt(0).storeLocal(6);
        countedLoop(f, "look", 2, 0, 1, [&] {
            f.loadLocal(0).loadLocal(2).pushInt(64).mod().arrLoad().storeLocal(3);
            f.loadLocal(3).getField("status").pushString("open").eq().jumpIfFalse("notOpen");
            f.loadLocal(4).pushInt(1).addInt().storeLocal(4);
            f.loadLocal(3).getField("priority").pushInt(0).neqInt().jumpIfFalse("notOpen");
            f.loadLocal(5).loadLocal(3).getField("size").addInt().storeLocal(5);
            f.label("notOpen").loadLocal(3).getField("status").pushString("closed").neq().jumpIfFalse("closed");
            f.loadLocal(6).pushInt(1).addInt().storeLocal(6);
            f.label("closed");
        });
        f.loadLocal(4).loadLocal(5).pushInt(3).mulInt().addInt().loadLocal(6).pushInt(7).mulInt().addInt().ret();
    }
    // statusfilter(n): locals 0 n, 1 records
    FunctionBuilder& f = b.function("statusfilter", 1, 2);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    for (std::int64_t k = 0; k < 64; ++k) {
        const char* status = k % 5 < 2 ? "open" : k % 5 == 2 ? "held" : "closed";
        f.loadLocal(1).newStruct("Record").pushString(status).setField("status").pushInt((3 * k) % 4);
        f.setField("priority").pushInt((13 * k) % 17 + 1).setField("size");
        callLibrary(f, "core", "arrayPush", 2).pop();
    }
    f.loadLocal(1).loadLocal(0).call("scan").ret();
}

}  // namespace VantaHollow::Bench

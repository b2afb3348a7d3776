#pragma once
// Programs whose helpers share a position through a small Int array handed
// to every call, as a recursive-descent parser shares its place in the
// tokens: reads at an index that is itself an element (`code[regs[0]]`) and
// steps of an element at a constant index (`regs[1] = regs[1] - 1`). A
// postfix program run by a stack machine with its program counter and stack
// depth in one array, and words of a text of character codes hashed by a
// scanner that keeps its cursor in another. As in vm_compare_fresh_programs.h,
// each function named after its program takes the size as one Int and is
// entered through a main that calls it; the Lua twins in bench/lua/compare/
// do the same operations in the same order and print the same result.

#include <cstdint>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// regstack(n): a postfix program of 6001 instructions (a number 0 to 99 is
// pushed; -1 adds, -2 multiplies, both modulo 1000003; -6 ends) run n times
// by a stack machine whose program counter and stack depth are the elements
// 0 and 1 of an Int array that fetch, push and pop share. The program pushes
// 0, then for i from 0 to 1999 pushes 37i mod 100 and i mod 9 + 1,
// multiplies and adds. Returns the sum of the runs' results.
inline void addRegStack(ProgramBuilder& b) {
    constexpr std::int64_t kModulus = 1000003;
    // fetch(code, regs): locals 2 op
    {
        FunctionBuilder& f = b.function("fetch", 2, 3);
        f.loadLocal(0).loadLocal(1).pushInt(0).arrLoad().arrLoad().storeLocal(2);
        f.loadLocal(1).pushInt(0).loadLocal(1).pushInt(0).arrLoad().pushInt(1).addInt().arrStore().pop();
        f.loadLocal(2).ret();
    }
    // push(stack, regs, v)
    {
        FunctionBuilder& f = b.function("push", 3, 3);
        f.loadLocal(0).loadLocal(1).pushInt(1).arrLoad().loadLocal(2).arrStore().pop();
        f.loadLocal(1).pushInt(1).loadLocal(1).pushInt(1).arrLoad().pushInt(1).addInt().arrStore().pop();
        f.pushNil().ret();
    }
    // pop(stack, regs)
    {
        FunctionBuilder& f = b.function("pop", 2, 2);
        f.loadLocal(1).pushInt(1).loadLocal(1).pushInt(1).arrLoad().pushInt(1).subInt().arrStore().pop();
        f.loadLocal(0).loadLocal(1).pushInt(1).arrLoad().arrLoad().ret();
    }
    // run(code, stack, regs): locals 3 op, 4 a, 5 b
    {
        FunctionBuilder& f = b.function("run", 3, 6);
        f.loadLocal(2).pushInt(0).pushInt(0).arrStore().pop();
        f.loadLocal(2).pushInt(1).pushInt(0).arrStore().pop();
        f.label("next").loadLocal(0).loadLocal(2).call("fetch").storeLocal(3);
        f.loadLocal(3).pushInt(0).ltInt().jumpIfTrue("operator");
        f.loadLocal(1).loadLocal(2).loadLocal(3).call("push").pop().jump("next");
        f.label("operator").loadLocal(3).pushInt(-6).eqInt().jumpIfTrue("done");
        f.loadLocal(1).loadLocal(2).call("pop").storeLocal(5);
        f.loadLocal(1).loadLocal(2).call("pop").storeLocal(4);
        f.loadLocal(3).pushInt(-1).eqInt().jumpIfFalse("times");
        f.loadLocal(1).loadLocal(2).loadLocal(4).loadLocal(5).addInt().pushInt(kModulus).mod().call("push").pop();
        f.jump("next");
        f.label("times").loadLocal(1).loadLocal(2).loadLocal(4).loadLocal(5).mulInt().pushInt(kModulus).mod();
        f.call("push").pop().jump("next");
        f.label("done").loadLocal(1).loadLocal(2).call("pop").ret();
    }
    // regstack(n): locals 0 n, 1 code, 2 stack, 3 regs, 4 i, 5 total, 6 count
    FunctionBuilder& f = b.function("regstack", 1, 7);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    f.loadLocal(1).pushInt(0);
    callLibrary(f, "core", "arrayPush", 2).pop();
    f.pushInt(2000).storeLocal(6);
    countedLoop(f, "emit", 4, 0, 6, [&] {
        f.loadLocal(1).loadLocal(4).pushInt(37).mulInt().pushInt(100).mod();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(1).loadLocal(4).pushInt(9).mod().pushInt(1).addInt();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(1).pushInt(-2);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(1).pushInt(-1);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.loadLocal(1).pushInt(-6);
    callLibrary(f, "core", "arrayPush", 2).pop();
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    f.pushInt(64).storeLocal(6);
    countedLoop(f, "slots", 4, 0, 6, [&] {
        f.loadLocal(2).pushInt(0);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    callLibrary(f, "core", "newArray", 0).storeLocal(3);
    f.loadLocal(3).pushInt(0);
    callLibrary(f, "core", "arrayPush", 2).pop();
    f.loadLocal(3).pushInt(0);
    callLibrary(f, "core", "arrayPush", 2).pop();
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "round", 4, 0, 0,
                [&] { f.loadLocal(5).loadLocal(1).loadLocal(2).loadLocal(3).call("run").addInt().storeLocal(5); });
    f.loadLocal(5).ret();
}

// cursorscan(n): a text of 20000 or more character codes (word i of i mod 7
// + 1 letters, letter j of it 97 + 7(i + j) mod 26, then i mod 3 + 1 spaces,
// 32; a 0 at the end)
// scanned n times by helpers that share the cursor as element 0 of an Int
// array: spaces skipped, each word hashed (h = (31h + code) mod 1000003) and
// the hashes summed modulo 1000003. Returns the sum of the scans' results.
inline void addCursorScan(ProgramBuilder& b) {
    constexpr std::int64_t kModulus = 1000003;
    // skip(chars, pos)
    {
        FunctionBuilder& f = b.function("skip", 2, 2);
        f.label("more").loadLocal(0).loadLocal(1).pushInt(0).arrLoad().arrLoad().pushInt(32).eqInt();
        f.jumpIfFalse("done");
        f.loadLocal(1).pushInt(0).loadLocal(1).pushInt(0).arrLoad().pushInt(1).addInt().arrStore().pop();
        f.jump("more");
        f.label("done").pushNil().ret();
    }
    // word(chars, pos): locals 2 h, 3 k
    {
        FunctionBuilder& f = b.function("word", 2, 4);
        f.pushInt(0).storeLocal(2);
        f.loadLocal(0).loadLocal(1).pushInt(0).arrLoad().arrLoad().storeLocal(3);
        f.label("more").loadLocal(3).pushInt(32).gtInt().jumpIfFalse("done");
        f.loadLocal(2).pushInt(31).mulInt().loadLocal(3).addInt().pushInt(kModulus).mod().storeLocal(2);
        f.loadLocal(1).pushInt(0).loadLocal(1).pushInt(0).arrLoad().pushInt(1).addInt().arrStore().pop();
        f.loadLocal(0).loadLocal(1).pushInt(0).arrLoad().arrLoad().storeLocal(3);
        f.jump("more");
        f.label("done").loadLocal(2).ret();
    }
    // scan(chars, pos): locals 2 total
    {
        FunctionBuilder& f = b.function("scan", 2, 3);
        f.loadLocal(1).pushInt(0).pushInt(0).arrStore().pop();
        f.pushInt(0).storeLocal(2);
        f.loadLocal(0).loadLocal(1).call("skip").pop();
        f.label("more").loadLocal(0).loadLocal(1).pushInt(0).arrLoad().arrLoad().pushInt(0).neqInt();
        f.jumpIfFalse("done");
        f.loadLocal(2).loadLocal(0).loadLocal(1).call("word").addInt().pushInt(kModulus).mod().storeLocal(2);
        f.loadLocal(0).loadLocal(1).call("skip").pop();
        f.jump("more");
        f.label("done").loadLocal(2).ret();
    }
    // cursorscan(n): locals 0 n, 1 chars, 2 pos, 3 i, 4 j, 5 limit, 6 round, 7 total, 8 length
    FunctionBuilder& f = b.function("cursorscan", 1, 9);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    // Words until the text holds 20000 codes or more: word i has i mod 7 + 1
    // letters, then i mod 3 + 1 spaces.
    f.pushInt(0).storeLocal(3).pushInt(0).storeLocal(8);
    f.label("words").loadLocal(8).pushInt(20000).ltInt().jumpIfFalse("text");
    f.loadLocal(3).pushInt(7).mod().pushInt(1).addInt().storeLocal(5);
    f.loadLocal(8).loadLocal(5).addInt().storeLocal(8);
    countedLoop(f, "letters", 4, 0, 5, [&] {
        f.loadLocal(1).pushInt(97).loadLocal(3).loadLocal(4).addInt().pushInt(7).mulInt().pushInt(26).mod().addInt();
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.loadLocal(3).pushInt(3).mod().pushInt(1).addInt().storeLocal(5);
    f.loadLocal(8).loadLocal(5).addInt().storeLocal(8);
    countedLoop(f, "spaces", 4, 0, 5, [&] {
        f.loadLocal(1).pushInt(32);
        callLibrary(f, "core", "arrayPush", 2).pop();
    });
    f.loadLocal(3).pushInt(1).addInt().storeLocal(3).jump("words");
    f.label("text").loadLocal(1).pushInt(0);
    callLibrary(f, "core", "arrayPush", 2).pop();
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    f.loadLocal(2).pushInt(0);
    callLibrary(f, "core", "arrayPush", 2).pop();
    f.pushInt(0).storeLocal(7);
    countedLoop(f, "round", 6, 0, 0,
                [&] { f.loadLocal(7).loadLocal(1).loadLocal(2).call("scan").addInt().storeLocal(7); });
    f.loadLocal(7).ret();
}

}  // namespace VantaHollow::Bench

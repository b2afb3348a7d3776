#pragma once
// Arrays used as stacks through the library's arrayPush, arrayPop and
// arrayCount, in two more shapes: a work list drained by pop with its count
// as the loop's test, and a bracket matcher that pushes openers and pops
// one for each closer. As in vm_compare_fresh_programs.h, the function
// named after the program takes the size as one Int and is entered through
// a main that calls it; the Lua twin in bench/lua/compare/ does the same
// operations in the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// drainqueue(n): n seeds; seed r puts r mod 4096 + 1 on a work list, which
// is then drained: while its count is above 0, the last value v is popped
// and added to the total, and for v of 2 or more v >> 1 is pushed, then,
// where v mod 3 is 0, v >> 2 as well. Returns the total.
inline void addDrainQueue(ProgramBuilder& b) {
    // locals: 0 n, 1 work, 2 r, 3 v, 4 total
    FunctionBuilder& f = b.function("drainqueue", 1, 5);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "seeds", 2, 0, 0, [&] {
        f.loadLocal(1).loadLocal(2).pushInt(4096).mod().pushInt(1).addInt();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.label("drain").loadLocal(1);
        callLibrary(f, "core", "arrayCount", 1).pushInt(0).gtInt().jumpIfFalse("drained");
        f.loadLocal(1);
        callLibrary(f, "core", "arrayPop", 1).storeLocal(3);
        f.loadLocal(4).loadLocal(3).addInt().storeLocal(4);
        f.loadLocal(3).pushInt(2).ltInt().jumpIfTrue("drain");
        f.loadLocal(1).loadLocal(3).pushInt(1).shr();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(3).pushInt(3).mod().pushInt(0).neqInt().jumpIfTrue("drain");
        f.loadLocal(1).loadLocal(3).pushInt(2).shr();
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.jump("drain").label("drained");
    });
    f.loadLocal(4).ret();
}

// bracketpairs(n): n brackets drawn from a linear congruential generator
// (s = (s * 1103515245 + 12345) mod 2^31, from s = 1): kind c = (s >> 16)
// mod 4. Kinds 0 and 1 open and are pushed; kind 2 and 3 close: with the
// stack empty the closer is unmatched, else the opener popped matches when
// it equals c - 2, and the count left is added to the depth total. Returns
// matched * 1000003 + mismatched * 1009 + unmatched * 7 + the depth total
// + the count left at the end.
inline void addBracketPairs(ProgramBuilder& b) {
    // locals: 0 n, 1 stack, 2 i, 3 s, 4 c, 5 matched, 6 mismatched, 7 unmatched, 8 depth
    FunctionBuilder& f = b.function("bracketpairs", 1, 9);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    f.pushInt(1).storeLocal(3);
    for (std::uint32_t local = 5; local <= 8; ++local) f.pushInt(0).storeLocal(local);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(3).pushInt(1103515245).mulInt().pushInt(12345).addInt().pushInt(2147483648).mod().storeLocal(3);
        f.loadLocal(3).pushInt(16).shr().pushInt(4).mod().storeLocal(4);
        f.loadLocal(4).pushInt(2).ltInt().jumpIfFalse("close");
        f.loadLocal(1).loadLocal(4);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.jump("next");
        f.label("close").loadLocal(1);
        callLibrary(f, "core", "arrayCount", 1).pushInt(0).gtInt().jumpIfTrue("pop");
        f.loadLocal(7).pushInt(1).addInt().storeLocal(7).jump("next");
        f.label("pop").loadLocal(1);
        callLibrary(f, "core", "arrayPop", 1).loadLocal(4).pushInt(2).subInt().eqInt().jumpIfFalse("mismatch");
        f.loadLocal(5).pushInt(1).addInt().storeLocal(5).jump("depth");
        f.label("mismatch").loadLocal(6).pushInt(1).addInt().storeLocal(6);
        f.label("depth").loadLocal(8).loadLocal(1);
        callLibrary(f, "core", "arrayCount", 1).addInt().storeLocal(8);
        f.label("next");
    });
    f.loadLocal(5).pushInt(1000003).mulInt().loadLocal(6).pushInt(1009).mulInt().addInt();
    f.loadLocal(7).pushInt(7).mulInt().addInt().loadLocal(8).addInt().loadLocal(1);
    callLibrary(f, "core", "arrayCount", 1).addInt().ret();
}

}  // namespace VantaHollow::Bench

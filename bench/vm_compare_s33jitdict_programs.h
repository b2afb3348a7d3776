#pragma once
// Dictionaries of Int ids removed where held (the removal the test), stored
// where not; of visits stored under user names made from a constant front
// and an Int; and of part codes made so, kept in a local and asked of two
// tables. As in
// vm_compare_fresh_programs.h, the function named after the program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twin in bench/lua/compare/ does the same operations in the same order and
// prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// leaveids(n): n steps; step i takes the id 7919 i mod 40009 - 20000 (half
// of them negative) and removes it from the dictionary, the removal telling
// whether it was there: twice the value removed is added to the total where
// it was, else i mod 500 is stored under it. Returns the total times 8 plus
// the count left.
inline void addLeaveIds(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 key, 4 total
    FunctionBuilder& f = b.function("leaveids", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "step", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(40009).mod().pushInt(20000).subInt().storeLocal(3);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictRemove", 2).jumpIfNil("new");
        f.pushInt(2).mulInt().loadLocal(4).addInt().storeLocal(4).jump("next");
        f.label("new").loadLocal(1).loadLocal(3).loadLocal(2).pushInt(500).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("next");
    });
    f.loadLocal(4).pushInt(8).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// lastseen(n): n visits, visit i by the user "user:<13 i mod 20011>", whose
// entry takes i (the last visit seen); then every user's last visit read
// back, those seen summed. Returns the sum times 100 plus the count.
inline void addLastSeen(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 total
    FunctionBuilder& f = b.function("lastseen", 1, 5);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "visit", 2, 0, 0, [&] {
        f.loadLocal(1).pushString("user:").loadLocal(2).pushInt(13).mulInt().pushInt(20011).mod().toString().add();
        f.loadLocal(2);
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(20011).storeLocal(3).pushInt(0).storeLocal(4);
    countedLoop(f, "read", 2, 0, 3, [&] {
        f.loadLocal(1).pushString("user:").loadLocal(2).toString().add();
        callLibrary(f, "core", "dictGet", 2).jumpIfNil("unseen").loadLocal(4).addInt().storeLocal(4).jump("next");
        f.label("unseen").label("next");
    });
    f.loadLocal(4).pushInt(100).mulInt().loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).addInt().ret();
}

// partstock(n): prices and stock counts of the 25000 parts "part-<2 j>",
// j mod 90 + 10 and j mod 7 each; then n orders, order i of
// "part-<13 i mod 60000>", kept in a local and asked of both tables where
// the price table holds it (price times stock added), else 3 taken off.
// Returns the total.
inline void addPartStock(ProgramBuilder& b) {
    // locals: 0 n, 1 prices, 2 stock, 3 i, 4 m, 5 key, 6 total
    FunctionBuilder& f = b.function("partstock", 1, 7);
    f.pushInt(25000).storeLocal(4);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    callLibrary(f, "core", "newDict", 0).storeLocal(2);
    countedLoop(f, "fill", 3, 0, 4, [&] {
        f.pushString("part-").loadLocal(3).pushInt(2).mulInt().toString().add().storeLocal(5);
        f.loadLocal(1).loadLocal(5).loadLocal(3).pushInt(90).mod().pushInt(10).addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
        f.loadLocal(2).loadLocal(5).loadLocal(3).pushInt(7).mod();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(6);
    countedLoop(f, "order", 3, 0, 0, [&] {
        f.pushString("part-").loadLocal(3).pushInt(13).mulInt().pushInt(60000).mod().toString().add().storeLocal(5);
        f.loadLocal(1).loadLocal(5);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("missing");
        f.loadLocal(6).loadLocal(1).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2).loadLocal(2).loadLocal(5);
        callLibrary(f, "core", "dictGet", 2).mulInt().addInt().storeLocal(6).jump("next");
        f.label("missing").loadLocal(6).pushInt(3).subInt().storeLocal(6);
        f.label("next");
    });
    f.loadLocal(6).ret();
}

}  // namespace VantaHollow::Bench

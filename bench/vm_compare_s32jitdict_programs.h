#pragma once
// Text keys made in the loop from a constant front and an Int only to be
// looked up: a price table asked by item codes, and a set of tags asked per
// record. As in vm_compare_fresh_programs.h, the function named after the
// program takes the size as one Int and is entered through a main that
// calls it; the Lua twin in bench/lua/compare/ does the same operations in
// the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// skuprices(n): prices of the 30000 codes "sku-<3 j + 100000>", j + 1 each;
// then n orders, order i of "sku-<100000 + 17 i mod 120000>", its price
// added where the table has one, else 1 taken off. Returns the total.
inline void addSkuPrices(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 m, 4 total
    FunctionBuilder& f = b.function("skuprices", 1, 5);
    f.pushInt(30000).storeLocal(3);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(1).pushString("sku-").loadLocal(2).pushInt(3).mulInt().pushInt(100000).addInt().toString().add();
        f.loadLocal(2).pushInt(1).addInt();
        callLibrary(f, "core", "dictSet", 3).pop();
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "order", 2, 0, 0, [&] {
        f.loadLocal(1).pushString("sku-").loadLocal(2).pushInt(17).mulInt().pushInt(120000).mod().pushInt(100000);
        f.addInt().toString().add();
        callLibrary(f, "core", "dictGet", 2).jumpIfNil("none").loadLocal(4).addInt().storeLocal(4).jump("next");
        f.label("none").loadLocal(4).pushInt(1).subInt().storeLocal(4);
        f.label("next");
    });
    f.loadLocal(4).ret();
}

// tagchecks(n): a set of the tags "tag<3 j>" for j < 1000; then n records,
// record i asking for "tag<i mod 3000>" and "tag<7 i mod 2000>", each found
// counted. Returns the count.
inline void addTagChecks(ProgramBuilder& b) {
    // locals: 0 n, 1 s, 2 i, 3 m, 4 found
    FunctionBuilder& f = b.function("tagchecks", 1, 5);
    f.pushInt(1000).storeLocal(3);
    callLibrary(f, "core", "setNew", 0).storeLocal(1);
    countedLoop(f, "fill", 2, 0, 3, [&] {
        f.loadLocal(1).pushString("tag").loadLocal(2).pushInt(3).mulInt().toString().add();
        callLibrary(f, "core", "setInsert", 2).pop();
    });
    f.pushInt(0).storeLocal(4);
    countedLoop(f, "record", 2, 0, 0, [&] {
        f.loadLocal(1).pushString("tag").loadLocal(2).pushInt(3000).mod().toString().add();
        callLibrary(f, "core", "setContains", 2).jumpIfFalse("second");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4);
        f.label("second");
        f.loadLocal(1).pushString("tag").loadLocal(2).pushInt(7).mulInt().pushInt(2000).mod().toString().add();
        callLibrary(f, "core", "setContains", 2).jumpIfFalse("next");
        f.loadLocal(4).pushInt(1).addInt().storeLocal(4);
        f.label("next");
    });
    f.loadLocal(4).ret();
}

}  // namespace VantaHollow::Bench

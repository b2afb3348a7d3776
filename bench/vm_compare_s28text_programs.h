#pragma once
// Texts built from numbers in shapes beside the "prefix" + i keys of the
// dictionary programs: keys joined from two numbers and a text between
// them, and texts of wide numbers of either sign that are measured, never
// used as keys. As in vm_compare_fresh_programs.h, the function named after
// the program takes the size as one Int and is entered through a main that
// calls it; the Lua twin in bench/lua/compare/ does the same operations in
// the same order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// cellcodes(n): n steps, step i counting the cell "r<7i mod 300>c<13i mod
// 200>" in a dictionary (the key made anew every step, three joins).
// Returns the number of cells counted * 1000000 + the count of "r0c0".
inline void addCellCodes(ProgramBuilder& b) {
    // locals: 0 n, 1 d, 2 i, 3 key
    FunctionBuilder& f = b.function("cellcodes", 1, 4);
    callLibrary(f, "core", "newDict", 0).storeLocal(1);
    countedLoop(f, "count", 2, 0, 0, [&] {
        f.pushString("r").loadLocal(2).pushInt(7).mulInt().pushInt(300).mod().toString().add();
        f.pushString("c").add().loadLocal(2).pushInt(13).mulInt().pushInt(200).mod().toString().add().storeLocal(3);
        f.loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictContains", 2).jumpIfFalse("first");
        f.loadLocal(1).loadLocal(3).loadLocal(1).loadLocal(3);
        callLibrary(f, "core", "dictGet", 2).pushInt(1).addInt();
        callLibrary(f, "core", "dictSet", 3).pop().jump("counted");
        f.label("first");
        f.loadLocal(1).loadLocal(3).pushInt(1);
        callLibrary(f, "core", "dictSet", 3).pop();
        f.label("counted");
    });
    f.loadLocal(1);
    callLibrary(f, "core", "dictCount", 1).pushInt(1000000).mulInt();
    f.loadLocal(1).pushString("r0c0");
    callLibrary(f, "core", "dictGet", 2).addInt().ret();
}

// widenumbers(n): n steps, step i measuring the text "id=" followed by
// (2654435761 i mod 10^15) - 5 * 10^14, a number of up to 15 digits and
// either sign (the sum 4 to 19 bytes), and the text of i alone. Returns
// the lengths summed.
inline void addWideNumbers(ProgramBuilder& b) {
    // locals: 0 n, 1 i, 2 total
    FunctionBuilder& f = b.function("widenumbers", 1, 3);
    f.pushInt(0).storeLocal(2);
    countedLoop(f, "measure", 1, 0, 0, [&] {
        f.loadLocal(2).pushString("id=").loadLocal(1).pushInt(2654435761).mulInt();
        f.pushInt(1'000'000'000'000'000).mod().pushInt(500'000'000'000'000).subInt().toString().add();
        callLibrary(f, "str", "len", 1).addInt();
        f.loadLocal(1).toString();
        callLibrary(f, "str", "len", 1).addInt().storeLocal(2);
    });
    f.loadLocal(2).ret();
}

}  // namespace VantaHollow::Bench

#pragma once
// Arrays used as stacks through the library's arrayPush, arrayPop and
// arrayCount in two more shapes: an editor's undo and redo stacks, and a
// stack that keeps the least value below each element on a second stack.
// As in vm_compare_fresh_programs.h, the function named after the program
// takes the size as one Int and is entered through a main that calls it;
// the Lua twin in bench/lua/compare/ does the same operations in the same
// order and prints the same result.

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// undostack(n): n editor steps drawn from a linear congruential generator
// (s = (s * 1103515245 + 12345) mod 2^31, from s = 1), op = (s >> 16) mod 8.
// Ops 0 and 1 edit: v = (s >> 8) mod 1000 + 1 is pushed on the undo stack
// and added to the document, and the redo stack is emptied by pops. Ops 2
// to 5 undo: with the undo stack not empty, its last v is popped, taken off
// the document and pushed on the redo stack. Ops 6 and 7 redo the other way
// round. Each step adds the document to the total. Returns total * 31 +
// the undo stack's count * 7 + the redo stack's count.
inline void addUndoStack(ProgramBuilder& b) {
    // locals: 0 n, 1 undo, 2 redo, 3 i, 4 s, 5 op, 6 v, 7 doc, 8 total
    FunctionBuilder& f = b.function("undostack", 1, 9);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    f.pushInt(1).storeLocal(4).pushInt(0).storeLocal(7).pushInt(0).storeLocal(8);
    countedLoop(f, "step", 3, 0, 0, [&] {
        f.loadLocal(4).pushInt(1103515245).mulInt().pushInt(12345).addInt().pushInt(2147483648).mod().storeLocal(4);
        f.loadLocal(4).pushInt(16).shr().pushInt(8).mod().storeLocal(5);
        f.loadLocal(5).pushInt(2).ltInt().jumpIfFalse("notEdit");
        f.loadLocal(4).pushInt(8).shr().pushInt(1000).mod().pushInt(1).addInt().storeLocal(6);
        f.loadLocal(1).loadLocal(6);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(7).loadLocal(6).addInt().storeLocal(7);
        f.label("clear").loadLocal(2);
        callLibrary(f, "core", "arrayCount", 1).pushInt(0).gtInt().jumpIfFalse("next");
        f.loadLocal(2);
        callLibrary(f, "core", "arrayPop", 1).pop().jump("clear");
        f.label("notEdit").loadLocal(5).pushInt(6).ltInt().jumpIfFalse("redo");
        f.loadLocal(1);
        callLibrary(f, "core", "arrayCount", 1).pushInt(0).gtInt().jumpIfFalse("next");
        f.loadLocal(1);
        callLibrary(f, "core", "arrayPop", 1).storeLocal(6);
        f.loadLocal(7).loadLocal(6).subInt().storeLocal(7);
        f.loadLocal(2).loadLocal(6);
        callLibrary(f, "core", "arrayPush", 2).pop().jump("next");
        f.label("redo").loadLocal(2);
        callLibrary(f, "core", "arrayCount", 1).pushInt(0).gtInt().jumpIfFalse("next");
        f.loadLocal(2);
        callLibrary(f, "core", "arrayPop", 1).storeLocal(6);
        f.loadLocal(7).loadLocal(6).addInt().storeLocal(7);
        f.loadLocal(1).loadLocal(6);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.label("next").loadLocal(8).loadLocal(7).addInt().storeLocal(8);
    });
    f.loadLocal(8).pushInt(31).mulInt().loadLocal(1);
    callLibrary(f, "core", "arrayCount", 1).pushInt(7).mulInt().addInt().loadLocal(2);
    callLibrary(f, "core", "arrayCount", 1).addInt().ret();
}

// minstack(n): n steps drawn from the same generator: x = (s >> 12) mod
// 100000, op = (s >> 16) mod 4. Ops 0 and 1 push x on the values and, on
// the minima, the least of x and the minima's last (x alone on an empty
// stack). Ops 2 and 3, with values left, pop one of each, the value added
// to the total. Each step then adds the minima's last, when there is one.
// Returns the total * 7 + the count left.
inline void addMinStack(ProgramBuilder& b) {
    // locals: 0 n, 1 vals, 2 mins, 3 i, 4 s, 5 x, 6 m, 7 total, 8 c
    FunctionBuilder& f = b.function("minstack", 1, 9);
    callLibrary(f, "core", "newArray", 0).storeLocal(1);
    callLibrary(f, "core", "newArray", 0).storeLocal(2);
    f.pushInt(1).storeLocal(4).pushInt(0).storeLocal(7);
    countedLoop(f, "step", 3, 0, 0, [&] {
        f.loadLocal(4).pushInt(1103515245).mulInt().pushInt(12345).addInt().pushInt(2147483648).mod().storeLocal(4);
        f.loadLocal(4).pushInt(12).shr().pushInt(100000).mod().storeLocal(5);
        f.loadLocal(4).pushInt(16).shr().pushInt(4).mod().pushInt(2).ltInt().jumpIfFalse("pop");
        f.loadLocal(5).storeLocal(6).loadLocal(2);
        callLibrary(f, "core", "arrayCount", 1).storeLocal(8);
        f.loadLocal(8).pushInt(0).gtInt().jumpIfFalse("push");
        f.loadLocal(2).loadLocal(8).pushInt(1).subInt().arrLoad().storeLocal(6);
        f.loadLocal(6).loadLocal(5).ltInt().jumpIfTrue("push");
        f.loadLocal(5).storeLocal(6);
        f.label("push").loadLocal(1).loadLocal(5);
        callLibrary(f, "core", "arrayPush", 2).pop();
        f.loadLocal(2).loadLocal(6);
        callLibrary(f, "core", "arrayPush", 2).pop().jump("top");
        f.label("pop").loadLocal(1);
        callLibrary(f, "core", "arrayCount", 1).pushInt(0).gtInt().jumpIfFalse("top");
        f.loadLocal(7).loadLocal(1);
        callLibrary(f, "core", "arrayPop", 1).addInt().storeLocal(7);
        f.loadLocal(2);
        callLibrary(f, "core", "arrayPop", 1).pop();
        f.label("top").loadLocal(2);
        callLibrary(f, "core", "arrayCount", 1).storeLocal(8);
        f.loadLocal(8).pushInt(0).gtInt().jumpIfFalse("next");
        f.loadLocal(7).loadLocal(2).loadLocal(8).pushInt(1).subInt().arrLoad().addInt().storeLocal(7);
        f.label("next");
    });
    f.loadLocal(7).pushInt(7).mulInt().loadLocal(1);
    callLibrary(f, "core", "arrayCount", 1).addInt().ret();
}

}  // namespace VantaHollow::Bench

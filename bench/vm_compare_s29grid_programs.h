#pragma once
// Arrays whose elements are records or nil, handed to the functions that
// change them: a priority queue of records whose slots past its count hold
// nil, and a direct-mapped slot table whose evictions leave holes. As in
// vm_compare_fresh_programs.h, the function named after the program takes
// the size as one Int and is entered through a main that calls it; the Lua
// twins in bench/lua/compare/ do the same operations in the same order and
// print the same result (their holes hold false, which keeps Lua's table an
// array).

#include <string>

#include "bench/vm_compare_programs.h"

namespace VantaHollow::Bench {

// eventheap(n): a binary min-heap of 1000 events, records (at, id) ordered by
// the Int at, in an array of 4000 slots that hold nil past the heap's count.
// Each of n steps takes the earliest event e, adds (e.at mod 1000) (step
// mod 7 + 1) + e.id to the total and schedules e again at e.at + 1 +
// ((7919 e.id + step) mod 50); every fourth step (step mod 4 = 0) also
// schedules a new event 3 later with id (e.id + step) mod 5000, and the
// steps two after those take one more event, adding its id. Parents,
// (i - 1) / 2 rounded down, are read from an Int array built beforehand.
// Returns the total.
inline void addEventHeap(ProgramBuilder& b) {
    // push(heap, parents, count, e): sifts e up from position count; returns
    // count + 1. Locals 4 at, 5 i, 6 p, 7 q
    {
        FunctionBuilder& f = b.function("push", 4, 8);
        f.loadLocal(3).getField("at").storeLocal(4).loadLocal(2).storeLocal(5);
        f.label("up").loadLocal(5).pushInt(0).gtInt().jumpIfFalse("place");
        f.loadLocal(1).loadLocal(5).arrLoad().storeLocal(6);
        f.loadLocal(0).loadLocal(6).arrLoad().storeLocal(7);
        f.loadLocal(7).getField("at").loadLocal(4).leInt().jumpIfTrue("place");
        f.loadLocal(0).loadLocal(5).loadLocal(7).arrStore().pop();
        f.loadLocal(6).storeLocal(5).jump("up");
        f.label("place").loadLocal(0).loadLocal(5).loadLocal(3).arrStore().pop();
        f.loadLocal(2).pushInt(1).addInt().ret();
    }
    // pop(heap, count): the earliest event; the one at position count (the
    // heap's count after the pop) leaves its slot nil and sifts down from
    // the top, a child slot holding nil ending the heap. Locals 2 top,
    // 3 last, 4 at, 5 i, 6 c, 7 child, 8 right
    {
        FunctionBuilder& f = b.function("pop", 2, 9);
        f.loadLocal(0).pushInt(0).arrLoad().storeLocal(2);
        f.loadLocal(0).loadLocal(1).arrLoad().storeLocal(3);
        f.loadLocal(0).loadLocal(1).pushNil().arrStore().pop();
        f.loadLocal(1).pushInt(0).eqInt().jumpIfTrue("out");
        f.loadLocal(3).getField("at").storeLocal(4).pushInt(0).storeLocal(5);
        f.label("down").pushInt(2).loadLocal(5).mulInt().pushInt(1).addInt().storeLocal(6);
        f.loadLocal(0).loadLocal(6).arrLoad().storeLocal(7);
        f.loadLocal(7).jumpIfNil("place").pop();
        f.loadLocal(0).loadLocal(6).pushInt(1).addInt().arrLoad().storeLocal(8);
        f.loadLocal(8).jumpIfNil("pick").pop();
        f.loadLocal(8).getField("at").loadLocal(7).getField("at").ltInt().jumpIfFalse("pick");
        f.loadLocal(6).pushInt(1).addInt().storeLocal(6).loadLocal(8).storeLocal(7);
        f.label("pick").loadLocal(7).getField("at").loadLocal(4).geInt().jumpIfTrue("place");
        f.loadLocal(0).loadLocal(5).loadLocal(7).arrStore().pop();
        f.loadLocal(6).storeLocal(5).jump("down");
        f.label("place").loadLocal(0).loadLocal(5).loadLocal(3).arrStore().pop();
        f.label("out").loadLocal(2).ret();
    }
    // eventheap(n): locals 0 n, 1 size, 2 slots, 3 heap, 4 parents, 5 count,
    // 6 i (the step), 7 total, 8 e, 9 next at, 10 parents' halves, 11 step
    // mod 4
    FunctionBuilder& f = b.function("eventheap", 1, 12);
    f.pushInt(1000).storeLocal(1).pushInt(4).loadLocal(1).mulInt().storeLocal(2);
    filledArray(f, "slots", 3, 6, 2, [&] { f.pushNil(); });
    callLibrary(f, "core", "newArray", 0).storeLocal(4);
    f.loadLocal(4).pushInt(0);
    callLibrary(f, "core", "arrayPush", 2).pop();
    f.loadLocal(1).pushInt(1).addInt().storeLocal(10);
    countedLoop(f, "halves", 6, 0, 10, [&] {
        for (int twice = 0; twice < 2; ++twice) {
            f.loadLocal(4).loadLocal(6);
            callLibrary(f, "core", "arrayPush", 2).pop();
        }
    });
    f.pushInt(0).storeLocal(5);
    countedLoop(f, "fill", 6, 0, 1, [&] {
        f.loadLocal(3).loadLocal(4).loadLocal(5).newStruct("Event");
        f.loadLocal(6).pushInt(37).mulInt().pushInt(1009).mod().setField("at");
        f.loadLocal(6).setField("id").call("push").storeLocal(5);
    });
    f.pushInt(0).storeLocal(7);
    countedLoop(f, "steps", 6, 0, 0, [&] {
        f.loadLocal(5).pushInt(1).subInt().storeLocal(5);
        f.loadLocal(3).loadLocal(5).call("pop").storeLocal(8);
        f.loadLocal(7).loadLocal(8).getField("at").pushInt(1000).mod();
        f.loadLocal(6).pushInt(7).mod().pushInt(1).addInt().mulInt().addInt();
        f.loadLocal(8).getField("id").addInt().storeLocal(7);
        f.loadLocal(8).getField("at").pushInt(1).addInt();
        f.loadLocal(8).getField("id").pushInt(7919).mulInt().loadLocal(6).addInt().pushInt(50).mod().addInt();
        f.storeLocal(9);
        f.loadLocal(3).loadLocal(4).loadLocal(5).newStruct("Event").loadLocal(9).setField("at");
        f.loadLocal(8).getField("id").setField("id").call("push").storeLocal(5);
        f.loadLocal(6).pushInt(4).mod().storeLocal(11);
        f.loadLocal(11).pushInt(0).eqInt().jumpIfFalse("noExtra");
        f.loadLocal(3).loadLocal(4).loadLocal(5).newStruct("Event").loadLocal(9).pushInt(3).addInt().setField("at");
        f.loadLocal(8).getField("id").loadLocal(6).addInt().pushInt(5000).mod().setField("id");
        f.call("push").storeLocal(5).jump("stepped");
        f.label("noExtra").loadLocal(11).pushInt(2).eqInt().jumpIfFalse("stepped");
        f.loadLocal(5).pushInt(1).subInt().storeLocal(5);
        f.loadLocal(3).loadLocal(5).call("pop").storeLocal(8);
        f.loadLocal(7).loadLocal(8).getField("id").addInt().storeLocal(7);
        f.label("stepped");
    });
    f.loadLocal(7).ret();
}

// slotholes(n): a table of 4096 slots, each nil or a record (key, hits),
// slot k mod 4096 the only one key k may take. Visit i takes the key
// (7919 i mod 10007) mod 6000: an empty slot takes a new record (k, 1), the
// key's own record counts a hit, and another key's record is evicted, its
// key times its hits added to the total, leaving a hole where it had more
// than 2 hits and a new record (k, 1) otherwise. After every 1024th visit,
// and at the end, a sweep adds every record's key times its hits, and the
// count of records. Returns the total.
inline void addSlotHoles(ProgramBuilder& b) {
    // visit(slots, k): what the visit adds to the total. Locals 2 id, 3 s, 4 w
    {
        FunctionBuilder& f = b.function("visit", 2, 5);
        f.loadLocal(1).pushInt(4096).mod().storeLocal(2);
        f.loadLocal(0).loadLocal(2).arrLoad().storeLocal(3);
        f.loadLocal(3).jumpIfNil("empty").pop();
        f.loadLocal(3).getField("key").loadLocal(1).eqInt().jumpIfFalse("evict");
        f.loadLocal(3).loadLocal(3).getField("hits").pushInt(1).addInt().setField("hits").pop();
        f.pushInt(0).ret();
        f.label("evict").loadLocal(3).getField("key").loadLocal(3).getField("hits").mulInt().storeLocal(4);
        f.loadLocal(3).getField("hits").pushInt(2).gtInt().jumpIfFalse("replace");
        f.loadLocal(0).loadLocal(2).pushNil().arrStore().pop();
        f.loadLocal(4).ret();
        f.label("replace").loadLocal(0).loadLocal(2).newStruct("Slot").loadLocal(1).setField("key");
        f.pushInt(1).setField("hits").arrStore().pop();
        f.loadLocal(4).ret();
        f.label("empty").loadLocal(0).loadLocal(2).newStruct("Slot").loadLocal(1).setField("key");
        f.pushInt(1).setField("hits").arrStore().pop();
        f.pushInt(0).ret();
    }
    // sweep(slots): every record's key times its hits, plus the count of
    // records. Locals 1 total, 2 used, 3 i, 4 s, 5 slot count
    {
        FunctionBuilder& f = b.function("sweep", 1, 6);
        f.pushInt(0).storeLocal(1).pushInt(0).storeLocal(2).pushInt(4096).storeLocal(5);
        countedLoop(f, "scan", 3, 0, 5, [&] {
            f.loadLocal(0).loadLocal(3).arrLoad().storeLocal(4);
            f.loadLocal(4).jumpIfNil("hole").pop();
            f.loadLocal(1).loadLocal(4).getField("key").loadLocal(4).getField("hits").mulInt().addInt().storeLocal(1);
            f.loadLocal(2).pushInt(1).addInt().storeLocal(2);
            f.label("hole");
        });
        f.loadLocal(1).loadLocal(2).addInt().ret();
    }
    // slotholes(n): locals 0 n, 1 slots, 2 i, 3 total, 4 k, 5 slot count
    FunctionBuilder& f = b.function("slotholes", 1, 6);
    f.pushInt(4096).storeLocal(5);
    filledArray(f, "holes", 1, 2, 5, [&] { f.pushNil(); });
    f.pushInt(0).storeLocal(3);
    countedLoop(f, "visits", 2, 0, 0, [&] {
        f.loadLocal(2).pushInt(7919).mulInt().pushInt(10007).mod().pushInt(6000).mod().storeLocal(4);
        f.loadLocal(3).loadLocal(1).loadLocal(4).call("visit").addInt().storeLocal(3);
        f.loadLocal(2).pushInt(1024).mod().pushInt(1023).eqInt().jumpIfFalse("noSweep");
        f.loadLocal(3).loadLocal(1).call("sweep").addInt().storeLocal(3);
        f.label("noSweep");
    });
    f.loadLocal(3).loadLocal(1).call("sweep").addInt().ret();
}

}  // namespace VantaHollow::Bench
